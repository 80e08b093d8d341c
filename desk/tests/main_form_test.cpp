/*
 * Tests the main window in three groups. MainFormLayoutTest checks the built layout: toolbar, task
 * list columns, menus, status bar, sizes and centring on first show. FirstActivationTest runs the
 * window against a FakeService on the "Quorvane" pipe that records what it is sent. It shows that
 * the task-list request and the language load happen on the first activation only, and that a
 * missing service gives one message. CloseQuestionTest checks that closing asks a question only
 * when the list holds an active row. Each fixture builds its DeskFolder and MessageRecorder before
 * the forms, which the tests reach through MainForm, TaskForm, AboutForm and AddRouterForm.
 */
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
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "components/des_encrypt.h"
#include "components/pipe_client.h"
#include "components/pipe_server.h"
#include "desk/about_form.h"
#include "desk/add_router_form.h"
#include "desk/image_list.h"
#include "desk/task_form.h"
#include "desk/tests/desk_test_support.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;
using testing::MessageRecorder;

// Returns the object names of a menu's or bar's actions, in order, so menus can be compared as
// lists of names.
QStringList Names(const QList<QAction*>& actions) {
  QStringList names;
  for (const QAction* a : actions) names << a->objectName();
  return names;
}

class MainFormLayoutTest : public ::testing::Test {
 protected:
  DeskFolder folder_;
  MessageRecorder messages_;
  // Built after folder_ and messages_ because members are constructed in declaration order and it
  // needs folder_.Options().
  DeskForms forms_{folder_.Options()};
};

TEST_F(MainFormLayoutTest, FourWindowsExistWithTheirNames) {
  ASSERT_NE(MainForm, nullptr);
  EXPECT_EQ(MainForm->objectName(), "MainForm");
  EXPECT_EQ(TaskForm->objectName(), "TaskForm");
  EXPECT_EQ(AboutForm->objectName(), "AboutForm");
  EXPECT_EQ(AddRouterForm->objectName(), "AddRouterForm");
  EXPECT_EQ(MainForm->windowTitle(), "Quorvane");
  // Creating the windows shows no message.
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
  // Every widget on the bar is an action, separators included: twelve actions, eight buttons and
  // four separators.
  ASSERT_EQ(actions.size(), std::size(expected));
  // picture advances only for buttons, so the eight buttons take ImageList1's icons 0 to 7 in
  // order while separators take none.
  int picture = 0;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    QWidget* widget = bar->widgetForAction(actions[static_cast<qsizetype>(i)]);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->objectName(), expected[i].name);
    if (expected[i].caption == nullptr) {
      // Separators are ToolButtonN widgets 8 pixels wide.
      EXPECT_EQ(widget->width(), 8) << expected[i].name;
      continue;
    }
    auto* button = qobject_cast<QToolButton*>(widget);
    ASSERT_NE(button, nullptr) << expected[i].name;
    EXPECT_EQ(button->text(), expected[i].caption);
    EXPECT_EQ(button->size(), QSize(69, 52));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(button->iconSize(), QSize(32, 32));
    // Equal cache keys show the button uses the same icon as the image list holds, not merely one
    // that looks alike.
    EXPECT_EQ(button->icon().cacheKey(), MainForm->ImageList1->Icon(picture++).cacheKey());
  }
  EXPECT_EQ(MainForm->ImageList1->Count(), 8);
  EXPECT_EQ(MainForm->ImageList2->Count(), 2);
}

TEST_F(MainFormLayoutTest, TaskListIsAReportOfFiveColumns) {
  QTreeWidget* list = MainForm->ListView1;
  ASSERT_EQ(list->columnCount(), 5);
  // Column 0 is a narrow untitled column; the others carry the design captions.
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
  // Inactive and active highlight colours match, so the selected row looks the same when the
  // window loses focus.
  EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Highlight), palette.color(QPalette::Active, QPalette::Highlight));
}

TEST_F(MainFormLayoutTest, MenusHoldTheirItemsInOrder) {
  // Menu bar entries are compared by the names of their menu actions.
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
  // N1, N3, N4 and N5 are the separators in the lists above.
  for (QAction* separator : {MainForm->N1, MainForm->N3, MainForm->N4, MainForm->N5}) {
    EXPECT_TRUE(separator->isSeparator());
  }
}

