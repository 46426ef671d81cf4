#include "chrome/installer/quarn_updater/application.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/implement/UpdaterAccess.h"
#include "base/command_line.h"
#include "base/crypto/sha256.h"
#include "base/files/file_util.h"
#include "base/files/program_file.h"
#include "base/logging/log_escape.h"
#include "base/logging/logging.h"
#include "chrome/installer/quarn_updater/installer_record.h"
#include "common/LowerCase.h"
#include "common/Md5.h"
#include "common/Md5Form.h"
#include "common/file_path.h"
#include "common/utf_string_conversions.h"
#include "updater_config.h"

namespace {

using Clock = std::chrono::steady_clock;

std::function<void()>& InstallerStartHook() {
  static std::function<void()> hook;
  return hook;
}

// "90 seconds", "1.5 seconds", "1 second": a time limit as the log states it.
std::string SecondsText(std::chrono::milliseconds duration) {
  std::string text = std::to_string(duration.count() / 1000);
  if (const int64_t rest = duration.count() % 1000; rest != 0) {
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0')
      fraction.pop_back();
    text += "." + fraction;
  }
  return text + (text == "1" ? " second" : " seconds");
}

// What a download's final task code means for the package.
std::string DownloadCodeText(HttpTaskCode code) {
  switch (code) {
    case TaskWaiting:
      return "not started: the package could not be verified";
    case TaskMd5Failed:
      return "the bytes are not the announced package";
    case TaskFailed:
      return "the transfer failed";
    case TaskPaused:
      return "paused";
    case TaskStopped:
      return "stopped at its time limit";
    case TaskFileExists:
      return "a package was already in place";
    default:
      return "the download did not finish";
  }
}

// The updater's paths are UTF-8 text; std::filesystem turns that into the platform's own
// form of file names.
std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Removes what is at the package path; a directory that appeared there is left alone.
void DeletePackage(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(FsPath(path), error);
}

// Opens the package for its check and its start. Logs why not and returns the install
// result when it cannot be had.
std::optional<int> OpenPackage(const std::string& path, base::ProgramFile* file) {
  std::string why;
  switch (file->Open(path, &why)) {
    case base::ProgramFile::OpenResult::kOpened:
      return std::nullopt;
    case base::ProgramFile::OpenResult::kMissing:
      LOG(ERROR) << "The file: " << base::EscapeForLog(path) << " is not exist.";
      return kPackageFileMissing;
    case base::ProgramFile::OpenResult::kRefused:
    case base::ProgramFile::OpenResult::kFailed:
      break;
  }
  LOG(ERROR) << "The package can not be opened to run it, it is not installed:"
             << base::EscapeForLog(path) << " | " << why;
  DeletePackage(path);
  return kPackageNotVerified;
}

// Reads the held package once for both digests and compares them with what the update
// announced. Logs the reason and returns false when the package may not run.
bool PackageMatches(base::ProgramFile& file,
                    const std::string& path,
                    const PackageDigests& expected) {
  if (expected.md5.empty() && expected.sha256.empty()) {
    LOG(ERROR) << "There is no fileMd5 to verify the package, it is not installed:"
               << base::EscapeForLog(path);
    return false;
  }
  Md5 md5;
  base::Sha256 sha256;
  std::string why;
  uint64_t size = 0;
  const bool readable = file.ReadAll(
      [&](const uint8_t* bytes, size_t count) {
        size += count;
        // A package of another size is refused anyway: what is past the size is not hashed.
        if (expected.size != 0 && size > expected.size)
          return;
        if (!expected.md5.empty())
          md5.Update(bytes, count);
        if (!expected.sha256.empty())
          sha256.Update(bytes, count);
      },
      &why);
  if (!readable) {
    LOG(ERROR) << "The package can not be read to verify it, it is not installed:"
               << base::EscapeForLog(path) << " | " << why;
    return false;
  }
  if (!why.empty()) {
    // Read and started from disk: a writer opened earlier could still change it.
    LOG(WARNING) << "The package is not copied to memory before it runs:"
                 << base::EscapeForLog(path) << " | " << why;
  }
  if (expected.size != 0 && size != expected.size) {
    LOG(ERROR) << "The package does not match the fileSize, it is not installed:"
               << base::EscapeForLog(path) << " | fileSize:" << expected.size
               << " | package size:" << size;
    return false;
  }
  if (!expected.sha256.empty()) {
    const std::optional<base::Sha256Digest> digest = sha256.Finish();
    if (!digest) {
      LOG(ERROR) << "The SHA-256 of the package can not be computed, it is not installed:"
                 << base::EscapeForLog(path);
      return false;
    }
    const std::string hex = base::Sha256ToHex(*digest);
    if (ToLowerCopy(expected.sha256) != hex) {
      LOG(ERROR) << "The package does not match the fileSha256, it is not installed:"
                 << base::EscapeForLog(path)
                 << " | fileSha256:" << base::EscapeForLog(expected.sha256)
                 << " | package SHA-256:" << hex;
      return false;
    }
  }
  if (!expected.md5.empty()) {
    // Any of the forms the download's own check accepts.
    if (MatchMd5Form(md5.Digest(), expected.md5) == Md5Form::kNone) {
      LOG(ERROR) << "The package does not match the fileMd5, it is not installed:"
                 << base::EscapeForLog(path) << " | fileMd5:" << base::EscapeForLog(expected.md5)
                 << " | package MD5:" << md5.HexDigest();
      return false;
    }
  }
  return true;
}

// Starts the held package with the installer's switches, waits for it, and deletes it. The
// installer's process is recorded in the user-data directory until this run sees it end.
int RunHeldInstaller(base::ProgramFile& file,
                     const PackageLocation& package,
                     std::chrono::milliseconds time_limit) {
  const std::string& path = package.path;
  CommandLineSwitches command_line = CommandLineSwitches::FromProgram(base::UTF8ToUTF16(path));
  command_line.AddSwitch("do-not-launch-chrome");
  command_line.AddSwitch("install-quiet");
  LOG(INFO) << "Start to install the application with command line:"
            << base::EscapeForLog(base::UTF16ToUTF8(command_line.CommandLineText()));
  if (InstallerStartHook())
    InstallerStartHook()();

  std::vector<std::string> argv;
  for (const std::u16string& arg : command_line.argv())
    argv.push_back(base::UTF16ToUTF8(arg));
  // On Linux the installer inherits the lowered CPU and I/O priority of the run (see
  // base/process_priority.h): slower, but an update is background work.
  const base::LaunchResult result = file.RunAndWait(argv, time_limit, [&](uint32_t process_id) {
    RecordInstaller(package.user_dir, process_id);
  });
  int exit_code = kInstallerNotRun;
  switch (result.outcome) {
    case base::LaunchResult::Outcome::kExited:
      exit_code = result.exit_code;
      break;
    case base::LaunchResult::Outcome::kNotStarted:
      LOG(ERROR) << "Start the installer failed:" << result.error;
      break;
    case base::LaunchResult::Outcome::kKilled:
      LOG(ERROR) << "The installer did not end by itself:" << result.error;
      break;
    case base::LaunchResult::Outcome::kTimedOut:
      exit_code = kInstallerStillRuns;
      LOG(ERROR) << "The installer did not end within " << SecondsText(time_limit)
                 << "; it goes on, and this run ends without waiting for it.";
      break;
  }
  // POSIX reports a failed wait as kKilled without a signal: the installer may still run.
  const bool ended = result.outcome == base::LaunchResult::Outcome::kExited ||
                     (result.outcome == base::LaunchResult::Outcome::kKilled && result.signal != 0);
  if (ended)
    RemoveInstallerRecord(package.user_dir);

  if (exit_code == 0) {
    LOG(INFO) << "Install the application succeed.";
  } else if (exit_code != kInstallerStillRuns) {
    LOG(WARNING) << "Install the application failed, exit code:" << exit_code;
  }
  // The installer runs from its own copy (POSIX: its descriptor of the sealed memory file;
  // Windows: the image the system maps), so the package may go even while it runs. On
  // Windows the system refuses to delete the image of a running program: the file stays and
  // the next run finds it.
  file.Close();
  DeletePackage(path);
  return exit_code;
}

// "downloadUrl", then the mirrors of "downloadUrls", in the answer's order.
std::vector<std::string> PackageUrls(const UpdateInfo& details) {
  std::vector<std::string> urls;
  if (!details.download_url.empty())
    urls.push_back(details.download_url);
  urls.insert(urls.end(), details.mirror_urls.begin(), details.mirror_urls.end());
  if (urls.empty())
    urls.emplace_back();  // the download reports what is missing
  return urls;
}

// Whether a download ended in a way that another host of the same file may mend: the host
// refused, failed, sent an error after every retry, or sent bytes that are not the file. The
// file's size bound and a stop are the same on every host.
bool HostFailed(const HttpTaskInfo& task_info, const SyncDownloadOutcome& outcome) {
  return (task_info.taskCode == TaskFailed && !outcome.sizeLimitExceeded) ||
         task_info.taskCode == TaskMd5Failed;
}

// Whether the user directory's disk has room for the rest of a package of `size` bytes (0:
// not known) at `path` and kDiskMarginBytes; logs the ERROR line when not.
bool HasRoomForPackage(const std::string& user_dir, const std::string& path, uint64_t size) {
  const std::optional<uint64_t> free = base::FreeDiskBytes(base::UTF8ToUTF16(user_dir));
  if (!free) {
    // A directory that does not exist yet is made by the download; nothing is known of it.
    return true;
  }
  std::error_code error;
  uint64_t on_disk = std::filesystem::file_size(FsPath(path), error);
  if (error)
    on_disk = 0;
  const uint64_t needed = (size > on_disk ? size - on_disk : 0) + kDiskMarginBytes;
  if (*free >= needed)
    return true;
  LOG(ERROR) << "There is no room for the package: " << *free << " bytes are free in "
             << base::EscapeForLog(user_dir) << ", the download needs " << needed
             << " with its margin; it is not downloaded.";
  return false;
}

}  // namespace

