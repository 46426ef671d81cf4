// A download verified by MD5, with progress, paused once a third has arrived and resumed: the
// second run continues the partial file with a range request instead of starting again.
//
//   resumable_download URL MD5 TARGET_DIR FILE_NAME
//
// Exits with 0 when the file is complete and its MD5 matched, 1 otherwise.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "HttpClient/HttpClient.h"

namespace {

void PrintLog(const char* file,
              int32_t line,
              const char* function,
              int32_t level,
              const char* message) {
  if (level >= 2)
    std::fprintf(stderr, "[HttpClient %s:%d %s] %s\n", file, line, function, message);
}

// The final task code, handed from the notification thread to main.
class Outcome {
 public:
  void Set(HttpTaskCode code) {
    std::lock_guard<std::mutex> lock(mutex_);
    code_ = code;
    done_ = true;
    changed_.notify_all();
  }
  // Waits up to `limit`; true when the outcome is known.
  bool WaitFor(std::chrono::milliseconds limit, HttpTaskCode* code) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, limit, [this] { return done_; }))
      return false;
    *code = code_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  HttpTaskCode code_ = TaskNew;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s URL MD5 TARGET_DIR FILE_NAME\n", argv[0]);
    return 2;
  }
  // The download manager runs only after InitHttp with InitDownload (or InitAll); before,
  // every HttpDownload call answers HttpNotInit.
  HttpInit::InitHttp(HttpCallback(), &PrintLog, InitDownload);

  HttpFileInfoTag file;
  file.url = argv[1];
  file.originMD5 = argv[2];  // hex, or Base64 of the digest; checked before success is reported
  file.savePathUtf8 = argv[3];
  file.saveFileNameUtf8 = argv[4];
  // A file of that name without resume state is someone else's: left alone (TaskFileExists).
  file.cover = false;

  Outcome outcome;
  const HttpCode started =
      HttpDownload::StartTask(file, [&](const std::string& url, const std::string& path,
                                        HttpTaskCode code, HttpResponseInfoTag*) {
        // Exactly once, on the notification thread, after the task left the manager.
        std::printf("finished: %s -> %s, task code %d\n", url.c_str(), path.c_str(),
                    static_cast<int>(code));
        outcome.Set(code);
      });
  if (started != HttpOk) {
    // HttpTaskExists: the same URL or file name is being downloaded already.
    std::fprintf(stderr, "not started: HttpCode %d\n", static_cast<int>(started));
    HttpInit::UnInit();
    return 1;
  }

  // Progress is read by polling; a task reports its size once the server has sent it.
  bool paused_once = false;
  int last_tenth = -1;
  HttpTaskCode code = TaskNew;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!outcome.WaitFor(std::chrono::milliseconds(100), &code)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "giving up after 5 minutes\n");
      HttpDownload::StopTask(file.url, false);  // reported as TaskStopped, partial file removed
      outcome.WaitFor(std::chrono::seconds(30), &code);
      break;
    }
    HttpTaskInfo info;
    if (HttpDownload::GetTaskInfo(file.url, info) != HttpOk || info.totalSize == 0)
      continue;
    const int tenth = static_cast<int>(info.progress * 10);
    if (tenth != last_tenth) {
      last_tenth = tenth;
      std::printf(
          "%llu of %llu bytes (%d%%)\n", static_cast<unsigned long long>(info.downloadedSize),
          static_cast<unsigned long long>(info.totalSize), static_cast<int>(info.progress * 100));
    }
    if (!paused_once && info.taskCode == TaskRunning && info.progress >= 1.0 / 3) {
      paused_once = true;
      HttpDownload::PauseTask(file.url, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      HttpDownload::GetTaskInfo(file.url, info);
      std::printf("paused with %llu bytes on disk; resuming\n",
                  static_cast<unsigned long long>(info.downloadedSize));
      HttpDownload::PauseTask(file.url, false);
    }
  }
  // UnInit stops the manager; a download still running would be stopped and reported.
  HttpInit::UnInit();

  switch (code) {
    case TaskSucceeded:
      std::printf("complete, MD5 verified\n");
      return 0;
    case TaskMd5Failed:
      std::fprintf(stderr, "the file did not match the MD5; it was removed\n");
      return 1;
    case TaskFileExists:
      std::fprintf(stderr, "the target exists and was left alone\n");
      return 1;
    default:
      std::fprintf(stderr, "the download failed (task code %d)\n", static_cast<int>(code));
      return 1;
  }
}
