#include "HttpClient/implement/download/HttpDownloadTask.h"

#include <gtest/gtest.h>

#include <string>

#include "HttpClient/HttpDownload.h"

namespace {

TEST(DownloadTargetWinTest, DirectoryGetsOneBackslash) {
  const struct {
    std::string dir;
    std::string resolved;
  } cases[] = {
      {"C:\\Users\\me\\Data", "C:\\Users\\me\\Data\\"},
      {"C:\\Users\\me\\Data\\", "C:\\Users\\me\\Data\\"},
      {"", ""},
  };
  for (const auto& c : cases) {
    HttpFileInfoTag info;
    info.savePathUtf8 = c.dir;
    info.saveFileNameUtf8 = "key.exe";
    std::string dir;
    std::string name;
    HttpDownloadTask::ResolveTarget(info, dir, name);
    EXPECT_EQ(dir, c.resolved) << c.dir;
  }
}

}  // namespace
