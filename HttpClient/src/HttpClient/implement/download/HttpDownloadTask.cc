#include "HttpClient/implement/download/HttpDownloadTask.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

#include "HttpClient/implement/download/FileDigest.h"
#include "HttpClient/implement/engine/TransferEngine.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/platform/TextConvert.h"
#include "HttpClient/implement/request/HttpRequestImpl.h"
#include "HttpClient/implement/request/TransferError.h"
#include "common/Md5.h"
#include "common/Md5Form.h"

namespace {

constexpr int kMaxAttempts = 20;

std::mutex g_retry_policy_mutex;
HttpDownloadTask::RetryPolicy g_retry_policy;  // guarded by g_retry_policy_mutex

// Client errors that another attempt cannot mend: the run ends at once. 400 and 416 mean
// the range of a partial file and start it over instead; 408 and 429 are worth a retry.
bool IsPermanentRefusal(uint32_t code) {
  return code >= 401 && code <= 499 && code != 408 && code != 416 && code != 429;
}

// The steps of a run log under the name they have always had.
constexpr char kRunName[] = "DoDownloadTask";

// The pauses between the attempts of one run, as RetryPolicy describes them.
class RetryPauses {
 public:
  explicit RetryPauses(const HttpDownloadTask::RetryPolicy& policy)
      : policy_(policy), step_(policy.firstPause), jitter_(std::random_device{}()) {}

  // The pause before the next attempt: it grows while attempts bring nothing and starts
  // small again after `progressed`; a longer Retry-After of the server wins. Nothing once it
  // would take the run's pauses past their budget.
  std::optional<std::chrono::milliseconds> Next(bool progressed,
                                                std::optional<uint64_t> retryAfterSeconds) {
    if (progressed)
      step_ = policy_.firstPause;
    const auto span = static_cast<uint64_t>(step_.count());
    std::chrono::milliseconds pause(span / 2 + (span == 0 ? 0 : jitter_() % (span / 2 + 1)));
    step_ = std::min(step_ * 2, policy_.maxPause);
    if (retryAfterSeconds) {
      const auto asked =
          std::chrono::milliseconds(std::min<uint64_t>(*retryAfterSeconds, 24 * 3600) * 1000);
      pause = std::max(pause, asked);
    }
    if (spent_ + pause > policy_.budget)
      return std::nullopt;
    spent_ += pause;
    return pause;
  }

 private:
  const HttpDownloadTask::RetryPolicy policy_;
  std::chrono::milliseconds step_;
  std::chrono::milliseconds spent_{0};
  std::minstd_rand jitter_;
};

std::string TargetPathOf(const HttpFileInfoTag& info) {
  std::string saveDir;
  std::string fileName;
  HttpDownloadTask::ResolveTarget(info, saveDir, fileName);
  return saveDir + fileName;
}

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
  if (!saveDir.empty() && saveDir.back() != PathSeparator())
    saveDir += PathSeparator();
}

HttpDownloadTask::HttpDownloadTask(const HttpFileInfoTag& info, HttpCallback callback)
    : urgent_(info.urgent),
      cover_(info.cover),
      identity_{info.url, {}, {}, info.certPath, info.cookie},
      resumeFile_(TargetPathOf(info)),
      originMD5_(info.originMD5),
      callback_(std::move(callback)) {
  ResolveTarget(info, saveDir_, identity_.fileName);
  identity_.filePath = saveDir_ + identity_.fileName;
}

HttpDownloadTask::~HttpDownloadTask() {
  Stop();
  JoinThread();
  bool remove = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    remove = deleteOnRelease_;
  }
  // A task released because the process ends keeps its partial file with its resume file,
  // so that a later run goes on from there.
  if (TransferEngine::Get().IsShutDown())
    remove = false;
  if (remove) {
    dataFile_.Close();
    RemoveFile(identity_.filePath);
    // A record without its file only misleads: a later task takes it for a stale one.
    resumeFile_.Remove();
  }
  dataFile_.Close();
}

