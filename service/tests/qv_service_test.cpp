#include "service/qv_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "components/des_encrypt.h"
#include "components/record_line.h"
#include "service/router_file.h"
#include "testing/bin_dir.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The module in a program folder of its own, with its own key file.
class TQVServiceTest : public ::testing::Test {
 protected:
  TQVServiceTest() {
    fs::create_directory(dir_.File("app"));
    QvConfig config;
    config.key_file = dir_.File("key/machine.key");
    config.router_file_key = "12345678";
    config.pipe_directory = dir_.File("pipe");  // the module listens once started
    options_ = {dir_.File("app"), config};
  }

  std::string AppFile(const std::string& name) const { return dir_.File("app") + "/" + name; }

  // Name and content of every file of the program folder.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir_.File("app"))) {
      files[entry.path().filename().string()] =
          entry.is_regular_file() ? ReadFile(entry.path().string()) : "<folder>";
    }
    return files;
  }

  // A created and started module.
  std::unique_ptr<TQVService> Started() {
    auto service = std::make_unique<TQVService>(options_);
    std::string error;
    EXPECT_TRUE(service->ServiceCreate(&error)) << error;
    EXPECT_TRUE(service->ServiceStart(&error)) << error;
    return service;
  }

  // One request handed to the module's handler, as the pipe server does.
  static std::string Command(TQVService& service, const std::string& request) {
    std::string reply;
    service.QLPipeServer1EventServerReceive(nullptr, request, reply);
    return reply;
  }

  TempDir dir_;
  ServiceOptions options_;
};

TEST_F(TQVServiceTest, CreateSetsTheFileNamesAndLoadsTheRouterModelsOnly) {
  std::string error;
  ASSERT_TRUE(SaveRouterFile(AppFile("Router.qvi"), {"0,B,/,/b", "0,a,/,/a"}, "12345678", &error));
  WriteFile(AppFile("Task.qvt"), "1,3,1,2010,1,1,4,0,1,d,\r\n");
  TQVService service(options_);
  ASSERT_TRUE(service.ServiceCreate(&error)) << error;
  EXPECT_EQ(service.AppPath(), dir_.File("app") + "/");
  EXPECT_EQ(service.RouterFileName(), AppFile("Router.qvi"));
  EXPECT_EQ(service.TaskFileName(), AppFile("Task.qvt"));
  EXPECT_EQ(service.Routers(), (std::vector<std::string>{"0,B,/,/b", "0,a,/,/a"})) << "not sorted";
  EXPECT_TRUE(service.Tasks().empty()) << "the task file is read at start, not at creation";
  EXPECT_FALSE(service.TaskTimer().isActive());
  EXPECT_EQ(service.State(), ServiceState::kCreated);
  EXPECT_FALSE(service.TasksMayStart());
}

TEST_F(TQVServiceTest, FreshServiceListsTheShippedModels) {
  QV_SKIP_WITHOUT_BIN_DIR();
  fs::copy_file(testing::BinDir() + "/Router.qvi", AppFile("Router.qvi"));
  options_.config.router_file_key = QvConfig{}.router_file_key;
  TQVService service(options_);
  std::string error;
  ASSERT_TRUE(service.ServiceCreate(&error)) << error;
  EXPECT_EQ(service.Routers().size(), 8u);
  EXPECT_GE(FindRouterModel(service.Routers(), "Any Router with DD-WRT Firmware"), 0);
}

