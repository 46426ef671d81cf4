// Reads any policy-id file: the id is the file's first 100 bytes at most, cut at the first
// zero byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "base/logging/logging.h"
#include "chrome/installer/quarn_updater/test/fuzz_user_dir.h"
#include "chrome/installer/quarn_updater/update_utils.h"

// Nothing is logged: the escaping of what is logged has a fuzzer of its own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  logging::SetLowestLogSeverity(logging::LOG_FATAL);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzUserDir user_dir;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream file(PolicyIdFilePath(user_dir.path(), "app"),
                       std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file)
      std::abort();
  }
  const std::string expected(content.substr(0, std::min(content.find('\0'), kPolicyIdReadLimit)));
  if (ReadPolicyId(user_dir.path(), "app") != expected)
    std::abort();
  return 0;
}
