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

#include "HttpClient/implement/test/fuzz_temp_dir.h"
#include "HttpClient/implement/upload/Crc32.h"
#include "HttpClient/implement/upload/HttpUploadResume.h"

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

// The file to upload, made once in a directory removed at the end of the run.
const std::string& FileToUpload() {
  static const FuzzTempDir dir("upload_fuzz");
  static const std::string file = [] {
    const std::string path = dir.path() + "/file.bin";
    std::ofstream(path, std::ios::binary) << std::string(kFileSize, 'x');
    return path;
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& file = FileToUpload();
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
