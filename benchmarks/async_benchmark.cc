// Completions per second of 2000 asynchronous GETs of a 1 KiB body against a local server,
// next to the same 2000 transfers driven by one curl-multi loop (50 at once, as curl's own
// parallel mode does by default), measured in the same run against the same server.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"

namespace {

constexpr int kTransfers = 2000;
constexpr size_t kBodySize = 1024;
// A long, because libcurl reads this option's value as a long from its variable arguments.
constexpr long kMultiParallel = 50;

// A single-threaded keep-alive HTTP/1.1 server on 127.0.0.1 that answers every request
// with the same 1 KiB body. Requests are taken to end at the blank line (no bodies).
class OneKibServer {
 public:
  // port_ stays 0 unless each step in the condition succeeds, and ok() relies on that. The thread
  // starts last, when the listener is registered and the members it uses are set.
  OneKibServer() : reply_(MakeReply()) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    // The port is left at 0, so the system picks a free one; getsockname reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    epoll_fd_ = epoll_create1(0);
    if (listen_fd_ < 0 || epoll_fd_ < 0 ||
        bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(listen_fd_, 4096) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listen_fd_;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &event);
    thread_ = std::thread(&OneKibServer::Run, this);
  }
  // The join must come before the closing: until then the server thread uses these descriptors and
  // connections_ without a lock.
  ~OneKibServer() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    for (auto& [fd, conn] : connections_)
      close(fd);
    if (listen_fd_ >= 0)
      close(listen_fd_);
    if (epoll_fd_ >= 0)
      close(epoll_fd_);
  }

  bool ok() const { return port_ != 0; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/kib"; }

 private:
  struct Connection {
    std::string in;
    std::string out;
  };

  static std::string MakeReply() {
    // Content-Length tells the client where the body ends, since the connection stays open after
    // the reply.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(kBodySize) + "\r\n\r\n" + std::string(kBodySize, 'k');
  }

  void Run() {
    std::vector<epoll_event> events(256);
    while (!stop_) {
      // The 50 ms limit lets the loop see stop_ even when no socket has an event. On an error n is
      // -1 and the inner loop does nothing.
      const int n = epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), 50);
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listen_fd_)
          Accept();
        else
          Serve(fd);
      }
    }
  }

  void Accept() {
    // Takes all waiting connections until accept4 fails, normally because none is left.
    for (;;) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK);
      if (fd < 0)
        return;
      epoll_event event{};
      // Registered once for both directions: the writable edge is what later resumes a reply that
      // did not fit into the socket.
      event.events = EPOLLIN | EPOLLOUT | EPOLLET;
      event.data.fd = fd;
      epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
      connections_[fd];
    }
  }

  // Invalidates the reference Serve holds to the connection, so Serve returns straight after
  // calling this.
  void Drop(int fd) {
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    connections_.erase(fd);
  }

  // Edge-triggered: read everything there is, answer each complete request, write until
  // the socket is full.
  void Serve(int fd) {
    Connection& conn = connections_[fd];
    char buffer[16384];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof(buffer));
      if (got > 0) {
        conn.in.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got == 0) {
        Drop(fd);
        return;
      }
      break;  // EAGAIN (or an error that the next read reports again)
    }
    // One read may bring several requests or part of one. Each blank line found adds one reply,
    // and an incomplete request stays in conn.in for the next event.
    for (size_t end; (end = conn.in.find("\r\n\r\n")) != std::string::npos;) {
      conn.in.erase(0, end + 4);
      conn.out += reply_;
    }
    while (!conn.out.empty()) {
      const ssize_t sent = write(fd, conn.out.data(), conn.out.size());
      // The unsent rest stays in conn.out, and the next event for this socket continues with it.
      if (sent <= 0)
        break;
      conn.out.erase(0, static_cast<size_t>(sent));
    }
  }

  const std::string reply_;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::map<int, Connection> connections_;  // used by the server thread only
};

