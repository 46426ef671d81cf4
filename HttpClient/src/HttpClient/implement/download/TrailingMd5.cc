#include "HttpClient/implement/download/TrailingMd5.h"

#include <algorithm>

namespace {

// Reads large enough that the calls cost nothing beside the digest, small enough to stay
// close behind the writer.
constexpr size_t kReadSize = 1024 * 1024;

}  // namespace

TrailingMd5::~TrailingMd5() {
  Cancel();
}

bool TrailingMd5::Start(const std::string& path, const Md5& digest, uint64_t hashed) {
  Cancel();
  std::string error;
  if (!file_.OpenRegular(path, "rb", &error))
    return false;
  if (!file_.Seek(static_cast<int64_t>(hashed))) {
    file_.Close();
    return false;
  }
  digest_ = digest;
  hashed_ = hashed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    written_ = hashed;
    draining_ = false;
    cancelled_ = false;
    failed_ = false;
  }
  thread_ = std::make_unique<std::thread>([this] { Run(); });
  return true;
}

void TrailingMd5::Written(uint64_t size) {
  if (!thread_)
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    written_ = size;
  }
  wake_.notify_one();
}

bool TrailingMd5::Finish(Md5* digest, uint64_t* hashed) {
  if (!thread_)
    return false;
  Stop(true);
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_ || hashed_ != written_)
    return false;
  *digest = digest_;
  *hashed = hashed_;
  return true;
}

void TrailingMd5::Cancel() {
  if (thread_)
    Stop(false);
}

void TrailingMd5::Stop(bool drain) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drain)
      draining_ = true;
    else
      cancelled_ = true;
  }
  wake_.notify_one();
  thread_->join();
  thread_.reset();
  file_.Close();
}

void TrailingMd5::Run() {
  std::unique_ptr<char[]> buffer(new char[kReadSize]);
  for (;;) {
    uint64_t target = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return cancelled_ || draining_ || written_ > hashed_; });
      if (cancelled_ || (draining_ && written_ <= hashed_))
        return;
      target = written_;
    }
    while (hashed_ < target) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadSize, target - hashed_));
      const size_t read = file_.Read(buffer.get(), want);
      if (read == 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
        return;
      }
      digest_.Update(buffer.get(), read);
      hashed_ += read;
    }
  }
}
