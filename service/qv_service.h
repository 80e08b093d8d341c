// TQVService: the restart service's module. It owns the task list, the
// router-model list and the minute timer for the whole run of the process,
// and moves through the lifecycle created -> running <-> paused -> stopped.
//
// Thread: a main-thread object. Every method, the timer's ticks and the
// control requests (signals handed over by the framework) run on the main
// thread, so nothing here takes a lock.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/pipe_server.h"
#include "platform/clock.h"
#include "platform/config.h"
#include "platform/data_protection.h"
#include "platform/service_framework.h"
#include "platform/shutdown.h"
#include "service/data_file.h"
#include "service/scheduler.h"
#include "service/task_record.h"

namespace qv {

// Writes "QVService: <text>" and a line end to standard error in one write,
// so a line is never split or mixed with another thread's. A write that
// fails (a full disk behind a redirected stderr) loses that line only.
void SayOnStderr(std::string_view text);

// What the module works with. The pointers are not owned and must outlive
// the module; main passes the real ones, tests pass fakes.
struct ServiceOptions {
  std::string app_path;  // folder of the program's own file, ending in "/"
  QvConfig config;
  const Clock* clock = nullptr;                // null: the system clock
  ShutdownLayer* shutdown = nullptr;           // null: computer tasks do nothing
  TaskThreadStarter* thread_starter = nullptr;  // null: threads are simply resumed
};

enum class ServiceState { kCreated, kRunning, kPaused, kStopped };

class TQVService : public QObject, public TaskActions {
  Q_OBJECT

 public:
  explicit TQVService(ServiceOptions options, QObject* parent = nullptr);
  ~TQVService() override;
  TQVService(const TQVService&) = delete;
  TQVService& operator=(const TQVService&) = delete;

  // Sets the file names, removes what killed saves left beside the data
  // files and loads the router models (the task file is not read here).
  // False with a reason when the RouterFileKey setting is not 8 bytes long,
  // or Router.qvi exists but cannot be read or has not one line that
  // deciphers under it; the lists and the timer exist either way.
  bool ServiceCreate(std::string* error);

  // Empties and reloads the task list, then runs: the timer goes on when a
  // loaded task is active. False with a reason (the service stays stopped)
  // when Task.qvt exists but cannot be read or the pipe cannot be made.
  bool ServiceStart(std::string* error);

  // Timer off; nothing is saved: both files are current after every change.
  void ServiceStop();
  void ServicePause();
  // Timer on again when a task is active; the tasks are not reloaded. The
  // pipe is made again when the pause let it go; when it cannot be, the
  // service stops instead and false is returned with the reason.
  bool ServiceContinue(std::string* error = nullptr);
  // Timer off; the lists are emptied. Nothing is written.
  void ServiceDestroy();

  // A control request from the framework: stop (from running or paused),
  // pause (from running) or continue (from paused); others are ignored.
  // A stop ends with the signal Stopped(), and so does a continue that
  // cannot make the pipe; StopError() then says why.
  void Control(ServiceControl request);
  // Why the service stopped of itself; empty after a stop that was asked for.
  const std::string& StopError() const { return stop_error_; }

  ServiceState State() const { return state_; }
  // Whether tasks may start now: only while running, never while paused or
  // stopping. The timer's tick and every task start must check it.
  bool TasksMayStart() const { return state_ == ServiceState::kRunning; }

  const std::string& AppPath() const { return app_path_; }
  const std::string& RouterFileName() const { return router_file_name_; }
  const std::string& TaskFileName() const { return task_file_name_; }
  const QvConfig& Config() const { return config_; }

  const std::vector<QVTaskRecord>& Tasks() const { return tasks_; }
  // The list for a change from outside the commands (tests, benchmarks).
  std::vector<QVTaskRecord>& EditTasks() {
    TaskListChanging();
    return tasks_;
  }
  std::vector<std::string>& Routers() { return routers_; }
  QTimer& TaskTimer() { return task_timer_; }
  // The pipe "Quorvane": listening while the service runs.
  TQLPipeServer& QLPipeServer1() { return pipe_server_; }

