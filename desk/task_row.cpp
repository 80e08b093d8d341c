#include "desk/task_row.h"

#include <QTreeWidgetItem>

namespace qv::desk {
namespace {

constexpr int kImageRole = Qt::UserRole;
// Hidden sub-item i lives in column 0 under the role kHiddenRole + i.
constexpr int kHiddenRole = Qt::UserRole + 1;
constexpr int kVisibleSubItems = 4;

}  // namespace

int TaskRowImage(const QTreeWidgetItem* row) {
  const QVariant image = row->data(0, kImageRole);
  return image.isValid() ? image.toInt() : -1;
}

void SetTaskRowImage(QTreeWidgetItem* row, int index, const QIcon& picture) {
  row->setData(0, kImageRole, index);
  row->setIcon(0, picture);
}

QString TaskRowSubItem(const QTreeWidgetItem* row, int index) {
  if (index < kVisibleSubItems) return row->text(index + 1);
  return row->data(0, kHiddenRole + index).toString();
}

void SetTaskRowSubItem(QTreeWidgetItem* row, int index, const QString& text) {
  if (index < kVisibleSubItems) {
    row->setText(index + 1, text);
  } else {
    row->setData(0, kHiddenRole + index, text);
  }
}

}  // namespace qv::desk
