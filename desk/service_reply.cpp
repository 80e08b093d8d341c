/*
 * Turns a reply's text into a ServiceReply and then into a ReplyPlan. SplitReplyLines breaks the
 * text into lines. ParseServiceReply matches the header's first field against kNames, then reads
 * index and code from the fields that this kind of reply uses. PlanReply maps name, code and row
 * count to one effect plus follow-up requests. RenamedModel and DoneRename pair a ModifyRouter
 * request with its reply to report which model name changed.
 */
#include "desk/service_reply.h"

#include <utility>

#include "components/record_line.h"
#include "desk/language_texts.h"

namespace qv::desk {
namespace {

constexpr std::pair<std::string_view, ReplyName> kNames[] = {
    {"GetAllTask", ReplyName::kGetAllTask},     {"EnableTask", ReplyName::kEnableTask},
    {"DisableTask", ReplyName::kDisableTask},   {"AddTask", ReplyName::kAddTask},
    {"DeleteTask", ReplyName::kDeleteTask},     {"ModifyTask", ReplyName::kModifyTask},
    {"GetAllRouter", ReplyName::kGetAllRouter}, {"AddRouter", ReplyName::kAddRouter},
    {"DeleteRouter", ReplyName::kDeleteRouter}, {"ModifyRouter", ReplyName::kModifyRouter},
};

// Codes are compared as whole strings, so "1" or "001" matches none of them.
constexpr const char* kDone = "01";
constexpr const char* kRefused = "00";
constexpr const char* kInUse = "02";

bool NamesATask(ReplyName name) {
  return name == ReplyName::kEnableTask || name == ReplyName::kDisableTask || name == ReplyName::kDeleteTask ||
         name == ReplyName::kModifyTask;
}

bool IsList(ReplyName name) { return name == ReplyName::kGetAllTask || name == ReplyName::kGetAllRouter; }

// The answer to a router-model command: "01" asks for the new list, "02"
// names the message; anything else does nothing.
ReplyPlan RouterCommandPlan(const std::string& code, const char* in_use_key) {
  ReplyPlan plan;
  if (code == kDone) {
    plan.ask_routers = true;
  } else if (code == kInUse) {
    plan.effect = ReplyEffect::kShowMessage;
    plan.message_key = in_use_key;
  }
  return plan;
}

}  // namespace

std::vector<std::string> SplitReplyLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.emplace_back(text.substr(start, i - start));
    // A "\r\n" pair ends one line, but "a\n\rb" gives "a", an empty line, then "b".
    i += c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    start = i;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::optional<ServiceReply> ParseServiceReply(std::string_view text) {
  std::vector<std::string> lines = SplitReplyLines(text);
  if (lines.empty()) return std::nullopt;
  const std::string& header = lines.front();
  const std::string name = ExtractField(header, 1);
  ServiceReply reply;
  bool known = false;
  // Exact, case-sensitive match: "getalltask" is unknown and the reply is dropped.
  for (const auto& [text_name, value] : kNames) {
    if (name == text_name) {
      reply.name = value;
      known = true;
      break;
    }
  }
  if (!known) return std::nullopt;
  if (NamesATask(reply.name)) {
    // Header "DeleteTask,2,01" gives index 2 and code "01"; an index that is not a number gives
    // -1, which PlanReply treats as naming no row.
    reply.index = WholeNumberOr(ExtractField(header, 2), -1);
    reply.code = ExtractField(header, 3);
  } else if (!IsList(reply.name)) {
    reply.code = ExtractField(header, 2);
  }
  // Items are every line after the header, in order, including empty lines that lie between
  // breaks.
  lines.erase(lines.begin());
  reply.items = std::move(lines);
  return reply;
}

ReplyPlan PlanReply(const ServiceReply& reply, int row_count, bool have_task_list) {
  ReplyPlan plan;
  // With 3 rows, index 3 is invalid: the status is still refreshed, but no row changes.
  const bool valid_index = reply.index >= 0 && reply.index < row_count;
  // Each task-row reply sets update_status, even when refused or out of range; only a matching
  // code together with a valid index sets the effect and the row.
  const auto on_row = [&](const char* code, ReplyEffect effect) {
    plan.update_status = true;
    if (valid_index && reply.code == code) {
      plan.effect = effect;
      plan.row = reply.index;
    }
  };
  switch (reply.name) {
    case ReplyName::kGetAllTask:
      plan.effect = ReplyEffect::kFillTasks;
      plan.update_status = true;
      plan.ask_routers = true;
      break;
    case ReplyName::kEnableTask:
      on_row(kDone, ReplyEffect::kActivateRow);
      break;
    case ReplyName::kDisableTask:
      // The service answers every disable with "00"; only that names a
      // task it has disabled.
      on_row(kRefused, ReplyEffect::kDeactivateRow);
      break;
    case ReplyName::kDeleteTask:
      on_row(kDone, ReplyEffect::kRemoveRow);
      break;
    case ReplyName::kModifyTask:
      on_row(kDone, ReplyEffect::kRefillRow);
      break;
    case ReplyName::kAddTask:
      if (!have_task_list) {
        // A row from the wizard would stand alone in a list whose other
        // rows never came, and the indexes sent would name other tasks.
        plan.ask_tasks = true;
      } else if (reply.code == kDone) {
        plan.effect = ReplyEffect::kAppendRow;
        plan.update_status = true;
      }
      break;
    case ReplyName::kGetAllRouter:
      plan.effect = ReplyEffect::kFillRouters;
      break;
    case ReplyName::kAddRouter:
      // Adding and modifying share the in-use message "String01"; deleting uses "String02".
      plan = RouterCommandPlan(reply.code, "String01");
      break;
    case ReplyName::kModifyRouter:
      plan = RouterCommandPlan(reply.code, "String01");
      // The service renames the model in its tasks too: the rows ask again,
      // and the reply to that asks for the models.
      plan.ask_tasks = plan.ask_routers;
      // So a rename that was done asks only for tasks; "02" still shows its message, and any other
      // code asks for nothing.
      plan.ask_routers = false;
      break;
    case ReplyName::kDeleteRouter:
      plan = RouterCommandPlan(reply.code, "String02");
      break;
  }
  return plan;
}

RouterModel ReadRouterModel(std::string_view line) {
  return {ExtractField(line, 1), ExtractField(line, 2), ExtractField(line, 3), ExtractField(line, 4)};
}

std::string RenamedModel(std::string_view request, const std::vector<std::string>& models) {
  if (ExtractField(request, 1) != "ModifyRouter") return {};
  const int index = WholeNumberOr(ExtractField(request, 2), -1);
  if (index < 0 || index >= static_cast<int>(models.size())) return {};
  return ReadRouterModel(models[static_cast<std::size_t>(index)]).model;
}

std::optional<ModelRename> DoneRename(const ServiceReply& reply, std::string_view request, std::string_view renamed) {
  if (reply.name != ReplyName::kModifyRouter || reply.code != kDone || ExtractField(request, 1) != "ModifyRouter" ||
      renamed.empty()) {
    return std::nullopt;
  }
  // Request "ModifyRouter,0,Beta,/l,/r" with `renamed` "Alpha" gives a rename from "Alpha" to
  // "Beta": field 3 of the request is the new name.
  return ModelRename{std::string(renamed), ExtractField(request, 3)};
}

}  // namespace qv::desk
