/*
 * Ties a download's resume record to a file beside the target: Read loads and decodes it, Write
 * encodes and replaces it. The object holds just the path, so each call looks at the disk afresh
 * and no lock spans two calls.
 */
#include "HttpClient/implement/download/DownloadResumeFile.h"

#include <optional>
#include <utility>

#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/platform/FileUtil.h"

DownloadResumeFile::DownloadResumeFile(const std::string& targetPath)
    : path_(targetPath + ".udinfo") {}

bool DownloadResumeFile::Exists() const {
  return FileExists(path_);
}

bool DownloadResumeFile::IsRegularOrMissing() const {
  return IsRegularFileOrMissing(path_);
}

DownloadResumeFile::ReadOutcome DownloadResumeFile::Read(DownloadResumeRecord* record) const {
  std::string bytes;
  std::string error;
  const ReadResult read = ReadFileNoFollow(path_, &bytes, &error);
  // A missing file is an outcome of its own and is not logged. `record` is assigned on kRead
  // alone; the other two outcomes leave the caller's value as it was.
  if (read == ReadResult::kMissing)
    return ReadOutcome::kMissing;
  if (read == ReadResult::kFailed) {
    HTTP_LOG(2) << "resume file refused:" << path_ << " |" << error;
    return ReadOutcome::kRefused;
  }
  std::optional<DownloadResumeRecord> decoded = DownloadResumeRecord::Decode(bytes);
  if (!decoded) {
    HTTP_LOG(2) << "resume file damaged, starting again:" << path_;
    decoded = DownloadResumeRecord();
  }
  *record = std::move(*decoded);
  return ReadOutcome::kRead;
}

bool DownloadResumeFile::Write(const DownloadResumeRecord& record) const {
  std::string error;
  if (ReplaceFileContents(path_, record.Encode(), &error))
    return true;
  HTTP_LOG(2) << "write resume file failed:" << path_ << " |" << error;
  return false;
}

bool DownloadResumeFile::Remove() const {
  return RemoveFile(path_);
}
