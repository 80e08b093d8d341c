// Applying a language file to the four windows and the task list.
#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "desk/about_form.h"
#include "desk/add_router_form.h"
#include "desk/task_form.h"
#include "desk/task_row.h"
#include "desk/tests/desk_test_support.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;
using testing::MessageRecorder;

// A control of a dialog that the language file labels; a stand-in of that
// name while the dialog does not have it.
template <typename T, typename Made = T>
T* AddControl(QWidget* window, const char* name) {
  // A control the dialog already owns under that name is used as it is. Otherwise a new one is
  // made with the window as its Qt parent, which deletes it along with the window. Made lets an
  // abstract type such as QAbstractButton be created as a concrete QPushButton.
  if (T* own = window->findChild<T*>(name)) return own;
  T* control = new Made(window);
  control->setObjectName(name);
  return control;
}

class LoadLanguageTest : public ::testing::Test {
 protected:
  // Each test gets the same named controls on the three dialogs, whether they come from the dialog
  // or are made here, so their texts and fonts can be read after LoadLanguage.
  LoadLanguageTest() {
    label_time_ = AddControl<QLabel>(TaskForm, "LabelTime");
    group_time_ = AddControl<QGroupBox>(TaskForm, "GroupBox6");
    hour_ = AddControl<QLineEdit>(TaskForm, "EditTimeHour");
    weekdays_ = AddControl<QComboBox>(TaskForm, "ComboBoxPeriodWeek");
    parities_ = AddControl<QComboBox>(TaskForm, "ComboBoxLocalParity");
    own_font_ = AddControl<QLabel>(TaskForm, "LabelRemoteAdd");
    // An explicitly set font, which Qt does not replace when the window's font changes.
    own_font_->setFont(QFont("DejaVu Serif", 20));
    such_as_ = AddControl<QLabel>(AddRouterForm, "LabelSuchAs");
    router_add_ = AddControl<QAbstractButton, QPushButton>(AddRouterForm, "ButtonAdd");
    copyright_ = AddControl<QLabel>(AboutForm, "LabelCopyright");
    ok_ = AddControl<QAbstractButton, QPushButton>(AboutForm, "ButtonOk");
  }

  // Writes the file before naming it, since LoadLanguage reads whatever file LanguageFileName
  // names at the moment it runs.
  void Use(const std::string& name, const std::string& content) {
    folder_.WriteLanguage(name, content);
    MainForm->LanguageFileName = name;
    MainForm->LoadLanguage();
  }

  DeskFolder folder_;
  MessageRecorder messages_;
  // Declared after folder_ and messages_, so it is built after them and can take
  // folder_.Options(); members are constructed in declaration order.
  DeskForms forms_{folder_.Options()};
  QLabel* label_time_;
  QGroupBox* group_time_;
  QLineEdit* hour_;
  QComboBox* weekdays_;
  QComboBox* parities_;
  QLabel* own_font_;
  QLabel* such_as_;
  QAbstractButton* router_add_;
  QLabel* copyright_;
  QAbstractButton* ok_;
};

