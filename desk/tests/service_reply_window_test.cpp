// The main window's reply handler, fed by a fake service over the real pipe.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "components/pipe_client.h"
#include "desk/add_router_form.h"
#include "desk/image_list.h"
#include "desk/task_form.h"
#include "desk/task_row.h"
#include "desk/tests/desk_test_support.h"
#include "platform/profile_ini.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;
using testing::FakeService;
using testing::MessageRecorder;
using Strings = std::vector<std::string>;

// Three tasks, though the header counts two: an active network task, an
// inactive weekly serial task and an active computer task on a date.
constexpr const char* kThreeTasks =
    "GetAllTask,2\r\n"
    "1,1,1,0,0,0,7,5,1,Router A,Varnel,127.0.0.1,80,admin,secret\r\n"
    "0,2,2,0,0,3,12,0,1,Switch\\, B,0,9600,8,0,0,set a\\,b\r\n"
    "1,3,4,2011,1,5,23,59,0,Computer C,\r\n";

// Two built-in models around one of the user's own.
constexpr const char* kThreeModels =
    "GetAllRouter,3\r\n"
    "0,Varnel,/login.htm,/reboot.htm\r\n"
    "1,My\\, model,/userLogin.htm,/userRpm/SysRebootRpm.htm\r\n"
    "0,Kortim,/,/restart.cgi\r\n";

// Each test gets a fresh folder and a FakeService that answers GetAllTask with kThreeTasks and
// GetAllRouter with kThreeModels. The forms are built in SetUp, after the service has started and
// its replies are scripted.
class ServiceReplyWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.CopyShippedLanguages();
    folder_.StoreLanguage("English.ini");
    // The service must be running and its answers scripted before the forms exist, since the tests
    // send through the main window's pipe client.
    ASSERT_TRUE(service_.Start());
    service_.Reply("GetAllTask", kThreeTasks);
    service_.Reply("GetAllRouter", kThreeModels);
    forms_ = std::make_unique<DeskForms>(folder_.Options());
    // The language as the first activation applies it, without the task
    // list request that comes with it: the tests send their own.
    MainForm->LoadLanguage();
    // handled_ counts the replies the window handles, and Exchange waits on that count.
    testing::CountHandledReplies(&handled_);
  }

  // Sends `request` through the main window's pipe client and waits until the
  // window has handled `replies` replies (the answer and its follow-ups).
  void Exchange(const std::string& request, int replies = 1) {
    // The target is taken before sending, so replies handled earlier do not count toward this
    // exchange.
    const int until = handled_ + replies;
    ASSERT_TRUE(MainForm->QLPipeClient1->SendString(request)) << request;
    ASSERT_TRUE(testing::WaitUntil([&] { return handled_ >= until; })) << request;
  }

  // The reply `reply`, as the answer to a request of the test's own.
  void Receive(const std::string& reply, int replies = 1) {
    // The fake answers the made-up request "Scripted" with any text. This lets unknown reply names
    // reach the window as answers, and its request log shows "Scripted".
    service_.Reply("Scripted", reply);
    Exchange("Scripted", replies);
  }

  void LoadThreeTasks() {
    // The task list reply brings a GetAllRouter request after it, so two replies are awaited.
    Exchange("GetAllTask", 2);
    ASSERT_EQ(Rows(), 3);
  }

  static int Rows() { return MainForm->ListView1->topLevelItemCount(); }
  static QTreeWidgetItem* Row(int i) { return MainForm->ListView1->topLevelItem(i); }
  // The image index is 0 for an active row and 1 for an inactive one. The first fields of
  // kThreeTasks, 1, 0 and 1, give 0, 1 and 0.
  static std::vector<int> Images() {
    std::vector<int> images;
    for (int i = 0; i < Rows(); ++i) images.push_back(TMainForm::RowImageIndex(Row(i)));
    return images;
  }
  static Strings Descriptions() {
    Strings texts;
    // Sub item 3 holds the description, unescaped: "Switch\\, B" becomes "Switch, B".
    for (int i = 0; i < Rows(); ++i) texts.push_back(TaskRowSubItem(Row(i), 3).toStdString());
    return texts;
  }
  static TaskRowTexts RowTexts(int i) {
    TaskRowTexts texts;
    texts.image = TMainForm::RowImageIndex(Row(i));
    for (int k = 0; k < kTaskRowSubItems; ++k) {
      texts.sub_items[static_cast<std::size_t>(k)] = TaskRowSubItem(Row(i), k).toStdString();
    }
    return texts;
  }
  // After a reply, "stale" in the panels shows that the reply did not rewrite the status.
  static void MarkStatusStale() {
    MainForm->StatusPanel0->setText("stale");
    MainForm->StatusPanel1->setText("stale");
  }
  static Strings Status() {
    return {MainForm->StatusPanel0->text().toStdString(), MainForm->StatusPanel1->text().toStdString()};
  }
  // The row the wizard's values give now.
  static TaskRowTexts WizardRow() { return TaskRowFromWizard(*MainForm->LanguageIni, TaskForm->State()); }

  // The order matters. service_ is built from folder_.config(), so folder_ must be declared first.
  // forms_ is destroyed before the service it talks to.
  DeskFolder folder_;
  MessageRecorder messages_;
  FakeService service_{folder_.config()};
  std::unique_ptr<DeskForms> forms_;
  int handled_ = 0;
};

