#ifndef HTTPCLIENT_HTTPDOWNLOAD_H_
#define HTTPCLIENT_HTTPDOWNLOAD_H_

#include <cstdint>
#include <map>
#include <string>

#include "HttpClient/HttpExport.h"
#include "HttpClient/HttpTypes.h"

// What to download. Built by the caller; the library copies what it needs.
//
// The target is `savePathUtf8` + `saveFileNameUtf8` (UTF-8), or, when the UTF-8 name is
// empty, `savePath` + `saveFileName` in the system's code page (on Linux the locale's
// character set). A missing directory is created; an empty one means the current
// directory. Beside the target the download keeps its resume state, the target path with
// ".udinfo" appended, for as long as the file is incomplete. Neither is ever written through
// a link: a link, FIFO or other non-regular file in their place fails the download.
struct HttpFileInfoTag {
  std::string url;             // address of the file, also the task's key
  std::string certPath;        // CA file that verifies the TLS peer
  std::string savePath;        // target directory (system code page)
  std::string saveFileName;    // target file name (system code page)
  std::string savePathUtf8;    // target directory (UTF-8)
  std::string saveFileNameUtf8;  // target file name (UTF-8); when set, wins over the above
  std::string originMD5;       // expected MD5: hex, Base64 of the digest or of the hex text
  std::string cookie;          // cookie text sent with the request
  std::map<std::string, std::string> extra;  // carried along, not consulted
  bool urgent = false;         // may start even when five tasks run
  bool cover = false;          // an existing target without resume file may be replaced
};

// A snapshot of one task, filled by GetTaskInfo, GetAllTaskInfo and StartTask_sync.
class HttpTaskInfo {
 public:
  std::string url;
  std::string filePath;  // full target path (directory and file name)
  std::string fileName;
  std::string certPath;
  std::string cookie;
  HttpTaskCode taskCode = TaskWaiting;  // the task's state, TaskNew to TaskFileExists
  std::map<std::string, std::string> extra;
  char reserved[8] = {};  // unused
  // downloadedSize / totalSize, from 0 to 1; written only once the size is known.
  double progress = 0;
  uint64_t downloadedSize = 0;  // bytes of the file on disk (uploads: bytes confirmed)
  uint64_t totalSize = 0;       // full size; 0 while unknown
  int64_t responseCode = 0;     // last HTTP status the task saw
};

// The download manager. Downloads are tasks keyed by URL: at most five run at once (urgent
// ones regardless), each continues a partial file with a range request (If-Range: only while
// the server still has the same file) after a pause or an interrupted attempt (up to 20
// attempts per run, with growing pauses between them, at most 3 minutes in all, and a
// Retry-After honoured within that), and none is reported as succeeded before
// the file's MD5 matched `originMD5` and the Content-MD5 the server sent, when either is
// given (with neither, the file is not checked). A download has no overall time limit; an
// attempt that moves less than a byte per second for 60 seconds is given up.
//
// Every operation answers HttpNotInit while the manager does not run: before
// HttpInit::InitHttp with InitDownload or InitAll, and after HttpInit::UnInit, which stops
// every download still in the table and reports it with the state it had.
class HTTPCLIENT_EXPORT HttpDownload {
 public:
  // Registers and queues a download; the manager starts it when fewer than five run.
  // HttpOk: its completion reaches `callback` (else the global callback) exactly once, on
  // the notification thread, as (url, full path, final task code, null): TaskSucceeded,
  // TaskMd5Failed (the file was removed), TaskFailed, TaskStopped, TaskFileExists (a file
  // of that name without resume state was there and `cover` was false; it is left alone),
  // or at UnInit the state the task had. HttpTaskExists: the URL, or a file of the same
  // name (in whatever directory), is being downloaded already. A task that does not end in
  // TaskSucceeded or TaskFileExists removes its partial file and its ".udinfo" record (a
  // paused task keeps both to resume from until HttpInit::UnInit stops it, and so does one
  // cut off by the end of the process). An `originMD5` in none of the three forms ends the
  // task as TaskMd5Failed at once, before any request and without waiting for a place among
  // the five.
  // Inside the callback, HttpRequest::LastError() tells why the task ended (HttpErrorNone
  // for TaskSucceeded, HttpErrorAborted for a stop); after StartTask_sync it is the calling
  // thread's LastError.
  static HttpCode StartTask(const HttpFileInfoTag& fileInfo, const HttpCallback& callback);
  // Downloads on its own thread while the caller waits, then fills `taskInfo` (taskCode
  // TaskSucceeded on success) and answers HttpOk; no callback is called. HttpTaskExists
  // (nothing touched) when a file of that name is being downloaded. The task is not in the
  // table, so the other operations do not see it and it does not count against the five.
  static HttpCode StartTask_sync(const HttpFileInfoTag& fileInfo, HttpTaskInfo& taskInfo);
  // `pause` true pauses the download of `url` (TaskPaused; the transfer stops at once and
  // the partial file stays), false queues it again: it goes on from the bytes on disk.
  // HttpTaskNotFound when no such download is registered or it has already succeeded.
  static HttpCode PauseTask(const std::string& url, bool pause);
  // Stops the download of `url`; it is then reported with TaskStopped and its partial file
  // is removed. HttpTaskNotFound when no such download is registered or it has already
  // succeeded. The bool has no effect.
  static HttpCode StopTask(const std::string& url, bool unused);
  // A snapshot of the download of `url`; HttpTaskNotFound once it has finished and been
  // reported (or was never registered).
  static HttpCode GetTaskInfo(const std::string& url, HttpTaskInfo& taskInfo);
  // Adds a snapshot of every registered download to `taskInfos`, keyed by URL, replacing
  // entries of those URLs and keeping the others. The map's key type is `const std::string`:
  // declare it as std::map<const std::string, HttpTaskInfo>.
  static HttpCode GetAllTaskInfo(std::map<const std::string, HttpTaskInfo>& taskInfos);
};

#endif  // HTTPCLIENT_HTTPDOWNLOAD_H_
