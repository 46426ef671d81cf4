#ifndef BASE_TIME_TIME_UTIL_H_
#define BASE_TIME_TIME_UTIL_H_

#include <cstdint>

namespace base {

// A moment in the local time zone.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

LocalTime LocalTimeNow();

// Milliseconds since the system started, wrapping around after 2^32 like a 32-bit counter.
uint32_t TickCount();

}  // namespace base

#endif  // BASE_TIME_TIME_UTIL_H_
