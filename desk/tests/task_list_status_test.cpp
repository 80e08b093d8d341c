// The task menu items and the status bar of the main window, driven by
// clicks, the keyboard and the pop-up menu.
#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "desk/task_row.h"
#include "desk/tests/desk_test_support.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;
using testing::MessageRecorder;

// Enabled states of the seven items, in the order
// MRemoveTask, MProperties, PopupProperties, MStartTask, PopupStart, MStopTask, PopupStop.
using ItemStates = std::array<bool, 7>;

// Reads the seven enabled flags in the order that ItemStates lists them, so one EXPECT_EQ checks a
// whole set and a failure prints every flag.
ItemStates States() {
  const TMainForm* f = MainForm;
  return {f->MRemoveTask->isEnabled(), f->MProperties->isEnabled(), f->PopupProperties->isEnabled(),
          f->MStartTask->isEnabled(),  f->PopupStart->isEnabled(),  f->MStopTask->isEnabled(),
          f->PopupStop->isEnabled()};
}

constexpr ItemStates kNothingSelected = {false, false, false, false, false, false, false};
// Active row: remove and properties are on, and the row can be stopped but not started.
constexpr ItemStates kActiveSelected = {true, true, true, false, false, true, true};
// Inactive row: the reverse of kActiveSelected for start and stop. Remove and properties are on as
// before.
constexpr ItemStates kInactiveSelected = {true, true, true, true, true, false, false};

class TaskListStatusTest : public ::testing::Test {
 protected:
  // Runs before SetUp, so the language files and the stored language are in the folder before
  // DeskForms is built from folder_.Options().
  TaskListStatusTest() {
    folder_.CopyShippedLanguages();
    folder_.StoreLanguage("English.ini");
  }

  // Shows the main window and waits until it is visible, so the row rectangles that Click and the
  // point below the rows are taken from belong to a shown list.
  void SetUp() override {
    forms_ = std::make_unique<DeskForms>(folder_.Options());
    MainForm->show();
    ASSERT_TRUE(testing::WaitUntil([] { return MainForm->isVisible(); }));
  }

  // Each image index becomes one new top-level row. In these tests image 0 is counted as active
  // and any other image as inactive.
  static void AddRows(std::initializer_list<int> images) {
    for (int image : images) MainForm->SetRowImageIndex(new QTreeWidgetItem(MainForm->ListView1), image);
  }
  static QTreeWidgetItem* Row(int i) { return MainForm->ListView1->topLevelItem(i); }
  // Clicks at the centre of the row's visual rectangle on the viewport, because the tree widget's
  // mouse handling takes the viewport's coordinates.
  static void Click(int row) {
    QWidget* viewport = MainForm->ListView1->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, MainForm->ListView1->visualItemRect(Row(row)).center());
  }
  // The two panel texts, tasks first and active second.
  static std::vector<std::string> Status() {
    return {MainForm->StatusPanel0->text().toStdString(), MainForm->StatusPanel1->text().toStdString()};
  }

  DeskFolder folder_;
  MessageRecorder messages_;
  // Declared last, so the forms are destroyed before the folder they were built from.
  std::unique_ptr<DeskForms> forms_;
};

// No rows yet: after the language is applied, all seven items are off and both counts are zero.
TEST_F(TaskListStatusTest, AppliedLanguageStartsWithEveryItemDisabledAndNoTasks) {
  MainForm->LoadLanguage();
  EXPECT_EQ(States(), kNothingSelected);
  EXPECT_EQ(Status(), (std::vector<std::string>{"Tasks: 0", "Active: 0"}));
  // The add item and the tool buttons are never switched off.
  EXPECT_TRUE(MainForm->MAddTask->isEnabled());
  for (QToolButton* button : {MainForm->ButtonAdd, MainForm->ButtonRemove, MainForm->ButtonStart,
                              MainForm->ButtonStop, MainForm->ButtonProperties}) {
    // The object name in the failure message shows which button was off.
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
  }
}

// The table ends back on row 0, so a change from inactive to active is also covered.
TEST_F(TaskListStatusTest, AClickSetsTheItemsByTheSelectedRow) {
  MainForm->LoadLanguage();
  AddRows({0, 1, 0, 2});
  const struct {
    int row;
    ItemStates states;
  } cases[] = {
      {0, kActiveSelected},
      {1, kInactiveSelected},
      {2, kActiveSelected},
      {3, kInactiveSelected},  // any image but 0 is inactive
      {0, kActiveSelected},
  };
  for (const auto& c : cases) {
    Click(c.row);
    // Asserted so that a click that selected nothing cannot pass as a state check on the wrong
    // row.
    ASSERT_EQ(MainForm->ListView1->selectedItems().value(0), Row(c.row));
    EXPECT_EQ(States(), c.states) << c.row;
  }
  MainForm->ListView1->clearSelection();
  // clearSelection runs no click handler, so ListView1Click is called directly to make the form
  // reset its items.
  MainForm->ListView1Click(MainForm->ListView1);
  EXPECT_EQ(States(), kNothingSelected);
  // Clicks change no row and no count.
  EXPECT_EQ(Status(), (std::vector<std::string>{"Tasks: 4", "Active: 2"}));
  EXPECT_TRUE(MainForm->MAddTask->isEnabled());
}

