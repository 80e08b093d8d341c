#include "service/qv_service.h"

#include <algorithm>

#include "service/router_file.h"
#include "service/task_file.h"

namespace qv {
namespace {

constexpr int kTaskTimerInterval = 60000;
constexpr const char* kPipeName = "Quorvane";
constexpr std::int32_t kPipeBufferSize = 1024;

}  // namespace

TQVService::TQVService(ServiceOptions options, QObject* parent)
    : QObject(parent),
      config_(std::move(options.config)),
      app_path_(std::move(options.app_path)),
      protector_(config_.key_file),
      pipe_server_(config_) {
  task_timer_.setInterval(kTaskTimerInterval);
  connect(&task_timer_, &QTimer::timeout, this, &TQVService::TaskTimerOnTimer);
  pipe_server_.SetPipeName(kPipeName);
  pipe_server_.SetBufferSize(kPipeBufferSize);
  pipe_server_.SetOnEventServerReceive(
      [this](TQLPipeServer* sender, const std::string& receive, std::string& reply) {
        QLPipeServer1EventServerReceive(sender, receive, reply);
      });
}

TQVService::~TQVService() { ServiceDestroy(); }

bool TQVService::ServiceCreate(std::string* error) {
  if (!app_path_.empty() && app_path_.back() != '/') app_path_ += '/';
  router_file_name_ = app_path_ + "Router.qvi";
  task_file_name_ = app_path_ + "Task.qvt";
  tasks_.clear();
  routers_.clear();
  task_timer_.stop();
  return LoadRouters(error);
}

bool TQVService::ServiceStart(std::string* error) {
  task_timer_.stop();
  tasks_.clear();
  bool any_active = false;
  if (!LoadTasks(&any_active, error)) {
    state_ = ServiceState::kStopped;
    return false;
  }
  state_ = ServiceState::kRunning;
  pipe_server_.StartListen();
  if (any_active) task_timer_.start();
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

void TQVService::ServiceContinue() {
  state_ = ServiceState::kRunning;
  pipe_server_.StartListen();
  TaskTimerOnWhenTaskActive();
}

void TQVService::ServiceDestroy() {
  task_timer_.stop();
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
      if (state_ == ServiceState::kPaused) ServiceContinue();
      break;
  }
}

bool TQVService::LoadTasks(bool* any_active, std::string* error) {
  return LoadTaskFile(task_file_name_, protector_, &tasks_, any_active, error);
}

bool TQVService::SaveTasks(std::string* error) {
  return SaveTaskFile(task_file_name_, tasks_, protector_, error);
}

bool TQVService::LoadRouters(std::string* error) {
  return LoadRouterFile(router_file_name_, config_.router_file_key, &routers_, error);
}

bool TQVService::SaveRouters(std::string* error) {
  return SaveRouterFile(router_file_name_, routers_, config_.router_file_key, error);
}

bool TQVService::AnyTaskActive() const {
  return std::any_of(tasks_.begin(), tasks_.end(), [](const QVTaskRecord& t) { return t.Active; });
}

void TQVService::TaskTimerOnWhenTaskActive() {
  if (TasksMayStart() && AnyTaskActive() && !task_timer_.isActive()) task_timer_.start();
}

void TQVService::TaskTimerOnTimer() {}

}  // namespace qv
