#ifndef CHROME_INSTALLER_QUARN_UPDATER_NAMEDPIPE_CLIENT_PLATFORM_H_
#define CHROME_INSTALLER_QUARN_UPDATER_NAMEDPIPE_CLIENT_PLATFORM_H_

// The platform's half of the pipe client (namedpipe_client_posix.cc, namedpipe_client_win.cc).
// Each reports what happened; NamedPipeClient logs it, so that every line of the client
// carries the same source file name.

#include <cstddef>
#include <string>

#include "chrome/installer/quarn_updater/namedpipe_client.h"

enum class PipeConnectResult { kConnected, kNoInstance, kOpenFailed };

// Where the pipe called `name` is served on this platform.
std::string PlatformPipePath(const std::u16string& name);

// Sets `*pipe` when the result is kConnected; on every other result nothing stays open.
PipeConnectResult ConnectPipe(const std::u16string& name, NamedPipeClient::HandlePtr* pipe);
bool WritePipeBlock(const NamedPipeClient::Handle& pipe, const char* data, size_t size);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_NAMEDPIPE_CLIENT_PLATFORM_H_
