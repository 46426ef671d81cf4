#ifndef HTTPCLIENT_IMPLEMENT_DOWNLOAD_HTTPDOWNLOADTASK_H_
#define HTTPCLIENT_IMPLEMENT_DOWNLOAD_HTTPDOWNLOADTASK_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpError.h"
#include "HttpClient/HttpTypes.h"
#include "HttpClient/implement/UpdaterAccess.h"
#include "HttpClient/implement/download/DownloadResponse.h"
#include "HttpClient/implement/download/DownloadResumeFile.h"
#include "HttpClient/implement/download/FileWriteBehind.h"
#include "HttpClient/implement/download/TrailingMd5.h"
#include "HttpClient/implement/platform/FileUtil.h"
#include "HttpClient/implement/tasks/TaskIdentity.h"
#include "HttpClient/implement/tasks/TaskScheduler.h"
#include "common/Md5.h"

// One resumable, MD5-verified download of one file into one directory.
//
// Owned through a shared pointer (the manager's table or the caller of a synchronous start);
// the transfer's callbacks hold only weak references. One run is one RunLoop on the task's own
// thread; a paused task gets a new run when it is resumed and continues its partial file with a
// range request. The resume file, `filePath` + ".udinfo", holds the 8-byte little-endian full
// size and the validator of the answer that began the file (DownloadResumeRecord); the bytes
// already fetched are the target file's own size. A range is only ever continued with
// If-Range, so a file changed on the server comes back whole and the file starts again.
// The target and the resume file are never written through a link or into anything but a
// regular file. The MD5 is computed while the bytes arrive.
//
// Locks: `stateMutex_` guards every change of the state (ChangeState); the run thread's lock
// serialises starting and joining runs. Neither is held while the other is taken, and no task lock
// is held while a caller's lock is taken. The state observer is called with no task lock held.
class HttpDownloadTask : public std::enable_shared_from_this<HttpDownloadTask> {
 public:
  // Works out the target directory (with the platform's trailing separator, or empty) and
  // the file name from `info` without building a task, so the manager can refuse duplicates
  // first.
  static void ResolveTarget(const HttpFileInfoTag& info,
                            std::string& saveDir,
                            std::string& fileName);

  HttpDownloadTask(const HttpFileInfoTag& info, HttpCallback callback);
  // Stops the task, waits for its run, and removes the target when Stop asked for it.
  virtual ~HttpDownloadTask();
  HttpDownloadTask(const HttpDownloadTask&) = delete;
  HttpDownloadTask& operator=(const HttpDownloadTask&) = delete;

  // Queues the task to run (TaskWaiting). False only for a task that has succeeded.
  bool Resume();
  // TaskPaused; the running transfer notices it at its next callback. False once succeeded.
  bool Pause();
  // TaskStopped, and the file at `filePath` is removed with its resume file when the task
  // is destroyed if a run worked on it: a file the task refused to replace (TaskFileExists),
  // or never touched, stays. False once succeeded. The argument has no effect.
  bool Stop(bool unused = false);
  // Stop, but the partial file and its resume file stay whatever ends the task afterwards,
  // so that a later task for the same file continues it with a range request.
  bool StopKeepingFile();
  // The full size is known and all of it is on disk.
  virtual bool IsFinished() const;
  // Snapshot of the task; `progress` is written only while the full size is known.
  void GetInfo(HttpTaskInfo& info) const;
  // Waits for the previous run, then starts a new one that executes RunLoop once.
  void StartThread();
  // Waits for the current run to end. Never called on the run thread.
  void JoinThread();

  HttpTaskCode state() const { return state_.load(); }
  bool urgent() const { return urgent_; }
  const std::string& url() const { return identity_.url; }
  const std::string& fileName() const { return identity_.fileName; }
  const std::string& filePath() const { return identity_.filePath; }
  const HttpCallback& callback() const { return callback_; }
  // StartThread for a task in TaskWaiting whose run has not been started yet; false
  // otherwise. A task started this way is not started again before its run has begun.
  bool StartThreadIfWaiting();
  // Its expected MD5 is in none of the accepted forms, so no file can match it: its run ends
  // as TaskMd5Failed at once, before any request, and needs no place among the running.
  bool FailsWithoutRequest() const;
  // In TaskRunning or TaskDownloaded, or started and about to leave TaskWaiting: what counts
  // against the limit of running downloads.
  bool IsRunningOrStarting() const;
  // Called after every change of the state, with no task lock held. Set before the first run.
  void SetStateObserver(std::function<void()> observer) { observer_ = std::move(observer); }

