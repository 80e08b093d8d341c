// The pipe commands through a real socket against the module: each request
// goes from a raw client on a thread of its own to the module's pipe, whose
// handler runs on this (the main) thread while the test spins the event loop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "components/pipe_client.h"
#include "components/tests/pipe_test_support.h"
#include "service/qv_service.h"
#include "service/router_file.h"
#include "service/task_file.h"
#include "testing/failing_allocation.h"
#include "testing/fake_clock.h"
#include "testing/file_size_limit.h"
#include "testing/stderr_capture.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using pipetest::Await;
using pipetest::RawExchange;
using pipetest::WaitUntil;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using Lines = std::vector<std::string>;

constexpr const char* kKey = "12345678";

// Three tasks: an inactive computer task, an active network task of model
// Alpha and an inactive network task naming the model in other letter case,
// with a sixth parameter field.
const Lines kTasks = {
    "0,3,4,2010,12,31,23,59,0,Year end,",
    "1,1,1,2010,1,1,4,30,0,Net A,Alpha,127.0.0.1,80,admin,secret",
    "0,1,1,2010,1,1,5,0,0,Net\\, B,alpha,127.0.0.1,8080,root,pw,extra",
};
// Not sorted, as a loaded file may be; one user model's name holds a comma.
const Lines kRouters = {
    "0,Beta,/,/restart",
    "0,Alpha,/login,/reboot",
    "1,Gamma\\, Ltd,/a,/b",
};

