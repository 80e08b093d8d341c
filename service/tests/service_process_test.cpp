// QVService run as a real process in a folder of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/data_protection.h"
#include "platform/service_framework.h"
#include "service/data_file.h"
#include "testing/address_sanitizer.h"
#include "testing/pipe_request.h"
#include "testing/service_process.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::ProcessExit;
using testing::ReadFile;
using testing::ServiceProcess;
using testing::WriteFile;

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? ReadFile(entry.path().string()) : "<folder>";
  }
  return files;
}

// What happens to the files of one folder: who opens them and what is written.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(),
                                     IN_OPEN | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE | IN_CREATE |
                                         IN_MODIFY | IN_MOVED_TO | IN_DELETE) < 0) {
      throw std::runtime_error("inotify");
    }
  }
  ~FolderWatch() { close(fd_); }

  struct Event {
    std::uint32_t mask;
    std::string name;
  };

  // Collects events until `until` returns true for one (true) or `timeout` ends (false).
  template <typename Until>
  bool CollectUntil(Until until, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      alignas(inotify_event) char buffer[8192];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        events_.push_back({e->mask, e->len ? std::string(e->name) : std::string()});
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (until(events_.back())) return true;
      }
    }
  }

  // Everything that has arrived so far.
  const std::vector<Event>& Drain() {
    CollectUntil([](const Event&) { return false; }, 50ms);
    return events_;
  }
  void Forget() { events_.clear(); }

 private:
  int fd_;
  std::vector<Event> events_;
};

bool IsWrite(const FolderWatch::Event& e) {
  return (e.mask & (IN_CLOSE_WRITE | IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE)) != 0;
}

TEST(ServiceProcessTest, StartsWithoutATaskFileAndStopsCleanlyWritingNothing) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service({{"Router.qvi"}, "", {}});
  const auto before = Snapshot(service.AppDir());
  service.Start();
  ASSERT_TRUE(service.WaitUntilReady()) << service.Stderr();
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(service.Running()) << service.Stderr();
  ASSERT_TRUE(service.Signal(SIGTERM));
  const std::optional<ProcessExit> exit = service.WaitForExit(10s);
  ASSERT_TRUE(exit.has_value()) << "still running after a stop request";
  EXPECT_TRUE(exit->Succeeded()) << exit->exited << " " << exit->code << " " << service.Stderr();
  EXPECT_EQ(Snapshot(service.AppDir()), before) << "no Task.qvt or other file is created";
  EXPECT_EQ(service.Stdout(), "");
  EXPECT_FALSE(fs::exists(service.KeyFile()));
}

TEST(ServiceProcessTest, InterruptStopsItLikeATerminalsCtrlC) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service;
  service.Start();
  ASSERT_TRUE(service.WaitUntilReady()) << service.Stderr();
  ASSERT_TRUE(service.Signal(SIGINT));
  const std::optional<ProcessExit> exit = service.WaitForExit(10s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->Succeeded()) << service.Stderr();
}

// Pause and continue do not read the task file again, and nothing is
// written at any step, the stop included.
TEST(ServiceProcessTest, PauseContinueAndStopBySignalNeitherReloadNorWrite) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service({{"Router.qvi"}, "", {}});
  WriteFile(service.AppFile("Task.qvt"),
            "1,3,1,2010,1,1,4,0,1,computer,\r\n"
            "1,1,1,2010,1,1,4,0,0,net,M,127.0.0.1,80,u,plain password\r\n");
  const auto before = Snapshot(service.AppDir());
  FolderWatch watch(service.AppDir());
  service.Start();
  // Its start reads the task file beside its own program file.
  ASSERT_TRUE(watch.CollectUntil(
      [](const FolderWatch::Event& e) { return e.name == "Task.qvt" && (e.mask & IN_CLOSE_NOWRITE); },
      10s))
      << service.Stderr();
  ASSERT_TRUE(service.WaitUntilReady()) << service.Stderr();
  watch.Forget();

  ASSERT_TRUE(service.SignalDelivered(SIGUSR1));
  ASSERT_TRUE(service.SignalDelivered(SIGUSR2));
  ASSERT_TRUE(service.SignalDelivered(SIGUSR1));
  ASSERT_TRUE(service.Signal(SIGTERM));  // a paused service stops too
  const std::optional<ProcessExit> exit = service.WaitForExit(10s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->Succeeded()) << exit->exited << " " << exit->code << " " << service.Stderr();

  for (const FolderWatch::Event& e : watch.Drain()) {
    EXPECT_FALSE(e.name == "Task.qvt" && (e.mask & IN_OPEN)) << "the task file was read again";
    EXPECT_FALSE(IsWrite(e)) << "written: " << e.name << " mask " << std::hex << e.mask;
  }
  EXPECT_EQ(Snapshot(service.AppDir()), before);
}

