// The five task commands of the main window, through a fake service that
// records every request byte for byte.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "components/pipe_client.h"
#include "desk/service_reply.h"
#include "desk/task_command.h"
#include "desk/task_form.h"
#include "desk/task_row.h"
#include "desk/tests/desk_test_support.h"
#include "desk/tests/wizard_test_support.h"
#include "desk/up_down.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;
using testing::MessageRecorder;
using testing::WaitUntil;
using testing::WhenShown;

// Presses Next until the wizard closes (Finish on the last page).
void Finish() {
  // Presses Next at most seven times and stops as soon as the wizard hides. If the wizard is still
  // visible after seven presses, the loop just ends and the later request check is what fails.
  // ASSERT_TRUE is fatal, so a disabled Next returns from Finish only. The caller's wizard
  // callback carries on.
  for (int i = 0; i < 7 && TaskForm->isVisible(); ++i) {
    // The streamed page index tells which page left Next disabled.
    ASSERT_TRUE(TaskForm->ButtonNext->isEnabled()) << "page " << TaskForm->PageIndex();
    QTest::mouseClick(TaskForm->ButtonNext, Qt::LeftButton);
  }
}

// A click where a user clicks: on the mark of a radio button or check box
// (their widgets may be wider than mark and text), else in the middle.
void Click(QAbstractButton* button) {
  // Only radio buttons and check boxes get the offset click. Every other button is clicked at its
  // centre, which QTest uses when given a null QPoint.
  const bool marked = qobject_cast<QRadioButton*>(button) != nullptr || qobject_cast<QCheckBox*>(button) != nullptr;
  // For a mark 20 pixels high the click lands at (8, 10): 8 pixels in from the left edge, halfway
  // down.
  QTest::mouseClick(button, Qt::LeftButton, {}, marked ? QPoint(8, button->height() / 2) : QPoint());
}

