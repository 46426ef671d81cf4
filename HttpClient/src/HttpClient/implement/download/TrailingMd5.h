#ifndef HTTPCLIENT_IMPLEMENT_DOWNLOAD_TRAILINGMD5_H_
#define HTTPCLIENT_IMPLEMENT_DOWNLOAD_TRAILINGMD5_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HttpClient/implement/platform/FileUtil.h"
#include "common/Md5.h"

// The MD5 of a file while another thread is writing it: a thread of its own reads back what
// the writer reports as written (from the page cache, just after it was written) and hashes
// it, so the digest runs beside the transfer instead of after it and costs the writer one
// call per write.
//
// Used by one owner thread (Start, Finish, Cancel); Written may come from the thread that
// writes the file, between a Start and the Finish or Cancel that follows it. The hashing
// thread only touches what the lock guards and its own file and digest until Finish or
// Cancel joined it.
class TrailingMd5 {
 public:
  TrailingMd5() = default;
  ~TrailingMd5();  // Cancel
  TrailingMd5(const TrailingMd5&) = delete;
  TrailingMd5& operator=(const TrailingMd5&) = delete;

  // Starts hashing the regular file `path` after the `hashed` bytes that `digest` already
  // covers. False (nothing started) when the file cannot be opened there.
  bool Start(const std::string& path, const Md5& digest, uint64_t hashed);
  bool running() const { return thread_ != nullptr; }
  // The writer has `size` bytes in the file now.
  void Written(uint64_t size);
  // Hashes what is left up to the last Written size, ends the thread and hands over the
  // digest and the bytes it covers. False when a read failed (the digest is then unusable).
  bool Finish(Md5* digest, uint64_t* hashed);
  // Ends the thread at once; what it hashed is dropped.
  void Cancel();

 private:
  void Run();
  void Stop(bool drain);

  std::mutex mutex_;
  std::condition_variable wake_;
  uint64_t written_ = 0;    // guarded by mutex_
  bool draining_ = false;   // guarded by mutex_: hash up to written_, then end
  bool cancelled_ = false;  // guarded by mutex_
  bool failed_ = false;     // guarded by mutex_

  // The hashing thread's own, handed over once it has been joined.
  FileHandle file_;
  Md5 digest_;
  uint64_t hashed_ = 0;
  std::unique_ptr<std::thread> thread_;
};

#endif  // HTTPCLIENT_IMPLEMENT_DOWNLOAD_TRAILINGMD5_H_