std::string Joined(const std::string& head, const Lines& lines) {
  std::string text = head + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

struct Outcome {
  std::optional<std::string> reply;
  bool task_written = false;
  bool router_written = false;
};

// The module in a program folder of its own, listening in a pipe folder of
// its own.
class PipeCommandsTest : public ::testing::Test {
 protected:
  PipeCommandsTest() {
    fs::create_directory(dir_.File("app"));
    fs::create_directory(dir_.File("watch"));
    config_.key_file = dir_.File("key/machine.key");
    config_.router_file_key = kKey;
    config_.pipe_directory = dir_.File("pipe");
  }

  std::string AppFile(const std::string& name) const { return dir_.File("app") + "/" + name; }
  std::string PipePath() const { return config_.pipe_directory + "/Quorvane"; }

  // Writes both files (a list of nullopt: no file) and starts the module.
  void Start(const std::optional<Lines>& tasks = kTasks, const std::optional<Lines>& routers = kRouters) {
    if (tasks) {
      std::string text;
      for (const std::string& line : *tasks) text += line + "\r\n";
      WriteFile(AppFile("Task.qvt"), text);
    }
    std::string error;
    if (routers) {
      ASSERT_TRUE(SaveRouterFile(AppFile("Router.qvi"), *routers, kKey, &error)) << error;
    }
    ServiceOptions options{dir_.File("app"), config_};
    options.clock = &clock_;  // stands still: the timer never ticks during a test
    service_ = std::make_unique<TQVService>(std::move(options));
    ASSERT_TRUE(service_->ServiceCreate(&error)) << error;
    ASSERT_TRUE(service_->ServiceStart(&error)) << error;
    ASSERT_TRUE(service_->QLPipeServer1().Active());
    ASSERT_TRUE(WaitUntil([this] { return fs::exists(PipePath()); }));
  }

  // One request through the pipe; the reply text, or nullopt when none came.
  std::optional<std::string> Send(const std::string& request) {
    auto future = RawExchange(PipePath(), PipeFrame::Encode(request));
    const pipetest::RawOutcome outcome = Await(future);
    if (!outcome.reply) return std::nullopt;
    return PipeFrame::TextOf(outcome.reply->data() + 4, outcome.reply->size() - 4);
  }

  // One request, and which data files it replaced. A replaced file is a new
  // file (the writer renames a whole new file into place), so a hard link
  // made before the request still names the old one.
  Outcome Command(const std::string& request) {
    const bool had_tasks = Mark("Task.qvt");
    const bool had_routers = Mark("Router.qvi");
    Outcome outcome;
    outcome.reply = Send(request);
    outcome.task_written = Replaced("Task.qvt", had_tasks);
    outcome.router_written = Replaced("Router.qvi", had_routers);
    return outcome;
  }

  // What the files hold now, read back as the service would read them.
  Lines TaskFileLines() {
    DataProtector protector(config_.key_file);
    std::vector<QVTaskRecord> tasks;
    bool any_active = false;
    std::string error;
    EXPECT_TRUE(LoadTaskFile(AppFile("Task.qvt"), protector, &tasks, &any_active, &error)) << error;
    Lines lines;
    for (const QVTaskRecord& task : tasks) lines.push_back(TaskLine(task));
    return lines;
  }
  Lines RouterFileLines() {
    Lines lines;
    std::string error;
    EXPECT_TRUE(LoadRouterFile(AppFile("Router.qvi"), kKey, &lines, &error)) << error;
    return lines;
  }
  Lines MemoryTaskLines() {
    Lines lines;
    for (const QVTaskRecord& task : service_->Tasks()) lines.push_back(TaskLine(task));
    return lines;
  }

  // Memory and both files hold the same lists.
  void ExpectFilesMatchMemory(const std::string& what) {
    EXPECT_EQ(TaskFileLines(), MemoryTaskLines()) << what;
    EXPECT_EQ(RouterFileLines(), service_->Routers()) << what;
  }

  TempDir dir_;
  QvConfig config_;
  testing::FakeClock clock_{FromLocal(2026, 3, 2, 7, 14, 30)};
  std::unique_ptr<TQVService> service_;

 private:
  bool Mark(const std::string& name) {
    const std::string link = dir_.File("watch") + "/" + name;
    fs::remove(link);
    if (!fs::exists(AppFile(name))) return false;
    fs::create_hard_link(AppFile(name), link);
    return true;
  }
  bool Replaced(const std::string& name, bool existed) const {
    if (!fs::exists(AppFile(name))) return false;
    return !existed || !fs::equivalent(AppFile(name), dir_.File("watch") + "/" + name);
  }
};

// One request on the three tasks and three models above: its reply, the
// files it writes and the lists afterwards.
struct Case {
  std::string request;
  std::string reply;
  bool task_written;
  bool router_written;
  Lines tasks_after;
  Lines routers_after;
};

// Names the case by its request, in characters any test runner accepts.
void PrintTo(const Case& c, std::ostream* os) {
  std::string name;
  for (char ch : c.request) name += std::isalnum(static_cast<unsigned char>(ch)) || ch == ',' || ch == '-' ? ch : '.';
  *os << (name.empty() ? "(empty)" : name);
}

class PipeCommandsTableTest : public PipeCommandsTest {
 public:
  void Run(const Case& c) {
    Start();
    // The list's text is built before the command: the list after it shows
    // that the command let that text go.
    ASSERT_EQ(Send("GetAllTask"), Joined("GetAllTask,3", kTasks));
    const Outcome outcome = Command(c.request);
    ASSERT_TRUE(outcome.reply) << c.request;
    EXPECT_EQ(*outcome.reply, c.reply) << c.request;
    EXPECT_EQ(outcome.task_written, c.task_written) << c.request;
    EXPECT_EQ(outcome.router_written, c.router_written) << c.request;
    EXPECT_EQ(MemoryTaskLines(), c.tasks_after) << c.request;
    EXPECT_EQ(service_->Routers(), c.routers_after) << c.request;
    // The next GetAllTask shows the lists as they are now.
    EXPECT_EQ(Send("GetAllTask"), Joined("GetAllTask," + std::to_string(c.tasks_after.size()), c.tasks_after));
    // Whatever was written, the files and memory agree.
    ExpectFilesMatchMemory(c.request);
  }
};

Lines With(Lines lines, std::size_t index, const std::string& line) {
  lines[index] = line;
  return lines;
}

Lines Without(Lines lines, std::size_t index) {
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
  return lines;
}

Lines Plus(Lines lines, const std::string& line) {
  lines.push_back(line);
  return lines;
}

const std::string kT0Active = "1,3,4,2010,12,31,23,59,0,Year end,";
const std::string kT2Active = "1,1,1,2010,1,1,5,0,0,Net\\, B,alpha,127.0.0.1,8080,root,pw,extra";
const std::string kT1Inactive = "0,1,1,2010,1,1,4,30,0,Net A,Alpha,127.0.0.1,80,admin,secret";
// What AddTask and ModifyTask build from no fields at all.
const std::string kDefaults = "0,1,1,2010,1,1,1,1,0,,";

class TaskCommandsTest : public PipeCommandsTableTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TaskCommandsTest, RepliesWritesAndLists) { Run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Commands, TaskCommandsTest,
    ::testing::Values(
        // Lists and unknown names: nothing changes, nothing is written.
        Case{"GetAllTask", "GetAllTask,3\r\n" + kTasks[0] + "\r\n" + kTasks[1] + "\r\n" + kTasks[2] + "\r\n",
             false, false, kTasks, kRouters},
        Case{"GetAllTask,more,fields", "GetAllTask,3\r\n" + kTasks[0] + "\r\n" + kTasks[1] + "\r\n" + kTasks[2] + "\r\n",
             false, false, kTasks, kRouters},
        Case{"getalltask", "", false, false, kTasks, kRouters},
        Case{"ENABLETASK,0", "", false, false, kTasks, kRouters},
        Case{"", "", false, false, kTasks, kRouters},
        Case{"NoSuchCommand,1,2", "", false, false, kTasks, kRouters},
        // EnableTask: indexes as read, in plain decimal.
        Case{"EnableTask,0", "EnableTask,0,01", true, false, With(kTasks, 0, kT0Active), kRouters},
        Case{"EnableTask,002", "EnableTask,2,01", true, false, With(kTasks, 2, kT2Active), kRouters},
        Case{"EnableTask,007", "EnableTask,7,00", false, false, kTasks, kRouters},
        Case{"EnableTask,3", "EnableTask,3,00", false, false, kTasks, kRouters},
        Case{"EnableTask,-1", "EnableTask,-1,00", false, false, kTasks, kRouters},
        Case{"EnableTask", "EnableTask,0,01", true, false, With(kTasks, 0, kT0Active), kRouters},
        Case{"EnableTask,abc", "EnableTask,0,01", true, false, With(kTasks, 0, kT0Active), kRouters},
        Case{"EnableTask,0\\", "EnableTask,0,01", true, false, With(kTasks, 0, kT0Active), kRouters},
        // DisableTask: "00" in both outcomes; only a valid index writes.
        Case{"DisableTask,1", "DisableTask,1,00", true, false, With(kTasks, 1, kT1Inactive), kRouters},
        Case{"DisableTask,0", "DisableTask,0,00", true, false, kTasks, kRouters},
        Case{"DisableTask,5", "DisableTask,5,00", false, false, kTasks, kRouters},
        Case{"DisableTask,-2", "DisableTask,-2,00", false, false, kTasks, kRouters},
        // AddTask: always added at the end, from defaults where fields lack.
        Case{"AddTask", "AddTask,01", true, false, Plus(kTasks, kDefaults), kRouters},
        Case{"AddTask,1,2,2,0,0,1,4,30,0,Switch\\, rack 2,0,9600,8,0,0,enable,,reload", "AddTask,01", true, false,
             Plus(kTasks, "1,2,2,0,0,1,4,30,0,Switch\\, rack 2,0,9600,8,0,0,enable,,reload"), kRouters},
        Case{"AddTask,x,y,z,65537", "AddTask,01", true, false, Plus(kTasks, "0,1,1,1,1,1,1,1,0,,"), kRouters},
        // DeleteTask: the tasks after it move up.
        Case{"DeleteTask,0", "DeleteTask,0,01", true, false, Without(kTasks, 0), kRouters},
        Case{"DeleteTask,2", "DeleteTask,2,01", true, false, Without(kTasks, 2), kRouters},
        Case{"DeleteTask,3", "DeleteTask,3,00", false, false, kTasks, kRouters},
        Case{"DeleteTask,-1", "DeleteTask,-1,00", false, false, kTasks, kRouters},
        // ModifyTask: in place, parameters from field 13 on.
        Case{"ModifyTask,1,0,3,1,2010,1,1,6,15,1,Reboot,", "ModifyTask,1,01", true, false,
             With(kTasks, 1, "0,3,1,2010,1,1,6,15,1,Reboot,"), kRouters},
        Case{"ModifyTask,01", "ModifyTask,1,01", true, false, With(kTasks, 1, kDefaults), kRouters},
        Case{"ModifyTask,3,1,3,1,2010,1,1,6,15,1,Reboot,", "ModifyTask,3,00", false, false, kTasks, kRouters},
        Case{"ModifyTask,-1,1,3,1,2010,1,1,6,15,1,Reboot,", "ModifyTask,-1,00", false, false, kTasks, kRouters}));