bool HttpDownloadTask::Resume() {
  HttpTaskCode before = TaskNew;
  if (ChangeState(
          TaskWaiting, [](HttpTaskCode now) { return now != TaskRunning && now != TaskSucceeded; },
          &before)) {
    return true;
  }
  return before == TaskRunning;
}

bool HttpDownloadTask::Pause() {
  return ChangeState(TaskPaused, [](HttpTaskCode now) { return now != TaskSucceeded; });
}

bool HttpDownloadTask::Stop(bool /*unused*/) {
  return ChangeState(TaskStopped, [](HttpTaskCode now) { return now != TaskSucceeded; });
}

bool HttpDownloadTask::StopKeepingFile() {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    keepOnStop_ = true;
  }
  return Stop();
}

bool HttpDownloadTask::IsFinished() const {
  const uint64_t total = totalSize_.load();
  return total != 0 && downloadedSize_.load() == total;
}

void HttpDownloadTask::GetInfo(HttpTaskInfo& info) const {
  FillTaskInfo(identity_,
               {state_.load(), downloadedSize_.load(), totalSize_.load(), responseCode_.load()},
               info);
}

bool HttpDownloadTask::StartThreadIfWaiting() {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (state_ != TaskWaiting || runPending_)
      return false;
    runPending_ = true;
  }
  StartThread();
  return true;
}

bool HttpDownloadTask::IsRunningOrStarting() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return state_ == TaskRunning || state_ == TaskDownloaded ||
         (state_ == TaskWaiting && runPending_);
}

void HttpDownloadTask::StartThread() {
  // The previous run ends first: it clears the pending mark when it begins.
  runThread_.Join();
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    runPending_ = true;
  }
  runThread_.Start([this] { RunLoop(); });
}

void HttpDownloadTask::JoinThread() {
  runThread_.Join();
}

bool HttpDownloadTask::IsAcceptedCode(uint32_t code) {
  // Only these two carry the requested bytes: a whole file, or the range asked for.
  return code == 200 || code == 206;
}

bool HttpDownloadTask::ChangeState(HttpTaskCode to,
                                   const std::function<bool(HttpTaskCode)>& allowed,
                                   HttpTaskCode* before) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    const HttpTaskCode now = state_.load();
    if (before)
      *before = now;
    if (!allowed(now))
      return false;
    state_ = to;
    if (to == TaskRunning) {
      // A run owns the file it works on; a stop from now on removes it.
      deleteOnRelease_ = false;
      ownsTarget_ = true;
    } else if (to == TaskStopped) {
      // Only what a run worked on is removed: not a file that a task refused to replace (the
      // updater runs it) nor anything a task that never ran happens to find at its path.
      deleteOnRelease_ = ownsTarget_ && !keepOnStop_;
    }
  }
  // A pause between attempts ends at once when the task is no longer running.
  wake_.notify_all();
  if (observer_)
    observer_();
  return true;
}

bool HttpDownloadTask::CompareAndSetState(HttpTaskCode from, HttpTaskCode to) {
  return ChangeState(to, [from](HttpTaskCode now) { return now == from; });
}

bool HttpDownloadTask::IsOverrun() const {
  // An answer without a length (totalSize_ 0) runs until its end.
  const uint64_t total = totalSize_.load();
  return total != 0 && total < downloadedSize_.load();
}

bool HttpDownloadTask::TransferMustStop() const {
  return state_.load() != TaskRunning || IsOverrun();
}

void HttpDownloadTask::SetRetryPolicyForTesting(const RetryPolicy& policy) {
  std::lock_guard<std::mutex> lock(g_retry_policy_mutex);
  g_retry_policy = policy;
}

HttpDownloadTask::RetryPolicy HttpDownloadTask::GetRetryPolicy() {
  std::lock_guard<std::mutex> lock(g_retry_policy_mutex);
  return g_retry_policy;
}

bool HttpDownloadTask::FailsWithoutRequest() const {
  return !originMD5_.empty() && !IsMd5Form(originMD5_);
}