void Type(QLineEdit* edit, const char* text) {
  // Selecting everything first makes the typed text replace the field. Typing "8080" into a port
  // field that holds "80" leaves "8080", not the two joined.
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

class TaskHandlersTest : public ::testing::Test {
 protected:
  TaskHandlersTest() {
    // Copies the shipped language files and loads English. Captions such as "Add Task" and the
    // message text checked below then compare against English strings.
    folder_.CopyShippedLanguages();
    MainForm->LanguageFileName = "English.ini";
    MainForm->LoadLanguage();
  }
  // watch_ is a QPointer, so it is null once its timer has been deleted elsewhere, and deleting
  // null does nothing.
  ~TaskHandlersTest() override { delete watch_; }

  void StartService() {
    // Built from the folder's config, which is presumably where the window looks for the service.
    // The last test never calls this, so no service listens there.
    service_ = std::make_unique<testing::FakeService>(folder_.config());
    ASSERT_TRUE(service_->Start());
  }

  // The requests the window sent since the last look.
  std::vector<std::string> Sent(std::size_t expected) { return service_->RequestsSoFar(expected); }

  // The router models of a GetAllRouter reply, as the reply handler keeps them.
  void SetModels(const QStringList& names) {
    // Each model becomes a line in the form "0,<name>,/a,/b". For example, {"Varnel R1"} gives
    // "0,Varnel R1,/a,/b". This is the shape of the lines the tests feed in later GetAllRouter
    // replies.
    TaskForm->RouterList.clear();
    for (const QString& name : names) TaskForm->RouterList.push_back("0," + name.toStdString() + ",/a,/b");
    TaskForm->ComboBoxRemote->clear();
    TaskForm->ComboBoxRemote->addItems(names);
    // An empty list leaves no current item (index -1). The "network without any model" case then
    // sends an empty model field.
    TaskForm->ComboBoxRemote->setCurrentIndex(names.isEmpty() ? -1 : 0);
  }

  QTreeWidgetItem* AddRow(int image, const std::vector<std::string>& sub_items) {
    // Parenting the item to ListView1 appends it as the last top-level row.
    auto* row = new QTreeWidgetItem(MainForm->ListView1);
    MainForm->SetRowImageIndex(row, image);
    // Fills all kTaskRowSubItems sub-items. Those beyond sub_items are set to empty strings, so a
    // short vector still gives a complete row.
    for (int i = 0; i < kTaskRowSubItems; ++i) {
      SetTaskRowSubItem(row, i,
                        i < static_cast<int>(sub_items.size()) ? QString::fromStdString(sub_items[i]) : QString());
    }
    return row;
  }

  // Selects a row as a click does, menu items following.
  void Select(int index) {
    // Setting the current item alone does not run the click handler. Calling ListView1Click
    // afterwards lets the handlers see the selection the way a user's click would leave it.
    MainForm->ListView1->setCurrentItem(MainForm->ListView1->topLevelItem(index));
    MainForm->ListView1Click(MainForm->ListView1);
  }

  // Everything a row shows and keeps, to tell that none changed.
  std::vector<QString> ListContents() const {
    std::vector<QString> contents;
    // Flattens every row into its image index followed by all its sub-items. Comparing two
    // snapshots shows whether any row, image or text changed.
    for (int i = 0; i < MainForm->ListView1->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = MainForm->ListView1->topLevelItem(i);
      contents.push_back(QString::number(TMainForm::RowImageIndex(row)));
      for (int k = 0; k < kTaskRowSubItems; ++k) contents.push_back(TaskRowSubItem(row, k));
    }
    return contents;
  }

  // Runs `user` inside the wizard that `handler` shows.
  void InWizard(void (TMainForm::*handler)(QObject*), std::function<void()> user) {
    // The watch is registered before the handler runs, so it is in place when the handler shows
    // the wizard. The returned timer is kept in watch_ so the destructor can delete it if it never
    // fired.
    watch_ = WhenShown(TaskForm, std::move(user));
    (MainForm->*handler)(MainForm);
  }

  DeskFolder folder_;
  MessageRecorder messages_;
  // Declared after folder_ because members are built in declaration order and forms_ is built from
  // folder_.Options().
  DeskForms forms_{folder_.Options()};
  // No reply names a command: the list may only change by the test.
  std::unique_ptr<testing::FakeService> service_;
  // Only the most recent watch is kept here. Tests that arm a second watch overwrite this pointer.
  QPointer<QTimer> watch_;
};

// The expected strings show how the wizard's text is sent. Descriptions and remote fields are
// trimmed. Commas and backslashes are escaped with a backslash, so "p,w\" becomes "p\,w\\".
// Untouched fields keep the new task's defaults, such as port 80 and the commands "reboot" and
// "y".
TEST_F(TaskHandlersTest, AddSendsTheTaskOfTheWizardByteForByte) {
  StartService();
  const struct {
    const char* name;
    QStringList models;
    std::function<void(TTaskForm*)> user;
    const char* command;
  } cases[] = {
      {"computer, every default kept", {"Varnel R1"},
       [](TTaskForm* w) { Click(w->RadioAction3); },
       "AddTask,1,3,1,0,0,0,0,0,1,,"},
      {"serial, every default kept", {"Varnel R1"},
       [](TTaskForm* w) { Click(w->RadioAction2); },
       "AddTask,1,2,1,0,0,0,0,0,1,,0,9600,8,0,0,reboot,y"},
      {"weekly serial with blank lines and a description", {},
       [](TTaskForm* w) {
         // The combo indices below reach the command as follows: COM index 1 is sent as 1, baud
         // index 6 as 19200, byte size index 2 as 7, then parity 2 and stop bits 1.
         Click(w->RadioAction2);
         Click(w->ButtonNext);
         w->ComboBoxLocalCOM->setCurrentIndex(1);
         w->ComboBoxLocalBaudRate->setCurrentIndex(6);
         w->ComboBoxLocalByteSize->setCurrentIndex(2);
         w->ComboBoxLocalParity->setCurrentIndex(2);
         w->ComboBoxLocalStopBits->setCurrentIndex(1);
         // The inner blank line is sent as an empty command and the spaces around "y" are dropped.
         // The blank lines at the end disappear, giving "reboot,,y".
         w->MemoLocalCommands->setPlainText("reboot\n\n  y  \n\n   ");
         Click(w->ButtonNext);
         Click(w->RadioPeriodWeek);
         // The week index is sent unchanged, so index 6 appears as 6 in the command.
         w->ComboBoxPeriodWeek->setCurrentIndex(6);
         Click(w->ButtonNext);
         Type(w->EditTimeHour, "4");
         Type(w->EditTimeMinute, "30");
         Click(w->ButtonNext);
         // The check box starts checked, so this click turns it off, and the command's first field
         // is 0.
         Click(w->CheckBoxActive);
         Type(w->EditDescription, "  Switch, rack 2 ");
       },
       "AddTask,0,2,2,0,0,6,4,30,1,Switch\\, rack 2,1,19200,7,2,1,reboot,,y"},
      {"network with the second model", {"Varnel R1", "Kortim K2"},
       [](TTaskForm* w) {
         Click(w->ButtonNext);
         w->ComboBoxRemote->setCurrentIndex(1);
         // The leading space in the address and the trailing one in the username are trimmed
         // before sending. The password's comma and backslash are escaped instead.
         Type(w->EditRemoteAddress, " 127.0.0.1");
         Type(w->EditRemotePort, "8080");
         Type(w->EditRemoteUsername, "admin ");
         Type(w->EditRemotePassword, "p,w\\");
         // The restart radio of the computer page is not what a network task sends.
         w->RadioComputerTurnoff->setChecked(true);
       },
       "AddTask,1,1,1,0,0,0,0,0,1,,Kortim K2,127.0.0.1,8080,admin,p\\,w\\\\"},
      {"network without any model", {},
       [](TTaskForm* w) {
         Click(w->ButtonNext);
         Type(w->EditRemoteAddress, "127.0.0.1");
         Type(w->EditRemoteUsername, "admin");
         Type(w->EditRemotePassword, "secret");
       },
       "AddTask,1,1,1,0,0,0,0,0,1,,,127.0.0.1,80,admin,secret"},
      {"monthly on the 31st, turning the computer off", {},
       [](TTaskForm* w) {
         // The month combo's index is sent plus one: index 30 gives day 31. Turning the computer
         // off sends 0 in the field just before the description.
         Click(w->RadioAction3);
         Click(w->ButtonNext);
         Click(w->RadioComputerTurnoff);
         Click(w->ButtonNext);
         Click(w->RadioPeriodMonth);
         w->ComboBoxPeriodMonth->setCurrentIndex(30);
       },
       "AddTask,1,3,3,0,0,31,0,0,0,,"},
      {"on the fifth of January at 23:59", {},
       [](TTaskForm* w) {
         Click(w->RadioAction3);
         Click(w->ButtonNext);
         Click(w->ButtonNext);
         Click(w->RadioPeriodDate);
         // The date is sent as "2011,1,5", and the up-down positions 23 and 59 as "23,59".
         w->DateTimePicker1->setDate(QDate(2011, 1, 5));
         Click(w->ButtonNext);
         w->UpDownTimeHour->SetPosition(23);
         w->UpDownTimeMinute->SetPosition(59);
         Click(w->ButtonNext);
         Type(w->EditDescription, "Year end");
       },
       "AddTask,1,3,4,2011,1,5,23,59,1,Year end,"},
  };
  // All cases share one window and one wizard, so each case starts from whatever the previous one
  // left. The next test checks that Add always starts over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetModels(c.models);
    InWizard(&TMainForm::MAddTaskClick, [&c] {
      c.user(TaskForm);
      Finish();
    });
    // Exactly one request per case: Finish sends only the add command.
    EXPECT_EQ(Sent(1), std::vector<std::string>{c.command});
  }
  EXPECT_TRUE(messages_.shown().empty());
  // The window adds no row itself after sending; rows appear only when the service's reply is
  // handled.
  EXPECT_EQ(MainForm->ListView1->topLevelItemCount(), 0) << "rows come from the service's replies only";
}

