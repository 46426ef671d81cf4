/*
 * Runs one download on its own thread: RunLoop takes the task from waiting to running, has
 * DoDownloadTask fetch the file, checks its MD5 and settles the final state. The static callbacks
 * receive the transfer: they parse the headers, append the body to the target and abort once the
 * state is no longer TaskRunning. A resume file beside the target holds the total size, so a later
 * run can go on from the bytes on disk. State changes happen under state_mutex_, and the observer
 * is called only after that lock is released.
 */
#include "HttpClient/implement/HttpDownloadTask.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "HttpClient/implement/Base64.h"
#include "HttpClient/implement/HttpLogger.h"
#include "HttpClient/implement/HttpRequestImpl.h"
#include "HttpClient/implement/Md5.h"
#include "HttpClient/implement/TextConvert.h"
#include "HttpClient/implement/TransferEngine.h"

namespace {

// Attempts are counted from 1 and the loop stops above this number, so the twentieth is still
// made.
constexpr int kMaxAttempts = 20;
constexpr size_t kMaxRemoteMd5Length = 128;
constexpr size_t kMd5ReadChunk = 1024;

// Reads the unsigned decimal number that starts at `text` after optional blanks; 0 when
// there is none.
uint64_t ParseDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  uint64_t value = 0;
  // Ends at the first character that is not a digit, so "200 OK" gives 200 and the line break
  // after a length is ignored.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  return value;
}

// The userdata points to a weak_ptr, so a callback for a task that is already gone gets null. The
// raw pointer returned is valid only while the caller keeps `holder`, which holds the task alive
// for the length of the callback.
HttpDownloadTask* LockTask(void* userdata, std::shared_ptr<HttpDownloadTask>& holder) {
  auto* weak = static_cast<std::weak_ptr<HttpDownloadTask>*>(userdata);
  if (weak)
    holder = weak->lock();
  return holder.get();
}

}  // namespace

void HttpDownloadTask::ResolveTarget(const HttpFileInfoTag& info,
                                     std::string& saveDir,
                                     std::string& fileName) {
  saveDir.clear();
  fileName.clear();
  if (!info.saveFileNameUtf8.empty()) {
    // Callers that name the file in UTF-8 name its directory in UTF-8 too; without one
    // both stay empty.
    if (!info.savePathUtf8.empty()) {
      saveDir = info.savePathUtf8;
      fileName = info.saveFileNameUtf8;
    }
  } else {
    AnsiToUtf8(info.saveFileName, fileName);
    AnsiToUtf8(info.savePath, saveDir);
  }
  // The directory ends up empty or with a trailing separator, so the constructor can simply append
  // the name: with "/" as separator, "/tmp" and "a.zip" give "/tmp/a.zip".
  if (!saveDir.empty() && saveDir.back() != kPathSeparator)
    saveDir += kPathSeparator;
}

HttpDownloadTask::HttpDownloadTask(const HttpFileInfoTag& info, HttpCallback callback)
    : urgent_(info.urgent),
      cover_(info.cover),
      url_(info.url),
      certPath_(info.certPath),
      cookie_(info.cookie),
      originMD5_(info.originMD5),
      extra_(info.extra),
      callback_(std::move(callback)) {
  ResolveTarget(info, saveDir_, fileName_);
  filePath_ = saveDir_ + fileName_;
  configPath_ = filePath_ + ".udinfo";
}

HttpDownloadTask::~HttpDownloadTask() {
  // Stopping first makes a running transfer abort at its next callback, so the join does not wait
  // for the rest of the file. A task that has succeeded keeps its file, because Stop then returns
  // before it marks anything for removal.
  Stop();
  JoinThread();
  bool remove = false;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    remove = deleteOnRelease_;
  }
  // A task released because the process ends keeps its partial file with its resume file,
  // so that a later run goes on from there.
  if (TransferEngine::Get().IsShutDown())
    remove = false;
  if (remove) {
    // Closed before the removal, since Windows does not delete a file that is still open this way.
    dataFile_.Close();
    RemoveFile(filePath_);
  }
  dataFile_.Close();
  configFile_.Close();
}

