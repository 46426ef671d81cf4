// Uploads 256 MiB through the resumable block protocol (4 MiB blocks, 32 KiB chunks, one
// request per chunk) to the local mock storage service and, in the same run, sends the
// same file in one `curl --data-binary` POST to the same server. Prints both throughputs
// and their ratio (block protocol / single POST), medians of kRounds rounds. Not run by
// ctest.

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "HttpClient/HttpTypes.h"
#include "HttpClient/implement/UpdaterAccess.h"
#include "testing/mock_storage_service.h"
#include "testing/scoped_temp_dir.h"

extern char** environ;

namespace {

constexpr size_t kFileSize = 256u << 20;
constexpr char kToken[] = "benchmark-token";
constexpr int kRounds = 5;

double MiBPerSecond(size_t bytes, std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs curl and returns its exit status, or -1 when it could not be started.
int RunCurl(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

}  // namespace

int main() {
  quarn::test::ScopedTempDir dir;
  if (dir.path().empty()) {
    fprintf(stderr, "no temporary directory\n");
    return 1;
  }
  std::string content(kFileSize, '\0');
  std::mt19937_64 random(256);
  for (size_t i = 0; i + 8 <= content.size(); i += 8) {
    const uint64_t v = random();
    for (int k = 0; k < 8; ++k)
      content[i + static_cast<size_t>(k)] = static_cast<char>(v >> (8 * k));
  }
  const std::string path = dir.Append("benchmark.bin");
  if (!quarn::test::WriteStringToFile(path, content)) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }

  quarn::test::MockStorageService service(kToken);
  if (!service.Start()) {
    fprintf(stderr, "mock storage service did not start\n");
    return 1;
  }

  // Rounds alternate the two uploads; each figure is the median over the rounds.
  std::vector<double> block;
  std::vector<double> single;
  std::vector<double> ratios;
  size_t requestsPerUpload = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Block protocol, from the start every round.
    const std::string infoPath = path + ".upinfo";
    std::remove(infoPath.c_str());
    const size_t requestsBefore = service.Requests().size();
    const auto blockStart = std::chrono::steady_clock::now();
    const bool blockOk = UploadResumablyForTesting(kToken, service.BaseUrl(), path, infoPath);
    const auto blockElapsed = std::chrono::steady_clock::now() - blockStart;
    if (!blockOk || service.Object("benchmark.bin") != content) {
      fprintf(stderr, "block upload failed or the assembled object differs\n");
      return 1;
    }
    requestsPerUpload = service.Requests().size() - requestsBefore;

    // Reference: the whole file in one POST.
    const auto curlStart = std::chrono::steady_clock::now();
    const int curlStatus = RunCurl(
        {"curl", "-s", "-o", "/dev/null", "-H", std::string("Authorization: UpToken ") + kToken,
         "-H", "Content-Type: application/octet-stream", "-H", "Expect:", "--data-binary",
         "@" + path, service.BaseUrl() + "raw"});
    const auto curlElapsed = std::chrono::steady_clock::now() - curlStart;
    if (curlStatus != 0 || service.Object("raw") != content) {
      fprintf(stderr, "curl upload failed (exit %d) or the object differs\n", curlStatus);
      return 1;
    }
    block.push_back(MiBPerSecond(kFileSize, blockElapsed));
    single.push_back(MiBPerSecond(kFileSize, curlElapsed));
    ratios.push_back(block.back() / single.back());
  }

  printf("block protocol : %8.1f MiB/s (%zu MiB, %zu requests)\n", Median(block), kFileSize >> 20,
         requestsPerUpload);
  printf("curl single POST: %8.1f MiB/s\n", Median(single));
  printf("ratio (block / single): %.2f (median of %d rounds; goal >= 0.8)\n", Median(ratios),
         kRounds);
  return 0;
}
