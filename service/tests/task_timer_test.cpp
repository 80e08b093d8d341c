// The module's minute tick: what it starts, when, and how it keeps its timer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "service/local_router_thread.h"
#include "service/qv_service.h"
#include "service/remote_router_thread.h"
#include "testing/fake_clock.h"
#include "testing/fake_shutdown.h"
#include "testing/scoped_time_zone.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeShutdown;

// Keeps what each started thread was filled with, instead of running it.
class RecordingStarter : public TaskThreadStarter {
 public:
  void Start(TWorkerThread* thread) override {
    if (auto* remote = dynamic_cast<TRemoteRouterThread*>(thread)) {
      started.push_back("net " + remote->Model + " " + remote->Address + ":" + std::to_string(remote->Port) +
                        " " + remote->UserName + "/" + remote->Password + " " + remote->LoginLink + " " +
                        remote->RestartLink);
    } else if (auto* local = dynamic_cast<TLocalRouterThread*>(thread)) {
      std::string text = "serial " + std::to_string(local->PortIndex) + " " + std::to_string(local->BaudRate);
      for (const auto& c : local->Commands) text += " [" + c + "]";
      started.push_back(text);
    }
    delete thread;
  }
  std::vector<std::string> started;
};

class TaskTimerTest : public ::testing::Test {
 protected:
  // A started service whose task file holds `lines`, with the clock at `start`.
  std::unique_ptr<TQVService> StartService(const std::string& lines, Clock::TimePoint start) {
    clock_.Set(start);
    testing::WriteFile(dir_.File("Task.qvt"), lines);
    ServiceOptions options;
    options.app_path = dir_.path().string();
    options.config.key_file = dir_.File("machine.key");
    options.config.router_file_key = "12345678";
    options.clock = &clock_;
    options.shutdown = &shutdown_;
    options.thread_starter = &starter_;
    auto service = std::make_unique<TQVService>(std::move(options));
    std::string error;
    EXPECT_TRUE(service->ServiceCreate(&error)) << error;
    service->Routers() = {"0,Office Gateway,/login.htm,/reboot.htm"};
    EXPECT_TRUE(service->ServiceStart(&error)) << error;
    return service;
  }

  // A tick delivered with the clock at `t`.
  void TickAt(TQVService& service, Clock::TimePoint t) {
    clock_.Set(t);
    service.TaskTimerOnTimer();
  }

  static Clock::TimePoint At(int hour, int minute, int second, int ms = 0) {
    return FromLocal(2026, 3, 2, hour, minute, second) + std::chrono::milliseconds(ms);
  }

  testing::ScopedTimeZone utc_{"UTC"};  // first: the times below are read in it
  testing::TempDir dir_;
  FakeClock clock_{At(0, 0, 0)};
  FakeShutdown shutdown_;
  RecordingStarter starter_;

};

TEST_F(TaskTimerTest, DueTasksStartInListOrderWithTheirValues) {
  auto service = StartService(
      "1,3,1,2010,1,1,7,15,1,restart,\r\n"
      "1,1,1,2010,1,1,7,15,0,net,office gateway,10.0.0.1,8080,admin,secret\r\n"
      "0,3,1,2010,1,1,7,15,0,inactive,\r\n"
      "1,2,1,2010,1,1,7,15,0,serial,7,19200,8,0,0,reboot,y\r\n"
      "1,3,1,2010,1,1,7,15,2,two turns off,\r\n"
      "1,3,1,2010,1,1,7,15,yes,a word turns off,\r\n"
      "1,3,1,2010,1,1,7,16,1,later,\r\n",
      At(7, 14, 30));
  ASSERT_TRUE(service->TaskTimer().isActive());
  EXPECT_NEAR(service->TaskTimer().remainingTime(), 30000, 200);

  TickAt(*service, At(7, 15, 0, 20));
  EXPECT_EQ(shutdown_.calls(), (std::vector<std::string>{"privilege", "exit 6 0", "privilege", "exit 12 0",
                                                         "privilege", "exit 12 0"}));
  EXPECT_EQ(starter_.started, (std::vector<std::string>{
                                  "net office gateway 10.0.0.1:8080 admin/secret /login.htm /reboot.htm",
                                  "serial 7 19200 [reboot] [y]"}));
  EXPECT_TRUE(service->TaskTimer().isActive()) << "the tick arms the next one";
  EXPECT_NEAR(service->TaskTimer().remainingTime(), 60000, 200);
  EXPECT_TRUE(service->Tasks()[0].Active);
}