class RouterCommandsTest : public PipeCommandsTableTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RouterCommandsTest, RepliesWritesAndLists) { Run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Commands, RouterCommandsTest,
    ::testing::Values(
        // The list as held, fields still escaped, unsorted.
        Case{"GetAllRouter", Joined("GetAllRouter,3", kRouters), false, false, kTasks, kRouters},
        Case{"getallrouter", "", false, false, kTasks, kRouters},
        // AddRouter: empty fields, paths made absolute, duplicates, sorting.
        Case{"AddRouter, \t ,/a,/b", "AddRouter,00", false, false, kTasks, kRouters},
        Case{"AddRouter,Delta,/a,", "AddRouter,00", false, false, kTasks, kRouters},
        Case{"AddRouter,Delta", "AddRouter,00", false, false, kTasks, kRouters},
        Case{"AddRouter,bETA,/a,/b", "AddRouter,02", false, false, kTasks, kRouters},
        Case{"AddRouter, gamma\\, ltd ,/a,/b", "AddRouter,02", false, false, kTasks, kRouters},
        Case{"AddRouter,  Delta  , login.htm ,/reboot.htm", "AddRouter,01", false, true, kTasks,
             {"0,Alpha,/login,/reboot", "0,Beta,/,/restart", "1,Delta,/login.htm,/reboot.htm",
              "1,Gamma\\, Ltd,/a,/b"}},
        Case{"AddRouter,aardvark\\, Inc,/l,/r", "AddRouter,01", false, true, kTasks,
             {"0,Alpha,/login,/reboot", "0,Beta,/,/restart", "1,aardvark\\, Inc,/l,/r", "1,Gamma\\, Ltd,/a,/b"}},
        // DeleteRouter: a model a task uses stays (inactive tasks count);
        // the others keep their order.
        Case{"DeleteRouter,1", "DeleteRouter,02", false, false, kTasks, kRouters},
        Case{"DeleteRouter,0", "DeleteRouter,01", false, true, kTasks, Without(kRouters, 0)},
        Case{"DeleteRouter,abc", "DeleteRouter,01", false, true, kTasks, Without(kRouters, 0)},
        Case{"DeleteRouter,2", "DeleteRouter,01", false, true, kTasks, Without(kRouters, 2)},
        Case{"DeleteRouter,3", "DeleteRouter,00", false, false, kTasks, kRouters},
        Case{"DeleteRouter,-1", "DeleteRouter,00", false, false, kTasks, kRouters},
        // ModifyRouter of a model no task uses: only Router.qvi.
        Case{"ModifyRouter,0,Beta,x,/y", "ModifyRouter,01", false, true, kTasks,
             {"0,Alpha,/login,/reboot", "1,Beta,/x,/y", "1,Gamma\\, Ltd,/a,/b"}},
        Case{"ModifyRouter,0,ALPHA,/x,/y", "ModifyRouter,02", false, false, kTasks, kRouters},
        Case{"ModifyRouter,0, ,/x,/y", "ModifyRouter,00", false, false, kTasks, kRouters},
        Case{"ModifyRouter,0,Beta,/x", "ModifyRouter,00", false, false, kTasks, kRouters},
        Case{"ModifyRouter,3,Beta,/x,/y", "ModifyRouter,00", false, false, kTasks, kRouters},
        Case{"ModifyRouter,-1,Beta,/x,/y", "ModifyRouter,00", false, false, kTasks, kRouters},
        // A rename reaches both network tasks of the model (case ignored),
        // keeps their first five fields and writes both files.
        Case{"ModifyRouter,1,Omega\\, Pro,/l,/r", "ModifyRouter,01", true, true,
             {kTasks[0], "1,1,1,2010,1,1,4,30,0,Net A,Omega\\, Pro,127.0.0.1,80,admin,secret",
              "0,1,1,2010,1,1,5,0,0,Net\\, B,Omega\\, Pro,127.0.0.1,8080,root,pw"},
             {"0,Beta,/,/restart", "1,Gamma\\, Ltd,/a,/b", "1,Omega\\, Pro,/l,/r"}},
        // Only the letter case changes: the tasks still take the name.
        Case{"ModifyRouter,001,ALPHA,login,reboot", "ModifyRouter,01", true, true,
             {kTasks[0], "1,1,1,2010,1,1,4,30,0,Net A,ALPHA,127.0.0.1,80,admin,secret",
              "0,1,1,2010,1,1,5,0,0,Net\\, B,ALPHA,127.0.0.1,8080,root,pw"},
             {"0,Beta,/,/restart", "1,ALPHA,/login,/reboot", "1,Gamma\\, Ltd,/a,/b"}}));