TEST_F(LoadLanguageTest, MainWindowTakesEveryTextOfItsTable) {
  // The shipped English file is copied in, so the expected texts are its real captions.
  folder_.CopyShippedLanguages();
  MainForm->LanguageFileName = "English.ini";
  MainForm->LoadLanguage();
  // Tool button hints equal the menu captions without the access key, e.g. "&Add Task" becomes
  // "Add Task"; column 0 of the header stays empty.
  const struct {
    QString actual;
    const char* expected;
  } cases[] = {
      {MainForm->MenuTask->title(), "&Task"},       {MainForm->MAddTask->text(), "&Add Task"},
      {MainForm->MRemoveTask->text(), "&Remove Task"}, {MainForm->MProperties->text(), "&Properties"},
      {MainForm->MExit->text(), "E&xit"},           {MainForm->MenuControl->title(), "&Control"},
      {MainForm->MStartTask->text(), "&Start Task"}, {MainForm->MStopTask->text(), "S&top Task"},
      {MainForm->MenuSetup->title(), "&Setup"},     {MainForm->MLanguages->title(), "&Languages"},
      {MainForm->MenuHelp->title(), "&Help"},       {MainForm->MHelp->text(), "&Help"},
      {MainForm->MAbout->text(), "&About"},         {MainForm->MRelease->text(), "&New Release"},
      {MainForm->PopupStart->text(), "Start"},      {MainForm->PopupStop->text(), "Stop"},
      {MainForm->PopupProperties->text(), "Properties"},
      {MainForm->ButtonAdd->text(), "Add"},         {MainForm->ButtonRemove->text(), "Remove"},
      {MainForm->ButtonStart->text(), "Start"},     {MainForm->ButtonStop->text(), "Stop"},
      {MainForm->ButtonProperties->text(), "Properties"}, {MainForm->ButtonHelp->text(), "Help"},
      {MainForm->ButtonAbout->text(), "About"},     {MainForm->ButtonRelease->text(), "New Release"},
      {MainForm->ButtonAdd->toolTip(), "Add Task"}, {MainForm->ButtonRemove->toolTip(), "Remove Task"},
      {MainForm->ButtonStart->toolTip(), "Start Task"}, {MainForm->ButtonStop->toolTip(), "Stop Task"},
      {MainForm->ButtonProperties->toolTip(), "Properties"}, {MainForm->ButtonHelp->toolTip(), "Help"},
      {MainForm->ButtonAbout->toolTip(), "About"},  {MainForm->ButtonRelease->toolTip(), "New Release"},
      {MainForm->ListView1->headerItem()->text(0), ""},
      {MainForm->ListView1->headerItem()->text(1), "Action"},
      {MainForm->ListView1->headerItem()->text(2), "Period"},
      {MainForm->ListView1->headerItem()->text(3), "Time"},
      {MainForm->ListView1->headerItem()->text(4), "Description"},
      {MainForm->windowTitle(), "Quorvane"},
      // the dialogs' buttons of the same name are their own
      {router_add_->text(), "Add"},                 {ok_->text(), "OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST_F(LoadLanguageTest, HintsComeFromTheMenuCaptions) {
  // The dialog texts, TaskForm's window title and its Next and Finish captions, come from the same
  // file as the main window's texts.
  folder_.CopyShippedLanguages();
  MainForm->LanguageFileName = "ChineseGB.ini";
  MainForm->LoadLanguage();
  EXPECT_EQ(MainForm->ButtonAdd->text(), "添加");
  EXPECT_EQ(MainForm->ButtonAdd->toolTip(), "添加任务");
  EXPECT_EQ(MainForm->ButtonRelease->toolTip(), "获取新版本");
  EXPECT_EQ(TaskForm->windowTitle(), "添加任务");
  EXPECT_EQ(TaskForm->NextCaption, "下一步");
  EXPECT_EQ(TaskForm->FinishCaption, "完成");
}

TEST_F(LoadLanguageTest, MissingFileEmptiesEveryTextAndResetsTheFonts) {
  // A first file sets a non-default font and some texts, so the reset after the missing file is
  // visible.
  Use("Fonts.ini", "[LanguageProperty]\nFontName=DejaVu Serif\nFontSize=14\nCharSet=134\n"
                   "[Menu]\nAdd=&Add Task\n[TaskForm]\nBack=Back\nWeek0=Sunday\n");
  EXPECT_EQ(MainForm->font().pointSize(), 14);
  // Gone.ini was never written.
  MainForm->LanguageFileName = "Gone.ini";
  MainForm->LoadLanguage();
  for (QWidget* window : std::initializer_list<QWidget*>{MainForm, TaskForm, AddRouterForm, AboutForm}) {
    EXPECT_EQ(window->font().family(), "Tahoma") << window->objectName().toStdString();
    EXPECT_EQ(window->font().pointSize(), 8);
    EXPECT_EQ(window->property("CharSet").toInt(), 1);
  }
  EXPECT_EQ(MainForm->MAddTask->text(), "");
  EXPECT_EQ(MainForm->ButtonAdd->toolTip(), "");
  EXPECT_EQ(MainForm->ListView1->headerItem()->text(1), "");
  EXPECT_EQ(TaskForm->BackCaption, "");
  EXPECT_EQ(TaskForm->windowTitle(), "");
  // Decorated texts keep their fixed parts around an empty text: the colon of the time label and
  // the bracketed page path.
  EXPECT_EQ(label_time_->text(), ":");
  EXPECT_EQ(such_as_->text(), "( /userRpm/SysRebootRpm.htm)");
  // The lists are still filled to seven and five entries, each empty.
  EXPECT_EQ(weekdays_->count(), 7);
  EXPECT_EQ(weekdays_->itemText(0), "");
  EXPECT_EQ(parities_->count(), 5);
  // The main window title does not come from the file and so survives a missing one.
  EXPECT_EQ(MainForm->windowTitle(), "Quorvane");
  // A missing language file shows no message.
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(LoadLanguageTest, FontsReachEveryWindowAndControlsOfTheirOwnKeepTheirs) {
  const struct {
    const char* property;
    const char* family;
    int size;
    int char_set;
  } cases[] = {
      {"FontName=DejaVu Sans Mono\nFontSize=11\nCharSet=134\n", "DejaVu Sans Mono", 11, 134},
      {"FontSize=abc\nCharSet=abc\n", "Tahoma", 8, 1},
      {"FontSize=\nCharSet=136\n", "Tahoma", 8, 136},
      {"FontSize=12.5\nCharSet=-1\n", "Tahoma", 8, 255},
  };
  // FontSize=12.5 is not a whole number, so the size falls back to 8. CharSet=-1 keeps its low
  // eight bits, 255. An empty FontSize also gives 8, while CharSet=136 is used as given.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    // Each case rewrites Font.ini and loads it again, so every check sees only that case's
    // settings.
    Use("Font.ini", std::string("[LanguageProperty]\n") + c.property);
    for (QWidget* window : std::initializer_list<QWidget*>{MainForm, TaskForm, AddRouterForm, AboutForm}) {
      EXPECT_EQ(window->font().family(), c.family);
      EXPECT_EQ(window->font().pointSize(), c.size);
      EXPECT_EQ(window->property("CharSet").toInt(), c.char_set);
    }
    // Child controls without a font of their own, such as the list, a tool button and the hour
    // field, follow their window's font.
    EXPECT_EQ(MainForm->ListView1->font().pointSize(), c.size);
    EXPECT_EQ(MainForm->ButtonRelease->font().family(), c.family);
    EXPECT_EQ(MainForm->ButtonRelease->font().pointSize(), c.size);
    EXPECT_EQ(hour_->font().family(), c.family);
    // own_font_ had setFont called in the fixture, so it keeps DejaVu Serif 20 whatever the file
    // says.
    EXPECT_EQ(own_font_->font().family(), "DejaVu Serif");
    EXPECT_EQ(own_font_->font().pointSize(), 20);
  }
}

TEST_F(LoadLanguageTest, DecoratedTextsOfTheDialogs) {
  // One key can feed two controls: Time sets the group box title as it is and the label with a
  // colon added.
  Use("One.ini",
      "[TaskForm]\nTime=Time\nHours=Hour of day\n"
      "[AddRouterForm]\nSuchAs=Such as\n"
      "[AboutForm]\nCopyright=(C) 2005-[xxx] and [xxx]\n");
  EXPECT_EQ(group_time_->title(), "Time");
  EXPECT_EQ(label_time_->text(), "Time:");
  EXPECT_EQ(hour_->toolTip(), "Hour of day");
  // SuchAs is placed inside the fixed bracket, before the page path.
  EXPECT_EQ(such_as_->text(), "(Such as /userRpm/SysRebootRpm.htm)");
  const int year = QDate::currentDate().year();
  const QString text = copyright_->text();
  // The year turns on at midnight of New Year's Eve only.
  EXPECT_TRUE(text == QString("(C) 2005-%1 and [xxx]").arg(year) ||
              text == QString("(C) 2005-%1 and [xxx]").arg(year - 1))
      << text.toStdString();
  Use("Two.ini", "[AboutForm]\nCopyright=All rights reserved\n");
  EXPECT_EQ(copyright_->text(), "All rights reserved");
}

TEST_F(LoadLanguageTest, ListsAreRefilledNotAppendedAndLeftWithoutChoice) {
  // Two files give different texts for the same keys, so a refill can be told apart from an
  // append.
  std::string first = "[TaskForm]\n";
  std::string second = "[TaskForm]\n";
  for (int i = 0; i <= 6; ++i) {
    first += "Week" + std::to_string(i) + "=day" + std::to_string(i) + "\n";
    second += "Week" + std::to_string(i) + "=Tag" + std::to_string(i) + "\n";
  }
  for (int i = 1; i <= 5; ++i) {
    first += "Parity" + std::to_string(i) + "=p" + std::to_string(i) + "\n";
    second += "Parity" + std::to_string(i) + "=P" + std::to_string(i) + "\n";
  }
  Use("First.ini", first);
  // A choice is made in each list before the reload, to show that reloading drops it.
  weekdays_->setCurrentIndex(3);
  parities_->setCurrentIndex(2);
  Use("Second.ini", second);
  // Loading the same file twice must still leave seven and five items, not fourteen and ten.
  Use("Second.ini", second);
  ASSERT_EQ(weekdays_->count(), 7);
  ASSERT_EQ(parities_->count(), 5);
  EXPECT_EQ(weekdays_->itemText(0), "Tag0");
  EXPECT_EQ(weekdays_->itemText(6), "Tag6");
  EXPECT_EQ(parities_->itemText(0), "P1");
  EXPECT_EQ(parities_->itemText(4), "P5");
  // Reloading clears the selection, leaving index -1 rather than the earlier choice.
  EXPECT_EQ(weekdays_->currentIndex(), -1);
  EXPECT_EQ(parities_->currentIndex(), -1);
}

// A row as a task line would give it: image, then sub-items 0 to 12.
QTreeWidgetItem* AddRow(int image, const std::vector<QString>& sub_items) {
  // The row is added to ListView1 itself, so it belongs to the list and is counted by
  // topLevelItemCount.
  auto* row = new QTreeWidgetItem(MainForm->ListView1);
  MainForm->SetRowImageIndex(row, image);
  for (int i = 0; i < kTaskRowSubItems; ++i) {
    // Sub-items past the given list are set empty, so a short list still fills all
    // kTaskRowSubItems.
    SetTaskRowSubItem(row, i, i < static_cast<int>(sub_items.size()) ? sub_items[static_cast<std::size_t>(i)] : "");
  }
  return row;
}

TEST_F(LoadLanguageTest, RowsAreRelabelledFromTheirHiddenFields) {
  // English is loaded first, so the rows are added under one language and relabelled under
  // another.
  folder_.CopyShippedLanguages();
  MainForm->LanguageFileName = "English.ini";
  MainForm->LoadLanguage();
  //               action    period        time     descr  act  per  year    mon   day   h     m     r    params
  AddRow(0, {"x", "x", "07:05", "weekly", "2", "2", "0", "0", "3", "7", "5", "1", "0,9600,8,0,0,reboot"});
  // Row 1: act 1 gives the network device; per 3 is monthly and shows day 15 as a number.
  AddRow(1, {"x", "x", "12:00", "monthly", "1", "3", "0", "0", "15", "12", "0", "1", "Varnel,127.0.0.1,80,a,b"});
  // Row 2: per 4 is a single date built from year 2011, month 1 and day 5 as 2011-01-05, with
  // month and day padded to two digits.
  AddRow(0, {"x", "x", "23:59", "dated", "3", "4", "2011", "1", "5", "23", "59", "0", ""});
  // Row 3: act 9 gets the same computer text as act 3, and per 1, daily, shows no bracketed part.
  AddRow(1, {"x", "x", "00:00", "daily", "9", "1", "0", "0", "0", "0", "0", "1", ""});
  // Row 4: an empty act still gives the computer text; day 7 has no Week7 key, so the brackets
  // stay empty.
  AddRow(0, {"x", "x", "", "odd day", "", "2", "0", "0", "7", "", "", "", ""});
  // Returns the sub-items from `from` through `to` of one row, both ends included.
  const auto texts = [](int row, int from, int to) {
    std::vector<QString> out;
    for (int i = from; i <= to; ++i) out.push_back(TaskRowSubItem(MainForm->ListView1->topLevelItem(row), i));
    return out;
  };
  // Sub-items 2 to 12, which the reload must not touch, are kept to compare afterwards.
  const auto hidden_before = texts(0, 2, 12);

  MainForm->LanguageFileName = "ChineseGB.ini";
  MainForm->LoadLanguage();
  EXPECT_EQ(texts(0, 0, 1), (std::vector<QString>{"重启串口设备", "每周 (星期三)"}));
  EXPECT_EQ(texts(1, 0, 1), (std::vector<QString>{"重启网络设备", "每月 (15)"}));
  EXPECT_EQ(texts(2, 0, 1), (std::vector<QString>{"重启或关闭计算机", "仅一次 (2011-01-05)"}));
  EXPECT_EQ(texts(3, 0, 1), (std::vector<QString>{"重启或关闭计算机", "每天"}));
  EXPECT_EQ(texts(4, 0, 1), (std::vector<QString>{"重启或关闭计算机", "每周 ()"}));
  // Nothing else of a row changes.
  EXPECT_EQ(texts(0, 2, 12), hidden_before);
  // The row images are left as they were.
  EXPECT_EQ(TMainForm::RowImageIndex(MainForm->ListView1->topLevelItem(0)), 0);
  EXPECT_EQ(TMainForm::RowImageIndex(MainForm->ListView1->topLevelItem(1)), 1);
  // Sub-item 3, the description, keeps its text too.
  EXPECT_EQ(TaskRowSubItem(MainForm->ListView1->topLevelItem(1), 3), "monthly");
  EXPECT_EQ(MainForm->ListView1->topLevelItemCount(), 5);

  // Switching back relabels the same rows again from the same hidden fields.
  MainForm->LanguageFileName = "English.ini";
  MainForm->LoadLanguage();
  EXPECT_EQ(texts(0, 0, 1), (std::vector<QString>{"Restart serial device", "Every week (Wednesday)"}));
  EXPECT_EQ(texts(3, 0, 1), (std::vector<QString>{"Restart or turn off computer", "Every day"}));
}

}  // namespace
}  // namespace qv::desk
