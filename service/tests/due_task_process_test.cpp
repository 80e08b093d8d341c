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

// Shutdown commands that only append their request to a log.
class ShutdownRecorder {
 public:
  ShutdownRecorder() {
    WriteFile(script_, "#!/bin/sh\necho \"$1\" >> \"" + log_ + "\"\n");
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
  }

  void Into(ServiceProcess::Options* options) const {
    options->reboot_command = script_ + " reboot";
    options->power_off_command = script_ + " poweroff";
    options->log_off_command = script_ + " logoff";
  }

  // The log once the first request came (20 s at most) and a wrong second
  // one had time to follow.
  std::string Requests() const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (ReadFile(log_).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(1500ms);
    return ReadFile(log_);
  }

 private:
  testing::TempDir scratch_;
  std::string log_ = scratch_.File("requests.log");
  std::string script_ = scratch_.File("record.sh");
};

TEST(DueTaskProcessTest, ComputerTaskMakesExactlyOneRebootRequest) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ShutdownRecorder recorder;
  ServiceProcess::Options options;
  recorder.Into(&options);
  options.env = testing::FakeWallClockEnv(kStart);
  ServiceProcess service(options);
  WriteFile(service.AppFile("Task.qvt"),
            "1,3,1,2010,1,1,7,15,1,restart at 07:15,\r\n"
            "0,3,1,2010,1,1,7,15,0,inactive,\r\n"
            "1,3,1,2010,1,1,7,16,0,off at 07:16,\r\n");
  service.Start();

  EXPECT_EQ(recorder.Requests(), "reboot\n");
  EXPECT_TRUE(service.Running()) << service.Stderr();
}

// A second copy started on the same data (a hand start beside the installed
// unit) would run every due task again: it says which process holds the
// data and ends before it reads or runs anything.
TEST(DueTaskProcessTest, SecondCopyOnTheSameDataEndsAndTheTaskRunsOnce) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ShutdownRecorder recorder;
  ServiceProcess::Options options;
  recorder.Into(&options);
  options.env = testing::FakeWallClockEnv(kStart);
  ServiceProcess first(options);
  WriteFile(first.AppFile("Task.qvt"), "1,3,1,2010,1,1,7,15,1,restart at 07:15,\r\n");
  // Same program folder, a configuration of its own: only the data is shared.
  options.app_dir = first.AppDir();
  ServiceProcess second(options);

  first.Start();
  const std::string socket = first.PipeDirectory() + "/Quorvane";
  const auto deadline = std::chrono::steady_clock::now() + 20s;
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

  EXPECT_EQ(recorder.Requests(), "reboot\n");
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