TEST_F(MainFormLayoutTest, CreationSetsTheProgramFolderAndTheHomePage) {
  // AppPath is the program folder given by DeskFolder.
  EXPECT_EQ(MainForm->AppPath, folder_.AppPath());
  // HomePageHex decrypts back to the home page only with the key from the window's Config.
  EXPECT_EQ(TDESEncrypt::DecryptString(MainForm->HomePageHex, MainForm->Config().home_page_key),
            "https://quorvane.example/");
  EXPECT_EQ(MainForm->LanguageIni, nullptr);  // nothing applied before the first activation
}

TEST_F(MainFormLayoutTest, StatusBarHasTwoPanelsAndThePipeClientItsName) {
  // Two panels of fixed width, both inside StatusBar1.
  EXPECT_EQ(MainForm->StatusPanel0->width(), 200);
  EXPECT_EQ(MainForm->StatusPanel1->width(), 200);
  EXPECT_EQ(MainForm->StatusPanel0->parent(), MainForm->StatusBar1);
  auto* client = MainForm->findChild<TQLPipeClient*>("QLPipeClient1");
  ASSERT_EQ(client, MainForm->QLPipeClient1);
  // The client's pipe name matches the one the fake service and the probe use in the tests below.
  EXPECT_EQ(client->PipeName(), "Quorvane");
}

TEST_F(MainFormLayoutTest, ClientAreaAndCentringOnFirstShow) {
  MainForm->show();
  // show() does not make the window visible at once on every platform, so the test waits before
  // measuring.
  ASSERT_TRUE(testing::WaitUntil([] { return MainForm->isVisible(); }));
  const QWidget* client = MainForm->centralWidget();
  // kClientHeight counts the area below the menu bar: the central widget plus the status bar.
  const int below_menu = client->height() + MainForm->StatusBar1->height();
  EXPECT_EQ(MainForm->width(), TMainForm::kClientWidth);
  EXPECT_EQ(below_menu, TMainForm::kClientHeight);
  // Every tool button shows in one row, none moved into the overflow menu.
  for (QToolButton* button : {MainForm->ButtonAdd, MainForm->ButtonRemove, MainForm->ButtonStart, MainForm->ButtonStop,
                              MainForm->ButtonProperties, MainForm->ButtonHelp, MainForm->ButtonAbout,
                              MainForm->ButtonRelease}) {
    EXPECT_TRUE(button->isVisible()) << button->objectName().toStdString();
    // A right edge within the bar and the same y as ButtonAdd together mean one row with nothing
    // cut off.
    EXPECT_LE(button->geometry().right(), MainForm->ToolBar1->width()) << button->objectName().toStdString();
    EXPECT_EQ(button->y(), MainForm->ButtonAdd->y());
  }
  const QPoint screen_centre = MainForm->screen()->availableGeometry().center();
  // One pixel of slack allows for halving an odd size.
  EXPECT_LE(std::abs(MainForm->frameGeometry().center().x() - screen_centre.x()), 1);
  EXPECT_LE(std::abs(MainForm->frameGeometry().center().y() - screen_centre.y()), 1);
}

}  // namespace
}  // namespace qv::desk

namespace qv::desk {
namespace {

// Counts the activations of a window.
class ActivationCounter : public QObject {
 public:
  // Installs itself as the window's event filter, so it sees each event before the window does.
  explicit ActivationCounter(QWidget* window) { window->installEventFilter(this); }
  int count() const { return count_; }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::WindowActivate) ++count_;
    // Returning false lets the event through, so counting does not change the window's behaviour.
    return false;
  }

 private:
  int count_ = 0;
};

// The main window against a fake service that records what it is sent.
class FirstActivationTest : public ::testing::Test {
 protected:
  FirstActivationTest() {
    // English.ini is stored as the choice, so the language applied does not depend on the user
    // language of the machine running the test.
    folder_.CopyShippedLanguages();
    folder_.StoreLanguage("English.ini");
  }

  void StartService() {
    // The fake service answers GetAllTask with a fixed reply and every other request with an empty
    // one.
    service_ = std::make_unique<testing::FakeService>(
        folder_.config(), [](const std::string& request) { return request == "GetAllTask" ? "GetAllTask,0" : ""; });
    ASSERT_TRUE(service_->Start());
  }
  const std::vector<std::string>& requests() const {
    static const std::vector<std::string> none;
    // Without a started service this returns a static empty list, so WaitUntil conditions can call
    // it before StartService.
    return service_ ? service_->requests() : none;
  }

