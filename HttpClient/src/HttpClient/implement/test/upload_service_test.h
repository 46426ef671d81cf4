#ifndef HTTPCLIENT_IMPLEMENT_TEST_UPLOAD_SERVICE_TEST_H_
#define HTTPCLIENT_IMPLEMENT_TEST_UPLOAD_SERVICE_TEST_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "HttpClient/implement/upload/HttpUploadResume.h"
#include "testing/http_log_capture.h"
#include "testing/mock_storage_service.h"
#include "testing/scoped_temp_dir.h"

// What the upload tests against the mock storage service share (POSIX only, like the service).
namespace quarn::test {

using Op = MockStorageService::Op;
using Fault = MockStorageService::Fault;

// The upload token the service accepts.
constexpr char kToken[] = "test-token:c2VjcmV0";
constexpr uint32_t kBlock = HttpUploadResume::kBlockSize;
constexpr uint32_t kChunk = HttpUploadResume::kChunkSize;

// A running storage service and a temporary directory for the files to upload; the library's
// log is captured.
class StorageServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(service_.Start());
  }

  // A file of `size` random bytes (the same bytes for the same size); returns its path and
  // keeps its content in contents_.
  std::string MakeFile(const std::string& name, size_t size) {
    std::mt19937 random(static_cast<uint32_t>(size));
    std::string content(size, '\0');
    for (char& c : content)
      c = static_cast<char>(random());
    const std::string path = dir_.Append(name);
    EXPECT_TRUE(WriteStringToFile(path, content));
    contents_[path] = content;
    return path;
  }

  HttpLogCapture logs_;
  ScopedTempDir dir_;
  MockStorageService service_{kToken};
  std::map<std::string, std::string> contents_;  // by path
};

}  // namespace quarn::test

#endif  // HTTPCLIENT_IMPLEMENT_TEST_UPLOAD_SERVICE_TEST_H_