void HttpDownloadTask::RunLoop() {
  // An expected MD5 that no file can match fails before anything is fetched or touched: the
  // run never owns the target, so whatever is there stays.
  const bool md5Usable = !FailsWithoutRequest();
  if (md5Usable) {
    CompareAndSetState(TaskWaiting, TaskRunning);
  } else if (CompareAndSetState(TaskWaiting, TaskMd5Failed)) {
    HTTP_LOG(2) << "origin MD5 has no MD5 form, nothing fetched:" << identity_.url
                << " |originMD5:" << originMD5_;
    SetError({HttpErrorDigestMismatch, "originMD5 is neither hexadecimal nor Base64 of an MD5"});
  }
  {
    // Cleared after the state has left TaskWaiting, so the run counts as running throughout.
    std::lock_guard<std::mutex> lock(stateMutex_);
    runPending_ = false;
  }
  if (!md5Usable)
    return;

  if (state_ == TaskRunning && !IsFinished())
    DoDownloadTask();

  const HttpTaskCode afterDownload = state_.load();
  if (afterDownload == TaskPaused || afterDownload == TaskFileExists)
    return;

  if (state_ == TaskRunning) {
    if (!IsAcceptedCode(responseCode_.load()))
      CompareAndSetState(TaskRunning, TaskFailed);
    if (state_ == TaskRunning)
      CompareAndSetState(TaskRunning, IsFinished() ? TaskDownloaded : TaskFailed);
  }

  if (state_ == TaskDownloaded) {
    // The digest is compared without the state lock, so a pause or stop meanwhile is not
    // held up; the result only lands when nothing else changed the state.
    const bool passed = CheckFileMd5();
    if (CompareAndSetState(TaskDownloaded, passed ? TaskSucceeded : TaskMd5Failed) && !passed) {
      SetError({HttpErrorDigestMismatch, "the file's MD5 is not the one expected"});
      RemoveFile(identity_.filePath);
      downloadedSize_ = 0;
    }
  }

  const HttpTaskCode finalState = state_.load();
  if (finalState == TaskMd5Failed || finalState == TaskSucceeded) {
    if (finalState == TaskMd5Failed)
      HTTP_LOG(1) << "md5 check failed";
    else
      HTTP_LOG(1) << "download success";
    resumeFile_.Remove();
  }
  HTTP_LOG(1) << "file donload finished:" << identity_.fileName
              << " |task code:" << static_cast<int32_t>(state_.load());
}