// Fills the wizard with an odd earlier state and another model, then opens Add. Every shown value
// must be a new task's, with the first model chosen.
TEST_F(TaskHandlersTest, AddStartsFromANewTaskWhateverTheWizardHeld) {
  StartService();
  SetModels({"Varnel R1", "Kortim K2"});
  WizardState odd = TaskRowState(1, {"", "", "", "old", "2", "4", "2011", "1", "5", "3", "4", "0",
                                     "2,300,5,3,2,x"},
                                 {2011, 1, 5});
  // The second argument to SetControls is true here; what it selects is not exercised elsewhere in
  // this file.
  TaskForm->SetControls(odd, true);
  TaskForm->ComboBoxRemote->setCurrentIndex(1);
  TaskForm->EditRemoteAddress->setText("127.0.0.9");
  // Read once before opening the wizard, so the expected date matches the day the wizard fills in.
  const QDate today = QDate::currentDate();
  InWizard(&TMainForm::MAddTaskClick, [today] {
    EXPECT_EQ(TaskForm->windowTitle(), "Add Task");
    EXPECT_EQ(TaskForm->PageIndex(), 0);
    WizardState expected = NewTaskState({today.year(), today.month(), today.day()});
    expected.remote_model = "Varnel R1";
    const WizardState shown = TaskForm->State();
    // Comparing the two built commands covers every field that gets sent at once. The single
    // checks below name the fields a failure would most likely involve.
    EXPECT_EQ(AddTaskCommand(shown), AddTaskCommand(expected));
    EXPECT_EQ(shown.action, 1);
    EXPECT_EQ(shown.remote_model, "Varnel R1");
    EXPECT_EQ(shown.remote_address, "");
    EXPECT_EQ(shown.local_com, 0);
    EXPECT_EQ(shown.local_baud_rate, "9600");
    EXPECT_EQ(shown.local_commands, (std::vector<std::string>{"reboot", "y"}));
    EXPECT_TRUE(shown.computer_restart);
    EXPECT_EQ(shown.period, 1);
    EXPECT_EQ(shown.week_index + shown.month_index + shown.hour + shown.minute, 0);
    // Accepts either reading of the day, in case the date changes between capturing today and the
    // wizard filling its date.
    EXPECT_TRUE(shown.date_day == today.day() || shown.date_day == QDate::currentDate().day());
    EXPECT_TRUE(shown.active);
    EXPECT_EQ(shown.description, "");
    // Cancelling means nothing is sent, which the check after the wizard relies on.
    Click(TaskForm->ButtonCancel);
  });
  EXPECT_TRUE(Sent(0).empty());
}

TEST_F(TaskHandlersTest, CancelOrClosingTheWizardSendsNothing) {
  StartService();
  // A selected row is needed because Properties does nothing without one, as a later test shows.
  AddRow(0, {"", "", "", "d", "3", "1", "0", "0", "0", "1", "2", "1", ""});
  Select(0);
  const std::vector<QString> before = ListContents();
  // Both wizards are left two ways: by Cancel after moving through several pages, and by closing
  // the window on the first page.
  for (auto handler : {&TMainForm::MAddTaskClick, &TMainForm::MPropertiesClick}) {
    InWizard(handler, [] {
      Click(TaskForm->RadioAction3);
      // Four presses stay short of Finish; seven are allowed in Finish for a full run.
      for (int i = 0; i < 4; ++i) Click(TaskForm->ButtonNext);
      Click(TaskForm->ButtonCancel);
    });
    InWizard(handler, [] { TaskForm->close(); });
  }
  EXPECT_TRUE(Sent(0).empty());
  EXPECT_EQ(ListContents(), before);
  EXPECT_TRUE(messages_.shown().empty());
}

// A task row's thirteen sub-items.
std::vector<std::string> Row(const std::string& action, const std::string& period, const std::string& day,
                             const std::string& restart, const std::string& params,
                             const std::string& description = "desc") {
  // Builds the thirteen sub-items. The fixed "2011", "1", "4" and "30" come back in the commands
  // as the date's year and month and the hour and minute. Only a date row sends the year and
  // month.
  return {"", "", "", description, action, period, "2011", "1", day, "4", "30", restart, params};
}