TEST(ServiceProcessTest, UnreadableTaskFileEndsTheStartWithAFailure) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service;
  fs::create_directory(service.AppFile("Task.qvt"));
  const std::optional<ProcessExit> exit = service.RunToExit({});
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited);
  EXPECT_NE(exit->code, 0);
  EXPECT_NE(service.Stderr().find("Task.qvt"), std::string::npos) << service.Stderr();
}

// A key of another length would read Router.qvi as empty and the next router
// command would rewrite it: the service refuses to start and says why.
TEST(ServiceProcessTest, RouterFileKeyThatIsNotEightCharactersStopsTheStart) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service({{"Router.qvi"}, "[Service]\nRouterFileKey=kd7wq4n\n", {}});
  const auto before = Snapshot(service.AppDir());
  const std::optional<ProcessExit> exit = service.RunToExit({});
  ASSERT_TRUE(exit.has_value()) << "the service started";
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 1);
  EXPECT_NE(service.Stderr().find("RouterFileKey"), std::string::npos) << service.Stderr();
  EXPECT_EQ(Snapshot(service.AppDir()), before);
}

// The reply to the first GetAllTask the started service answers; nullopt when
// it ends, or does not listen within 30 s.
std::optional<std::string> FirstTaskList(ServiceProcess& service) {
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       service.Running() && std::chrono::steady_clock::now() < deadline;) {
    if (auto reply = testing::PipeRequest(service.PipeDirectory() + "/Quorvane", "GetAllTask")) return reply;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// Lines of the data files that cannot be read are named on stderr at start,
// each with its file and line number; the service runs on without them.
TEST(ServiceProcessTest, UnreadableLinesAreNamedOnStderrAtStart) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service({{"Router.qvi"}, "", {}});
  WriteFile(service.AppFile("Task.qvt"), "0,3,1,2010,1,1,4,0,1,readable,\r\n\r\n1,3\r\nx\0y\r\n"s);
  WriteFile(service.AppFile("Router.qvi"), ReadFile(service.AppFile("Router.qvi")) + "0123456789abcdef\r\n");
  const std::size_t models = SplitDataFileLines(ReadFile(service.AppFile("Router.qvi"))).size() - 1;
  service.Start();
  // The list it serves once started holds the readable task only.
  const std::optional<std::string> reply = FirstTaskList(service);
  ASSERT_TRUE(reply.has_value()) << service.Stderr();
  EXPECT_EQ(*reply, "GetAllTask,1\r\n0,3,1,2010,1,1,4,0,1,readable,\r\n");
  const std::string err = service.Stderr();
  for (const std::string& named : {service.AppFile("Task.qvt") + " line 3", service.AppFile("Task.qvt") + " line 4",
                                   service.AppFile("Router.qvi") + " line " + std::to_string(models + 1)}) {
    EXPECT_NE(err.find(named), std::string::npos) << named << " in: " << err;
  }
  EXPECT_EQ(err.find("line 1 "), std::string::npos) << err;
  EXPECT_TRUE(service.Running());
}

// Under a RouterFileKey of 8 characters but the wrong value not one model
// line deciphers: the start ends, naming the file and the setting.
TEST(ServiceProcessTest, RouterFileKeyOfTheWrongValueStopsTheStart) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service({{"Router.qvi"}, "[Service]\nRouterFileKey=kd7wq4nf\n", {}});
  const auto before = Snapshot(service.AppDir());
  const std::optional<ProcessExit> exit = service.RunToExit({});
  ASSERT_TRUE(exit.has_value()) << "the service started";
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 1);
  EXPECT_NE(service.Stderr().find(service.AppFile("Router.qvi")), std::string::npos) << service.Stderr();
  EXPECT_NE(service.Stderr().find("[Service] RouterFileKey"), std::string::npos) << service.Stderr();
  EXPECT_EQ(Snapshot(service.AppDir()), before);
}