bool HttpDownloadTask::DoDownloadTask() {
  // Whatever stands at either path was put there by someone else if it is not a regular
  // file: nothing is written through it, and no attempt can change that.
  const bool targetUsable = IsRegularFileOrMissing(identity_.filePath);
  if (!targetUsable || !resumeFile_.IsRegularOrMissing()) {
    HTTP_LOG(2) << "refused, a link or special file in place:"
                << (targetUsable ? resumeFile_.path() : identity_.filePath);
    SetError({HttpErrorWriteFailed, "a link or special file in place of the target"});
    CompareAndSetState(TaskRunning, TaskFailed);
    return false;
  }
  // A file in place without a resume file may be the finished download already. With a
  // resume file it is a partial one, which is not hashed here: its digest is built while
  // it is completed.
  if (!originMD5_.empty() && FileExists(identity_.filePath) && !resumeFile_.Exists() &&
      CheckFileMd5(false)) {
    CompareAndSetState(TaskRunning, TaskSucceeded);
    HTTP_LOG(1) << "hasFile && md5IsSame:" << identity_.filePath;
    return true;
  }

  bool configured = InitConfig();
  if (!configured && responseCode_.load() == 405) {
    // A 405 left by an earlier run of this task: what is on disk is its own, start afresh.
    dataFile_.Close();
    RemoveFile(identity_.filePath);
    resumeFile_.Remove();
    CompareAndSetState(TaskFileExists, TaskRunning);
    configured = InitConfig();
  }
  if (!configured) {
    HTTP_LOG(1) << "InitConfig faild:" << identity_.filePath;
    if (state_ == TaskRunning) {
      SetError({HttpErrorWriteFailed, "the resume file cannot be read safely"});
      CompareAndSetState(TaskRunning, TaskFailed);
    }
    return false;
  }
  if (WouldPassSizeLimit(totalSize_.load()))
    return GiveUpOverSizeLimit();
  if (IsFinished()) {
    // Complete on disk by the resume file's account; it still has to pass the MD5 check
    // like every other way to success.
    return CompareAndSetState(TaskRunning, TaskDownloaded);
  }

  RetryPauses pauses(GetRetryPolicy());
  for (int number = 1; state_ == TaskRunning; ++number) {
    if (IsOverrun() || IsFinished() || number > kMaxAttempts)
      break;
    const Attempt attempt = RunAttempt(number);
    if (!attempt.opened)
      break;
    if (sizeLimitExceeded_.load())
      return GiveUpOverSizeLimit();
    // An answer without a length is complete when its transfer ended cleanly.
    if (attempt.transferred && openEnded_ && !writeFailed_ && downloadedSize_.load() != 0)
      totalSize_ = downloadedSize_.load();
    if (IsFinished())
      break;

    HTTP_LOG(2) << "file download faild:" << identity_.fileName << " |times:" << number;
    SetError(AttemptError(attempt.transferred));
    const AfterAttempt next = DecideAfterAttempt(attempt, number);
    if (next == AfterAttempt::kGiveUp)
      return false;
    if (next == AfterAttempt::kEnd)
      break;
    const std::optional<std::chrono::milliseconds> pause = pauses.Next(
        downloadedSize_.load() > attempt.before, response_.RetryAfterSeconds(std::time(nullptr)));
    if (!pause) {
      HTTP_LOG(2) << "file download gives up, retry time spent:" << identity_.fileName;
      break;
    }
    if (!WaitBeforeRetry(*pause))
      return false;
  }

  if (state_ == TaskRunning && !IsOverrun() && !IsFinished()) {
    CompareAndSetState(TaskRunning, TaskFailed);
    HTTP_LOG(2) << "file download faild:" << identity_.fileName;
    return false;
  }
  return IsFinished();
}

HttpDownloadTask::Attempt HttpDownloadTask::RunAttempt(int number) {
  Attempt attempt;
  responseCode_ = 0;
  response_ = DownloadResponse();
  answerAccepted_ = false;
  openEnded_ = false;
  rangeMismatch_ = false;
  writeFailed_ = false;
  // Without a known size nothing can be resumed: the file starts again.
  if (totalSize_.load() == 0)
    downloadedSize_ = 0;
  attempt.before = downloadedSize_.load();
  std::string error;
  if (!dataFile_.OpenRegular(identity_.filePath, attempt.before == 0 ? "wb" : "ab", &error)) {
    HTTP_LOG_AS(kRunName, 2) << "file open faild:" << identity_.fileName << " |times:" << number
                             << " |" << error;
    SetError({HttpErrorWriteFailed, "file open failed: " + error});
    return attempt;
  }
  attempt.opened = true;
  // Unbuffered: what a write reports is on disk, so the count never runs ahead of it.
  setvbuf(dataFile_.get(), nullptr, _IONBF, 0);
  receivedSize_ = attempt.before;
  pacedSince_ = std::chrono::steady_clock::now();
  pacedBytes_ = 0;
  writer_.Start(&dataFile_,
                [this](size_t bytes) { trailingMd5_.Written(downloadedSize_ += bytes); });
  attempt.transferred = DoHttpGet();
  // What arrived is written even after a pause or stop: it is the file's, and kept.
  if (!writer_.Finish() && !writeFailed_) {
    HTTP_LOG_AS(kRunName, 2) << "file write failed:" << identity_.fileName;
    writeFailed_ = true;
  }
  if (!dataFile_.Close()) {
    HTTP_LOG_AS(kRunName, 2) << "file close failed:" << identity_.fileName;
    writeFailed_ = true;
  }
  const uint64_t onDisk = FileSize(identity_.filePath);
  const bool countTrue = onDisk == downloadedSize_.load();
  // A paused or stopped task does not wait for the digest to catch up.
  EndDigest(countTrue && state_ == TaskRunning);
  if (!countTrue) {
    HTTP_LOG_AS(kRunName, 2) << "file holds " << onDisk << " bytes, not " << downloadedSize_.load()
                             << ":" << identity_.fileName;
    downloadedSize_ = onDisk;
  }
  return attempt;
}

