#ifndef HTTPCLIENT_IMPLEMENT_DOWNLOAD_FILEWRITEBEHIND_H_
#define HTTPCLIENT_IMPLEMENT_DOWNLOAD_FILEWRITEBEHIND_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "HttpClient/implement/platform/FileUtil.h"

// Writes a transfer's bytes to its file on a thread of its own, so that receiving the next
// bytes and writing the last ones overlap: on a fast link both cost about as much, and one
// thread doing both leaves the socket full while it writes. The writes are large (a batch
// of what has queued up) and a pause in the arrivals writes what is queued within
// kLinger, so a slow link's bytes still reach the disk soon after they come.
//
// A byte is reported only once a write has put it on disk (`onWritten` runs on the writing
// thread after each write), so a count built on the reports never claims a byte not there.
//
// Used by one owner thread (Start, Append, Finish); the writing thread touches only the
// queue, under the lock, and the file while it is running.
class FileWriteBehind {
 public:
  // Told the bytes each write put on disk, on the writing thread.
  using WrittenFunction = std::function<void(size_t bytes)>;

  static constexpr size_t kCapacity = 2 * 1024 * 1024;
  static constexpr size_t kBatch = 256 * 1024;
  static constexpr std::chrono::milliseconds kLinger{20};

  FileWriteBehind() = default;
  ~FileWriteBehind();  // Finish
  FileWriteBehind(const FileWriteBehind&) = delete;
  FileWriteBehind& operator=(const FileWriteBehind&) = delete;

  // Starts writing to `file` (open, unbuffered, owned by the caller until Finish).
  void Start(FileHandle* file, WrittenFunction onWritten);
  bool running() const { return thread_ != nullptr; }
  // Queues a copy of `count` bytes, waiting while the queue is full. False, with nothing
  // queued, once a write has fallen short or when not running.
  bool Append(const char* data, size_t count);
  // Writes everything queued and ends the thread. False when a write fell short.
  bool Finish();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable queued_;  // the writing thread waits for bytes or the end
  std::condition_variable freed_;   // Append waits for room
  size_t head_ = 0;                 // guarded by mutex_: the first queued byte
  size_t count_ = 0;                // guarded by mutex_: bytes queued
  bool finishing_ = false;          // guarded by mutex_
  bool failed_ = false;             // guarded by mutex_

  // Kept across runs; the queued range belongs to the writing thread, the rest to Append.
  std::unique_ptr<char[]> buffer_;
  FileHandle* file_ = nullptr;
  WrittenFunction onWritten_;
  std::unique_ptr<std::thread> thread_;
};

#endif  // HTTPCLIENT_IMPLEMENT_DOWNLOAD_FILEWRITEBEHIND_H_
