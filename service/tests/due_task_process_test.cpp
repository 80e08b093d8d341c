// QVService as a real process whose wall clock starts a few seconds before a
// task's minute: the due task really runs, once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "testing/fake_wall_clock.h"
#include "testing/pty_device.h"
#include "testing/service_process.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;
using testing::ServiceProcess;
using testing::WriteFile;

// Five seconds before 07:15, so a slow start still switches the timer on
// before the task's minute.
constexpr const char* kStart = "2026-03-02 07:14:55";

TEST(DueTaskProcessTest, ComputerTaskMakesExactlyOneRebootRequest) {
  QV_SKIP_WITHOUT_BIN_DIR();
  testing::TempDir scratch;
  const std::string log = scratch.File("requests.log");
  const std::string recorder = scratch.File("record.sh");
  WriteFile(recorder, "#!/bin/sh\necho \"$1\" >> \"" + log + "\"\n");
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);

  ServiceProcess::Options options;
  options.reboot_command = recorder + " reboot";
  options.power_off_command = recorder + " poweroff";
  options.log_off_command = recorder + " logoff";
  options.env = testing::FakeWallClockEnv(kStart);
  ServiceProcess service(options);
  WriteFile(service.AppFile("Task.qvt"),
            "1,3,1,2010,1,1,7,15,1,restart at 07:15,\r\n"
            "0,3,1,2010,1,1,7,15,0,inactive,\r\n"
            "1,3,1,2010,1,1,7,16,0,off at 07:16,\r\n");
  service.Start();

  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (ReadFile(log).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(1500ms);  // room for a wrong second request
  EXPECT_EQ(ReadFile(log), "reboot\n");
  EXPECT_TRUE(service.Running()) << service.Stderr();
}

// A second copy started on the same data (a hand start beside the installed
// unit) would run every due task again: it says which process holds the
// data and ends before it reads or runs anything.
TEST(DueTaskProcessTest, SecondCopyOnTheSameDataEndsAndTheTaskRunsOnce) {
  QV_SKIP_WITHOUT_BIN_DIR();
  testing::TempDir scratch;
  const std::string log = scratch.File("requests.log");
  const std::string recorder = scratch.File("record.sh");
  WriteFile(recorder, "#!/bin/sh\necho \"$1\" >> \"" + log + "\"\n");
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);

  ServiceProcess::Options options;
  options.reboot_command = recorder + " reboot";
  options.power_off_command = recorder + " poweroff";
  options.env = testing::FakeWallClockEnv(kStart);
  ServiceProcess first(options);
  WriteFile(first.AppFile("Task.qvt"), "1,3,1,2010,1,1,7,15,1,restart at 07:15,\r\n");
  // Same program folder, a configuration of its own: only the data is shared.
  options.app_dir = first.AppDir();
  ServiceProcess second(options);

  first.Start();
  const std::string socket = first.PipeDirectory() + "/Quorvane";
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(std::filesystem::exists(socket)) << first.Stderr();
  second.Start();
  const std::optional<testing::ProcessExit> exit = second.WaitForExit(20s);
  EXPECT_TRUE(exit.has_value()) << "the second copy runs on";
  EXPECT_TRUE(exit && exit->exited && exit->code == 1) << second.Stderr();
  EXPECT_NE(second.Stderr().find("process " + std::to_string(first.pid())), std::string::npos) << second.Stderr();
  EXPECT_FALSE(std::filesystem::exists(second.PipeDirectory() + "/Quorvane")) << "its pipe was made";

  deadline = std::chrono::steady_clock::now() + 20s;
  while (ReadFile(log).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(1500ms);  // room for a wrong second request
  EXPECT_EQ(ReadFile(log), "reboot\n");
  EXPECT_TRUE(first.Running()) << first.Stderr();
}

TEST(DueTaskProcessTest, SerialTaskWritesItsLinesToThePortNamedCom1) {
  QV_SKIP_WITHOUT_BIN_DIR();
  testing::PtyDevice device;
  ServiceProcess::Options options;
  options.extra_conf = "[Serial]\nCOM1=" + device.path() + "\nCOM2=" + device.path() + ".none\n";
  options.env = testing::FakeWallClockEnv(kStart);
  ServiceProcess service(options);
  WriteFile(service.AppFile("Task.qvt"), "1,2,1,2010,1,1,7,15,0,console,0,9600,8,0,0,reboot,y\r\n");
  service.Start();

  ASSERT_TRUE(device.WaitForBytes(10, 20s)) << "received: " << device.Received() << service.Stderr();
  EXPECT_EQ(device.Received(), "\rreboot\ry\r");
  EXPECT_TRUE(device.WaitForClose(5s).has_value()) << "the port is closed after the last line";
}

}  // namespace
}  // namespace qv