TEST_F(PipeCommandsTest, EmptyListsAnswerWithACountOfZeroAndOneLineBreak) {
  Start(std::nullopt, std::nullopt);
  EXPECT_EQ(Send("GetAllTask"), "GetAllTask,0\r\n");
  EXPECT_EQ(Send("GetAllRouter"), "GetAllRouter,0\r\n");
  EXPECT_EQ(Send("EnableTask"), "EnableTask,0,00");
  EXPECT_EQ(Send("DeleteRouter"), "DeleteRouter,00");
  EXPECT_FALSE(fs::exists(AppFile("Task.qvt")));
  EXPECT_FALSE(fs::exists(AppFile("Router.qvi")));
  // The first successful command creates its file.
  EXPECT_EQ(Send("AddRouter,M,/l,/r"), "AddRouter,01");
  EXPECT_EQ(RouterFileLines(), Lines{"1,M,/l,/r"});
  EXPECT_FALSE(fs::exists(AppFile("Task.qvt")));
}

TEST_F(PipeCommandsTest, CommandsInSequenceKeepIndexesAndFilesInStep) {
  Start();
  EXPECT_EQ(Send("DeleteTask,0"), "DeleteTask,0,01");
  // The former tasks 1 and 2 are now 0 and 1.
  EXPECT_EQ(Send("GetAllTask"), Joined("GetAllTask,2", {kTasks[1], kTasks[2]}));
  EXPECT_EQ(Send("ModifyTask,1,1,3,1,2010,1,1,6,15,1,Reboot,"), "ModifyTask,1,01");
  EXPECT_EQ(Send("GetAllTask"), Joined("GetAllTask,2", {kTasks[1], "1,3,1,2010,1,1,6,15,1,Reboot,"}));
  // Only task 0 still uses Alpha now.
  EXPECT_EQ(Send("ModifyRouter,1,Zed,/z,/z"), "ModifyRouter,01");
  EXPECT_EQ(Send("DeleteRouter,2"), "DeleteRouter,02") << "sorted: Zed is last and task 0 uses it";
  EXPECT_EQ(Send("DeleteTask,0"), "DeleteTask,0,01");
  EXPECT_EQ(Send("DeleteRouter,2"), "DeleteRouter,01");
  ExpectFilesMatchMemory("after the sequence");
  EXPECT_EQ(TaskFileLines(), Lines{"1,3,1,2010,1,1,6,15,1,Reboot,"});
  EXPECT_EQ(RouterFileLines(), (Lines{"0,Beta,/,/restart", "1,Gamma\\, Ltd,/a,/b"}));
}