HttpDownloadTask::AfterAttempt HttpDownloadTask::DecideAfterAttempt(const Attempt& attempt,
                                                                    int number) {
  const uint32_t code = responseCode_.load();
  if (writeFailed_) {
    // The disk refused the bytes (full, or a size limit); another attempt would only fetch
    // them again.
    HTTP_LOG_AS(kRunName, 2) << "file write failed, giving up:" << identity_.fileName;
    CompareAndSetState(TaskRunning, TaskFailed);
    return AfterAttempt::kGiveUp;
  }
  if (code == 400 || (code == 416 && attempt.before != 0) || rangeMismatch_) {
    StartOver();
  } else if (code == 503 && response_.RetryAfterSeconds(std::time(nullptr)) == std::nullopt) {
    HTTP_LOG_AS(kRunName, 2) << "file service unavailable:" << identity_.fileName
                             << " |times:" << number;
    return AfterAttempt::kGiveUp;
  } else if (IsPermanentRefusal(code)) {
    HTTP_LOG_AS(kRunName, 2) << "file refused by the server:" << identity_.fileName
                             << " |code:" << code;
    return AfterAttempt::kGiveUp;
  }
  if (number == kMaxAttempts || state_ != TaskRunning)
    return AfterAttempt::kEnd;
  return AfterAttempt::kRetry;
}

HttpErrorInfo HttpDownloadTask::AttemptError(bool transferred) const {
  // The task's own reasons first: libcurl reports each of them as a write error.
  if (writeFailed_)
    return {HttpErrorWriteFailed, "file write failed: " + identity_.fileName};
  if (sizeLimitExceeded_.load())
    return {HttpErrorTooLarge, "file larger than " + std::to_string(sizeLimit_) + " bytes"};
  if (state_.load() != TaskRunning)
    return {HttpErrorAborted, "paused or stopped"};
  const uint32_t code = responseCode_.load();
  if (code != 0 && !IsAcceptedCode(code))
    return {HttpErrorHttpStatus, "HTTP status " + std::to_string(code)};
  if (rangeMismatch_)
    return {HttpErrorOther, "range answer does not continue the file"};
  if (IsOverrun())
    return {HttpErrorOther, "more bytes than the announced size"};
  if (!transferred)
    return ThreadError();  // the transfer's end on this thread left it
  return {HttpErrorOther, "answer ended before the whole file"};
}

void HttpDownloadTask::SetError(HttpErrorInfo error) {
  std::lock_guard<std::mutex> lock(errorMutex_);
  lastError_ = std::move(error);
}

HttpErrorInfo HttpDownloadTask::FinalError(HttpTaskCode code) const {
  switch (code) {
    case TaskSucceeded:
      return {};
    case TaskFileExists:
      return {HttpErrorOther, "a file of that name is in place"};
    case TaskFailed:
    case TaskMd5Failed: {
      std::lock_guard<std::mutex> lock(errorMutex_);
      if (lastError_.error != HttpErrorNone)
        return lastError_;
      return {HttpErrorOther, "download failed"};
    }
    default:
      return {HttpErrorAborted, "stopped"};
  }
}

bool HttpDownloadTask::WouldPassSizeLimit(uint64_t bytes) const {
  return sizeLimit_ != 0 && bytes > sizeLimit_;
}

