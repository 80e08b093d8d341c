// A task row of the main window's task list: its picture (0 active task,
// 1 inactive task) and its thirteen sub-items. Sub-items 0 to 3 are the
// visible Action, Period, Time and Description columns; sub-items 4 to 12
// keep the task's fields as text inside the row, unseen:
//   4 Action, 5 Period, 6 Year, 7 Month, 8 Day, 9 Hour, 10 Minute (all as
//   decimal text, not zero-filled), 11 ComputerRestart ("1" or "0"),
//   12 Params (the task line's parameter fields, still escaped).
// The row is the desktop's only copy of a task; its image index is the only
// place that says whether the task is active.
//
// The row texts are built without a window (TaskRowFromLine,
// TaskRowFromWizard) and then written into a list item (WriteTaskRow).
// Nothing here fails: missing or odd fields become the texts they give.
//
// Threads: the list items on the user-interface thread only; the builders
// depend on their arguments only.
#pragma once

#include <QIcon>
#include <QString>

#include <array>
#include <string>
#include <string_view>

class QTreeWidgetItem;

namespace qv {
class ProfileIni;
}

namespace qv::desk {

struct WizardState;

inline constexpr int kTaskRowSubItems = 13;

// Pictures of a row.
inline constexpr int kActiveRowImage = 0;
inline constexpr int kInactiveRowImage = 1;

// The row's picture index; -1 when none was set.
int TaskRowImage(const QTreeWidgetItem* row);
void SetTaskRowImage(QTreeWidgetItem* row, int index, const QIcon& picture);

// Sub-item `index` (0..12); empty when never set.
QString TaskRowSubItem(const QTreeWidgetItem* row, int index);
void SetTaskRowSubItem(QTreeWidgetItem* row, int index, const QString& text);

// The visible texts of a row, read from the language file's [ListView]
// section (empty where a key is missing). The arguments are the row's
// hidden sub-items, as text.
// "1" gives Action1, "2" Action2, anything else Action3.
std::string ActionText(const ProfileIni& language, const std::string& action);
// "1": Period1; "2": Period2 (Week<day>); "3": Period3 (day); anything else:
// Period4 (year-month-day) with month and day zero-filled.
std::string PeriodText(const ProfileIni& language, const std::string& period, const std::string& year,
                       const std::string& month, const std::string& day);
// The hour and minute zero-filled, joined by ":".
std::string TimeText(const std::string& hour, const std::string& minute);
// A text of exactly one character gets a "0" in front; others stay.
std::string ZeroFill(const std::string& text);

// What a row shows and keeps, before it is written into the list.
struct TaskRowTexts {
  int image = kInactiveRowImage;
  std::array<std::string, kTaskRowSubItems> sub_items;

  bool operator==(const TaskRowTexts&) const = default;
};

// A row from one task line of the task-list reply: image 0 only when field 1
// is exactly "1"; the hidden fields exactly as extracted (no defaults); the
// description unescaped; Params = the line from field 11 on, still escaped.
TaskRowTexts TaskRowFromLine(const ProfileIni& language, std::string_view line);

// A row from the task wizard's values, as the task commands send them: Year,
// Month and Day 0 where the period does not use them; the description and
// the device fields trimmed; serial command lines trimmed, the empty ones at
// the end left out (as the commands carry them).
TaskRowTexts TaskRowFromWizard(const ProfileIni& language, const WizardState& state);

// Writes the image and all thirteen sub-items into `row`, in place; the
// row's caption (column 0's text) is not touched.
void WriteTaskRow(QTreeWidgetItem* row, const TaskRowTexts& texts, const QIcon& picture);

}  // namespace qv::desk
