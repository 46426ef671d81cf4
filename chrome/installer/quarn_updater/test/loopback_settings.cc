/*
 * Builds the settings of a test run from environment variables, starting from the built-in ones
 * and replacing what the test sets. The endpoint is required and must be on this machine, while
 * limits and the lock name keep their built-in values when unset. The first bad value stops the
 * reading with a message in `error` and no settings. The CA file is applied by a separate call.
 */
#include "chrome/installer/quarn_updater/test/loopback_settings.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "HttpClient/HttpInit.h"

namespace {

// The variable as a positive number, `fallback` when unset; false when it is set to anything
// else.
bool ReadPositive(const char* name, uint64_t fallback, uint64_t* value, std::string* error) {
  const char* text = std::getenv(name);
  if (!text) {
    *value = fallback;
    return true;
  }
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text, &end, 10);
  // The first character is checked because strtoull itself would accept leading spaces and a sign,
  // so "-5", " 5", "0" and "007" are refused, and so is a variable set to nothing. The check of
  // `end` refuses trailing text, as in "800ms".
  if (*text < '1' || *text > '9' || *end != '\0') {
    *error = std::string(name) + " must be a positive whole number";
    return false;
  }
  *value = number;
  return true;
}

bool ReadMilliseconds(const char* name,
                      std::chrono::milliseconds fallback,
                      std::chrono::milliseconds* value,
                      std::string* error) {
  uint64_t number = 0;
  if (!ReadPositive(name, static_cast<uint64_t>(fallback.count()), &number, error))
    return false;
  *value = std::chrono::milliseconds(number);
  return true;
}

}  // namespace

std::optional<RunSettings> ReadLoopbackSettings(std::string* error) {
  RunSettings settings = BuiltInRunSettings();
  const char* endpoint = std::getenv("QUARN_TEST_UPDATE_ENDPOINT");
  // Reads `endpoint` without a null check, so it may only be called after the test for null, as
  // the condition below does.
  const auto starts = [endpoint](std::string_view prefix) {
    return std::string_view(endpoint).substr(0, prefix.size()) == prefix;
  };
  if (!endpoint || !(starts("http://127.0.0.1:") || starts("https://localhost:"))) {
    *error =
        "QUARN_TEST_UPDATE_ENDPOINT must be an http URL on 127.0.0.1 or an https URL on "
        "localhost";
    return std::nullopt;
  }
  settings.update_endpoint = endpoint;
  PackageLimits& limits = settings.package_limits;
  // Each limit is passed as its own fallback, so an unset variable leaves it as built in. The
  // chain stops at the first failure, and `error` then names that variable.
  if (!ReadMilliseconds("QUARN_TEST_DOWNLOAD_TIME_LIMIT_MS", limits.download, &limits.download,
                        error) ||
      !ReadMilliseconds("QUARN_TEST_INSTALLER_TIME_LIMIT_MS", limits.installer, &limits.installer,
                        error) ||
      !ReadPositive("QUARN_TEST_PACKAGE_MAX_BYTES", limits.max_bytes_without_size,
                    &limits.max_bytes_without_size, error)) {
    return std::nullopt;
  }
  // Tests that run side by side name their own lock: ASCII letters, digits and '_'.
  if (const char* lock_name = std::getenv("QUARN_TEST_LOCK_NAME")) {
    const std::string_view name(lock_name);
    const bool plain = !name.empty() && name.size() <= 100 &&
                       name.find_first_not_of(
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                           "0123456789_") == std::string_view::npos;
    if (!plain) {
      *error = "QUARN_TEST_LOCK_NAME must be 1 to 100 ASCII letters, digits or '_'";
      return std::nullopt;
    }
    settings.single_instance_name = lock_name;
  }
  // The built-in lists are replaced, never added to: a test names every key it trusts.
  const char* service_keys = std::getenv("QUARN_TEST_UPDATE_KEYS");
  // An unset variable gives an empty value here, not the built-in list.
  settings.service_keys = service_keys ? service_keys : "";
  const char* release_keys = std::getenv("QUARN_TEST_RELEASE_KEYS");
  settings.release_keys = release_keys ? release_keys : "";
  return settings;
}

// Does nothing when the variable is unset. The entry points call it once the settings are accepted
// and before RunUpdater.
void ApplyLoopbackCaFile() {
  if (const char* ca_file = std::getenv("QUARN_TEST_CA_FILE"))
    HttpInit::SetCaFile(ca_file);
}
