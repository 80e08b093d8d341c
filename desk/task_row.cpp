/*
 * Turns a task line of the task-list reply, or the wizard's values, into TaskRowTexts, and writes
 * those texts into a QTreeWidgetItem. Visible sub-items go into columns 1 to 4 as text. Hidden
 * sub-items go into column 0 under their own data roles, and the picture index is stored under yet
 * another role beside the icon. Both builders set the hidden sub-items and the description first
 * and call FillVisible last, because the Action, Period and Time texts are derived from the hidden
 * fields.
 */
#include "desk/task_row.h"

#include <QTreeWidgetItem>

#include "components/record_line.h"
#include "components/text_utils.h"
#include "desk/task_command.h"
#include "desk/utf8_text.h"
#include "desk/wizard_state.h"
#include "platform/profile_ini.h"

namespace qv::desk {
namespace {

// The icon alone cannot say which index it came from, so the index is stored here for TaskRowImage
// to read back.
constexpr int kImageRole = Qt::UserRole;
// Hidden sub-item i lives in column 0 under the role kHiddenRole + i.
constexpr int kHiddenRole = Qt::UserRole + 1;
// Column 0 holds the caption, so sub-item i is shown in column i + 1; for example, sub-item 2
// (Time) goes into column 3.
constexpr int kVisibleSubItems = 4;

// Where a task line keeps its parameters.
constexpr int kFirstParamField = 11;


// The visible texts from the hidden ones (sub-items 4 to 10).
void FillVisible(const ProfileIni& language, TaskRowTexts& row) {
  // Sub-item 3 (the description) is left as the builder set it.
  auto& s = row.sub_items;
  s[0] = ActionText(language, s[4]);
  s[1] = PeriodText(language, s[5], s[6], s[7], s[8]);
  s[2] = TimeText(s[9], s[10]);
}

// A serial task's parameters in a row: the command lines as the commands
// carry them, so the row holds what the service keeps.
std::string SerialParams(const WizardState& state) {
  std::string params = SerialPortParams(state);
  // Each line CommandLines gives is escaped and appended after a comma, so the params read as the
  // port settings followed by one field per command.
  for (const std::string& line : CommandLines(state.local_commands)) params += "," + EscapeField(line);
  return params;
}

}  // namespace

int TaskRowImage(const QTreeWidgetItem* row) {
  const QVariant image = row->data(0, kImageRole);
  // No valid data here means SetTaskRowImage never ran on this row.
  return image.isValid() ? image.toInt() : -1;
}

void SetTaskRowImage(QTreeWidgetItem* row, int index, const QIcon& picture) {
  row->setData(0, kImageRole, index);
  row->setIcon(0, picture);
}

QString TaskRowSubItem(const QTreeWidgetItem* row, int index) {
  if (index < kVisibleSubItems) return row->text(index + 1);
  // Hidden sub-item 4 uses role kHiddenRole + 4, which is Qt::UserRole + 5. Hidden roles therefore
  // never meet the image role at Qt::UserRole.
  return row->data(0, kHiddenRole + index).toString();
}

void SetTaskRowSubItem(QTreeWidgetItem* row, int index, const QString& text) {
  if (index < kVisibleSubItems) {
    row->setText(index + 1, text);
  } else {
    row->setData(0, kHiddenRole + index, text);
  }
}

std::string ActionText(const ProfileIni& language, const std::string& action) {
  // Anything that is not exactly "1" or "2", including empty text, falls to Action3.
  const char* key = action == "1" ? "Action1" : action == "2" ? "Action2" : "Action3";
  return language.ReadString("ListView", key, "");
}

std::string PeriodText(const ProfileIni& language, const std::string& period, const std::string& year,
                       const std::string& month, const std::string& day) {
  const auto text = [&language](const std::string& key) { return language.ReadString("ListView", key, ""); };
  if (period == "1") return text("Period1");
  // For example, period "2" with day "3" gives the Period2 text followed by the Week3 text in
  // brackets.
  if (period == "2") return text("Period2") + " (" + text("Week" + day) + ")";
  if (period == "3") return text("Period3") + " (" + day + ")";
  // Month "7" becomes "07" while "12" stays, and the year is used unchanged.
  return text("Period4") + " (" + year + "-" + ZeroFill(month) + "-" + ZeroFill(day) + ")";
}

std::string TimeText(const std::string& hour, const std::string& minute) {
  return ZeroFill(hour) + ":" + ZeroFill(minute);
}

// Empty text stays empty, and "123" is kept as it is.
std::string ZeroFill(const std::string& text) { return text.size() == 1 ? "0" + text : text; }

TaskRowTexts TaskRowFromLine(const ProfileIni& language, std::string_view line) {
  TaskRowTexts row;
  // Only exactly "1" counts as active; "01" or " 1" gives the inactive picture.
  row.image = ExtractField(line, 1) == "1" ? kActiveRowImage : kInactiveRowImage;
  auto& s = row.sub_items;
  // With i = 4 this reads field 2 (Action), and with i = 11 it reads field 9 (ComputerRestart).
  for (int i = 4; i <= 11; ++i) s[i] = ExtractField(line, i - 2);  // fields 2 to 9
  s[3] = ExtractField(line, 10);
  // Everything from field 11 on stays escaped, so it can be sent back as received.
  s[12] = ParamTail(line, kFirstParamField);
  FillVisible(language, row);
  return row;
}

TaskRowTexts TaskRowFromWizard(const ProfileIni& language, const WizardState& state) {
  TaskRowTexts row;
  row.image = state.active ? kActiveRowImage : kInactiveRowImage;
  const int action = TaskAction(state);
  const TaskSchedule schedule = TaskScheduleOf(state);
  auto& s = row.sub_items;
  s[3] = Trim(state.description);
  s[4] = std::to_string(action);
  s[5] = std::to_string(schedule.period);
  s[6] = std::to_string(schedule.year);
  s[7] = std::to_string(schedule.month);
  s[8] = std::to_string(schedule.day);
  s[9] = std::to_string(state.hour);
  s[10] = std::to_string(state.minute);
  // Whatever the action, unlike the commands.
  s[11] = state.computer_restart ? "1" : "0";
  // Action 3 (the computer) carries no params, so sub-item 12 stays empty.
  if (action == 1) {
    s[12] = NetworkParams(state);
  } else if (action == 2) {
    s[12] = SerialParams(state);
  }
  FillVisible(language, row);
  return row;
}

void WriteTaskRow(QTreeWidgetItem* row, const TaskRowTexts& texts, const QIcon& picture) {
  SetTaskRowImage(row, texts.image, picture);
  // Each stored UTF-8 string is converted into the QString that the item holds.
  for (int i = 0; i < kTaskRowSubItems; ++i) SetTaskRowSubItem(row, i, FromUtf8(texts.sub_items[i]));
}

}  // namespace qv::desk
