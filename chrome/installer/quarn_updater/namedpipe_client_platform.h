#ifndef CHROME_INSTALLER_QUARN_UPDATER_NAMEDPIPE_CLIENT_PLATFORM_H_
#define CHROME_INSTALLER_QUARN_UPDATER_NAMEDPIPE_CLIENT_PLATFORM_H_

// The platform's half of the pipe client (namedpipe_client_posix.cc, namedpipe_client_win.cc).
// Each reports what happened; NamedPipeClient logs it, so that every line of the client
// carries the same source file name. A pipe is a file descriptor on POSIX, a HANDLE on
// Windows.

#include <cstddef>
#include <cstdint>
#include <string>

enum class PipeConnectResult { kConnected, kNoInstance, kOpenFailed };

// Where the pipe called `name` is served on this platform.
std::string PlatformPipePath(const std::u16string& name);

// Sets `*pipe` when the result is kConnected.
PipeConnectResult ConnectPipe(const std::u16string& name, intptr_t* pipe);
bool WritePipeBlock(intptr_t pipe, const char* data, size_t size);
void ClosePipe(intptr_t pipe);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_NAMEDPIPE_CLIENT_PLATFORM_H_
