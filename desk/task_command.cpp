/*
 * Builds the task commands' comma-separated text from a WizardState, and rebuilds a WizardState
 * from a task row's sub-items, so a task passes between the list and the wizard unchanged.
 * TaskFields fixes the field order that both AddTask and ModifyTask append after their head, and
 * picks the parameter block by TaskAction. TaskRowState starts from NewTaskState and overwrites
 * only what the row's action and period use. Values out of range fall back to the first item,
 * clamp to a bound or keep `today`.
 */
#include "desk/task_command.h"

#include <algorithm>

#include "components/record_line.h"
#include "components/text_utils.h"
#include "desk/language_texts.h"

namespace qv::desk {
namespace {

// How many items the wizard's fixed lists hold.
constexpr int kPorts = 4;
// These counts bound ItemOr0 for the parity, stop-bits, weekday and month-day lists.
constexpr int kParities = 5;
constexpr int kStopBits = 3;
constexpr int kWeekdays = 7;
constexpr int kMonthDays = 31;

// Parameters of a serial task, counted from 1: the command lines begin here.
constexpr int kFirstCommandField = 6;

void Add(std::string& text, const std::string& field) {
  text += ',';
  text += field;
}
void Add(std::string& text, int number) { Add(text, std::to_string(number)); }

// An item number of a list of `count` items; the first item for anything else.
int ItemOr0(const std::string& text, int count) {
  // With 4 ports, "5", "-1" and "x" all give item 0.
  const int index = WholeNumberOr(text, 0);
  return index >= 0 && index < count ? index : 0;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool DateExists(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  // 2024-02-29 exists (divisible by 4, not by 100), 1900-02-29 does not, and 2000-02-29 does
  // (divisible by 400).
  return day <= kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

std::string SubItem(const std::vector<std::string>& sub_items, std::size_t index) {
  // Missing sub-items read as empty, so a short row gets defaults rather than an index out of
  // range.
  return index < sub_items.size() ? sub_items[index] : std::string();
}

}  // namespace

std::vector<std::string> CommandLines(const std::vector<std::string>& memo_lines) {
  std::vector<std::string> lines;
  lines.reserve(memo_lines.size());
  for (const std::string& line : memo_lines) lines.push_back(Trim(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// An action of 0 or 7 becomes 3, the computer action.
int TaskAction(const WizardState& state) { return state.action == 1 || state.action == 2 ? state.action : 3; }

TaskSchedule TaskScheduleOf(const WizardState& state) {
  switch (state.period) {
    case 1:
      return {1, 0, 0, 0};
    case 2:
      return {2, 0, 0, state.week_index};
    case 3:
      // The month list is counted from 0 and the day field from 1, so index 0 sends day 1.
      return {3, 0, 0, state.month_index + 1};
    default:
      // Any period other than 1 to 3 sends the picker's date as year, month and day.
      return {4, state.date_year, state.date_month, state.date_day};
  }
}

std::string NetworkParams(const WizardState& state) {
  // The model is escaped but not trimmed, unlike the four fields after it.
  std::string params = EscapeField(state.remote_model);
  for (const std::string* field :
       {&state.remote_address, &state.remote_port, &state.remote_user_name, &state.remote_password}) {
    Add(params, EscapeField(Trim(*field)));
  }
  return params;
}

std::string SerialPortParams(const WizardState& state) {
  std::string params = std::to_string(state.local_com);
  Add(params, EscapeField(state.local_baud_rate));
  Add(params, EscapeField(state.local_byte_size));
  Add(params, state.local_parity);
  Add(params, state.local_stop_bits);
  return params;
}

std::string TaskFields(const WizardState& state) {
  const int action = TaskAction(state);
  const TaskSchedule schedule = TaskScheduleOf(state);
  std::string text;
  // Each Add puts a comma first, so the text starts with "," and follows the command head
  // directly: "AddTask,1,...".
  Add(text, state.active ? "1" : "0");
  Add(text, action);
  Add(text, schedule.period);
  Add(text, schedule.year);
  Add(text, schedule.month);
  Add(text, schedule.day);
  Add(text, state.hour);
  Add(text, state.minute);
  // Only a computer task can send 0 here; network and serial tasks always send 1.
  Add(text, action == 3 && !state.computer_restart ? "0" : "1");
  Add(text, EscapeField(Trim(state.description)));
  switch (action) {
    case 1:
      Add(text, NetworkParams(state));
      break;
    case 2:
      Add(text, SerialPortParams(state));
      for (const std::string& line : CommandLines(state.local_commands)) Add(text, EscapeField(line));
      break;
    default:
      // A computer task adds one empty field, so the text ends with a comma.
      Add(text, "");
      break;
  }
  return text;
}

std::string AddTaskCommand(const WizardState& state) { return "AddTask" + TaskFields(state); }

std::string ModifyTaskCommand(int index, const WizardState& state) {
  return "ModifyTask," + std::to_string(index) + TaskFields(state);
}

std::string DeleteTaskCommand(int index) { return "DeleteTask," + std::to_string(index); }
std::string EnableTaskCommand(int index) { return "EnableTask," + std::to_string(index); }
std::string DisableTaskCommand(int index) { return "DisableTask," + std::to_string(index); }

WizardState NewTaskState(CalendarDate today) {
  WizardState state;
  state.active = true;
  state.action = 1;
  state.period = 1;
  state.week_index = 0;
  state.month_index = 0;
  state.date_year = today.year;
  state.date_month = today.month;
  state.date_day = today.day;
  state.hour = 0;
  state.minute = 0;
  state.computer_restart = true;
  state.remote_port = "80";
  state.local_com = 0;
  state.local_baud_rate = "9600";
  state.local_byte_size = "8";
  state.local_parity = 0;
  state.local_stop_bits = 0;
  state.local_commands = {"reboot", "y"};
  return state;
}

WizardState TaskRowState(int image, const std::vector<std::string>& sub_items, CalendarDate today) {
  const auto sub_item = [&sub_items](std::size_t index) { return SubItem(sub_items, index); };
  // Sub-item 12 holds the whole parameter text, which `param` reads field by field.
  const std::string params = sub_item(12);
  const auto param = [&params](int field) { return ExtractField(params, field); };

  WizardState state = NewTaskState(today);
  // Only picture 0 means active; any other picture reads as inactive.
  state.active = image == 0;
  state.description = sub_item(3);

  const std::string action = sub_item(4);
  state.action = action == "1" ? 1 : action == "2" ? 2 : 3;
  if (state.action == 1) {
    state.remote_model = param(1);
    state.remote_address = param(2);
    state.remote_port = param(3);
    state.remote_user_name = param(4);
    state.remote_password = param(5);
  } else if (state.action == 2) {
    state.local_com = ItemOr0(param(1), kPorts);
    state.local_baud_rate = param(2);
    state.local_byte_size = param(3);
    state.local_parity = ItemOr0(param(4), kParities);
    state.local_stop_bits = ItemOr0(param(5), kStopBits);
    // Every command line the task holds, empty ones between others too, so
    // that Finish without a change sends the same lines back.
    state.local_commands.clear();
    std::size_t begin = 0;
    std::size_t end = 0;
    // Reading stops at the first field that FindField cannot find, so every field from the sixth
    // on is taken, empty ones included.
    for (int field = kFirstCommandField; FindField(params, field, &begin, &end); ++field) {
      state.local_commands.push_back(param(field));
    }
    while (!state.local_commands.empty() && state.local_commands.back().empty()) state.local_commands.pop_back();
  } else {
    // Only a computer row reads restart from sub-item 11; other actions keep NewTaskState's true.
    state.computer_restart = sub_item(11) == "1";
  }

  const std::string period = sub_item(5);
  state.period = period == "1" ? 1 : period == "2" ? 2 : period == "3" ? 3 : 4;
  if (state.period == 2) {
    state.week_index = ItemOr0(sub_item(8), kWeekdays);
  } else if (state.period == 3) {
    // A day that is not a number defaults to 1, and 0 or 32 fall back to index 0, the 1st.
    const int day = WholeNumberOr(sub_item(8), 1);
    state.month_index = day >= 1 && day <= kMonthDays ? day - 1 : 0;
  } else if (state.period == 4) {
    const int year = WholeNumberOr(sub_item(6), 0);
    const int month = WholeNumberOr(sub_item(7), 0);
    const int day = WholeNumberOr(sub_item(8), 0);
    // The row's date is taken only when all three parts form a real day; 2023-02-29 keeps `today`.
    if (DateExists(year, month, day)) {
      state.date_year = year;
      state.date_month = month;
      state.date_day = day;
    }
  }

  // Hour "25" becomes 23, and "x" becomes the default 0.
  state.hour = std::clamp(WholeNumberOr(sub_item(9), 0), 0, 23);
  state.minute = std::clamp(WholeNumberOr(sub_item(10), 0), 0, 59);
  return state;
}

}  // namespace qv::desk
