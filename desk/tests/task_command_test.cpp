// The task commands as text and the wizard values of a new task or of a task
// row, without a window.
#include "desk/task_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qv::desk {
namespace {

// A fixed leap day, so every default and fallback date checked below is 2024-02-29 whatever day
// the tests run, and a row dated 2011-02-29 can be seen to fall back to it.
constexpr CalendarDate kToday{2024, 2, 29};

// Starts from the new-task defaults and picks action 3, the computer action; its command carries
// no parameters after the description, so an empty description gives the two trailing commas.
WizardState Computer() {
  WizardState s = NewTaskState(kToday);
  s.action = 3;
  return s;
}
// Action 2 is the serial action; with the new-task defaults its parameters come out as
// "0,9600,8,0,0,reboot,y".
WizardState Serial() {
  WizardState s = NewTaskState(kToday);
  s.action = 2;
  return s;
}
// Keeps the default action 1, the network one, and fills the four texts that page needs; the port
// stays at its default "80".
WizardState Network() {
  WizardState s = NewTaskState(kToday);
  s.remote_model = "Varnel R1";
  s.remote_address = "127.0.0.1";
  s.remote_user_name = "admin";
  s.remote_password = "secret";
  return s;
}

// Changes and returns a copy, so each table row can be one default state plus a single change,
// written inside the braced initializer.
template <typename F>
WizardState With(WizardState s, F change) {
  change(s);
  return s;
}

TEST(TaskCommandTest, AddTaskCarriesTheWizardValuesFieldByField) {
  // The command's fields in order are active, action, period, year, month, day, hour, minute,
  // restart flag, description, then the action's own parameters; a daily task leaves year, month
  // and day all 0.
  const struct {
    const char* name;
    WizardState state;
    const char* command;
  } cases[] = {
      {"computer defaults end with two commas", Computer(), "AddTask,1,3,1,0,0,0,0,0,1,,"},
      {"turning the computer off", With(Computer(), [](auto& s) { s.computer_restart = false; }),
       "AddTask,1,3,1,0,0,0,0,0,0,,"},
      {"serial defaults", Serial(), "AddTask,1,2,1,0,0,0,0,0,1,,0,9600,8,0,0,reboot,y"},
      {"network", Network(), "AddTask,1,1,1,0,0,0,0,0,1,,Varnel R1,127.0.0.1,80,admin,secret"},
      {"network and serial always restart",
       With(Network(), [](auto& s) { s.computer_restart = false; }),
       "AddTask,1,1,1,0,0,0,0,0,1,,Varnel R1,127.0.0.1,80,admin,secret"},
      {"network texts trimmed except the model, all escaped",
       With(Network(),
            [](auto& s) {
              // The model keeps its spaces but is escaped; the other four texts are trimmed of
              // spaces and tabs, and then a comma becomes "\," and a backslash becomes "\\".
              s.remote_model = " My,Model ";
              s.remote_address = " 127.0.0.2\t";
              s.remote_port = " 8080 ";
              s.remote_user_name = "\\root ";
              s.remote_password = " p,w ";
            }),
       "AddTask,1,1,1,0,0,0,0,0,1,, My\\,Model ,127.0.0.2,8080,\\\\root,p\\,w"},
      {"no model selected", With(Network(), [](auto& s) { s.remote_model = ""; }),
       "AddTask,1,1,1,0,0,0,0,0,1,,,127.0.0.1,80,admin,secret"},
      {"inactive", With(Computer(), [](auto& s) { s.active = false; }), "AddTask,0,3,1,0,0,0,0,0,1,,"},
      {"trimmed description with an escaped comma",
       With(Computer(), [](auto& s) { s.description = "  Switch, rack 2 \r\n"; }),
       "AddTask,1,3,1,0,0,0,0,0,1,Switch\\, rack 2,"},
      {"weekly on Sunday", With(Computer(), [](auto& s) { s.period = 2; }), "AddTask,1,3,2,0,0,0,0,0,1,,"},
      {"weekly on Saturday",
       With(Computer(),
            [](auto& s) {
              // A weekly task writes its week index, 6 here, into the day field; the month index 9
              // is not read for this period.
              s.period = 2;
              s.week_index = 6;
              s.month_index = 9;
            }),
       "AddTask,1,3,2,0,0,6,0,0,1,,"},
      {"monthly on the 31st",
       With(Computer(),
            [](auto& s) {
              // A monthly task writes the month index plus one, so index 30 becomes day 31; the
              // week index 4 is not read.
              s.period = 3;
              s.month_index = 30;
              s.week_index = 4;
            }),
       "AddTask,1,3,3,0,0,31,0,0,1,,"},
      {"on the fifth of January",
       With(Computer(),
            [](auto& s) {
              // Only period 4 writes the date; the next case shows that a year set under the daily
              // period still goes out as 0.
              s.period = 4;
              s.date_year = 2011;
              s.date_month = 1;
              s.date_day = 5;
            }),
       "AddTask,1,3,4,2011,1,5,0,0,1,,"},
      {"the date only counts for a dated task", With(Computer(), [](auto& s) { s.date_year = 2011; }),
       "AddTask,1,3,1,0,0,0,0,0,1,,"},
      {"hour and minute without leading zeros",
       With(Computer(),
            [](auto& s) {
              // Hour and minute go out as plain numbers, "7" and "5", with no leading zeros.
              s.hour = 7;
              s.minute = 5;
            }),
       "AddTask,1,3,1,0,0,0,7,5,1,,"},
  };
  // The case name goes into the failure message, so a mismatch names its row.
  for (const auto& c : cases) EXPECT_EQ(AddTaskCommand(c.state), c.command) << c.name;
}

TEST(TaskCommandTest, SerialCommandLinesKeepInnerEmptyLinesAndDropTrailingOnes) {
  // Lines are trimmed and escaped; lines that are blank after trimming are dropped from the end,
  // but kept as empty fields between kept lines. So {"reboot", "", "  y  ", "", "   "} gives
  // ",reboot,,y", and a memo of only blank lines adds nothing after the stop bits.
  const struct {
    std::vector<std::string> memo;
    const char* tail;  // after the stop-bits field
  } cases[] = {
      {{"reboot", "", "  y  ", "", "   "}, ",reboot,,y"},
      {{"", "", " "}, ""},
      {{}, ""},
      {{"\tenable", "reload\r"}, ",enable,reload"},
      {{"", "a,b", "c\\d"}, ",,a\\,b,c\\\\d"},
  };
  for (const auto& c : cases) {
    // The other serial fields are fixed, so only the tail differs. They follow the empty
    // description in this order: port 3, baud "115200", byte size "7", parity 2, stop bits 1.
    WizardState s = Serial();
    s.local_com = 3;
    s.local_baud_rate = "115200";
    s.local_byte_size = "7";
    s.local_parity = 2;
    s.local_stop_bits = 1;
    s.local_commands = c.memo;
    EXPECT_EQ(AddTaskCommand(s), std::string("AddTask,1,2,1,0,0,0,0,0,1,,3,115200,7,2,1") + c.tail) << c.tail;
  }
}

// ModifyTask puts the task index right after its name, followed by the same fields AddTask sends;
// the other three commands carry only the index.
TEST(TaskCommandTest, IndexCommandsAndModifyNameTheirTask) {
  EXPECT_EQ(ModifyTaskCommand(3, Computer()), "ModifyTask,3,1,3,1,0,0,0,0,0,1,,");
  EXPECT_EQ(ModifyTaskCommand(0, Serial()), "ModifyTask,0,1,2,1,0,0,0,0,0,1,,0,9600,8,0,0,reboot,y");
  EXPECT_EQ(DeleteTaskCommand(12), "DeleteTask,12");
  EXPECT_EQ(EnableTaskCommand(0), "EnableTask,0");
  EXPECT_EQ(DisableTaskCommand(7), "DisableTask,7");
}

TEST(TaskCommandTest, NewTaskStartsFromTheWizardDefaults) {
  const WizardState s = NewTaskState(kToday);
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.action, 1);
  EXPECT_EQ(s.period, 1);
  EXPECT_EQ(s.week_index, 0);
  EXPECT_EQ(s.month_index, 0);
  // The date of a new task is the date passed in, not the clock's.
  EXPECT_EQ((std::vector<int>{s.date_year, s.date_month, s.date_day}), (std::vector<int>{2024, 2, 29}));
  EXPECT_EQ(s.hour, 0);
  EXPECT_EQ(s.minute, 0);
  EXPECT_TRUE(s.computer_restart);
  EXPECT_EQ(s.description, "");
  EXPECT_EQ(s.remote_model, "");
  EXPECT_EQ(s.remote_address, "");
  EXPECT_EQ(s.remote_port, "80");
  EXPECT_EQ(s.remote_user_name, "");
  EXPECT_EQ(s.remote_password, "");
  EXPECT_EQ(s.local_com, 0);
  EXPECT_EQ(s.local_baud_rate, "9600");
  EXPECT_EQ(s.local_byte_size, "8");
  EXPECT_EQ(s.local_parity, 0);
  EXPECT_EQ(s.local_stop_bits, 0);
  // A new serial task starts with the two command lines "reboot" and "y".
  EXPECT_EQ(s.local_commands, (std::vector<std::string>{"reboot", "y"}));
}