// Puts the task back in line from any state but running and succeeded, so a paused, stopped or
// failed one can run again. No thread starts here; StartThreadIfWaiting does that. The result is
// false only for a task that has succeeded.
bool HttpDownloadTask::Resume() {
  bool result = false;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    const HttpTaskCode current = state_.load();
    if (current != TaskRunning && current != TaskSucceeded)
      state_ = TaskWaiting;
    result = state_ == TaskWaiting || state_ == TaskRunning;
  }
  NotifyObserver();
  return result;
}

bool HttpDownloadTask::Pause() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (state_ == TaskSucceeded)
      return false;
    // Only the state changes here; the transfer ends when one of its callbacks next asks
    // TransferMustStop.
    state_ = TaskPaused;
  }
  NotifyObserver();
  return true;
}

// The file is not removed here, as the run thread may still be writing to it; the destructor does
// that after the join. A new run clears the mark again.
bool HttpDownloadTask::Stop(bool /*unused*/) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (state_ == TaskSucceeded)
      return false;
    state_ = TaskStopped;
    // Only what a run worked on is removed: not a file that a task refused to replace (the
    // updater runs it) nor anything a task that never ran happens to find at its path.
    deleteOnRelease_ = ownsTarget_;
  }
  NotifyObserver();
  return true;
}

bool HttpDownloadTask::IsFinished() const {
  const uint64_t total = totalSize_.load();
  // A total of 0 means the size is not known yet, so 0 of 0 bytes does not count as finished.
  return total != 0 && downloadedSize_.load() == total;
}

void HttpDownloadTask::GetInfo(HttpTaskInfo& info) const {
  info.url = url_;
  info.filePath = filePath_;
  info.fileName = fileName_;
  info.certPath = certPath_;
  info.cookie = cookie_;
  info.taskCode = state_.load();
  const uint64_t downloaded = downloadedSize_.load();
  const uint64_t total = totalSize_.load();
  info.downloadedSize = downloaded;
  info.totalSize = total;
  info.responseCode = responseCode_.load();
  // 50 of 200 bytes gives 0.25. While the total is unknown, the caller's progress value is left as
  // it was.
  if (total != 0)
    info.progress = static_cast<double>(downloaded) / static_cast<double>(total);
}

// The state test and the claim through run_pending_ share one lock, so two callers cannot both
// start a thread for the same wait. The lock must be released before StartThread, which takes it
// again and joins the previous thread, and that thread may need it to finish.
bool HttpDownloadTask::StartThreadIfWaiting() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (state_ != TaskWaiting || run_pending_)
      return false;
    run_pending_ = true;
  }
  StartThread();
  return true;
}

bool HttpDownloadTask::IsRunningOrStarting() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  // A claimed task stays TaskWaiting until its thread gets into RunLoop; run_pending_ makes it
  // count during that gap.
  return state_ == TaskRunning || state_ == TaskDownloaded ||
         (state_ == TaskWaiting && run_pending_);
}

void HttpDownloadTask::StartThread() {
  // The thread object of an earlier run, such as one that ended in a pause, has to be joined
  // before a new one can take its place.
  JoinThread();
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Already set when the call comes from StartThreadIfWaiting, but not when StartThread is
    // called directly.
    run_pending_ = true;
  }
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (!thread_)
    thread_ = std::make_unique<std::thread>([this] { RunLoop(); });
}

void HttpDownloadTask::JoinThread() {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (!thread_)
    return;
  if (thread_->get_id() == std::this_thread::get_id()) {
    // DANGER: only reachable if the run thread dropped the last reference; joining itself
    // would throw, so the thread is left to finish on its own.
    thread_->detach();
  } else {
    thread_->join();
  }
  thread_.reset();
}

