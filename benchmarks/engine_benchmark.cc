// The transfer engine against plain libcurl, on the same nginx (started by
// engine_benchmark.sh on 127.0.0.1, keep-alive) in the same run. Each figure is the median
// of kRounds rounds, library and peer measured one after the other in every round:
//   2000 asynchronous GETs of 1 KiB, 100 in flight  vs a curl-multi loop with 100 in flight;
//   1000 sequential synchronous GETs of 1 KiB       vs curl_easy_perform reusing one handle;
//   200 HTTPS GETs, 100 in flight                   vs the same curl-multi loop over TLS;
//   the library's threads with 1000 requests in flight (against a port that never answers).
// Usage: engine_benchmark HTTP_URL HTTPS_URL CA_FILE. Not run by ctest.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"

namespace {

constexpr int kRounds = 5;
constexpr int kInFlight = 100;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

size_t Discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

// Transfers per second of `count` asynchronous GETs with at most kInFlight at once.
double LibraryAsync(const std::string& url, int count, int* failures) {
  std::mutex mutex;
  std::condition_variable changed;
  int inFlight = 0;
  int done = 0;
  std::vector<HttpResponseInfoTag> responses(static_cast<size_t>(count));
  HttpCallback callback = [&](const std::string&, const std::string&, HttpTaskCode,
                              HttpResponseInfoTag* response) {
    std::lock_guard<std::mutex> lock(mutex);
    if (response->responseCode != 200)
      ++*failures;
    --inFlight;
    ++done;
    changed.notify_all();
  };
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return inFlight < kInFlight; });
      ++inFlight;
    }
    if (HttpRequest::HttpGet_async(HttpRequestInfo(url, 0), &responses[i], callback) < 0) {
      std::lock_guard<std::mutex> lock(mutex);
      --inFlight;
      ++done;
      ++*failures;
    }
  }
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [&] { return done == count; });
  return count / Seconds(Clock::now() - start);
}

// The peer: a plain curl-multi loop, a new easy handle per transfer, kInFlight at once.
double CurlMulti(const std::string& url, const std::string& caFile, int count, int* failures) {
  CURLM* multi = curl_multi_init();
  int started = 0;
  int finished = 0;
  const auto add = [&] {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
    if (!caFile.empty())
      curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    curl_multi_add_handle(multi, easy);
    ++started;
  };
  const auto start = Clock::now();
  while (started < count && started < kInFlight)
    add();
  while (finished < count) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE)
        continue;
      long code = 0;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &code);
      if (msg->data.result != CURLE_OK || code != 200)
        ++*failures;
      CURL* easy = msg->easy_handle;
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      ++finished;
      if (started < count)
        add();
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  const double rate = count / Seconds(Clock::now() - start);
  curl_multi_cleanup(multi);
  return rate;
}

double LibrarySync(const std::string& url, int count, int* failures) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    HttpResponseInfoTag response;
    if (!HttpRequest::HttpGet(HttpRequestInfo(url, 0), &response) || response.responseCode != 200)
      ++*failures;
  }
  return count / Seconds(Clock::now() - start);
}

// The peer: one easy handle performed again and again (its connection is reused).
double CurlEasyLoop(const std::string& url, int count, int* failures) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  std::string body;
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* target) {
        static_cast<std::string*>(target)->append(data, size * n);
        return size * n;
      });
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    body.clear();
    long code = 0;
    if (curl_easy_perform(easy) != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code != 200)
      ++*failures;
  }
  const double rate = count / Seconds(Clock::now() - start);
  curl_easy_cleanup(easy);
  return rate;
}

size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// Threads of the process while 1000 requests wait on a listener that never accepts.
void PrintThreadsInFlight() {
  constexpr int kWaiting = 1000;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(fd, 4096) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::printf("threads: cannot listen\n");
    return;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  const size_t before = ThreadCount();
  int registered = 0;
  for (int i = 0; i < kWaiting; ++i)
    registered += HttpRequest::HttpGet_async(HttpRequestInfo(url, 0), nullptr, nullptr) >= 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::printf("threads: %zu in the process with %d requests in flight (%zu before them)\n",
              ThreadCount(), registered, before);
  close(fd);  // the waiting requests fail and end
}

void Report(const char* what,
            const std::vector<double>& library,
            const std::vector<double>& peer,
            int failures) {
  std::vector<double> ratios;
  for (size_t i = 0; i < library.size(); ++i)
    ratios.push_back(library[i] / peer[i]);
  std::printf("%-34s library %8.0f/s  peer %8.0f/s  ratio %.3f (median of %d)  failures %d\n", what,
              Median(library), Median(peer), Median(ratios), kRounds, failures);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HTTP_URL HTTPS_URL CA_FILE\n", argv[0]);
    return 2;
  }
  const std::string http = argv[1];
  const std::string https = argv[2];
  const std::string ca = argv[3];
  HttpInit::InitHttp(nullptr, nullptr, static_cast<HttpInitType>(0));
  HttpInit::SetCaFile(ca);
  int failures = 0;
  std::vector<double> lib;
  std::vector<double> peer;

  for (int r = 0; r < kRounds; ++r) {
    lib.push_back(LibraryAsync(http, 2000, &failures));
    peer.push_back(CurlMulti(http, "", 2000, &failures));
  }
  Report("2000 async GETs of 1 KiB:", lib, peer, failures);

  lib.clear();
  peer.clear();
  for (int r = 0; r < kRounds; ++r) {
    lib.push_back(LibrarySync(http, 1000, &failures));
    peer.push_back(CurlEasyLoop(http, 1000, &failures));
  }
  Report("1000 sequential sync GETs of 1 KiB:", lib, peer, failures);

  lib.clear();
  peer.clear();
  for (int r = 0; r < kRounds; ++r) {
    lib.push_back(LibraryAsync(https, 200, &failures));
    peer.push_back(CurlMulti(https, ca, 200, &failures));
  }
  Report("200 HTTPS GETs:", lib, peer, failures);

  PrintThreadsInFlight();
  HttpInit::UnInit();
  return failures == 0 ? 0 : 1;
}