  // Sends a request of the test's own and waits for the service to take it.
  // The service takes one client at a time in the order they came, so every
  // request the window sent before is recorded by then.
  void Probe() {
    // The probe uses the same config as the window, so it reaches the same service.
    TQLPipeClient probe(folder_.config());
    probe.SetPipeName("Quorvane");
    ASSERT_TRUE(probe.SendString("Probe"));
    ASSERT_TRUE(testing::WaitUntil([this] { return !requests().empty() && requests().back() == "Probe"; }));
  }

  DeskFolder folder_;
  MessageRecorder messages_;
  std::unique_ptr<testing::FakeService> service_;
};

// Closes whatever modal window opens next, once it shows.
void CloseNextModal() {
  // The timer fires once the event loop runs, which happens inside the blocking exec() or message
  // box that follows the call; the lambda then waits for the modal window and closes it.
  QTimer::singleShot(0, [] {
    testing::WaitUntil([] { return QApplication::activeModalWidget() != nullptr; });
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
}

TEST_F(FirstActivationTest, SendsTheTaskListRequestOnceWhateverActivatesTheWindowLater) {
  // The service starts before the forms are built, so it is listening when the window first
  // activates.
  StartService();
  DeskForms forms(folder_.Options());
  EXPECT_EQ(MainForm->MAddTask->text(), "&Add Task");  // design texts before the first activation
  EXPECT_FALSE(MainForm->FirstActivationDone());
  ActivationCounter activations(MainForm);
  ASSERT_TRUE(testing::ShowAndActivate(MainForm));
  // The task list's reply brings the router-model request after it.
  ASSERT_TRUE(testing::WaitUntil([this] { return requests().size() >= 2; }));
  // Exactly two requests, in this order, after the first activation.
  EXPECT_EQ(requests(), (std::vector<std::string>{"GetAllTask", "GetAllRouter"}));
  EXPECT_TRUE(MainForm->FirstActivationDone());
  EXPECT_EQ(MainForm->MExit->text(), "E&xit");  // the language applied

  // A dialog closed, a message box closed, another window and back. The
  // offscreen platform gives the focus back to no window by itself after a
  // modal window closes: the test does what the window manager would.
  CloseNextModal();
  TaskForm->exec();
  ASSERT_TRUE(testing::ShowAndActivate(MainForm));
  CloseNextModal();
  ScreenMessageBox("a message", "Quorvane", kWarningMessage);
  ASSERT_TRUE(testing::ShowAndActivate(MainForm));
  QWidget other;
  ASSERT_TRUE(testing::ShowAndActivate(&other));
  ASSERT_TRUE(testing::ShowAndActivate(MainForm));
  // At least four more activations happened, so the lack of new requests below is not for want of
  // activations.
  EXPECT_GE(activations.count(), 4);

  Probe();
  // Probe is the only request added after those activations, so none of them sent GetAllTask
  // again.
  EXPECT_EQ(requests(), (std::vector<std::string>{"GetAllTask", "GetAllRouter", "Probe"}));
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(FirstActivationTest, WithoutServiceTheMessageShowsOnceAndTheListStaysEmpty) {
  DeskForms forms(folder_.Options());
  ASSERT_TRUE(testing::ShowAndActivate(MainForm));
  // The message comes after activation, so the test waits for it instead of checking at once.
  ASSERT_TRUE(testing::WaitUntil([this] { return !messages_.shown().empty(); }));
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text.toStdString(),
            "Cannot reach the Quorvane service. Please make sure that QVService is running, then try again.");
  EXPECT_EQ(messages_.shown()[0].caption, "Quorvane");
  EXPECT_EQ(messages_.shown()[0].flags, 0x1030u);

  QWidget other;
  ASSERT_TRUE(testing::ShowAndActivate(&other));
  ASSERT_TRUE(testing::ShowAndActivate(MainForm));
  // A service that comes up later is not asked.
  StartService();
  Probe();
  // Only the probe reaches the late service: later activations do not retry the failed first one.
  EXPECT_EQ(requests(), std::vector<std::string>{"Probe"});
  EXPECT_EQ(messages_.shown().size(), 1u);
  // With no reply, the task list has no rows.
  EXPECT_EQ(MainForm->ListView1->topLevelItemCount(), 0);
}

TEST_F(FirstActivationTest, MessageTextsFollowTheLanguage) {
  // ChineseBig5.ini replaces the English choice stored by the fixture, so the message text comes
  // from that file.
  folder_.StoreLanguage("ChineseBig5.ini");
  DeskForms forms(folder_.Options());
  ASSERT_TRUE(testing::ShowAndActivate(MainForm));
  ASSERT_TRUE(testing::WaitUntil([this] { return !messages_.shown().empty(); }));
  EXPECT_EQ(messages_.shown()[0].text.toStdString(),
            "無法連線到 Quorvane 服務。請確認 QVService 正在執行，然後再試一次。");
}

class CloseQuestionTest : public ::testing::Test {
 protected:
  // forms_ is a member, so the windows already exist when this body runs; the language is loaded
  // so the close question has its text.
  CloseQuestionTest() {
    folder_.CopyShippedLanguages();
    MainForm->LoadLanguage();
    MainForm->show();
  }

  void AddRows(std::initializer_list<int> images) {
    // Each new row goes into ListView1 with the given image; in these tests, image 0 makes closing
    // ask and image 1 does not.
    for (int image : images) MainForm->SetRowImageIndex(new QTreeWidgetItem(MainForm->ListView1), image);
  }

  DeskFolder folder_;
  MessageRecorder messages_;
  DeskForms forms_{folder_.Options()};
};

TEST_F(CloseQuestionTest, NoActiveRowClosesWithoutAQuestion) {
  // An empty list and a list of only image-1 rows both close without asking.
  for (auto images : {std::initializer_list<int>{}, std::initializer_list<int>{1, 1}}) {
    MainForm->ListView1->clear();
    AddRows(images);
    // The window is shown again each round, since the previous close hid it.
    MainForm->show();
    EXPECT_TRUE(MainForm->close());
    EXPECT_FALSE(MainForm->isVisible());
  }
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(CloseQuestionTest, AnActiveRowAsksAndOnlyYesCloses) {
  AddRows({1, 0, 1});
  // The recorder answers the next question with No.
  messages_.Answer(kIdNo);
  EXPECT_FALSE(MainForm->close());
  EXPECT_TRUE(MainForm->isVisible());
  // A refused close leaves the rows untouched.
  EXPECT_EQ(MainForm->ListView1->topLevelItemCount(), 3);
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text.toStdString(),
            "Some tasks are active. The service will still run them after you exit. Exit Quorvane now?");
  EXPECT_EQ(messages_.shown()[0].caption, "Quorvane");
  EXPECT_EQ(messages_.shown()[0].flags, 0x1024u);

  messages_.Answer(kIdYes);
  // A Yes answer lets the same close go through.
  EXPECT_TRUE(MainForm->close());
  EXPECT_FALSE(MainForm->isVisible());
  EXPECT_EQ(messages_.shown().size(), 2u);
}

TEST_F(CloseQuestionTest, ExitAsksTheSameQuestion) {
  AddRows({0});
  messages_.Answer(kIdNo);
  // MExit takes the same path as closing the window, so it asks and obeys the answer.
  MainForm->MExit->trigger();
  EXPECT_TRUE(MainForm->isVisible());
  messages_.Answer(kIdYes);
  MainForm->MExit->trigger();
  EXPECT_FALSE(MainForm->isVisible());
  ASSERT_EQ(messages_.shown().size(), 2u);
  EXPECT_EQ(messages_.shown()[1].flags, 0x1024u);
}

TEST_F(CloseQuestionTest, DestroyingTheWindowLetsTheLanguageFileGo) {
  EXPECT_NE(MainForm->LanguageIni, nullptr);
  // FormDestroy is called directly on the living window to check that it drops the language file.
  MainForm->FormDestroy(MainForm);
  EXPECT_EQ(MainForm->LanguageIni, nullptr);
  // After that, LanguageText has no file to read and returns an empty string.
  EXPECT_EQ(MainForm->LanguageText("Common", "Message"), "");
}

}  // namespace
}  // namespace qv::desk