bool HttpDownloadTask::GiveUpOverSizeLimit() {
  sizeLimitExceeded_ = true;
  SetError({HttpErrorTooLarge, "file larger than " + std::to_string(sizeLimit_) + " bytes"});
  HTTP_LOG(2) << "file larger than its limit of " << sizeLimit_ << " bytes:" << identity_.fileName;
  // Nothing of it is worth resuming: the next run starts from byte 0.
  trailingMd5_.Cancel();
  RemoveFile(identity_.filePath);
  resumeFile_.Remove();
  downloadedSize_ = 0;
  totalSize_ = 0;
  CompareAndSetState(TaskRunning, TaskFailed);
  return false;
}

bool HttpDownloadTask::InitConfig() {
  validator_.clear();
  if (FileExists(identity_.filePath)) {
    DownloadResumeRecord record;
    const DownloadResumeFile::ReadOutcome read = resumeFile_.Read(&record);
    if (read == DownloadResumeFile::ReadOutcome::kRefused)
      return false;
    if (read == DownloadResumeFile::ReadOutcome::kRead) {
      totalSize_ = record.totalSize;
      validator_ = record.validator;
      downloadedSize_ = FileSize(identity_.filePath);
      // A file larger than its record says is not the one the record describes.
      if (downloadedSize_.load() > totalSize_.load())
        StartOver();
      return true;
    }
    if (!cover_) {
      {
        // Not this task's file: a stop, now or later, leaves it where it is.
        std::lock_guard<std::mutex> lock(stateMutex_);
        ownsTarget_ = false;
        deleteOnRelease_ = false;
      }
      CompareAndSetState(TaskRunning, TaskFileExists);
      HTTP_LOG(2) << "file existed :" << identity_.fileName;
      return false;
    }
    if (!RemoveFile(identity_.filePath))
      HTTP_LOG(2) << "cover file failed:" << resumeFile_.path();
    HTTP_LOG(2) << "cover file :" << identity_.fileName;
  } else if (!saveDir_.empty() && !DirExists(saveDir_) && !CreateDirectories(saveDir_)) {
    // An empty directory means the current one, which exists.
    HTTP_LOG(2) << "dir create faild:" << saveDir_;
  }
  // A record of size 0 marks the file as this task's own before its size is known.
  downloadedSize_ = 0;
  totalSize_ = 0;
  if (!WriteResumeRecord())
    HTTP_LOG(2) << "create config file failed:" << resumeFile_.path();
  return true;
}

bool HttpDownloadTask::WriteResumeRecord() {
  DownloadResumeRecord record;
  record.totalSize = totalSize_.load();
  record.validator = validator_;
  return resumeFile_.Write(record);
}

void HttpDownloadTask::StartOver() {
  trailingMd5_.Cancel();
  downloadedSize_ = 0;
  totalSize_ = 0;
  validator_.clear();
  digestValid_ = false;
  WriteResumeRecord();
}

void HttpDownloadTask::StartDigest() {
  if (!NeedsDigest()) {
    digestValid_ = false;
    return;
  }
  const uint64_t downloaded = downloadedSize_.load();
  // The digest of the bytes on disk goes on when it covers them; otherwise the trailing
  // thread hashes them first, beside the transfer.
  if (!digestValid_ || hashedSize_ != downloaded) {
    digest_ = Md5();
    hashedSize_ = 0;
  }
  digestValid_ = trailingMd5_.Start(identity_.filePath, digest_, hashedSize_);
  trailingMd5_.Written(downloaded);
}

void HttpDownloadTask::EndDigest(bool keep) {
  if (!trailingMd5_.running())
    return;
  if (keep) {
    digestValid_ = trailingMd5_.Finish(&digest_, &hashedSize_);
  } else {
    trailingMd5_.Cancel();
    digestValid_ = false;
  }
}

bool HttpDownloadTask::WaitBeforeRetry(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(stateMutex_);
  wake_.wait_for(lock, pause, [this] { return state_.load() != TaskRunning; });
  return state_.load() == TaskRunning;
}