// The list always holds a "first" row at index 0, the case's row at 1 and a "last" row at 2, with
// index 1 selected. The Modify command therefore has to name the selected row, not the first or
// the last.
TEST_F(TaskHandlersTest, PropertiesShowTheRowAndSendModifyForItsIndex) {
  StartService();
  SetModels({"Varnel R1", "Kortim K2"});
  const QDate today = QDate::currentDate();
  const struct {
    const char* name;
    int image;
    std::vector<std::string> row;
    std::function<void(TTaskForm*)> check;
    const char* command;  // after "ModifyTask,<index>,"
  } cases[] = {
      {"serial row: every command up to the last non-empty one", 0, Row("2", "1", "0", "1", "1,19200,7,2,1,a,,b,,"),
       [](TTaskForm* w) {
         EXPECT_TRUE(w->RadioAction2->isChecked());
         EXPECT_EQ(w->ComboBoxLocalCOM->currentText(), "COM2");
         EXPECT_EQ(w->ComboBoxLocalBaudRate->currentText(), "19200");
         EXPECT_EQ(w->ComboBoxLocalByteSize->currentText(), "7");
         EXPECT_EQ(w->ComboBoxLocalParity->currentIndex(), 2);
         EXPECT_EQ(w->ComboBoxLocalStopBits->currentIndex(), 1);
         EXPECT_EQ(w->MemoLocalCommands->toPlainText(), "a\n\nb");
         // The network page keeps a new task's values.
         EXPECT_EQ(w->ComboBoxRemote->currentIndex(), 0);
         // The port's "80" is a new task's default, not anything read from the serial row.
         EXPECT_EQ(w->EditRemotePort->text(), "80");
       },
       "1,2,1,0,0,0,4,30,1,desc,1,19200,7,2,1,a,,b"},
      {"serial row with a baud rate and byte size of no item", 0, Row("2", "1", "0", "1", "0,12345,9,0,0,reboot"),
       [](TTaskForm* w) {
         // 12345 and 9 match no item. The combos show "110" and "5", and those shown values are
         // what Finish sends.
         EXPECT_EQ(w->ComboBoxLocalBaudRate->currentText(), "110");
         EXPECT_EQ(w->ComboBoxLocalByteSize->currentText(), "5");
       },
       "1,2,1,0,0,0,4,30,1,desc,0,110,5,0,0,reboot"},
      {"network row whose model differs in case", 0,
       Row("1", "2", "3", "0", "kortim k2,127.0.0.1,8080,admin,se\\,cret"),
       [](TTaskForm* w) {
         // The row's lower-case "kortim k2" finds the model whatever the case, and the combo's own
         // spelling is sent. The password is shown unescaped as "se,cret" and escaped again when
         // sent.
         EXPECT_EQ(w->ComboBoxRemote->currentText(), "Kortim K2");
         EXPECT_EQ(w->EditRemoteAddress->text(), "127.0.0.1");
         EXPECT_EQ(w->EditRemotePort->text(), "8080");
         EXPECT_EQ(w->EditRemoteUsername->text(), "admin");
         EXPECT_EQ(w->EditRemotePassword->text(), "se,cret");
         EXPECT_TRUE(w->RadioPeriodWeek->isChecked());
         EXPECT_EQ(w->ComboBoxPeriodWeek->currentIndex(), 3);
         EXPECT_TRUE(w->RadioComputerRestart->isChecked()) << "a network row's restart flag is not read";
         EXPECT_EQ(w->MemoLocalCommands->toPlainText(), "reboot\ny");
       },
       "1,1,2,0,0,3,4,30,1,desc,Kortim K2,127.0.0.1,8080,admin,se\\,cret"},
      {"network row whose model is gone: kept unless another is chosen", 0,
       Row("1", "1", "0", "1", "Gone,127.0.0.1,80,admin,pw"),
       [](TTaskForm* w) {
         // With no matching model, no item is current and the row's name stays as the placeholder.
         // Finish then sends "Gone" unchanged.
         EXPECT_EQ(w->ComboBoxRemote->currentIndex(), -1);
         EXPECT_EQ(w->ComboBoxRemote->placeholderText(), "Gone");
       },
       "1,1,1,0,0,0,4,30,1,desc,Gone,127.0.0.1,80,admin,pw"},
      {"network row whose model is gone, another one chosen", 0, Row("1", "1", "0", "1", "Gone,127.0.0.1,80,admin,pw"),
       [](TTaskForm* w) { w->ComboBoxRemote->setCurrentIndex(1); },
       "1,1,1,0,0,0,4,30,1,desc,Kortim K2,127.0.0.1,80,admin,pw"},
      {"daily row: the period controls it does not use", 0, Row("3", "1", "9", "1", ""),
       [today](TTaskForm* w) {
         // The row's day "9" is ignored for a daily task: the command carries 0 for the week,
         // month and day fields.
         EXPECT_TRUE(w->RadioPeriodDay->isChecked());
         EXPECT_EQ(w->ComboBoxPeriodWeek->currentIndex(), 0);
         EXPECT_EQ(w->ComboBoxPeriodMonth->currentIndex(), 0);
         EXPECT_TRUE(w->DateTimePicker1->date() == today || w->DateTimePicker1->date() == QDate::currentDate());
       },
       "1,3,1,0,0,0,4,30,1,desc,"},
      {"inactive monthly row that turns the computer off", 1, Row("3", "3", "15", "0", ""),
       [](TTaskForm* w) {
         // Image 1 makes the row inactive, which clears the check box and sends 0 as the command's
         // first field.
         EXPECT_FALSE(w->CheckBoxActive->isChecked());
         EXPECT_TRUE(w->RadioAction3->isChecked());
         EXPECT_TRUE(w->RadioComputerTurnoff->isChecked());
         EXPECT_EQ(w->ComboBoxPeriodMonth->currentText(), "15");
         EXPECT_EQ(w->EditTimeHour->text(), "4");
         EXPECT_EQ(w->EditTimeMinute->text(), "30");
         EXPECT_EQ(w->EditDescription->text(), "desc");
       },
       "0,3,3,0,0,15,4,30,0,desc,"},
      {"row on a date", 0, Row("3", "4", "5", "1", "", "  Year, end "),
       [](TTaskForm* w) {
         EXPECT_TRUE(w->RadioPeriodDate->isChecked());
         EXPECT_EQ(w->DateTimePicker1->date(), QDate(2011, 1, 5));
         // The description is shown exactly as the row holds it, but sent trimmed and escaped.
         EXPECT_EQ(w->EditDescription->text(), "  Year, end ");
       },
       "1,3,4,2011,1,5,4,30,1,Year\\, end,"},
  };
  AddRow(0, Row("3", "1", "0", "1", "", "first"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    while (MainForm->ListView1->topLevelItemCount() > 1) delete MainForm->ListView1->topLevelItem(1);
    // The loop above has removed every row after "first", so the case's row lands at index 1 and
    // "last" at index 2.
    AddRow(c.image, c.row);
    AddRow(0, Row("3", "1", "0", "1", "", "last"));
    Select(1);
    const std::vector<QString> before = ListContents();
    InWizard(&TMainForm::MPropertiesClick, [&c] {
      EXPECT_EQ(TaskForm->windowTitle(), "Task Properties");
      EXPECT_EQ(TaskForm->PageIndex(), 0);
      EXPECT_TRUE(TaskForm->ButtonBack->isHidden());
      c.check(TaskForm);
      Finish();
    });
    // Only "ModifyTask,1," and the row's own fields are sent. No reply is set up for it, so the
    // rows stay as they were.
    EXPECT_EQ(Sent(1), std::vector<std::string>{std::string("ModifyTask,1,") + c.command});
    EXPECT_EQ(ListContents(), before);
  }
  EXPECT_TRUE(messages_.shown().empty());
}

// A rename of the task's model makes the desk ask again for the tasks and then for the models.
// After that refresh, Properties on the still-selected row must show and send the new name.
TEST_F(TaskHandlersTest, PropertiesAfterTheServiceRenamedTheModelSendTheNewName) {
  StartService();
  const auto tasks = [](const std::string& model) {
    // One task line whose model field is the given name, in the reply form the desk parses.
    return "GetAllTask,1\r\n1,1,1,0,0,0,7,5,1,Router A," + model + ",127.0.0.1,80,admin,secret\r\n";
  };
  const auto models = [](const std::string& model) {
    return "GetAllRouter,2\r\n0,Kortim,/,/restart.cgi\r\n1," + model + ",/login.htm,/reboot.cgi\r\n";
  };
  service_->Reply("GetAllTask", tasks("Varnel"));
  service_->Reply("GetAllRouter", models("Varnel"));
  // The expected request list shows that a GetAllTask reply is followed by a GetAllRouter request.
  // Waiting for two models in the combo means both replies were handled.
  MainForm->SendCommand("GetAllTask");
  ASSERT_TRUE(WaitUntil([] { return TaskForm->ComboBoxRemote->count() == 2; }));
  ASSERT_EQ(MainForm->ListView1->topLevelItemCount(), 1);
  Select(0);

  // The user renames the model in the router-model dialog; the service
  // renames it in its tasks as well.
  service_->Reply("GetAllTask", tasks("Varnel Pro"));
  service_->Reply("GetAllRouter", models("Varnel Pro"));
  // "ModifyRouter,01" is the answer whose handling brings the GetAllTask and GetAllRouter pair
  // that the request list below expects.
  service_->Reply("ModifyRouter", "ModifyRouter,01");
  MainForm->SendCommand("ModifyRouter,1,Varnel Pro,/login.htm,/reboot.cgi");
  // The new name at index 1 shows that the refilled model list has reached the wizard's combo.
  ASSERT_TRUE(WaitUntil([] { return TaskForm->ComboBoxRemote->findText("Varnel Pro") == 1; }));
  EXPECT_EQ(TaskRowSubItem(MainForm->ListView1->topLevelItem(0), 12), "Varnel Pro,127.0.0.1,80,admin,secret");
  // The row the user had chosen stays chosen.
  EXPECT_TRUE(MainForm->ListView1->topLevelItem(0)->isSelected());

  InWizard(&TMainForm::MPropertiesClick, [] {
    EXPECT_EQ(TaskForm->ComboBoxRemote->currentText(), "Varnel Pro");
    Finish();
  });
  // The ModifyTask fields come from the task line of the latest GetAllTask reply, prefixed by the
  // row index 0.
  EXPECT_EQ(Sent(6), (std::vector<std::string>{
                         "GetAllTask", "GetAllRouter", "ModifyRouter,1,Varnel Pro,/login.htm,/reboot.cgi",
                         "GetAllTask", "GetAllRouter",
                         "ModifyTask,0,1,1,1,0,0,0,7,5,1,Router A,Varnel Pro,127.0.0.1,80,admin,secret"}));
  EXPECT_TRUE(messages_.shown().empty());
}

// A command for the router-model dialog sent before the rename of the task's
// model, and the answer it gets.
struct FirstCommand {
  // Printed by PrintTo as the case's name in the test output.
  const char* what;
  const char* command;
  const char* answer;    // nullptr: its connection ends without a reply
  // The count of shown messages the test waits for and checks at the end: 1 for the "02" answer, 0
  // for the others.
  std::size_t messages;  // the messages it brings
};

// gtest prints a parameter through PrintTo, so a failure names the case by its text instead of
// dumping the struct's bytes.
void PrintTo(const FirstCommand& first, std::ostream* out) { *out << first.what; }

class RouterRepliesTest : public TaskHandlersTest, public ::testing::WithParamInterface<FirstCommand> {};

// A router command is sent while Properties is open on the row whose model is "Zeta A1" (index 2).
// The chosen model "Zeta A1" is then renamed to "Zeta A2" and answered "01". The wizard must
// follow only that completed rename, whatever the first command got back.
TEST_P(RouterRepliesTest, EachReplyIsMatchedToItsOwnRequestSoTheChosenModelFollowsOnlyADoneRename) {
  const FirstCommand& first = GetParam();
  StartService();
  const auto tasks = [](const std::string& model) {
    return "GetAllTask,1\r\n1,1,1,0,0,0,7,5,1,Router A," + model + ",127.0.0.1,80,admin,secret\r\n";
  };
  const auto models = [](const std::string& chosen) {
    // Three lines: the built-in model at index 0, "Yak" at 1, and the given name at 2. The indices
    // in the commands refer to these.
    return "GetAllRouter,3\r\n0,Any Router,/,/restart.cgi\r\n1,Yak,/y.htm,/y.cgi\r\n1," + chosen +
           ",/z.htm,/z.cgi\r\n";
  };
  const std::string rename = "ModifyRouter,2,Zeta A2,/z.htm,/z.cgi";
  service_->Reply("GetAllTask", tasks("Zeta A1"));
  service_->Reply("GetAllRouter", models("Zeta A1"));
  MainForm->SendCommand("GetAllTask");
  ASSERT_TRUE(WaitUntil([] { return TaskForm->ComboBoxRemote->findText("Zeta A1") == 2; }));
  // Only these two requests so far, so the later Sent(5) sees exactly what followed.
  ASSERT_EQ(Sent(2), (std::vector<std::string>{"GetAllTask", "GetAllRouter"}));
  Select(0);

  InWizard(&TMainForm::MPropertiesClick, [&] {
    EXPECT_EQ(TaskForm->ComboBoxRemote->currentText().toStdString(), "Zeta A1");
    if (first.answer != nullptr) {
      // The answer is registered under the key ExtractField gives for the command, in the same way
      // the replies above are keyed.
      service_->Reply(ExtractField(first.command, 1), first.answer);
    } else {
      service_->LeaveUnanswered(first.command);
    }
    MainForm->SendCommand(first.command);
    // Waits until the service has received the first command and the expected number of messages
    // is shown. After that, nothing from the first command is still pending.
    ASSERT_TRUE(WaitUntil([&] {
      const std::vector<std::string>& got = service_->requests();
      return std::find(got.begin(), got.end(), first.command) != got.end() &&
             messages_.shown().size() == first.messages;
    }));
    // The rename of the task's model, done; the service's lists follow it.
    service_->Reply("ModifyRouter", "ModifyRouter,01");
    service_->Reply("GetAllTask", tasks("Zeta A2"));
    service_->Reply("GetAllRouter", models("Zeta A2"));
    // Sent after the first command's outcome. A late or missing reply to the first command must
    // not shift which model the rename names.
    MainForm->SendCommand(rename);
    ASSERT_TRUE(WaitUntil([] { return TaskForm->ComboBoxRemote->findText("Zeta A2") == 2; }));
    EXPECT_EQ(TaskForm->ComboBoxRemote->currentText().toStdString(), "Zeta A2");
    Finish();
  });
  // Nothing followed the first command; Finish sends the model's new name.
  EXPECT_EQ(Sent(5), (std::vector<std::string>{
                         first.command, rename, "GetAllTask", "GetAllRouter",
                         "ModifyTask,0,1,1,1,0,0,0,7,5,1,Router A,Zeta A2,127.0.0.1,80,admin,secret"}));
  EXPECT_EQ(messages_.shown().size(), first.messages);
}

// The first two cases rename a model unanswered, the third gets "02" for a name already taken and
// shows one message, and the fourth deletes unanswered.
INSTANTIATE_TEST_SUITE_P(
    FirstCommands, RouterRepliesTest,
    ::testing::Values(
        FirstCommand{"another model renamed, left unanswered", "ModifyRouter,1,Yak 2,/y.htm,/y.cgi", nullptr, 0},
        FirstCommand{"the chosen model renamed, left unanswered", "ModifyRouter,2,Zeta X,/z.htm,/z.cgi", nullptr, 0},
        FirstCommand{"another model renamed to a taken name, answered 02", "ModifyRouter,1,Zeta A1,/y.htm,/y.cgi",
                     "ModifyRouter,02", 1},
        FirstCommand{"a delete left unanswered", "DeleteRouter,1", nullptr, 0}));

// A command answered while a router-model command's reply is held back.
struct MeanwhileCommand {
  std::string command;
  std::string answer;
  // After the step the test waits until the wizard's RouterList matches the lines built from these
  // names.
  std::vector<std::string> models;  // the user's models the service holds after it
  // Pressing Down moves the combo one item on, and the test asserts the new current text equals
  // this name.
  const char* pick = nullptr;       // the model the person then picks, a Down key away
};

// A router-model command whose reply comes only after others were answered
// and the model list refilled: the list the reply finds is not the one the
// command was sent from.
struct HeldCommand {
  const char* what;
  std::string command;
  const char* answer;  // nullptr: its connection ends without a reply
  // Sent and fully answered, one after another, before the held command's own answer is set up.
  std::vector<MeanwhileCommand> meanwhile;
  std::size_t messages;  // the messages its answer brings
  // Also used to build the final ModifyTask request the test expects.
  const char* chosen = "Beta4";  // the wizard's model at the end, which Finish sends
};

// Names the case in gtest's output by its description.
void PrintTo(const HeldCommand& held, std::ostream* out) { *out << held.what; }

class HeldRouterReplyTest : public TaskHandlersTest, public ::testing::WithParamInterface<HeldCommand> {
 protected:
  // The service's model list: a built-in model, then the user's `own`.
  static std::string Models(const std::vector<std::string>& own) {
    // Models({"Alpha", "Beta4"}) gives a header counting three lines, then "0,Any Router,...",
    // "1,Alpha,..." and "1,Beta4,...". The built-in model is always index 0.
    std::string reply = "GetAllRouter," + std::to_string(own.size() + 1) + "\r\n0,Any Router,/,/restart.cgi\r\n";
    for (const std::string& model : own) reply += "1," + model + ",/l.htm,/r.cgi\r\n";
    return reply;
  }
  static std::vector<std::string> ModelLines(const std::vector<std::string>& own) {
    // The reply split into lines with its header dropped, which matches what RouterList holds once
    // the reply is handled.
    std::vector<std::string> lines = SplitReplyLines(Models(own));
    lines.erase(lines.begin());
    return lines;
  }
  // What the desk asks for after `answer`: a done rename asks for the task
  // list (and its reply for the models), a done add or delete for the models.
  static std::vector<std::string> AskedAfter(const std::string& answer) {
    // Any other answer, such as "02", "00" or no answer at all, makes the desk ask for nothing
    // more.
    if (answer == "ModifyRouter,01") return {"GetAllTask", "GetAllRouter"};
    if (answer == "AddRouter,01" || answer == "DeleteRouter,01") return {"GetAllRouter"};
    return {};
  }

  // Counter given to CountHandledReplies. The test waits for it to grow by exactly the number of
  // replies it expects.
  int handled_ = 0;
};

// The held command refers to a line of the list as it was when the command was sent: Alpha at 1,
// Beta4 at 2. The list is refilled before its answer arrives. The chosen model must follow only
// what the answer actually did to that named line.
TEST_P(HeldRouterReplyTest, ALateReplyActsOnTheModelItsCommandNamedWhenSentAndTheChosenModelFollows) {
  const HeldCommand& held = GetParam();
  StartService();
  testing::CountHandledReplies(&handled_);
  // The task's model is Beta4, the third line of the list.
  service_->Reply("GetAllTask", "GetAllTask,1\r\n1,1,1,0,0,0,7,5,1,Router A,Beta4,127.0.0.1,80,admin,secret\r\n");
  service_->Reply("GetAllRouter", Models({"Alpha", "Beta4"}));
  MainForm->SendCommand("GetAllTask");
  ASSERT_TRUE(WaitUntil([] { return TaskForm->RouterList == ModelLines({"Alpha", "Beta4"}); }));
  ASSERT_EQ(Sent(2), (std::vector<std::string>{"GetAllTask", "GetAllRouter"}));
  Select(0);

  // Everything the desk sends from the held command on, and the replies it
  // gets.
  std::vector<std::string> sent = {held.command};
  // One for each answered command plus one for each request it brings. In the example above, 2 for
  // the add and 3 for the rename, 5 in all.
  int replies = 0;
  for (const MeanwhileCommand& step : held.meanwhile) {
    sent.push_back(step.command);
    for (const std::string& asked : AskedAfter(step.answer)) sent.push_back(asked);
    replies += 1 + static_cast<int>(AskedAfter(step.answer).size());
  }
  // An unanswered held command adds neither requests nor replies.
  if (held.answer != nullptr) {
    for (const std::string& asked : AskedAfter(held.answer)) sent.push_back(asked);
    replies += 1 + static_cast<int>(AskedAfter(held.answer).size());
  }
  sent.push_back("ModifyTask,0,1,1,1,0,0,0,7,5,1,Router A," + std::string(held.chosen) +
                 ",127.0.0.1,80,admin,secret");

  InWizard(&TMainForm::MPropertiesClick, [&] {
    ASSERT_EQ(TaskForm->ComboBoxRemote->currentText().toStdString(), "Beta4");
    bool answered_meanwhile = false;
    // The callback runs once the held command has reached the service. It answers every meanwhile
    // step and waits for its refill before registering the held command's own answer, so the held
    // reply finds the refilled list.
    service_->Hold(held.command, [&] {
      for (const MeanwhileCommand& step : held.meanwhile) {
        service_->Reply(ExtractField(step.command, 1), step.answer);
        service_->Reply("GetAllRouter", Models(step.models));
        MainForm->SendCommand(step.command);
        // Waiting for each refill keeps the steps in order, so the next step's index refers to the
        // list this step left.
        ASSERT_TRUE(WaitUntil([&] { return TaskForm->RouterList == ModelLines(step.models); })) << step.command;
        if (step.pick != nullptr) {
          QTest::keyClick(TaskForm->ComboBoxRemote, Qt::Key_Down);
          ASSERT_EQ(TaskForm->ComboBoxRemote->currentText().toStdString(), step.pick);
        }
      }
      if (held.answer != nullptr) {
        service_->Reply(ExtractField(held.command, 1), held.answer);
      } else {
        service_->LeaveUnanswered(held.command);
      }
      // The outer wait below also checks this flag, so it cannot succeed before the callback has
      // run.
      answered_meanwhile = true;
    });
    // Taken before sending, so the wait counts only replies caused from here on.
    const int until = handled_ + replies;
    MainForm->SendCommand(held.command);
    ASSERT_TRUE(WaitUntil(
        [&] { return answered_meanwhile && handled_ == until && messages_.shown().size() == held.messages; }));
    // Checked before Finish, because Finish sends whatever the combo shows.
    EXPECT_EQ(TaskForm->ComboBoxRemote->currentText().toStdString(), held.chosen);
    Finish();
  });
  // The exact request order, ending with the ModifyTask that carries the chosen model.
  EXPECT_EQ(Sent(sent.size()), sent);
  EXPECT_EQ(messages_.shown().size(), held.messages);
  // The task list asked for again keeps the row the user chose.
  EXPECT_TRUE(MainForm->ListView1->topLevelItem(0)->isSelected());
}

// The service's list after the add when Alpha has already become Zulu, sorted: "Beta4", "Xeno",
// "Zulu".
const MeanwhileCommand kAddXeno = {"AddRouter,Xeno,/l.htm,/r.cgi", "AddRouter,01", {"Beta4", "Xeno", "Zulu"}};
// The list after the add when Beta4 has already become Beta5. Beta4 is missing from this refill.
const MeanwhileCommand kAddXenoAfterBeta5 = {"AddRouter,Xeno,/l.htm,/r.cgi", "AddRouter,01", {"Alpha", "Beta5", "Xeno"}};

// messages is 1 exactly where the held answer ends in "02". Every other case expects no message.
INSTANTIATE_TEST_SUITE_P(
    HeldCommands, HeldRouterReplyTest,
    ::testing::Values(
        // The service renames Alpha to Zulu and sorts: the line it leaves at
        // index 1 is Beta4.
        HeldCommand{"a rename of another model answered after an add", "ModifyRouter,1,Zulu,/l.htm,/r.cgi",
                    "ModifyRouter,01", {kAddXeno}, 0},
        HeldCommand{"a rename answered after another rename",
                    "ModifyRouter,1,Zulu,/l.htm,/r.cgi",
                    "ModifyRouter,01",
                    {kAddXeno, {"ModifyRouter,2,Xeno 2,/l.htm,/r.cgi", "ModifyRouter,01", {"Beta4", "Xeno 2", "Zulu"}}},
                    0},
        HeldCommand{"a rename answered after a refill without the renamed model",
                    "ModifyRouter,1,Zulu,/l.htm,/r.cgi",
                    "ModifyRouter,01",
                    {{"AddRouter,Xeno,/l.htm,/r.cgi", "AddRouter,01", {"Beta4", "Xeno"}}},
                    0},
        HeldCommand{"a rename to a taken name, answered 02",
                    "ModifyRouter,1,Beta4,/l.htm,/r.cgi",
                    "ModifyRouter,02",
                    {{"AddRouter,Xeno,/l.htm,/r.cgi", "AddRouter,01", {"Alpha", "Beta4", "Xeno"}}},
                    1},
        HeldCommand{"a rename refused",
                    "ModifyRouter,1,Zulu,/l.htm,/r.cgi",
                    "ModifyRouter,00",
                    {{"AddRouter,Xeno,/l.htm,/r.cgi", "AddRouter,01", {"Alpha", "Beta4", "Xeno"}}},
                    0},
        HeldCommand{"a rename left unanswered", "ModifyRouter,1,Zulu,/l.htm,/r.cgi", nullptr, {kAddXeno}, 0},
        HeldCommand{"a delete answered after an add",
                    "DeleteRouter,1",
                    "DeleteRouter,01",
                    {{"AddRouter,Xeno,/l.htm,/r.cgi", "AddRouter,01", {"Beta4", "Xeno"}}},
                    0},
        HeldCommand{"a delete of a model in use, answered 02",
                    "DeleteRouter,1",
                    "DeleteRouter,02",
                    {{"AddRouter,Xeno,/l.htm,/r.cgi", "AddRouter,01", {"Alpha", "Beta4", "Xeno"}}},
                    1},
        // The chosen model itself renamed: the add's refill, which comes
        // first, no longer holds Beta4 and shows the first item until the
        // rename's reply tells where Beta4 went.
        HeldCommand{"the chosen model renamed, answered after an add",
                    "ModifyRouter,2,Beta5,/l.htm,/r.cgi",
                    "ModifyRouter,01",
                    {kAddXenoAfterBeta5},
                    0,
                    "Beta5"},
        HeldCommand{"the chosen model renamed, another model picked before its answer",
                    "ModifyRouter,2,Beta5,/l.htm,/r.cgi",
                    "ModifyRouter,01",
                    {{"AddRouter,Xeno,/l.htm,/r.cgi", "AddRouter,01", {"Alpha", "Beta5", "Xeno"}, "Alpha"}},
                    0,
                    "Alpha"},
        HeldCommand{"the chosen model's rename to a taken name, answered 02 after an add",
                    "ModifyRouter,2,Alpha,/l.htm,/r.cgi",
                    "ModifyRouter,02",
                    {{"AddRouter,Xeno,/l.htm,/r.cgi", "AddRouter,01", {"Alpha", "Beta4", "Xeno"}}},
                    1},
        // Refills without Beta4 whatever the reason: a reply that renames
        // nothing leaves the first item.
        HeldCommand{"the chosen model's rename answered 02 after a refill without it",
                    "ModifyRouter,2,Beta5,/l.htm,/r.cgi",
                    "ModifyRouter,02",
                    {kAddXenoAfterBeta5},
                    1,
                    "Any Router"},
        HeldCommand{"the chosen model's rename refused after a refill without it",
                    "ModifyRouter,2,Beta5,/l.htm,/r.cgi",
                    "ModifyRouter,00",
                    {kAddXenoAfterBeta5},
                    0,
                    "Any Router"},
        HeldCommand{"the chosen model's rename left unanswered",
                    "ModifyRouter,2,Beta5,/l.htm,/r.cgi",
                    nullptr,
                    {kAddXenoAfterBeta5},
                    0,
                    "Any Router"},
        HeldCommand{"the chosen model deleted, answered after an add",
                    "DeleteRouter,2",
                    "DeleteRouter,01",
                    {{"AddRouter,Xeno,/l.htm,/r.cgi", "AddRouter,01", {"Alpha", "Xeno"}}},
                    0,
                    "Any Router"}));

TEST_F(TaskHandlersTest, ADoubleClickOnARowOpensThatRowsProperties) {
  // Without StartService nothing would answer the GetAllTask that the first showing sends.
  StartService();
  // Clicks need a list on screen; its first showing asks for the task list.
  ASSERT_TRUE(testing::ShowAndActivate(MainForm));
  EXPECT_EQ(Sent(1), std::vector<std::string>{"GetAllTask"});
  AddRow(0, Row("3", "1", "0", "1", "", "first"));
  // Image 1 makes this row inactive. Period "2" with day "3" shows the week radio with index 3.
  AddRow(1, Row("2", "2", "3", "1", "1,19200,7,2,1,a", "serial"));
  Select(0);
  QTreeWidget* list = MainForm->ListView1;
  bool shown = false;
  watch_ = WhenShown(TaskForm, [&shown] {
    shown = true;
    EXPECT_EQ(TaskForm->windowTitle(), "Task Properties");
    EXPECT_EQ(TaskForm->PageIndex(), 0);
    EXPECT_TRUE(TaskForm->RadioAction2->isChecked());
    EXPECT_EQ(TaskForm->ComboBoxLocalCOM->currentText(), "COM2");
    EXPECT_EQ(TaskForm->ComboBoxLocalBaudRate->currentText(), "19200");
    EXPECT_EQ(TaskForm->MemoLocalCommands->toPlainText(), "a");
    EXPECT_TRUE(TaskForm->RadioPeriodWeek->isChecked());
    EXPECT_EQ(TaskForm->ComboBoxPeriodWeek->currentIndex(), 3);
    EXPECT_FALSE(TaskForm->CheckBoxActive->isChecked());
    EXPECT_EQ(TaskForm->EditDescription->text(), "serial");
    Finish();
  });
  // The second row, not the selected first one: the first click of the
  // double click selects it (QTest's double click is the second click only).
  const auto double_click = [list](QPoint at) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  };
  double_click(list->visualItemRect(list->topLevelItem(1)).center());
  EXPECT_TRUE(shown);
  // The command names index 1, the double-clicked row, with its fields as Properties showed them.
  EXPECT_EQ(Sent(1), std::vector<std::string>{"ModifyTask,1,0,2,2,0,0,3,4,30,1,serial,1,19200,7,2,1,a"});

  // Below the rows the click selects none, so nothing opens.
  Select(1);
  // The watch is replaced by one that closes any wizard at once. If this one fires, the shown flag
  // records that something opened.
  shown = false;
  watch_ = WhenShown(TaskForm, [&shown] {
    shown = true;
    TaskForm->close();
  });
  const QRect last = list->visualItemRect(list->topLevelItem(1));
  // The point must still lie inside the viewport, or the click would miss the list and prove
  // nothing.
  ASSERT_LT(last.bottom() + 20, list->viewport()->height());
  double_click(QPoint(last.center().x(), last.bottom() + 20));
  EXPECT_FALSE(shown);
  EXPECT_TRUE(Sent(0).empty());
  // The watch never fired. Deleting it here stops it from acting on a later showing, and leaves
  // watch_ null for the destructor.
  delete watch_;
  EXPECT_TRUE(messages_.shown().empty());
}

