// A process of this user that opened the package for writing while it downloaded keeps that
// descriptor whatever the updater does to the file afterwards. These tests change the package
// through such a descriptor between its check and its start, and look at what the installer
// then holds.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "chrome/installer/quarn_updater/application.h"
#include "common/scoped_fd_posix.h"
#include "gtest/gtest.h"
#include "testing/md5_hex.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_signing.h"

namespace {

using quarn::test::Md5Hex;
using quarn::test::ReadFileToString;
using quarn::test::Sha256Hex;
using quarn::test::WriteStringToFile;

constexpr char kPackageName[] = "quarn_app.exe";

class PackageSealTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_dir_.path().empty());
    ASSERT_EQ(mkdir(user_dir_.c_str(), 0700), 0);
  }
  void TearDown() override { SetInstallerStartHookForTesting(nullptr); }

  quarn::test::ScopedTempDir temp_dir_;
  const std::string user_dir_ = temp_dir_.Append("user data");
  const std::string package_path_ = user_dir_ + "/" + kPackageName;
  const std::string marker_path_ = temp_dir_.Append("marker");
  const std::string fds_path_ = temp_dir_.Append("fds");
  // Lists its descriptors, then leaves its mark. The listing runs in a subshell, so that the
  // shell neither keeps a copy of the stream it redirects nor becomes ls.
  const std::string genuine_ = "#!/bin/sh\n(ls -l /proc/$$/fd > '" + fds_path_ +
                               "')\necho genuine >> '" + marker_path_ + "'\n";
  const std::string forged_ = "#!/bin/sh\necho forged >> '" + marker_path_ + "'\nexit 7\n";
};

TEST_F(PackageSealTest, PackageChangedThroughAnEarlierWriterRunsAsChecked) {
  const struct {
    const char* what;
    std::function<bool(int writer)> change;
  } cases[] = {
      {"overwritten in place",
       [&](int writer) {
         return pwrite(writer, forged_.data(), forged_.size(), 0) ==
                static_cast<ssize_t>(forged_.size());
       }},
      {"extended",
       [&](int writer) {
         const std::string more = "echo forged >> '" + marker_path_ + "'\nexit 7\n";
         return pwrite(writer, more.data(), more.size(), genuine_.size()) ==
                static_cast<ssize_t>(more.size());
       }},
      {"truncated and rewritten",
       [&](int writer) {
         return ftruncate(writer, 0) == 0 && pwrite(writer, forged_.data(), forged_.size(), 0) ==
                                                 static_cast<ssize_t>(forged_.size());
       }},
  };
  // A connection the updater holds open without close-on-exec, as to the package server.
  int connection[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, connection), 0);
  const base::ScopedFd near_end(connection[0]), far_end(connection[1]);

  PackageDigests expected;
  expected.md5 = Md5Hex(genuine_);
  expected.sha256 = Sha256Hex(genuine_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(marker_path_.c_str());
    ASSERT_TRUE(WriteStringToFile(package_path_, genuine_));
    ASSERT_EQ(chmod(package_path_.c_str(), 0600), 0);
    // Opened while the package downloaded, before the updater took it; not close-on-exec.
    const base::ScopedFd writer(open(package_path_.c_str(), O_WRONLY));
    ASSERT_TRUE(writer.valid());
    bool changed = false;
    SetInstallerStartHookForTesting([&] {
      changed = c.change(writer.get());
      EXPECT_NE(ReadFileToString(package_path_), genuine_);
    });

    EXPECT_EQ(InstallPackage(TaskSucceeded, PackageLocationIn(user_dir_, kPackageName), expected),
              kInstallSucceeded);
    EXPECT_TRUE(changed);
    EXPECT_EQ(ReadFileToString(marker_path_), "genuine\n");

    // The installer holds its standard streams and its own read-only copy, nothing else of
    // the updater's: no connection, no package file, no writer.
    const std::string fds = ReadFileToString(fds_path_);
    EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
    EXPECT_EQ(fds.find(package_path_), std::string::npos) << fds;
    EXPECT_NE(fds.find(" 3 -> /memfd:"), std::string::npos) << fds;
  }
}

}  // namespace