TEST_F(TaskListStatusTest, TheItemsFollowTheSelectionTheKeyboardMoves) {
  MainForm->LoadLanguage();
  AddRows({0, 1, 0, 1});
  Click(0);
  ASSERT_EQ(States(), kActiveSelected);
  MainForm->ListView1->setFocus();
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    // -1 encodes an empty selection, matched by the mapping in the loop below.
    int selected;  // -1: none
    ItemStates states;
  } cases[] = {
      {Qt::Key_Down, {}, 1, kInactiveSelected},
      {Qt::Key_Up, {}, 0, kActiveSelected},
      {Qt::Key_End, {}, 3, kInactiveSelected},
      {Qt::Key_Home, {}, 0, kActiveSelected},
      {Qt::Key_PageDown, {}, 3, kInactiveSelected},
      {Qt::Key_PageUp, {}, 0, kActiveSelected},
      {Qt::Key_Space, Qt::ControlModifier, -1, kNothingSelected},  // the row let go
      {Qt::Key_Down, {}, 1, kInactiveSelected},
  };
  // Ctrl+Space deselects row 0 but leaves it current, so the next Down moves to row 1 and selects
  // it.
  for (const auto& c : cases) {
    QTest::keyClick(MainForm->ListView1, static_cast<Qt::Key>(c.key), c.modifiers);
    const QList<QTreeWidgetItem*> selected = MainForm->ListView1->selectedItems();
    EXPECT_EQ(selected.isEmpty() ? -1 : MainForm->ListView1->indexOfTopLevelItem(selected.front()), c.selected)
        << QKeySequence(c.key | c.modifiers).toString().toStdString();
    EXPECT_EQ(States(), c.states) << QKeySequence(c.key | c.modifiers).toString().toStdString();
  }

  // Up after a click below the rows selects a row, and its items with it.
  QWidget* viewport = MainForm->ListView1->viewport();
  // 30 pixels below the last row's bottom edge. The assertion keeps that point inside the
  // viewport, so the click lands on empty list space and not outside the widget.
  const QPoint below(20, MainForm->ListView1->visualItemRect(Row(3)).bottom() + 30);
  ASSERT_LT(below.y(), viewport->height());
  QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
  ASSERT_EQ(States(), kNothingSelected);
  QTest::keyClick(MainForm->ListView1, Qt::Key_Up);
  // Only the three items that are on for both active and inactive rows are checked, so the test
  // does not depend on which row Up selects.
  ASSERT_EQ(MainForm->ListView1->selectedItems().size(), 1);
  EXPECT_TRUE(MainForm->MRemoveTask->isEnabled());
  EXPECT_TRUE(MainForm->MProperties->isEnabled());
  EXPECT_TRUE(MainForm->PopupProperties->isEnabled());
}

TEST_F(TaskListStatusTest, ARightClickBelowTheRowsSelectsNoneAsALeftClickDoes) {
  MainForm->LoadLanguage();
  AddRows({0, 1});
  QWidget* viewport = MainForm->ListView1->viewport();
  const QPoint below(20, MainForm->ListView1->visualItemRect(Row(1)).bottom() + 30);
  ASSERT_LT(below.y(), viewport->height());
  // Row 0 is reselected before each button, so both the left and the right click start from an
  // active selection.
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    Click(0);
    ASSERT_EQ(States(), kActiveSelected);
    QTest::mouseClick(viewport, button, {}, below);
    EXPECT_TRUE(MainForm->ListView1->selectedItems().isEmpty()) << button;
    EXPECT_EQ(States(), kNothingSelected) << button;
  }
  // A right-click on a row selects that row.
  QTest::mouseClick(viewport, Qt::RightButton, {}, MainForm->ListView1->visualItemRect(Row(1)).center());
  EXPECT_EQ(MainForm->ListView1->selectedItems().value(0), Row(1));
  // Row 1 has image 1, so its items are those of an inactive row.
  EXPECT_EQ(States(), kInactiveSelected);
}

TEST_F(TaskListStatusTest, TheLabelsComeFromTheLanguageAndMayBeMissing) {
  // The rows are added before the language is loaded, and the counts are still right: images 0, 1,
  // 0 and 0 give four tasks with three active.
  AddRows({0, 1, 0, 0});
  MainForm->LoadLanguage();
  EXPECT_EQ(Status(), (std::vector<std::string>{"Tasks: 4", "Active: 3"}));

  // This language has a StatusBar section but no key the form reads, so both labels come out
  // empty.
  folder_.WriteLanguage("Bare.ini", "[LanguageProperty]\nName=Bare\n[StatusBar]\nTask=misspelt\n");
  MainForm->LanguageFileName = "Bare.ini";
  MainForm->LoadLanguage();
  // With the labels empty, only the space and the count remain in each panel.
  EXPECT_EQ(Status(), (std::vector<std::string>{" 4", " 3"}));
}

}  // namespace
}  // namespace qv::desk
