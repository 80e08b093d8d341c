/*
 * Tests the scheduler against a fixed UTC zone. IsTaskDue decides whether one task matches one
 * local minute. MinuteTracker turns timer ticks into the minutes to check and aims the next tick.
 * RunDueTasks hands each due task to a TaskActions implementation. FillRemoteRouterThread and
 * FillLocalRouterThread parse a task's comma-separated Params into thread settings. The year-long
 * test chains the tracker and the pass the way a timer would, checking that every minute is
 * checked once and every task runs only in its own minutes.
 */
#include "service/scheduler.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "service/local_router_thread.h"
#include "service/remote_router_thread.h"
#include "testing/scoped_time_zone.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Builds an active task with the given schedule; the default action 3 is the computer action,
// which ComputerTasksChooseRestartOrTurnOff shows turning off unless ComputerRestart is set.
QVTaskRecord Task(std::uint16_t period, std::uint16_t day, std::uint16_t hour, std::uint16_t minute,
                  const std::string& description, std::uint16_t action = 3) {
  QVTaskRecord t;
  t.Active = true;
  t.Action = action;
  t.Period = period;
  t.Day = day;
  t.Hour = hour;
  t.Minute = minute;
  t.Description = description;
  return t;
}

// Formats "YYYY-MM-DD HH:MM", so substr(11) is the time and substr(5, 2) the month, as the tests
// below slice it.
std::string Stamp(const LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return buf;
}

// Records which task was handed to which action, and when.
class RecordingActions : public TaskActions {
 public:
  // Each override appends one tag, so the order of runs is the order RunDueTasks called the
  // actions.
  void StartNetworkRestart(const QVTaskRecord& task) override { runs.push_back("net " + task.Description); }
  void StartSerialRestart(const QVTaskRecord& task) override { runs.push_back("serial " + task.Description); }
  void RestartComputer(bool powerOff) override { runs.push_back(powerOff ? "off" : "restart"); }
  std::vector<std::string> runs;
};

class SchedulerTest : public ::testing::Test {
  testing::ScopedTimeZone utc_{"UTC"};
};

TEST_F(SchedulerTest, DueTestByPeriod) {
  // The last field is the weekday, 0 for Sunday: 31 January 2027 is a Sunday, so weekly day 0
  // matches, day 6 does not, and day 7 matches no weekday.
  const LocalDateTime sunday_jan31{2027, 1, 31, 7, 15, 0, 0};
  QVTaskRecord dated = Task(4, 31, 7, 15, "dated");
  dated.Year = 2027;
  dated.Month = 1;
  const struct {
    QVTaskRecord task;
    bool due;
  } cases[] = {
      {Task(1, 99, 7, 15, "daily"), true},
      {Task(1, 0, 7, 16, "daily, other minute"), false},
      {Task(1, 0, 8, 15, "daily, other hour"), false},
      {Task(2, 0, 7, 15, "weekly Sunday"), true},
      {Task(2, 6, 7, 15, "weekly Saturday"), false},
      {Task(3, 31, 7, 15, "monthly 31"), true},
      {Task(3, 30, 7, 15, "monthly 30"), false},
      {dated, true},
      {Task(4, 31, 7, 15, "dated, year 0"), false},
      {Task(9, 31, 7, 15, "unknown period is dated"), false},
      {Task(2, 7, 7, 15, "weekday 7 never"), false},
  };
  // Daily tasks ignore Day (99 still matches), monthly tasks compare the day of the month, and
  // dated tasks also need Year and Month, so year 0 never matches; period 9 behaves like a dated
  // task.
  for (const auto& c : cases) EXPECT_EQ(IsTaskDue(c.task, sunday_jan31), c.due) << c.task.Description;
}

