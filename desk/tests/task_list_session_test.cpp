// A user clicks in the task list of the main window and moves through it
// with the keyboard, on a real X display: the task menu items follow the
// selection the user sees after each click or key.

// Before any Qt header: Qt's keyword macros clash with names in these.
#include "testing/service_process.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "desk/task_row.h"
#include "desk/tests/desk_test_support.h"
#include "desk/tests/x_session.h"
#include "testing/bin_dir.h"
#include "testing/pipe_request.h"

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

// The index of the selected row, -1 with none.
int SelectedIndex() {
  const QList<QTreeWidgetItem*> rows = MainForm->ListView1->selectedItems();
  return rows.isEmpty() ? -1 : MainForm->ListView1->indexOfTopLevelItem(rows.front());
}

std::string Describe(const ItemStates& states) {
  std::string text;
  for (bool enabled : states) text += enabled ? '1' : '0';
  return text;
}

TEST(TaskListSessionTest, TheMenusFollowTheSelectionTheKeyboardMovesAndARightClickBesideTheRows) {
  QV_SKIP_WITHOUT_BIN_DIR();
  // Four daily computer tasks, active and inactive in turn; the service's
  // computer commands are programs that do not exist.
  const std::vector<std::string> tasks = {"1,3,1,0,0,0,6,0,1,Alpha,", "0,3,1,0,0,0,6,10,1,Bravo,",
                                          "1,3,1,0,0,0,6,20,1,Charlie,", "0,3,1,0,0,0,6,30,1,Delta,"};
  qv::testing::ServiceProcess service;
  std::string file;
  for (const std::string& line : tasks) file += line + "\r\n";
  qv::testing::WriteFile(service.AppFile("Task.qvt"), file);
  service.Start();
  ASSERT_TRUE(service.WaitUntilReady());
  const std::string pipe = service.PipeDirectory() + "/Quorvane";

  DeskFolder folder;
  folder.CopyShippedLanguages();
  folder.StoreLanguage("English.ini");
  folder.config().pipe_directory = service.PipeDirectory();
  MessageRecorder messages;
  DeskForms forms(folder.Options());
  ASSERT_TRUE(testing::ShowAndActivate(MainForm));
  ASSERT_TRUE(testing::WaitUntil([] { return MainForm->ListView1->topLevelItemCount() == 4; }, 30000));
  ASSERT_TRUE(testing::WaitUntil([] { return MainForm->windowHandle()->isExposed(); }));
  QTreeWidget* list = MainForm->ListView1;

  XUser user;
  testing::UserThread user_thread(user, [&] {
    // The selection the user sees, and the items, after each step.
    const auto shows = [&](int row, ItemStates states, const std::string& what) {
      const bool ok = user.WaitFor([&] { return SelectedIndex() == row && States() == states; });
      EXPECT_TRUE(ok) << what << ": row " << user.On(SelectedIndex) << " selected, items "
                      << Describe(user.On(States)) << " where row " << row << ", items " << Describe(states);
      return ok;
    };
    const auto key = [&](const std::string& keys, int row, ItemStates states) {
      return user.Key(keys) && shows(row, states, keys);
    };
    const auto row_centre = [&](int i) {
      return user.On([&] { return list->visualItemRect(list->topLevelItem(i)).center(); });
    };
    const QPoint below = user.On([&] {
      const QRect last = list->visualItemRect(list->topLevelItem(3));
      return QPoint(last.center().x(), last.bottom() + 40);
    });

    // A right-click below the rows lets the selected row go: the pop-up
    // menu offers nothing. One on a row offers what that row allows.
    const auto popup_for = [&](QPoint at, int row, const std::array<bool, 3>& items, const char* what) {
      const bool shown =
          user.Click(list->viewport(), at, 3) &&
          user.WaitFor([&] {
            return MainForm->PopupMenu1->isVisible() && SelectedIndex() == row &&
                   std::array<bool, 3>{MainForm->PopupStart->isEnabled(), MainForm->PopupStop->isEnabled(),
                                       MainForm->PopupProperties->isEnabled()} == items;
          });
      EXPECT_TRUE(shown) << what << ": row " << user.On(SelectedIndex) << " selected, items "
                         << Describe(user.On(States));
      EXPECT_TRUE(user.Key("Escape") && user.WaitFor([] { return !MainForm->PopupMenu1->isVisible(); })) << what;
      return shown;
    };
    if (!(user.Click(list->viewport(), row_centre(0)) && shows(0, kActiveSelected, "a click on Alpha"))) return;
    if (popup_for(below, -1, {false, false, false}, "a right-click below the rows")) {
      EXPECT_EQ(user.On(States), kNothingSelected);
    }
    if (!popup_for(row_centre(3), 3, {true, false, true}, "a right-click on Delta")) return;

    if (!(user.Click(list->viewport(), row_centre(0)) && shows(0, kActiveSelected, "a click on Alpha"))) return;
    if (!(key("Down", 1, kInactiveSelected) && key("End", 3, kInactiveSelected) &&
          key("Home", 0, kActiveSelected) && key("Page_Down", 3, kInactiveSelected) &&
          key("Up", 2, kActiveSelected) && key("ctrl+space", -1, kNothingSelected) &&
          key("Down", 3, kInactiveSelected)))
      return;

    // A click below the rows selects none; Up then selects a row, and the
    // items of a selected row follow.
    if (!(user.Click(list->viewport(), below) && shows(-1, kNothingSelected, "a click below the rows"))) return;
    const bool up = user.Key("Up") && user.WaitFor([] { return SelectedIndex() >= 0; });
    EXPECT_TRUE(up) << "Up selects a row";
    if (!up) return;
    EXPECT_TRUE(user.WaitFor([] {
      const int row = SelectedIndex();
      return States() == (row % 2 == 0 ? kActiveSelected : kInactiveSelected);
    })) << "row " << user.On(SelectedIndex) << ", items " << Describe(user.On(States));

    // Down to an inactive task, then Control > Start Task from the keyboard.
    if (!(key("Home", 0, kActiveSelected) && key("Down", 1, kInactiveSelected))) return;
    const bool started = user.Key("alt+c") && user.WaitFor([] { return MainForm->MenuControl->isVisible(); }) &&
                         user.Key("s") &&
                         user.WaitFor([&] { return TMainForm::RowImageIndex(list->topLevelItem(1)) == 0; });
    EXPECT_TRUE(started) << "Start Task on Bravo";
    if (!started) return;
    EXPECT_TRUE(shows(1, kActiveSelected, "Bravo started"));
    EXPECT_EQ(user.On([] { return MainForm->StatusPanel1->text().toStdString(); }), "Active: 3");
    const std::optional<std::string> listed = qv::testing::PipeRequest(pipe, "GetAllTask", 10000);
    EXPECT_EQ(listed, "GetAllTask,4\r\n" + tasks[0] + "\r\n1" + tasks[1].substr(1) + "\r\n" + tasks[2] + "\r\n" +
                          tasks[3] + "\r\n");
  });
  user_thread.Finish();
  EXPECT_TRUE(messages.shown().empty());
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
  testing::UserThread user_thread(user, [&] {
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
  });
  user_thread.Finish();
  EXPECT_EQ(messages.shown().size(), 1u);
}

}  // namespace
}  // namespace qv::desk
