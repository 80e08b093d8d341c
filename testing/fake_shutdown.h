// Test support: a shutdown layer that records what it was asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shutdown.h"

namespace qv::testing {

class FakeShutdown : public ShutdownLayer {
 public:
  explicit FakeShutdown(std::uint32_t version = 0x0000000A) : version_(version) {}

  std::uint32_t GetVersion() override { return version_; }
  void EnableShutdownPrivilege() override { calls_.push_back("privilege"); }
  void ExitWindowsEx(std::uint32_t flags, std::uint32_t reason) override {
    calls_.push_back("exit " + std::to_string(flags) + " " + std::to_string(reason));
  }

  // Every call in order: "privilege", or "exit <flags> <reason>".
  const std::vector<std::string>& calls() const { return calls_; }
  void clear() { calls_.clear(); }

 private:
  std::uint32_t version_;
  std::vector<std::string> calls_;
};

}  // namespace qv::testing