// Drives the tracker and the pass the way the module's timer does, over a whole
// year of simulated ticks, with some ticks delivered late or early.
TEST_F(SchedulerTest, SimulatedYearRunsEveryTaskExactlyInItsMinute) {
  std::vector<QVTaskRecord> tasks = {
      Task(1, 0, 7, 15, "daily"),
      Task(2, 0, 9, 0, "sunday"),
      Task(2, 6, 9, 0, "saturday"),
      Task(3, 31, 0, 0, "monthly31"),
      Task(3, 30, 12, 0, "monthly30"),
      Task(4, 2, 7, 15, "dated"),
      Task(1, 0, 7, 15, "inactive"),
      Task(1, 0, 10, 10, "first"),
      Task(1, 0, 10, 10, "second"),
  };
  tasks[5].Year = 2027;
  tasks[5].Month = 3;
  tasks[6].Active = false;

  // Stamps each run with the minute being checked, so the counts below come from the minutes the
  // tracker handed out, not from tick times.
  struct Recorder : TaskActions {
    std::string minute;
    std::map<std::string, std::vector<std::string>> runs;  // description -> minutes
    std::vector<std::string> order;
    void StartNetworkRestart(const QVTaskRecord& t) override { Add(t); }
    void StartSerialRestart(const QVTaskRecord& t) override { Add(t); }
    void RestartComputer(bool) override {}
    void Add(const QVTaskRecord& t) {
      runs[t.Description].push_back(minute);
      order.push_back(t.Description);
    }
  } recorder;
  // Action 1 dispatches to StartNetworkRestart, so every active task lands in Add.
  for (auto& t : tasks) t.Action = 1;  // route through the recording network action

  MinuteTracker tracker;
  // Switched on half a minute into 00:00, so the first minute checked must be 00:01, because the
  // switch-on minute never runs.
  Clock::TimePoint now = FromLocal(2027, 1, 1, 0, 0, 30);
  tracker.SwitchedOn(now);
  const Clock::TimePoint end = FromLocal(2028, 1, 1, 0, 0, 30);
  std::set<Clock::TimePoint> checked;
  int tick = 0;
  while (now < end) {
    now += MinuteTracker::DelayToNextMinute(now);
    // 65 seconds late jumps past a whole minute, so MinutesToCheck must return that minute and the
    // current one together.
    if (++tick % 97 == 0) now += 65s;        // late delivery: a whole minute missed
    // One second before the landing point falls back into the minute already checked, so nothing
    // is returned and the next delay catches up.
    if (tick % 89 == 0) now -= 1s;           // early delivery: still in the old minute
    for (Clock::TimePoint minute : tracker.MinutesToCheck(now)) {
      ASSERT_TRUE(checked.insert(minute).second) << "minute checked twice";
      recorder.minute = Stamp(ToLocal(minute));
      recorder.order.clear();
      RunDueTasks(tasks, ToLocal(minute), recorder);
      // At 10:10 both "first" and "second" are due, and they must run in list order.
      if (recorder.order.size() == 2 && recorder.order[0] == "first") {
        EXPECT_EQ(recorder.order[1], "second");
      }
    }
  }
  // Every minute from the first after switching on was checked exactly once.
  ASSERT_FALSE(checked.empty());
  EXPECT_EQ(*checked.begin(), FromLocal(2027, 1, 1, 0, 1));
  EXPECT_GE(*checked.rbegin(), FromLocal(2027, 12, 31, 23, 59));
  // The count equals the span in minutes plus one, so together with the no-duplicate check above,
  // no minute in the year was skipped.
  EXPECT_EQ(static_cast<long>(checked.size()),
            std::chrono::duration_cast<std::chrono::minutes>(*checked.rbegin() - *checked.begin()).count() + 1);

  const auto& runs = recorder.runs;
  ASSERT_EQ(runs.at("daily").size(), 365u);
  for (const auto& m : runs.at("daily")) EXPECT_EQ(m.substr(11), "07:15");
  // 2027 starts on a Friday and has 365 days, so only Friday falls 53 times; Sundays (from the
  // 3rd) and Saturdays (from the 2nd) fall 52 times.
  EXPECT_EQ(runs.at("sunday").size(), 52u);
  EXPECT_EQ(runs.at("sunday").front(), "2027-01-03 09:00");
  EXPECT_EQ(runs.at("saturday").size(), 52u);
  EXPECT_EQ(runs.at("saturday").front(), "2027-01-02 09:00");
  const std::vector<std::string> months31 = {"2027-01-31 00:00", "2027-03-31 00:00", "2027-05-31 00:00",
                                             "2027-07-31 00:00", "2027-08-31 00:00", "2027-10-31 00:00",
                                             "2027-12-31 00:00"};
  EXPECT_EQ(runs.at("monthly31"), months31);
  // Every month but February has a 30th, giving 11 runs; the seven 31-day months give the seven
  // runs above.
  EXPECT_EQ(runs.at("monthly30").size(), 11u);
  for (const auto& m : runs.at("monthly30")) EXPECT_NE(m.substr(5, 2), "02");
  // Day 2 with Year 2027 and Month 3 matches one minute in the whole year.
  EXPECT_EQ(runs.at("dated"), std::vector<std::string>{"2027-03-02 07:15"});
  EXPECT_EQ(runs.count("inactive"), 0u);
  EXPECT_EQ(runs.at("first").size(), 365u);
  EXPECT_EQ(runs.at("second").size(), 365u);
  EXPECT_TRUE(tasks[5].Active) << "a dated task stays active after its run";
}

