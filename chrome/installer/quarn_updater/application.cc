#include "chrome/installer/quarn_updater/application.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "HttpClient/HttpDownload.h"
#include "base/command_line.h"
#include "base/file_path.h"
#include "base/logging.h"
#include "base/md5.h"
#include "base/process_launch.h"
#include "base/utf_string_conversions.h"

namespace {

std::string Lookup(const UpdateInfo& details, const std::string& key) {
  auto it = details.find(key);
  return it == details.end() ? std::string() : it->second;
}

std::string ToLowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

// The three forms in which the update service may state a digest, compared without regard
// to letter case, as the download's own check does.
bool DigestMatches(const base::Md5Digest& digest, const std::string& expected) {
  const std::string hex = base::Md5ToHex(digest);
  const std::string wanted = ToLowerAscii(expected);
  std::string_view raw(reinterpret_cast<const char*>(digest.data()), digest.size());
  return wanted == hex || wanted == ToLowerAscii(base::Base64Encode(raw)) ||
         wanted == ToLowerAscii(base::Base64Encode(hex));
}

// The updater's paths are UTF-8 text; std::filesystem turns that into the platform's own
// form of file names.
std::filesystem::path FsPath(const std::u16string& path) {
  std::string utf8 = base::UTF16ToUTF8(path);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

HttpTaskCode DownloadPackage(const UpdateInfo& details,
                             const std::string& user_dir,
                             const std::string& package_name) {
  HttpFileInfoTag file_info;
  file_info.url = Lookup(details, "downloadUrl");
  file_info.savePathUtf8 = user_dir;
  file_info.saveFileNameUtf8 = package_name;
  file_info.originMD5 = Lookup(details, "fileMd5");
  HttpTaskInfo task_info;

  // The package is run with the user's rights; a package that cannot be checked against
  // the digest the update service announced is not worth fetching.
  if (file_info.originMD5.empty()) {
    LOG(WARNING) << "The update gives no fileMd5, the package can not be verified and is "
                    "not downloaded.";
    return task_info.taskCode;
  }

  LOG(INFO) << "Start to download the application.";
  HttpDownload::StartTask_sync(file_info, task_info);
  LOG(INFO) << "Download the application end.";
  if (task_info.taskCode == TaskSucceeded) {
    LOG(INFO) << "Download the application succeed.";
  } else {
    LOG(WARNING) << "Download application failed: " << static_cast<int>(task_info.taskCode);
  }
  return task_info.taskCode;
}

int InstallPackage(HttpTaskCode download_code,
                   const std::string& user_dir,
                   const std::string& package_name,
                   const std::string& expected_md5) {
  if (download_code != TaskSucceeded && download_code != TaskFileExists) {
    LOG(WARNING) << "There is no application package to install.";
    return kNoPackageToInstall;
  }
  const std::string path =
      user_dir + base::UTF16ToUTF8(std::u16string(1, base::PathSeparator())) + package_name;
  const std::u16string wide_path = base::UTF8ToUTF16(path);

  // A download that succeeded may have been checked against the server's Content-MD5
  // instead of the announced digest, and a file that was already present (TaskFileExists)
  // was not checked at all. Only the digest from the update answer decides what runs.
  std::error_code error;
  if (std::filesystem::exists(FsPath(wide_path), error)) {
    base::Md5Digest digest{};
    bool readable = base::Md5OfFile(path, &digest);
    if (expected_md5.empty() || !readable || !DigestMatches(digest, expected_md5)) {
      if (expected_md5.empty()) {
        LOG(ERROR) << "There is no fileMd5 to verify the package, it is not installed:" << path;
      } else if (!readable) {
        LOG(ERROR) << "The package can not be read to verify it, it is not installed:" << path;
      } else {
        LOG(ERROR) << "The package does not match the fileMd5, it is not installed:" << path
                   << " | fileMd5:" << expected_md5 << " | package MD5:" << base::Md5ToHex(digest);
      }
      std::filesystem::remove_all(FsPath(wide_path), error);
      return kPackageNotVerified;
    }
  }
  return RunInstaller(wide_path);
}

int RunInstaller(const std::u16string& package_path) {
  const std::string path = base::UTF16ToUTF8(package_path);
  std::error_code error;
  if (!std::filesystem::exists(FsPath(package_path), error)) {
    LOG(ERROR) << "The file: " << path << " is not exist.";
    return kPackageFileMissing;
  }

  CommandLineSwitches command_line = CommandLineSwitches::FromProgram(package_path);
  command_line.AddSwitch("do-not-launch-chrome");
  command_line.AddSwitch("install-quiet");
  LOG(INFO) << "Start to install the application with command line:"
            << base::UTF16ToUTF8(command_line.CommandLineText());

  int exit_code = kInstallerNotRun;
  std::string why;
  if (base::MakeOwnerExecutable(path, &why)) {
    std::vector<std::string> argv;
    for (const std::u16string& arg : command_line.argv()) {
      argv.push_back(base::UTF16ToUTF8(arg));
    }
    base::LaunchResult result = base::LaunchProcessAndWait(argv);
    switch (result.outcome) {
      case base::LaunchResult::Outcome::kExited:
        exit_code = result.exit_code;
        break;
      case base::LaunchResult::Outcome::kNotStarted:
        LOG(ERROR) << "Start the installer failed:" << result.error;
        break;
      case base::LaunchResult::Outcome::kKilled:
      case base::LaunchResult::Outcome::kTimedOut:
        LOG(ERROR) << "The installer did not end by itself:" << result.error;
        break;
    }
  } else {
    LOG(ERROR) << "The package can not be made executable:" << why;
  }

  if (exit_code != 0) {
    LOG(WARNING) << "Install the application failed, exit code:" << exit_code;
  } else {
    LOG(INFO) << "Install the application succeed.";
  }
  std::filesystem::remove_all(FsPath(package_path), error);
  return exit_code;
}
