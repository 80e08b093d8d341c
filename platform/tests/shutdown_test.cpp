#include "platform/shutdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "testing/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The real layer, with commands that only record what they were asked.
class LinuxShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = dir_.File("record.sh");
    testing::WriteFile(script_, "#!/bin/sh\nsleep \"$2\"\necho \"$1\" >> \"" + dir_.File("log") + "\"\n");
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    config_.reboot_command = script_ + " reboot 0";
    config_.power_off_command = script_ + "   poweroff   1";
    config_.log_off_command = script_ + " logoff 0";
  }

  std::string WaitForLog(std::size_t lines) {
    for (int i = 0; i < 300; ++i) {
      const std::string log = testing::ReadFile(dir_.File("log"));
      if (static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) >= lines) return log;
      std::this_thread::sleep_for(10ms);
    }
    return testing::ReadFile(dir_.File("log"));
  }

  testing::TempDir dir_;
  std::string script_;
  QvConfig config_;
};

TEST_F(LinuxShutdownTest, AnswersAsTheNtFamily) {
  EXPECT_EQ(MakeLinuxShutdown(config_)->GetVersion() & 0x80000000u, 0u);
}

TEST_F(LinuxShutdownTest, FlagsChooseTheConfiguredCommand) {
  const struct {
    std::uint32_t flags;
    const char* expected;
  } cases[] = {
      {kEwxReboot | kEwxForce, "reboot\n"},
      {kEwxLogOff, "logoff\n"},
      {kEwxPowerOff | kEwxForce, "poweroff\n"},
  };
  auto layer = MakeLinuxShutdown(config_);
  for (const auto& c : cases) {
    std::filesystem::remove(dir_.File("log"));
    const auto start = std::chrono::steady_clock::now();
    layer->ExitWindowsEx(c.flags, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "the request must not wait for the command";
    EXPECT_EQ(WaitForLog(1), c.expected);
  }
}

TEST_F(LinuxShutdownTest, MissingOrEmptyCommandIsSilent) {
  config_.reboot_command = dir_.File("no-such-program") + " now";
  config_.power_off_command = "   ";
  auto layer = MakeLinuxShutdown(config_);
  layer->ExitWindowsEx(kEwxReboot | kEwxForce, 0);
  layer->ExitWindowsEx(kEwxPowerOff | kEwxForce, 0);
  layer->EnableShutdownPrivilege();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("log")));
}

}  // namespace
}  // namespace qv