TEST_F(SchedulerTest, TrackerRules) {
  MinuteTracker tracker;
  const auto at = [](int h, int m, int s) { return FromLocal(2027, 3, 2, h, m, s); };
  const auto stamps = [](const std::vector<Clock::TimePoint>& minutes) {
    std::vector<std::string> out;
    for (auto m : minutes) out.push_back(Stamp(ToLocal(m)).substr(11));
    return out;
  };
  using V = std::vector<std::string>;
  tracker.SwitchedOn(at(7, 15, 10));
  // The tracker starts from the switch-on minute 07:15, so it returns nothing until 07:16 begins.
  EXPECT_EQ(stamps(tracker.MinutesToCheck(at(7, 15, 59))), V{}) << "switch-on minute never runs";
  EXPECT_EQ(stamps(tracker.MinutesToCheck(at(7, 16, 0))), V{"07:16"});
  EXPECT_EQ(stamps(tracker.MinutesToCheck(at(7, 16, 1))), V{}) << "a minute is checked once";
  // After 07:16 the tick at 07:18 returns both missed minutes in order.
  EXPECT_EQ(stamps(tracker.MinutesToCheck(at(7, 18, 3))), (V{"07:17", "07:18"})) << "late tick";
  // The last minute checked was 07:18, but only the minute before the tick and the tick's own
  // minute come back, so 07:19 to 07:28 never run.
  EXPECT_EQ(stamps(tracker.MinutesToCheck(at(7, 30, 0))), (V{"07:29", "07:30"})) << "only the previous minute";
  // The clock set back by an hour: the repeated minutes run again.
  EXPECT_EQ(stamps(tracker.MinutesToCheck(at(6, 31, 0))), V{"06:31"});
  // After the jump back, ticks again return one minute each, from the new time.
  EXPECT_EQ(stamps(tracker.MinutesToCheck(at(6, 32, 0))), V{"06:32"});
}

TEST_F(SchedulerTest, DelayAimsJustPastTheNextMinute) {
  const struct {
    Clock::TimePoint now;
    std::chrono::milliseconds min, max;
  } cases[] = {
      {FromLocal(2027, 3, 2, 7, 15, 0), 60000ms, 60100ms},
      {FromLocal(2027, 3, 2, 7, 15, 59) + 990ms, 10ms, 100ms},
      {FromLocal(2027, 3, 2, 7, 15, 30) + 250ms, 29750ms, 29850ms},
  };
  for (const auto& c : cases) {
    // From an exact minute start the delay is a full minute plus at most 100 ms, so the tick lands
    // just inside the next minute; 10 ms before a minute it waits 10 to 100 ms.
    const auto d = MinuteTracker::DelayToNextMinute(c.now);
    EXPECT_GE(d, c.min);
    EXPECT_LE(d, c.max);
    EXPECT_EQ(ToLocal(c.now + d).second, 0) << "lands in the first second of the next minute";
  }
}