// Under a limit on threads the start reads a long task file (read in parts
// otherwise) on the threads it can start, the main one at least, and serves
// every task. The limit counts the processes of a user and root is exempt,
// so the service runs as a user of its own that owns no other process.
TEST(ServiceProcessTest, StartsUnderALimitOnThreadsWithALongTaskFile) {
  QV_SKIP_WITHOUT_BIN_DIR();
  if (getuid() != 0) GTEST_SKIP() << "needs root to run the service as a user of its own";
  const uid_t user = 3'100'000 + static_cast<uid_t>(getpid() % 100'000);
  for (const int threads : {3, 4, 5}) {
    ServiceProcess::Options options;
    options.launcher = {"/usr/bin/prlimit",     "--nproc=" + std::to_string(threads),
                        "--",                   "/usr/bin/setpriv",
                        "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                        "--clear-groups",       "--"};
    ServiceProcess service(options);
    DataProtector protector(service.KeyFile());
    std::string tasks, sealed, error;
    constexpr int kTasks = 4000;
    for (int i = 0; i < kTasks; ++i) {
      ASSERT_TRUE(protector.Protect("password " + std::to_string(i), &sealed, &error)) << error;
      tasks += "0,1,1,2010,1,1,4,30,0,Router " + std::to_string(i) + ",M,127.0.0.1,80,admin," + sealed + "\r\n";
    }
    ASSERT_GT(tasks.size(), 192u * 1024) << "long enough to be read in four parts";
    WriteFile(service.AppFile("Task.qvt"), tasks);
    ASSERT_EQ(::chown(service.dir().path().c_str(), user, user), 0);
    for (const auto& entry : fs::recursive_directory_iterator(service.dir().path())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
    }
    service.Start();
    const std::optional<std::string> reply = FirstTaskList(service);
    ASSERT_TRUE(reply.has_value()) << threads << " threads: " << service.Stderr();
    EXPECT_TRUE(reply->starts_with("GetAllTask," + std::to_string(kTasks) + "\r\n")) << threads;
    EXPECT_NE(reply->find(",admin,password " + std::to_string(kTasks - 1) + "\r\n"), std::string::npos) << threads;
  }
}

// A task file too large for the memory the process may use ends the start
// with a message naming it (an 8 GB sparse file under a 2 GB address space),
// whether it is read on one thread (no key) or in parts.
TEST(ServiceProcessTest, TaskFileTooLargeForMemoryEndsTheStartWithAMessage) {
  QV_SKIP_WITHOUT_BIN_DIR();
  if (testing::kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
  for (const bool key : {false, true}) {
    ServiceProcess::Options options;
    options.launcher = {"/usr/bin/prlimit", "--as=" + std::to_string(2ull << 30), "--"};
    ServiceProcess service(options);
    if (key) {
      DataProtector protector(service.KeyFile());
      std::string sealed, error;
      ASSERT_TRUE(protector.Protect("x", &sealed, &error)) << error;
    }
    {
      std::ofstream(service.AppFile("Task.qvt")) << "0,3,1,2010,1,1,4,0,1,first,\r\n";
    }
    fs::resize_file(service.AppFile("Task.qvt"), 8ull << 30);
    const std::optional<ProcessExit> exit = service.RunToExit({}, 60s);
    ASSERT_TRUE(exit.has_value()) << "the service started";
    EXPECT_TRUE(exit->exited) << "ended by signal " << exit->code << ": " << service.Stderr();
    EXPECT_EQ(exit->code, 1) << service.Stderr();
    EXPECT_NE(service.Stderr().find(service.AppFile("Task.qvt")), std::string::npos) << service.Stderr();
  }
}

// A service without its pipe would run its tasks where no desk can see or
// stop them: a pipe that cannot be made ends the start.
TEST(ServiceProcessTest, PipeThatCannotBeMadeEndsTheStart) {
  QV_SKIP_WITHOUT_BIN_DIR();
  testing::TempDir scratch;
  WriteFile(scratch.File("plain-file"), "not a folder");
  const struct {
    const char* what;
    std::string directory;
  } cases[] = {
      {"below a regular file", scratch.File("plain-file") + "/pipe"},
      {"socket path longer than a socket address", scratch.File(std::string(120, 'p'))},
      {"under /proc, where no folder can be made", "/proc/quorvane-pipe"},
  };
  for (const auto& c : cases) {
    ServiceProcess::Options options;
    options.pipe_directory = c.directory;
    ServiceProcess service(options);
    WriteFile(service.AppFile("Task.qvt"), "1,3,1,2010,1,1,4,0,1,computer,\r\n");
    const std::optional<ProcessExit> exit = service.RunToExit({});
    ASSERT_TRUE(exit.has_value()) << c.what << ": the service runs on without its pipe";
    EXPECT_TRUE(exit->exited) << c.what;
    EXPECT_EQ(exit->code, 1) << c.what;
    EXPECT_NE(service.Stderr().find("pipe"), std::string::npos) << c.what << ": " << service.Stderr();
    EXPECT_NE(service.Stderr().find(c.directory), std::string::npos) << c.what << ": " << service.Stderr();
  }
}

// A misspelt key would leave its default in force without a word: each name
// no program reads gets a line of its own, and the service runs on.
TEST(ServiceProcessTest, NamesEverySettingNoProgramReadsAndRunsOn) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service({{}, "[Shutdown]\nRebootComand=/bin/true\n[Shutdwn]\nRebootCommand=/bin/true\n", {}});
  service.Start();
  ASSERT_TRUE(service.WaitUntilReady()) << service.Stderr();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (service.Stderr().find("[Shutdwn]") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  const std::string prefix = "QVService: " + service.ConfPath() + ": no program reads ";
  EXPECT_EQ(service.Stderr(), prefix + "[Shutdown] RebootComand; it is ignored\n" + prefix +
                                  "[Shutdwn]; it is ignored\n");
  ASSERT_TRUE(service.Running()) << service.Stderr();
  ASSERT_TRUE(service.Signal(SIGTERM));
  const std::optional<ProcessExit> exit = service.WaitForExit(10s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->Succeeded()) << service.Stderr();
}

// Running on the defaults would take another socket, key file and shutdown
// commands than the ones configured.
TEST(ServiceProcessTest, ConfigurationThatCannotBeReadEndsTheStart) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service;
  fs::remove(service.ConfPath());
  fs::create_directory(service.ConfPath());
  const std::optional<ProcessExit> exit = service.RunToExit({});
  ASSERT_TRUE(exit.has_value()) << "the service started";
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 1);
  EXPECT_NE(service.Stderr().find(service.ConfPath()), std::string::npos) << service.Stderr();
}

// Registration writes only into the temporary unit folder. Where systemd is
// the running init, the program would also run systemctl against this
// machine, which no test may do.
class ServiceRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_SKIP_WITHOUT_BIN_DIR();
    if (SystemdIsRunning()) GTEST_SKIP() << "systemd runs here: registration would enable a unit";
  }
  std::string UnitFile() const { return service_.UnitDirectory() + "/QVService.service"; }
  // Runs the program once more with `args`; true when it ended with exit code 0.
  bool Run(const std::vector<std::string>& args) {
    const std::optional<ProcessExit> exit = service_.RunToExit(args);
    if (!exit) throw std::runtime_error("QVService did not end");
    return exit->Succeeded();
  }

  ServiceProcess service_;
};

