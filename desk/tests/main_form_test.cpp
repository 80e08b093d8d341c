#include "desk/main_form.h"

#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "components/pipe_client.h"
#include "desk/about_form.h"
#include "desk/add_router_form.h"
#include "desk/image_list.h"
#include "desk/task_form.h"
#include "desk/tests/desk_test_support.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;
using testing::MessageRecorder;

QStringList Names(const QList<QAction*>& actions) {
  QStringList names;
  for (const QAction* a : actions) names << a->objectName();
  return names;
}

class MainFormLayoutTest : public ::testing::Test {
 protected:
  DeskFolder folder_;
  MessageRecorder messages_;
  DeskForms forms_{folder_.Options()};
};

TEST_F(MainFormLayoutTest, FourWindowsExistWithTheirNames) {
  ASSERT_NE(MainForm, nullptr);
  EXPECT_EQ(MainForm->objectName(), "MainForm");
  EXPECT_EQ(TaskForm->objectName(), "TaskForm");
  EXPECT_EQ(AboutForm->objectName(), "AboutForm");
  EXPECT_EQ(AddRouterForm->objectName(), "AddRouterForm");
  EXPECT_EQ(MainForm->windowTitle(), "Quorvane");
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(MainFormLayoutTest, ToolBarHoldsTheButtonsAndSeparatorsInOrder) {
  const struct {
    const char* name;
    const char* caption;  // nullptr: a separator
  } expected[] = {
      {"ButtonAdd", "Add"},       {"ButtonRemove", "Remove"}, {"ToolButton2", nullptr},
      {"ButtonStart", "Start"},   {"ButtonStop", "Stop"},     {"ToolButton5", nullptr},
      {"ButtonProperties", "Properties"}, {"ToolButton7", nullptr}, {"ButtonHelp", "Help"},
      {"ButtonAbout", "About"},   {"ToolButton11", nullptr},  {"ButtonRelease", "New Release"},
  };
  auto* bar = MainForm->findChild<QToolBar*>("ToolBar1");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->parent(), MainForm->findChild<QFrame*>("CoolBar1"));
  EXPECT_EQ(MainForm->CoolBar1->height(), 55);
  const QList<QAction*> actions = bar->actions();
  ASSERT_EQ(actions.size(), std::size(expected));
  int picture = 0;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    QWidget* widget = bar->widgetForAction(actions[static_cast<qsizetype>(i)]);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->objectName(), expected[i].name);
    if (expected[i].caption == nullptr) {
      EXPECT_EQ(widget->width(), 8) << expected[i].name;
      continue;
    }
    auto* button = qobject_cast<QToolButton*>(widget);
    ASSERT_NE(button, nullptr) << expected[i].name;
    EXPECT_EQ(button->text(), expected[i].caption);
    EXPECT_EQ(button->size(), QSize(69, 52));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(button->iconSize(), QSize(32, 32));
    EXPECT_EQ(button->icon().cacheKey(), MainForm->ImageList1->Icon(picture++).cacheKey());
  }
  EXPECT_EQ(MainForm->ImageList1->Count(), 8);
  EXPECT_EQ(MainForm->ImageList2->Count(), 2);
}

TEST_F(MainFormLayoutTest, TaskListIsAReportOfFiveColumns) {
  QTreeWidget* list = MainForm->ListView1;
  ASSERT_EQ(list->columnCount(), 5);
  const int widths[] = {24, 180, 150, 60, 150};
  const char* captions[] = {"", "Action", "Period", "Time", "Description"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(list->columnWidth(i), widths[i]);
    EXPECT_EQ(list->headerItem()->text(i), captions[i]);
  }
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(list->rootIsDecorated());
  EXPECT_EQ(list->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(list->iconSize(), QSize(16, 16));
  const QPalette palette = list->palette();
  EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Highlight), palette.color(QPalette::Active, QPalette::Highlight));
}

TEST_F(MainFormLayoutTest, MenusHoldTheirItemsInOrder) {
  EXPECT_EQ(Names(MainForm->MainMenu1->actions()),
            QStringList({"MenuTaskItem", "MenuControlItem", "MenuSetupItem", "MenuHelpItem"}));
  EXPECT_EQ(Names(MainForm->MenuTask->actions()),
            QStringList({"MAddTask", "MRemoveTask", "N1", "MProperties", "N4", "MExit"}));
  EXPECT_EQ(Names(MainForm->MenuControl->actions()), QStringList({"MStartTask", "MStopTask"}));
  EXPECT_EQ(Names(MainForm->MenuSetup->actions()), QStringList({"MLanguagesItem"}));
  EXPECT_EQ(Names(MainForm->MenuHelp->actions()), QStringList({"MHelp", "MAbout", "N3", "MRelease"}));
  EXPECT_EQ(Names(MainForm->PopupMenu1->actions()),
            QStringList({"PopupStart", "PopupStop", "N5", "PopupProperties"}));
  EXPECT_EQ(MainForm->MenuTask->title(), "&Task");
  EXPECT_EQ(MainForm->MStopTask->text(), "S&top Task");
  EXPECT_EQ(MainForm->MRelease->text(), "&New Release");
  for (QAction* separator : {MainForm->N1, MainForm->N3, MainForm->N4, MainForm->N5}) {
    EXPECT_TRUE(separator->isSeparator());
  }
}

TEST_F(MainFormLayoutTest, StatusBarHasTwoPanelsAndThePipeClientItsName) {
  EXPECT_EQ(MainForm->StatusPanel0->width(), 200);
  EXPECT_EQ(MainForm->StatusPanel1->width(), 200);
  EXPECT_EQ(MainForm->StatusPanel0->parent(), MainForm->StatusBar1);
  auto* client = MainForm->findChild<TQLPipeClient*>("QLPipeClient1");
  ASSERT_EQ(client, MainForm->QLPipeClient1);
  EXPECT_EQ(client->PipeName(), "Quorvane");
}

TEST_F(MainFormLayoutTest, ClientAreaAndCentringOnFirstShow) {
  MainForm->show();
  ASSERT_TRUE(testing::WaitUntil([] { return MainForm->isVisible(); }));
  const QWidget* client = MainForm->centralWidget();
  const int below_menu = client->height() + MainForm->StatusBar1->height();
  EXPECT_EQ(MainForm->width(), TMainForm::kClientWidth);
  EXPECT_EQ(below_menu, TMainForm::kClientHeight);
  const QPoint screen_centre = MainForm->screen()->availableGeometry().center();
  EXPECT_LE(std::abs(MainForm->frameGeometry().center().x() - screen_centre.x()), 1);
  EXPECT_LE(std::abs(MainForm->frameGeometry().center().y() - screen_centre.y()), 1);
}

}  // namespace
}  // namespace qv::desk
