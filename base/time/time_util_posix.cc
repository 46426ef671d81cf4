#include "base/time/time_util.h"

#include <time.h>

namespace base {

LocalTime LocalTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  LocalTime result;
  result.year = local.tm_year + 1900;
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  // A leap second (60) is shown as it comes; the log's two digits hold it.
  result.second = local.tm_sec;
  result.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return result;
}

uint32_t TickCount() {
  timespec since_boot{};
  clock_gettime(CLOCK_BOOTTIME, &since_boot);
  const uint64_t ms = static_cast<uint64_t>(since_boot.tv_sec) * 1000u +
                      static_cast<uint64_t>(since_boot.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

}  // namespace base
