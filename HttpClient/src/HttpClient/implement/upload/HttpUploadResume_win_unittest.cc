// A resumable upload of the Windows build, over TLS to the host's storage service
// (testing/network_peers.h), in a process ended by TerminateProcess midway: the next run goes on
// from its info record.

#include "HttpClient/implement/upload/HttpUploadResume.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "HttpClient/HttpInit.h"
#include "testing/network_peers.h"
#include "testing/process_runner.h"
#include "testing/scoped_temp_dir.h"

namespace quarn::test {
namespace {

constexpr char kToken[] = "test-token:c2VjcmV0";  // the one the host's storage service takes
// What the child of KilledUploadResumesFromInfoRecord needs.
constexpr char kChildUrlEnv[] = "QUARN_UPLOAD_CHILD_URL";
constexpr char kChildFileEnv[] = "QUARN_UPLOAD_CHILD_FILE";
constexpr char kChildCaEnv[] = "QUARN_UPLOAD_CHILD_CA";

bool RunUpload(const std::string& url, const std::string& path) {
  std::atomic<HttpTaskCode> state{TaskRunning};
  std::atomic<uint64_t> uploaded{0};
  std::atomic<uint64_t> total{0};
  HttpUploadResume resume(kToken, state, uploaded, total, url, path, path + ".upinfo", nullptr);
  return resume.Upload();
}

std::string ThisProgram() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::string utf8(static_cast<size_t>(length) * 3, '\0');
  const int size = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, nullptr);
  utf8.resize(static_cast<size_t>(size > 0 ? size : 0));
  return utf8;
}

// The child half of KilledUploadResumesFromInfoRecord: uploads until the parent ends it.
TEST(UploadResumeWinChild, UploadsUntilEnded) {
  const char* url = std::getenv(kChildUrlEnv);
  const char* file = std::getenv(kChildFileEnv);
  const char* ca = std::getenv(kChildCaEnv);
  if (!url || !file || !ca)
    GTEST_SKIP() << "runs only as the child process of KilledUploadResumesFromInfoRecord";
  HttpInit::SetCaFile(ca);
  RunUpload(url, file);
  ADD_FAILURE() << "the parent should have ended this process";
}

TEST(UploadResumeWinTest, KilledUploadResumesFromInfoRecord) {
  QUARN_REQUIRE_NETWORK_PEERS(peers);
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string ca = dir.Append("ca.pem");
  ASSERT_TRUE(peers.WriteCaFile(ca));
  const std::optional<std::string> storage = peers.StorageUrl();
  ASSERT_TRUE(storage);
  const uint16_t storagePort =
      static_cast<uint16_t>(std::stoi(storage->substr(storage->rfind(':') + 1)));
  const std::optional<uint16_t> front = peers.OpenTlsFront(storagePort, NetworkPeers::kLocalhost);
  ASSERT_TRUE(front);
  const std::string url = "https://localhost:" + std::to_string(*front) + "/";

  // One block and 200000 bytes: the second block's make-block and two chunks go through, the
  // chunk after them is held until the child has been ended.
  std::mt19937 random(7);
  std::string content(HttpUploadResume::kBlockSize + 200000, '\0');
  for (char& c : content)
    c = static_cast<char>(random());
  const std::string path = dir.Append("killed-win.bin");
  ASSERT_TRUE(WriteStringToFile(path, content));
  const int putsBeforeHold = HttpUploadResume::kBlockSize / HttpUploadResume::kChunkSize - 1 + 2;
  ASSERT_TRUE(peers.HoldPutChunk(putsBeforeHold));

  ProcessOptions child;
  child.argv = {ThisProgram(), "--gtest_filter=UploadResumeWinChild.UploadsUntilEnded"};
  child.environment[kChildUrlEnv] = url;
  child.environment[kChildFileEnv] = path;
  child.environment[kChildCaEnv] = ca;
  child.timeout = std::chrono::seconds(20);  // ended by TerminateProcess while held
  const ProcessResult ended = RunProcess(child);
  const bool held = peers.PutChunkHeld();
  ASSERT_TRUE(peers.ReleaseHeld());
  ASSERT_TRUE(ended.started);
  EXPECT_TRUE(ended.timed_out) << ended.standard_output;
  ASSERT_TRUE(held) << "the child never reached the held chunk: " << ended.standard_output;

  const std::optional<std::string> before = peers.StorageRequests();
  ASSERT_TRUE(before);
  ASSERT_TRUE(RunUpload(url, path));
  const std::optional<std::string> after = peers.StorageRequests();
  ASSERT_TRUE(after);
  ASSERT_EQ(after->compare(0, before->size(), *before), 0);
  // The next run begins with the held chunk again (block 2 at 98304), not a new block.
  const std::string resumed = after->substr(before->size());
  EXPECT_EQ(resumed.find("/mkblk/"), std::string::npos) << resumed;
  EXPECT_EQ(resumed.compare(0, 6, "/bput/"), 0) << resumed;
  EXPECT_NE(resumed.substr(0, resumed.find('\n')).find("/98304 "), std::string::npos) << resumed;
  EXPECT_TRUE(peers.StorageObject("killed-win.bin") == content) << "the object differs";
}

}  // namespace
}  // namespace quarn::test