  // The most bytes the file may hold; 0 (the default) sets no bound. An answer that announces
  // more, or a body that would grow the file past it, ends the task as TaskFailed, and the
  // partial file and its resume file are removed. Set before the task starts.
  void SetSizeLimit(uint64_t maxBytes) { sizeLimit_ = maxBytes; }
  // The task failed because the file would have grown past its size limit.
  bool SizeLimitExceeded() const { return sizeLimitExceeded_.load(); }
  // The fastest the body may arrive, in bytes per second (libcurl's receive rate limit); 0
  // (the default) sets no bound. Set before the task starts.
  void SetMaxReceiveRate(uint64_t bytesPerSecond) { maxReceiveRate_ = bytesPerSecond; }
  uint64_t maxReceiveRate() const { return maxReceiveRate_; }

  // libcurl callbacks; `userdata` is a std::weak_ptr<HttpDownloadTask>*.
  static size_t OnHeaderFunction(char* data, size_t size, size_t count, void* userdata);
  static size_t OnWriteFunction(char* data, size_t size, size_t count, void* userdata);
  static int OnProgressFunction(void* userdata,
                                curl_off_t dltotal,
                                curl_off_t dlnow,
                                curl_off_t ultotal,
                                curl_off_t ulnow);

  // Why a task that ended in `code` ended so: none for TaskSucceeded, the failure the run
  // saw for TaskFailed and TaskMd5Failed, aborted for a stop (or UnInit). Call once the run
  // has ended.
  HttpErrorInfo FinalError(HttpTaskCode code) const;

  // The one test of whether a status may deliver the file's bytes: 200 and 206.
  static bool IsAcceptedCode(uint32_t code);

  // The pauses between the attempts of one run (UpdaterAccess.h).
  using RetryPolicy = DownloadRetryPolicy;
  // Process-wide; tests make the pauses short.
  static void SetRetryPolicyForTesting(const RetryPolicy& policy);
  static RetryPolicy GetRetryPolicy();

  // The validator a range request of the current attempt sends as If-Range; empty for
  // none. Run thread only.
  const std::string& resumeValidator() const { return validator_; }

 protected:
  // One HTTP transfer into the open data file; true when it ended without a transfer
  // error.
  virtual bool DoHttpGet();

 private:
  // What one attempt left behind, for the decision after it.
  struct Attempt {
    uint64_t before = 0;       // bytes on disk when it began
    bool opened = false;       // the data file could be opened
    bool transferred = false;  // DoHttpGet's answer
  };
  // What follows an attempt that did not complete the file.
  enum class AfterAttempt {
    kRetry,   // a pause, then the next attempt
    kEnd,     // no more attempts: the run fails unless it was paused or stopped
    kGiveUp,  // the run ends now, in the state it is in
  };

  void RunLoop();
  // The run's download: the file in place, the resume file, then the attempts.
  bool DoDownloadTask();
  // One transfer into the data file, continuing what is on disk. Its lines are logged under
  // DoDownloadTask.
  Attempt RunAttempt(int number);
  // Whether the `number`th attempt, which fell short, is worth another one; a refusal that
  // no attempt can mend gives up. Its lines are logged under DoDownloadTask.
  AfterAttempt DecideAfterAttempt(const Attempt& attempt, int number);
  bool InitConfig();
  // The file's digest checked against the expected values; with `reportMismatch` false a
  // mismatch is only a level-1 line (a file found in place that is simply another one).
  bool CheckFileMd5(bool reportMismatch = true);
  // The answer's header lines are complete: takes a whole file (200) or checks that a
  // range answer (206) continues the file on disk. False ends the transfer.
  bool AcceptAnswer();
  // Writes the resume file (size and validator); false, logged, when it could not.
  bool WriteResumeRecord();
  // Forgets the partial file: the next attempt starts from byte 0.
  void StartOver();
  // What made the attempt that just ended fall short; `transferred` is DoHttpGet's answer.
  HttpErrorInfo AttemptError(bool transferred) const;
  void SetError(HttpErrorInfo error);
  // Whether a file of `bytes` would pass the size limit.
  bool WouldPassSizeLimit(uint64_t bytes) const;
  // Ends the task as TaskFailed over its size limit and removes what it wrote; false.
  bool GiveUpOverSizeLimit();
  // A digest is wanted: the caller or the server named one.
  bool NeedsDigest() const { return !originMD5_.empty() || !remoteMD5_.empty(); }
  // Starts the digest beside the transfer of an accepted answer, continuing the one of the
  // bytes on disk when it covers them, otherwise hashing those bytes again first.
  void StartDigest();
  // After an attempt: takes over the digest of what is on disk, or drops it.
  void EndDigest(bool keep);
  // Waits `pause` unless the task is paused or stopped meanwhile; true when still running.
  bool WaitBeforeRetry(std::chrono::milliseconds pause);
  // Holds the transfer until `bytes` more are due under the receive-rate limit; false when
  // the task stopped running meanwhile.
  bool PaceReceive(size_t bytes);
  // The one writer of the state. Under the state lock, when `allowed` holds for the state
  // found (stored in `before` when given), the state becomes `to`, with what that means for
  // the target (a run owns the file it works on; a stop removes only what a run owned);
  // then, with no task lock held, the pause between attempts and the observer are told.
  // True when the state was set.
  bool ChangeState(HttpTaskCode to,
                   const std::function<bool(HttpTaskCode)>& allowed,
                   HttpTaskCode* before = nullptr);
  // ChangeState when the state is still `from`.
  bool CompareAndSetState(HttpTaskCode from, HttpTaskCode to);
  bool TransferMustStop() const;
  // More bytes than the known full size arrived.
  bool IsOverrun() const;