// A start reads the task file again; the pipe answers with the list read.
TEST_F(PipeCommandsTest, NewStartAnswersWithTheListReadAgain) {
  Start();
  ASSERT_EQ(Send("GetAllTask"), Joined("GetAllTask,3", kTasks));
  WriteFile(AppFile("Task.qvt"), kTasks[1] + "\r\n");
  std::string error;
  ASSERT_TRUE(service_->ServiceStart(&error)) << error;
  EXPECT_EQ(Send("GetAllTask"), Joined("GetAllTask,1", {kTasks[1]}));
}

TEST_F(PipeCommandsTest, PasswordsTravelPlainAndAreStoredProtected) {
  Start();
  EXPECT_EQ(Send("AddTask,0,1,1,2010,1,1,1,1,0,web,M,127.0.0.1,80,u,p\\,w"), "AddTask,01");
  EXPECT_NE(Send("GetAllTask").value_or("").find(",M,127.0.0.1,80,u,p\\,w\r\n"), std::string::npos);
  const std::string file = ReadFile(AppFile("Task.qvt"));
  EXPECT_EQ(file.find("p\\,w"), std::string::npos) << file;
  EXPECT_EQ(file.find("secret"), std::string::npos) << "saving protects every network password";
  ExpectFilesMatchMemory("after AddTask");
}

TEST_F(PipeCommandsTest, RealClientComponentGetsTheReplyOnTheMainThread) {
  Start();
  TQLPipeClient client(config_);
  client.SetPipeName("Quorvane");
  std::optional<std::string> received;
  client.SetOnEventClientReceive(
      [&](TQLPipeClient*, const std::string& text, const std::string&, const std::string&) { received = text; });
  // SendString waits for the ready byte, which the listener thread sends
  // without the main thread's help.
  ASSERT_TRUE(client.SendString("EnableTask,2"));
  ASSERT_TRUE(WaitUntil([&] { return received.has_value(); }));
  EXPECT_EQ(*received, "EnableTask,2,01");
  EXPECT_TRUE(service_->Tasks()[2].Active);
}

// ------------------------------------------------------------ timer rule

TEST_F(PipeCommandsTest, TaskCommandsSwitchTheTimerOnOnlyForAnActiveTask) {
  Start(Lines{"0,3,1,2010,1,1,4,0,1,off,"});
  ASSERT_FALSE(service_->TaskTimer().isActive());
  struct Step {
    const char* request;
    const char* reply;
    bool timer_on;
  } steps[] = {
      {"AddTask,0,3", "AddTask,01", false},        // an inactive task
      {"EnableTask,5", "EnableTask,5,00", false},  // refused
      {"AddRouter,M,/l,/r", "AddRouter,01", false},
      {"ModifyTask,0,0,3", "ModifyTask,0,01", false},
      {"AddTask,1,3", "AddTask,01", true},  // an active task
      {"DisableTask,2", "DisableTask,2,00", true},  // no command switches it off
      {"DeleteTask,2", "DeleteTask,2,01", true},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Send(step.request), step.reply) << step.request;
    EXPECT_EQ(service_->TaskTimer().isActive(), step.timer_on) << step.request;
  }
}

class TimerOnTest : public PipeCommandsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TimerOnTest, CommandMakingATaskActiveSwitchesTheTimerOn) {
  Start(Lines{"0,3,1,2010,1,1,4,0,1,off,"});
  ASSERT_FALSE(service_->TaskTimer().isActive());
  EXPECT_NE(Send(GetParam()), std::nullopt);
  EXPECT_TRUE(service_->TaskTimer().isActive());
}

INSTANTIATE_TEST_SUITE_P(Commands, TimerOnTest, ::testing::Values("EnableTask,0", "ModifyTask,0,1,3", "AddTask,1"));

TEST_F(PipeCommandsTest, RunningTimerKeepsItsMinute) {
  Start();
  ASSERT_TRUE(service_->TaskTimer().isActive());
  const int before = service_->TaskTimer().remainingTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(Send("EnableTask,0"), "EnableTask,0,01");
  EXPECT_TRUE(service_->TaskTimer().isActive());
  EXPECT_LT(service_->TaskTimer().remainingTime(), before) << "the timer was started again";
}