bool HttpDownloadTask::IsAcceptedCode(uint32_t code) {
  // Only these two carry the requested bytes: a whole file, or the range asked for.
  return code == 200 || code == 206;
}

// Changes the state only if it is still `from`, so a pause or stop that arrived meanwhile wins
// over the run thread's own result. False means that nothing was changed and nobody was notified.
bool HttpDownloadTask::CompareAndSetState(HttpTaskCode from, HttpTaskCode to) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (state_ != from)
      return false;
    state_ = to;
  }
  NotifyObserver();
  return true;
}

void HttpDownloadTask::NotifyObserver() {
  if (observer_)
    observer_();
}

// Besides a state change, more bytes than the total end the transfer, say 120 of 100. With the
// total still 0, the first body bytes already meet that test, so a length has to be known before
// the body arrives.
bool HttpDownloadTask::TransferMustStop() const {
  return state_.load() != TaskRunning || totalSize_.load() < downloadedSize_.load();
}

void HttpDownloadTask::RunLoop() {
  bool began = false;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // A pause or stop may come in between the start of the thread and this point. The run then
    // does not begin, and the steps below leave that state as it is.
    if (state_ == TaskWaiting) {
      deleteOnRelease_ = false;
      ownsTarget_ = true;
      state_ = TaskRunning;
      began = true;
    }
    run_pending_ = false;
  }
  if (began)
    NotifyObserver();

  // A task paused during its MD5 check resumes with all its bytes present and skips the download.
  if (state_ == TaskRunning && !IsFinished())
    DoDownloadTask();

  const HttpTaskCode afterDownload = state_.load();
  // These runs end here with the target and the resume file left in place, so a paused task can go
  // on later.
  if (afterDownload == TaskPaused || afterDownload == TaskFileExists)
    return;

  if (state_ == TaskRunning) {
    if (!IsAcceptedCode(responseCode_.load()))
      CompareAndSetState(TaskRunning, TaskFailed);
    if (state_ == TaskRunning)
      CompareAndSetState(TaskRunning, IsFinished() ? TaskDownloaded : TaskFailed);
  }

  if (state_ == TaskDownloaded) {
    // The digest is computed without the state lock, so a pause or stop during a long check
    // is not held up; the result only lands when nothing else changed the state meanwhile.
    const bool passed = CheckFileMd5();
    if (CompareAndSetState(TaskDownloaded, passed ? TaskSucceeded : TaskMd5Failed) && !passed) {
      // The count goes back to 0 together with the file; otherwise a resumed run would pass for
      // finished and skip the download.
      RemoveFile(filePath_);
      downloadedSize_ = 0;
    }
  }

  const HttpTaskCode finalState = state_.load();
  if (finalState == TaskMd5Failed || finalState == TaskSucceeded) {
    if (finalState == TaskMd5Failed)
      HTTP_LOG(1) << "md5 check failed";
    else
      HTTP_LOG(1) << "download success";
    // After success or a wrong digest there is nothing left to resume. A failed or stopped task
    // skips this step, so its partial file can be continued.
    configFile_.Close();
    RemoveFile(configPath_);
  }
  HTTP_LOG(1) << "file donload finished:" << fileName_
              << " |task code:" << static_cast<int32_t>(state_.load());
}

