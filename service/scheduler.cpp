#include "service/scheduler.h"

#include <charconv>

#include "components/record_line.h"
#include "components/text_utils.h"
#include "service/local_router_thread.h"
#include "service/remote_router_thread.h"

namespace qv {
namespace {

// A parameter field as a number; `fallback` when it is not one.
std::int32_t NumberField(const std::string& params, int n, std::int32_t fallback) {
  const std::string text = ExtractField(params, n);
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size() && !text.empty() ? value : fallback;
}

// Number of fields in a record line: separating commas plus one; an escaped
// comma does not count.
int FieldCount(const std::string& line) {
  int count = 1;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == ',') {
      ++count;
    }
  }
  return count;
}

std::int64_t MinuteOf(Clock::TimePoint t) {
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
    default: return task.Year == now.year && task.Month == now.month && task.Day == now.day;
  }
}

void RunDueTasks(const std::vector<QVTaskRecord>& tasks, const LocalDateTime& now, TaskActions& actions) {
  for (const QVTaskRecord& task : tasks) {
    if (!task.Active || !IsTaskDue(task, now)) continue;
    switch (task.Action) {
      case 1: actions.StartNetworkRestart(task); break;
      case 2: actions.StartSerialRestart(task); break;
      default: actions.RestartComputer(!task.ComputerRestart); break;
    }
  }
}

void FillRemoteRouterThread(TRemoteRouterThread& thread, const QVTaskRecord& task,
                            const std::vector<std::string>& routers) {
  thread.Model = ExtractField(task.Params, 1);
  for (const std::string& line : routers) {
    if (SameTextIgnoreCase(ExtractField(line, 2), thread.Model)) {
      thread.LoginLink = ExtractField(line, 3);
      thread.RestartLink = ExtractField(line, 4);
      break;
    }
  }
  thread.Address = ExtractField(task.Params, 2);
  thread.Port = NumberField(task.Params, 3, 80);
  thread.UserName = ExtractField(task.Params, 4);
  thread.Password = ExtractField(task.Params, 5);
}

void FillLocalRouterThread(TLocalRouterThread& thread, const QVTaskRecord& task) {
  const std::string& params = task.Params;
  thread.PortIndex = NumberField(params, 1, 0);
  thread.BaudRate = NumberField(params, 2, 9600);
  thread.ByteSize = NumberField(params, 3, 8);
  thread.Parity = NumberField(params, 4, 0);
  thread.StopBits = NumberField(params, 5, 0);
  const int fields = FieldCount(params);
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
  if (last_checked_ && minute > *last_checked_ + 1) due.push_back(StartOfMinute(minute - 1));
  due.push_back(StartOfMinute(minute));
  last_checked_ = minute;
  return due;
}

std::chrono::milliseconds MinuteTracker::DelayToNextMinute(Clock::TimePoint now) {
  // A few milliseconds past the boundary, so a tick never reads the old minute.
  constexpr std::chrono::milliseconds kPastBoundary{20};
  const auto next = std::chrono::ceil<std::chrono::minutes>(now + std::chrono::milliseconds(1));
  return std::chrono::duration_cast<std::chrono::milliseconds>(next - now) + kPastBoundary;
}

}  // namespace qv
