// Driver for download_benchmark.sh, which times it against curl and md5sum.
//
//   download_benchmark download URL DIR NAME       one StartTask_sync, no MD5 expected
//   download_benchmark verified URL DIR NAME HEXMD5
//                                                  one StartTask_sync that must match HEXMD5
//   download_benchmark md5 DIR NAME HEXMD5         one StartTask_sync on the file already in
//                                                  place: only the MD5 pass runs
//   download_benchmark limited URL DIR NAME BYTES_PER_SECOND SECONDS
//                                                  one StartTask_sync under that receive
//                                                  rate, stopped after SECONDS; prints the
//                                                  bytes, the seconds and the rate
//   download_benchmark paused URL DIR NAME SECONDS starts a download, pauses it once bytes
//                                                  have arrived, and prints the CPU seconds
//                                                  the process spends over SECONDS
//
// Exits 0 when the download ended as expected, 1 otherwise.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "HttpClient/HttpClient.h"
#include "HttpClient/implement/UpdaterAccess.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

HttpFileInfoTag Info(const std::string& url, const std::string& dir, const std::string& name) {
  HttpFileInfoTag info;
  info.url = url;
  info.savePathUtf8 = dir;
  info.saveFileNameUtf8 = name;
  return info;
}

int RunSync(const HttpFileInfoTag& info) {
  HttpInit::InitHttp(HttpCallback(), HttpLogFunc(nullptr), InitDownload);
  HttpTaskInfo result;
  const HttpCode code = HttpDownload::StartTask_sync(info, result);
  HttpInit::UnInit();
  std::printf("code=%d taskCode=%d bytes=%llu\n", static_cast<int>(code),
              static_cast<int>(result.taskCode),
              static_cast<unsigned long long>(result.downloadedSize));
  return code == HttpOk && result.taskCode == TaskSucceeded ? 0 : 1;
}

int RunLimited(const HttpFileInfoTag& info, uint64_t bytesPerSecond, int seconds) {
  HttpInit::InitHttp(HttpCallback(), HttpLogFunc(nullptr), InitDownload);
  using Clock = std::chrono::steady_clock;
  SyncDownloadLimits limits;
  const Clock::time_point started = Clock::now();
  limits.deadline = started + std::chrono::seconds(seconds);
  limits.maxBytesPerSecond = bytesPerSecond;
  HttpTaskInfo result;
  const HttpCode code = StartDownloadSync(info, result, limits);
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  HttpInit::UnInit();
  std::printf("bytes=%llu seconds=%.3f rate=%.0f\n",
              static_cast<unsigned long long>(result.downloadedSize), elapsed,
              static_cast<double>(result.downloadedSize) / elapsed);
  return code == HttpOk && result.downloadedSize > 0 ? 0 : 1;
}

int RunPaused(const HttpFileInfoTag& info, int seconds) {
  HttpInit::InitHttp(HttpCallback(), HttpLogFunc(nullptr), InitDownload);
  int status = 1;
  if (HttpDownload::StartTask(info, HttpCallback()) == HttpOk) {
    HttpTaskInfo snapshot;
    // Bounded: 30 s for the first bytes.
    for (int i = 0; i < 30000; ++i) {
      HttpDownload::GetTaskInfo(info.url, snapshot);
      if (snapshot.downloadedSize > 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (snapshot.downloadedSize > 0 && HttpDownload::PauseTask(info.url, true) == HttpOk) {
      // Let the aborted transfer wind down before measuring.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const double before = CpuSeconds();
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      const double spent = CpuSeconds() - before;
      HttpDownload::GetTaskInfo(info.url, snapshot);
      std::printf("paused_cpu_seconds=%.4f state=%d\n", spent, static_cast<int>(snapshot.taskCode));
      status = snapshot.taskCode == TaskPaused ? 0 : 1;
    }
    HttpDownload::StopTask(info.url, false);
  }
  HttpInit::UnInit();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "download" && argc == 5)
    return RunSync(Info(argv[2], argv[3], argv[4]));
  if (mode == "verified" && argc == 6) {
    HttpFileInfoTag info = Info(argv[2], argv[3], argv[4]);
    info.originMD5 = argv[5];
    return RunSync(info);
  }
  if (mode == "md5" && argc == 5) {
    // Nothing is requested: the file in place passes the MD5 check and the task ends in 8.
    HttpFileInfoTag info = Info("http://127.0.0.1:9/unused", argv[2], argv[3]);
    info.originMD5 = argv[4];
    return RunSync(info);
  }
  if (mode == "limited" && argc == 7) {
    return RunLimited(Info(argv[2], argv[3], argv[4]), std::strtoull(argv[5], nullptr, 10),
                      std::atoi(argv[6]));
  }
  if (mode == "paused" && argc == 6)
    return RunPaused(Info(argv[2], argv[3], argv[4]), std::atoi(argv[5]));
  std::fprintf(stderr,
               "usage: %s download URL DIR NAME | verified URL DIR NAME HEXMD5 | "
               "md5 DIR NAME HEXMD5 | limited URL DIR NAME BYTES_PER_SECOND SECONDS | "
               "paused URL DIR NAME SECONDS\n",
               argv[0]);
  return 2;
}