bool HttpDownloadTask::DoDownloadTask() {
  // CheckFileMd5 passes when there is no digest to compare with, so without the test of originMD5_
  // an arbitrary file at this path would count as the finished download.
  if (!originMD5_.empty() && FileExists(filePath_) && CheckFileMd5()) {
    CompareAndSetState(TaskRunning, TaskSucceeded);
    HTTP_LOG(1) << "hasFile && md5IsSame:" << filePath_;
    return true;
  }

  bool configured = InitConfig();
  if (!configured && responseCode_.load() == 405) {
    // A 405 left by an earlier run of this task: what is on disk is its own, start afresh.
    dataFile_.Close();
    RemoveFile(filePath_);
    configFile_.Close();
    RemoveFile(configPath_);
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      // InitConfig gave up the target when it found a file there; the run takes the state and the
      // ownership back before it tries again.
      if (state_ == TaskFileExists) {
        state_ = TaskRunning;
        ownsTarget_ = true;
      }
    }
    configured = InitConfig();
  }
  if (!configured) {
    HTTP_LOG(1) << "InitConfig faild:" << filePath_;
    return false;
  }
  if (IsFinished()) {
    // Complete on disk by the resume file's account; it still has to pass the MD5 check
    // like every other way to success.
    return CompareAndSetState(TaskRunning, TaskDownloaded);
  }

  if (state_ != TaskRunning)
    return false;
  // The file is opened for appending, so bytes from earlier attempts stay. The loop ends when the
  // file is complete, when it is larger than announced or when the attempts are used up; a 503 or
  // a state change returns at once.
  for (int attempt = 1;; ++attempt) {
    if (totalSize_.load() < downloadedSize_.load() || IsFinished() || attempt > kMaxAttempts)
      break;
    // Cleared for each attempt, so one that fails before any status line is not judged by the code
    // of the one before.
    responseCode_ = 0;
    if (!dataFile_.Open(filePath_, "ab+"))
      HTTP_LOG(2) << "file open faild:" << fileName_ << " |times:" << attempt;
    if (dataFile_.IsOpen()) {
      DoHttpGet();
      dataFile_.Close();
    }
    if (!IsFinished()) {
      HTTP_LOG(2) << "file download faild:" << fileName_ << " |times:" << attempt;
      const uint32_t code = responseCode_.load();
      if (code == 400) {
        // A 400 discards the partial file, the resume file and both sizes, so the next attempt
        // starts from nothing.
        downloadedSize_ = 0;
        totalSize_ = 0;
        dataFile_.Close();
        RemoveFile(filePath_);
        configFile_.Close();
        RemoveFile(configPath_);
      } else if (code == 503) {
        HTTP_LOG(2) << "file service unavailable:" << fileName_ << " |times:" << attempt;
        // The state is still TaskRunning here; RunLoop turns it into TaskFailed because 503 is not
        // an accepted code.
        return false;
      }
    }
    if (state_ != TaskRunning)
      return false;
  }

  if (state_ == TaskRunning && totalSize_.load() >= downloadedSize_.load() && !IsFinished()) {
    CompareAndSetState(TaskRunning, TaskFailed);
    HTTP_LOG(2) << "file download faild:" << fileName_;
    return false;
  }
  return IsFinished();
}

// Decides from what is on disk how the run begins. A target with a resume file is continued; a
// target alone is refused with TaskFileExists, or removed when cover_ is set; with no target, the
// directory and an empty resume file are made. False is returned only for the refusal.
bool HttpDownloadTask::InitConfig() {
  if (FileExists(filePath_)) {
    if (FileExists(configPath_) && configFile_.Open(configPath_, "rb+")) {
      // Eight bytes, lowest first, as OnHeaderFunction writes them: 0, 1 and six zeros give 256.
      // The buffer starts zeroed, so an empty resume file reads as total 0, meaning size unknown.
      uint8_t bytes[8] = {};
      configFile_.Read(bytes, sizeof(bytes));
      uint64_t total = 0;
      for (int i = 7; i >= 0; --i)
        total = (total << 8) | bytes[i];
      totalSize_ = total;
      // Progress is not stored anywhere; the length of the partial file tells where to go on.
      downloadedSize_ = FileSize(filePath_);
      return true;
    }
    if (!cover_) {
      {
        std::lock_guard<std::mutex> lock(state_mutex_);
        state_ = TaskFileExists;
        ownsTarget_ = false;
      }
      NotifyObserver();
      HTTP_LOG(2) << "file existed :" << fileName_;
      return false;
    }
    if (!RemoveFile(filePath_))
      HTTP_LOG(2) << "cover file failed:" << configPath_;
    HTTP_LOG(2) << "cover file :" << fileName_;
    return true;
  }

  // An empty directory means the current one, which exists.
  if (!saveDir_.empty() && !DirExists(saveDir_) && !CreateDirectories(saveDir_))
    HTTP_LOG(2) << "dir create faild:" << saveDir_;
  if (!configFile_.Open(configPath_, "wb+"))
    HTTP_LOG(2) << "create config file failed:" << configPath_;
  downloadedSize_ = 0;
  totalSize_ = 0;
  return true;
}

