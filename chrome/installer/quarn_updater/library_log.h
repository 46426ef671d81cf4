#ifndef CHROME_INSTALLER_QUARN_UPDATER_LIBRARY_LOG_H_
#define CHROME_INSTALLER_QUARN_UPDATER_LIBRARY_LOG_H_

#include <cstdint>
#include <string>

// The HTTP library's log as the run keeps it: the sink the run gives HttpInit::InitHttp
// (an HttpLogFunc). A failure line of the library (level 2 and above) becomes a WARNING line
// of the run's log, escaped like network text. Ordinary lines (level 1) are too many to keep,
// but the library states the reason of a failed transfer (refused, TLS, time-out) in one of
// them, before the failure line that follows it: the latest one is held and written, as an
// INFO line, right before the next failure line. Thread-safe, as the library asks.
void KeepLibraryLogLine(const char* file,
                        int32_t line,
                        const char* function,
                        int32_t level,
                        const char* message);
// The held ordinary line as the log shows it (escaped, with the library's function), which
// it then no longer holds; empty when none is held. A failed update query names its reason
// with it.
std::string TakeLibraryReason();

#endif  // CHROME_INSTALLER_QUARN_UPDATER_LIBRARY_LOG_H_