// A task row's thirteen sub-items: texts 0..3, then action, period, year,
// month, day, hour, minute, computer restart and the parameters.
std::vector<std::string> Row(const std::string& action, const std::string& period, const std::string& year,
                             const std::string& month, const std::string& day, const std::string& hour,
                             const std::string& minute, const std::string& restart, const std::string& params,
                             const std::string& description = "desc") {
  // The first three sub-items stay empty in every row built here; sub-item 3 holds the
  // description.
  return {"", "", "", description, action, period, year, month, day, hour, minute, restart, params};
}

TEST(TaskRowStateTest, NetworkRowFillsThePageOfItsActionOnly) {
  // Action "1" is network. Period "2" is weekly, so day "3" becomes week index 3, while year "0"
  // leaves the date at today's. The parameters are split on unescaped commas and then unescaped:
  // "ad\,min" becomes "ad,min" and "s\\x" becomes "s\x".
  const WizardState s =
      TaskRowState(0, Row("1", "2", "0", "0", "3", "7", "5", "0", "varnel r1,127.0.0.1,8080,ad\\,min,s\\\\x"), kToday);
  // A first argument of 0 gives an active task; the serial test below passes 1 and gets an
  // inactive one.
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.action, 1);
  EXPECT_EQ(s.remote_model, "varnel r1");
  EXPECT_EQ(s.remote_address, "127.0.0.1");
  EXPECT_EQ(s.remote_port, "8080");
  EXPECT_EQ(s.remote_user_name, "ad,min");
  EXPECT_EQ(s.remote_password, "s\\x");
  EXPECT_TRUE(s.computer_restart) << "only a computer task reads the restart flag";
  EXPECT_EQ(s.period, 2);
  EXPECT_EQ(s.week_index, 3);
  EXPECT_EQ(s.month_index, 0);
  EXPECT_EQ(s.date_year, kToday.year);
  EXPECT_EQ(s.hour, 7);
  EXPECT_EQ(s.minute, 5);
  EXPECT_EQ(s.description, "desc");
  // The serial page keeps the new task's values.
  EXPECT_EQ(s.local_baud_rate, "9600");
  EXPECT_EQ(s.local_commands, (std::vector<std::string>{"reboot", "y"}));
}

