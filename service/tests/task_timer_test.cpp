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
    options.config.pipe_directory = dir_.File("pipe");  // its own pipe: tests run side by side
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
      "1,1,1,2010,1,1,7,15,0,net,office gateway,127.0.0.1,8080,admin,secret\r\n"
      "0,3,1,2010,1,1,7,15,0,inactive,\r\n"
      "1,2,1,2010,1,1,7,15,0,serial,7,19200,8,0,0,reboot,y\r\n"
      "1,3,1,2010,1,1,7,15,2,two turns off,\r\n"
      "1,3,1,2010,1,1,7,15,yes,a word turns off,\r\n"
      "1,3,1,2010,1,1,7,16,1,later,\r\n",
      At(7, 14, 30));
  ASSERT_TRUE(service->TaskTimer().isActive());
  // Armed for just past 07:15:00, not for a minute after switching on.
  EXPECT_LE(service->TaskTimer().remainingTime(), 30020);
  EXPECT_GT(service->TaskTimer().remainingTime(), 20000);

  TickAt(*service, At(7, 15, 0, 20));
  EXPECT_EQ(shutdown_.calls(), (std::vector<std::string>{"privilege", "exit 6 0", "privilege", "exit 12 0",
                                                         "privilege", "exit 12 0"}));
  EXPECT_EQ(starter_.started, (std::vector<std::string>{
                                  "net office gateway 127.0.0.1:8080 admin/secret /login.htm /reboot.htm",
                                  "serial 7 19200 [reboot] [y]"}));
  EXPECT_TRUE(service->TaskTimer().isActive()) << "the tick arms the next one";
  EXPECT_LE(service->TaskTimer().remainingTime(), 60000);
  EXPECT_GT(service->TaskTimer().remainingTime(), 50000);
  EXPECT_TRUE(service->Tasks()[0].Active);
}

TEST_F(TaskTimerTest, FirstTickNeverRunsTheMinuteTheTimerWasSwitchedOnIn) {
  // The 07:16 task shows that the tick ran and checked its minute.
  auto service = StartService("1,3,1,2010,1,1,7,15,1,restart,\r\n1,3,1,2010,1,1,7,16,0,off,\r\n", At(7, 15, 10));
  TickAt(*service, At(7, 15, 59, 990));  // an early tick
  EXPECT_TRUE(service->TaskTimer().isActive());
  TickAt(*service, At(7, 16, 0, 20));
  EXPECT_EQ(shutdown_.calls(), (std::vector<std::string>{"privilege", "exit 12 0"})) << "07:16 only";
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
    auto service = StartService("1,3,1,2010,1,1,7,15,1,restart,\r\n1,3,1,2010,1,1,7,17,0,off,\r\n",
                                At(7, 14, 30));
    stop ? service->ServiceStop() : service->ServicePause();
    EXPECT_FALSE(service->TaskTimer().isActive());
    // A tick already on its way when the request came.
    TickAt(*service, At(7, 15, 0, 20));
    EXPECT_TRUE(shutdown_.calls().empty());
    EXPECT_FALSE(service->TaskTimer().isActive());
    service->TaskTimerOnWhenTaskActive();  // what a command served after the request would do
    EXPECT_FALSE(service->TaskTimer().isActive());
    if (!stop) {
      // Continued, the same service runs its next due task: the ticks above
      // were refused, not lost.
      clock_.Set(At(7, 16, 10));
      service->ServiceContinue();
      TickAt(*service, At(7, 17, 0, 20));
      EXPECT_EQ(shutdown_.calls(), (std::vector<std::string>{"privilege", "exit 12 0"}));
    }
  }
}

TEST_F(TaskTimerTest, ContinueSwitchesOnAfreshWithoutRunningTheCurrentMinute) {
  auto service = StartService("1,3,1,2010,1,1,7,15,1,restart,\r\n1,3,1,2010,1,1,7,16,0,off,\r\n", At(7, 10, 0));
  service->ServicePause();
  clock_.Set(At(7, 15, 5));
  service->ServiceContinue();
  ASSERT_TRUE(service->TaskTimer().isActive());
  TickAt(*service, At(7, 16, 0, 20));
  EXPECT_EQ(shutdown_.calls(), (std::vector<std::string>{"privilege", "exit 12 0"})) << "07:16 only";
}

