// A task row of the main window's task list: its picture (0 active task,
// 1 inactive task) and its thirteen sub-items. Sub-items 0 to 3 are the
// visible Action, Period, Time and Description columns; sub-items 4 to 12
// keep the task's fields as text inside the row, unseen.
//
// Threads: the user-interface thread only.
#pragma once

#include <QIcon>
#include <QString>

class QTreeWidgetItem;

namespace qv::desk {

inline constexpr int kTaskRowSubItems = 13;

// The row's picture index; -1 when none was set.
int TaskRowImage(const QTreeWidgetItem* row);
void SetTaskRowImage(QTreeWidgetItem* row, int index, const QIcon& picture);

// Sub-item `index` (0..12); empty when never set.
QString TaskRowSubItem(const QTreeWidgetItem* row, int index);
void SetTaskRowSubItem(QTreeWidgetItem* row, int index, const QString& text);

}  // namespace qv::desk