TEST(TaskRowStateTest, SerialRowShowsEveryCommandLineUpToTheLastNonEmptyOne) {
  // Params "1,19200,7,2,1,a,,b" give port 1, baud "19200", byte size "7", parity 2, stop bits 1,
  // and the lines "a", "" and "b".
  const WizardState s = TaskRowState(1, Row("2", "1", "0", "0", "0", "4", "30", "1", "1,19200,7,2,1,a,,b"), kToday);
  EXPECT_FALSE(s.active);
  EXPECT_EQ(s.action, 2);
  EXPECT_EQ(s.local_com, 1);
  EXPECT_EQ(s.local_baud_rate, "19200");
  EXPECT_EQ(s.local_byte_size, "7");
  EXPECT_EQ(s.local_parity, 2);
  EXPECT_EQ(s.local_stop_bits, 1);
  EXPECT_EQ(s.local_commands, (std::vector<std::string>{"a", "", "b"}));
  // The network page was not read, so its port keeps the new task's "80".
  EXPECT_EQ(s.remote_port, "80");
  // Finish without a change sends the task's command lines back as they were.
  EXPECT_EQ(ModifyTaskCommand(2, s), "ModifyTask,2,0,2,1,0,0,0,4,30,1,desc,1,19200,7,2,1,a,,b");

  // After the five serial fields, empty fields at the end are dropped and empty fields between
  // lines are kept. Unlike the command, a row keeps each line's spaces, so " a " stays " a ".
  const struct {
    const char* params;
    std::vector<std::string> lines;
  } cases[] = {
      {"0,9600,8,0,0", {}},
      {"0,9600,8,0,0,", {}},
      {"0,9600,8,0,0,,,", {}},
      {"0,9600,8,0,0,x\\,y,z", {"x,y", "z"}},
      {"0,9600,8,0,0,,a", {"", "a"}},
      {"0,9600,8,0,0,a,,,b,,", {"a", "", "", "b"}},
      {"0,9600,8,0,0, a , ,b", {" a ", " ", "b"}},
  };
  for (const auto& c : cases) {
    // Only action "2" reads these parameters, and every other sub-item is fixed, so only the lines
    // vary.
    EXPECT_EQ(TaskRowState(0, Row("2", "1", "0", "0", "0", "0", "0", "1", c.params), kToday).local_commands, c.lines)
        << c.params;
  }
}

