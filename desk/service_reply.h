// The service's replies as the desktop reads them, without a window: the
// reply split into lines, the header's name, index and code, and what the
// main window does with each reply (ReplyPlan). The main window's reply
// handler only carries the plan out.
//
// A reply is known by the command name in its first field alone (exact,
// with case). The pipe hands each reply over with the request it answers and
// the note sent with it; only a rename needs them (RenamedModel, DoneRename).
// Every function here depends on its arguments only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::desk {

enum class ReplyName {
  kGetAllTask,
  kEnableTask,
  kDisableTask,
  kAddTask,
  kDeleteTask,
  kModifyTask,
  kGetAllRouter,
  kAddRouter,
  kDeleteRouter,
  kModifyRouter,
};

// The reply text in lines: a line ends at "\r", "\n" or "\r\n"; a break at
// the very end adds no empty line; the empty text gives no line.
std::vector<std::string> SplitReplyLines(std::string_view text);

struct ServiceReply {
  ReplyName name = ReplyName::kGetAllTask;
  // Field 2 of the header of the replies that name a task (-1 when it is not
  // a number); -1 for the others.
  int index = -1;
  // The reply code: field 3 for the replies that name a task, field 2 for
  // AddTask and the router-model commands; empty for the two lists.
  std::string code;
  // The lines after the header: task lines or router-model lines.
  std::vector<std::string> items;
};

// Nothing for an empty reply or an unknown name.
std::optional<ServiceReply> ParseServiceReply(std::string_view text);

enum class ReplyEffect {
  kNone,
  kFillTasks,       // empty the task list, then one row per item line
  kActivateRow,     // image of row `row`: active
  kDeactivateRow,   // image of row `row`: inactive
  kAppendRow,       // a new row from the wizard
  kRemoveRow,       // row `row` goes; the rows after it move up
  kRefillRow,       // row `row` anew from the wizard
  kFillRouters,     // the router-model lists from the item lines
  kShowMessage,     // the message of [AddRouterForm] `message_key`
};

struct ReplyPlan {
  ReplyEffect effect = ReplyEffect::kNone;
  int row = -1;                     // for the effects on one row
  bool update_status = false;       // run UpdateStatus afterwards
  bool ask_routers = false;         // send GetAllRouter afterwards
  std::string message_key;          // for kShowMessage
  bool ask_tasks = false;           // send GetAllTask afterwards (its reply asks for the models)

  bool operator==(const ReplyPlan&) const = default;
};

// What the main window does with `reply` while its task list holds
// `row_count` rows; `have_task_list` once a GetAllTask reply has filled the
// list. Until then the list lacks the service's tasks, so an AddTask reply
// (the service can be reached now) builds no row from the wizard but asks
// for the task list, whatever its code. A row effect needs a valid index
// (0 .. row_count - 1) and the code of done ("01"; "00" for DisableTask, whose normal answer it
// is); the replies to EnableTask, DisableTask, DeleteTask and ModifyTask
// refresh the status whatever their index and code, AddTask only when it
// added a row. A router-model command that was done asks for the models; a
// rename asks for the task list instead (the service renamed the model in
// its tasks), whose reply then asks for the models.
ReplyPlan PlanReply(const ServiceReply& reply, int row_count, bool have_task_list);

// One router-model line: flag ("1" for a model of the user's own), model
// name, login path, restart path, unescaped.
struct RouterModel {
  std::string user_defined;
  std::string model;
  std::string login_link;
  std::string restart_link;
};
RouterModel ReadRouterModel(std::string_view line);

// A model that the service renamed on the desk's ModifyRouter: its name
// before and after.
struct ModelRename {
  std::string from;
  std::string to;

  bool operator==(const ModelRename&) const = default;
};

// The model that `request`, a ModifyRouter, renames: the one its index names
// in `models`, the router-model lines the desk holds as it sends the request
// (later lists may hold another model at that index). Empty for any other
// request or an index that names no line.
std::string RenamedModel(std::string_view request, const std::vector<std::string>& models);

// The rename that `reply` says was done, when it answers `request`, a
// ModifyRouter sent to rename `renamed` (RenamedModel as it was sent): from
// `renamed` to the new name the request gave. Nothing for any other reply or
// request, a refusal, or no model renamed.
std::optional<ModelRename> DoneRename(const ServiceReply& reply, std::string_view request, std::string_view renamed);

}  // namespace qv::desk
