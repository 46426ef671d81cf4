// The transfer engine against plain libcurl, on the same nginx (started by
// engine_benchmark.sh on 127.0.0.1, keep-alive) in the same run. Each figure is the median
// of kRounds rounds, library and peer measured one after the other in every round:
//   2000 asynchronous GETs of 1 KiB, 100 in flight  vs a curl-multi loop with 100 in flight;
//   1000 sequential synchronous GETs of 1 KiB       vs curl_easy_perform reusing one handle;
//   200 HTTPS GETs, 100 in flight                   vs the same curl-multi loop over TLS;
//   the library's threads with 1000 requests in flight (against a port that never answers).
// Usage: engine_benchmark HTTP_URL HTTPS_URL CA_FILE. Not run by ctest.

#include <curl/curl.h>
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
#include "testing/loopback_socket.h"

namespace {

constexpr int kRounds = 11;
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

// Transfers per second of `count` asynchronous GETs with kInFlight at once: the first
// kInFlight are started here, then each completion starts the next one from its callback
// (on the library's notification thread), as the peer's loop starts one per completion.
double LibraryAsync(const std::string& url, int count, int* failures) {
  std::mutex mutex;
  std::condition_variable allDone;
  int started = 0;  // guarded by mutex
  int done = 0;     // guarded by mutex
  std::vector<HttpResponseInfoTag> responses(static_cast<size_t>(count));
  HttpCallback callback;
  // Starts request `index`; a refused one counts as done and failed.
  const auto startOne = [&](int index) {
    if (HttpRequest::HttpGet_async(HttpRequestInfo(url, 0), &responses[index], callback) >= 0)
      return;
    std::lock_guard<std::mutex> lock(mutex);
    ++*failures;
    if (++done == count)
      allDone.notify_all();
  };
  callback = [&](const std::string&, const std::string&, HttpTaskCode,
                 HttpResponseInfoTag* response) {
    int next = -1;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (response->responseCode != 200)
        ++*failures;
      if (++done == count)
        allDone.notify_all();
      if (started < count)
        next = started++;
    }
    if (next >= 0)
      startOne(next);
  };
  const auto start = Clock::now();
  int first = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    first = started = std::min(count, kInFlight);
  }
  for (int i = 0; i < first; ++i)
    startOne(i);
  std::unique_lock<std::mutex> lock(mutex);
  allDone.wait(lock, [&] { return done == count; });
  return count / Seconds(Clock::now() - start);
}

// The peer: a plain curl-multi loop with kInFlight transfers at once, a new easy handle per
// transfer. The multi handle is the caller's and lives across rounds, as the library's does,
// so both start a round with the connections (and TLS sessions) of the last one.
double CurlMulti(CURLM* multi,
                 const std::string& url,
                 const std::string& caFile,
                 int count,
                 int* failures) {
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
  for (;;) {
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
    // Only while transfers remain: a poll after the last one would wait for nothing.
    if (finished == count)
      break;
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  return count / Seconds(Clock::now() - start);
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

// The peer: one easy handle performed again and again (its connection is reused). Like the
// multi handle above, it lives across rounds.
double CurlEasyLoop(CURL* easy, const std::string& url, int count, int* failures) {
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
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
  return count / Seconds(Clock::now() - start);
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
  uint16_t port = 0;
  const int fd = static_cast<int>(quarn::test::BindLoopback(4096, &port));
  if (fd < 0) {
    std::printf("threads: cannot listen\n");
    return;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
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
  int failures = 0;  // written by callbacks on the notification thread, one at a time
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  std::vector<double> lib;
  std::vector<double> peer;
  // One round first whose figures are dropped: both sides open their connections (and
  // sessions) there, and every measured round starts warm.
  const auto measure = [&](const char* what, const auto& library, const auto& reference) {
    lib.clear();
    peer.clear();
    library();
    reference();
    for (int r = 0; r < kRounds; ++r) {
      lib.push_back(library());
      peer.push_back(reference());
    }
    Report(what, lib, peer, failures);
  };
  measure(
      "2000 async GETs of 1 KiB:", [&] { return LibraryAsync(http, 2000, &failures); },
      [&] { return CurlMulti(multi, http, "", 2000, &failures); });
  measure(
      "1000 sequential sync GETs of 1 KiB:", [&] { return LibrarySync(http, 1000, &failures); },
      [&] { return CurlEasyLoop(easy, http, 1000, &failures); });
  measure(
      "200 HTTPS GETs:", [&] { return LibraryAsync(https, 200, &failures); },
      [&] { return CurlMulti(multi, https, ca, 200, &failures); });
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);

  PrintThreadsInFlight();
  HttpInit::UnInit();
  return failures == 0 ? 0 : 1;
}
