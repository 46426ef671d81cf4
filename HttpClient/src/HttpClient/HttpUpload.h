#ifndef HTTPCLIENT_HTTPUPLOAD_H_
#define HTTPCLIENT_HTTPUPLOAD_H_

#include <map>
#include <string>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpExport.h"
#include "HttpClient/HttpTypes.h"

// What to upload. Built by the caller; the library copies everything but `response`.
struct HttpUploadInfoTag {
  // Upload address. When it equals the default upload URL (HttpUpload::GetDefaultUploadUrl)
  // byte for byte and `formFields` holds "token", the file goes through the storage
  // service's resumable block protocol first, with the token as its credential; otherwise,
  // or when that fails, in a direct upload: one multipart POST to `url` of the form fields
  // and the file as the part "file", up to three attempts.
  std::string url;
  // Full path of the local file, UTF-8. It is also the task's key: one task per file at a
  // time. The task's fileName (reported in HttpTaskInfo, sent as the part's file name and,
  // Base64-encoded, as the stored object's key) is the part after the last "/" or "\".
  // The resume state of the block protocol is kept beside the file, in filePath with
  // ".upinfo" appended; it is removed when a run ends and survives only a run that was
  // cut off (stopped, or the process ended), so that the next upload of the same file goes
  // on from there.
  std::string filePath;
  std::string certPath;  // CA file that verifies the TLS peer of the direct upload
  std::string cookie;    // cookie text sent with the direct upload
  // Fields of the upload; "token" holds the service's upload token. Never logged.
  std::map<std::string, std::string> formFields;
  std::map<std::string, std::string> extra;  // carried along and reported in HttpTaskInfo
  bool urgent = false;                       // may start even when five uploads run
  // Receives (replacing its contents) every answer of the service, so that it ends with
  // the last one; passed to the completion callback. May be null. It must stay valid, and
  // untouched by the caller, until the completion has been delivered.
  HttpResponseInfoTag* response = nullptr;
};

class HTTPCLIENT_EXPORT HttpUpload {
 public:
  // Registers and queues an upload. HttpOk: accepted; the completion reaches `callback`
  // (else the global callback) once, on the notification thread, with (url, filePath,
  // final task code, response): TaskSucceeded when the service answered 200, TaskFailed,
  // TaskStopped, or at UnInit the state the task had (TaskWaiting or TaskRunning). Inside
  // the callback, HttpRequest::LastError() tells why: for TaskFailed the last direct
  // upload's failure (HttpErrorHttpStatus for an answer other than 200).
  // HttpTaskExists: an upload of the same filePath is registered. HttpNotInit: the upload
  // manager does not run (InitHttp with InitUpload or InitAll starts it).
  static HttpCode StartTask(const HttpUploadInfoTag& info, const HttpCallback& callback);
  // Stops the upload of `filePath`; it is then reported with TaskStopped. HttpTaskNotFound
  // when no such upload is registered or it has already succeeded.
  static HttpCode StopTask(const std::string& filePath);
  // A snapshot of the upload of `filePath` (downloadedSize holds the bytes uploaded).
  static HttpCode GetTaskInfo(const std::string& filePath, HttpTaskInfo& taskInfo);

  // The storage service's default upload address, built in (an https URL ending in "/",
  // CMake's DEFAULT_UPLOAD_URL). Changing it affects uploads that start afterwards.
  static void SetDefaultUploadUrl(const std::string& url);
  static std::string GetDefaultUploadUrl();
};

#endif  // HTTPCLIENT_HTTPUPLOAD_H_
