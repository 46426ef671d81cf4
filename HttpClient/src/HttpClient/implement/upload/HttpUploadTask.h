#ifndef HTTPCLIENT_IMPLEMENT_UPLOAD_HTTPUPLOADTASK_H_
#define HTTPCLIENT_IMPLEMENT_UPLOAD_HTTPUPLOADTASK_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpError.h"
#include "HttpClient/HttpTypes.h"
#include "HttpClient/HttpUpload.h"
#include "HttpClient/implement/platform/FileUtil.h"
#include "HttpClient/implement/tasks/TaskIdentity.h"
#include "HttpClient/implement/tasks/TaskScheduler.h"

// The storage service's default upload address (ends with "/"). A task whose url equals it
// byte for byte, and whose form fields carry "token", tries the resumable block upload
// first. Built in from DEFAULT_UPLOAD_URL; HttpUpload::SetDefaultUploadUrl replaces it.
std::string GetDefaultUploadUrl();
void SetDefaultUploadUrl(const std::string& url);

// One upload of one local file, run by the upload manager. Every run (RunLoop, on the
// task's own thread) tries the block upload when the task qualifies, then up to three
// direct uploads, and ends in TaskSucceeded (status 200) or TaskFailed; the info file is
// removed at the end of every run. Stop() is noticed by the run before its next request,
// and by a direct upload also while it sends.
class HttpUploadTask {
 public:
  static constexpr int kDirectAttempts = 3;

  // `info.filePath` is the task's key; fileName is its last path element and infoPath is
  // filePath with ".upinfo" appended. `onRunEnd` is called on the run thread when a run has
  // ended (the manager's wake-up); it must not take the manager's table lock.
  HttpUploadTask(const HttpUploadInfoTag& info,
                 const HttpCallback& callback,
                 std::function<void()> onRunEnd);
  virtual ~HttpUploadTask();
  HttpUploadTask(const HttpUploadTask&) = delete;
  HttpUploadTask& operator=(const HttpUploadTask&) = delete;

  // TaskWaiting unless running or succeeded; true when the task now waits.
  bool Requeue();
  // TaskStopped unless succeeded; false for a succeeded task.
  bool Stop();
  // Waits for the previous run, then starts a new one on its own thread. Does nothing while
  // a started run is still under way (it may not have left TaskWaiting yet).
  void StartThread();
  // StartThread for a waiting task whose run has not been started yet; false otherwise.
  bool StartThreadIfWaiting();
  // In TaskRunning, or started and not yet running: what counts against the limit.
  bool IsRunningOrStarting() const;
  // Waits for the run thread, if any, and returns the caller's response record. Never call
  // it on the run thread.
  HttpResponseInfoTag* JoinThread();
  void GetInfo(HttpTaskInfo& info) const;
  // Why a task that ended in `code` ended so: none for TaskSucceeded, the last direct
  // upload's failure for TaskFailed, aborted otherwise. Call once the run has ended.
  HttpErrorInfo FinalError(HttpTaskCode code) const;

  HttpTaskCode state() const { return state_.load(std::memory_order_acquire); }
  bool urgent() const { return urgent_; }
  const HttpCallback& callback() const { return callback_; }
  const std::string& filePath() const { return identity_.filePath; }
  const std::string& infoPath() const { return infoPath_; }

 protected:
  // The direct upload: one multipart POST to url with the form fields as fields and the
  // open upload file as the part "file", streamed from disk. Leaves the status in
  // responseCode; false when the transfer failed or there was no open file to send.
  virtual bool PostFile();
  // The block upload of the whole file; true once the service has assembled it.
  virtual bool UploadResumable();

  const std::string& url() const { return identity_.url; }
  const std::string& fileName() const { return identity_.fileName; }
  const std::map<std::string, std::string>& formFields() const { return formFields_; }
  HttpResponseInfoTag* response() const { return response_; }
  void set_responseCode(int32_t code) { responseCode_.store(code, std::memory_order_release); }
  void set_uploadedSize(uint64_t size) { uploadedSize_.store(size, std::memory_order_release); }
  FileHandle& uploadFile() { return uploadFile_; }
  std::atomic<HttpTaskCode>& stateRef() { return state_; }
  std::atomic<uint64_t>& uploadedSizeRef() { return uploadedSize_; }
  std::atomic<uint64_t>& totalSizeRef() { return totalSize_; }

 private:
  void RunLoop();
  void StartUpload();
  bool Running() const { return state() == TaskRunning; }

  const bool urgent_;
  std::mutex stateMutex_;  // makes each check-and-set of state_ atomic
  RunThread runThread_;
  // True from StartThread until the run has ended.
  std::atomic<bool> runActive_{false};

  std::atomic<int32_t> responseCode_{0};
  std::atomic<uint64_t> uploadedSize_{0};
  std::atomic<uint64_t> totalSize_{0};
  const TaskIdentity identity_;
  const std::string infoPath_;
  const std::map<std::string, std::string> extra_;
  const std::map<std::string, std::string> formFields_;
  std::atomic<HttpTaskCode> state_{TaskNew};
  HttpResponseInfoTag* const response_;
  const HttpCallback callback_;
  const std::function<void()> onRunEnd_;
  FileHandle uploadFile_;  // used by the run thread only
  // The last direct upload's failure; a leaf lock.
  mutable std::mutex errorMutex_;
  HttpErrorInfo lastError_;  // guarded by errorMutex_
};

#endif  // HTTPCLIENT_IMPLEMENT_UPLOAD_HTTPUPLOADTASK_H_
