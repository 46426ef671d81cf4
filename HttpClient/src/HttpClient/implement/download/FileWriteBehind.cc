/*
 * Takes bytes from the thread that calls Append and writes them to a file on a second thread,
 * through a ring buffer. Append copies in behind the queued range and Run writes from its front;
 * the counters change under mutex_, while copying and writing go on without it. Start comes before
 * Append, and Finish drains the queue, joins the thread and tells whether every write was
 * complete.
 */
#include "HttpClient/implement/download/FileWriteBehind.h"

#include <algorithm>
#include <cstring>
#include <utility>

FileWriteBehind::~FileWriteBehind() {
  Finish();
}

void FileWriteBehind::Start(FileHandle* file, WrittenFunction onWritten) {
  // Ends a run still going, since destroying a joinable std::thread would terminate the process.
  Finish();
  if (!buffer_)
    buffer_.reset(new char[kCapacity]);
  file_ = file;
  onWritten_ = std::move(onWritten);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = 0;
    count_ = 0;
    finishing_ = false;
    failed_ = false;
  }
  thread_ = std::make_unique<std::thread>([this] { Run(); });
}

bool FileWriteBehind::Append(const char* data, size_t count) {
  if (!thread_)
    return false;
  std::unique_lock<std::mutex> lock(mutex_);
  while (count > 0) {
    freed_.wait(lock, [this] { return count_ < kCapacity || failed_; });
    if (failed_)
      return false;
    const size_t tail = (head_ + count_) % kCapacity;
    // One piece never wraps. With a capacity of 10, head_ 2 and count_ 5, tail is 7 and 5 bytes
    // are free, but 3 fit before the end; the next pass goes on at 0.
    const size_t piece = std::min({count, kCapacity - count_, kCapacity - tail});
    // The free range is Append's own: the writer reads only what count_ covers.
    lock.unlock();
    std::memcpy(buffer_.get() + tail, data, piece);
    lock.lock();
    const size_t before = count_;
    count_ += piece;
    data += piece;
    count -= piece;
    // The writer waits for the first byte, then for a batch (or a pause).
    if (before == 0 || (before < kBatch && count_ >= kBatch))
      queued_.notify_one();
  }
  return true;
}

bool FileWriteBehind::Finish() {
  if (!thread_)
    return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  queued_.notify_one();
  thread_->join();
  thread_.reset();
  file_ = nullptr;
  onWritten_ = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  return !failed_;
}

void FileWriteBehind::Run() {
  for (;;) {
    size_t offset = 0;
    size_t length = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return count_ > 0 || finishing_; });
      if (count_ < kBatch && !finishing_)
        queued_.wait_for(lock, kLinger, [this] { return count_ >= kBatch || finishing_; });
      if (count_ == 0)
        return;  // finishing, nothing left
      offset = head_;
      // A wrapped range takes two passes. Its bytes stay in count_ until written, so Append cannot
      // overwrite them.
      length = std::min(count_, kCapacity - head_);
    }
    const size_t written = file_->Write(buffer_.get() + offset, length);
    // Runs on the writer thread without the lock; calling Finish from it would make the thread
    // join itself.
    if (written != 0)
      onWritten_(written);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      head_ = (head_ + written) % kCapacity;
      count_ -= written;
      // A short write ends the thread; the flag makes a waiting Append give up.
      if (written < length)
        failed_ = true;
    }
    freed_.notify_one();
    if (written < length)
      return;
  }
}
