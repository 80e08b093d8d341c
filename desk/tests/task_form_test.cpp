// The task wizard: its controls, texts, pages and small handlers.
#include "desk/task_form.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDropEvent>
#include <QGroupBox>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk/add_router_form.h"
#include "desk/task_command.h"
#include "desk/tests/desk_test_support.h"
#include "desk/tests/wizard_test_support.h"
#include "desk/up_down.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;
using testing::MessageRecorder;
using testing::WhenShown;

// Collects the combo's item texts in order, so a whole item list can be compared in one
// expectation.
QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// Today's date from the clock, because the date picker's default is compared with
// QDate::currentDate() below.
CalendarDate Today() {
  const QDate today = QDate::currentDate();
  return {today.year(), today.month(), today.day()};
}

class TaskFormTest : public ::testing::Test {
 protected:
  // w_ is declared after forms_, so it takes TaskForm's value only once forms_ has been built.
  // Each test then starts from English texts and a new task's controls, whatever an earlier test
  // left in the form.
  TaskFormTest() : w_(TaskForm) {
    folder_.CopyShippedLanguages();
    UseLanguage("English.ini");
    w_->SetControls(NewTaskState(Today()), false);
  }

  // The file name must be set before LoadLanguage, which reads the file it names.
  void UseLanguage(const std::string& name) {
    MainForm->LanguageFileName = name;
    MainForm->LoadLanguage();
  }

  // Shows page `page` as the user reaches it with the current action.
  void GoTo(int page) {
    // FormActivate puts the wizard back on page 0; the page that Next reaches next depends on the
    // checked action. The guard of seven clicks stops a disabled Next or an unreachable page from
    // looping forever, and the ASSERT then fails the test.
    w_->FormActivate(w_);
    for (int guard = 0; guard < 7 && w_->PageIndex() != page; ++guard) w_->ButtonNext->click();
    ASSERT_EQ(w_->PageIndex(), page);
  }

  // The router models of a GetAllRouter reply, as the reply handler keeps them.
  void SetModels(const std::vector<std::string>& lines, const QStringList& names) {
    // RouterList holds the reply lines and the combo holds the names. An empty list leaves no
    // current item (-1); otherwise the first name is current.
    w_->RouterList = lines;
    w_->ComboBoxRemote->clear();
    w_->ComboBoxRemote->addItems(names);
    w_->ComboBoxRemote->setCurrentIndex(names.isEmpty() ? -1 : 0);
  }

  // Hidden so that a window shown by one test is not still on screen for the next.
  ~TaskFormTest() override { w_->hide(); }

  DeskFolder folder_;
  MessageRecorder messages_;
  DeskForms forms_{folder_.Options()};
  TTaskForm* w_;
};

// The window is fixed at 409 by 284, with the page stack taking the top 233 pixels and the buttons
// below it.
TEST_F(TaskFormTest, SevenPagesWithoutTabsInAFixedWindow) {
  EXPECT_EQ(w_->objectName(), "TaskForm");
  EXPECT_EQ(w_->minimumSize(), QSize(409, 284));
  EXPECT_EQ(w_->maximumSize(), QSize(409, 284));
  EXPECT_TRUE(w_->isModal());
  auto* pages = w_->findChild<QStackedWidget*>("PageControl1");
  ASSERT_EQ(pages, w_->PageControl1);
  EXPECT_EQ(pages->geometry(), QRect(0, 0, 409, 233));
  ASSERT_EQ(pages->count(), 7);
  for (int i = 0; i < 7; ++i) {
    QWidget* sheet = pages->widget(i);
    EXPECT_EQ(sheet->objectName(), QString("TabSheet%1").arg(i + 1));
    // Each page's group box must be a direct child of its sheet, with matching numbers: TabSheet1
    // holds GroupBox1.
    auto* group = sheet->findChild<QGroupBox*>(QString("GroupBox%1").arg(i + 1), Qt::FindDirectChildrenOnly);
    EXPECT_NE(group, nullptr) << i;
  }
  // No button is default or auto-default, which is why Enter presses no button in the test near
  // the end.
  for (QPushButton* button : w_->findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
    EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
  }
}