// With no expected value at all the check passes. Otherwise each value given must match the file
// in one of three forms, compared in lower case: the hex digest, the Base64 of the 16 digest bytes
// or the Base64 of the hex text. One mismatch fails the whole check.
bool HttpDownloadTask::CheckFileMd5() {
  if (remoteMD5_.empty())
    HTTP_LOG(1) << "remote  MD5 is empty:" << url_;
  if (originMD5_.empty())
    HTTP_LOG(1) << "get origin MD5 is empty:" << url_;
  if (remoteMD5_.empty() && originMD5_.empty())
    return true;

  Md5 md5;
  {
    FileHandle file;
    if (file.Open(filePath_, "rb")) {
      char buffer[kMd5ReadChunk];
      size_t read = 0;
      while ((read = file.Read(buffer, sizeof(buffer))) > 0)
        md5.Update(buffer, read);
    }
  }
  const std::string hex = md5.HexDigest();
  const std::array<uint8_t, 16> digest = md5.Digest();
  // 16 bytes encode to 24 characters and the 32 hex digits to 44, so both fit, and the zero fill
  // leaves a terminator.
  char digestB64[128] = {};
  Base64Encode(digestB64, digest.data(), digest.size());
  char hexB64[128] = {};
  Base64Encode(hexB64, hex.data(), hex.size());
  const std::string lowerDigestB64 = ToLowerCopy(digestB64);
  const std::string lowerHexB64 = ToLowerCopy(hexB64);

  // The caller's value is always enforced; a Content-MD5 from the server is an extra check
  // and can never stand in for it.
  const std::string* const expectedValues[] = {&originMD5_, &remoteMD5_};
  for (const std::string* expected : expectedValues) {
    if (expected->empty())
      continue;
    const std::string lowerExpected = ToLowerCopy(*expected);
    if (lowerExpected == hex) {
      HTTP_LOG(1) << "MD5 is same:" << hex;
    } else if (lowerExpected == lowerDigestB64) {
      HTTP_LOG(1) << "md5DigestB64 MD5 is same:" << *expected;
    } else if (lowerExpected == lowerHexB64) {
      HTTP_LOG(1) << "md5StrB64 MD5 is same:" << hex;
    } else {
      HTTP_LOG(2) << "MD5 check failed:" << filePath_ << " | InputMD5:" << *expected
                  << " | localFileMD5:" << hex;
      return false;
    }
  }
  return true;
}

void HttpDownloadTask::DoHttpGet() {
  // The callbacks get a weak reference, which does not keep the task alive. The call has to last
  // until the transfer is over, because DoDownloadTask closes the data file right after it.
  HttpRequestImpl::GetInstance()->HttpGetFile(weak_from_this(), &OnWriteFunction, &OnHeaderFunction,
                                              &OnProgressFunction);
}

