#include "service/qv_service.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/atomic_file.h"
#include "platform/posix_error.h"
#include "platform/shown_text.h"
#include "service/computer_restart.h"
#include "service/local_router_thread.h"
#include "service/remote_router_thread.h"
#include "service/router_file.h"
#include "service/task_file.h"

namespace qv {
namespace {

constexpr const char* kPipeName = "Quorvane";
constexpr std::int32_t kPipeBufferSize = 1024;

void NoteUnreadableLines(const std::string& path, const std::vector<UnreadableLine>& lines) {
  for (const std::string& note : UnreadableLineNotes(path, lines)) SayOnStderr(note);
}

}  // namespace

void SayOnStderr(std::string_view text) {
  static constexpr std::string_view kName = "QVService: ";
  static constexpr std::string_view kEnd = "\n";
  iovec parts[] = {{const_cast<char*>(kName.data()), kName.size()},
                   {const_cast<char*>(text.data()), text.size()},
                   {const_cast<char*>(kEnd.data()), kEnd.size()}};
  // One write: a reader never sees half a line, threads never mix theirs,
  // and nothing is allocated (the line may say memory ran out). A failed
  // write loses this line only.
  [[maybe_unused]] const ssize_t written = RetryOnEintr([&] { return ::writev(STDERR_FILENO, parts, 3); });
}

TQVService::TQVService(ServiceOptions options, QObject* parent)
    : QObject(parent),
      config_(std::move(options.config)),
      app_path_(std::move(options.app_path)),
      protector_(config_.key_file),
      own_clock_(options.clock ? nullptr : MakeSystemClock()),
      clock_(options.clock ? options.clock : own_clock_.get()),
      shutdown_(options.shutdown),
      thread_starter_(options.thread_starter ? options.thread_starter : &default_starter_),
      pipe_server_(config_) {
  // Armed for each next minute, not every 60 s, so no minute is lost to drift;
  // a precise timer never fires in the minute before.
  task_timer_.setSingleShot(true);
  task_timer_.setTimerType(Qt::PreciseTimer);
  connect(&task_timer_, &QTimer::timeout, this, &TQVService::TaskTimerOnTimer);
  pipe_server_.SetPipeName(kPipeName);
  pipe_server_.SetBufferSize(kPipeBufferSize);
  pipe_server_.SetOnEventServerReceive(
      [this](TQLPipeServer* sender, const std::string& receive, std::string& reply) {
        QLPipeServer1EventServerReceive(sender, receive, reply);
      });
  // Clients would time out with no word of why.
  pipe_server_.SetOnListenerNotStarted([](const std::string& reason) {
    SayOnStderr("no thread can be started to serve the pipe: " + reason + "; clients wait until one can");
  });
}

TQVService::~TQVService() { ServiceDestroy(); }

bool TQVService::ServiceCreate(std::string* error) {
  if (!app_path_.empty() && app_path_.back() != '/') app_path_ += '/';
  router_file_name_ = app_path_ + "Router.qvi";
  task_file_name_ = app_path_ + "Task.qvt";
  TaskListChanging();
  tasks_.clear();
  routers_.clear();
  task_timer_.stop();
  // Nothing writes the files yet: what is there was left by a killed save.
  RemoveLeftoverTemporaryFiles(router_file_name_);
  RemoveLeftoverTemporaryFiles(task_file_name_);
  // Under a key of another length every line would read as nothing, and the
  // next router command would rewrite Router.qvi without its models.
  if (!CheckRouterFileKey(config_.router_file_key, error)) return false;
  return LoadRouters(error);
}

bool TQVService::ServiceStart(std::string* error) {
  task_timer_.stop();
  // Who may use the pipe is looked up while the task file is read.
  pipe_server_.PreparePeerPolicy();
  TaskListChanging();
  tasks_.clear();
  bool any_active = false;
  // A key that is there but cannot be used would seal no password and unseal
  // none; it is left for the operator to put the right one back.
  std::string key_error;
  if (!protector_.CheckKey(&key_error)) {
    if (error) *error = "cannot use the machine key: " + key_error;
    state_ = ServiceState::kStopped;
    return false;
  }
  if (!LoadTasks(&any_active, error)) {
    state_ = ServiceState::kStopped;
    return false;
  }
  state_ = ServiceState::kRunning;
  pipe_server_.StartListen();
  // Without its pipe nobody could see or stop the tasks the service runs.
  if (!pipe_server_.ListenError().empty()) {
    if (error) *error = "cannot make the pipe: " + pipe_server_.ListenError();
    pipe_server_.StopListen();
    state_ = ServiceState::kStopped;
    return false;
  }
  if (any_active) TaskTimerOnWhenTaskActive();
  return true;
}

void TQVService::ServiceStop() {
  state_ = ServiceState::kStopped;
  pipe_server_.StopListen();
  task_timer_.stop();
}

void TQVService::ServicePause() {
  state_ = ServiceState::kPaused;
  pipe_server_.StopListen();
  task_timer_.stop();
}

bool TQVService::ServiceContinue(std::string* error) {
  state_ = ServiceState::kRunning;
  pipe_server_.StartListen();
  // As at a start: no tasks run where no desk can see or stop them.
  if (!pipe_server_.ListenError().empty()) {
    if (error) *error = "cannot make the pipe: " + pipe_server_.ListenError();
    ServiceStop();
    return false;
  }
  TaskTimerOnWhenTaskActive();
  return true;
}

void TQVService::ServiceDestroy() {
  task_timer_.stop();
  TaskListChanging();
  tasks_.clear();
  routers_.clear();
}

void TQVService::Control(ServiceControl request) {
  switch (request) {
    case ServiceControl::kStop:
      if (state_ == ServiceState::kRunning || state_ == ServiceState::kPaused) {
        ServiceStop();
        emit Stopped();
      }
      break;
    case ServiceControl::kPause:
      if (state_ == ServiceState::kRunning) ServicePause();
      break;
    case ServiceControl::kContinue:
      if (state_ == ServiceState::kPaused && !ServiceContinue(&stop_error_)) emit Stopped();
      break;
  }
}

bool TQVService::LoadTasks(bool* any_active, std::string* error) {
  TaskListChanging();
  // Into an empty list, the list's reply is made as the file is read: the
  // first request for it is answered without building it again.
  const bool whole_list = tasks_.empty();
  ReadyReply reply(1);  // the head line goes first, once the count is known
  unreadable_tasks_.clear();
  if (!LoadTaskFile(task_file_name_, protector_, &tasks_, any_active, error, whole_list ? &reply : nullptr,
                    &unreadable_tasks_)) {
    return false;
  }
  NoteUnreadableLines(task_file_name_, unreadable_tasks_);
  NotePasswordsLeftSealed();
  if (whole_list) {
    reply.front() = TaskListHead();
    PublishTaskList(std::move(reply));
  }
  return true;
}

void TQVService::NotePasswordsLeftSealed() {
  // Such a task would send its sealed text as the password: a key restored
  // from another machine, or a lost one, is worth a word.
  const auto count = std::count_if(tasks_.begin(), tasks_.end(),
                                   [](const QVTaskRecord& task) { return task.Sealed.cannot_unseal; });
  if (count == 0) return;
  const std::string tasks = std::to_string(count) + (count == 1 ? " task" : " tasks");
  SayOnStderr(Shown(task_file_name_) + ": " +
              (protector_.ReadKey() ? "the machine key " + Shown(protector_.KeyFile()) +
                                          " cannot unseal the passwords of " + tasks +
                                          " (sealed under another key, or damaged)"
                                    : "there is no machine key " + Shown(protector_.KeyFile()) +
                                          " to unseal the passwords of " + tasks) +
              "; they stay sealed as they are, in the list and in the file");
}

std::string TQVService::TaskListHead() const { return "GetAllTask," + std::to_string(tasks_.size()) + "\r\n"; }

void TQVService::PublishTaskList(ReadyReply reply) {
  pipe_server_.PublishReply("GetAllTask", std::make_shared<const ReadyReply>(std::move(reply)));
}

bool TQVService::SaveTasks(std::string* error) {
  return SaveTaskFile(task_file_name_, tasks_, protector_, error, unreadable_tasks_);
}

bool TQVService::LoadRouters(std::string* error) {
  unreadable_routers_.clear();
  if (!LoadRouterFile(router_file_name_, config_.router_file_key, &routers_, error, &unreadable_routers_)) {
    return false;
  }
  NoteUnreadableLines(router_file_name_, unreadable_routers_);
  return true;
}

bool TQVService::SaveRouters(std::string* error) {
  return SaveRouterFile(router_file_name_, routers_, config_.router_file_key, error, unreadable_routers_);
}

bool TQVService::AnyTaskActive() const {
  return std::any_of(tasks_.begin(), tasks_.end(), [](const QVTaskRecord& t) { return t.Active; });
}

bool TQVService::TaskTimerOnWhenTaskActive() {
  if (!TasksMayStart() || !AnyTaskActive() || task_timer_.isActive()) return false;
  minute_tracker_.SwitchedOn(clock_->Now());
  ArmTaskTimer();
  return true;
}

void TQVService::ArmTaskTimer() {
  // The system may end a wait late by a share of its length (a minute's wait
  // by tens of milliseconds), so a long wait stops short of the minute and
  // the tick that ends it, finding the minute not yet begun, arms the timer
  // again for the short rest.
  constexpr std::chrono::milliseconds kShortWait{500};
  std::chrono::milliseconds delay = MinuteTracker::DelayToNextMinute(clock_->Now());
  if (delay > 2 * kShortWait) delay -= kShortWait;
  task_timer_.start(delay);
}

void TQVService::TaskTimerOnTimer() {
  task_timer_.stop();
  if (!TasksMayStart()) return;  // paused or stopping: the timer stays off
  for (Clock::TimePoint minute : minute_tracker_.MinutesToCheck(clock_->Now())) {
    RunDueTasks(tasks_, ToLocal(minute), *this);
  }
  ArmTaskTimer();
}

void TQVService::StartNetworkRestart(const QVTaskRecord& task) {
  auto* thread = new TRemoteRouterThread();
  FillRemoteRouterThread(*thread, task, routers_);
  thread_starter_->Start(thread);
}

void TQVService::StartSerialRestart(const QVTaskRecord& task) {
  auto* thread = new TLocalRouterThread(config_.serial_devices);
  FillLocalRouterThread(*thread, task);
  thread_starter_->Start(thread);
}

void TQVService::RestartComputer(bool powerOff) {
  if (shutdown_ != nullptr) qv::RestartComputer(*shutdown_, powerOff);
}

}  // namespace qv