PackageLocation PackageLocationIn(const std::string& user_dir, const std::string& file_name) {
  return {user_dir, file_name, base::JoinWithSeparator(user_dir, file_name)};
}

PackageDigests PackageDigestsOf(const UpdateInfo& details) {
  return {details.file_md5, details.file_sha256, details.file_size};
}

PackageLimits BuiltInPackageLimits() {
  return {std::chrono::seconds(kPackageDownloadTimeLimitSeconds),
          std::chrono::seconds(kInstallerTimeLimitSeconds), kPackageMaxBytes,
          kPackageMaxBytesPerSecond};
}

HttpTaskCode DownloadPackage(const UpdateInfo& details,
                             const PackageLocation& package,
                             std::chrono::milliseconds time_limit,
                             uint64_t max_bytes_without_size,
                             uint64_t default_bytes_per_second) {
  HttpFileInfoTag file_info;
  file_info.url = details.download_url;
  // The library joins the two again: the directory it gets already ends in the separator
  // of `package.path`, so it adds none and writes that very path.
  file_info.savePathUtf8 = package.path.substr(0, package.path.size() - package.file_name.size());
  file_info.saveFileNameUtf8 = package.file_name;
  file_info.originMD5 = details.file_md5;
  HttpTaskInfo task_info;

  // The package is run with the user's rights; a package that cannot be checked against
  // a digest the update service announced is not worth fetching.
  const PackageDigests expected = PackageDigestsOf(details);
  if (expected.md5.empty() && expected.sha256.empty()) {
    LOG(WARNING) << "The update gives no fileMd5, the package can not be verified and is "
                    "not downloaded.";
    return task_info.taskCode;
  }

  if (!HasRoomForPackage(package.user_dir, package.path, expected.size)) {
    task_info.taskCode = TaskFailed;
    return task_info.taskCode;
  }

  LOG(INFO) << "Start to download the application.";
  SyncDownloadLimits limits;
  limits.deadline = Clock::now() + time_limit;
  limits.maxFileBytes = expected.size != 0 ? expected.size : max_bytes_without_size;
  const uint64_t rate = details.max_bytes_per_second;
  limits.maxBytesPerSecond = rate != 0 ? rate : default_bytes_per_second;
  SyncDownloadOutcome outcome;
  const std::vector<std::string> urls = PackageUrls(details);
  for (size_t i = 0; i < urls.size(); ++i) {
    if (i > 0) {
      LOG(WARNING) << "The download from " << base::EscapeForLog(urls[i - 1])
                   << " failed (task code " << static_cast<int>(task_info.taskCode)
                   << "); trying the mirror " << base::EscapeForLog(urls[i]);
    }
    file_info.url = urls[i];
    limits.keepPartialOnFailure = i + 1 < urls.size();
    task_info = HttpTaskInfo();
    outcome = SyncDownloadOutcome();
    StartDownloadSync(file_info, task_info, limits, &outcome);
    if (!HostFailed(task_info, outcome) || Clock::now() >= limits.deadline)
      break;
  }
  LOG(INFO) << "Download the application end.";
  if (outcome.deadlinePassed) {
    LOG(ERROR) << "The download did not end within " << SecondsText(time_limit)
               << ", it was stopped.";
    LOG(INFO) << "The " << task_info.downloadedSize
              << " bytes downloaded so far are kept; the next run goes on from there.";
  }
  if (outcome.sizeLimitExceeded) {
    if (expected.size != 0) {
      LOG(ERROR) << "The package is larger than its fileSize of " << expected.size
                 << " bytes, it was removed.";
    } else {
      LOG(ERROR) << "The package is larger than " << max_bytes_without_size
                 << " bytes, the most an update without fileSize may have; it was removed.";
    }
  }
  if (task_info.taskCode == TaskSucceeded) {
    LOG(INFO) << "Download the application succeed.";
  } else {
    LOG(WARNING) << "Download application failed: " << static_cast<int>(task_info.taskCode);
    LOG(WARNING) << "Task code " << static_cast<int>(task_info.taskCode) << ": "
                 << DownloadCodeText(task_info.taskCode) << ".";
  }
  return task_info.taskCode;
}

int InstallPackage(HttpTaskCode download_code,
                   const PackageLocation& package,
                   const PackageDigests& expected,
                   std::chrono::milliseconds installer_time_limit) {
  if (download_code != TaskSucceeded && download_code != TaskFileExists) {
    LOG(WARNING) << "There is no application package to install.";
    return kNoPackageToInstall;
  }
  // The download checked the announced MD5 only, and a file that was already present
  // (TaskFileExists) was not checked at all. Every digest of the update answer is checked
  // here, on the very file that then runs.
  const std::string& path = package.path;
  base::ProgramFile file;
  if (const std::optional<int> refused = OpenPackage(path, &file))
    return *refused;
  if (!PackageMatches(file, path, expected)) {
    file.Close();
    DeletePackage(path);
    return kPackageNotVerified;
  }
  return RunHeldInstaller(file, package, installer_time_limit);
}

void SetInstallerStartHookForTesting(std::function<void()> hook) {
  InstallerStartHook() = std::move(hook);
}