TEST_F(TQVServiceTest, UnreadableRouterFileFailsCreation) {
  fs::create_directory(AppFile("Router.qvi"));
  TQVService service(options_);
  std::string error;
  EXPECT_FALSE(service.ServiceCreate(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(service.Routers().empty());
}

TEST_F(TQVServiceTest, StartWithoutATaskFileRunsEmptyWithTheTimerOff) {
  TQVService service(options_);
  std::string error;
  ASSERT_TRUE(service.ServiceCreate(&error));
  ASSERT_TRUE(service.ServiceStart(&error)) << error;
  EXPECT_TRUE(service.Tasks().empty());
  EXPECT_FALSE(service.TaskTimer().isActive());
  EXPECT_TRUE(service.TasksMayStart());
  EXPECT_TRUE(Snapshot().empty()) << "no file is created";
}

TEST_F(TQVServiceTest, TimerRunsOnlyWhenALoadedTaskIsActive) {
  WriteFile(AppFile("Task.qvt"), "0,3,1,2010,1,1,4,0,1,off,\r\n2,3,1,2010,1,1,4,0,1,off too,\r\n");
  TQVService service(options_);
  std::string error;
  ASSERT_TRUE(service.ServiceCreate(&error));
  ASSERT_TRUE(service.ServiceStart(&error));
  EXPECT_EQ(service.Tasks().size(), 2u);
  EXPECT_FALSE(service.TaskTimer().isActive());

  // A task command that makes a task active switches the timer on.
  service.EditTasks()[1].Active = true;
  service.TaskTimerOnWhenTaskActive();
  EXPECT_TRUE(service.TaskTimer().isActive());

  // A new start empties the list and reads the file again.
  WriteFile(AppFile("Task.qvt"), "1,3,1,2010,1,1,4,0,1,on,\r\n");
  ASSERT_TRUE(service.ServiceStart(&error));
  ASSERT_EQ(service.Tasks().size(), 1u);
  EXPECT_EQ(service.Tasks()[0].Description, "on");
  EXPECT_TRUE(service.TaskTimer().isActive());
}

TEST_F(TQVServiceTest, PauseAndContinueKeepTheTasksAndNoTaskStartsWhilePaused) {
  WriteFile(AppFile("Task.qvt"), "1,3,1,2010,1,1,4,0,1,first,\r\n");
  TQVService service(options_);
  std::string error;
  ASSERT_TRUE(service.ServiceCreate(&error));
  ASSERT_TRUE(service.ServiceStart(&error));
  ASSERT_TRUE(service.TaskTimer().isActive());

  service.Control(ServiceControl::kPause);
  EXPECT_EQ(service.State(), ServiceState::kPaused);
  EXPECT_FALSE(service.TaskTimer().isActive());
  EXPECT_FALSE(service.TasksMayStart());
  service.TaskTimerOnWhenTaskActive();  // a command served after the pause began
  EXPECT_FALSE(service.TaskTimer().isActive());

  WriteFile(AppFile("Task.qvt"), "0,3,1,2010,1,1,4,0,1,changed meanwhile,\r\n");
  service.Control(ServiceControl::kContinue);
  EXPECT_EQ(service.State(), ServiceState::kRunning);
  ASSERT_EQ(service.Tasks().size(), 1u);
  EXPECT_EQ(service.Tasks()[0].Description, "first") << "continue does not reload";
  EXPECT_TRUE(service.TaskTimer().isActive());
}

TEST_F(TQVServiceTest, ControlRequestsFollowTheStates) {
  WriteFile(AppFile("Task.qvt"), "1,3,1,2010,1,1,4,0,1,d,\r\n");
  TQVService service(options_);
  int stopped = 0;
  QObject::connect(&service, &TQVService::Stopped, [&stopped] { ++stopped; });
  std::string error;
  ASSERT_TRUE(service.ServiceCreate(&error));
  service.Control(ServiceControl::kStop);  // not started yet: nothing to stop
  EXPECT_EQ(service.State(), ServiceState::kCreated);
  ASSERT_TRUE(service.ServiceStart(&error));

  service.Control(ServiceControl::kContinue);  // running: nothing to continue
  EXPECT_EQ(service.State(), ServiceState::kRunning);
  service.Control(ServiceControl::kPause);
  service.Control(ServiceControl::kPause);
  EXPECT_EQ(service.State(), ServiceState::kPaused);
  EXPECT_EQ(stopped, 0);

  service.Control(ServiceControl::kStop);  // a paused service may be stopped
  EXPECT_EQ(service.State(), ServiceState::kStopped);
  EXPECT_EQ(stopped, 1);
  EXPECT_FALSE(service.TaskTimer().isActive());
  EXPECT_FALSE(service.TasksMayStart());
  service.Control(ServiceControl::kContinue);
  service.TaskTimerOnWhenTaskActive();
  EXPECT_FALSE(service.TaskTimer().isActive()) << "a stopped service stays stopped";
}

TEST_F(TQVServiceTest, StopAndDestroyWriteNothing) {
  std::string error;
  ASSERT_TRUE(SaveRouterFile(AppFile("Router.qvi"), {"0,m,/,/"}, "12345678", &error));
  WriteFile(AppFile("Task.qvt"), "1,1,1,2010,1,1,4,0,0,plain password file,M,h,80,u,pw\r\n");
  const auto before = Snapshot();
  {
    TQVService service(options_);
    ASSERT_TRUE(service.ServiceCreate(&error));
    ASSERT_TRUE(service.ServiceStart(&error));
    service.EditTasks()[0].Description = "changed in memory only";
    service.Routers().push_back("1,added,/,/");
    service.ServiceStop();
    service.ServiceDestroy();
    EXPECT_TRUE(service.Tasks().empty());
    EXPECT_TRUE(service.Routers().empty());
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(fs::exists(dir_.File("key"))) << "nothing needed the key";
}

TEST_F(TQVServiceTest, UnreadableTaskFileFailsTheStart) {
  fs::create_directory(AppFile("Task.qvt"));
  TQVService service(options_);
  std::string error;
  ASSERT_TRUE(service.ServiceCreate(&error));
  EXPECT_FALSE(service.ServiceStart(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(service.TasksMayStart());
}

TEST_F(TQVServiceTest, SavesWriteBothFilesAndReportFailures) {
  TQVService service(options_);
  std::string error;
  ASSERT_TRUE(service.ServiceCreate(&error));
  ASSERT_TRUE(service.ServiceStart(&error));
  service.EditTasks().push_back(ReadTaskRecord("1,1,1,2010,1,1,4,0,0,net,M,h,80,u,secret"));
  service.Routers().push_back("1,M,/,/r");
  ASSERT_TRUE(service.SaveTasks(&error)) << error;
  ASSERT_TRUE(service.SaveRouters(&error)) << error;
  EXPECT_EQ(ReadFile(AppFile("Task.qvt")).find("secret"), std::string::npos);

  const auto saved = Snapshot();
  service.EditTasks().assign(3000, ReadTaskRecord("1,3,1,2010,1,1,4,0,1,a long description,"));
  service.Routers().assign(3000, "1,a long model name,/login/page,/restart/page");
  bool tasks_saved = true;
  bool routers_saved = true;
  {
    testing::FileSizeLimit limit(4096);
    tasks_saved = service.SaveTasks(&error);
    routers_saved = service.SaveRouters(&error);
  }
  EXPECT_FALSE(tasks_saved);
  EXPECT_FALSE(routers_saved);
  EXPECT_EQ(Snapshot(), saved) << "a failed save leaves both old files whole";
}

// ------------------------------------------------- commands and their files

// A disable that cannot be written is taken back and must not be answered with
// the code the desktop reads as "disabled" for this command ("00").
TEST_F(TQVServiceTest, DisableWhoseFileCannotBeWrittenIsNotAnsweredAsDone) {
  WriteFile(AppFile("Task.qvt"), "1,3,1,2010,1,1,4,0,1,on,\r\n");
  auto service = Started();
  const std::string file = ReadFile(AppFile("Task.qvt"));
  std::string reply;
  {
    testing::FileSizeLimit full_disk(1);
    reply = Command(*service, "DisableTask,0");
  }
  EXPECT_EQ(reply, "DisableTask,0,03");
  EXPECT_TRUE(service->Tasks()[0].Active) << "the change is taken back";
  EXPECT_EQ(ReadFile(AppFile("Task.qvt")), file);

  // With room on the disk the same command is answered as usual.
  EXPECT_EQ(Command(*service, "DisableTask,0"), "DisableTask,0,00");
  EXPECT_FALSE(service->Tasks()[0].Active);
  EXPECT_EQ(Command(*service, "DisableTask,1"), "DisableTask,1,00") << "no such task";
}

// A key of another length cannot encipher a line: the module refuses to be
// created instead of reading Router.qvi as empty and rewriting it blank.
TEST_F(TQVServiceTest, RouterFileKeyOfAnotherLengthIsRefusedAtCreation) {
  std::string error;
  ASSERT_TRUE(SaveRouterFile(AppFile("Router.qvi"), {"0,Alpha,/l,/r"}, "12345678", &error)) << error;
  const std::string file = ReadFile(AppFile("Router.qvi"));
  for (const char* key : {"1234567", "123456789", ""}) {
    options_.config.router_file_key = key;
    TQVService service(options_);
    error.clear();
    EXPECT_FALSE(service.ServiceCreate(&error)) << key;
    EXPECT_NE(error.find("RouterFileKey"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(AppFile("Router.qvi")), file) << key;
  }
}

// Lines of either file that cannot be read stay out of the lists (and the
// replies) and are written back, as they were, by every command's save.
TEST_F(TQVServiceTest, UnreadableLinesOfBothFilesSurviveTheCommands) {
  const std::string key = "12345678";
  const std::string garbage = TDESEncrypt::EncryptString("1,Model\r\nwith a raw break,/l,/r", key);
  WriteFile(AppFile("Router.qvi"), TDESEncrypt::EncryptString("0,Alpha,/l,/r", key) + "\r\n" + garbage + "\r\n" +
                                       TDESEncrypt::EncryptString("0,Beta,/l,/r", key) + "\r\n");
  WriteFile(AppFile("Task.qvt"), "1,3\r\n0,3,1,2010,1,1,4,0,1,readable,\r\n");
  auto service = Started();
  EXPECT_EQ(service->Tasks().size(), 1u);
  EXPECT_FALSE(service->TaskTimer().isActive()) << "the cut line is no active task";
  EXPECT_EQ(Command(*service, "GetAllRouter"), "GetAllRouter,2\r\n0,Alpha,/l,/r\r\n0,Beta,/l,/r\r\n");

  EXPECT_EQ(Command(*service, "AddTask,0,3,1,2010,1,1,5,0,1,added,"), "AddTask,01");
  EXPECT_EQ(ReadFile(AppFile("Task.qvt")), "0,3,1,2010,1,1,4,0,1,readable,\r\n0,3,1,2010,1,1,5,0,1,added,\r\n1,3\r\n");
  EXPECT_EQ(Command(*service, "DeleteTask,0"), "DeleteTask,0,01");
  EXPECT_EQ(Command(*service, "DeleteTask,0"), "DeleteTask,0,01");
  EXPECT_EQ(ReadFile(AppFile("Task.qvt")), "1,3\r\n");

  EXPECT_EQ(Command(*service, "AddRouter,Gamma,/l,/r"), "AddRouter,01");
  EXPECT_EQ(Command(*service, "DeleteRouter,0"), "DeleteRouter,01");
  std::vector<UnreadableLine> unreadable;
  std::vector<std::string> routers;
  std::string error;
  ASSERT_TRUE(LoadRouterFile(AppFile("Router.qvi"), key, &routers, &error, &unreadable)) << error;
  EXPECT_EQ(routers, (std::vector<std::string>{"0,Beta,/l,/r", "1,Gamma,/l,/r"}));
  EXPECT_EQ(unreadable, (std::vector<UnreadableLine>{{3, garbage}}));
}

// Under a RouterFileKey of the right length but the wrong value, not one line
// of Router.qvi deciphers: the module refuses to be created, naming the file
// and the setting, and leaves the file as it is.
TEST_F(TQVServiceTest, RouterFileThatNoLineOfDeciphersIsRefusedAtCreation) {
  std::string error;
  ASSERT_TRUE(SaveRouterFile(AppFile("Router.qvi"), {"0,Alpha,/l,/r", "1,Beta,/l,/r"}, "87654321", &error)) << error;
  const std::string file = ReadFile(AppFile("Router.qvi"));
  TQVService service(options_);
  EXPECT_FALSE(service.ServiceCreate(&error));
  EXPECT_NE(error.find(AppFile("Router.qvi")), std::string::npos) << error;
  EXPECT_NE(error.find("[Service] RouterFileKey"), std::string::npos) << error;
  EXPECT_NE(error.find("or the file is damaged"), std::string::npos) << error;
  EXPECT_TRUE(service.Routers().empty());
  EXPECT_EQ(ReadFile(AppFile("Router.qvi")), file);
}

// The temporary files that killed saves left beside the data files go at the
// next start; files of other names stay.
TEST_F(TQVServiceTest, CreationRemovesTheTemporaryFilesOfKilledSaves) {
  const std::vector<std::string> leftovers = {".Task.qvt.Ab3xZ9", ".Task.qvt.000000", ".Router.qvi.qWeRtY"};
  const std::vector<std::string> others = {".Task.qvt.keep", ".Task.qvt.Ab3xZ9.old", "Task.qvt.Ab3xZ9",
                                           ".Task.qvt.Ab3-Z9", ".Other.qvt.Ab3xZ9", "Task.qvt"};
  for (const std::string& name : leftovers) WriteFile(AppFile(name), "0,3,1,2010,1,1,4,0,1,half written");
  for (const std::string& name : others) WriteFile(AppFile(name), "");
  fs::create_directory(AppFile(".Router.qvi.folder"));
  TQVService service(options_);
  std::string error;
  ASSERT_TRUE(service.ServiceCreate(&error)) << error;
  for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(AppFile(name))) << name;
  for (const std::string& name : others) EXPECT_TRUE(fs::exists(AppFile(name))) << name;
  EXPECT_TRUE(fs::is_directory(AppFile(".Router.qvi.folder")));
}

// A password is sealed whatever its text; one sealed on another machine and
// sent back unchanged by ModifyTask is written back as it stands.
TEST_F(TQVServiceTest, PasswordsAreSealedWhateverTheirTextAndReadBackAfterARestart) {
  DataProtector other(dir_.File("other.key"));
  std::string foreign, error;
  ASSERT_TRUE(other.Protect("theirs", &foreign, &error)) << error;
  const std::string moved = "1,1,1,2010,1,1,4,0,0,Moved,M,127.0.0.1,80,admin," + foreign;
  WriteFile(AppFile("Task.qvt"), moved + "\r\n");
  const std::string typed = "0,1,1,2010,1,1,4,0,0,Typed,M,127.0.0.1,80,admin,qvp1:plain-text";
  {
    auto service = Started();
    EXPECT_EQ(Command(*service, "AddTask," + typed), "AddTask,01");
    EXPECT_EQ(Command(*service, "ModifyTask,0," + moved), "ModifyTask,0,01");
  }
  const std::string file = ReadFile(AppFile("Task.qvt"));
  EXPECT_EQ(file.find("plain-text"), std::string::npos) << file;
  EXPECT_TRUE(file.starts_with(moved + "\r\n")) << file;
  auto restarted = Started();
  ASSERT_EQ(restarted->Tasks().size(), 2u);
  EXPECT_EQ(TaskLine(restarted->Tasks()[1]), typed);
  EXPECT_EQ(TaskLine(restarted->Tasks()[0]), moved);
}

// A model line that cannot be enciphered (blank after trimming) is never
// written as an empty line: the save fails and the command is taken back.
TEST_F(TQVServiceTest, RouterCommandWhoseLineCannotBeEncipheredIsTakenBack) {
  std::string error;
  ASSERT_TRUE(SaveRouterFile(AppFile("Router.qvi"), {"0,Alpha,/l,/r"}, "12345678", &error)) << error;
  const std::string file = ReadFile(AppFile("Router.qvi"));
  auto service = Started();
  service->Routers().push_back(" \t ");
  const std::vector<std::string> before = service->Routers();
  EXPECT_EQ(Command(*service, "AddRouter,Beta,/l,/r"), "AddRouter,00");
  EXPECT_EQ(service->Routers(), before);
  EXPECT_EQ(ReadFile(AppFile("Router.qvi")), file);
}

// Model names that are not UTF-8 (text from another code page) are told
// apart by their bytes; only ASCII letters fold.
TEST_F(TQVServiceTest, ModelNamesThatAreNotUtf8AreToldApartByTheirBytes) {
  std::string error;
  ASSERT_TRUE(SaveRouterFile(AppFile("Router.qvi"), {"1,\xB0\xA1 Router,/a,/b"}, "12345678", &error));
  WriteFile(AppFile("Task.qvt"), "0,1,1,2010,1,1,4,0,0,net,\xB0\xA1 router,127.0.0.1,80,u,p\r\n");
  auto service = Started();
  EXPECT_EQ(Command(*service, "AddRouter,\xB0\xA1 ROUTER,/c,/d"), "AddRouter,02");
  EXPECT_EQ(Command(*service, "AddRouter,\xC4\xE3 Router,/c,/d"), "AddRouter,01");
  ASSERT_EQ(service->Routers().size(), 2u);
  EXPECT_EQ(FindRouterModel(service->Routers(), "\xC4\xE3 router"), 1);
  // The task uses the first model only: the second may go.
  EXPECT_EQ(Command(*service, "DeleteRouter,0"), "DeleteRouter,02");
  EXPECT_EQ(Command(*service, "DeleteRouter,1"), "DeleteRouter,01");
  EXPECT_EQ(service->Routers(), std::vector<std::string>{"1,\xB0\xA1 Router,/a,/b"});
}

// A raw CR or LF in the parameter tail of AddTask or ModifyTask is kept
// escaped: every field reads back the same and the task stays one line, in
// the reply and in the file.
TEST_F(TQVServiceTest, LineBreaksInTheParameterTailAreStoredEscaped) {
  const struct {
    std::string request;
    int tail_field;  // where the parameter tail begins
  } cases[] = {
      {"AddTask,1,2,1,2010,1,1,4,0,0,console,0,9600,8,0,0,reboot\r\n1,3,1,2010,1,1,4,0,0,evil,", 12},
      {"AddTask,0,2,1,2010,1,1,4,0,0,lf,0,9600,8,0,0,a\nb,c\rd,\n", 12},
      {"ModifyTask,0,1,2,1,2010,1,1,4,0,0,escaped,0,9600,8,0,0,x\\\ry,\\\\\n,z\\,w", 13},
  };
  for (const auto& c : cases) {
    WriteFile(AppFile("Task.qvt"), "0,3,1,2010,1,1,4,0,1,first,\r\n");
    auto service = Started();
    const bool add = c.tail_field == 12;
    EXPECT_EQ(Command(*service, c.request), add ? "AddTask,01" : "ModifyTask,0,01") << c.request;
    ASSERT_EQ(service->Tasks().size(), add ? 2u : 1u) << c.request;
    const std::string raw_tail = ParamTail(c.request, c.tail_field);
    const std::string& stored = service->Tasks().back().Params;
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos) << stored;
    ASSERT_EQ(CountFields(stored), CountFields(raw_tail)) << stored;
    for (int n = 1; n <= CountFields(raw_tail); ++n) {
      EXPECT_EQ(ExtractField(stored, n), ExtractField(raw_tail, n)) << c.request << " field " << n;
    }

    // One line per task in the list reply, and the same tasks after a restart.
    const std::string list = Command(*service, "GetAllTask");
    std::size_t breaks = 0;
    for (std::size_t at = 0; (at = list.find_first_of("\r\n", at)) != std::string::npos; at += 2) {
      EXPECT_EQ(list.compare(at, 2, "\r\n"), 0) << "a lone line break in " << list;
      ++breaks;
    }
    EXPECT_EQ(breaks, service->Tasks().size() + 1);
    const auto lines = [&service] {
      std::vector<std::string> out;
      for (const QVTaskRecord& task : service->Tasks()) out.push_back(TaskLine(task));
      return out;
    };
    const std::vector<std::string> before = lines();
    service->ServiceStop();
    std::string error;
    ASSERT_TRUE(service->ServiceStart(&error)) << error;
    EXPECT_EQ(lines(), before) << c.request;
  }
}

}  // namespace
}  // namespace qv
