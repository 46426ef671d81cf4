#include "chrome/installer/quarn_updater/library_log.h"

#include <mutex>

#include "base/logging/log_escape.h"
#include "base/logging/logging.h"

namespace {

// The library's latest ordinary line that no log line showed yet.
struct HeldLibraryLine {
  std::mutex lock;
  std::string text;  // guarded by `lock`; escaped, empty: none
};

HeldLibraryLine& TheHeldLibraryLine() {
  // Never destroyed: a library thread may still log while the process ends.
  static HeldLibraryLine* const held = new HeldLibraryLine;
  return *held;
}

}  // namespace

void KeepLibraryLogLine(const char* /*file*/,
                        int32_t /*line*/,
                        const char* function,
                        int32_t level,
                        const char* message) {
  const std::string text = base::EscapeForLog(std::string(function ? function : "") + ": " +
                                              std::string(message ? message : ""));
  if (level < 2) {
    HeldLibraryLine& held = TheHeldLibraryLine();
    std::lock_guard<std::mutex> guard(held.lock);
    held.text = text;
    return;
  }
  if (const std::string reason = TakeLibraryReason(); !reason.empty())
    LOG(INFO) << "HTTP library: " << reason;
  LOG(WARNING) << "HTTP library failure: " << text;
}

std::string TakeLibraryReason() {
  HeldLibraryLine& held = TheHeldLibraryLine();
  std::lock_guard<std::mutex> guard(held.lock);
  std::string text;
  text.swap(held.text);
  return text;
}
