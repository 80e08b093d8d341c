#include "service/qv_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "service/router_file.h"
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
  fs::copy_file(std::string(std::getenv("QV_BIN_DIR")) + "/Router.qvi", AppFile("Router.qvi"));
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
  service.Tasks()[1].Active = true;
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
    service.Tasks()[0].Description = "changed in memory only";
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
  service.Tasks().push_back(ReadTaskRecord("1,1,1,2010,1,1,4,0,0,net,M,h,80,u,secret"));
  service.Routers().push_back("1,M,/,/r");
  ASSERT_TRUE(service.SaveTasks(&error)) << error;
  ASSERT_TRUE(service.SaveRouters(&error)) << error;
  EXPECT_EQ(ReadFile(AppFile("Task.qvt")).find("secret"), std::string::npos);

  const auto saved = Snapshot();
  service.Tasks().assign(3000, ReadTaskRecord("1,3,1,2010,1,1,4,0,1,a long description,"));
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

}  // namespace
}  // namespace qv