// The library: every transfer issued at once, completions counted in the callback.
double RunLibrary(const std::string& url, int* failures) {
  std::mutex mutex;
  std::condition_variable done;
  int completed = 0;
  // Sized once and never resized, so the element addresses handed to the requests stay valid.
  std::vector<HttpResponseInfoTag> responses(kTransfers);
  HttpCallback callback = [&](const std::string&, const std::string&, HttpTaskCode,
                              HttpResponseInfoTag*) {
    // Guards completed, which the waiting thread reads under the same mutex.
    std::lock_guard<std::mutex> lock(mutex);
    if (++completed == kTransfers)
      done.notify_all();
  };
  // Done before the clock starts, so the library's start-up is not part of the figure.
  HttpInit::InitHttp(nullptr, static_cast<HttpLogFunc>(nullptr), static_cast<HttpInitType>(0));
  const auto start = std::chrono::steady_clock::now();
  int issued = 0;
  for (int i = 0; i < kTransfers; ++i) {
    if (HttpRequest::HttpGet_async(HttpRequestInfo(url, 10), &responses[i], callback) >= 0)
      ++issued;
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait_for(lock, std::chrono::seconds(120), [&] { return completed == issued; });
  }
  // Taken before UnInit, which keeps the shutdown out of the figure.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Called while responses, the mutex and the other locals captured by the callback still exist.
  HttpInit::UnInit();
  *failures = kTransfers - issued;
  for (const HttpResponseInfoTag& response : responses) {
    if (response.responseCode != 200 || response.body.size() != kBodySize)
      ++*failures;
  }
  return kTransfers / seconds;
}

size_t Collect(char* data, size_t size, size_t count, void* target) {
  // Appends, because libcurl may deliver one body in several calls. Returning anything but the
  // full byte count would make it fail the transfer.
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// The reference: one thread, one multi handle, at most kMultiParallel transfers at once,
// connections kept alive and reused.
double RunMulti(const std::string& url, int* failures) {
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, kMultiParallel);
  // Full size from the start: each transfer writes through a pointer to its own element, which a
  // growing vector would move.
  std::vector<std::string> bodies(kTransfers);
  int next = 0;
  int running = 0;
  *failures = 0;
  // Uses slot `next` and raises both counters, so callers must check next < kTransfers first.
  auto add = [&] {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies[next]);
    curl_multi_add_handle(multi, easy);
    ++next;
    ++running;
  };
  const auto start = std::chrono::steady_clock::now();
  // Fills the window with the first 50 transfers; after that each finished one starts the next, so
  // 50 stay in progress until all 2000 have been started.
  while (next < kTransfers && running < kMultiParallel)
    add();
  int still_running = 0;
  while (running > 0) {
    curl_multi_perform(multi, &still_running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE)
        continue;
      long status = 0;
      curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      if (message->data.result != CURLE_OK || status != 200)
        ++*failures;
      curl_multi_remove_handle(multi, message->easy_handle);
      curl_easy_cleanup(message->easy_handle);
      --running;
      // The new transfer is started by a later curl_multi_perform, and running above 0 keeps the
      // outer loop going for it.
      if (next < kTransfers)
        add();
    }
    // Skipped after the last transfer, when the poll could wait its full 100 ms and add that to
    // the measured time.
    if (running > 0)
      curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  curl_multi_cleanup(multi);
  // Finds transfers that reported success but delivered a body of the wrong size.
  for (const std::string& body : bodies) {
    if (body.size() != kBodySize)
      ++*failures;
  }
  return kTransfers / seconds;
}

}  // namespace

int main() {
  // The library keeps its cookie file in the current directory; keep it out of the way.
  char dir_template[] = "/tmp/async_benchmark_XXXXXX";
  // mkdtemp writes the final name into the array, so dir points into dir_template and stays valid
  // until main returns.
  const char* dir = mkdtemp(dir_template);
  if (!dir || chdir(dir) != 0) {
    std::fprintf(stderr, "cannot make a working directory\n");
    return 1;
  }
  // Runs before the server thread and the library start, as older libcurl builds need global
  // set-up without other threads running.
  curl_global_init(CURL_GLOBAL_ALL);
  int status = 0;
  {
    // The inner block ends the server and joins its thread before curl_global_cleanup.
    OneKibServer server;
    if (!server.ok()) {
      std::fprintf(stderr, "cannot start the local server\n");
      status = 1;
    } else {
      int library_failures = 0;
      int multi_failures = 0;
      // The two runs follow one another, so they do not compete for the server.
      const double library = RunLibrary(server.Url(), &library_failures);
      const double multi = RunMulti(server.Url(), &multi_failures);
      std::printf("async requests:   %d GETs of %zu bytes, %.0f completions/s, %d failed\n",
                  kTransfers, kBodySize, library, library_failures);
      std::printf("curl multi (%ld): %d GETs of %zu bytes, %.0f completions/s, %d failed\n",
                  kMultiParallel, kTransfers, kBodySize, multi, multi_failures);
      // Above 1 means the library completed more transfers per second than the multi loop.
      std::printf("ratio async/multi: %.3f\n", library / multi);
      status = (library_failures || multi_failures) ? 1 : 0;
    }
  }
  curl_global_cleanup();
  // rmdir removes only an empty directory, so the cookie file goes first.
  unlink("cookie");
  if (chdir("/") == 0)
    rmdir(dir);
  return status;
}
