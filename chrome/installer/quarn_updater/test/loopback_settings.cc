#include "chrome/installer/quarn_updater/test/loopback_settings.h"

#include <cstdlib>
#include <string_view>

namespace {

// The variable as a positive number of milliseconds, `fallback` when unset; false when it is
// set to anything else.
bool ReadMilliseconds(const char* name,
                      std::chrono::milliseconds fallback,
                      std::chrono::milliseconds* value,
                      std::string* error) {
  const char* text = std::getenv(name);
  if (!text) {
    *value = fallback;
    return true;
  }
  char* end = nullptr;
  const long long number = std::strtoll(text, &end, 10);
  if (*text == '\0' || *end != '\0' || number <= 0) {
    *error = std::string(name) + " must be a positive number of milliseconds";
    return false;
  }
  *value = std::chrono::milliseconds(number);
  return true;
}

}  // namespace

std::optional<LoopbackSettings> ReadLoopbackSettings(std::string* error) {
  LoopbackSettings settings;
  const char* endpoint = std::getenv("QUARN_TEST_UPDATE_ENDPOINT");
  constexpr std::string_view kLoopback = "http://127.0.0.1:";
  if (!endpoint || std::string_view(endpoint).substr(0, kLoopback.size()) != kLoopback) {
    *error = "QUARN_TEST_UPDATE_ENDPOINT must be an http URL on 127.0.0.1";
    return std::nullopt;
  }
  settings.endpoint = endpoint;
  const PackageTimeLimits built_in = BuiltInTimeLimits();
  if (!ReadMilliseconds("QUARN_TEST_DOWNLOAD_TIME_LIMIT_MS", built_in.download,
                        &settings.time_limits.download, error) ||
      !ReadMilliseconds("QUARN_TEST_INSTALLER_TIME_LIMIT_MS", built_in.installer,
                        &settings.time_limits.installer, error)) {
    return std::nullopt;
  }
  if (const char* keys = std::getenv("QUARN_TEST_UPDATE_KEYS"))
    settings.service_keys = keys;
  return settings;
}