  const bool urgent_;
  const bool cover_;
  TaskIdentity identity_;  // fileName and filePath set by the constructor
  std::string saveDir_;
  const DownloadResumeFile resumeFile_;
  const std::string originMD5_;
  const HttpCallback callback_;
  std::function<void()> observer_;

  mutable std::mutex stateMutex_;
  // Written under stateMutex_; read without it by the transfer callbacks and the manager.
  std::atomic<HttpTaskCode> state_{TaskNew};
  bool deleteOnRelease_ = false;  // guarded by stateMutex_
  // StopKeepingFile was called: no later stop removes the target (guarded by stateMutex_).
  bool keepOnStop_ = false;
  // The current run has worked on the target (guarded by stateMutex_). Clear before the first
  // run and after a run refused to replace an existing file (TaskFileExists): Stop then
  // leaves the file.
  bool ownsTarget_ = false;
  // A run was started and has not begun yet (guarded by stateMutex_).
  bool runPending_ = false;

  RunThread runThread_;

  // Written on the run thread only; read anywhere as whole values.
  std::atomic<uint32_t> responseCode_{0};
  std::atomic<uint64_t> downloadedSize_{0};
  std::atomic<uint64_t> totalSize_{0};
  std::string remoteMD5_;  // run thread only

  // Woken by every change of the state, so that a pause between attempts ends at once
  // (stateMutex_).
  std::condition_variable wake_;

  // Run thread only (and the destructor, after the run has ended); written by `writer_`
  // during a transfer.
  FileHandle dataFile_;
  // Writes an attempt's body beside its transfer; counts downloadedSize_ as bytes land.
  FileWriteBehind writer_;
  // Run thread only: the file's size once everything handed to the writer is written.
  uint64_t receivedSize_ = 0;
  // Run thread only: the body bytes of this attempt and when it began, for the rate limit.
  // libcurl's own limit lets a burst of reads through before it holds the average.
  std::chrono::steady_clock::time_point pacedSince_;
  uint64_t pacedBytes_ = 0;
  std::string validator_;        // of the answer that began the file on disk
  DownloadResponse response_;    // the current answer's header lines
  bool answerAccepted_ = false;  // AcceptAnswer passed for the current answer
  bool openEnded_ = false;       // the current 200 announced no length
  bool rangeMismatch_ = false;   // the current 206 did not continue the file
  bool writeFailed_ = false;     // a write of the current attempt fell short
  uint64_t sizeLimit_ = 0;       // set before the start, read on the run thread
  uint64_t maxReceiveRate_ = 0;  // set before the start, read on the run thread
  std::atomic<bool> sizeLimitExceeded_{false};
  // The digest of the first `hashedSize_` bytes of the file; `digestValid_` false when it
  // has to be recomputed from the file.
  Md5 digest_;
  uint64_t hashedSize_ = 0;
  bool digestValid_ = false;
  // Hashes the file beside an attempt's transfer.
  TrailingMd5 trailingMd5_;
  // The run's latest failure; a leaf lock.
  mutable std::mutex errorMutex_;
  HttpErrorInfo lastError_;  // guarded by errorMutex_
};

#endif  // HTTPCLIENT_IMPLEMENT_DOWNLOAD_HTTPDOWNLOADTASK_H_
