#include "desk/task_row.h"

#include <QTreeWidgetItem>

#include "platform/profile_ini.h"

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

std::string ActionText(const ProfileIni& language, const std::string& action) {
  const char* key = action == "1" ? "Action1" : action == "2" ? "Action2" : "Action3";
  return language.ReadString("ListView", key, "");
}

std::string PeriodText(const ProfileIni& language, const std::string& period, const std::string& year,
                       const std::string& month, const std::string& day) {
  const auto text = [&language](const std::string& key) { return language.ReadString("ListView", key, ""); };
  if (period == "1") return text("Period1");
  if (period == "2") return text("Period2") + " (" + text("Week" + day) + ")";
  if (period == "3") return text("Period3") + " (" + day + ")";
  return text("Period4") + " (" + year + "-" + ZeroFill(month) + "-" + ZeroFill(day) + ")";
}

std::string TimeText(const std::string& hour, const std::string& minute) {
  return ZeroFill(hour) + ":" + ZeroFill(minute);
}

std::string ZeroFill(const std::string& text) { return text.size() == 1 ? "0" + text : text; }

}  // namespace qv::desk