TEST_F(ServiceRegistrationTest, InstallSilentThenUninstallSilent) {
  ASSERT_TRUE(Run({"/INSTALL", "-silent"})) << service_.Stderr();
  EXPECT_EQ(service_.Stdout(), "");
  EXPECT_NE(service_.Stderr().find("by hand"), std::string::npos) << service_.Stderr();
  ASSERT_TRUE(fs::exists(UnitFile()));
  // Installed under QUORVANE_CONF, the unit keeps it for the service systemd starts.
  EXPECT_EQ(ReadFile(UnitFile()), ServiceUnitText(service_.AppFile("QVService"), service_.ConfPath()));
  EXPECT_NE(ReadFile(UnitFile()).find("Environment=\"QUORVANE_CONF=" + service_.ConfPath() + "\"\n"),
            std::string::npos)
      << ReadFile(UnitFile());
  EXPECT_FALSE(fs::exists(service_.AppFile("Task.qvt"))) << "the service itself did not run";

  ASSERT_TRUE(Run({"-Uninstall", "/SILENT"})) << service_.Stderr();
  EXPECT_EQ(service_.Stdout(), "");
  EXPECT_FALSE(fs::exists(UnitFile()));
}

TEST_F(ServiceRegistrationTest, WithoutSilentSuccessIsPrinted) {
  ASSERT_TRUE(Run({"-install"})) << service_.Stderr();
  EXPECT_EQ(service_.Stdout(), "Service installed successfully\n");
  ASSERT_TRUE(Run({"/uninstall"})) << service_.Stderr();
  EXPECT_EQ(service_.Stdout(), "Service uninstalled successfully\n");
}

