#include "base/time/time_util.h"

#include <windows.h>

namespace base {

LocalTime LocalTimeNow() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  LocalTime result;
  result.year = local.wYear;
  result.month = local.wMonth;
  result.day = local.wDay;
  result.hour = local.wHour;
  result.minute = local.wMinute;
  result.second = local.wSecond;
  result.millisecond = local.wMilliseconds;
  return result;
}

uint32_t TickCount() {
  // The 32-bit counter on purpose: it wraps after 49.7 days, as the header promises.
  return GetTickCount();
}

}  // namespace base