// The header counts two tasks but three lines follow, and each line gives a row. Two of the three
// are active, which gives "Active: 2".
TEST_F(ServiceReplyWindowTest, TheTaskListGivesARowPerLineWhateverItsCountAndAsksForTheModels) {
  LoadThreeTasks();
  EXPECT_EQ(service_.requests(), (Strings{"GetAllTask", "GetAllRouter"}));
  EXPECT_EQ(Images(), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(Descriptions(), (Strings{"Router A", "Switch, B", "Computer C"}));
  const auto visible = [](int i) {
    Strings texts;
    for (int k = 0; k < 4; ++k) texts.push_back(Row(i)->text(k + 1).toStdString());
    return texts;
  };
  EXPECT_EQ(visible(0), (Strings{"Restart network device", "Every day", "07:05", "Router A"}));
  EXPECT_EQ(visible(1), (Strings{"Restart serial device", "Every week (Wednesday)", "12:00", "Switch, B"}));
  EXPECT_EQ(visible(2), (Strings{"Restart or turn off computer", "Once (2011-01-05)", "23:59", "Computer C"}));
  // Sub item 12 keeps the serial settings escaped exactly as they came, "\\," included.
  EXPECT_EQ(TaskRowSubItem(Row(1), 12), "0,9600,8,0,0,set a\\,b");
  EXPECT_EQ(Status(), (Strings{"Tasks: 3", "Active: 2"}));

  // A list without task lines empties the window's list, and still asks.
  service_.Reply("GetAllTask", "GetAllTask,3\r\n");
  Exchange("GetAllTask", 2);
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(service_.requests(), (Strings{"GetAllTask", "GetAllRouter", "GetAllTask", "GetAllRouter"}));
  EXPECT_EQ(Status(), (Strings{"Tasks: 0", "Active: 0"}));
  EXPECT_TRUE(messages_.shown().empty());
}

// Each of the seven replies leaves exactly one "Scripted" request, with no follow-up. The status
// keeps its "stale" marks.
TEST_F(ServiceReplyWindowTest, RepliesOfUnknownNamesChangeNothing) {
  LoadThreeTasks();
  service_.ClearRequests();
  MarkStatusStale();
  for (const char* reply : {"getalltask,0\r\n", "GETALLTASK,0\r\n", "enabletask,1,01", "Hello,1,01", "",
                            ",01", "GetAllTasks,0\r\n"}) {
    Receive(reply);
    EXPECT_EQ(Images(), (std::vector<int>{0, 1, 0})) << reply;
  }
  EXPECT_EQ(service_.requests(), Strings(7, "Scripted"));  // no model list asked for
  EXPECT_EQ(Status(), (Strings{"stale", "stale"}));
  EXPECT_TRUE(messages_.shown().empty());
}

// Each case reloads the three tasks, so it starts from images 0, 1, 0. "DisableTask,2,00" turns
// that into 0, 1, 1, which gives "Active: 1".
TEST_F(ServiceReplyWindowTest, EnableAndDisableActOnAValidIndexAndTheirCodeOnly) {
  const struct {
    const char* reply;
    std::vector<int> images;
  } cases[] = {
      {"EnableTask,1,01", {0, 0, 0}},
      {"EnableTask,1,00", {0, 1, 0}},
      {"EnableTask,5,01", {0, 1, 0}},
      {"EnableTask,3,01", {0, 1, 0}},
      {"EnableTask,-1,01", {0, 1, 0}},
      {"EnableTask,x,01", {0, 1, 0}},
      {"EnableTask,,01", {0, 1, 0}},
      {"DisableTask,0,00", {1, 1, 0}},
      {"DisableTask,2,00", {0, 1, 1}},
      {"DisableTask,0,01", {0, 1, 0}},
      {"DisableTask,0,03", {0, 1, 0}},  // a disable the service could not store
      {"DisableTask,3,00", {0, 1, 0}},
      {"DisableTask,x,00", {0, 1, 0}},
  };
  for (const auto& c : cases) {
    LoadThreeTasks();
    MarkStatusStale();
    Receive(c.reply);
    EXPECT_EQ(Images(), c.images) << c.reply;
    // Active rows are counted as the 0s among the expected images.
    const int active = static_cast<int>(std::count(c.images.begin(), c.images.end(), 0));
    EXPECT_EQ(Status(), (Strings{"Tasks: 3", "Active: " + std::to_string(active)})) << c.reply;
  }
  // The picture follows the image index.
  Receive("EnableTask,1,01");
  // Equal cache keys show that the row's icon is the picture at its image index in ImageList2.
  EXPECT_EQ(Row(1)->icon(0).cacheKey(), MainForm->ImageList2->Icon(0).cacheKey());
  Receive("DisableTask,1,00");
  EXPECT_EQ(Row(1)->icon(0).cacheKey(), MainForm->ImageList2->Icon(1).cacheKey());
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(ServiceReplyWindowTest, DeleteRemovesTheRowAndTheLaterRowsMoveUp) {
  LoadThreeTasks();
  for (const char* refused : {"DeleteTask,1,00", "DeleteTask,3,01", "DeleteTask,x,01"}) {
    MarkStatusStale();
    Receive(refused);
    EXPECT_EQ(Descriptions(), (Strings{"Router A", "Switch, B", "Computer C"})) << refused;
    EXPECT_EQ(Status(), (Strings{"Tasks: 3", "Active: 2"})) << refused;
  }
  // Row 2 is selected before row 1 is removed. The same item must stay selected after it moves up
  // to index 1.
  QTreeWidgetItem* selected = Row(2);
  MainForm->ListView1->setCurrentItem(selected);
  Receive("DeleteTask,1,01");
  EXPECT_EQ(Descriptions(), (Strings{"Router A", "Computer C"}));
  EXPECT_EQ(Images(), (std::vector<int>{0, 0}));
  EXPECT_EQ(MainForm->ListView1->selectedItems(), QList<QTreeWidgetItem*>{selected});
  EXPECT_EQ(Status(), (Strings{"Tasks: 2", "Active: 2"}));
  Receive("DeleteTask,0,01");
  EXPECT_EQ(Descriptions(), (Strings{"Computer C"}));
  EXPECT_EQ(Status(), (Strings{"Tasks: 1", "Active: 1"}));
}

// The wizard's model box holds the three models because LoadThreeTasks also brought the model
// list. Changing ComboBoxRemote before each reply shows that the row is built from the wizard at
// the moment the reply arrives.
TEST_F(ServiceReplyWindowTest, AddAndModifyBuildTheRowFromTheWizardAsItIsWhenTheReplyComes) {
  LoadThreeTasks();
  ASSERT_EQ(TaskForm->ComboBoxRemote->count(), 3);
  const TaskRowTexts before[] = {RowTexts(0), RowTexts(1), RowTexts(2)};

  MarkStatusStale();
  // A refused add adds no row and leaves the status alone.
  Receive("AddTask,00");
  EXPECT_EQ(Rows(), 3);
  EXPECT_EQ(Status(), (Strings{"stale", "stale"}));

  TaskForm->ComboBoxRemote->setCurrentIndex(2);
  Receive("AddTask,01");
  ASSERT_EQ(Rows(), 4);
  EXPECT_EQ(RowTexts(3), WizardRow());
  EXPECT_EQ(Row(3)->text(0), "");
  EXPECT_EQ(Status()[0], "Tasks: 4");

  TaskForm->ComboBoxRemote->setCurrentIndex(1);
  // With four rows, index 4 is already out of range.
  for (const char* refused : {"ModifyTask,0,00", "ModifyTask,4,01", "ModifyTask,-1,01"}) {
    MarkStatusStale();
    Receive(refused);
    EXPECT_EQ(RowTexts(0), before[0]) << refused;
    EXPECT_EQ(Status()[0], "Tasks: 4") << refused;
  }
  Receive("ModifyTask,1,01");
  EXPECT_EQ(RowTexts(0), before[0]);
  EXPECT_EQ(RowTexts(1), WizardRow());
  EXPECT_EQ(RowTexts(2), before[2]);
  EXPECT_EQ(Rows(), 4);
  EXPECT_TRUE(messages_.shown().empty());
}

// Three replies are awaited: the answer, the task list and the model list. "From the wizard" is
// absent from the rows because the service's list replaces the wizard's row.
TEST_F(ServiceReplyWindowTest, BeforeTheFirstTaskListAnAddedTaskBringsTheServicesList) {
  // The service was not running when the list was asked for: the desk has
  // no row of the service's, and the reply to an added task is the first
  // word from it. Its list, not the wizard, gives the rows.
  TaskForm->SetControls(WizardState{}, false);
  TaskForm->EditDescription->setText("From the wizard");
  Receive("AddTask,01", 3);
  EXPECT_EQ(service_.requests(), (Strings{"Scripted", "GetAllTask", "GetAllRouter"}));
  EXPECT_EQ(Descriptions(), (Strings{"Router A", "Switch, B", "Computer C"}));
  EXPECT_EQ(TaskForm->ComboBoxRemote->count(), 3);
  EXPECT_EQ(Status(), (Strings{"Tasks: 3", "Active: 2"}));

  // From then on an added task is appended from the wizard, as usual.
  service_.ClearRequests();
  Receive("AddTask,01");
  EXPECT_EQ(service_.requests(), (Strings{"Scripted"}));
  EXPECT_EQ(Descriptions(), (Strings{"Router A", "Switch, B", "Computer C", "From the wizard"}));
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(ServiceReplyWindowTest, ARefusedAddBeforeTheFirstTaskListStillBringsTheList) {
  // A refused add still brings the list. That is two follow-ups, three replies in all.
  Receive("AddTask,00", 3);
  EXPECT_EQ(service_.requests(), (Strings{"Scripted", "GetAllTask", "GetAllRouter"}));
  EXPECT_EQ(Rows(), 3);
}

TEST_F(ServiceReplyWindowTest, StoppingTheSelectedTaskUpdatesItsMenusWithoutAClick) {
  LoadThreeTasks();
  MainForm->ListView1->setCurrentItem(Row(0));
  // UpdateStatus is called once so that Stop is enabled for the active, selected row 0. The
  // replies after it must update the menus with no further call.
  MainForm->UpdateStatus();
  ASSERT_TRUE(MainForm->MStopTask->isEnabled());
  Receive("DisableTask,0,00");
  EXPECT_TRUE(MainForm->MStartTask->isEnabled());
  EXPECT_TRUE(MainForm->PopupStart->isEnabled());
  EXPECT_FALSE(MainForm->MStopTask->isEnabled());
  EXPECT_FALSE(MainForm->PopupStop->isEnabled());
  EXPECT_EQ(Status(), (Strings{"Tasks: 3", "Active: 1"}));

  // The selected row removed: nothing is selected, so nothing can be acted on.
  Receive("DeleteTask,0,01");
  EXPECT_TRUE(MainForm->ListView1->selectedItems().isEmpty());
  for (QAction* item : {MainForm->MRemoveTask, MainForm->MProperties, MainForm->PopupProperties,
                        MainForm->MStartTask, MainForm->MStopTask, MainForm->PopupStart, MainForm->PopupStop}) {
    EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
  }
  EXPECT_EQ(Status(), (Strings{"Tasks: 2", "Active: 1"}));
}

TEST_F(ServiceReplyWindowTest, TheModelListFillsTheWizardAndLeavesAHiddenDialogAlone) {
  // The wizard and the hidden dialog hold old values first, so the checks show what the model list
  // replaces and what it leaves alone.
  TaskForm->RouterList = {"0,Old,/a,/b"};
  TaskForm->ComboBoxRemote->addItems({"Old", "Older"});
  TaskForm->ComboBoxRemote->setCurrentIndex(1);
  new QTreeWidgetItem(AddRouterForm->ListView1, QStringList{"previous"});
  ASSERT_FALSE(AddRouterForm->isVisible());

  Exchange("GetAllRouter");
  // RouterList keeps the lines escaped as received, while the model box shows the unescaped names
  // and chooses the first.
  EXPECT_EQ(TaskForm->RouterList, (Strings{"0,Varnel,/login.htm,/reboot.htm",
                                           "1,My\\, model,/userLogin.htm,/userRpm/SysRebootRpm.htm",
                                           "0,Kortim,/,/restart.cgi"}));
  QComboBox* models = TaskForm->ComboBoxRemote;
  ASSERT_EQ(models->count(), 3);
  EXPECT_EQ(models->itemText(0), "Varnel");
  EXPECT_EQ(models->itemText(1), "My, model");
  EXPECT_EQ(models->itemText(2), "Kortim");
  EXPECT_EQ(models->currentIndex(), 0);
  EXPECT_EQ(models->currentText(), "Varnel");
  ASSERT_EQ(AddRouterForm->ListView1->topLevelItemCount(), 1);
  EXPECT_EQ(AddRouterForm->ListView1->topLevelItem(0)->text(0), "previous");

  // An empty list leaves the combo box empty, with nothing chosen.
  service_.Reply("GetAllRouter", "GetAllRouter,0\r\n");
  Exchange("GetAllRouter");
  EXPECT_TRUE(TaskForm->RouterList.empty());
  EXPECT_EQ(models->count(), 0);
  EXPECT_EQ(models->currentText(), "");
  EXPECT_TRUE(messages_.shown().empty());
}

// The sorted reply puts Kortim at 0, the user's model at 1 and Varnel at 2, so an index in the
// expected texts is a place in that order.
TEST_F(ServiceReplyWindowTest, ARefilledModelListKeepsTheChosenModelOrItsNewName) {
  // The user's own model is "My, model"; the service keeps its list sorted.
  const auto models = [](const std::string& own) {
    return "GetAllRouter,3\r\n0,Kortim,/,/restart.cgi\r\n1," + own +
           ",/userLogin.htm,/userRpm/SysRebootRpm.htm\r\n0,Varnel,/login.htm,/reboot.htm\r\n";
  };
  const auto network = [](const std::string& model) {
    WizardState state;
    state.action = 1;
    state.remote_model = model;
    return state;
  };
  QComboBox* combo = TaskForm->ComboBoxRemote;
  const auto shown = [combo] {
    return combo->currentText().toStdString() + "|" + std::to_string(combo->currentIndex()) + "|" +
           TaskForm->State().remote_model;
  };
  const struct {
    const char* what;
    const char* model;      // the task's model when the wizard opened
    std::string own_after;  // the user's model in the reply
    const char* rename;     // the ModifyRouter sent before the reply; nullptr: none
    std::string expected;   // text | index | the model Finish sends
  } cases[] = {
      {"a built-in model", "Varnel", "My\\, model", nullptr, "Varnel|2|Varnel"},
      {"the user's model, in other letter case", "my, MODEL", "My\\, model", nullptr, "My, model|1|My, model"},
      {"renamed", "My, model", "Zeta", "ModifyRouter,1,Zeta,/a,/b", "Zeta|1|Zeta"},
      {"another model renamed", "Varnel", "Zeta", "ModifyRouter,1,Zeta,/a,/b", "Varnel|2|Varnel"},
      {"renamed, the rename refused", "My, model", "My\\, model", "ModifyRouter,1,Varnel,/a,/b",
       "My, model|1|My, model"},
      {"gone (deleted): the first model", "My, model", "Other", nullptr, "Kortim|0|Kortim"},
      {"a model the list lacks stays greyed", "Hovant 9", "My\\, model", nullptr, "|-1|Hovant 9"},
  };
  for (const auto& c : cases) {
    // Each case starts from kThreeModels. The model box and the wizard then begin from the old
    // order, holding "My, model".
    service_.Reply("GetAllRouter", kThreeModels);
    Exchange("GetAllRouter");
    TaskForm->SetControls(network(c.model), true);
    if (c.rename != nullptr) {
      // A rename containing "Zeta" is scripted as done, with "01". A done rename brings the task
      // list and then the model list, three replies in all. A refused one brings no follow-up, so
      // the model list is fetched here.
      const bool done = std::string(c.rename).find("Zeta") != std::string::npos;
      service_.Reply("ModifyRouter", done ? "ModifyRouter,01" : "ModifyRouter,02");
      service_.Reply("GetAllRouter", models(c.own_after));
      const int until = handled_ + (done ? 3 : 1);
      MainForm->SendCommand(c.rename);
      ASSERT_TRUE(testing::WaitUntil([&] { return handled_ >= until; })) << c.what;
      if (!done) Exchange("GetAllRouter");
    } else {
      service_.Reply("GetAllRouter", models(c.own_after));
      Exchange("GetAllRouter");
    }
    ASSERT_EQ(combo->count(), 3) << c.what;
    EXPECT_EQ(shown(), c.expected) << c.what;
  }
  // The message of the refused rename.
  EXPECT_EQ(messages_.shown().size(), 1u);
}

// Only the user's own model is listed. Its row is selected when Edit1 names it, ignoring letter
// case and surrounding blanks, and all three edits then stay as typed. A name that matches no
// listed row clears all three edits. An empty or blank name leaves them.
TEST_F(ServiceReplyWindowTest, TheShowingDialogListsTheUsersModelsAndKeepsTheEditedOneSelected) {
  const struct {
    const char* edited;    // Edit1 before the reply
    bool selected;         // the user's model selected afterwards
    Strings edits;         // Edit1, Edit2, Edit3 afterwards
  } cases[] = {
      {"  my, MODEL\t", true, {"  my, MODEL\t", "/l.htm", "/r.htm"}},
      {"My, model", true, {"My, model", "/l.htm", "/r.htm"}},
      {"Varnel", false, {"", "", ""}},  // a built-in model is not listed
      {"Gone", false, {"", "", ""}},
      {"", false, {"", "/l.htm", "/r.htm"}},
      {"   ", false, {"   ", "/l.htm", "/r.htm"}},
  };
  AddRouterForm->show();
  ASSERT_TRUE(testing::WaitUntil([] { return AddRouterForm->isVisible(); }));
  QTreeWidget* list = AddRouterForm->ListView1;
  for (const auto& c : cases) {
    list->clear();
    new QTreeWidgetItem(list, QStringList{"previous"});
    list->setCurrentItem(list->topLevelItem(0));
    AddRouterForm->Edit1->setText(c.edited);
    AddRouterForm->Edit2->setText("/l.htm");
    AddRouterForm->Edit3->setText("/r.htm");
    Exchange("GetAllRouter");
    ASSERT_EQ(list->topLevelItemCount(), 1) << c.edited;
    const QTreeWidgetItem* item = list->topLevelItem(0);
    EXPECT_EQ(item->text(0), "My, model");
    EXPECT_EQ(item->text(1), "/userLogin.htm");
    EXPECT_EQ(item->text(2), "/userRpm/SysRebootRpm.htm");
    EXPECT_EQ(item->isSelected(), c.selected) << c.edited;
    EXPECT_EQ(list->selectedItems().size(), c.selected ? 1 : 0) << c.edited;
    EXPECT_EQ((Strings{AddRouterForm->Edit1->text().toStdString(), AddRouterForm->Edit2->text().toStdString(),
                       AddRouterForm->Edit3->text().toStdString()}),
              c.edits)
        << c.edited;
  }
  // The wizard's model box still receives all three models, built-in ones included.
  EXPECT_EQ(TaskForm->ComboBoxRemote->count(), 3);
  AddRouterForm->hide();
}

// "01" from AddRouter or DeleteRouter brings the model list. "01" from ModifyRouter brings the
// task list and then the model list. "02" shows a message and brings nothing. "00", or "03" for a
// delete, does neither.
TEST_F(ServiceReplyWindowTest, RouterModelCommandsAskForTheListOrWarn) {
  // A renamed model is renamed in the service's tasks too: after a rename
  // the task list comes again, and the model list after it.
  const Strings models = {"GetAllRouter"};
  const Strings tasks_and_models = {"GetAllTask", "GetAllRouter"};
  const struct {
    const char* command;
    const char* reply;
    Strings follow_ups;
    const char* message;  // nullptr: none
  } cases[] = {
      {"AddRouter", "AddRouter,01", models, nullptr},
      {"AddRouter", "AddRouter,02", {}, "A router model with this name already exists."},
      {"AddRouter", "AddRouter,00", {}, nullptr},
      {"ModifyRouter", "ModifyRouter,01", tasks_and_models, nullptr},
      {"ModifyRouter", "ModifyRouter,02", {}, "A router model with this name already exists."},
      {"ModifyRouter", "ModifyRouter,00", {}, nullptr},
      {"DeleteRouter", "DeleteRouter,01", models, nullptr},
      {"DeleteRouter", "DeleteRouter,02", {}, "This router model is still used by a task and cannot be deleted."},
      {"DeleteRouter", "DeleteRouter,03", {}, nullptr},
  };
  for (const auto& c : cases) {
    service_.ClearRequests();
    const std::size_t shown = messages_.shown().size();
    service_.Reply(c.command, c.reply);
    // Exchange waits for the answer plus each of its follow-ups.
    Exchange(c.command, 1 + static_cast<int>(c.follow_ups.size()));
    Strings expected = {c.command};
    expected.insert(expected.end(), c.follow_ups.begin(), c.follow_ups.end());
    EXPECT_EQ(service_.requests(), expected) << c.reply;
    if (c.message == nullptr) {
      EXPECT_EQ(messages_.shown().size(), shown) << c.reply;
      continue;
    }
    ASSERT_EQ(messages_.shown().size(), shown + 1) << c.reply;
    EXPECT_EQ(messages_.shown().back().text.toStdString(), c.message);
    EXPECT_EQ(messages_.shown().back().caption, "Quorvane");
    EXPECT_EQ(messages_.shown().back().flags, 0x1030u);
  }
  // The task list that came after the rename is the one shown.
  EXPECT_EQ(Rows(), 3);
}

// Without a service the follow-up cannot be sent.
class UnreachableServiceTest : public ::testing::Test {
 protected:
  // No service is started, so the desk's follow-up requests cannot be sent.
  UnreachableServiceTest() {
    folder_.CopyShippedLanguages();
    folder_.StoreLanguage("English.ini");
  }

  DeskFolder folder_;
  MessageRecorder messages_;
  DeskForms forms_{folder_.Options()};
};

TEST_F(UnreachableServiceTest, AFollowUpThatCannotBeSentWarnsAndKeepsTheModelLists) {
  MainForm->LoadLanguage();
  TaskForm->RouterList = {"1,Mine,/a,/b"};
  TaskForm->ComboBoxRemote->addItem("Mine");
  for (const char* reply : {"GetAllTask,1\r\n1,3,1,0,0,0,6,0,1,Morning,\r\n", "AddRouter,01", "DeleteRouter,01"}) {
    const std::size_t shown = messages_.shown().size();
    // The receive handler is called directly, with the reply's name taken from field 1, because no
    // service can deliver it. Each reply needs a follow-up request, and failing to send it shows
    // the warning.
    MainForm->QLPipeClient1EventClientReceive(MainForm->QLPipeClient1, reply, ExtractField(reply, 1), "");
    ASSERT_EQ(messages_.shown().size(), shown + 1) << reply;
    EXPECT_EQ(messages_.shown().back().text.toStdString(),
              "Cannot reach the Quorvane service. Please make sure that QVService is running, then try again.");
    EXPECT_EQ(messages_.shown().back().caption, "Quorvane");
    EXPECT_EQ(messages_.shown().back().flags, 0x1030u);
  }
  // The task list reply still fills its one row, "Morning". The model lists keep "Mine" because
  // the failed GetAllRouter request brought no new list.
  EXPECT_EQ(MainForm->ListView1->topLevelItemCount(), 1);
  EXPECT_EQ(TaskForm->RouterList, Strings{"1,Mine,/a,/b"});
  ASSERT_EQ(TaskForm->ComboBoxRemote->count(), 1);
  EXPECT_EQ(TaskForm->ComboBoxRemote->itemText(0), "Mine");
}

}  // namespace
}  // namespace qv::desk