TEST_F(PipeCommandsTest, PausedServiceServesOneMoreClientButKeepsTheTimerOff) {
  Start(Lines{"0,3,1,2010,1,1,4,0,1,off,"});
  service_->Control(ServiceControl::kPause);
  EXPECT_FALSE(service_->QLPipeServer1().Active());
  // The listener still serves the next client, then ends.
  EXPECT_EQ(Send("EnableTask,0"), "EnableTask,0,01");
  EXPECT_TRUE(service_->Tasks()[0].Active);
  EXPECT_FALSE(service_->TaskTimer().isActive()) << "no task may start while paused";
  EXPECT_TRUE(WaitUntil([this] { return !fs::exists(PipePath()); })) << "the pipe closes after that client";
  EXPECT_EQ(WaitForPipeInstance(PipePath(), 2000, nullptr), nullptr);

  service_->Control(ServiceControl::kContinue);
  EXPECT_TRUE(service_->QLPipeServer1().Active());
  EXPECT_TRUE(service_->TaskTimer().isActive());
  ASSERT_TRUE(WaitUntil([this] { return fs::exists(PipePath()); }));
  EXPECT_EQ(Send("GetAllTask"), Joined("GetAllTask,1", {"1,3,1,2010,1,1,4,0,1,off,"}));
}

// ------------------------------------------------- files that cannot be written

// With writes to regular files failing (a full disk), every changing command
// is refused, memory stays as it was and both files are left untouched.
TEST_F(PipeCommandsTest, UnwritableFileUndoesTheCommandAndRefusesIt) {
  Start(Lines{kTasks[0], kTasks[2]});
  const std::string task_file = ReadFile(AppFile("Task.qvt"));
  const std::string router_file = ReadFile(AppFile("Router.qvi"));
  const std::optional<std::string> tasks_before = Send("GetAllTask");
  const std::optional<std::string> routers_before = Send("GetAllRouter");
  ASSERT_TRUE(tasks_before && routers_before) << "the service did not answer";
  struct Refusal {
    const char* request;
    const char* reply;
  } refusals[] = {
      {"EnableTask,0", "EnableTask,0,00"},
      {"DisableTask,0", "DisableTask,0,03"},
      {"AddTask,1,3", "AddTask,00"},
      {"DeleteTask,0", "DeleteTask,0,00"},
      {"ModifyTask,1,1,3,1,2010,1,1,6,15,1,Reboot,", "ModifyTask,1,00"},
      {"AddRouter,Delta,/l,/r", "AddRouter,00"},
      {"DeleteRouter,0", "DeleteRouter,00"},
      {"ModifyRouter,0,Beta2,/l,/r", "ModifyRouter,00"},
      {"ModifyRouter,1,Omega,/l,/r", "ModifyRouter,00"},  // renames the model of task 1
  };
  for (const Refusal& r : refusals) {
    std::optional<std::string> reply;
    {
      testing::FileSizeLimit full_disk(1);
      reply = Send(r.request);
    }
    EXPECT_EQ(reply, r.reply) << r.request;
    EXPECT_EQ(Send("GetAllTask"), tasks_before) << r.request;
    EXPECT_EQ(Send("GetAllRouter"), routers_before) << r.request;
    EXPECT_EQ(ReadFile(AppFile("Task.qvt")), task_file) << r.request;
    EXPECT_EQ(ReadFile(AppFile("Router.qvi")), router_file) << r.request;
    EXPECT_FALSE(service_->TaskTimer().isActive()) << r.request << ": a refused command leaves the timer";
  }
  // With room again the same commands go through.
  EXPECT_EQ(Send("EnableTask,0"), "EnableTask,0,01");
  EXPECT_TRUE(service_->TaskTimer().isActive());
  ExpectFilesMatchMemory("after the disk has room again");
}

// A rename whose Router.qvi was written but whose Task.qvt was not: both
// lists go back, and Router.qvi is written back too, so that the files still
// name the same models as each other and as memory.
TEST_F(PipeCommandsTest, RenameWhoseTaskFileFailsPutsRouterFileBack) {
  // Task.qvt is far larger than Router.qvi: a limit between the two lets
  // only the router-model file be written.
  const std::string long_text(6000, 'x');
  Start(Lines{"1,1,1,2010,1,1,4,30,0," + long_text + ",Alpha,127.0.0.1,80,admin,secret"});
  const std::string task_file = ReadFile(AppFile("Task.qvt"));
  const std::optional<std::string> tasks_before = Send("GetAllTask");
  const std::optional<std::string> routers_before = Send("GetAllRouter");
  ASSERT_TRUE(tasks_before && routers_before) << "the service did not answer";
  ASSERT_GT(task_file.size(), 4096u);
  ASSERT_LT(ReadFile(AppFile("Router.qvi")).size(), 1024u);

  Outcome outcome;
  {
    testing::FileSizeLimit small_disk(4096);
    outcome = Command("ModifyRouter,1,Omega,/l,/r");
  }
  EXPECT_EQ(outcome.reply, "ModifyRouter,00");
  EXPECT_TRUE(outcome.router_written) << "written with the change, then again without it";
  EXPECT_FALSE(outcome.task_written);
  EXPECT_EQ(Send("GetAllTask"), tasks_before);
  EXPECT_EQ(Send("GetAllRouter"), routers_before);
  EXPECT_EQ(ReadFile(AppFile("Task.qvt")), task_file);
  ExpectFilesMatchMemory("after the failed rename");
  EXPECT_EQ(RouterFileLines(), kRouters);

  // The same rename goes through once there is room.
  EXPECT_EQ(Send("ModifyRouter,1,Omega,/l,/r"), "ModifyRouter,01");
  EXPECT_EQ(service_->Tasks()[0].Params, "Omega,127.0.0.1,80,admin,secret");
  ExpectFilesMatchMemory("after the rename");
}