bool HttpDownloadTask::PaceReceive(size_t bytes) {
  if (maxReceiveRate_ == 0)
    return true;
  pacedBytes_ += bytes;
  const auto due =
      pacedSince_ +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
          static_cast<double>(pacedBytes_) / static_cast<double>(maxReceiveRate_)));
  const auto now = std::chrono::steady_clock::now();
  if (due <= now)
    return true;
  return WaitBeforeRetry(std::chrono::ceil<std::chrono::milliseconds>(due - now));
}

bool HttpDownloadTask::CheckFileMd5(bool reportMismatch) {
  if (remoteMD5_.empty())
    HTTP_LOG(1) << "remote  MD5 is empty:" << identity_.url;
  if (originMD5_.empty())
    HTTP_LOG(1) << "get origin MD5 is empty:" << identity_.url;
  if (remoteMD5_.empty() && originMD5_.empty())
    return true;

  // The digest built while the bytes arrived covers the file when it covers all of it;
  // otherwise (a file found in place, or bytes the run could not follow) the file is read.
  const uint64_t size = FileSize(identity_.filePath);
  if (!digestValid_ || hashedSize_ != size || downloadedSize_.load() != size) {
    HTTP_LOG(1) << "hashing the file on disk:" << identity_.filePath;
    digest_ = Md5();
    hashedSize_ = 0;
    FileHandle file;
    std::string error;
    if (file.OpenRegular(identity_.filePath, "rb", &error))
      Md5RestOfFile(file, digest_, &hashedSize_);
    digestValid_ = false;  // what was read from disk may not be what the transfer follows
  }
  Md5 digest = digest_;
  const std::string hex = digest.HexDigest();
  const std::array<uint8_t, 16> bytes = digest.Digest();

  // The caller's value is always enforced; a Content-MD5 from the server is an extra check
  // and can never stand in for it.
  const std::string* const expectedValues[] = {&originMD5_, &remoteMD5_};
  for (const std::string* expected : expectedValues) {
    if (expected->empty())
      continue;
    const Md5Form form = MatchMd5Form(bytes, *expected);
    if (form == Md5Form::kHex) {
      HTTP_LOG(1) << "MD5 is same:" << hex;
    } else if (form == Md5Form::kDigestBase64) {
      HTTP_LOG(1) << "md5DigestB64 MD5 is same:" << *expected;
    } else if (form == Md5Form::kHexBase64) {
      HTTP_LOG(1) << "md5StrB64 MD5 is same:" << hex;
    } else if (reportMismatch) {
      HTTP_LOG(2) << "MD5 check failed:" << identity_.filePath << " | InputMD5:" << *expected
                  << " | localFileMD5:" << hex;
      return false;
    } else {
      HTTP_LOG(1) << "file in place is another one:" << identity_.filePath
                  << " |localFileMD5:" << hex;
      return false;
    }
  }
  return true;
}

bool HttpDownloadTask::DoHttpGet() {
  // The callbacks get only this weak reference: a transfer never keeps its task alive.
  std::weak_ptr<HttpDownloadTask> self = weak_from_this();
  FileTransfer transfer;
  transfer.url = identity_.url;
  transfer.downloadedSize = downloadedSize_.load();
  transfer.totalSize = totalSize_.load();
  transfer.validator = validator_;
  transfer.maxReceiveRate = maxReceiveRate_;
  transfer.certPath = identity_.certPath;
  transfer.cookie = identity_.cookie;
  transfer.writeFunction = &OnWriteFunction;
  transfer.headerFunction = &OnHeaderFunction;
  transfer.progressFunction = &OnProgressFunction;
  transfer.callbackData = &self;
  return HttpRequestImpl::GetInstance()->HttpGetFile(transfer);
}

