#ifndef HTTPCLIENT_IMPLEMENT_TASKS_TASKIDENTITY_H_
#define HTTPCLIENT_IMPLEMENT_TASKS_TASKIDENTITY_H_

#include <cstdint>
#include <string>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpTypes.h"

// What a download or an upload task is, fixed when it is made: the address, the local file and
// what the requests carry. Both tasks report it the same way in their HttpTaskInfo snapshots.
struct TaskIdentity {
  std::string url;
  std::string filePath;  // full local path (directory and file name)
  std::string fileName;  // the last element of filePath
  std::string certPath;
  std::string cookie;
};

// How far a task got, as its snapshot reports it.
struct TaskProgress {
  HttpTaskCode state = TaskNew;
  uint64_t doneSize = 0;   // bytes on disk (downloads) or confirmed (uploads)
  uint64_t totalSize = 0;  // 0 while unknown
  int64_t responseCode = 0;
};

// Writes both into `info`; `progress` is written only while the full size is known.
void FillTaskInfo(const TaskIdentity& identity, const TaskProgress& progress, HttpTaskInfo& info);

#endif  // HTTPCLIENT_IMPLEMENT_TASKS_TASKIDENTITY_H_
