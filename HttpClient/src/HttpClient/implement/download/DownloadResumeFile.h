#ifndef HTTPCLIENT_IMPLEMENT_DOWNLOAD_DOWNLOADRESUMEFILE_H_
#define HTTPCLIENT_IMPLEMENT_DOWNLOAD_DOWNLOADRESUMEFILE_H_

#include <string>

#include "HttpClient/implement/download/DownloadResumeRecord.h"

// The resume file of one download, `targetPath` + ".udinfo", holding a DownloadResumeRecord.
// Every read, write and removal of that file goes through here. It is read without
// following a link and replaced through a temporary file and a rename, so a link that
// someone else put in its place is never written through. Failures are logged here.
class DownloadResumeFile {
 public:
  explicit DownloadResumeFile(const std::string& targetPath);

  const std::string& path() const { return path_; }
  // A regular file is there.
  bool Exists() const;
  // A regular file or nothing is there: not a link, a FIFO, a device or a directory.
  bool IsRegularOrMissing() const;

  enum class ReadOutcome { kMissing, kRead, kRefused };
  // kRead fills `record`; a damaged file reads as an empty record (size 0, no validator),
  // which starts the download again. kRefused when the file is there but cannot be read
  // safely.
  ReadOutcome Read(DownloadResumeRecord* record) const;
  bool Write(const DownloadResumeRecord& record) const;
  bool Remove() const;

 private:
  const std::string path_;
};

#endif  // HTTPCLIENT_IMPLEMENT_DOWNLOAD_DOWNLOADRESUMEFILE_H_