bool HttpDownloadTask::AcceptAnswer() {
  answerAccepted_ = true;
  if (response_.code == 206) {
    // Only the rest of the file on disk, of the size on record, may continue it. An answer
    // without a Content-Range passes when its length is exactly that rest.
    const uint64_t total = totalSize_.load();
    const uint64_t downloaded = downloadedSize_.load();
    const bool fits = response_.rangeFirst
                          ? *response_.rangeFirst == downloaded &&
                                (!response_.rangeComplete || *response_.rangeComplete == total)
                          : response_.contentLength && downloaded <= total &&
                                *response_.contentLength == total - downloaded;
    if (WouldPassSizeLimit(total)) {
      sizeLimitExceeded_ = true;
      return false;
    }
    if (total == 0 || downloaded == 0 || !fits) {
      HTTP_LOG(2) << "range answer does not continue the file:" << identity_.fileName;
      rangeMismatch_ = true;
      return false;
    }
    StartDigest();
    return true;
  }
  // A whole file (200), also when a range was asked for: the server's file is not the one
  // begun, or it ignores ranges. Either way the file starts again from byte 0.
  trailingMd5_.Cancel();
  if (WouldPassSizeLimit(response_.contentLength.value_or(0))) {
    sizeLimitExceeded_ = true;
    return false;
  }
  if (downloadedSize_.load() != 0) {
    HTTP_LOG(1) << "whole file sent for a range, starting again:" << identity_.fileName;
    if (!dataFile_.Truncate()) {
      HTTP_LOG(2) << "file write failed:" << identity_.fileName;
      writeFailed_ = true;
      return false;
    }
    downloadedSize_ = 0;
    receivedSize_ = 0;
  }
  remoteMD5_ = response_.contentMd5;
  totalSize_ = response_.contentLength.value_or(0);
  openEnded_ = !response_.contentLength;
  validator_ = response_.Validator();
  if (!WriteResumeRecord())
    HTTP_LOG(2) << "write file len failed";
  digest_ = Md5();
  hashedSize_ = 0;
  digestValid_ = true;
  StartDigest();
  return true;
}

size_t HttpDownloadTask::OnHeaderFunction(char* data, size_t size, size_t count, void* userdata) {
  std::shared_ptr<HttpDownloadTask> holder;
  HttpDownloadTask* task = LockTask(userdata, holder);
  if (!task || !data)
    return 0;
  const size_t length = size * count;
  task->response_.AddLine(std::string_view(data, length));
  task->responseCode_ = task->response_.code;
  // Interim and redirect answers end their header lines too; only an accepted one carries
  // the file, and trailer lines after its body change nothing.
  if (task->response_.headersEnded && !task->answerAccepted_ &&
      IsAcceptedCode(task->response_.code) && !task->AcceptAnswer()) {
    return 0;
  }
  return task->TransferMustStop() ? 0 : length;
}

size_t HttpDownloadTask::OnWriteFunction(char* data, size_t size, size_t count, void* userdata) {
  std::shared_ptr<HttpDownloadTask> holder;
  HttpDownloadTask* task = LockTask(userdata, holder);
  if (!task)
    return 0;
  const uint32_t code = task->responseCode_.load();
  if (!IsAcceptedCode(code) || !task->answerAccepted_) {
    HTTP_LOG(2) << "response code:" << code;
    return 0;
  }
  if (!data || !task->dataFile_.IsOpen()) {
    HTTP_LOG(2) << "data is null or file not open";
    HTTP_LOG(2) << "response code:" << code;
    return 0;
  }
  const size_t offered = size * count;
  if (task->WouldPassSizeLimit(task->receivedSize_ + offered)) {
    // Not a byte past the bound reaches the disk.
    task->sizeLimitExceeded_ = true;
    return 0;
  }
  if (!task->writer_.Append(data, offered)) {
    HTTP_LOG(2) << "file write failed:" << task->identity_.fileName;
    task->writeFailed_ = true;
    return 0;
  }
  task->receivedSize_ += offered;
  if (!task->PaceReceive(offered))
    return 0;
  // More than the full size: the bytes on disk will tell after the writer has caught up.
  const uint64_t total = task->totalSize_.load();
  if (total != 0 && task->receivedSize_ > total)
    return 0;
  return task->TransferMustStop() ? 0 : offered;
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
  return task->TransferMustStop() ? 1 : 0;
}
