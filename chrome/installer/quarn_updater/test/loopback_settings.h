#ifndef CHROME_INSTALLER_QUARN_UPDATER_TEST_LOOPBACK_SETTINGS_H_
#define CHROME_INSTALLER_QUARN_UPDATER_TEST_LOOPBACK_SETTINGS_H_

#include <optional>
#include <string>

#include "chrome/installer/quarn_updater/main.h"

// What the end-to-end tests tell quarn_updater_loopback through its environment; the shipped
// executable reads none of it. The run settings of the built-in ones, but for:
//   QUARN_TEST_UPDATE_ENDPOINT: an http URL on 127.0.0.1 or an https URL on localhost
//     (required);
//   QUARN_TEST_DOWNLOAD_TIME_LIMIT_MS and QUARN_TEST_INSTALLER_TIME_LIMIT_MS: milliseconds, 1
//     or more;
//   QUARN_TEST_PACKAGE_MAX_BYTES: bytes, 1 or more;
//   QUARN_TEST_LOCK_NAME: the single-instance lock's name (ASCII letters, digits, '_'), so
//     that tests running side by side do not meet each other's lock;
//   QUARN_TEST_UPDATE_KEYS and QUARN_TEST_RELEASE_KEYS: the update service and the release key
//     lists (see ParseUpdateServiceKeys); unset or empty: none.
// Each limit not set is the built-in one. Nothing with `error` set when one is missing or
// malformed.
std::optional<RunSettings> ReadLoopbackSettings(std::string* error);

// QUARN_TEST_CA_FILE, when set, becomes the library's CA file, which verifies the test's TLS
// peers; unset, the system store does as in the shipped executable.
void ApplyLoopbackCaFile();

#endif  // CHROME_INSTALLER_QUARN_UPDATER_TEST_LOOPBACK_SETTINGS_H_
