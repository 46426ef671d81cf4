/*
 * Copies a task's identity and progress into one snapshot. Both sizes become double before the
 * division, so 50 of 200 bytes gives 0.25 where integer division would give 0.
 */
#include "HttpClient/implement/tasks/TaskIdentity.h"

void FillTaskInfo(const TaskIdentity& identity, const TaskProgress& progress, HttpTaskInfo& info) {
  info.url = identity.url;
  info.filePath = identity.filePath;
  info.fileName = identity.fileName;
  info.certPath = identity.certPath;
  info.cookie = identity.cookie;
  info.taskCode = progress.state;
  info.downloadedSize = progress.doneSize;
  info.totalSize = progress.totalSize;
  info.responseCode = progress.responseCode;
  if (progress.totalSize != 0)
    info.progress =
        static_cast<double>(progress.doneSize) / static_cast<double>(progress.totalSize);
}
