/*
 * Decides which task records fall due in a clock minute and hands each one to its action.
 * MinuteTracker stores the last checked minute as minutes since the epoch, so that ticks learn
 * which minutes are new. RunDueTasks tests tasks with IsTaskDue and dispatches them by Action
 * through TaskActions. The Fill functions copy the fields of a task's Params into a worker thread
 * and supply defaults for missing numbers.
 */
#include "service/scheduler.h"

#include "components/record_line.h"
#include "service/local_router_thread.h"
#include "service/remote_router_thread.h"
#include "service/router_file.h"

namespace qv {
namespace {

std::int64_t MinuteOf(Clock::TimePoint t) {
  // Flooring, not truncation, keeps times before the epoch in the minute that contains them.
  return std::chrono::floor<std::chrono::minutes>(t).time_since_epoch().count();
}

Clock::TimePoint StartOfMinute(std::int64_t minute) {
  return Clock::TimePoint(std::chrono::minutes(minute));
}

}  // namespace

bool IsTaskDue(const QVTaskRecord& task, const LocalDateTime& now) {
  if (task.Hour != now.hour || task.Minute != now.minute) return false;
  switch (task.Period) {
    case 1: return true;
    case 2: return task.Day == now.weekday;
    case 3: return task.Day == now.day;
    // Any other Period, 0 included, demands the full date, so such a task matches in one minute of
    // one day only.
    default: return task.Year == now.year && task.Month == now.month && task.Day == now.day;
  }
}

void RunDueTasks(const std::vector<QVTaskRecord>& tasks, const LocalDateTime& now, TaskActions& actions) {
  for (const QVTaskRecord& task : tasks) {
    if (!task.Active || !IsTaskDue(task, now)) continue;
    switch (task.Action) {
      case 1: actions.StartNetworkRestart(task); break;
      case 2: actions.StartSerialRestart(task); break;
      // Any Action besides 1 and 2 restarts the computer; a task with ComputerRestart false asks
      // for power off.
      default: actions.RestartComputer(!task.ComputerRestart); break;
    }
  }
}

void FillRemoteRouterThread(TRemoteRouterThread& thread, const QVTaskRecord& task,
                            const std::vector<std::string>& routers) {
  thread.Model = ExtractField(task.Params, 1);
  const int model = FindRouterModel(routers, thread.Model);
  if (model >= 0) {
    thread.LoginLink = ExtractField(routers[model], 3);
    thread.RestartLink = ExtractField(routers[model], 4);
  }
  thread.Address = ExtractField(task.Params, 2);
  // Port 80 is used when field 3 yields no number.
  thread.Port = NumberOr(ExtractField(task.Params, 3), 80);
  thread.UserName = ExtractField(task.Params, 4);
  thread.Password = ExtractField(task.Params, 5);
}

void FillLocalRouterThread(TLocalRouterThread& thread, const QVTaskRecord& task) {
  const std::string& params = task.Params;
  const auto number = [&params](int n, std::int32_t fallback) { return NumberOr(ExtractField(params, n), fallback); };
  thread.PortIndex = number(1, 0);
  thread.BaudRate = number(2, 9600);
  thread.ByteSize = number(3, 8);
  thread.Parity = number(4, 0);
  thread.StopBits = number(5, 0);
  const int fields = CountFields(params);
  // Params "0,9600,8,0,0,ATZ,AT&F," has eight fields: fields 6 and 7 become commands and the empty
  // eighth is dropped, while an empty field in the middle stays as an empty command.
  for (int n = 6; n <= fields; ++n) {
    std::string line = ExtractField(params, n);
    if (n == fields && line.empty()) break;  // a trailing comma adds no line
    thread.Commands.push_back(std::move(line));
  }
}

void MinuteTracker::SwitchedOn(Clock::TimePoint now) { last_checked_ = MinuteOf(now); }

std::vector<Clock::TimePoint> MinuteTracker::MinutesToCheck(Clock::TimePoint now) {
  const std::int64_t minute = MinuteOf(now);
  std::vector<Clock::TimePoint> due;
  if (last_checked_ && minute == *last_checked_) return due;
  // With the last check at minute 100, a tick at 103 checks 102 and 103. A tick at 98 after the
  // clock is set back checks only 98, and then 99 and 100 come round again.
  if (last_checked_ && minute > *last_checked_ + 1) due.push_back(StartOfMinute(minute - 1));
  due.push_back(StartOfMinute(minute));
  last_checked_ = minute;
  return due;
}

std::chrono::milliseconds MinuteTracker::DelayToNextMinute(Clock::TimePoint now) {
  // Just past the boundary; a tick that still reads the old minute checks
  // nothing and the timer is armed again for the rest.
  constexpr std::chrono::milliseconds kPastBoundary{2};
  // The extra millisecond before rounding up makes a time exactly on a boundary wait for the next
  // one. At 12:00:59.500 the delay is 502 ms; at 12:01:00.000 it is 60002 ms.
  const auto next = std::chrono::ceil<std::chrono::minutes>(now + std::chrono::milliseconds(1));
  return std::chrono::duration_cast<std::chrono::milliseconds>(next - now) + kPastBoundary;
}

}  // namespace qv
