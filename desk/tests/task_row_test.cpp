/*
 * Tests how task data becomes the texts of a list row. ActionText, PeriodText and TimeText build
 * the visible texts from language keys. TaskRowFromLine splits a comma-separated record into an
 * image and kTaskRowSubItems sub-item texts, and TaskRowFromWizard builds the same texts from a
 * WizardState. WriteTaskRow and TaskRowSubItem put those texts on a QTreeWidgetItem and read them
 * back. Every text test shares one language profile built from text, so each expected string can
 * be traced to its key. Most checks are tables, with the input printed on failure.
 */
#include "desk/task_row.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include "components/record_line.h"
#include "desk/wizard_state.h"
#include "platform/profile_ini.h"

namespace qv::desk {
namespace {

const ProfileIni& Language() {
  // A function-local static, built on the first call and shared by every test after it. All keys
  // are in the ListView section.
  static const ProfileIni language = ProfileIni::FromText(
      "[ListView]\n"
      "Action1=Net\nAction2=Serial\nAction3=Computer\n"
      "Period1=Daily\nPeriod2=Weekly\nPeriod3=Monthly\nPeriod4=Once\n"
      "Week0=Sun\nWeek1=Mon\nWeek2=Tue\nWeek3=Wed\nWeek4=Thu\nWeek5=Fri\nWeek6=Sat\n");
  return language;
}

using SubItems = std::array<std::string, kTaskRowSubItems>;

// The action is matched as text and not parsed as a number: only "1" and "2" find their own keys,
// and "01", " 1", "", "x" and "4" all fall back to Action3.
TEST(TaskRowTextTest, ActionTextGivesAction3ForEverythingButOneAndTwo) {
  const struct {
    const char* action;
    const char* text;
  } cases[] = {{"1", "Net"}, {"2", "Serial"}, {"3", "Computer"}, {"4", "Computer"},
               {"", "Computer"}, {"x", "Computer"}, {"01", "Computer"}, {" 1", "Computer"}};
  for (const auto& c : cases) EXPECT_EQ(ActionText(Language(), c.action), c.text) << c.action;
}

// Traced: period "4", year "2011", month "1", day "5" gives Once with "2011-01-05", because the
// month and day are zero-filled and the parts are joined by dashes. Weekly looks the day up as
// Week<day>, so "7" and "" find no key and give empty brackets. Any period other than 1 to 3 is
// shown as Once.
TEST(TaskRowTextTest, PeriodTextZeroFillsOnlyTheDatesMonthAndDay) {
  const struct {
    const char *period, *year, *month, *day, *text;
  } cases[] = {
      {"1", "2011", "1", "5", "Daily"},
      {"2", "0", "0", "3", "Weekly (Wed)"},
      {"2", "0", "0", "0", "Weekly (Sun)"},
      {"2", "0", "0", "7", "Weekly ()"},   // no such weekday key
      {"2", "0", "0", "", "Weekly ()"},
      {"3", "0", "0", "5", "Monthly (5)"},  // the day of the month is not zero-filled
      {"3", "0", "0", "31", "Monthly (31)"},
      {"4", "2011", "1", "5", "Once (2011-01-05)"},
      {"4", "2011", "12", "31", "Once (2011-12-31)"},
      {"4", "7", "1", "5", "Once (7-01-05)"},  // the year never is
      {"", "2011", "1", "5", "Once (2011-01-05)"},
      {"x", "", "", "", "Once (--)"},
      {"4", "2011", "123", "x", "Once (2011-123-0x)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PeriodText(Language(), c.period, c.year, c.month, c.day), c.text) << c.period << " " << c.day;
  }
}

TEST(TaskRowTextTest, MissingKeysLeaveTheFixedPartsStanding) {
  // An empty profile: every text taken from a key is empty, while the brackets, spaces and dates
  // built by the code remain.
  const ProfileIni none;
  EXPECT_EQ(ActionText(none, "1"), "");
  EXPECT_EQ(PeriodText(none, "1", "0", "0", "0"), "");
  EXPECT_EQ(PeriodText(none, "2", "0", "0", "3"), " ()");
  EXPECT_EQ(PeriodText(none, "3", "0", "0", "5"), " (5)");
  EXPECT_EQ(PeriodText(none, "4", "2011", "1", "5"), " (2011-01-05)");
}

// ZeroFill adds a leading "0" only to text of exactly one character: "7" becomes "07" and "x"
// becomes "0x", while "" and "123" stay unchanged.
TEST(TaskRowTextTest, TimeTextZeroFillsTextsOfOneCharacter) {
  const struct {
    const char *hour, *minute, *text;
  } cases[] = {{"7", "5", "07:05"}, {"12", "0", "12:00"}, {"0", "59", "00:59"},
               {"", "", ":"},       {"123", "x", "123:0x"}};
  for (const auto& c : cases) EXPECT_EQ(TimeText(c.hour, c.minute), c.text) << c.hour << ":" << c.minute;
  EXPECT_EQ(ZeroFill(""), "");
  EXPECT_EQ(ZeroFill("10"), "10");
}

// Traced from the first case: the fields are active, action, period, year, month, day, hour,
// minute, restart and description, and the rest is the parameters. Sub-items 0 to 3 are the
// visible texts, 4 to 11 are fields 2 to 9 unchanged, and 12 holds the parameters. The description
// is unescaped, while the parameters keep their backslashes.
TEST(TaskRowFromLineTest, FillsTheVisibleTextsAndKeepsTheFieldsAsText) {
  const struct {
    std::string line;
    int image;
    SubItems sub_items;
  } cases[] = {
      {"1,1,2,0,0,3,7,5,1,Office\\, rack 2,Varnel,127.0.0.1,80,admin,p\\,w",
       0,
       {"Net", "Weekly (Wed)", "07:05", "Office, rack 2", "1", "2", "0", "0", "3", "7", "5", "1",
        "Varnel,127.0.0.1,80,admin,p\\,w"}},
      // Ten fields: no parameters.
      {"0,3,4,2011,1,5,12,0,0,Year end",
       1,
       {"Computer", "Once (2011-01-05)", "12:00", "Year end", "3", "4", "2011", "1", "5", "12", "0", "0", ""}},
      // A computer task as the service sends it: one empty parameter.
      {"1,3,3,2010,1,15,23,59,1,,",
       0,
       {"Computer", "Monthly (15)", "23:59", "", "3", "3", "2010", "1", "15", "23", "59", "1", ""}},
      // Odd fields stay as they came: nothing is converted or defaulted.
      {"true,x,2,0,0,9,007,,yes,d\\\\",
       1,
       {"Computer", "Weekly ()", "007:", "d\\", "x", "2", "0", "0", "9", "007", "", "yes", ""}},
      {"",
       1,
       {"Computer", "Once (--)", ":", "", "", "", "", "", "", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    const TaskRowTexts row = TaskRowFromLine(Language(), c.line);
    EXPECT_EQ(row.image, c.image) << c.line;
    EXPECT_EQ(row.sub_items, c.sub_items) << c.line;
  }
}

TEST(TaskRowFromLineTest, OnlyAnActiveFieldOfExactlyOneIsActive) {
  for (const char* active : {"0", "", "true", "01", " 1", "2"}) {
    // Every other active text, including "true", "01" and " 1", gives the inactive image.
    EXPECT_EQ(TaskRowFromLine(Language(), std::string(active) + ",3,1,0,0,0,1,1,1,d,").image, kInactiveRowImage)
        << active;
  }
  EXPECT_EQ(TaskRowFromLine(Language(), "1,3,1,0,0,0,1,1,1,d,").image, kActiveRowImage);
}

// The parameters stay escaped in sub-item 12 and are unescaped only by ExtractField. These calls
// count fields from 1: field 6 is "set a\,b", field 7 is empty, and field 8 is "reload\\now".
TEST(TaskRowFromLineTest, SerialCommandsKeepTheirEscapedCommas) {
  const TaskRowTexts row =
      TaskRowFromLine(Language(), "1,2,1,0,0,0,4,30,1,Switch,0,9600,8,0,0,set a\\,b,,reload\\\\now");
  EXPECT_EQ(row.sub_items[12], "0,9600,8,0,0,set a\\,b,,reload\\\\now");
  EXPECT_EQ(ExtractField(row.sub_items[12], 6), "set a,b");
  EXPECT_EQ(ExtractField(row.sub_items[12], 7), "");
  EXPECT_EQ(ExtractField(row.sub_items[12], 8), "reload\\now");
}

// A wizard set for a network task on a date; each case changes what it tests.
WizardState NetworkOnADate() {
  WizardState s;
  s.active = true;
  s.action = 1;
  s.period = 4;
  s.week_index = 4;
  s.month_index = 9;
  s.date_year = 2011;
  s.date_month = 1;
  s.date_day = 5;
  s.hour = 7;
  s.minute = 5;
  s.computer_restart = true;
  s.description = "  Night restart \t";
  s.remote_model = " My, model";
  s.remote_address = " 127.0.0.1 ";
  s.remote_port = "80 ";
  s.remote_user_name = "\tadmin";
  s.remote_password = " p\\w,1 ";
  s.local_com = 1;
  s.local_baud_rate = "9600";
  s.local_byte_size = "8";
  s.local_commands = {"reboot"};
  return s;
}

// Traced: weekly stores week_index as the day, monthly stores month_index plus 1 (0 gives 1 and 30
// gives 31), and only Once keeps the year, month and day. Daily and weekly write zeros. Period 0
// is written as period 4.
TEST(TaskRowFromWizardTest, PeriodsKeepOnlyTheDateFieldsTheyUse) {
  const struct {
    int period;
    int week_index;
    int month_index;
    const char* text;
    const char *period_field, *year, *month, *day;
  } cases[] = {
      {1, 4, 9, "Daily", "1", "0", "0", "0"},
      {2, 0, 9, "Weekly (Sun)", "2", "0", "0", "0"},
      {2, 6, 9, "Weekly (Sat)", "2", "0", "0", "6"},
      {2, -1, 9, "Weekly ()", "2", "0", "0", "-1"},  // no weekday chosen
      {3, 4, 0, "Monthly (1)", "3", "0", "0", "1"},
      {3, 4, 30, "Monthly (31)", "3", "0", "0", "31"},
      {4, 4, 9, "Once (2011-01-05)", "4", "2011", "1", "5"},
      {0, 4, 9, "Once (2011-01-05)", "4", "2011", "1", "5"},
  };
  for (const auto& c : cases) {
    WizardState s = NetworkOnADate();
    s.period = c.period;
    s.week_index = c.week_index;
    s.month_index = c.month_index;
    const TaskRowTexts row = TaskRowFromWizard(Language(), s);
    const auto& i = row.sub_items;
    EXPECT_EQ(i[1], c.text) << c.period;
    EXPECT_EQ((SubItems{i[5], i[6], i[7], i[8]}), (SubItems{c.period_field, c.year, c.month, c.day})) << c.period;
  }
}

// The address, port, user name, password and description are trimmed. The model keeps its leading
// space but has its comma escaped. The password " p\w,1 " is trimmed to "p\w,1" and escaped as
// "p\\w\,1", and ExtractField gives back the unescaped texts.
TEST(TaskRowFromWizardTest, ANetworkTaskTrimsItsFieldsButNotTheModel) {
  WizardState s = NetworkOnADate();
  s.computer_restart = false;  // the restart radio shows turn off
  const TaskRowTexts row = TaskRowFromWizard(Language(), s);
  EXPECT_EQ(row.image, kActiveRowImage);
  EXPECT_EQ(row.sub_items,
            (SubItems{"Net", "Once (2011-01-05)", "07:05", "Night restart", "1", "4", "2011", "1", "5", "7", "5", "0",
                      " My\\, model,127.0.0.1,80,admin,p\\\\w\\,1"}));
  EXPECT_EQ(ExtractField(row.sub_items[12], 1), " My, model");
  EXPECT_EQ(ExtractField(row.sub_items[12], 5), "p\\w,1");
}

// Parameters traced: COM index, baud rate, byte size, parity and stop bits, then the commands.
// Each command is trimmed and escaped, inner empty lines stay, and trailing lines that trim to
// empty are dropped.
TEST(TaskRowFromWizardTest, ASerialTaskKeepsInnerEmptyCommandLinesAndDropsTrailingOnes) {
  WizardState s = NetworkOnADate();
  s.action = 2;
  s.active = false;
  s.local_com = 3;
  s.local_baud_rate = " 115200";  // as the combo box shows it: not trimmed
  s.local_byte_size = "7";
  s.local_parity = 2;
  s.local_stop_bits = 1;
  s.local_commands = {"reboot", "", "  y  ", "set a,b", " \t", ""};
  const TaskRowTexts row = TaskRowFromWizard(Language(), s);
  EXPECT_EQ(row.image, kInactiveRowImage);
  EXPECT_EQ(row.sub_items[0], "Serial");
  EXPECT_EQ(row.sub_items[4], "2");
  // As the commands carry them: empty lines between others stay.
  EXPECT_EQ(row.sub_items[12], "3, 115200,7,2,1,reboot,,y,set a\\,b");

  s.local_commands = {"", " "};
  // Both lines trim to empty, so nothing follows the stop bits.
  EXPECT_EQ(TaskRowFromWizard(Language(), s).sub_items[12], "3, 115200,7,2,1");
}

TEST(TaskRowFromWizardTest, AComputerTaskHasNoParameters) {
  // Any action other than 1 or 2 is written as action 3 with no parameters. The restart field
  // follows computer_restart.
  for (int action : {3, 0, 9}) {
    WizardState s = NetworkOnADate();
    s.action = action;
    s.computer_restart = action != 9;
    s.period = 1;
    s.hour = 23;
    s.minute = 0;
    const TaskRowTexts row = TaskRowFromWizard(Language(), s);
    EXPECT_EQ(row.sub_items,
              (SubItems{"Computer", "Daily", "23:00", "Night restart", "3", "1", "0", "0", "0", "23", "0",
                        action != 9 ? "1" : "0", ""}))
        << action;
  }
}

TEST(WriteTaskRowTest, WritesEverySubItemInPlaceAndLeavesTheCaption) {
  // Five columns: the image's column and the four visible sub-items.
  QTreeWidget list;
  list.setColumnCount(5);
  auto* row = new QTreeWidgetItem(&list);
  row->setText(0, "caption");
  const TaskRowTexts first = TaskRowFromLine(Language(), "1,2,2,0,0,3,7,5,1,First,0,9600,8,0,0,reboot");
  WriteTaskRow(row, first, QIcon());
  const TaskRowTexts second = TaskRowFromLine(Language(), "0,3,1,0,0,0,12,0,0,Second,");
  // Written over a serial row, so every sub-item of the first write, including its parameters,
  // must be replaced.
  WriteTaskRow(row, second, QIcon());
  EXPECT_EQ(TaskRowImage(row), kInactiveRowImage);
  EXPECT_EQ(row->text(0), "caption");
  for (int i = 0; i < kTaskRowSubItems; ++i) {
    EXPECT_EQ(TaskRowSubItem(row, i).toStdString(), second.sub_items[static_cast<std::size_t>(i)]) << i;
  }
  // The visible sub-items are the four columns after the image's.
  EXPECT_EQ(row->text(1), "Computer");
  EXPECT_EQ(row->text(4), "Second");
  // The hidden sub-items add no columns.
  EXPECT_EQ(list.columnCount(), 5);
}

}  // namespace
}  // namespace qv::desk
