// Test support: the environment that starts a child process's wall clock at a
// chosen moment (then running on in real time) through libfaketime, in UTC.
// Timed waits keep the real monotonic clock, so threads never hang.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qv::testing {

inline constexpr const char* kFakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// `start` is "YYYY-MM-DD hh:mm:ss".
inline std::vector<std::pair<std::string, std::string>> FakeWallClockEnv(const std::string& start) {
  if (!std::filesystem::exists(kFakeTimeLibrary)) {
    throw std::runtime_error(std::string("libfaketime is missing: ") + kFakeTimeLibrary);
  }
  // In a sanitizer build the preloaded library comes before the sanitizer's
  // runtime, which then refuses to start unless told that this is fine.
  return {{"LD_PRELOAD", kFakeTimeLibrary},
          {"FAKETIME", "@" + start},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
          {"TZ", "UTC"},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
}

}  // namespace qv::testing
