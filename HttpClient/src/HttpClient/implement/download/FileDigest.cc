#include "HttpClient/implement/download/FileDigest.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Large enough that the calls cost nothing beside the digest.
constexpr size_t kReadSize = 1024 * 1024;

struct Slot {
  std::unique_ptr<char[]> data{new char[kReadSize]};
  size_t size = 0;
  bool full = false;  // guarded by the shared lock: read, not hashed yet
};

}  // namespace

void Md5RestOfFile(FileHandle& file, Md5& digest, uint64_t* hashed) {
  std::array<Slot, 2> slots;
  std::mutex mutex;
  std::condition_variable changed;

  std::thread reader([&] {
    for (size_t i = 0;; ++i) {
      Slot& slot = slots[i % slots.size()];
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !slot.full; });
      }
      // The slot is the reader's own until it is marked full.
      const size_t read = file.Read(slot.data.get(), kReadSize);
      {
        std::lock_guard<std::mutex> lock(mutex);
        slot.size = read;
        slot.full = true;
      }
      changed.notify_all();
      if (read == 0)
        return;  // the end, or a read that failed
    }
  });

  for (size_t i = 0;; ++i) {
    Slot& slot = slots[i % slots.size()];
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return slot.full; });
    }
    if (slot.size == 0)
      break;
    digest.Update(slot.data.get(), slot.size);
    *hashed += slot.size;
    {
      std::lock_guard<std::mutex> lock(mutex);
      slot.full = false;
    }
    changed.notify_all();
  }
  // The reader ended with the empty slot just seen.
  reader.join();
}
