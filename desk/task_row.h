// A task row of the main window's task list: its picture (0 active task,
// 1 inactive task) and its thirteen sub-items. Sub-items 0 to 3 are the
// visible Action, Period, Time and Description columns; sub-items 4 to 12
// keep the task's fields as text inside the row, unseen.
//
// Threads: the user-interface thread only.
#pragma once

#include <QIcon>
#include <QString>

#include <string>

class QTreeWidgetItem;

namespace qv {
class ProfileIni;
}

namespace qv::desk {

inline constexpr int kTaskRowSubItems = 13;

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

}  // namespace qv::desk