// libcurl passes one header line per call, without a terminating null, and aborts when the result
// differs from the line's length. The status line comes first, so the code is already set when the
// length and digest fields are judged by it.
size_t HttpDownloadTask::OnHeaderFunction(char* data, size_t size, size_t count, void* userdata) {
  std::shared_ptr<HttpDownloadTask> holder;
  HttpDownloadTask* task = LockTask(userdata, holder);
  if (!task || !data)
    return 0;
  const size_t length = size * count;
  const std::string_view line(data, length);

  // Only a status line sets the code; "HTTP" inside another field (a Server product name,
  // say) must not.
  constexpr std::string_view kStatusPrefix = "HTTP/";
  constexpr size_t kCodeOffset = 9;  // strlen("HTTP/1.1 ")
  // "HTTP/1.1 206 Partial Content" gives 206. When several responses arrive, as after a redirect,
  // the last status line counts.
  if (line.substr(0, kStatusPrefix.size()) == kStatusPrefix && line.size() > kCodeOffset)
    task->responseCode_ = static_cast<uint32_t>(ParseDecimal(line.substr(kCodeOffset)));

  constexpr std::string_view kLengthField = "Content-Length:";
  const size_t lengthAt = line.rfind(kLengthField);
  if (lengthAt != std::string_view::npos) {
    const uint64_t value = ParseDecimal(line.substr(lengthAt + kLengthField.size()));
    // Only a whole file's length is its size: a 206 announces just the range.
    if (task->totalSize_.load() == 0 && task->responseCode_.load() == 200) {
      // Taken only while the total is unknown, and saved at once, so that a run cut off during the
      // body can still be resumed.
      task->totalSize_ = value;
      uint8_t bytes[8];
      for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
      size_t written = 0;
      if (task->configFile_.Open(task->configPath_, "wb+"))
        written = task->configFile_.Write(bytes, sizeof(bytes));
      if (written < sizeof(bytes))
        HTTP_LOG(2) << "write file len failed";
      task->configFile_.Close();
    }
  }

  constexpr std::string_view kMd5Field = "Content-MD5:";
  const size_t md5At = line.find(kMd5Field);
  // The digest of a 206 covers only its range, never the whole file, so only a 200's counts.
  if (md5At != std::string_view::npos && task->responseCode_.load() == 200) {
    std::string_view rest = line.substr(md5At + kMd5Field.size());
    const size_t begin = rest.find_first_not_of(" \t\r\n");
    if (begin != std::string_view::npos) {
      rest = rest.substr(begin);
      const std::string_view word = rest.substr(0, rest.find_first_of(" \t\r\n"));
      // A longer word is ignored, and remoteMD5_ keeps what it held.
      if (word.size() <= kMaxRemoteMd5Length)
        task->remoteMD5_ = std::string(word);
    }
  }

  return task->TransferMustStop() ? 0 : length;
}

size_t HttpDownloadTask::OnWriteFunction(char* data, size_t size, size_t count, void* userdata) {
  std::shared_ptr<HttpDownloadTask> holder;
  HttpDownloadTask* task = LockTask(userdata, holder);
  if (!task)
    return 0;
  const uint32_t code = task->responseCode_.load();
  // The body of an error answer must not end up in the target; returning 0 makes libcurl abort.
  if (!IsAcceptedCode(code)) {
    HTTP_LOG(2) << "response code:" << code;
    return 0;
  }
  if (!data || !task->dataFile_.IsOpen()) {
    HTTP_LOG(2) << "data is null or file not open";
    HTTP_LOG(2) << "response code:" << code;
    return 0;
  }
  const size_t written = task->dataFile_.Write(data, size * count);
  // Counts what was written, not what was received. A short write, as on a full disk, returns less
  // than libcurl handed over and so ends the transfer.
  task->downloadedSize_ += written;
  return task->TransferMustStop() ? 0 : written;
}

int HttpDownloadTask::OnProgressFunction(void* userdata,
                                         curl_off_t /*dltotal*/,
                                         curl_off_t /*dlnow*/,
                                         curl_off_t /*ultotal*/,
                                         curl_off_t /*ulnow*/) {
  std::shared_ptr<HttpDownloadTask> holder;
  HttpDownloadTask* task = LockTask(userdata, holder);
  if (!task)
    return 1;
  // A non-zero result aborts. libcurl also calls this while no data arrives, so a pause or stop
  // takes effect on a stalled connection, where OnWriteFunction would not run.
  return task->TransferMustStop() ? 1 : 0;
}
