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

// The real layer, with commands that only record what they were asked: each
// writes its first argument to the log once the test creates the file
// "release" (or after a minute).
class LinuxShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = dir_.File("record.sh");
    testing::WriteFile(script_, "#!/bin/sh\ni=0\nwhile [ ! -e \"" + Release() + "\" ] && [ $i -lt 600 ]; do\n" +
                                    "  sleep 0.1\n  i=$((i+1))\ndone\necho \"$1\" >> \"" + Log() + "\"\n");
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    commands_.reboot = script_ + " reboot";
    commands_.power_off = script_ + "   poweroff   ";
    commands_.log_off = script_ + " logoff";
  }

  std::string Log() const { return dir_.File("log"); }
  std::string Release() const { return dir_.File("release"); }

  std::string WaitForLog(std::size_t lines) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string log = testing::ReadFile(Log());
      if (static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) >= lines) return log;
      std::this_thread::sleep_for(10ms);
    }
    return testing::ReadFile(Log());
  }

  testing::TempDir dir_;
  std::string script_;
  ShutdownCommands commands_;
};

TEST_F(LinuxShutdownTest, AnswersAsTheNtFamily) {
  EXPECT_EQ(MakeLinuxShutdown({})->GetVersion() & 0x80000000u, 0u);
}

// The request returns while the command still runs: the command cannot end
// before the test releases it, which it does only after the request returned.
TEST_F(LinuxShutdownTest, FlagsChooseTheCommandAndTheRequestDoesNotWaitForIt) {
  const struct {
    std::uint32_t flags;
    const char* expected;
  } cases[] = {
      {kEwxReboot | kEwxForce, "reboot\n"},
      {kEwxLogOff, "logoff\n"},
      {kEwxPowerOff | kEwxForce, "poweroff\n"},
  };
  auto layer = MakeLinuxShutdown(commands_);
  for (const auto& c : cases) {
    std::filesystem::remove(Log());
    std::filesystem::remove(Release());
    layer->ExitWindowsEx(c.flags, 0);
    EXPECT_FALSE(std::filesystem::exists(Log())) << "the request waited for the command to end";
    testing::WriteFile(Release(), "");
    EXPECT_EQ(WaitForLog(1), c.expected);
  }
}

TEST_F(LinuxShutdownTest, MissingOrEmptyCommandIsSilent) {
  testing::WriteFile(Release(), "");
  commands_.reboot = dir_.File("no-such-program") + " now";
  commands_.power_off = "   ";
  auto layer = MakeLinuxShutdown(commands_);
  layer->ExitWindowsEx(kEwxReboot | kEwxForce, 0);
  layer->ExitWindowsEx(kEwxPowerOff | kEwxForce, 0);
  layer->EnableShutdownPrivilege();
  // The working command after them shows the layer went on and ran only it.
  layer->ExitWindowsEx(kEwxLogOff, 0);
  EXPECT_EQ(WaitForLog(1), "logoff\n");
}

}  // namespace
}  // namespace qv