// The real shutdown layer, with programs that do not exist for all three
// requests: a refused shutdown changes nothing.
TEST_F(TaskTimerTest, FailingShutdownCommandIsSilentAndTheNextTickRuns) {
  auto real = MakeLinuxShutdown({dir_.File("no-such-reboot-program"), dir_.File("no-such-power-off-program"),
                                 dir_.File("no-such-log-off-program")});
  clock_.Set(At(7, 14, 30));
  testing::WriteFile(dir_.File("Task.qvt"),
                     "1,3,1,2010,1,1,7,15,1,restart,\r\n1,1,1,2010,1,1,7,16,0,net,m,127.0.0.1,80,,\r\n");
  ServiceOptions options;
  options.app_path = dir_.path().string();
  options.config.key_file = dir_.File("machine.key");
  options.config.pipe_directory = dir_.File("pipe");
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

// Berlin's rules written out, so no time zone database is needed: CET, and
// CEST from the last Sunday of March at 02:00 to the last Sunday of October
// at 03:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// The module's ticks minute by minute, as its timer delivers them, on the
// days the clock is set forward and back: a local time that does not occur
// starts nothing, one that occurs twice starts its tasks twice.
TEST_F(TaskTimerTest, DaylightSavingDaysFollowTheLocalClock) {
  testing::ScopedTimeZone berlin(kBerlin);
  const std::string tasks =
      "1,2,1,2010,1,1,1,59,0,d,0,9600,8,0,0,01:59\r\n"
      "1,2,1,2010,1,1,2,0,0,d,0,9600,8,0,0,02:00\r\n"
      "1,2,1,2010,1,1,2,30,0,d,0,9600,8,0,0,02:30\r\n"
      "1,2,1,2010,1,1,3,0,0,d,0,9600,8,0,0,03:00\r\n";
  // Each start as "<local time of the tick> <the task's own label>".
  const auto run = [&](Clock::TimePoint from, std::chrono::hours length) {
    starter_.started.clear();
    auto service = StartService(tasks, from);
    std::vector<std::string> starts;
    for (Clock::TimePoint now = from; now < from + length;) {
      now += MinuteTracker::DelayToNextMinute(now);
      const std::size_t before = starter_.started.size();
      TickAt(*service, now);
      const LocalDateTime local = ToLocal(now);
      char stamp[8];
      std::snprintf(stamp, sizeof stamp, "%02d:%02d", local.hour, local.minute);
      for (std::size_t i = before; i < starter_.started.size(); ++i) {
        starts.push_back(std::string(stamp) + " " + starter_.started[i].substr(starter_.started[i].find('[')));
      }
    }
    return starts;
  };
  using V = std::vector<std::string>;
  // 28 March 2027: 01:59 CET is followed by 03:00 CEST.
  EXPECT_EQ(run(FromLocal(2027, 3, 28, 1, 0), std::chrono::hours(3)), (V{"01:59 [01:59]", "03:00 [03:00]"}));
  // 31 October 2027: 02:59 CEST is followed by 02:00 CET.
  EXPECT_EQ(run(FromLocal(2027, 10, 31, 1, 0), std::chrono::hours(4)),
            (V{"01:59 [01:59]", "02:00 [02:00]", "02:30 [02:30]", "02:00 [02:00]", "02:30 [02:30]",
               "03:00 [03:00]"}));
}

// The real timer, with the clock running: the tick comes just after the
// minute starts, not a whole minute after switching on.
TEST_F(TaskTimerTest, RealTimerFiresJustPastTheMinute) {
  auto service = StartService("1,3,1,2010,1,1,7,15,1,restart,\r\n", At(7, 14, 59, 700));
  clock_.Run();
  QElapsedTimer waited;
  waited.start();
  while (shutdown_.calls().empty() && waited.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  EXPECT_EQ(shutdown_.calls(), (std::vector<std::string>{"privilege", "exit 6 0"}));
  EXPECT_GE(waited.elapsed(), 250) << "not before the minute";
  // Well before a whole minute, which a timer armed for 60 s would take.
  EXPECT_LT(clock_.Now(), At(7, 15, 30));
}

}  // namespace
}  // namespace qv
