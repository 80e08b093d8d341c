// The pipe commands of TQVService: the dispatch on the command name, the six
// task commands and the four router-model commands.
//
// Every command tests everything before it changes anything. A command that
// changed a list writes that list's file; when the write fails, the change is
// taken back so that memory and files agree, and the command is refused with
// "00" (DisableTask, whose normal answer that is, with "03"). The timer rule
// runs only after a task command whose file was written.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/record_line.h"
#include "components/text_utils.h"
#include "service/qv_service.h"
#include "service/router_file.h"
#include "service/task_record.h"

namespace qv {
namespace {

constexpr const char* kDone = "01";
constexpr const char* kRefused = "00";
constexpr const char* kInUse = "02";
// DisableTask's answer when its file cannot be written. Its normal answer,
// "00", is what the desktop reads as "disabled", so the failure needs a code
// that no reader takes as done.
constexpr const char* kNotWritten = "03";
constexpr const char* kLineEnd = "\r\n";

// Field 2 of a request as an index: missing or not a number reads as 0.
std::int32_t IndexOf(std::string_view request) { return NumberOr(ExtractField(request, 2), 0); }

bool ValidIndex(std::int32_t index, std::size_t count) {
  return index >= 0 && static_cast<std::size_t>(index) < count;
}

// "<command>,<index>,<code>": the reply of a task command that names a task.
std::string IndexedReply(std::string_view command, std::int32_t index, const char* code) {
  return std::string(command) + ',' + std::to_string(index) + ',' + code;
}

std::string Reply(std::string_view command, const char* code) { return std::string(command) + ',' + code; }

// A path of a model line begins with "/".
std::string Rooted(std::string path) { return path.starts_with('/') ? path : '/' + path; }

std::string RouterModelLine(const std::string& model, const std::string& login, const std::string& restart) {
  return "1," + EscapeField(model) + ',' + EscapeField(login) + ',' + EscapeField(restart);
}

std::string ModelOf(std::string_view router_line) { return ExtractField(router_line, 2); }

// The model name a network task's Params names (field 1).
bool NetworkTaskUses(const QVTaskRecord& task, std::string_view model) {
  return task.Action == 1 && SameTextIgnoreCase(ExtractField(task.Params, 1), model);
}

// The three trimmed texts of a model request from field `first` on; false
// when one of them is empty.
bool ReadModelFields(std::string_view request, int first, std::string* model, std::string* login,
                     std::string* restart) {
  *model = Trim(ExtractField(request, first));
  *login = Trim(ExtractField(request, first + 1));
  *restart = Trim(ExtractField(request, first + 2));
  if (model->empty() || login->empty() || restart->empty()) return false;
  *login = Rooted(std::move(*login));
  *restart = Rooted(std::move(*restart));
  return true;
}

}  // namespace

void TQVService::QLPipeServer1EventServerReceive(TQLPipeServer* /*Sender*/, const std::string& Receive,
                                                 std::string& Reply) {
  // The name is compared exactly: another letter case is an unknown command.
  const std::string command = ExtractField(Receive, 1);
  if (command == "GetAllTask") {
    Reply = GetAllTask();
    // Until the list may change, the listener threads answer with this text.
    if (Receive == "GetAllTask") pipe_server_.PublishEventReply();
    return;
  }
  if (command != "GetAllRouter") TaskListChanging();
  if (command == "GetAllRouter") {
    Reply = GetAllRouter();
  } else if (command == "EnableTask") {
    Reply = EnableTask(Receive);
  } else if (command == "DisableTask") {
    Reply = DisableTask(Receive);
  } else if (command == "AddTask") {
    Reply = AddTask(Receive);
  } else if (command == "DeleteTask") {
    Reply = DeleteTask(Receive);
  } else if (command == "ModifyTask") {
    Reply = ModifyTask(Receive);
  } else if (command == "AddRouter") {
    Reply = AddRouter(Receive);
  } else if (command == "DeleteRouter") {
    Reply = DeleteRouter(Receive);
  } else if (command == "ModifyRouter") {
    Reply = ModifyRouter(Receive);
  } else {
    Reply.clear();
  }
}

std::string TQVService::GetAllTask() const {
  // Sized first: a long list is never copied as it grows.
  std::string reply = TaskListHead();
  std::size_t size = reply.size();
  for (const QVTaskRecord& task : tasks_) size += TaskLineSizeBound(task) + 2;
  reply.reserve(size);
  for (const QVTaskRecord& task : tasks_) AppendTaskListLine(task, &reply);
  return reply;
}

std::string TQVService::EnableTask(std::string_view request) {
  const std::int32_t index = IndexOf(request);
  if (!ValidIndex(index, tasks_.size())) return IndexedReply("EnableTask", index, kRefused);
  QVTaskRecord& task = tasks_[static_cast<std::size_t>(index)];
  const bool was_active = std::exchange(task.Active, true);
  if (!SaveTasks()) {
    task.Active = was_active;
    return IndexedReply("EnableTask", index, kRefused);
  }
  TaskTimerOnWhenTaskActive();
  return IndexedReply("EnableTask", index, kDone);
}

std::string TQVService::DisableTask(std::string_view request) {
  // "00" answers both a disabled task and a bad index; the desktop takes it
  // as done for a task it lists.
  const std::int32_t index = IndexOf(request);
  const std::string reply = IndexedReply("DisableTask", index, kRefused);
  if (!ValidIndex(index, tasks_.size())) return reply;
  QVTaskRecord& task = tasks_[static_cast<std::size_t>(index)];
  const bool was_active = std::exchange(task.Active, false);
  if (!SaveTasks()) {
    task.Active = was_active;
    return IndexedReply("DisableTask", index, kNotWritten);
  }
  TaskTimerOnWhenTaskActive();
  return reply;
}

std::string TQVService::AddTask(std::string_view request) {
  // No field is checked: missing or bad fields take the defaults.
  tasks_.push_back(ReadTaskRecord(request, 2));
  if (!SaveTasks()) {
    tasks_.pop_back();
    return Reply("AddTask", kRefused);
  }
  TaskTimerOnWhenTaskActive();
  return Reply("AddTask", kDone);
}

std::string TQVService::DeleteTask(std::string_view request) {
  const std::int32_t index = IndexOf(request);
  if (!ValidIndex(index, tasks_.size())) return IndexedReply("DeleteTask", index, kRefused);
  const auto at = tasks_.begin() + index;
  QVTaskRecord removed = std::move(*at);
  tasks_.erase(at);
  if (!SaveTasks()) {
    tasks_.insert(tasks_.begin() + index, std::move(removed));
    return IndexedReply("DeleteTask", index, kRefused);
  }
  TaskTimerOnWhenTaskActive();
  return IndexedReply("DeleteTask", index, kDone);
}

std::string TQVService::ModifyTask(std::string_view request) {
  const std::int32_t index = IndexOf(request);
  if (!ValidIndex(index, tasks_.size())) return IndexedReply("ModifyTask", index, kRefused);
  QVTaskRecord& task = tasks_[static_cast<std::size_t>(index)];
  QVTaskRecord old = std::exchange(task, ReadTaskRecord(request, 3));
  // A password sent back as it was keeps its sealed form (one this machine
  // cannot unseal included); the save seals any other.
  task.Sealed = old.Sealed;
  if (!SaveTasks()) {
    task = std::move(old);
    return IndexedReply("ModifyTask", index, kRefused);
  }
  TaskTimerOnWhenTaskActive();
  return IndexedReply("ModifyTask", index, kDone);
}

std::string TQVService::GetAllRouter() const {
  std::string reply = "GetAllRouter," + std::to_string(routers_.size()) + kLineEnd;
  for (const std::string& line : routers_) {
    reply += line;
    reply += kLineEnd;
  }
  return reply;
}

std::string TQVService::AddRouter(std::string_view request) {
  std::string model, login, restart;
  if (!ReadModelFields(request, 2, &model, &login, &restart)) return Reply("AddRouter", kRefused);
  // Built-in lines count too; stored names are compared as they stand.
  if (FindRouterModel(routers_, model) >= 0) return Reply("AddRouter", kInUse);
  std::vector<std::string> before = routers_;
  routers_.push_back(RouterModelLine(model, login, restart));
  SortRouters(&routers_);
  if (!SaveRouters()) {
    routers_ = std::move(before);
    return Reply("AddRouter", kRefused);
  }
  return Reply("AddRouter", kDone);
}

std::string TQVService::DeleteRouter(std::string_view request) {
  const std::int32_t index = IndexOf(request);
  if (!ValidIndex(index, routers_.size())) return Reply("DeleteRouter", kRefused);
  const auto at = routers_.begin() + index;
  const std::string model = ModelOf(*at);
  for (const QVTaskRecord& task : tasks_) {
    // Inactive tasks count: they may be enabled later.
    if (NetworkTaskUses(task, model)) return Reply("DeleteRouter", kInUse);
  }
  std::string removed = std::move(*at);
  routers_.erase(at);  // the others keep their order
  if (!SaveRouters()) {
    routers_.insert(routers_.begin() + index, std::move(removed));
    return Reply("DeleteRouter", kRefused);
  }
  return Reply("DeleteRouter", kDone);
}

std::string TQVService::ModifyRouter(std::string_view request) {
  const std::int32_t index = IndexOf(request);
  if (!ValidIndex(index, routers_.size())) return Reply("ModifyRouter", kRefused);
  const std::size_t line_index = static_cast<std::size_t>(index);
  const std::string old_model = ModelOf(routers_[line_index]);
  std::string model, login, restart;
  if (!ReadModelFields(request, 3, &model, &login, &restart)) return Reply("ModifyRouter", kRefused);
  for (std::size_t i = 0; i < routers_.size(); ++i) {
    // The line being changed may keep its own name.
    if (i != line_index && SameTextIgnoreCase(ModelOf(routers_[i]), model)) return Reply("ModifyRouter", kInUse);
  }

  // Tasks of the model take the name exactly as given, even when only its
  // letter case changed; fields after the fifth are dropped.
  std::vector<std::pair<std::size_t, std::string>> old_params;
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    QVTaskRecord& task = tasks_[i];
    if (!NetworkTaskUses(task, old_model)) continue;
    std::string params = EscapeField(model);
    for (int field = 2; field <= 5; ++field) params += ',' + EscapeField(ExtractField(task.Params, field));
    old_params.emplace_back(i, std::exchange(task.Params, std::move(params)));
  }
  std::vector<std::string> before = routers_;
  routers_[line_index] = RouterModelLine(model, login, restart);
  SortRouters(&routers_);

  const auto undo = [&] {
    routers_ = std::move(before);
    for (auto& [i, params] : old_params) tasks_[i].Params = std::move(params);
  };
  if (!SaveRouters()) {
    undo();
    return Reply("ModifyRouter", kRefused);
  }
  if (!old_params.empty() && !SaveTasks()) {
    // Router.qvi already holds the change: put the old lines back on disk
    // too, so that the two files still name the same models.
    undo();
    SaveRouters();
    return Reply("ModifyRouter", kRefused);
  }
  return Reply("ModifyRouter", kDone);
}

}  // namespace qv
