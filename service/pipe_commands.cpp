// The pipe commands of TQVService: the dispatch on the command name, the six
// task commands and the four router-model commands.
//
// Every command tests everything before it changes anything. A command that
// changed a list writes that list's file; when it cannot finish (the write
// fails, the machine key cannot seal, memory runs out anywhere after the
// change), the change is taken back so that memory and files agree, the
// command is refused with "00" (DisableTask, whose normal answer that is,
// with "03") and stderr says which command and why. A task command switches
// the timer on (when its change makes a task active) before it writes its
// file, and off again when it is refused: once the file holds the change,
// nothing may fail, and starting a timer may allocate.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/record_line.h"
#include "components/text_utils.h"
#include "platform/shown_text.h"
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

// Undoes a command's change in memory unless the command keeps it: a file
// that could not be written, or an exception on the way (memory, mostly).
// `undo` must not throw: it only moves back what the change moved.
template <typename Undo>
class TakeBack {
 public:
  explicit TakeBack(Undo undo) : undo_(std::move(undo)) {}
  ~TakeBack() {
    if (!kept_) undo_();
  }
  TakeBack(const TakeBack&) = delete;
  TakeBack& operator=(const TakeBack&) = delete;
  void Keep() { kept_ = true; }

 private:
  Undo undo_;
  bool kept_ = false;
};

// Switches the task timer on for a task command's change before its file is
// written (see the top of the file). Unless kept, a timer it switched on goes
// off again; stopping allocates nothing, so this undo cannot throw either.
class TimerOnBeforeWrite {
 public:
  explicit TimerOnBeforeWrite(TQVService& service)
      : service_(service), switched_on_(service.TaskTimerOnWhenTaskActive()) {}
  ~TimerOnBeforeWrite() {
    if (switched_on_ && !kept_) service_.TaskTimer().stop();
  }
  TimerOnBeforeWrite(const TimerOnBeforeWrite&) = delete;
  TimerOnBeforeWrite& operator=(const TimerOnBeforeWrite&) = delete;
  void Keep() { kept_ = true; }

 private:
  TQVService& service_;
  const bool switched_on_;
  bool kept_ = false;
};

void NoteRefusal(std::string_view command, std::string_view cause) {
  SayOnStderr(std::string(command) + " refused: " + std::string(cause) + "; the lists and files are as they were");
}

std::string CauseOf(const std::exception& e) {
  return dynamic_cast<const std::bad_alloc*>(&e) ? "out of memory" : e.what();
}

// The reply of a command that could not finish, by its name.
std::string Refusal(const std::string& command, std::string_view request) {
  if (command == "DisableTask") return IndexedReply(command, IndexOf(request), kNotWritten);
  if (command == "EnableTask" || command == "DeleteTask" || command == "ModifyTask") {
    return IndexedReply(command, IndexOf(request), kRefused);
  }
  return Reply(command, kRefused);
}

}  // namespace

bool TQVService::Saved(std::string_view command, bool (TQVService::*save)(std::string*)) {
  std::string error;
  if ((this->*save)(&error)) return true;
  NoteRefusal(command, error);
  return false;
}