TEST_F(SchedulerTest, ComputerTasksChooseRestartOrTurnOff) {
  std::vector<QVTaskRecord> tasks = {Task(1, 0, 7, 15, "r"), Task(1, 0, 7, 15, "o"), Task(1, 0, 7, 15, "n"),
                                     Task(1, 0, 7, 15, "s")};
  // Action 3 with ComputerRestart gives RestartComputer(false) ("restart"); without it,
  // RestartComputer(true) ("off").
  tasks[0].ComputerRestart = true;
  tasks[2].Action = 1;
  tasks[3].Action = 2;
  RecordingActions actions;
  // Tuesday 2 March 07:15 makes all four daily tasks due, and the runs come out in list order.
  RunDueTasks(tasks, {2027, 3, 2, 7, 15, 0, 2}, actions);
  EXPECT_EQ(actions.runs, (std::vector<std::string>{"restart", "off", "net n", "serial s"}));
}

TEST_F(SchedulerTest, FillsNetworkThreadFromParamsAndModelList) {
  const std::vector<std::string> routers = {
      "0,TP-Link TL-R402M,/userRpm/Index.htm,/userRpm/SysRebootRpm.htm",
      "1,Office gateway,/login.htm,/reboot.htm",
      "1,office GATEWAY,/second.htm,/second.htm",
  };
  struct Case {
    std::string params;
    std::string model, login, restart, address, user, password;
    std::int32_t port;
  };
  // Params are model, address, port, user, password with "\," as an escaped comma. The model is
  // matched against the list ignoring case, and the first match wins, so "OFFICE Gateway" takes
  // /login.htm, not /second.htm. An unknown model leaves both links empty, and a port that is not
  // a number, or no Params at all, gives port 80.
  const Case cases[] = {
      {"OFFICE Gateway,127.0.0.1,8080,admin,pa\\,ss", "OFFICE Gateway", "/login.htm", "/reboot.htm", "127.0.0.1",
       "admin", "pa,ss", 8080},
      {"Unknown box,127.0.0.1,http,,", "Unknown box", "", "", "127.0.0.1", "", "", 80},
      {"", "", "", "", "", "", "", 80},
  };
  for (const auto& c : cases) {
    QVTaskRecord task = Task(1, 0, 0, 0, "n", 1);
    task.Params = c.params;
    TRemoteRouterThread thread;
    FillRemoteRouterThread(thread, task, routers);
    EXPECT_EQ(thread.Model, c.model);
    EXPECT_EQ(thread.LoginLink, c.login);
    EXPECT_EQ(thread.RestartLink, c.restart);
    EXPECT_EQ(thread.Address, c.address);
    EXPECT_EQ(thread.Port, c.port);
    EXPECT_EQ(thread.UserName, c.user);
    EXPECT_EQ(thread.Password, c.password);
  }
}

TEST_F(SchedulerTest, FillsSerialThreadFromParams) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string params;
    std::int32_t port, baud, bits, parity, stop;
    Lines commands;
  };
  // Fields are port index, baud, byte size, parity and stop bits, and the rest are commands. An
  // empty or non-numeric setting falls back to 9600, 8, 0 or 0. A trailing empty command is
  // dropped, while an empty one followed by others is kept.
  const Case cases[] = {
      {"1,19200,7,2,2,enable,reload", 1, 19200, 7, 2, 2, {"enable", "reload"}},
      {"0,9600,8,0,0", 0, 9600, 8, 0, 0, {}},
      {"0,9600,8,0,0,", 0, 9600, 8, 0, 0, {}},
      {"3,x,,y,z,a\\,b", 3, 9600, 8, 0, 0, {"a,b"}},
      {"0,9600,8,0,0,,y,", 0, 9600, 8, 0, 0, {"", "y"}},
      {"", 0, 9600, 8, 0, 0, {}},
  };
  for (const auto& c : cases) {
    QVTaskRecord task = Task(1, 0, 0, 0, "s", 2);
    task.Params = c.params;
    TLocalRouterThread thread({});
    FillLocalRouterThread(thread, task);
    EXPECT_EQ(thread.PortIndex, c.port) << c.params;
    EXPECT_EQ(thread.BaudRate, c.baud) << c.params;
    EXPECT_EQ(thread.ByteSize, c.bits) << c.params;
    EXPECT_EQ(thread.Parity, c.parity) << c.params;
    EXPECT_EQ(thread.StopBits, c.stop) << c.params;
    EXPECT_EQ(thread.Commands, c.commands) << c.params;
  }
}

}  // namespace
}  // namespace qv
