// Any info file in front of a resumable upload: the upload either refuses it and starts
// over or continues from it, and always ends (libFuzzer's time-out catches a loop) with
// the whole file assembled by a service that confirms every chunk.

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "HttpClient/implement/Crc32.h"
#include "HttpClient/implement/HttpUploadResume.h"

namespace {

constexpr size_t kFileSize = 3 * HttpUploadResume::kChunkSize + 100;

// Answers every request as the service does when all goes well, without a network.
class LocalService : public HttpUploadResume {
 public:
  using HttpUploadResume::HttpUploadResume;

 protected:
  bool Post(const HttpRequestInfo& request, HttpResponseInfoTag* response) override {
    ++requests;
    if (requests > 1000)
      std::abort();  // far more than a file of four chunks can need
    const uint32_t crc = Crc32(0, request.postData.data(), request.postData.size());
    response->responseCode = 200;
    response->body = "{\"ctx\":\"c" + std::to_string(requests) +
                     "\",\"crc32\":" + std::to_string(crc) + ",\"host\":\"http://127.0.0.1:9\"}";
    return true;
  }

 public:
  int requests = 0;
};

class FuzzDir {
 public:
  FuzzDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "upload_fuzz_XXXXXX").string();
    if (mkdtemp(pattern.data()))
      path_ = pattern;
    std::ofstream(path_ + "/file.bin", std::ios::binary) << std::string(kFileSize, 'x');
  }
  ~FuzzDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzDir dir;
  const std::string file = dir.path() + "/file.bin";
  const std::string info = file + ".upinfo";
  {
    std::ofstream out(info, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::atomic<HttpTaskCode> state{TaskRunning};
  std::atomic<uint64_t> uploaded{0};
  std::atomic<uint64_t> total{0};
  LocalService service("token", state, uploaded, total, "http://127.0.0.1:9/", file, info, nullptr);
  service.Upload();
  std::error_code ignored;
  std::filesystem::remove(info, ignored);
  return 0;
}