// ------------------------------------------------- commands that cannot finish

// A command that changes the lists, and what it answers done and refused.
struct ChangingCommand {
  const char* request;
  const char* done;
  const char* refused;
  bool seals;  // its save seals a password (the tasks' file is written)
};

const ChangingCommand kChangingCommands[] = {
    {"EnableTask,0", "EnableTask,0,01", "EnableTask,0,00", true},
    {"DisableTask,1", "DisableTask,1,00", "DisableTask,1,03", true},
    {"AddTask,1,1,1,2030,1,1,3,0,0,net,Alpha,127.0.0.1,80,u,pw", "AddTask,01", "AddTask,00", true},
    {"DeleteTask,0", "DeleteTask,0,01", "DeleteTask,0,00", true},
    {"ModifyTask,1,1,1,1,2010,1,1,4,30,0,Net A,Alpha,127.0.0.1,80,admin,changed", "ModifyTask,1,01",
     "ModifyTask,1,00", true},
    {"ModifyRouter,1,Omega,/l,/r", "ModifyRouter,01", "ModifyRouter,00", true},  // the model of tasks 1 and 2
    {"AddRouter,Delta,/l,/r", "AddRouter,01", "AddRouter,00", false},
    {"DeleteRouter,0", "DeleteRouter,01", "DeleteRouter,00", false},
};

class UnfinishedCommandTest : public PipeCommandsTest {
 protected:
  // The lists as the pipe gives them, the files as they stand and whether
  // the task timer runs.
  struct State {
    std::optional<std::string> task_list, router_list;
    std::string task_file;
    Lines router_lines;
    bool timer_on;
    bool operator==(const State&) const = default;
  };
  State Now() {
    return {Send("GetAllTask"), Send("GetAllRouter"), ReadFile(AppFile("Task.qvt")), RouterFileLines(),
            service_->TaskTimer().isActive()};
  }

  // One request; its reply and what stderr said meanwhile.
  std::pair<std::optional<std::string>, std::string> SendCapturingStderr(const std::string& request) {
    testing::StderrCapture capture;
    std::optional<std::string> reply = Send(request);
    return {reply, capture.Take()};
  }

  // A refused command: its reply, one line on stderr naming it and `cause`,
  // the lists and the files as `before`.
  void ExpectRefused(const ChangingCommand& c, const std::optional<std::string>& reply, const std::string& err,
                     const std::string& cause, const State& before, const std::string& what) {
    EXPECT_EQ(reply, c.refused) << what;
    const std::string command = ExtractField(c.request, 1);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << what << ": " << err;
    EXPECT_NE(err.find("QVService: " + command + " refused: "), std::string::npos) << what << ": " << err;
    EXPECT_NE(err.find(cause), std::string::npos) << what << ": " << err;
    EXPECT_EQ(Now(), before) << what;
    ExpectFilesMatchMemory(what);
  }
};

// Whatever stops a command once it has changed a list (a disk that is full,
// a machine key that cannot be read when the save must seal a password),
// the change is taken back: the client hears the refusal, the lists are
// what the files hold, and stderr names the command and why.
TEST_F(UnfinishedCommandTest, FailedSaveIsTakenBackRefusedAndNamed) {
  struct Cause {
    const char* name;
    bool needs_sealing;
    // What it returns lives while the command runs; both are given the key's path.
    std::function<std::shared_ptr<void>(const std::string&)> arm;
    std::function<std::string(const std::string&)> named;
  } causes[] = {
      {"a full disk", false,
       [](const std::string&) { return std::make_shared<testing::FileSizeLimit>(1); },
       [](const std::string&) { return std::string("File too large"); }},
      // Made at first need, the key finds a folder in its place.
      {"a folder for the key", true,
       [](const std::string& key) {
         fs::create_directories(key);
         return std::shared_ptr<void>();
       },
       [](const std::string& key) { return key + " is not a regular file (a folder)"; }},
  };
  for (const Cause& cause : causes) {
    for (const ChangingCommand& c : kChangingCommands) {
      if (cause.needs_sealing && !c.seals) continue;
      const std::string what = std::string(c.request) + " with " + cause.name;
      fs::remove_all(dir_.File("key"));
      // The key is there for the full disk, so that the save fails at its own file.
      if (!cause.needs_sealing) {
        std::string sealed, error;
        ASSERT_TRUE(DataProtector(config_.key_file).Protect("x", &sealed, &error)) << error;
      }
      Start();
      const State before = Now();
      std::pair<std::optional<std::string>, std::string> outcome;
      {
        const std::shared_ptr<void> armed = cause.arm(config_.key_file);
        outcome = SendCapturingStderr(c.request);
      }
      ExpectRefused(c, outcome.first, outcome.second, cause.named(config_.key_file), before, what);
      if (cause.needs_sealing) {
        EXPECT_TRUE(fs::is_directory(config_.key_file)) << what << ": the key's place is left as it is";
      }
      service_.reset();
    }
  }
}