void TQVService::QLPipeServer1EventServerReceive(TQLPipeServer* /*Sender*/, const std::string& Receive,
                                                 std::string& Reply) {
  // The name is compared exactly: another letter case is an unknown command.
  const std::string command = ExtractField(Receive, 1);
  const bool list_request = command == "GetAllTask" || command == "GetAllRouter";
  try {
    if (command == "GetAllTask") {
      Reply = GetAllTask();
      // Until the list may change, the listener threads answer with this text.
      if (Receive == "GetAllTask") pipe_server_.PublishEventReply();
      return;
    }
    if (!list_request) TaskListChanging();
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
  } catch (const std::exception& e) {
    // The command took its change back on the way out; its client is still
    // there to hear the refusal.
    const std::string cause = CauseOf(e);
    if (list_request) {
      // No code says "no list": the connection ends without a reply.
      SayOnStderr(command + " not answered: " + cause);
      throw;
    }
    NoteRefusal(command, cause);
    Reply = Refusal(command, Receive);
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

// Each command makes its reply of success before it changes anything, and
// switches the timer on before its file is written: once the file is written,
// nothing may fail.

std::string TQVService::EnableTask(std::string_view request) {
  const std::int32_t index = IndexOf(request);
  if (!ValidIndex(index, tasks_.size())) return IndexedReply("EnableTask", index, kRefused);
  std::string done = IndexedReply("EnableTask", index, kDone);
  QVTaskRecord& task = tasks_[static_cast<std::size_t>(index)];
  const bool was_active = std::exchange(task.Active, true);
  TakeBack take_back([&] { task.Active = was_active; });
  TimerOnBeforeWrite timer(*this);
  if (!Saved("EnableTask", &TQVService::SaveTasks)) return IndexedReply("EnableTask", index, kRefused);
  take_back.Keep();
  timer.Keep();
  return done;
}

std::string TQVService::DisableTask(std::string_view request) {
  // "00" answers both a disabled task and a bad index; the desktop takes it
  // as done for a task it lists.
  const std::int32_t index = IndexOf(request);
  std::string done = IndexedReply("DisableTask", index, kRefused);
  if (!ValidIndex(index, tasks_.size())) return done;
  QVTaskRecord& task = tasks_[static_cast<std::size_t>(index)];
  const bool was_active = std::exchange(task.Active, false);
  TakeBack take_back([&] { task.Active = was_active; });
  TimerOnBeforeWrite timer(*this);
  if (!Saved("DisableTask", &TQVService::SaveTasks)) return IndexedReply("DisableTask", index, kNotWritten);
  take_back.Keep();
  timer.Keep();
  return done;
}

std::string TQVService::AddTask(std::string_view request) {
  std::string done = Reply("AddTask", kDone);
  // No field is checked: missing or bad fields take the defaults.
  tasks_.push_back(ReadTaskRecord(request, 2));
  TakeBack take_back([this] { tasks_.pop_back(); });
  TimerOnBeforeWrite timer(*this);
  if (!Saved("AddTask", &TQVService::SaveTasks)) return Reply("AddTask", kRefused);
  take_back.Keep();
  timer.Keep();
  return done;
}

std::string TQVService::DeleteTask(std::string_view request) {
  const std::int32_t index = IndexOf(request);
  if (!ValidIndex(index, tasks_.size())) return IndexedReply("DeleteTask", index, kRefused);
  std::string done = IndexedReply("DeleteTask", index, kDone);
  const auto at = tasks_.begin() + index;
  QVTaskRecord removed = std::move(*at);
  tasks_.erase(at);
  // The erase left the room the insert takes: nothing is allocated.
  TakeBack take_back([&] { tasks_.insert(tasks_.begin() + index, std::move(removed)); });
  TimerOnBeforeWrite timer(*this);
  if (!Saved("DeleteTask", &TQVService::SaveTasks)) return IndexedReply("DeleteTask", index, kRefused);
  take_back.Keep();
  timer.Keep();
  return done;
}

std::string TQVService::ModifyTask(std::string_view request) {
  const std::int32_t index = IndexOf(request);
  if (!ValidIndex(index, tasks_.size())) return IndexedReply("ModifyTask", index, kRefused);
  std::string done = IndexedReply("ModifyTask", index, kDone);
  QVTaskRecord modified = ReadTaskRecord(request, 3);
  QVTaskRecord& task = tasks_[static_cast<std::size_t>(index)];
  // A password sent back as it was keeps its sealed form (one this machine
  // cannot unseal included); the save seals any other.
  modified.Sealed = task.Sealed;
  std::swap(task, modified);
  TakeBack take_back([&] { std::swap(task, modified); });
  TimerOnBeforeWrite timer(*this);
  if (!Saved("ModifyTask", &TQVService::SaveTasks)) return IndexedReply("ModifyTask", index, kRefused);
  take_back.Keep();
  timer.Keep();
  return done;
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
  std::string done = Reply("AddRouter", kDone);
  std::vector<std::string> before = routers_;
  TakeBack take_back([&] { routers_ = std::move(before); });
  routers_.push_back(RouterModelLine(model, login, restart));
  SortRouters(&routers_);
  if (!Saved("AddRouter", &TQVService::SaveRouters)) return Reply("AddRouter", kRefused);
  take_back.Keep();
  return done;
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
  std::string done = Reply("DeleteRouter", kDone);
  std::string removed = std::move(*at);
  routers_.erase(at);  // the others keep their order
  TakeBack take_back([&] { routers_.insert(routers_.begin() + index, std::move(removed)); });
  if (!Saved("DeleteRouter", &TQVService::SaveRouters)) return Reply("DeleteRouter", kRefused);
  take_back.Keep();
  return done;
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
  std::string done = Reply("ModifyRouter", kDone);

  // Tasks of the model take the name exactly as given, even when only its
  // letter case changed; fields after the fifth are dropped. The new Params
  // are all made before one of them goes in, and swapped in: `renamed` then
  // holds the old ones.
  std::vector<std::pair<std::size_t, std::string>> renamed;
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    const QVTaskRecord& task = tasks_[i];
    if (!NetworkTaskUses(task, old_model)) continue;
    std::string params = EscapeField(model);
    for (int field = 2; field <= 5; ++field) params += ',' + EscapeField(ExtractField(task.Params, field));
    renamed.emplace_back(i, std::move(params));
  }
  std::vector<std::string> before = routers_;
  const auto swap_params = [&] {
    for (auto& [i, params] : renamed) std::swap(tasks_[i].Params, params);
  };
  swap_params();
  TakeBack take_back([&] {
    routers_ = std::move(before);
    swap_params();
  });
  routers_[line_index] = RouterModelLine(model, login, restart);
  SortRouters(&routers_);

  if (!Saved("ModifyRouter", &TQVService::SaveRouters)) return Reply("ModifyRouter", kRefused);
  // Router.qvi already holds the change: whatever stops the task file's
  // write, the old lines go back on disk too, so that the two files still
  // name the same models.
  const auto save = [this](bool (TQVService::*save)(std::string*), std::string* error) {
    try {
      return (this->*save)(error);
    } catch (const std::exception& e) {
      *error = CauseOf(e);
      return false;
    }
  };
  std::string error;
  if (!renamed.empty() && !save(&TQVService::SaveTasks, &error)) {
    routers_.swap(before);
    std::string restore_error;
    const bool restored = save(&TQVService::SaveRouters, &restore_error);
    routers_.swap(before);
    if (restored) {
      NoteRefusal("ModifyRouter", error);
    } else {
      SayOnStderr("ModifyRouter refused: " + error + "; and " + Shown(router_file_name_) + " cannot be put back (" +
                  restore_error + "): it names the model as renamed");
    }
    return Reply("ModifyRouter", kRefused);
  }
  take_back.Keep();
  return done;
}

}  // namespace qv
