#include "testing/pipe_server.h"

#include <windows.h>

#include <utility>

#include "testing/utf8_to_wide_win.h"

namespace quarn::test {

namespace {

using Clock = std::chrono::steady_clock;

// The client writes its message in one piece of this size; a larger input buffer lets that
// write complete before the server reads.
constexpr DWORD kBufferBytes = 65536;
// What a client's WaitNamedPipeW(NMPWAIT_USE_DEFAULT_WAIT) waits for a free instance.
constexpr DWORD kDefaultWaitMs = 5000;

enum class IoResult { kDone, kMoreData, kFailed, kStopped };

// Waits for the overlapped operation on `pipe` that `started`/`error` describe, or for `stop`.
// A stopped operation is cancelled and waited for, so that `overlapped` may go away.
IoResult FinishIo(HANDLE pipe,
                  OVERLAPPED& overlapped,
                  BOOL started,
                  DWORD error,
                  HANDLE stop,
                  DWORD& bytes) {
  bytes = 0;
  if (!started && error != ERROR_IO_PENDING && error != ERROR_MORE_DATA)
    return IoResult::kFailed;
  if (!started && error == ERROR_IO_PENDING) {
    HANDLE waits[2] = {overlapped.hEvent, stop};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIoEx(pipe, &overlapped);
      GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
      return IoResult::kStopped;
    }
  }
  if (GetOverlappedResult(pipe, &overlapped, &bytes, TRUE))
    return IoResult::kDone;
  return GetLastError() == ERROR_MORE_DATA ? IoResult::kMoreData : IoResult::kFailed;
}

// Reads messages from the connected `pipe` until the client closes it; false when `stop`
// fired first.
bool ReadConnection(HANDLE pipe, HANDLE event, HANDLE stop, PipeServer::Connection& connection) {
  std::string message;
  for (;;) {
    char buffer[4096];
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    ResetEvent(event);
    const BOOL started = ReadFile(pipe, buffer, sizeof(buffer), nullptr, &overlapped);
    const DWORD error = started ? ERROR_SUCCESS : GetLastError();
    DWORD got = 0;
    const IoResult result = FinishIo(pipe, overlapped, started, error, stop, got);
    if (result == IoResult::kStopped)
      return false;
    if (result == IoResult::kFailed) {
      // ERROR_BROKEN_PIPE: the client closed its end.
      if (!message.empty())
        connection.messages.push_back(std::move(message));
      return true;
    }
    if (got > 0) {
      connection.bytes.append(buffer, got);
      message.append(buffer, got);
      connection.last_byte_at = Clock::now();
    }
    if (result == IoResult::kDone) {
      connection.messages.push_back(std::move(message));
      message.clear();
    }
  }
}

}  // namespace

class PipeServer::Platform {
 public:
  Platform() = default;
  ~Platform() {
    if (pending != INVALID_HANDLE_VALUE)
      CloseHandle(pending);
    for (HANDLE event : {stop, io_event}) {
      if (event)
        CloseHandle(event);
    }
  }
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // A new instance of the pipe; the first one must be the first of its name.
  HANDLE NewInstance(bool first) const {
    return CreateNamedPipeW(
        name.c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kBufferBytes, kBufferBytes, kDefaultWaitMs, nullptr);
  }

  std::wstring name;
  HANDLE stop = nullptr;                  // manual reset: set once, when the server goes away
  HANDLE io_event = nullptr;              // the serving thread's overlapped operations
  HANDLE pending = INVALID_HANDLE_VALUE;  // the instance waiting for the next client
};

PipeServer::PipeServer(std::string path, Mode mode)
    : path_(std::move(path)), mode_(mode), platform_(std::make_unique<Platform>()) {
  platform_->name = Utf8ToWide(path_);
  platform_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  platform_->io_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!platform_->stop || !platform_->io_event || platform_->name.empty())
    return;
  // FILE_FLAG_FIRST_PIPE_INSTANCE alone does not keep Wine from adding instances to another
  // server's pipe: a name that has instances (free or busy) is in use.
  if (WaitNamedPipeW(platform_->name.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT)
    return;
  platform_->pending = platform_->NewInstance(true);
  if (platform_->pending == INVALID_HANDLE_VALUE)
    return;
  listening_ = true;
  thread_ = std::thread(&PipeServer::Serve, this);
}

PipeServer::~PipeServer() {
  if (thread_.joinable()) {
    SetEvent(platform_->stop);
    thread_.join();
  }
}

void PipeServer::Serve() {
  Platform& platform = *platform_;
  while (platform.pending != INVALID_HANDLE_VALUE) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = platform.io_event;
    ResetEvent(platform.io_event);
    const BOOL started = ConnectNamedPipe(platform.pending, &overlapped);
    const DWORD error = started ? ERROR_SUCCESS : GetLastError();
    // ERROR_PIPE_CONNECTED: a client came between creation and this call; ERROR_NO_DATA: it
    // has even closed its end again. Both are connections.
    if (started || (error != ERROR_PIPE_CONNECTED && error != ERROR_NO_DATA)) {
      DWORD ignored = 0;
      const IoResult result =
          FinishIo(platform.pending, overlapped, started, error, platform.stop, ignored);
      if (result == IoResult::kStopped)
        return;
      if (result == IoResult::kFailed) {
        // Not a connection: leave the instance to the destructor and serve no more.
        return;
      }
    }
    HANDLE current = platform.pending;
    platform.pending = platform.NewInstance(false);

    Connection connection;
    connection.last_byte_at = Clock::now();
    const bool keep_serving = mode_ == Mode::kCloseAtOnce ||
                              ReadConnection(current, platform.io_event, platform.stop, connection);
    DisconnectNamedPipe(current);
    CloseHandle(current);
    connection.closed_at = Clock::now();
    Record(std::move(connection));
    if (!keep_serving)
      return;
  }
}

}  // namespace quarn::test
