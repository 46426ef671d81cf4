// Any answer fed to a download's libcurl callbacks: header lines up to the first blank
// line, then the body in pieces. The callbacks never take more than they are offered, and
// the task's counters stay within what was written.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "HttpClient/implement/download/DownloadResumeFile.h"
#include "HttpClient/implement/download/HttpDownloadTask.h"
#include "HttpClient/implement/test/fuzz_temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The task's files, in a directory removed at the end of the run.
  static const FuzzTempDir dir("download_fuzz");
  std::string input(reinterpret_cast<const char*>(data), size);
  HttpFileInfoTag info;
  info.url = "http://127.0.0.1:9/file.bin";
  info.savePathUtf8 = dir.path();
  info.saveFileNameUtf8 = "file.bin";
  auto task = std::make_shared<HttpDownloadTask>(info, HttpCallback());
  std::weak_ptr<HttpDownloadTask> weak = task;

  size_t begin = 0;
  for (;;) {
    const size_t end = input.find('\n', begin);
    const size_t next = end == std::string::npos ? input.size() : end + 1;
    if (next == begin)
      break;
    const size_t length = next - begin;
    if (HttpDownloadTask::OnHeaderFunction(&input[begin], 1, length, &weak) > length)
      std::abort();
    const std::string_view line(&input[begin], length);
    begin = next;
    if (line == "\r\n" || line == "\n")
      break;
  }
  uint64_t offered = 0;
  while (begin < input.size()) {
    const size_t length =
        std::min<size_t>(input.size() - begin, 1 + static_cast<unsigned char>(input[begin]) % 64);
    if (HttpDownloadTask::OnWriteFunction(&input[begin], 1, length, &weak) > length)
      std::abort();
    offered += length;
    begin += length;
  }
  HttpTaskInfo result;
  task->GetInfo(result);
  if (result.downloadedSize > offered)
    std::abort();
  task.reset();
  std::error_code ignored;
  std::filesystem::remove(dir.path() + "/file.bin", ignored);
  DownloadResumeFile(dir.path() + "/file.bin").Remove();
  return 0;
}
