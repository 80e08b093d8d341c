// A user clicks in the task list of the main window on a real X display:
// the task menu items follow the selection the user sees after each click.
#include <QAction>
#include <QApplication>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "desk/task_row.h"
#include "desk/tests/desk_test_support.h"
#include "desk/tests/x_session.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;
using testing::MessageRecorder;
using testing::XUser;

// Enabled states of MRemoveTask, MProperties, PopupProperties, MStartTask,
// PopupStart, MStopTask and PopupStop.
using ItemStates = std::array<bool, 7>;

constexpr ItemStates kNothingSelected = {false, false, false, false, false, false, false};
constexpr ItemStates kActiveSelected = {true, true, true, false, false, true, true};
constexpr ItemStates kInactiveSelected = {true, true, true, true, true, false, false};

ItemStates States() {
  const TMainForm* f = MainForm;
  return {f->MRemoveTask->isEnabled(), f->MProperties->isEnabled(), f->PopupProperties->isEnabled(),
          f->MStartTask->isEnabled(),  f->PopupStart->isEnabled(),  f->MStopTask->isEnabled(),
          f->PopupStop->isEnabled()};
}

TEST(TaskListSessionTest, AClickBesideTheRowsSelectsNoneAndDisablesEveryTaskItem) {
  DeskFolder folder;
  folder.CopyShippedLanguages();
  folder.StoreLanguage("English.ini");
  // No service: the first activation's task request fails with a message.
  MessageRecorder messages;
  DeskForms forms(folder.Options());
  ASSERT_TRUE(testing::ShowAndActivate(MainForm));
  ASSERT_TRUE(testing::WaitUntil([] { return MainForm->FirstActivationDone(); }));
  QTreeWidget* list = MainForm->ListView1;
  for (int image : {kActiveRowImage, kInactiveRowImage}) {
    MainForm->SetRowImageIndex(new QTreeWidgetItem(list), image);
  }
  ASSERT_TRUE(testing::WaitUntil([] { return MainForm->windowHandle()->isExposed(); }));

  // Beside the rows: below the last one, and right of the last column.
  const QRect last = list->visualItemRect(list->topLevelItem(1));
  ASSERT_LT(last.bottom() + 40, list->viewport()->height());
  int columns_end = 0;
  for (int i = 0; i < list->columnCount(); ++i) columns_end += list->columnWidth(i);
  ASSERT_LT(columns_end + 20, list->viewport()->width());
  const QPoint below(last.center().x(), last.bottom() + 40);
  const QPoint right_of(columns_end + 10, list->visualItemRect(list->topLevelItem(0)).center().y());

  XUser user;
  bool done = false;
  std::thread user_thread([&] {
    // After each click: the selection the user sees, and the items.
    const auto click = [&](QPoint at, int selected, ItemStates states, const char* what) {
      EXPECT_TRUE(user.Click(list->viewport(), at)) << what;
      EXPECT_TRUE(user.WaitFor([&] {
        const QList<QTreeWidgetItem*> rows = list->selectedItems();
        const int shown = rows.isEmpty() ? -1 : list->indexOfTopLevelItem(rows.front());
        return shown == selected && States() == states;
      })) << what << ": selected "
          << user.On([&] { return list->selectedItems().size(); }) << ", remove item enabled "
          << user.On([] { return MainForm->MRemoveTask->isEnabled(); });
    };
    const auto row_centre = [&](int i) {
      return user.On([&] { return list->visualItemRect(list->topLevelItem(i)).center(); });
    };
    click(row_centre(0), 0, kActiveSelected, "the active row");
    click(below, -1, kNothingSelected, "below the rows");
    click(row_centre(1), 1, kInactiveSelected, "the inactive row");
    click(right_of, -1, kNothingSelected, "right of the columns");
    user.On([&done] { done = true; });
  });
  ASSERT_TRUE(testing::WaitUntil([&done] { return done; }, 300000));
  user_thread.join();
  EXPECT_EQ(messages.shown().size(), 1u);
}

}  // namespace
}  // namespace qv::desk