TEST_F(TaskFormTest, EveryControlHasItsNameKindAndPage) {
  const struct {
    const char* name;
    const char* kind;
    int page;  // -1: below the pages
  } controls[] = {
      {"RadioAction1", "QRadioButton", 0},        {"RadioAction2", "QRadioButton", 0},
      {"RadioAction3", "QRadioButton", 0},        {"LabelRemoteModel", "QLabel", 1},
      {"ComboBoxRemote", "QComboBox", 1},         {"LabelRemoteAdd", "QLabel", 1},
      {"LabelRemoteAddress", "QLabel", 1},        {"EditRemoteAddress", "QLineEdit", 1},
      {"LabelRemotePort", "QLabel", 1},           {"EditRemotePort", "QLineEdit", 1},
      {"LabelRemoteUsername", "QLabel", 1},       {"EditRemoteUsername", "QLineEdit", 1},
      {"LabelRemotePassword", "QLabel", 1},       {"EditRemotePassword", "QLineEdit", 1},
      {"ButtonRemoteRestart", "QPushButton", 1},  {"LabelLocalCom", "QLabel", 2},
      {"ComboBoxLocalCOM", "QComboBox", 2},       {"LabelLocalBaudRate", "QLabel", 2},
      {"ComboBoxLocalBaudRate", "QComboBox", 2},  {"LabelLocalByteSize", "QLabel", 2},
      {"ComboBoxLocalByteSize", "QComboBox", 2},  {"LabelLocalParity", "QLabel", 2},
      {"ComboBoxLocalParity", "QComboBox", 2},    {"LabelLocalStopBits", "QLabel", 2},
      {"ComboBoxLocalStopBits", "QComboBox", 2},  {"LabelLocalCommands", "QLabel", 2},
      {"MemoLocalCommands", "QPlainTextEdit", 2}, {"ButtonLocalRestart", "QPushButton", 2},
      {"RadioComputerRestart", "QRadioButton", 3}, {"RadioComputerTurnoff", "QRadioButton", 3},
      {"RadioPeriodDay", "QRadioButton", 4},      {"RadioPeriodWeek", "QRadioButton", 4},
      {"ComboBoxPeriodWeek", "QComboBox", 4},     {"RadioPeriodMonth", "QRadioButton", 4},
      {"ComboBoxPeriodMonth", "QComboBox", 4},    {"RadioPeriodDate", "QRadioButton", 4},
      {"DateTimePicker1", "QDateEdit", 4},        {"LabelTime", "QLabel", 5},
      {"EditTimeHour", "QLineEdit", 5},           {"UpDownTimeHour", "qv::desk::TUpDown", 5},
      {"Label3", "QLabel", 5},                    {"EditTimeMinute", "QLineEdit", 5},
      {"UpDownTimeMinute", "qv::desk::TUpDown", 5}, {"CheckBoxActive", "QCheckBox", 6},
      {"LabelDescription", "QLabel", 6},          {"EditDescription", "QLineEdit", 6},
      {"Bevel1", "QFrame", -1},                   {"ButtonBack", "QPushButton", -1},
      {"ButtonNext", "QPushButton", -1},          {"ButtonCancel", "QPushButton", -1},
  };
  // Each name must match exactly one widget anywhere under the form, so a duplicate name fails
  // here.
  for (const auto& c : controls) {
    const auto found = w_->findChildren<QWidget*>(c.name);
    ASSERT_EQ(found.size(), 1) << c.name;
    QWidget* control = found.first();
    // inherits() accepts a subclass of the expected kind; the class-name comparison matches the
    // qualified name of the form's own up-down class.
    EXPECT_TRUE(control->inherits(c.kind) || QString(control->metaObject()->className()) == c.kind)
        << c.name << " is a " << control->metaObject()->className();
    if (c.page >= 0) {
      // A page's control may sit inside that page's group box, so being a descendant is enough;
      // controls below the pages must be direct children of the form.
      EXPECT_TRUE(w_->TabSheet[c.page]->isAncestorOf(control)) << c.name;
    } else {
      EXPECT_EQ(control->parent(), w_) << c.name;
    }
  }
  EXPECT_EQ(qobject_cast<QLabel*>(w_->findChild<QWidget*>("Label3"))->text(), ":");
  EXPECT_EQ(w_->EditRemotePassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(w_->MemoLocalCommands->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_TRUE(w_->LabelRemoteAdd->font().underline());
  EXPECT_EQ(w_->LabelRemoteAdd->cursor().shape(), Qt::PointingHandCursor);
  // No combo takes typed text, so each value shown is one of its items.
  for (QComboBox* combo : w_->findChildren<QComboBox*>()) EXPECT_FALSE(combo->isEditable());
}

TEST_F(TaskFormTest, FixedItemsAndTheDefaultsOfANewTask) {
  EXPECT_EQ(Items(w_->ComboBoxLocalCOM), QStringList({"COM1", "COM2", "COM3", "COM4"}));
  EXPECT_EQ(Items(w_->ComboBoxLocalBaudRate),
            QStringList({"110", "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400",
                         "460800", "921600"}));
  EXPECT_EQ(Items(w_->ComboBoxLocalByteSize), QStringList({"5", "6", "7", "8"}));
  EXPECT_EQ(Items(w_->ComboBoxLocalStopBits), QStringList({"1", "1.5", "2"}));
  QStringList days;
  for (int d = 1; d <= 31; ++d) days << QString::number(d);
  EXPECT_EQ(Items(w_->ComboBoxPeriodMonth), days);
  // The hour up-down runs 0..23 and the minute one stops at 59; the time test below relies on both
  // limits.
  EXPECT_EQ(w_->UpDownTimeHour->Min(), 0);
  EXPECT_EQ(w_->UpDownTimeHour->Max(), 23);
  EXPECT_EQ(w_->UpDownTimeMinute->Max(), 59);

  // A wizard as made at start-up, and one reset for a new task, look alike.
  TTaskForm fresh;
  for (TTaskForm* form : {&fresh, w_}) {
    SCOPED_TRACE(form == w_ ? "reset" : "design");
    EXPECT_TRUE(form->RadioAction1->isChecked());
    EXPECT_EQ(form->EditRemoteAddress->text(), "");
    EXPECT_EQ(form->EditRemotePort->text(), "80");
    EXPECT_EQ(form->ComboBoxLocalCOM->currentIndex(), 0);
    EXPECT_EQ(form->ComboBoxLocalBaudRate->currentText(), "9600");
    EXPECT_EQ(form->ComboBoxLocalByteSize->currentText(), "8");
    EXPECT_EQ(form->ComboBoxLocalParity->currentIndex(), 0);
    EXPECT_EQ(form->ComboBoxLocalStopBits->currentIndex(), 0);
    EXPECT_EQ(form->MemoLocalCommands->toPlainText(), "reboot\ny");
    EXPECT_TRUE(form->RadioComputerRestart->isChecked());
    EXPECT_TRUE(form->RadioPeriodDay->isChecked());
    EXPECT_EQ(form->ComboBoxPeriodWeek->currentIndex(), 0);
    EXPECT_EQ(form->ComboBoxPeriodMonth->currentIndex(), 0);
    // Both forms show today's date from the clock, not a fixed date.
    EXPECT_EQ(form->DateTimePicker1->date(), QDate::currentDate());
    EXPECT_EQ(form->EditTimeHour->text(), "0");
    EXPECT_EQ(form->EditTimeMinute->text(), "0");
    EXPECT_TRUE(form->CheckBoxActive->isChecked());
    EXPECT_EQ(form->EditDescription->text(), "");
  }
}

TEST_F(TaskFormTest, LanguageFileLabelsEveryControl) {
  UseLanguage("English.ini");
  const struct {
    QString actual;
    const char* expected;
  } cases[] = {
      {w_->windowTitle(), "Add Task"},
      {w_->ButtonBack->text(), "Back"},
      {w_->ButtonNext->text(), "Next"},
      {w_->ButtonCancel->text(), "Cancel"},
      {w_->GroupBox1->title(), "What should the task do?"},
      {w_->RadioAction1->text(), "Restart a router or switch over the network"},
      {w_->RadioAction2->text(), "Restart a router or switch on a serial port"},
      {w_->RadioAction3->text(), "Restart or turn off this computer"},
      {w_->GroupBox2->title(), "Network device"},
      {w_->LabelRemoteModel->text(), "Model:"},
      {w_->LabelRemoteAddress->text(), "Address:"},
      {w_->LabelRemotePort->text(), "Port:"},
      {w_->LabelRemoteUsername->text(), "User name:"},
      {w_->LabelRemotePassword->text(), "Password:"},
      {w_->LabelRemoteAdd->text(), "Add a router model..."},
      {w_->ButtonRemoteRestart->text(), "Restart Now"},
      {w_->GroupBox3->title(), "Serial device"},
      {w_->LabelLocalCom->text(), "Serial port:"},
      {w_->LabelLocalBaudRate->text(), "Baud rate:"},
      {w_->LabelLocalByteSize->text(), "Data bits:"},
      {w_->LabelLocalParity->text(), "Parity:"},
      {w_->LabelLocalStopBits->text(), "Stop bits:"},
      {w_->LabelLocalCommands->text(), "Commands (one per line):"},
      {w_->ButtonLocalRestart->text(), "Restart Now"},
      {w_->GroupBox4->title(), "Computer"},
      {w_->RadioComputerRestart->text(), "Restart the computer"},
      {w_->RadioComputerTurnoff->text(), "Turn off the computer"},
      {w_->GroupBox5->title(), "When should the task run?"},
      {w_->RadioPeriodDay->text(), "Every day"},
      {w_->RadioPeriodWeek->text(), "Every week"},
      {w_->RadioPeriodMonth->text(), "Every month"},
      {w_->RadioPeriodDate->text(), "Once, on a date"},
      {w_->GroupBox6->title(), "Time"},
      {w_->LabelTime->text(), "Time:"},
      {w_->EditTimeHour->toolTip(), "Hour (0-23)"},
      {w_->EditTimeMinute->toolTip(), "Minute (0-59)"},
      {w_->GroupBox7->title(), "Active"},
      {w_->CheckBoxActive->text(), "Active"},
      {w_->LabelDescription->text(), "Description:"},
      {w_->BackCaption, "Back"},
      {w_->NextCaption, "Next"},
      {w_->FinishCaption, "Finish"},
      {w_->RestartSuccessText, "The restart command was sent to the device."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
  // The parity and weekday item texts also come from the language file, so they are compared after
  // loading it.
  EXPECT_EQ(Items(w_->ComboBoxLocalParity), QStringList({"None", "Odd", "Even", "Mark", "Space"}));
  EXPECT_EQ(Items(w_->ComboBoxPeriodWeek),
            QStringList({"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}));

  // The add-device label keeps its own font under another language.
  const QFont link = w_->LabelRemoteAdd->font();
  UseLanguage("ChineseGB.ini");
  EXPECT_EQ(w_->LabelRemoteAdd->font(), link);
  EXPECT_NE(w_->GroupBox1->title(), "What should the task do?");
}

TEST_F(TaskFormTest, EveryShowingStartsOnTheFirstPageWithFreshButtonTexts) {
  // Action 3 makes page 5 reachable without filling the network page, and the stale captions show
  // that showing the form reloads them.
  w_->RadioAction3->setChecked(true);
  GoTo(5);
  w_->NextCaption = "stale";
  w_->BackCaption = "stale";
  w_->FinishCaption = "stale";
  WhenShown(w_, [this] {
    EXPECT_EQ(w_->PageIndex(), 0);
    EXPECT_TRUE(w_->ButtonBack->isHidden());
    // The Next button's text is NextCaption followed by " >>"; on page 0, Back is hidden.
    EXPECT_EQ(w_->ButtonNext->text(), "Next >>");
    EXPECT_EQ(w_->NextCaption, "Next");
    EXPECT_EQ(w_->BackCaption, "Back");
    EXPECT_EQ(w_->FinishCaption, "Finish");
    w_->ButtonCancel->click();
  });
  // Clicking Cancel from inside the shown form makes ShowModal return kMrCancel.
  EXPECT_EQ(w_->ShowModal(), kMrCancel);
}

TEST_F(TaskFormTest, NextAndBackVisitOnlyThePageOfTheCheckedAction) {
  const struct {
    QRadioButton* action;
    int page;
  } cases[] = {{w_->RadioAction1, 1}, {w_->RadioAction2, 2}, {w_->RadioAction3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    c.action->setChecked(true);
    w_->FormActivate(w_);
    // Filled so the network page's Next is enabled; otherwise action 1 would stop on page 1.
    w_->EditRemoteAddress->setText("127.0.0.1");
    w_->EditRemoteUsername->setText("admin");
    w_->EditRemotePassword->setText("pw");
    std::vector<int> forward = {w_->PageIndex()};
    for (int i = 0; i < 6; ++i) {
      // The handler is called directly. On page 6 it leaves the page alone, so the last two
      // entries stay 6; on page 0, Back does the same.
      w_->ButtonNextClick(w_->ButtonNext);
      forward.push_back(w_->PageIndex());
    }
    EXPECT_EQ(forward, (std::vector<int>{0, c.page, 4, 5, 6, 6, 6}));
    std::vector<int> back = {w_->PageIndex()};
    for (int i = 0; i < 5; ++i) {
      w_->ButtonBackClick(w_->ButtonBack);
      back.push_back(w_->PageIndex());
    }
    EXPECT_EQ(back, (std::vector<int>{6, 5, 4, c.page, 0, 0}));
  }
}

TEST_F(TaskFormTest, ButtonsOfEachPage) {
  w_->RadioAction3->setChecked(true);
  const struct {
    const char* language;
    const char* plain_back;
    const char* back;
    const char* next;
    const char* finish;
  } languages[] = {{"English.ini", "Back", "<< Back", "Next >>", "Finish"}, {"Empty.ini", "", "<< ", " >>", ""}};
  // The file is written before the loop loads it.
  folder_.WriteLanguage("Empty.ini", "[Common]\nMessage=Quorvane\n");
  for (const auto& l : languages) {
    SCOPED_TRACE(l.language);
    UseLanguage(l.language);
    w_->FormActivate(w_);
    EXPECT_TRUE(w_->ButtonBack->isHidden());
    EXPECT_EQ(w_->ButtonBack->text(), l.plain_back) << "page 0 leaves Back's text as the language gave it";
    EXPECT_EQ(w_->ButtonNext->text(), l.next);
    // Only on page 6 does Next close the form, with kMrOk; on every other page it returns kMrNone
    // and moves on.
    EXPECT_EQ(w_->NextModalResult(), kMrNone);
    for (int page : {3, 4, 5, 6}) {
      w_->ButtonNextClick(w_->ButtonNext);
      ASSERT_EQ(w_->PageIndex(), page);
      EXPECT_FALSE(w_->ButtonBack->isHidden());
      EXPECT_EQ(w_->ButtonBack->text(), l.back);
      EXPECT_TRUE(w_->ButtonNext->isEnabled());
      EXPECT_EQ(w_->ButtonNext->text(), page == 6 ? l.finish : l.next);
      EXPECT_EQ(w_->NextModalResult(), page == 6 ? kMrOk : kMrNone);
    }
  }
}

TEST_F(TaskFormTest, RemotePageNeedsFourNonBlankEdits) {
  QLineEdit* const edits[] = {w_->EditRemoteAddress, w_->EditRemotePort, w_->EditRemoteUsername,
                              w_->EditRemotePassword};
  GoTo(1);
  // A new task's address is empty, so Next and Restart Now start disabled.
  EXPECT_FALSE(w_->ButtonNext->isEnabled()) << "a new task has no address";
  EXPECT_FALSE(w_->ButtonRemoteRestart->isEnabled());
  // All four edits hold non-blank text, so both buttons enable.
  for (QLineEdit* edit : edits) edit->setText("x");
  EXPECT_TRUE(w_->ButtonNext->isEnabled());
  EXPECT_TRUE(w_->ButtonRemoteRestart->isEnabled());
  for (QLineEdit* edit : edits) {
    // Blank means empty after trimming, so spaces and a tab count as blank. Restoring " y " after
    // each blank shows that the buttons follow every change of text.
    for (const char* blank : {"", "  \t "}) {
      SCOPED_TRACE(edit->objectName().toStdString() + " '" + blank + "'");
      edit->setText(blank);
      EXPECT_FALSE(w_->ButtonNext->isEnabled());
      EXPECT_FALSE(w_->ButtonRemoteRestart->isEnabled());
      edit->setText(" y ");
      EXPECT_TRUE(w_->ButtonNext->isEnabled());
      EXPECT_TRUE(w_->ButtonRemoteRestart->isEnabled());
    }
  }
  // No model need be chosen.
  SetModels({}, {});
  w_->UpdateWizard();
  EXPECT_TRUE(w_->ButtonNext->isEnabled());
  EXPECT_TRUE(w_->ButtonBack->isEnabled());
  EXPECT_TRUE(w_->ButtonCancel->isEnabled());
}

TEST_F(TaskFormTest, LocalPageNeedsOneNonBlankCharacter) {
  w_->RadioAction2->setChecked(true);
  GoTo(2);
  EXPECT_TRUE(w_->ButtonNext->isEnabled());
  const struct {
    const char* memo;
    bool enabled;
  } cases[] = {{"", false}, {"\n\n  \n\t", false}, {"\n\n x\n", true}, {"   \n;", true}, {"reboot\ny", true}};
  for (const auto& c : cases) {
    w_->MemoLocalCommands->setPlainText(c.memo);
    EXPECT_EQ(w_->ButtonNext->isEnabled(), c.enabled) << c.memo;
    EXPECT_EQ(w_->ButtonLocalRestart->isEnabled(), c.enabled) << c.memo;
  }
  // Typing reaches the rule too.
  w_->MemoLocalCommands->clear();
  EXPECT_FALSE(w_->ButtonNext->isEnabled());
  // Typed keys change the memo's text the same way, so the rule runs again.
  QTest::keyClicks(w_->MemoLocalCommands, "r");
  EXPECT_TRUE(w_->ButtonNext->isEnabled());
}

TEST_F(TaskFormTest, PeriodRadiosEnableTheirOwnControlOnly) {
  const struct {
    QRadioButton* radio;
    bool week, month, date;
  } cases[] = {
      {w_->RadioPeriodWeek, true, false, false},
      {w_->RadioPeriodMonth, false, true, false},
      {w_->RadioPeriodDate, false, false, true},
      {w_->RadioPeriodDay, false, false, false},
  };
  const auto check = [this](const auto& c) {
    EXPECT_EQ(w_->ComboBoxPeriodWeek->isEnabled(), c.week);
    EXPECT_EQ(w_->ComboBoxPeriodMonth->isEnabled(), c.month);
    EXPECT_EQ(w_->DateTimePicker1->isEnabled(), c.date);
  };
  // Checked by the program on another page: the radio's own handler runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radio->objectName().toStdString());
    c.radio->setChecked(true);
    check(c);
  }
  // Clicked by the user on the period page.
  w_->RadioAction3->setChecked(true);
  // Shown so that mouse clicks reach the radios.
  w_->show();
  GoTo(4);
  // Reaching page 4 with Day checked disables all three controls; cases[3] is the Day case.
  check(cases[3]);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radio->objectName().toStdString());
    QTest::mouseClick(c.radio, Qt::LeftButton);
    ASSERT_TRUE(c.radio->isChecked());
    check(c);
  }
  // Entering the page sets them from the checked radio as well.
  w_->RadioPeriodMonth->setChecked(true);
  // Enabled by hand while Month is checked, so that leaving and re-entering page 4 must set them
  // from the checked radio again.
  w_->ComboBoxPeriodWeek->setEnabled(true);
  w_->DateTimePicker1->setEnabled(true);
  w_->ButtonBackClick(w_->ButtonBack);
  w_->ButtonNextClick(w_->ButtonNext);
  check(cases[1]);
}

TEST_F(TaskFormTest, AddressAndPortTakeOnlyTheirCharacters) {
  w_->show();
  GoTo(1);
  w_->EditRemotePort->clear();
  w_->EditRemoteAddress->clear();
  QTest::keyClicks(w_->EditRemotePort, "8a.0 -9");
  EXPECT_EQ(w_->EditRemotePort->text(), "809");
  QTest::keyClicks(w_->EditRemoteAddress, "1x27.0,.a0.1 ");
  EXPECT_EQ(w_->EditRemoteAddress->text(), "127.0.0.1");
  QTest::keyClick(w_->EditRemoteAddress, Qt::Key_Backspace);
  QTest::keyClick(w_->EditRemotePort, Qt::Key_Backspace);
  EXPECT_EQ(w_->EditRemoteAddress->text(), "127.0.0.");
  EXPECT_EQ(w_->EditRemotePort->text(), "80");
  // Keys that type nothing still edit.
  QTest::keyClick(w_->EditRemotePort, Qt::Key_Home);
  // Home then Delete removes the first character of "80", leaving "0".
  QTest::keyClick(w_->EditRemotePort, Qt::Key_Delete);
  EXPECT_EQ(w_->EditRemotePort->text(), "0");

  char key = '5';
  // The key handler takes the character by reference and sets it to 0 when it refuses it; a digit
  // passes unchanged.
  w_->EditRemotePortKeyPress(w_->EditRemotePort, key);
  EXPECT_EQ(key, '5');
  // The port refuses the dot, letters, control characters such as carriage return, the space, and
  // DEL.
  for (char refused : {'.', 'a', '\r', '\x16', ' ', '\x7f'}) {
    key = refused;
    w_->EditRemotePortKeyPress(w_->EditRemotePort, key);
    EXPECT_EQ(key, 0) << int(refused);
  }
  key = '.';
  w_->EditRemoteAddressKeyPress(w_->EditRemoteAddress, key);
  EXPECT_EQ(key, '.');
  // Backspace (8) passes the address filter, so erasing still works.
  key = 8;
  w_->EditRemoteAddressKeyPress(w_->EditRemoteAddress, key);
  EXPECT_EQ(key, 8);

  // Text set by the program is not filtered.
  w_->EditRemoteAddress->setText("router.local");
  w_->EditRemotePort->setText("http");
  EXPECT_EQ(w_->EditRemoteAddress->text(), "router.local");
  EXPECT_EQ(w_->EditRemotePort->text(), "http");
}

// Presses `keys` in `edit` as the X server sends them: a Ctrl+letter key
// carries its control character as text, Insert and Delete carry none.
void PressEditingKey(QLineEdit* edit, QKeyCombination keys) {
  const Qt::Key key = keys.key();
  QString text;
  // Ctrl+A..Ctrl+Z carry the control characters 1..26 as their text: Ctrl+V gives key V minus key
  // A plus one, which is 22.
  if (key >= Qt::Key_A && key <= Qt::Key_Z && (keys.keyboardModifiers() & Qt::ControlModifier)) {
    text = QChar(key - Qt::Key_A + 1);
  }
  // A Click sends both the press and the release.
  QTest::sendKeyEvent(QTest::Click, edit, key, text, keys.keyboardModifiers());
}

// The ways a person's text reaches a line edit besides plain typing.
enum class Arrival { kKey, kInputMethod, kPaste, kDrop };

// Puts `text` into `edit` at its cursor as `how` brings it: one key that
// types it, an input method's commit, Ctrl+V, a drop where the cursor is.
void Arrive(QLineEdit* edit, Arrival how, const QString& text) {
  switch (how) {
    case Arrival::kKey: {
      // Key_unknown with text delivers several characters in one key event, as a device that types
      // a whole string in a single key would.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
      QApplication::sendEvent(edit, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
      QApplication::sendEvent(edit, &release);
      break;
    }
    case Arrival::kInputMethod: {
      // A commit string without preedit text inserts `text` at the cursor in one event.
      QInputMethodEvent commit;
      commit.setCommitString(text);
      QApplication::sendEvent(edit, &commit);
      break;
    }
    case Arrival::kPaste:
      // The clipboard is set first, so Ctrl+V pastes `text`.
      QApplication::clipboard()->setText(text);
      PressEditingKey(edit, QKeyCombination(Qt::ControlModifier, Qt::Key_V));
      break;
    case Arrival::kDrop: {
      // A drag enters the edit, which makes it the drop's target.
      QMimeData data;
      data.setText(text);
      // The centre of the cursor rectangle makes the drop land where the cursor is, not at the
      // edit's origin.
      const QPoint at = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
      QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(edit, &enter);
      QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(edit, &drop);
      break;
    }
  }
}

const QString kGrin = QString::fromUcs4(U"\U0001F600");       // an emoji: two UTF-16 units
const QString kBoldNine = QString::fromUcs4(U"\U0001D7D7");   // a digit, but not "0" to "9"

TEST_F(TaskFormTest, AddressAndPortRefuseOtherCharactersHoweverTheyArrive) {
  w_->show();
  GoTo(1);
  QLineEdit* port = w_->EditRemotePort;
  QLineEdit* address = w_->EditRemoteAddress;
  // Ctrl+Shift+Z is used as redo here, alongside Ctrl+Y in later tests.
  const QKeyCombination redo(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
  // What an entry brings in is its whole text: the field keeps only its own
  // characters of it, in place of the selection, letters equal to the
  // selected ones included. A paste or an input method's text refused whole
  // still takes the selection away; with nothing selected it changes
  // nothing, as a key refused whole does over a selection too. Undo takes
  // back what was kept, or brings back what was selected; redo does that
  // again and no more, and nothing at all after an entry that changed
  // nothing.
  const struct {
    QLineEdit* edit;
    Arrival how;
    QString before;
    QString arrives;
    QString after;
    bool selected = false;  // `before` selected, else the cursor after it
  } cases[] = {
      {port, Arrival::kKey, "80", kGrin, "80"},
      {port, Arrival::kKey, "80", kBoldNine, "80"},
      {address, Arrival::kKey, "10.0", kGrin, "10.0"},
      {port, Arrival::kInputMethod, "80", "8a" + kGrin + "\u0662.0" + kBoldNine, "8080"},
      {port, Arrival::kInputMethod, "", "\uFF18\uFF10", ""},  // full-width digits
      {address, Arrival::kInputMethod, "", "10.0" + kGrin + ".0.1x", "10.0.0.1"},
      {port, Arrival::kPaste, "", " 8\b0\t80\n", "8080"},
      {address, Arrival::kPaste, "192.", "168.1.1 (office)", "192.168.1.1"},
      // Refused whole.
      {address, Arrival::kPaste, "10.0.0.1", "abc", "10.0.0.1"},
      {address, Arrival::kInputMethod, "10.0.0.1", "zz", "10.0.0.1"},
      {address, Arrival::kDrop, "10.0.0.1", "abc", "10.0.0.1"},
      {port, Arrival::kPaste, "http", "abc", "http"},
      {port, Arrival::kInputMethod, "http", "zz", "http"},
      {port, Arrival::kDrop, "http", "abc", "http"},
      {port, Arrival::kKey, "http", "s", "http", true},
      {address, Arrival::kKey, "10.0.0.1", "x", "10.0.0.1", true},
      // Refused whole over a selection: the selection goes.
      {address, Arrival::kPaste, "router.local", "abc", "", true},
      {address, Arrival::kInputMethod, "10.0.0.1", "zz", "", true},
      {port, Arrival::kPaste, "http", "https", "", true},
      {port, Arrival::kInputMethod, "http", "https", "", true},
      // Kept in part.
      {address, Arrival::kDrop, "10.0.0.1", "x.5y", "10.0.0.1.5"},
      {port, Arrival::kDrop, "80", "x8y", "808"},
      // Over a selected stored text that shares letters with the entry.
      {address, Arrival::kPaste, "router.local", "router.lan", ".", true},
      {address, Arrival::kInputMethod, "router.local", "router.lan", ".", true},
      {address, Arrival::kKey, "router.local", "router.lan", ".", true},
      {port, Arrival::kPaste, "http", "https:8443", "8443", true},
      {port, Arrival::kInputMethod, "http", "http8", "8", true},
      {port, Arrival::kKey, "http", "http8", "8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit->objectName().toStdString() + " " + std::to_string(int(c.how)) + " " +
                 c.arrives.toStdString() + (c.selected ? " over the selection" : ""));
    // The stored text is set by the program and is not filtered, so "http" can stand in the port
    // field.
    c.edit->setText(c.before);
    if (c.selected) c.edit->selectAll();
    Arrive(c.edit, c.how, c.arrives);
    EXPECT_EQ(c.edit->text().toStdString(), c.after.toStdString());
    // After the entry the cursor sits right after the kept text. In every case here that is the
    // end of the field.
    EXPECT_EQ(c.edit->cursorPosition(), c.after.size()) << "the cursor stays after what was kept";
    // No entry leaves a redo step behind, not even one that was refused whole.
    EXPECT_FALSE(c.edit->isRedoAvailable());
    // An entry that changed nothing keeps the selection as it was and adds no undo step.
    if (c.after == c.before) {
      EXPECT_EQ(c.edit->selectedText(), c.selected ? c.before : "");
      EXPECT_FALSE(c.edit->isUndoAvailable());
    }
    // Redo straight after an entry changes nothing; after an undo it brings back exactly the kept
    // text, and then no further redo is available.
    PressEditingKey(c.edit, redo);
    EXPECT_EQ(c.edit->text().toStdString(), c.after.toStdString()) << "after a redo";
    if (c.after != c.before) {
      PressEditingKey(c.edit, QKeyCombination(Qt::ControlModifier, Qt::Key_Z));
      EXPECT_EQ(c.edit->text().toStdString(), c.before.toStdString()) << "after an undo";
      PressEditingKey(c.edit, redo);
      EXPECT_EQ(c.edit->text().toStdString(), c.after.toStdString()) << "after an undo and a redo";
      EXPECT_FALSE(c.edit->isRedoAvailable());
    }
  }
  // What the person put in is what the task gets.
  port->setText("80");
  // The bold nine is not one of "0".."9", so only the "8" is kept and State() reads "808".
  Arrive(port, Arrival::kInputMethod, "8" + kBoldNine);
  EXPECT_EQ(w_->State().remote_port, "808");

  // Text in the middle: only what arrived is filtered, the cursor stays after it.
  address->setText("10.1");
  // Position 3 is between "10." and "1". From "x0", the emoji and "0", only the two zeros are
  // kept, giving "10.001" with the cursor at 5.
  address->setCursorPosition(3);
  Arrive(address, Arrival::kInputMethod, "x0" + kGrin + "0");
  EXPECT_EQ(address->text(), "10.001");
  EXPECT_EQ(address->cursorPosition(), 5);

  // A stored value the program shows is kept while the person edits elsewhere.
  address->setText("router.local");
  address->setCursorPosition(0);
  // A paste at position 0 keeps "1" of "a1"; the stored "router.local" after it is left as it was.
  Arrive(address, Arrival::kPaste, "a1");
  EXPECT_EQ(address->text(), "1router.local");

  // Refused whole over a part of the text, a paste or a commit takes only
  // that part away.
  for (Arrival how : {Arrival::kPaste, Arrival::kInputMethod}) {
    SCOPED_TRACE(int(how));
    address->setText("10.0.0.1");
    address->setSelection(4, 2);
    Arrive(address, how, "abc");
    EXPECT_EQ(address->text(), "10.0.1");
    EXPECT_EQ(address->cursorPosition(), 4);
    PressEditingKey(address, QKeyCombination(Qt::ControlModifier, Qt::Key_Z));
    EXPECT_EQ(address->text(), "10.0.0.1");
    PressEditingKey(address, redo);
    EXPECT_EQ(address->text(), "10.0.1");
  }
  // A drop goes where it is dropped, never in place of the selection, which
  // the drag over the field has taken away: refused whole, it changes nothing.
  for (const auto& [arrives, after] : {std::pair{"x5", "10.0.0.15"}, std::pair{"abc", "10.0.0.1"}}) {
    address->setText("10.0.0.1");
    address->selectAll();
    Arrive(address, Arrival::kDrop, arrives);
    EXPECT_EQ(address->text(), after) << arrives;
  }
}

TEST_F(TaskFormTest, AddressAndPortTakeTheEditingKeysAndFilterWhatAPasteBrings) {
  w_->show();
  GoTo(1);
  QLineEdit* port = w_->EditRemotePort;
  QLineEdit* address = w_->EditRemoteAddress;
  const auto ctrl = [](Qt::Key key) { return QKeyCombination(Qt::ControlModifier, key); };
  const auto shift = [](Qt::Key key) { return QKeyCombination(Qt::ShiftModifier, key); };
  const struct {
    QLineEdit* edit;
    QKeyCombination keys;  // Qt::Key_unknown: type `typed` instead
    const char* typed;
    const char* text;       // the field's text afterwards
    const char* clipboard;  // the clipboard's text afterwards
  } steps[] = {
      {port, ctrl(Qt::Key_A), "", "80", "start"},
      {port, Qt::Key_unknown, "8443", "8443", "start"},  // the selection is replaced
      {port, ctrl(Qt::Key_A), "", "8443", "start"},
      {port, ctrl(Qt::Key_C), "", "8443", "8443"},
      {port, ctrl(Qt::Key_X), "", "", "8443"},
      {port, ctrl(Qt::Key_Z), "", "8443", "8443"},
      {port, ctrl(Qt::Key_Y), "", "", "8443"},
      {port, ctrl(Qt::Key_Z), "", "8443", "8443"},
      {port, QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z), "", "", "8443"},
      {port, ctrl(Qt::Key_V), "", "8443", "8443"},
      {address, ctrl(Qt::Key_V), "", "10.0.8443", "8443"},
      {address, ctrl(Qt::Key_A), "", "10.0.8443", "8443"},
      {address, shift(Qt::Key_Delete), "", "", "10.0.8443"},
      {address, shift(Qt::Key_Insert), "", "10.0.8443", "10.0.8443"},
      {address, ctrl(Qt::Key_Z), "", "", "10.0.8443"},
      {address, ctrl(Qt::Key_Z), "", "10.0.8443", "10.0.8443"},
      {port, ctrl(Qt::Key_A), "", "8443", "10.0.8443"},
      {port, QKeyCombination(Qt::ControlModifier, Qt::Key_Insert), "", "8443", "8443"},
  };
  // The clipboard starts as "start", the port as "80", and the address as "10.0." with the cursor
  // at its end.
  QApplication::clipboard()->setText("start");
  port->setText("80");
  address->setText("10.0.");
  // end(false) moves the cursor to the end without selecting, so the later paste appends to
  // "10.0.".
  address->end(false);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.edit->objectName().toStdString() + " " +
                 (step.keys.key() == Qt::Key_unknown ? std::string(step.typed)
                                                     : QKeySequence(step.keys).toString().toStdString()));
    if (step.keys.key() == Qt::Key_unknown) {
      QTest::keyClicks(step.edit, step.typed);
    } else {
      // Ctrl+A selects all, Ctrl+C and Ctrl+Insert copy, Ctrl+X and Shift+Delete cut, Ctrl+V and
      // Shift+Insert paste, Ctrl+Z undoes, and Ctrl+Y or Ctrl+Shift+Z redoes; the clipboard column
      // checks the copy and cut keys.
      PressEditingKey(step.edit, step.keys);
    }
    EXPECT_EQ(step.edit->text().toStdString(), step.text);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), step.clipboard);
  }

  // A paste still brings only the field's characters.
  for (QKeyCombination paste : {ctrl(Qt::Key_V), shift(Qt::Key_Insert)}) {
    QApplication::clipboard()->setText("12a.3");
    port->clear();
    address->clear();
    // "12a.3" goes into the port as "123" and into the address as "12.3".
    PressEditingKey(port, paste);
    PressEditingKey(address, paste);
    EXPECT_EQ(port->text(), "123");
    EXPECT_EQ(address->text(), "12.3");
  }
  // Undo takes such a paste back whole, and redo makes it again.
  port->setText("80");
  // Typing "8" gives "808" as its own step. The paste over all of it is a second step, so the
  // first undo gives "808" and two more undos give the stored "80".
  QTest::keyClicks(port, "8");
  PressEditingKey(port, ctrl(Qt::Key_A));
  PressEditingKey(port, ctrl(Qt::Key_V));
  EXPECT_EQ(port->text(), "123");
  PressEditingKey(port, ctrl(Qt::Key_Z));
  EXPECT_EQ(port->text(), "808");
  PressEditingKey(port, ctrl(Qt::Key_Y));
  EXPECT_EQ(port->text(), "123");
  PressEditingKey(port, ctrl(Qt::Key_Z));
  PressEditingKey(port, ctrl(Qt::Key_Z));
  EXPECT_EQ(port->text(), "80");
}

TEST_F(TaskFormTest, UndoAndRedoBringBackTheTextAFilteredFieldHeldStoredTextIncluded) {
  w_->show();
  GoTo(1);
  QLineEdit* port = w_->EditRemotePort;
  QLineEdit* address = w_->EditRemoteAddress;
  QLineEdit* user = w_->EditRemoteUsername;
  const auto ctrl = [](Qt::Key key) { return QKeyCombination(Qt::ControlModifier, key); };
  const QKeyCombination redo_z(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
  // Key_unknown marks a step that types `typed` instead of pressing keys.
  const QKeyCombination typing(Qt::Key_unknown);
  struct Step {
    QKeyCombination keys;  // `typing`: type `typed` instead
    const char* typed;
    const char* text;  // the field's text afterwards
  };
  const struct {
    const char* what;
    QLineEdit* edit;
    const char* stored;  // set by the program, as Properties show a task
    std::vector<Step> steps;
    const char* clipboard = "10.0.0.x1";
  } cases[] = {
      {"typed over", address, "router.local",
       {{ctrl(Qt::Key_A), "", "router.local"},
        {typing, "10.0.0.1", "10.0.0.1"},
        {ctrl(Qt::Key_Z), "", "router.local"},
        {ctrl(Qt::Key_Z), "", "router.local"},  // nothing older
        {ctrl(Qt::Key_Y), "", "10.0.0.1"},
        {ctrl(Qt::Key_Z), "", "router.local"},
        {redo_z, "", "10.0.0.1"}}},
      {"cut", address, "router.local",
       {{ctrl(Qt::Key_A), "", "router.local"},
        {ctrl(Qt::Key_X), "", ""},
        {ctrl(Qt::Key_Z), "", "router.local"},
        {ctrl(Qt::Key_Y), "", ""},
        {ctrl(Qt::Key_Z), "", "router.local"}}},
      {"erased", address, "router.local",
       {{ctrl(Qt::Key_A), "", "router.local"},
        {Qt::Key_Backspace, "", ""},
        {ctrl(Qt::Key_Z), "", "router.local"},
        {redo_z, "", ""}}},
      // The clipboard holds "10.0.0.x1": the paste is filtered, its undo is not.
      {"pasted over", address, "router.local",
       {{ctrl(Qt::Key_A), "", "router.local"},
        {ctrl(Qt::Key_V), "", "10.0.0.1"},
        {ctrl(Qt::Key_Z), "", "router.local"},
        {ctrl(Qt::Key_Y), "", "10.0.0.1"}}},
      {"typing after an undo is filtered", address, "router.local",
       {{ctrl(Qt::Key_A), "", "router.local"},
        {typing, "1", "1"},
        {ctrl(Qt::Key_Z), "", "router.local"},
        {Qt::Key_End, "", "router.local"},
        {typing, "x2", "router.local2"},
        {ctrl(Qt::Key_V), "", "router.local210.0.0.1"},
        {ctrl(Qt::Key_Z), "", "router.local2"},
        {ctrl(Qt::Key_Z), "", "router.local"}}},
      {"port typed over", port, "http",
       {{ctrl(Qt::Key_A), "", "http"},
        {typing, "8080", "8080"},
        {ctrl(Qt::Key_Z), "", "http"},
        {ctrl(Qt::Key_Y), "", "8080"}}},
      {"port cut", port, "http",
       {{ctrl(Qt::Key_A), "", "http"}, {ctrl(Qt::Key_X), "", ""}, {ctrl(Qt::Key_Z), "", "http"}}},
      {"port pasted over", port, "http",
       {{ctrl(Qt::Key_A), "", "http"},
        {ctrl(Qt::Key_V), "", "10001"},
        {ctrl(Qt::Key_Z), "", "http"},
        {redo_z, "", "10001"}}},
      // A paste refused whole leaves nothing that redo would bring in; one
      // kept in part is redone as it was kept.
      {"a paste refused whole", address, "10.0.0.1",
       {{Qt::Key_End, "", "10.0.0.1"},
        {ctrl(Qt::Key_V), "", "10.0.0.1"},
        {redo_z, "", "10.0.0.1"},
        {ctrl(Qt::Key_Y), "", "10.0.0.1"},
        {ctrl(Qt::Key_Z), "", "10.0.0.1"}},
       "abc"},
      {"port: a paste refused whole", port, "http",
       {{Qt::Key_End, "", "http"}, {ctrl(Qt::Key_V), "", "http"}, {redo_z, "", "http"}, {ctrl(Qt::Key_Y), "", "http"}},
       "abc"},
      {"a paste kept in part", address, "10.0.0.1",
       {{Qt::Key_End, "", "10.0.0.1"},
        {ctrl(Qt::Key_V), "", "10.0.0.1.5"},
        {ctrl(Qt::Key_Z), "", "10.0.0.1"},
        {redo_z, "", "10.0.0.1.5"},
        {redo_z, "", "10.0.0.1.5"},
        {ctrl(Qt::Key_Z), "", "10.0.0.1"}},
       "x.5y"},
      {"port: a paste kept in part", port, "http",
       {{Qt::Key_End, "", "http"},
        {ctrl(Qt::Key_V), "", "http8"},
        {ctrl(Qt::Key_Z), "", "http"},
        {ctrl(Qt::Key_Y), "", "http8"},
        {ctrl(Qt::Key_Y), "", "http8"}},
       "x8y"},
      {"a refused letter typed", address, "10.0.0.1",
       {{Qt::Key_End, "", "10.0.0.1"}, {typing, "x", "10.0.0.1"}, {redo_z, "", "10.0.0.1"}}},
      // Over the selected stored text the field keeps its characters of the
      // whole paste, those equal to selected ones included.
      {"pasted over, letters shared", address, "router.local",
       {{ctrl(Qt::Key_A), "", "router.local"},
        {ctrl(Qt::Key_V), "", "."},
        {ctrl(Qt::Key_Z), "", "router.local"},
        {redo_z, "", "."}},
       "router.lan"},
      {"port: pasted over, letters shared", port, "http",
       {{ctrl(Qt::Key_A), "", "http"},
        {ctrl(Qt::Key_V), "", "8443"},
        {ctrl(Qt::Key_Z), "", "http"},
        {redo_z, "", "8443"}},
       "https:8443"},
      // Refused whole, the paste still takes the selection away, a step of
      // its own: undo brings the selected text back, redo takes it away again.
      {"port: pasted over, refused whole", port, "http",
       {{ctrl(Qt::Key_A), "", "http"},
        {ctrl(Qt::Key_V), "", ""},
        {redo_z, "", ""},
        {ctrl(Qt::Key_Z), "", "http"},
        {redo_z, "", ""},
        {redo_z, "", ""},
        {typing, "8", "8"},
        {ctrl(Qt::Key_Z), "", ""},
        {ctrl(Qt::Key_Z), "", "http"},
        {ctrl(Qt::Key_Z), "", "http"}},
       "https"},
      {"pasted over, refused whole", address, "router.local",
       {{ctrl(Qt::Key_A), "", "router.local"},
        {ctrl(Qt::Key_V), "", ""},
        {ctrl(Qt::Key_Z), "", "router.local"},
        {ctrl(Qt::Key_Y), "", ""},
        {ctrl(Qt::Key_Y), "", ""}},
       "abc"},
      // A paste into a field just emptied is a step of its own.
      {"port: erased, then a paste", port, "http",
       {{ctrl(Qt::Key_A), "", "http"},
        {Qt::Key_Backspace, "", ""},
        {ctrl(Qt::Key_V), "", "1"},
        {ctrl(Qt::Key_Z), "", ""},
        {ctrl(Qt::Key_Z), "", "http"},
        {redo_z, "", ""},
        {redo_z, "", "1"}},
       "x1"},
      {"a line field: a stored tab", user, "admin\tops",
       {{ctrl(Qt::Key_A), "", "admin\tops"},
        {typing, "root", "root"},
        {ctrl(Qt::Key_Z), "", "admin\tops"},
        {ctrl(Qt::Key_Y), "", "root"}}},
  };
  for (const auto& c : cases) {
    // The clipboard is set before the stored text, so each case starts from its own clipboard and
    // a field with no undo history.
    QApplication::clipboard()->setText(c.clipboard);
    c.edit->setText(c.stored);
    for (const Step& step : c.steps) {
      if (step.keys == typing) {
        QTest::keyClicks(c.edit, step.typed);
      } else {
        PressEditingKey(c.edit, step.keys);
      }
      EXPECT_EQ(c.edit->text().toStdString(), step.text)
          << c.what << ", after "
          << (step.keys == typing ? std::string(step.typed) : QKeySequence(step.keys).toString().toStdString());
    }
  }
}

// The context menu's Undo and Redo, as its keys.
TEST_F(TaskFormTest, TheContextMenusUndoAndRedoBringBackTheTextAFilteredFieldHeld) {
  w_->show();
  GoTo(1);
  QLineEdit* address = w_->EditRemoteAddress;
  QLineEdit* port = w_->EditRemotePort;
  // Item `name` of the context menu of `edit`, opened anew, chosen when it is
  // enabled; whether it is.
  const auto choose = [](QLineEdit* edit, const QString& name) {
    // A keyboard reason opens the menu at the given point. The menu is then found as the active
    // popup once the event returns.
    QContextMenuEvent open(QContextMenuEvent::Keyboard, QPoint(4, 4), edit->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(edit, &open);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) {
      ADD_FAILURE() << "no context menu";
      return false;
    }
    QAction* item = nullptr;
    for (QAction* action : menu->actions()) {
      // startsWith allows for text the item carries after its name; if several items match, the
      // last one is kept.
      if (action->text().startsWith(name)) item = action;
      // The one submenu a line edit may add puts control characters straight
      // into the field, past the filter.
      EXPECT_EQ(action->menu(), nullptr) << action->text().toStdString();
    }
    EXPECT_NE(item, nullptr) << name.toStdString();
    const bool enabled = item != nullptr && item->isEnabled();
    // A disabled item is not triggered, so choose() reports false without changing the text.
    if (enabled) item->trigger();
    // Closed each time, so the next call opens a new menu whose items reflect the current undo
    // state.
    menu->close();
    return enabled;
  };
  // Translated in QLineEdit's own context, so the names match the items the edit puts in its menu.
  const QString undo = QLineEdit::tr("&Undo");
  const QString redo = QLineEdit::tr("&Redo");
  const QString paste = QLineEdit::tr("&Paste");
  address->setText("router.local");
  // Two pastes, one undo step each: an item that undid twice would show.
  QApplication::clipboard()->setText("1x0.");
  address->selectAll();
  // The first paste replaces the selected "router.local" with "10." (the "x" is dropped), and the
  // second appends another "10.".
  PressEditingKey(address, QKeyCombination(Qt::ControlModifier, Qt::Key_V));
  PressEditingKey(address, QKeyCombination(Qt::ControlModifier, Qt::Key_V));
  ASSERT_EQ(address->text().toStdString(), "10.10.");
  EXPECT_TRUE(choose(address, undo));
  EXPECT_EQ(address->text().toStdString(), "10.");
  EXPECT_TRUE(choose(address, undo));
  EXPECT_EQ(address->text().toStdString(), "router.local");
  EXPECT_TRUE(choose(address, redo));
  EXPECT_EQ(address->text().toStdString(), "10.");
  // The menu's Paste is still filtered.
  EXPECT_TRUE(choose(address, paste));
  EXPECT_EQ(address->text().toStdString(), "10.10.");

  // A paste refused whole, by the menu or the keys, changes nothing and
  // leaves no Redo that would bring it in; Undo still finds the paste before.
  port->setText("http");
  // The cursor is put at the end without a selection, so pasting "abc" has nothing to replace.
  port->end(false);
  QApplication::clipboard()->setText("abc");
  for (QLineEdit* edit : {address, port}) {
    const std::string before = edit->text().toStdString();
    EXPECT_TRUE(choose(edit, paste));
    EXPECT_EQ(edit->text().toStdString(), before);
    EXPECT_FALSE(choose(edit, redo)) << before;
    PressEditingKey(edit, QKeyCombination(Qt::ControlModifier, Qt::Key_V));
    EXPECT_FALSE(choose(edit, redo)) << before;
    EXPECT_EQ(edit->text().toStdString(), before);
  }
  // The refused pastes left no step, so undo still finds the second "10." paste.
  EXPECT_TRUE(choose(address, undo));
  EXPECT_EQ(address->text().toStdString(), "10.");
  EXPECT_FALSE(choose(port, undo)) << "the port field holds only its stored text";

  // Over a selection, the menu's Paste of a text refused whole takes the
  // selection away; Undo brings it back, Redo takes it away again, once.
  QApplication::clipboard()->setText("https");
  // The port refuses all of "https", so the paste only removes the selected "http".
  port->selectAll();
  EXPECT_TRUE(choose(port, paste));
  EXPECT_EQ(port->text().toStdString(), "");
  EXPECT_TRUE(choose(port, undo));
  EXPECT_EQ(port->text().toStdString(), "http");
  EXPECT_TRUE(choose(port, redo));
  EXPECT_EQ(port->text().toStdString(), "");
  EXPECT_FALSE(choose(port, redo));
}

// Typing and what an input method, a drop or one more key brings right after
// it are one step for the edit; an entry the filter changed is a step of its
// own, so undo finds the typing before it.
TEST_F(TaskFormTest, UndoStillFindsTheTypingThatAFilteredEntryJoined) {
  w_->show();
  GoTo(1);
  const auto ctrl = [](Qt::Key key) { return QKeyCombination(Qt::ControlModifier, key); };
  const QKeyCombination redo(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
  const struct {
    QLineEdit* edit;
    Arrival how;
    const char* stored;
    const char* typed;
    const char* arrives;
    const char* kept;  // the text after the entry
  } cases[] = {
      {w_->EditRemoteAddress, Arrival::kInputMethod, "router.local", "1", "a2", "12"},
      {w_->EditRemoteAddress, Arrival::kDrop, "router.local", "10", ".x1", "10.1"},
      {w_->EditRemoteAddress, Arrival::kKey, "router.local", "10", ".x1", "10.1"},
      {w_->EditRemotePort, Arrival::kDrop, "http", "8", "x0", "80"},
  };
  for (const auto& c : cases) {
    const std::string what = c.edit->objectName().toStdString() + " " + std::to_string(int(c.how));
    c.edit->setText(c.stored);
    // Typing first replaces the whole selected stored text. The entry that follows is then
    // filtered, e.g. "1" then "a2" gives "12".
    c.edit->selectAll();
    QTest::keyClicks(c.edit, c.typed);
    Arrive(c.edit, c.how, c.arrives);
    EXPECT_EQ(c.edit->text().toStdString(), c.kept) << what;
    const struct {
      QKeyCombination keys;
      const char* text;
    } steps[] = {{ctrl(Qt::Key_Z), c.typed}, {ctrl(Qt::Key_Z), c.stored}, {redo, c.typed}, {redo, c.kept}};
    for (const auto& step : steps) {
      PressEditingKey(c.edit, step.keys);
      EXPECT_EQ(c.edit->text().toStdString(), step.text)
          << what << ", after " << QKeySequence(step.keys).toString().toStdString();
    }
  }
}

TEST_F(TaskFormTest, SingleLineFieldsTakeLineBreaksAndTabsAsSpaces) {
  // The three AddRouterForm edits follow the same single-line rule as the wizard's own fields.
  QLineEdit* const fields[] = {w_->EditDescription,    w_->EditRemoteUsername, w_->EditRemotePassword,
                               AddRouterForm->Edit1,   AddRouterForm->Edit2,   AddRouterForm->Edit3};
  const struct {
    Arrival how;
    QString arrives;
    QString after;
  } cases[] = {
      {Arrival::kPaste, "line1\nline2\ttab", "line1 line2 tab"},
      {Arrival::kPaste, "a\r\nb\rc\n\nd\t\te", "a b c  d  e"},
      {Arrival::kInputMethod, "x\ny", "x y"},
  };
  for (QLineEdit* field : fields) {
    for (const auto& c : cases) {
      // The "<" before the entry shows that the entry is added at the cursor and not in place of
      // the text.
      field->setText("<");
      // Each line break or tab becomes one space: "\r\n" gives one space, "\n\n" two, and "\t\t"
      // two, so "a\r\nb\rc\n\nd\t\te" gives "a b c  d  e".
      Arrive(field, c.how, c.arrives);
      EXPECT_EQ(field->text().toStdString(), ("<" + c.after).toStdString())
          << field->objectName().toStdString() << " " << int(c.how);
    }
  }
  // The task gets its description on one line, as the person sees it.
  w_->EditDescription->clear();
  Arrive(w_->EditDescription, Arrival::kPaste, "Rack 2\nswitch");
  EXPECT_EQ(w_->State().description, "Rack 2 switch");
}

TEST_F(TaskFormTest, FinishClosesWithOkAndStaysOnTheLastPage) {
  w_->RadioAction3->setChecked(true);
  WhenShown(w_, [this] {
    // With action 3, four clicks go from page 0 through 3, 4 and 5 to page 6.
    for (int i = 0; i < 4; ++i) QTest::mouseClick(w_->ButtonNext, Qt::LeftButton);
    ASSERT_EQ(w_->PageIndex(), 6);
    EXPECT_TRUE(w_->isVisible());
    // On page 6 Next is Finish: it closes the form with kMrOk and leaves the page index at 6.
    QTest::mouseClick(w_->ButtonNext, Qt::LeftButton);
  });
  EXPECT_EQ(w_->ShowModal(), kMrOk);
  EXPECT_EQ(w_->PageIndex(), 6);
  EXPECT_FALSE(w_->isVisible());
}

TEST_F(TaskFormTest, CancelOrClosingGivesCancelOnAnyPage) {
  w_->RadioAction3->setChecked(true);
  // Pages 1 and 2 are skipped because action 3 never reaches them.
  for (int page : {0, 3, 4, 5, 6}) {
    for (bool by_cancel : {true, false}) {
      SCOPED_TRACE(std::to_string(page) + (by_cancel ? " Cancel" : " close"));
      WhenShown(w_, [this, page, by_cancel] {
        while (w_->PageIndex() != page) w_->ButtonNext->click();
        if (by_cancel) {
          QTest::mouseClick(w_->ButtonCancel, Qt::LeftButton);
        } else {
          // Closing the window gives the same kMrCancel as the Cancel button.
          w_->close();
        }
      });
      EXPECT_EQ(w_->ShowModal(), kMrCancel);
    }
  }
}

TEST_F(TaskFormTest, EnterAndEscapePressNoButton) {
  w_->RadioAction3->setChecked(true);
  WhenShown(w_, [this] {
    for (int i = 0; i < 4; ++i) w_->ButtonNext->click();
    ASSERT_EQ(w_->PageIndex(), 6);
    for (QWidget* target : std::initializer_list<QWidget*>{w_, w_->EditDescription, w_->ButtonNext, w_->ButtonCancel}) {
      for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        // Return, Enter and Escape neither close the form nor change the page, whichever widget
        // gets them.
        QTest::keyClick(target, key);
        ASSERT_TRUE(w_->isVisible()) << target->objectName().toStdString() << " " << key;
        ASSERT_EQ(w_->PageIndex(), 6);
      }
    }
    w_->ButtonCancel->click();
  });
  EXPECT_EQ(w_->ShowModal(), kMrCancel);
}

TEST_F(TaskFormTest, AddDeviceLabelOpensTheRouterDialogWithTheUsersModels) {
  // Only the lines whose first field is exactly "1" reach the router dialog, here "My\, Model" and
  // "Second"; "true" and "01" do not count. The escaped comma is shown unescaped, together with
  // the line's two paths.
  SetModels({"0,Varnel R1,/login.htm,/reboot.htm", "1,My\\, Model,/in,/restart", "true,Odd,/a,/b", "1,Second,/,/go",
             "01,Zero-one,/x,/y"},
            {"Varnel R1", "My, Model", "Odd", "Second", "Zero-one"});
  // Leftover texts and a leftover list row show that opening the dialog resets its edits to "",
  // "/" and "" and rebuilds its list.
  AddRouterForm->Edit1->setText("stale");
  AddRouterForm->Edit3->setText("stale");
  new QTreeWidgetItem(AddRouterForm->ListView1, QStringList{"stale"});
  bool shown = false;
  WhenShown(AddRouterForm, [&shown] {
    shown = true;
    EXPECT_TRUE(AddRouterForm->isModal());
    QTreeWidget* list = AddRouterForm->ListView1;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const QTreeWidgetItem* first = list->topLevelItem(0);
    EXPECT_EQ(QStringList({first->text(0), first->text(1), first->text(2)}),
              QStringList({"My, Model", "/in", "/restart"}));
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Second");
    EXPECT_EQ(AddRouterForm->Edit1->text(), "");
    EXPECT_EQ(AddRouterForm->Edit2->text(), "/");
    EXPECT_EQ(AddRouterForm->Edit3->text(), "");
    AddRouterForm->close();
  });
  WhenShown(w_, [this] {
    // The default action is 1, so one Next reaches the network page, where the label sits.
    w_->ButtonNext->click();
    ASSERT_EQ(w_->PageIndex(), 1);
    QTest::mouseClick(w_->LabelRemoteAdd, Qt::LeftButton);
    // The wizard's own list is not touched, and it stays where it was.
    EXPECT_EQ(w_->RouterList.size(), 5u);
    EXPECT_EQ(w_->ComboBoxRemote->count(), 5);
    EXPECT_EQ(w_->PageIndex(), 1);
    EXPECT_TRUE(w_->isVisible());
    w_->ButtonCancel->click();
  });
  EXPECT_EQ(w_->ShowModal(), kMrCancel);
  EXPECT_TRUE(shown);

  SetModels({}, {});
  WhenShown(AddRouterForm, [] {
    EXPECT_EQ(AddRouterForm->ListView1->topLevelItemCount(), 0);
    EXPECT_EQ(AddRouterForm->Edit2->text(), "/");
    AddRouterForm->close();
  });
  // Called directly with the wizard hidden, this shows that an empty model list opens the dialog
  // with an empty list.
  w_->LabelRemoteAddClick(w_->LabelRemoteAdd);
}

// Pixels of `widget` as drawn that are a clear blue, as a link's text is.
int BluePixels(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  int blue = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // A pixel counts as link blue when its blue is above 160 and its red and green are both
      // below 100.
      blue += c.blue() > 160 && c.red() < 100 && c.green() < 100;
    }
  }
  return blue;
}

TEST_F(TaskFormTest, AddDeviceLinkIsDrawnDisabledWhileLocked) {
  w_->show();
  GoTo(1);
  QLabel* link = w_->LabelRemoteAdd;
  // More than 10 such pixels mean the label is drawn as a link; the loop below uses the same
  // threshold.
  ASSERT_GT(BluePixels(link), 10);
  EXPECT_TRUE(link->font().underline());
  // A test restart locks it; then unlocks it.
  for (const bool enabled : {false, true, false, true}) {
    link->setEnabled(enabled);
    EXPECT_EQ(BluePixels(link) > 10, enabled) << enabled;
    EXPECT_EQ(link->font().underline(), enabled) << enabled;
  }
}

TEST_F(TaskFormTest, ModelListDropsDownWithWholeNamesButNotAcrossTheScreen) {
  const QStringList shipped = {"D-Link DI-504 Router", "TP-LINK Wireless Router TL-WR841N/941N",
                               "Any Router with DD-WRT Firmware"};
  w_->show();
  GoTo(1);
  QComboBox* combo = w_->ComboBoxRemote;
  // The widths of the dropped-down list and of the part that shows the names.
  const auto dropped_width = [combo] {
    // The popup is shown to take its real sizes and hidden again before the next change to the
    // combo.
    combo->showPopup();
    const std::pair widths{combo->view()->window()->width(), combo->view()->viewport()->width()};
    combo->hidePopup();
    return widths;
  };
  SetModels({}, shipped);
  const auto [shipped_width, names_width] = dropped_width();
  const QFontMetrics metrics(combo->view()->font());
  // The part that shows the names is wider than each name's text, so no name is cut off.
  for (const QString& name : shipped) EXPECT_GT(names_width, metrics.horizontalAdvance(name)) << name.toStdString();
  // A very long name of the user's: wider than before, but less than the
  // screen and at most half again the wizard's width.
  SetModels({}, shipped + QStringList{QString(300, 'W')});
  const int long_width = dropped_width().first;
  EXPECT_GT(long_width, shipped_width);
  EXPECT_LE(long_width, TTaskForm::kClientWidth * 3 / 2);
  EXPECT_LT(long_width, combo->screen()->availableGeometry().width());
}

TEST_F(TaskFormTest, TimeEditsFollowTheirUpDowns) {
  TUpDown* hour = w_->UpDownTimeHour;
  // Setting the position writes it into the edit as text.
  hour->SetPosition(22);
  EXPECT_EQ(w_->EditTimeHour->text(), "22");
  // Two clicks up from 22 stop at 23, and a click down from 0 stays at 0, because the up-down does
  // not wrap.
  QTest::mouseClick(hour->UpButton(), Qt::LeftButton);
  QTest::mouseClick(hour->UpButton(), Qt::LeftButton);
  EXPECT_EQ(hour->Position(), 23) << "no wrapping";
  EXPECT_EQ(w_->EditTimeHour->text(), "23");
  hour->SetPosition(0);
  QTest::mouseClick(hour->DownButton(), Qt::LeftButton);
  EXPECT_EQ(hour->Position(), 0);
  // The Up key in the edit steps the up-down as well, from 0 to 1.
  QTest::keyClick(w_->EditTimeHour, Qt::Key_Up);
  EXPECT_EQ(hour->Position(), 1);

  // Typed text is the position while it is a number in the range.
  w_->EditTimeMinute->setText("07");
  // "07" is read as 7. "75" is out of range and "x" is not a number, so both leave the position at
  // 7.
  EXPECT_EQ(w_->UpDownTimeMinute->Position(), 7);
  w_->EditTimeMinute->setText("75");
  EXPECT_EQ(w_->UpDownTimeMinute->Position(), 7);
  w_->EditTimeMinute->setText("x");
  EXPECT_EQ(w_->UpDownTimeMinute->Position(), 7);
  // When editing finishes, the edit is rewritten from the position, so "x" becomes "7".
  emit w_->EditTimeMinute->editingFinished();
  EXPECT_EQ(w_->EditTimeMinute->text(), "7");
  // A position beyond the range is held at 23, and State() reads the up-down positions.
  hour->SetPosition(99);
  EXPECT_EQ(hour->Position(), 23);
  EXPECT_EQ(w_->State().hour, 23);
  EXPECT_EQ(w_->State().minute, 7);
}

TEST_F(TaskFormTest, ControlsShowAndGiveBackAWizardState) {
  SetModels({"0,Varnel R1,/a,/b", "0,Kortim K2,/a,/b"}, {"Varnel R1", "Kortim K2"});
  WizardState state = NewTaskState({2011, 1, 5});
  state.active = false;
  state.action = 2;
  state.period = 4;
  state.week_index = 6;
  state.month_index = 30;
  state.hour = 4;
  state.minute = 30;
  state.computer_restart = false;
  state.description = " desc ";
  state.remote_model = "kortim k2";
  state.remote_address = "127.0.0.1";
  state.remote_port = "8080";
  state.remote_user_name = "u";
  state.remote_password = "p";
  state.local_com = 3;
  state.local_baud_rate = "115200";
  state.local_byte_size = "7";
  state.local_parity = 4;
  state.local_stop_bits = 2;
  state.local_commands = {"enable", "", " reload "};
  // true makes SetControls look the model up by name, ignoring case, so "kortim k2" selects
  // "Kortim K2".
  w_->SetControls(state, true);
  // computer_restart false checks Turn off, and period 4 checks the date radio.
  EXPECT_TRUE(w_->RadioComputerTurnoff->isChecked());
  EXPECT_TRUE(w_->RadioPeriodDate->isChecked());
  EXPECT_EQ(w_->DateTimePicker1->date(), QDate(2011, 1, 5));
  const WizardState shown = w_->State();
  EXPECT_FALSE(shown.active);
  EXPECT_EQ(shown.action, 2);
  EXPECT_EQ(shown.period, 4);
  // Week and month indices come back as set, even under the date period.
  EXPECT_EQ(shown.week_index, 6);
  EXPECT_EQ(shown.month_index, 30);
  EXPECT_EQ((std::vector<int>{shown.date_year, shown.date_month, shown.date_day}), (std::vector<int>{2011, 1, 5}));
  EXPECT_EQ(shown.hour, 4);
  EXPECT_EQ(shown.minute, 30);
  EXPECT_FALSE(shown.computer_restart);
  // State() keeps the description's spaces; only the command trims them.
  EXPECT_EQ(shown.description, " desc ");
  EXPECT_EQ(shown.remote_model, "Kortim K2") << "found without regard to case";
  EXPECT_EQ(shown.remote_address, "127.0.0.1");
  EXPECT_EQ(shown.remote_port, "8080");
  EXPECT_EQ(shown.remote_user_name, "u");
  EXPECT_EQ(shown.remote_password, "p");
  EXPECT_EQ(shown.local_com, 3);
  EXPECT_EQ(shown.local_baud_rate, "115200");
  EXPECT_EQ(shown.local_byte_size, "7");
  EXPECT_EQ(shown.local_parity, 4);
  EXPECT_EQ(shown.local_stop_bits, 2);
  // Memo lines come back with their spaces and the empty inner line.
  EXPECT_EQ(shown.local_commands, (std::vector<std::string>{"enable", "", " reload "}));

  // Texts that name no item show the first one; a model that names none
  // shows no item and stays the task's model until the user chooses one.
  state.remote_model = "Gone";
  state.local_baud_rate = "12345";
  state.local_byte_size = "9";
  w_->SetControls(state, true);
  // A model that is not listed leaves no current item and shows its name as placeholder text.
  EXPECT_EQ(w_->ComboBoxRemote->currentIndex(), -1);
  EXPECT_EQ(w_->ComboBoxRemote->placeholderText(), "Gone");
  EXPECT_EQ(w_->State().remote_model, "Gone");
  // Unknown baud and byte-size texts show the first items, "110" and "5", so State() returns
  // those.
  EXPECT_EQ(w_->State().local_baud_rate, "110");
  EXPECT_EQ(w_->State().local_byte_size, "5");
  // Once the user picks an item, the model is that item's name.
  w_->ComboBoxRemote->setCurrentIndex(1);
  EXPECT_EQ(w_->State().remote_model, "Kortim K2");
  // Without looking for it the model is the first, even when it is listed.
  state.remote_model = "Kortim K2";
  // false does not look the model up: the first listed model is taken and the placeholder is
  // cleared.
  w_->SetControls(state, false);
  EXPECT_EQ(w_->State().remote_model, "Varnel R1");
  EXPECT_EQ(w_->ComboBoxRemote->placeholderText(), "");
  // With no model known a new task's model is empty, a task's own stays.
  SetModels({}, {});
  // With no models listed, a lookup-free state has an empty model, while a looked-up one keeps the
  // task's "Kortim K2".
  w_->SetControls(state, false);
  EXPECT_EQ(w_->State().remote_model, "");
  w_->SetControls(state, true);
  EXPECT_EQ(w_->State().remote_model, "Kortim K2");
}

}  // namespace
}  // namespace qv::desk
