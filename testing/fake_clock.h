// Test support: a clock that stands still until the test moves it, or, after
// Run(), moves on with real time from where it stands.
#pragma once

#include <chrono>

#include "platform/clock.h"

namespace qv::testing {

class FakeClock : public Clock {
 public:
  explicit FakeClock(TimePoint start) : now_(start) {}

  TimePoint Now() const override {
    if (!running_) return now_;
    return now_ + std::chrono::duration_cast<Clock::TimePoint::duration>(
                      std::chrono::steady_clock::now() - running_since_);
  }

  void Set(TimePoint t) {
    now_ = t;
    running_since_ = std::chrono::steady_clock::now();
  }
  void Run() {
    running_since_ = std::chrono::steady_clock::now();
    running_ = true;
  }

 private:
  TimePoint now_;
  bool running_ = false;
  std::chrono::steady_clock::time_point running_since_;
};

}  // namespace qv::testing