TEST(TaskRowStateTest, ComputerRowReadsItsRestartFlag) {
  EXPECT_FALSE(TaskRowState(0, Row("3", "1", "0", "0", "0", "0", "0", "0", ""), kToday).computer_restart);
  EXPECT_TRUE(TaskRowState(0, Row("3", "1", "0", "0", "0", "0", "0", "1", ""), kToday).computer_restart);
  // An action outside 1 to 3, here "9", is taken as 3, the computer action, and its restart comes
  // out false.
  const WizardState other = TaskRowState(0, Row("9", "1", "0", "0", "0", "0", "0", "0", ""), kToday);
  EXPECT_EQ(other.action, 3);
  EXPECT_FALSE(other.computer_restart);
}

TEST(TaskRowStateTest, PeriodValuesAndTheirFallbacks) {
  // Daily ignores the row's day and date and keeps the new task's. Weekly takes the day as a week
  // index 0..6, and anything beyond gives 0. Monthly takes the day minus one, so 15 gives 14; day
  // 0 or a non-number gives 0. Period "4", or any text other than 1 to 3, is a dated task, and a
  // date that does not exist gives today's.
  const struct {
    const char* name;
    std::vector<std::string> row;
    int period, week_index, month_index, year, month, day;
  } cases[] = {
      {"daily: weekday, day and date of a new task", Row("3", "1", "2011", "3", "4", "0", "0", "1", ""), 1, 0, 0,
       2024, 2, 29},
      {"weekly on Saturday", Row("3", "2", "0", "0", "6", "0", "0", "1", ""), 2, 6, 0, 2024, 2, 29},
      {"weekday beyond Saturday", Row("3", "2", "0", "0", "7", "0", "0", "1", ""), 2, 0, 0, 2024, 2, 29},
      {"monthly on the 15th", Row("3", "3", "0", "0", "15", "0", "0", "1", ""), 3, 0, 14, 2024, 2, 29},
      {"monthly, day not a number", Row("3", "3", "0", "0", "x", "0", "0", "1", ""), 3, 0, 0, 2024, 2, 29},
      {"monthly on day 0", Row("3", "3", "0", "0", "0", "0", "0", "1", ""), 3, 0, 0, 2024, 2, 29},
      {"on a date", Row("3", "4", "2011", "1", "5", "0", "0", "1", ""), 4, 0, 0, 2011, 1, 5},
      {"any other period is a date", Row("3", "x", "2012", "12", "31", "0", "0", "1", ""), 4, 0, 0, 2012, 12, 31},
      {"a date that does not exist", Row("3", "4", "2011", "2", "29", "0", "0", "1", ""), 4, 0, 0, 2024, 2, 29},
  };
  for (const auto& c : cases) {
    const WizardState s = TaskRowState(0, c.row, kToday);
    EXPECT_EQ(s.period, c.period) << c.name;
    EXPECT_EQ(s.week_index, c.week_index) << c.name;
    EXPECT_EQ(s.month_index, c.month_index) << c.name;
    EXPECT_EQ((std::vector<int>{s.date_year, s.date_month, s.date_day}), (std::vector<int>{c.year, c.month, c.day}))
        << c.name;
  }
}

