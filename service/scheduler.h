// The minute scheduler: which tasks are due in a minute, and how each due task
// is handed to its action. The service module calls it from its timer tick on
// the main thread; nothing here blocks on a restart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/worker_thread.h"
#include "platform/clock.h"
#include "service/task_record.h"

namespace qv {

class TRemoteRouterThread;
class TLocalRouterThread;

// Starts the worker threads of due tasks. The real one just resumes them;
// tests put a recorder in its place.
class TaskThreadStarter {
 public:
  virtual ~TaskThreadStarter() = default;
  // Takes ownership of the filled, suspended thread.
  virtual void Start(TWorkerThread* thread) { thread->Resume(); }
};

// What the scheduler does for each due task, by action.
class TaskActions {
 public:
  virtual ~TaskActions() = default;
  virtual void StartNetworkRestart(const QVTaskRecord& task) = 0;
  virtual void StartSerialRestart(const QVTaskRecord& task) = 0;
  virtual void RestartComputer(bool powerOff) = 0;
};

// Due test: Hour and Minute always match; besides, by Period: 1 every day,
// 2 the weekday (0 = Sunday), 3 the day of the month, anything else the date.
bool IsTaskDue(const QVTaskRecord& task, const LocalDateTime& now);

// One pass over `tasks` in list order for the minute `now`: every active due
// task goes to its action.
void RunDueTasks(const std::vector<QVTaskRecord>& tasks, const LocalDateTime& now, TaskActions& actions);

// Fills a network restart thread from a task's parameters and the router-model
// list (a model without a line gets empty paths).
void FillRemoteRouterThread(TRemoteRouterThread& thread, const QVTaskRecord& task,
                            const std::vector<std::string>& routers);

// Fills a serial restart thread from a task's parameters.
void FillLocalRouterThread(TLocalRouterThread& thread, const QVTaskRecord& task);

// Which clock minutes a tick must check, so that late timer delivery never
// loses a minute and no minute is checked twice unless the clock is set back.
class MinuteTracker {
 public:
  // The timer was switched on at `now`: the current minute counts as checked,
  // so its tasks do not run for this occurrence.
  void SwitchedOn(Clock::TimePoint now);

  // The minutes a tick at `now` must check, oldest first: none when this
  // minute was checked already (an early tick), the previous minute too when
  // it was skipped, and only the current one after the clock was set back.
  std::vector<Clock::TimePoint> MinutesToCheck(Clock::TimePoint now);

  // How long from `now` until just past the start of the next clock minute.
  static std::chrono::milliseconds DelayToNextMinute(Clock::TimePoint now);

 private:
  std::optional<std::int64_t> last_checked_;  // minutes since the epoch
};

}  // namespace qv
