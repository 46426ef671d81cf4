#ifndef CHROME_INSTALLER_QUARN_UPDATER_MAIN_H_
#define CHROME_INSTALLER_QUARN_UPDATER_MAIN_H_

// Exit codes of the updater.
inline constexpr int kExitUpdated = 101;
inline constexpr int kExitNoUpdate = 102;
inline constexpr int kExitUpdateFailed = 103;
inline constexpr int kExitAlreadyRunning = 104;
inline constexpr int kExitBadArguments = 105;

// The whole run of the updater, as the platform's entry point hands it the UTF-16 argument
// vector. Returns one of the exit codes above.
int UpdaterMain(int argc, const char16_t* const* argv);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_MAIN_H_
