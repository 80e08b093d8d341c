// Test support: the environment that starts a child process's wall clock at a
// chosen moment (then running on in real time) through libfaketime, in UTC.
// Timed waits keep the real monotonic clock, so threads never hang.
#pragma once

#include <cstdlib>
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
  // A program built with AddressSanitizer refuses to start with a library
  // preloaded ahead of its runtime unless told not to check.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
  return {{"LD_PRELOAD", kFakeTimeLibrary},
          {"FAKETIME", "@" + start},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
          {"TZ", "UTC"},
          {"ASAN_OPTIONS", asan_options}};
}

}  // namespace qv::testing