  // The pipe server's event: answers one request (a command line) and
  // changes the lists and their files as it says. Every command gets a
  // reply, the empty one when the command is unknown. A command that cannot
  // finish (its file cannot be written, the key cannot seal, memory runs
  // out) is undone in memory, named on stderr and refused: "00", or "03" for
  // DisableTask, whose normal answer is "00". Only a list request whose
  // reply cannot be made throws (named on stderr first): it has no refusal
  // code. Main thread.
  void QLPipeServer1EventServerReceive(TQLPipeServer* Sender, const std::string& Receive, std::string& Reply);

  // Appends the records of the task file to Tasks and sets `*any_active` when
  // one of them is active. False with a reason when the file cannot be read.
  // The lines that cannot be read are named on stderr and kept for SaveTasks.
  bool LoadTasks(bool* any_active, std::string* error);
  // Writes all of Tasks, then the lines of the file that could not be read,
  // as they were. False with a reason when the file cannot be replaced; the
  // old file is then left whole.
  bool SaveTasks(std::string* error = nullptr);
  // Replaces Routers with the file's lines (a missing file changes nothing);
  // the lines that cannot be read as LoadTasks.
  bool LoadRouters(std::string* error);
  // Writes all of Routers, as SaveTasks does.
  bool SaveRouters(std::string* error = nullptr);

  bool AnyTaskActive() const;
  // Switches the timer on when a task is active and the service runs; a
  // paused or stopping service keeps it off. A timer that already runs goes
  // on undisturbed; a timer switched on now never runs this minute's tasks.
  // True when it switched the timer on. Switching on may allocate (and throw
  // std::bad_alloc, the timer then off); stopping the timer allocates nothing.
  bool TaskTimerOnWhenTaskActive();

  // The actions of due tasks, called by the tick in list order. Device
  // restarts run on worker threads of their own; the computer restart asks
  // the system at once.
  void StartNetworkRestart(const QVTaskRecord& task) override;
  void StartSerialRestart(const QVTaskRecord& task) override;
  void RestartComputer(bool powerOff) override;

 signals:
  void Stopped();

 public slots:
  // The minute tick of TaskTimer: starts every active task due in the
  // minute(s) not yet checked, then arms the timer for the next minute.
  void TaskTimerOnTimer();

 private:
  // Arms the single-shot timer for just past the start of the next minute,
  // a long wait in two steps (see the .cpp).
  void ArmTaskTimer();
  // Called before the task list may change: the task list the pipe answers
  // with, once built, is no longer current.
  void TaskListChanging() { pipe_server_.WithdrawReplies(); }
  // Names on stderr how many loaded tasks keep a password the key cannot unseal.
  void NotePasswordsLeftSealed();
  // The first line of GetAllTask's reply, with the list's count.
  std::string TaskListHead() const;
  // `reply` (GetAllTask's for the current list, its texts one after another)
  // answers GetAllTask on the listener threads until the list may change.
  void PublishTaskList(ReadyReply reply);

  QvConfig config_;
  std::string app_path_;
  std::string router_file_name_;
  std::string task_file_name_;
  std::vector<std::string> routers_;
  std::vector<QVTaskRecord> tasks_;
  // The lines of each file that could not be read, kept for its saves.
  std::vector<UnreadableLine> unreadable_routers_;
  std::vector<UnreadableLine> unreadable_tasks_;
  QTimer task_timer_;
  DataProtector protector_;
  ServiceState state_ = ServiceState::kCreated;
  std::string stop_error_;
  std::unique_ptr<Clock> own_clock_;
  const Clock* clock_;
  ShutdownLayer* shutdown_;
  TaskThreadStarter default_starter_;
  TaskThreadStarter* thread_starter_;
  MinuteTracker minute_tracker_;
  // Last, so it goes first: no request reaches a half-destroyed module.
  TQLPipeServer pipe_server_;

  // Writes a list's file with `save` for `command`, which changed the list.
  // False when it cannot be written; stderr then says so, naming the command.
  bool Saved(std::string_view command, bool (TQVService::*save)(std::string*));
  // The pipe commands (pipe_commands.cpp): each returns its reply.
  std::string GetAllTask() const;
  std::string EnableTask(std::string_view request);
  std::string DisableTask(std::string_view request);
  std::string AddTask(std::string_view request);
  std::string DeleteTask(std::string_view request);
  std::string ModifyTask(std::string_view request);
  std::string GetAllRouter() const;
  std::string AddRouter(std::string_view request);
  std::string DeleteRouter(std::string_view request);
  std::string ModifyRouter(std::string_view request);
};

}  // namespace qv
