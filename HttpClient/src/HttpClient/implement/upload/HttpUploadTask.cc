#include "HttpClient/implement/upload/HttpUploadTask.h"

#include <curl/curl.h>

#include <algorithm>
#include <utility>

#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/platform/FileUtil.h"
#include "HttpClient/implement/request/HttpRequestImpl.h"
#include "HttpClient/implement/request/TransferError.h"
#include "HttpClient/implement/upload/HttpUploadResume.h"

// DEFAULT_UPLOAD_URL comes from the build (CMake's cache variable of the same name).

namespace {

std::mutex& DefaultUrlMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& DefaultUrl() {
  static std::string url = DEFAULT_UPLOAD_URL;  // guarded by DefaultUrlMutex()
  return url;
}

std::string LastPathElement(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// State shared with libcurl's callbacks during one direct upload.
struct PostFileTransfer {
  FileHandle* file;
  uint64_t fileSize;
  const std::atomic<HttpTaskCode>* state;
  std::atomic<uint64_t>* uploadedSize;
};

size_t ReadFilePart(char* buffer, size_t size, size_t count, void* arg) {
  auto* transfer = static_cast<PostFileTransfer*>(arg);
  const size_t n = transfer->file->Read(buffer, size * count);
  if (n == 0 && transfer->file->HasError())
    return CURL_READFUNC_ABORT;
  return n;
}

// libcurl rewinds the part (a redirect, a retried connection) from the start of the file.
int SeekFilePart(void* arg, curl_off_t offset, int origin) {
  auto* transfer = static_cast<PostFileTransfer*>(arg);
  if (origin != SEEK_SET)
    return CURL_SEEKFUNC_CANTSEEK;
  return transfer->file->Seek(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// Follows the bytes sent and aborts the transfer once the task has been stopped, so that a
// stop does not wait for a whole large file to go out.
int PostFileProgress(void* arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto* transfer = static_cast<PostFileTransfer*>(arg);
  if (transfer->state->load(std::memory_order_acquire) != TaskRunning)
    return 1;
  const uint64_t bytes = sent > 0 ? static_cast<uint64_t>(sent) : 0;
  transfer->uploadedSize->store(std::min(bytes, transfer->fileSize), std::memory_order_release);
  return 0;
}

}  // namespace

std::string GetDefaultUploadUrl() {
  std::lock_guard<std::mutex> lock(DefaultUrlMutex());
  return DefaultUrl();
}

void SetDefaultUploadUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(DefaultUrlMutex());
  DefaultUrl() = url;
}

HttpUploadTask::HttpUploadTask(const HttpUploadInfoTag& info,
                               const HttpCallback& callback,
                               std::function<void()> onRunEnd)
    : urgent_(info.urgent),
      identity_{info.url, info.filePath, LastPathElement(info.filePath), info.certPath,
                info.cookie},
      infoPath_(info.filePath + ".upinfo"),
      extra_(info.extra),
      formFields_(info.formFields),
      response_(info.response),
      callback_(callback),
      onRunEnd_(std::move(onRunEnd)) {}

HttpUploadTask::~HttpUploadTask() {
  JoinThread();
}

bool HttpUploadTask::Requeue() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  const HttpTaskCode now = state_.load();
  if (now != TaskRunning && now != TaskSucceeded)
    state_.store(TaskWaiting);
  return state_.load() == TaskWaiting;
}

bool HttpUploadTask::Stop() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (state_.load() == TaskSucceeded)
    return false;
  state_.store(TaskStopped);
  return true;
}

void HttpUploadTask::StartThread() {
  if (runActive_.load(std::memory_order_acquire))
    return;
  runThread_.Join();
  runActive_.store(true, std::memory_order_release);
  runThread_.Start([this] {
    RunLoop();
    runActive_.store(false, std::memory_order_release);
    if (onRunEnd_)
      onRunEnd_();
  });
}

bool HttpUploadTask::StartThreadIfWaiting() {
  if (state() != TaskWaiting || runActive_.load(std::memory_order_acquire))
    return false;
  StartThread();
  return true;
}

bool HttpUploadTask::IsRunningOrStarting() const {
  const HttpTaskCode now = state();
  return now == TaskRunning || (now == TaskWaiting && runActive_.load(std::memory_order_acquire));
}

HttpResponseInfoTag* HttpUploadTask::JoinThread() {
  runThread_.Join();
  return response_;
}

void HttpUploadTask::GetInfo(HttpTaskInfo& info) const {
  FillTaskInfo(identity_,
               {state(), uploadedSize_.load(std::memory_order_acquire),
                totalSize_.load(std::memory_order_acquire),
                static_cast<uint32_t>(responseCode_.load(std::memory_order_acquire))},
               info);
  info.extra = extra_;
}

HttpErrorInfo HttpUploadTask::FinalError(HttpTaskCode code) const {
  if (code == TaskSucceeded)
    return {};
  if (code == TaskFailed) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    if (lastError_.error != HttpErrorNone)
      return lastError_;
    return {HttpErrorOther, "upload failed"};
  }
  return {HttpErrorAborted, "stopped"};
}

void HttpUploadTask::RunLoop() {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (state_.load() == TaskWaiting)
      state_.store(TaskRunning);
  }
  if (!Running())
    return;
  totalSize_.store(FileSize(identity_.filePath), std::memory_order_release);
  StartUpload();

  HttpTaskCode finalState;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // A stop that came during the upload wins: the manager reports the task as stopped.
    if (state_.load() != TaskRunning)
      return;
    finalState = responseCode_.load() == 200 ? TaskSucceeded : TaskFailed;
    // Before the result shows: a task seen finished has no record left, and a new upload of
    // the same file started on seeing it keeps its own.
    RemoveFile(infoPath_);
    state_.store(finalState);
  }
  HTTP_LOG(1) << "file upload finished:" << identity_.filePath << " |task code:" << finalState;
}