TEST(TaskRowStateTest, NumbersThatAreNoneOrOutOfRangeFallBack) {
  // Hour and minute are packed into one number, hour*100+minute. Non-numbers give 0. Out-of-range
  // values are held at the top of the range, so 25 and 75 give 23 and 59, which packs to 2359.
  // Serial items that are out of range or not numbers give index 0: port 4 of 0..3, parity 5 of
  // 0..4, stop bits -1.
  const struct {
    const char* name;
    std::vector<std::string> row;
    std::function<void(const WizardState&)> check;
  } cases[] = {
      {"hour and minute not numbers", Row("3", "1", "0", "0", "0", "h", "", "1", ""),
       [](const WizardState& s) { EXPECT_EQ(s.hour * 100 + s.minute, 0); }},
      {"hour and minute beyond their range", Row("3", "1", "0", "0", "0", "25", "75", "1", ""),
       [](const WizardState& s) { EXPECT_EQ(s.hour * 100 + s.minute, 2359); }},
      {"serial item numbers that name no item", Row("2", "1", "0", "0", "0", "0", "0", "1", "4,9600,8,5,-1,r"),
       [](const WizardState& s) { EXPECT_EQ(s.local_com * 100 + s.local_parity * 10 + s.local_stop_bits, 0); }},
      {"serial item numbers that are not numbers", Row("2", "1", "0", "0", "0", "0", "0", "1", "x,9600,8,,y,r"),
       [](const WizardState& s) { EXPECT_EQ(s.local_com * 100 + s.local_parity * 10 + s.local_stop_bits, 0); }},
      {"unknown baud rate and byte size stay as text", Row("2", "1", "0", "0", "0", "0", "0", "1", "0,12345,9,0,0,r"),
       [](const WizardState& s) { EXPECT_EQ(s.local_baud_rate + "/" + s.local_byte_size, "12345/9"); }},
      {"a row with no sub-items", {},
       [](const WizardState& s) {
         // A row with no sub-items still gives a full state: action 3, period 4 (dated) with
         // today's date, and restart false.
         EXPECT_EQ(s.action, 3);
         EXPECT_EQ(s.period, 4);
         EXPECT_FALSE(s.computer_restart);
         EXPECT_EQ(s.date_year, 2024);
       }},
  };
  for (const auto& c : cases) {
    // The trace names the case inside the check lambda, which cannot see c.name.
    SCOPED_TRACE(c.name);
    c.check(TaskRowState(0, c.row, kToday));
  }
}

}  // namespace
}  // namespace qv::desk