// A line that cannot be written (stderr on a full disk) does not silence the
// lines after it, once there is room again.
TEST_F(UnfinishedCommandTest, LineLostToAFullStderrLeavesTheNextOnesWritten) {
  Start();
  fs::create_directories(config_.key_file);  // every task command now fails
  {
    const int saved = ::dup(STDERR_FILENO);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ASSERT_GE(::dup2(full, STDERR_FILENO), 0);
    ::close(full);
    EXPECT_EQ(Send("EnableTask,0"), "EnableTask,0,00");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
  }
  const auto [reply, err] = SendCapturingStderr("DeleteTask,0");
  EXPECT_EQ(reply, "DeleteTask,0,00");
  EXPECT_NE(err.find("QVService: DeleteTask refused: "), std::string::npos) << err;
}

// Lines said from several threads at once (the start's loading threads, the
// main thread) each arrive whole: none is split by another's, so a reader
// never sees a line without its end.
TEST(StderrLineTest, LinesFromSeveralThreadsArriveWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 60;  // all of them fit in the capture's pipe
  testing::StderrCapture capture;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) SayOnStderr("thread " + std::to_string(t) + " line " + std::to_string(i));
      });
    }
  }
  std::istringstream text(capture.Take());
  std::vector<int> next(kThreads, 0);
  std::string line;
  int count = 0;
  while (std::getline(text, line)) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "QVService: thread %d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(line, "QVService: thread " + std::to_string(t) + " line " + std::to_string(next[t]));
    ++next[t];
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// Memory that runs out at any allocation of a command, before or after it
// changed a list, while it seals, builds a file's text or writes it, or
// switches the task timer on (the tasks are loaded all inactive too, so that
// a command that makes one active starts the timer): each allocation is made
// to fail in turn, and each time the command is refused and leaves lists,
// files and timer as they were, until one run goes through, its change kept
// and the timer on for an active task.
TEST_F(UnfinishedCommandTest, MemoryRunningOutAnywhereIsTakenBackRefusedAndNamed) {
  std::string sealed, error;
  ASSERT_TRUE(DataProtector(config_.key_file).Protect("x", &sealed, &error)) << error;
  Lines none_active = kTasks;
  none_active[1].replace(0, 1, "0");
  const struct {
    const char* name;
    const Lines& tasks;
  } lists[] = {{"timer on", kTasks}, {"no task active", none_active}};
  for (const auto& list : lists) {
    for (const ChangingCommand& c : kChangingCommands) {
      const std::string command = std::string(c.request) + " (" + list.name + ")";
      // Once through first: the libraries' one-time set-ups (Qt's locale, for
      // one) hold locks that an exception would leave taken.
      Start(list.tasks);
      ASSERT_EQ(Send(c.request), c.done) << command;
      service_.reset();
      Start(list.tasks);
      const State before = Now();
      std::optional<std::size_t> fail_at;
      bool failed = false;
      // Only the service's handler runs short of memory, not the pipe or the event loop.
      service_->QLPipeServer1().SetOnEventServerReceive(
          [this, &fail_at, &failed](TQLPipeServer* sender, const std::string& receive, std::string& reply) {
            if (!fail_at) return service_->QLPipeServer1EventServerReceive(sender, receive, reply);
            testing::FailingAllocation failing(*fail_at);
            service_->QLPipeServer1EventServerReceive(sender, receive, reply);
            failed = failing.Failed();
          });
      constexpr std::size_t kMostAllocations = 1000;
      const bool failed_before = ::testing::Test::HasFailure();
      std::size_t n = 0;
      for (; n < kMostAllocations; ++n) {
        const std::string what = command + " with allocation " + std::to_string(n) + " failing";
        fail_at = n;
        const auto [reply, err] = SendCapturingStderr(c.request);
        fail_at.reset();
        if (!failed) {
          EXPECT_EQ(reply, c.done) << what << " (the command made fewer allocations)";
          ExpectFilesMatchMemory(what);
          EXPECT_TRUE(!service_->AnyTaskActive() || service_->TaskTimer().isActive()) << what << ": no timer runs the task";
          break;
        }
        ExpectRefused(c, reply, err, "out of memory", before, what);
        if (!failed_before && ::testing::Test::HasFailure()) break;
      }
      EXPECT_GT(n, 0u) << command;
      EXPECT_LT(n, kMostAllocations) << command;
      service_.reset();
    }
  }
}

}  // namespace
}  // namespace qv
