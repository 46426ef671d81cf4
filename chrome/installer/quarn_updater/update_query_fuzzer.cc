// Reads any update answer as an unsigned build, one with answer keys or one with release
// keys would, running one of a few versions: the first byte of the input picks the build and
// the version, the rest is the body. Whatever the body, the details are empty unless an
// update is offered, "fileSha256" is 64 lower-case hex digits or absent, there are at most 8
// mirrors, and the mirror and report URLs hold no control bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/logging/logging.h"
#include "chrome/installer/quarn_updater/test/fuzz_user_dir.h"
#include "chrome/installer/quarn_updater/update_query.h"

namespace {

// A P-256 public key, so that the signed builds' rules apply.
#define QUARN_FUZZ_KEY                                                                       \
  "3059301306072a8648ce3d020106082a8648ce3d0301070342000476e3fa2c99b3c61683f88e2a1f3982ae7f" \
  "715aadd13f6cc2a535236c7b2c818cb07409d534beb5a20b47655f864edbedaa89a250f9ceb25e4602dec963" \
  "13eff4"
constexpr char kKeys[] = "fuzz=" QUARN_FUZZ_KEY;
constexpr char kReleaseKeys[] = "fuzz-release=" QUARN_FUZZ_KEY;

// The builds: without keys, with answer keys, with release keys, with both.
constexpr struct {
  const char* service_keys;
  const char* release_keys;
} kBuilds[] = {{"", ""}, {kKeys, ""}, {"", kReleaseKeys}, {kKeys, kReleaseKeys}};

// Running versions to compare offers with: dotted decimal ones and others.
constexpr const char* kRunningVersions[] = {"100",      "1.2.3", "2.10", "018446744073709551616",
                                            "1.0-beta", ""};

bool HasControlByte(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20)
      return true;
  }
  return false;
}

void CheckDetails(const UpdateInfo& details) {
  // Nothing without an offer.
  if (!details.offered && !(details == UpdateInfo()))
    std::abort();
  // URLs reach the log and the download as they are: none may hold a control byte.
  for (const std::string& url : details.mirror_urls) {
    if (url.empty() || HasControlByte(url))
      std::abort();
  }
  if (details.mirror_urls.size() > 8 || HasControlByte(details.report_url))
    std::abort();
  if (!details.file_sha256.empty() &&
      (details.file_sha256.size() != 64 ||
       details.file_sha256.find_first_not_of("0123456789abcdef") != std::string::npos)) {
    std::abort();
  }
}

}  // namespace

// Nothing is logged: the escaping of what is logged has a fuzzer of its own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  logging::SetLowestLogSeverity(logging::LOG_FATAL);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made once: a query reads the policy-id file and the network adapters when it is made,
  // which would slow each input down tenfold. The details of one input may stay in an
  // object for the next; every value they ever hold must pass the check.
  static const FuzzUserDir user_dir;
  static std::vector<std::unique_ptr<UpdateQuery>> queries = [] {
    std::vector<std::unique_ptr<UpdateQuery>> made;
    for (const char* version : kRunningVersions) {
      for (const auto& build : kBuilds) {
        made.push_back(std::make_unique<UpdateQuery>("app", version, user_dir.path(),
                                                     "http://127.0.0.1:9/api/v1/update",
                                                     build.service_keys, build.release_keys));
      }
    }
    return made;
  }();
  if (size == 0)
    return 0;
  UpdateQuery& query = *queries[data[0] % queries.size()];
  query.ReadAnswerForTesting(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  CheckDetails(query.GetUpdateInfo());
  return 0;
}