TEST_F(ServiceRegistrationTest, FailuresExitNonZeroEvenWhenSilent) {
  EXPECT_FALSE(Run({"/UNINSTALL", "/SILENT"})) << "nothing is installed";
  EXPECT_EQ(service_.Stdout(), "");
  EXPECT_NE(service_.Stderr().find("failed to uninstall"), std::string::npos) << service_.Stderr();

  fs::remove(service_.UnitDirectory());
  EXPECT_FALSE(Run({"/INSTALL", "/SILENT"})) << "the unit folder is missing";
  EXPECT_NE(service_.Stderr().find("failed to install"), std::string::npos) << service_.Stderr();
}

// A damaged disk may leave a task file of countless unreadable lines: the
// start names the first twenty and counts the rest in one more line, and
// serves the readable tasks.
TEST(ServiceProcessTest, DamagedLinesBeyondTheFirstTwentyAreCountedNotNamed) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service;
  std::string text;
  for (int i = 0; i < 100'000; ++i) text += "1,3\r\n";
  WriteFile(service.AppFile("Task.qvt"), text + "0,3,1,2010,1,1,4,0,1,readable,\r\n");
  service.Start();
  const std::optional<std::string> reply = FirstTaskList(service);
  ASSERT_TRUE(reply.has_value()) << service.Stderr().substr(0, 2000);
  EXPECT_EQ(*reply, "GetAllTask,1\r\n0,3,1,2010,1,1,4,0,1,readable,\r\n");
  const std::string err = service.Stderr();
  const std::string task_file = service.AppFile("Task.qvt");
  std::size_t named = 0;
  for (std::size_t at = err.find(task_file); at != std::string::npos; at = err.find(task_file, at + 1)) ++named;
  EXPECT_EQ(named, 21u) << err.substr(0, 2000);
  EXPECT_LT(std::count(err.begin(), err.end(), '\n'), 40) << err.substr(0, 2000);
  EXPECT_NE(err.find(task_file + " line 20 cannot be read: it is left out of the list and kept in the file as it is\n"),
            std::string::npos) << err.substr(0, 2000);
  EXPECT_EQ(err.find(task_file + " line 21 "), std::string::npos);
  EXPECT_NE(err.find(task_file + ": 99980 more lines cannot be read"), std::string::npos) << err.substr(0, 2000);
}

// A Router.qvi of which not one line deciphers may be under a wrong key, or
// damaged (or left with damaged lines only, every readable model deleted):
// the start ends, and its message names both causes.
TEST(ServiceProcessTest, RouterFileOfOnlyDamagedLinesEndsTheStartNamingBothCauses) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service;
  WriteFile(service.AppFile("Router.qvi"), "0123456789abcdef\r\nnot hex\r\n");
  const std::optional<ProcessExit> exit = service.RunToExit({});
  ASSERT_TRUE(exit.has_value()) << "the service started";
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 1);
  const std::string err = service.Stderr();
  EXPECT_NE(err.find(service.AppFile("Router.qvi")), std::string::npos) << err;
  EXPECT_NE(err.find("the key is not the one the file was written with"), std::string::npos) << err;
  EXPECT_NE(err.find("or the file is damaged"), std::string::npos) << err;
}

// Each thread that reads a part of the task file takes memory of its own:
// under a limit on address space that one thread fits in but four do not
// (about 150 MiB for a 3 MB file of 20,000 tasks), the file is read on the
// main thread and the start serves every task.
TEST(ServiceProcessTest, LongTaskFileLoadsUnderALimitOnAddressSpace) {
  QV_SKIP_WITHOUT_BIN_DIR();
  if (testing::kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
  ServiceProcess::Options options;
  options.launcher = {"/usr/bin/prlimit", "--as=" + std::to_string(150u << 20), "--"};
  ServiceProcess service(options);
  DataProtector protector(service.KeyFile());
  std::string tasks, sealed, error;
  constexpr int kTasks = 20'000;
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(protector.Protect("password " + std::to_string(i), &sealed, &error)) << error;
    tasks += "0,1,1,2010,1,1,4,30,0,Router " + std::to_string(i) + ",M,127.0.0.1,80,admin," + sealed + "\r\n";
  }
  ASSERT_GT(tasks.size(), 3'000'000u);
  WriteFile(service.AppFile("Task.qvt"), tasks);
  service.Start();
  const std::optional<std::string> reply = FirstTaskList(service);
  ASSERT_TRUE(reply.has_value()) << service.Stderr();
  EXPECT_TRUE(reply->starts_with("GetAllTask," + std::to_string(kTasks) + "\r\n"));
  EXPECT_NE(reply->find(",admin,password " + std::to_string(kTasks - 1) + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace qv
