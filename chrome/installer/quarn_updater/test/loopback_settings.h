#ifndef CHROME_INSTALLER_QUARN_UPDATER_TEST_LOOPBACK_SETTINGS_H_
#define CHROME_INSTALLER_QUARN_UPDATER_TEST_LOOPBACK_SETTINGS_H_

#include <optional>
#include <string>

#include "chrome/installer/quarn_updater/application.h"

// What the end-to-end tests tell quarn_updater_loopback through its environment; the shipped
// executable reads none of it.
struct LoopbackSettings {
  // QUARN_TEST_UPDATE_ENDPOINT: an http URL on 127.0.0.1 (required).
  std::string endpoint;
  // QUARN_TEST_DOWNLOAD_TIME_LIMIT_MS and QUARN_TEST_INSTALLER_TIME_LIMIT_MS: milliseconds,
  // 1 or more; each one not set is the built-in limit.
  PackageTimeLimits time_limits;
  // QUARN_TEST_UPDATE_KEYS: the update service key list the answers are checked with (see
  // ParseUpdateServiceKeys); unset or empty: unsigned answers.
  std::string service_keys;
};

// The settings, or nothing with `error` set when one is missing or malformed.
std::optional<LoopbackSettings> ReadLoopbackSettings(std::string* error);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_TEST_LOOPBACK_SETTINGS_H_