// Each handler is reached in a different way: by calling it directly, by clicking a button, or by
// triggering a menu or popup action. The sent index is always the selected row's.
TEST_F(TaskHandlersTest, RemoveStartAndStopSendTheSelectedIndexAndChangeNoRow) {
  StartService();
  AddRow(0, Row("3", "1", "0", "1", "", "a"));
  AddRow(1, Row("3", "1", "0", "1", "", "b"));
  AddRow(0, Row("3", "1", "0", "1", "", "c"));
  const std::vector<QString> before = ListContents();
  const struct {
    int row;
    std::function<void()> press;
    const char* command;
  } cases[] = {
      {1, [] { MainForm->MRemoveTaskClick(MainForm->MRemoveTask); }, "DeleteTask,1"},
      {2, [] { Click(MainForm->ButtonRemove); }, "DeleteTask,2"},
      {1, [] { MainForm->MStartTask->trigger(); }, "EnableTask,1"},
      {0, [] { Click(MainForm->ButtonStart); }, "EnableTask,0"},  // already active: sent all the same
      {1, [] { MainForm->PopupStart->trigger(); }, "EnableTask,1"},
      {2, [] { Click(MainForm->ButtonStop); }, "DisableTask,2"},
      {1, [] { MainForm->MStopTaskClick(MainForm->MStopTask); }, "DisableTask,1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Select runs the click handler, so buttons and actions see this row as the selection.
    Select(c.row);
    c.press();
    EXPECT_EQ(Sent(1), std::vector<std::string>{c.command});
    // Nothing is applied locally; only a reply could change the rows.
    EXPECT_EQ(ListContents(), before);
  }
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(TaskHandlersTest, WithoutASelectedRowOnlyAddWorks) {
  StartService();
  AddRow(0, Row("3", "1", "0", "1", "", "a"));
  // With no selection, the four row commands have no index to send.
  MainForm->ListView1->clearSelection();
  bool shown = false;
  watch_ = WhenShown(TaskForm, [&shown] {
    shown = true;
    TaskForm->close();
  });
  // Properties is among these four, and the armed watch shows that its wizard does not open.
  MainForm->MRemoveTaskClick(MainForm);
  MainForm->MPropertiesClick(MainForm);
  MainForm->MStartTaskClick(MainForm);
  MainForm->MStopTaskClick(MainForm);
  EXPECT_TRUE(Sent(0).empty());
  EXPECT_FALSE(shown);
  delete watch_;

  // Add needs no row: a new task's defaults give the computer command.
  InWizard(&TMainForm::MAddTaskClick, [] {
    Click(TaskForm->RadioAction3);
    Finish();
  });
  EXPECT_EQ(Sent(1), std::vector<std::string>{"AddTask,1,3,1,0,0,0,0,0,1,,"});
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(TaskHandlersTest, CommandThatCannotBeSentShowsTheMessageOnce) {
  // No service listens.
  AddRow(0, Row("3", "1", "0", "1", "", "a"));
  AddRow(1, Row("2", "1", "0", "1", "0,9600,8,0,0,reboot", "b"));
  Select(1);
  const std::vector<QString> before = ListContents();
  // Each press tries to send once. Properties and Add send only after Finish closes their wizard.
  const std::function<void()> presses[] = {
      [] { MainForm->MRemoveTaskClick(MainForm); },
      [] { MainForm->MStartTaskClick(MainForm); },
      [] { MainForm->MStopTaskClick(MainForm); },
      [this] { InWizard(&TMainForm::MPropertiesClick, [] { Finish(); }); },
      [this] { InWizard(&TMainForm::MAddTaskClick, [] { Click(TaskForm->RadioAction3); Finish(); }); },
  };
  std::size_t count = 0;
  for (const auto& press : presses) {
    press();
    ++count;
    // The count grows by exactly one per press, so a failed send shows its message once, not once
    // per attempt.
    ASSERT_EQ(messages_.shown().size(), count);
    // The latest message is the one this press brought.
    const testing::ShownMessage& message = messages_.shown().back();
    EXPECT_EQ(message.text.toStdString(),
              "Cannot reach the Quorvane service. Please make sure that QVService is running, then try again.");
    EXPECT_EQ(message.caption, "Quorvane");
    EXPECT_EQ(message.flags, 0x1030u);
    // After a failed send the wizard stays closed instead of coming back for another try.
    EXPECT_FALSE(TaskForm->isVisible()) << "the wizard is not shown again";
    // A failed send leaves every row as it was.
    EXPECT_EQ(ListContents(), before);
  }
}

}  // namespace
}  // namespace qv::desk