TEST_F(TaskTimerTest, FirstTickNeverRunsTheMinuteTheTimerWasSwitchedOnIn) {
  auto service = StartService("1,3,1,2010,1,1,7,15,1,restart,\r\n", At(7, 15, 10));
  TickAt(*service, At(7, 15, 59, 990));  // an early tick
  EXPECT_TRUE(service->TaskTimer().isActive());
  TickAt(*service, At(7, 16, 0, 20));
  EXPECT_TRUE(shutdown_.calls().empty());
}

TEST_F(TaskTimerTest, LateTickRunsTheSkippedMinuteOnce) {
  auto service = StartService(
      "1,3,1,2010,1,1,7,15,1,restart,\r\n"
      "1,3,1,2010,1,1,7,16,0,off,\r\n",
      At(7, 14, 40));
  TickAt(*service, At(7, 16, 3));  // the 07:15 tick came a minute late
  EXPECT_EQ(shutdown_.calls(), (std::vector<std::string>{"privilege", "exit 6 0", "privilege", "exit 12 0"}));
  shutdown_.clear();
  TickAt(*service, At(7, 16, 30));
  TickAt(*service, At(7, 17, 0, 20));
  EXPECT_TRUE(shutdown_.calls().empty()) << "no minute runs twice";
}

TEST_F(TaskTimerTest, PausedOrStoppedServiceStartsNothingAndKeepsTheTimerOff) {
  for (bool stop : {false, true}) {
    shutdown_.clear();
    auto service = StartService("1,3,1,2010,1,1,7,15,1,restart,\r\n", At(7, 14, 30));
    stop ? service->ServiceStop() : service->ServicePause();
    EXPECT_FALSE(service->TaskTimer().isActive());
    // A tick already on its way when the request came.
    TickAt(*service, At(7, 15, 0, 20));
    EXPECT_TRUE(shutdown_.calls().empty());
    EXPECT_FALSE(service->TaskTimer().isActive());
    service->TaskTimerOnWhenTaskActive();  // what a command served after the request would do
    EXPECT_FALSE(service->TaskTimer().isActive());
  }
}

TEST_F(TaskTimerTest, ContinueSwitchesOnAfreshWithoutRunningTheCurrentMinute) {
  auto service = StartService("1,3,1,2010,1,1,7,15,1,restart,\r\n", At(7, 10, 0));
  service->ServicePause();
  clock_.Set(At(7, 15, 5));
  service->ServiceContinue();
  ASSERT_TRUE(service->TaskTimer().isActive());
  TickAt(*service, At(7, 16, 0, 20));
  EXPECT_TRUE(shutdown_.calls().empty());
}

TEST_F(TaskTimerTest, FailingShutdownCommandIsSilentAndTheNextTickRuns) {
  auto real = MakeLinuxShutdown([&] {
    QvConfig c;
    c.reboot_command = dir_.File("no-such-reboot-program");
    return c;
  }());
  clock_.Set(At(7, 14, 30));
  testing::WriteFile(dir_.File("Task.qvt"),
                     "1,3,1,2010,1,1,7,15,1,restart,\r\n1,1,1,2010,1,1,7,16,0,net,m,10.0.0.9,80,,\r\n");
  ServiceOptions options;
  options.app_path = dir_.path().string();
  options.config.key_file = dir_.File("machine.key");
  options.clock = &clock_;
  options.shutdown = real.get();
  options.thread_starter = &starter_;
  TQVService service(std::move(options));
  std::string error;
  ASSERT_TRUE(service.ServiceCreate(&error) && service.ServiceStart(&error)) << error;
  TickAt(service, At(7, 15, 0, 20));
  EXPECT_TRUE(service.TaskTimer().isActive());
  TickAt(service, At(7, 16, 0, 20));
  EXPECT_EQ(starter_.started.size(), 1u);
}

// The real timer, with the clock running: the tick comes just after the
// minute starts, not a whole minute after switching on.
TEST_F(TaskTimerTest, RealTimerFiresJustPastTheMinute) {
  auto service = StartService("1,3,1,2010,1,1,7,15,1,restart,\r\n", At(7, 14, 59, 700));
  clock_.Run();
  QElapsedTimer waited;
  waited.start();
  while (shutdown_.calls().empty() && waited.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  EXPECT_EQ(shutdown_.calls(), (std::vector<std::string>{"privilege", "exit 6 0"}));
  EXPECT_GE(waited.elapsed(), 250);
  EXPECT_LT(waited.elapsed(), 2000);
}

}  // namespace
}  // namespace qv
