// The wall clock, behind an interface so the scheduler can run a simulated
// month in milliseconds. Only main makes the real one.
#pragma once

#include <chrono>
#include <memory>

namespace qv {

// A moment broken into local calendar values; weekday 0 = Sunday .. 6 = Saturday.
struct LocalDateTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;
};

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  virtual ~Clock() = default;
  // The current time. May be called from any thread.
  virtual TimePoint Now() const = 0;
};

// The system clock.
std::unique_ptr<Clock> MakeSystemClock();

// `t` in the local time zone (the TZ rules in effect for the process).
LocalDateTime ToLocal(Clock::TimePoint t);

// The moment of a local date and time (for tests and arithmetic on minutes).
Clock::TimePoint FromLocal(int year, int month, int day, int hour, int minute, int second = 0);

}  // namespace qv