void HttpUploadTask::StartUpload() {
  if (formFields_.count("token") && identity_.url == GetDefaultUploadUrl()) {
    if (UploadResumable()) {
      responseCode_.store(200, std::memory_order_release);
      return;
    }
    HTTP_LOG(1) << "try qiniu upload resume but failed";
  }
  if (!Running())
    return;
  for (int attempt = 1; attempt <= kDirectAttempts; ++attempt) {
    if (responseCode_.load() == 200 || !Running())
      return;
    uploadedSize_.store(0, std::memory_order_release);
    bool opened = true;
    if (!uploadFile_.IsOpen() && !uploadFile_.Open(identity_.filePath, "rb")) {
      HTTP_LOG(2) << "open input file failed" << identity_.filePath;
      opened = false;
    }
    // A transfer's failure is what PostFile's request left on this thread.
    SetThreadError({});
    const bool posted = PostFile();
    if (!posted)
      HTTP_LOG(2) << "curl post file failed:" << identity_.fileName;
    uploadFile_.Close();
    if (responseCode_.load() != 200) {
      HTTP_LOG(2) << "post file failed"
                  << "|filename:" << identity_.fileName << "|try time:" << attempt;
      HttpErrorInfo error;
      if (!opened)
        error = {HttpErrorOther, "the file to upload cannot be opened"};
      else if (posted)
        error = {HttpErrorHttpStatus, "HTTP status " + std::to_string(responseCode_.load())};
      else
        error = ThreadError();
      if (error.error == HttpErrorNone)
        error = {HttpErrorOther, "upload not sent"};
      std::lock_guard<std::mutex> lock(errorMutex_);
      lastError_ = std::move(error);
    }
  }
}

bool HttpUploadTask::UploadResumable() {
  HttpUploadResume resume(formFields_.at("token"), state_, uploadedSize_, totalSize_, identity_.url,
                          identity_.filePath, infoPath_, response_);
  return resume.Upload();
}

bool HttpUploadTask::PostFile() {
  if (!uploadFile_.IsOpen())
    return false;  // nothing to send: an empty part would upload an empty object
  const int64_t size = uploadFile_.Size();
  if (size < 0 || !uploadFile_.Seek(0))
    return false;
  PostFileTransfer transfer{&uploadFile_, static_cast<uint64_t>(size), &state_, &uploadedSize_};

  // The shared set-up of every handle (proxy, schemes, TLS verification, shared state), then
  // what differs for a whole file: no overall limit but the low-speed rule, the form with
  // the file part read from the open file, the task's cookie and CA file.
  HttpResponseInfoTag answer;
  const std::shared_ptr<HttpRequestImpl> requestLayer = HttpRequestImpl::GetInstance();
  CurlHandle curl = requestLayer->InitCurl(identity_.url, 0, &answer, RunsOn::kCallingThread);
  if (!curl) {
    HTTP_LOG(2) << "curl_easy_init faild";
    return false;
  }
  curl_mime* form = curl.NewForm();
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  CURLcode rc = form && headers ? curl.SetHeaderList(headers) : CURLE_OUT_OF_MEMORY;
  if (!form)
    curl_slist_free_all(headers);
  for (const auto& [name, value] : formFields_) {
    if (rc != CURLE_OK)
      break;
    curl_mimepart* part = curl_mime_addpart(form);
    rc = curl_mime_name(part, name.c_str());
    if (rc == CURLE_OK)
      rc = curl_mime_data(part, value.data(), value.size());
  }
  curl_mimepart* filePart = rc == CURLE_OK ? curl_mime_addpart(form) : nullptr;
  if (rc == CURLE_OK)
    rc = curl_mime_name(filePart, "file");
  if (rc == CURLE_OK)
    rc = curl_mime_filename(filePart, identity_.fileName.c_str());
  if (rc == CURLE_OK)
    rc = curl_mime_type(filePart, "application/octet-stream");
  if (rc == CURLE_OK) {
    rc = curl_mime_data_cb(filePart, static_cast<curl_off_t>(transfer.fileSize), ReadFilePart,
                           SeekFilePart, nullptr, &transfer);
  }
  const auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK)
      rc = curl.Set(option, value);
  };
  set(CURLOPT_MIMEPOST, form);
  if (rc == CURLE_OK)
    rc = HttpRequestImpl::SetWholeFileLimits(curl);
  curl.SetProgressFunction(PostFileProgress, &transfer);
  if (!identity_.cookie.empty())
    set(CURLOPT_COOKIE, identity_.cookie.c_str());
  // The form carries the upload token: the peer is verified against certPath when one is
  // given, else as every handle is.
  if (!identity_.certPath.empty())
    set(CURLOPT_CAINFO, identity_.certPath.c_str());

  if (rc != CURLE_OK) {
    HTTP_LOG(2) << "set post file params faild:" << curl_easy_strerror(rc);
    return false;
  }
  if (!requestLayer->HttpCurlPerform(curl, identity_.url, &answer))
    return false;
  responseCode_.store(static_cast<int32_t>(answer.responseCode), std::memory_order_release);
  if (answer.responseCode == 200)
    uploadedSize_.store(transfer.fileSize, std::memory_order_release);
  if (response_)
    *response_ = answer;
  return true;
}
