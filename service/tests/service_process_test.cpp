// QVService run as a real process in a folder of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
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
#include "testing/other_user_locks.h"
#include "testing/pipe_request.h"
#include "testing/service_process.h"
#include "testing/temp_dir.h"
#include "testing/unused_account.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::ProcessExit;
using testing::ReadFile;
using testing::ServiceProcess;
using testing::WriteFile;

// The service's one-copy lock, made at its first start and kept.
constexpr const char* kLockFile = "QVService.lock";

// What `path` holds: a file of more than a MiB (a sparse one of gigabytes)
// by its size and time of change, not read.
std::string Contents(const fs::path& path) {
  if (!fs::is_regular_file(path)) return "<folder>";
  const std::uintmax_t size = fs::file_size(path);
  if (size <= (1u << 20)) return ReadFile(path.string());
  return "<" + std::to_string(size) + " bytes, changed " +
         std::to_string(fs::last_write_time(path).time_since_epoch().count()) + ">";
}

// The files of `folder` and what they hold, the lock file left out.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() == kLockFile) continue;
    files[entry.path().filename().string()] = Contents(entry.path());
  }
  return files;
}

// A file of 2 GiB that takes no room on disk: its bytes are holes, after `head`.
void MakeSparseFile(const std::string& path, const std::string& head = "") {
  WriteFile(path, head);
  fs::resize_file(path, 2ull << 30);
}

// Runs the service under a limit on address space that its start fits in
// easily, and a file of 2 GiB does not.
void LimitAddressSpace(ServiceProcess::Options& options) {
  options.launcher = {"/usr/bin/prlimit", "--as=" + std::to_string(512u << 20), "--"};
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
  // Only its lock file: empty, and for no other user to open.
  struct stat st {};
  ASSERT_EQ(::lstat(service.AppFile(kLockFile).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

// Another local user takes every lock it can on the data folder (the
// folder itself, its files that all may read, the lock file) before the
// service starts, at boot say: the service starts all the same, and that
// user cannot take its lock while it runs.
TEST(ServiceProcessTest, AnotherUserCannotKeepItFromStarting) {
  QV_SKIP_WITHOUT_BIN_DIR();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ServiceProcess service;
  // As an installed program's folder: others may read it.
  fs::permissions(service.dir().path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  const uid_t other_user = testing::UnusedUid();
  const std::vector<std::string> paths = {service.AppDir(), service.AppFile("QVService"), service.AppFile(kLockFile)};
  const testing::OtherUserLocks before(other_user, paths);
  ASSERT_TRUE(before.Holds(0)) << "the other user could not lock the folder";

  service.Start();
  EXPECT_EQ(FirstTaskList(service), "GetAllTask,0\r\n") << service.Stderr();
  const testing::OtherUserLocks meanwhile(other_user, {service.AppFile(kLockFile)});
  EXPECT_FALSE(meanwhile.Holds(0));
  EXPECT_TRUE(service.Running()) << service.Stderr();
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

// A start that cannot go on ends with exit code 1 and says why on stderr,
// leaving the program folder as it was. Each row prepares one such start.
struct StartFailure {
  const char* name;  // the test's name: letters, digits and "_"
  // Options before the service's folder is made; `scratch` is a folder of
  // the test's own.
  std::function<void(ServiceProcess::Options&, const std::string& scratch)> configure;
  // Files of the service's folder, once made.
  std::function<void(const ServiceProcess&)> prepare;
  // Texts its stderr must hold.
  std::function<std::vector<std::string>(const ServiceProcess&)> named;
  std::vector<std::string> args = {};
  // Without its mend the program would run on every default (the machine's
  // pipe folder, unit folder and shutdown commands): it runs as a user of its
  // own, who can touch none of them, where the test may choose one.
  bool defaults_out_of_reach = false;
};

void PrintTo(const StartFailure& row, std::ostream* out) { *out << row.name; }

void ReplaceConf(const ServiceProcess& service) { fs::remove(service.ConfPath()); }

const StartFailure kStartFailures[] = {
    // Its lock is a file of its own user's, and a link is not followed.
    {"LockFileThatIsALink", {},
     [](const ServiceProcess& s) { fs::create_symlink(s.dir().File("elsewhere"), s.AppFile(kLockFile)); },
     [](const ServiceProcess& s) {
       return std::vector<std::string>{"cannot lock the data folder", s.AppFile(kLockFile), "symbolic link"};
     }},
    {"TaskFileThatIsAFolder", {},
     [](const ServiceProcess& s) { fs::create_directory(s.AppFile("Task.qvt")); },
     [](const ServiceProcess&) { return std::vector<std::string>{"Task.qvt"}; }},
    // A data file too big for the memory the process may use ends the start
    // as one that cannot be read, naming it (not an abort on bad_alloc).
    {"RouterFileTooBigForMemory", [](ServiceProcess::Options& o, const std::string&) { LimitAddressSpace(o); },
     [](const ServiceProcess& s) { MakeSparseFile(s.AppFile("Router.qvi")); },
     [](const ServiceProcess& s) {
       return std::vector<std::string>{"cannot create the service: cannot read " + s.AppFile("Router.qvi") +
                                       ": it does not fit in the memory this process may use"};
     }},
    {"TaskFileTooBigForMemory", [](ServiceProcess::Options& o, const std::string&) { LimitAddressSpace(o); },
     [](const ServiceProcess& s) { MakeSparseFile(s.AppFile("Task.qvt"), "0,3,1,2010,1,1,4,0,1,first,\r\n"); },
     [](const ServiceProcess& s) {
       return std::vector<std::string>{"cannot start the service: cannot read " + s.AppFile("Task.qvt") +
                                       ": it does not fit in the memory this process may use"};
     }},
    {"ConfigurationTooBigForMemory", [](ServiceProcess::Options& o, const std::string&) { LimitAddressSpace(o); },
     [](const ServiceProcess& s) { MakeSparseFile(s.ConfPath(), ReadFile(s.ConfPath())); },
     [](const ServiceProcess& s) {
       return std::vector<std::string>{"cannot read " + s.ConfPath() +
                                       ": it does not fit in the memory this process may use"};
     }},
    // A key of another length would read Router.qvi as empty and the next
    // router command would rewrite it.
    {"RouterFileKeyThatIsNotEightCharacters",
     [](ServiceProcess::Options& o, const std::string&) {
       o.extra_files = {"Router.qvi"};
       o.extra_conf = "[Service]\nRouterFileKey=kd7wq4n\n";
     },
     {}, [](const ServiceProcess&) { return std::vector<std::string>{"RouterFileKey"}; }},
    // Under a key of 8 characters but the wrong value not one model line deciphers.
    {"RouterFileKeyOfTheWrongValue",
     [](ServiceProcess::Options& o, const std::string&) {
       o.extra_files = {"Router.qvi"};
       o.extra_conf = "[Service]\nRouterFileKey=kd7wq4nf\n";
     },
     {},
     [](const ServiceProcess& s) {
       return std::vector<std::string>{s.AppFile("Router.qvi"), "[Service] RouterFileKey"};
     }},
    // A service without its pipe would run its tasks where no desk can see
    // or stop them.
    {"PipeFolderBelowARegularFile",
     [](ServiceProcess::Options& o, const std::string& scratch) {
       WriteFile(scratch + "/plain-file", "not a folder");
       o.pipe_directory = scratch + "/plain-file/pipe";
     },
     [](const ServiceProcess& s) { WriteFile(s.AppFile("Task.qvt"), "1,3,1,2010,1,1,4,0,1,computer,\r\n"); },
     [](const ServiceProcess& s) { return std::vector<std::string>{"pipe", s.PipeDirectory()}; }},
    {"SocketPathLongerThanASocketAddress",
     [](ServiceProcess::Options& o, const std::string& scratch) { o.pipe_directory = scratch + "/" + std::string(120, 'p'); },
     [](const ServiceProcess& s) { WriteFile(s.AppFile("Task.qvt"), "1,3,1,2010,1,1,4,0,1,computer,\r\n"); },
     [](const ServiceProcess& s) { return std::vector<std::string>{"pipe", s.PipeDirectory()}; }},
    {"PipeFolderUnderProcWhereNoneCanBeMade",
     [](ServiceProcess::Options& o, const std::string&) { o.pipe_directory = "/proc/quorvane-pipe"; },
     [](const ServiceProcess& s) { WriteFile(s.AppFile("Task.qvt"), "1,3,1,2010,1,1,4,0,1,computer,\r\n"); },
     [](const ServiceProcess& s) { return std::vector<std::string>{"pipe", s.PipeDirectory()}; }},
    // Running on the defaults would take another socket, key file and
    // shutdown commands than the ones configured.
    {"ConfigurationThatIsAFolder", {},
     [](const ServiceProcess& s) {
       ReplaceConf(s);
       fs::create_directory(s.ConfPath());
     },
     [](const ServiceProcess& s) { return std::vector<std::string>{s.ConfPath(), "not a regular file"}; }},
    // A named pipe would hold the start in open() for ever, deaf to SIGTERM.
    {"ConfigurationThatIsANamedPipe", {},
     [](const ServiceProcess& s) {
       ReplaceConf(s);
       ASSERT_EQ(::mkfifo(s.ConfPath().c_str(), 0600), 0);
     },
     [](const ServiceProcess& s) { return std::vector<std::string>{s.ConfPath(), "not a regular file"}; }},
    {"ConfigurationThatLinksToANamedPipe", {},
     [](const ServiceProcess& s) {
       ReplaceConf(s);
       ASSERT_EQ(::mkfifo(s.dir().File("fifo").c_str(), 0600), 0);
       fs::create_symlink(s.dir().File("fifo"), s.ConfPath());
     },
     [](const ServiceProcess& s) { return std::vector<std::string>{s.ConfPath(), "not a regular file"}; }},
    {"ConfigurationThatIsADevice", {},
     [](const ServiceProcess& s) {
       ReplaceConf(s);
       fs::create_symlink("/dev/null", s.ConfPath());
     },
     [](const ServiceProcess& s) { return std::vector<std::string>{s.ConfPath(), "not a regular file"}; },
     {}, true},
    // QUORVANE_CONF naming no file is a typing error: the defaults hold real
    // shutdown commands and the machine's own unit folder.
    {"NamedConfigurationThatIsMissing", {}, ReplaceConf,
     [](const ServiceProcess& s) { return std::vector<std::string>{s.ConfPath(), "QUORVANE_CONF"}; }, {}, true},
    {"NamedConfigurationThatIsMissingAtInstall", {}, ReplaceConf,
     [](const ServiceProcess& s) { return std::vector<std::string>{s.ConfPath(), "QUORVANE_CONF"}; },
     {"-INSTALL"}, true},
    // The configuration's path goes into the unit, where a line break would
    // start a line of its own.
    {"ControlCharacterInTheConfigurationPathAtInstall",
     [](ServiceProcess::Options& o, const std::string&) { o.conf_name = "quorvane.conf\nExecStartPre=evil"; },
     {}, [](const ServiceProcess&) { return std::vector<std::string>{"control character", "failed to install"}; },
     {"-INSTALL"}},
    // systemd refuses to start a program whose path holds a quote, an
    // apostrophe or a backslash, however the unit escapes it.
    {"DoubleQuoteInTheProgramPathAtInstall",
     [](ServiceProcess::Options& o, const std::string&) { o.app_name = "app \"q\""; }, {},
     [](const ServiceProcess& s) {
       return std::vector<std::string>{"failed to install", "holds a double quote", s.AppFile("QVService")};
     },
     {"-INSTALL"}},
    {"ApostropheInTheProgramPathAtInstall",
     [](ServiceProcess::Options& o, const std::string&) { o.app_name = "it's"; }, {},
     [](const ServiceProcess& s) {
       return std::vector<std::string>{"failed to install", "holds an apostrophe", s.AppFile("QVService")};
     },
     {"-INSTALL"}},
    {"BackslashInTheProgramPathAtSilentInstall",
     [](ServiceProcess::Options& o, const std::string&) { o.app_name = "app\\x41"; }, {},
     [](const ServiceProcess& s) {
       return std::vector<std::string>{"failed to install", "holds a backslash", s.AppFile("QVService")};
     },
     {"-INSTALL", "-SILENT"}},
    // systemd ignores a unit line that is not UTF-8: the service would lack
    // its configuration (and run on every default) or its program.
    {"NonUtf8ConfigurationPathAtInstall",
     [](ServiceProcess::Options& o, const std::string&) { o.conf_name = "quorvane-caf\xe9.conf"; }, {},
     [](const ServiceProcess& s) {
       return std::vector<std::string>{"failed to install",
                                       "the configuration's path holds a byte that is not UTF-8 (\\xe9)",
                                       s.dir().File("quorvane-caf\\xe9.conf")};
     },
     {"-INSTALL"}},
    {"NonUtf8ProgramPathAtInstall",
     [](ServiceProcess::Options& o, const std::string&) { o.app_name = "caf\xe9"; }, {},
     [](const ServiceProcess& s) {
       return std::vector<std::string>{"failed to install", "the program's path holds a byte that is not UTF-8 (\\xe9)",
                                       s.dir().File("caf\\xe9/QVService")};
     },
     {"-INSTALL"}},
    // Valid UTF-8, yet systemd takes a noncharacter for not UTF-8 and
    // ignores its line just the same.
    {"NoncharacterInTheConfigurationPathAtInstall",
     [](ServiceProcess::Options& o, const std::string&) { o.conf_name = "quorvane\uFFFE.conf"; }, {},
     [](const ServiceProcess& s) {
       return std::vector<std::string>{"failed to install",
                                       "the configuration's path holds a Unicode noncharacter (U+FFFE)",
                                       s.dir().File("quorvane\uFFFE.conf")};
     },
     {"-INSTALL"}},
    {"NoncharacterInTheProgramPathAtInstall",
     [](ServiceProcess::Options& o, const std::string&) { o.app_name = "app\U0001FFFF"; }, {},
     [](const ServiceProcess& s) {
       return std::vector<std::string>{"failed to install", "the program's path holds a Unicode noncharacter (U+1FFFF)",
                                       s.dir().File("app\U0001FFFF/QVService")};
     },
     {"-INSTALL"}},
};

class StartFailureTest : public ::testing::TestWithParam<StartFailure> {};

TEST_P(StartFailureTest, EndsWithCodeOneAndSaysWhy) {
  QV_SKIP_WITHOUT_BIN_DIR();
  const StartFailure& row = GetParam();
  const bool install = std::find(row.args.begin(), row.args.end(), "-INSTALL") != row.args.end();
  if (install && SystemdIsRunning()) GTEST_SKIP() << "systemd runs here: a faulty install would enable a unit";
  testing::TempDir scratch;
  ServiceProcess::Options options;
  if (row.configure) row.configure(options, scratch.path().string());
  if (testing::kAddressSanitizer && !options.launcher.empty() && options.launcher[0] == "/usr/bin/prlimit") {
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
  }
  const bool as_other_user = row.defaults_out_of_reach && ::geteuid() == 0;
  const uid_t user = as_other_user ? testing::UnusedUid() : 0;
  if (as_other_user) options.launcher = testing::RunAsLauncher(user);
  ServiceProcess service(options);
  if (row.prepare) row.prepare(service);
  if (as_other_user) testing::GiveTo(service.dir().path(), user);
  const auto before = Snapshot(service.AppDir());
  const std::optional<ProcessExit> exit = service.RunToExit(row.args);
  ASSERT_TRUE(exit.has_value()) << "still running: " << service.Stderr();
  EXPECT_TRUE(exit->exited) << "ended by signal " << exit->code;
  EXPECT_EQ(exit->code, 1) << service.Stderr();
  for (const std::string& named : row.named(service)) {
    EXPECT_NE(service.Stderr().find(named), std::string::npos) << named << " in: " << service.Stderr();
  }
  EXPECT_EQ(Snapshot(service.AppDir()), before);
  if (install) {
    EXPECT_TRUE(fs::is_empty(service.UnitDirectory())) << "a unit was written";
  }
}

INSTANTIATE_TEST_SUITE_P(ServiceProcessTest, StartFailureTest, ::testing::ValuesIn(kStartFailures),
                         [](const ::testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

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

// Under a limit on threads the start reads a long task file (read in parts
// otherwise) on the threads it can start, the main one at least, and serves
// every task. The limit counts the processes of a user and root is exempt,
// so the service runs as a user of its own that owns no other process.
TEST(ServiceProcessTest, StartsUnderALimitOnThreadsWithALongTaskFile) {
  QV_SKIP_WITHOUT_BIN_DIR();
  if (getuid() != 0) GTEST_SKIP() << "needs root to run the service as a user of its own";
  const uid_t user = testing::UnusedUid();
  for (const int threads : {3, 4, 5}) {
    ServiceProcess::Options options;
    options.launcher = testing::RunAsLauncher(user, threads);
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
    testing::GiveTo(service.dir().path(), user);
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

// A misspelt key would leave its default in force without a word: each name
// no program reads gets a line of its own, and so does each line whose value
// is not read: a key before the first section, a line without "=", a key
// given again (an operator who appends "RebootCommand=" gets the first
// value). A name's control bytes are shown escaped. The service runs on.
TEST(ServiceProcessTest, NamesEverySettingNoProgramReadsAndRunsOn) {
  QV_SKIP_WITHOUT_BIN_DIR();
  const std::string added =
      "[Shutdown]\nRebootComand=/bin/true\nno equals sign\n[Shutdwn]\nRebootCommand=/bin/true\n"
      "[Shutdown]\nRebootCommand=\nReboot\x1b[2JCmd=\n";
  ServiceProcess service({{}, added, {}});
  const std::string safe = ReadFile(service.ConfPath());  // its [Shutdown] commands come first
  WriteFile(service.ConfPath(), "RebootCommand=/bin/true\n" + safe);
  // The line numbers of the added lines, after the one put before them.
  const auto line = [before = 1 + std::count(safe.begin(), safe.end() - added.size(), '\n')](int n) {
    return std::to_string(before + n);
  };
  service.Start();
  ASSERT_TRUE(service.WaitUntilReady()) << service.Stderr();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (service.Stderr().find("whose value") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  const std::string prefix = "QVService: " + service.ConfPath() + ": ";
  EXPECT_EQ(service.Stderr(),
            prefix + "no program reads [Shutdown] RebootComand; it is ignored\n" +  //
                prefix + "no program reads [Shutdwn]; it is ignored\n" +              //
                prefix + "no program reads [Shutdown] Reboot\\x1b[2JCmd; it is ignored\n" +  //
                prefix + "line 1: RebootCommand comes before the first section; it is ignored\n" +
                prefix + "line " + line(3) + ": \"no equals sign\" has no \"=\"; it is ignored\n" + prefix + "line " +
                line(7) + ": [Shutdown] RebootCommand repeats line 3, whose value is read; it is ignored\n");
  ASSERT_TRUE(service.Running()) << service.Stderr();
  ASSERT_TRUE(service.Signal(SIGTERM));
  const std::optional<ProcessExit> exit = service.WaitForExit(10s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->Succeeded()) << service.Stderr();
}

// Started under nohup (SIGHUP ignored by its parent), the service outlives
// the session: hang-ups leave it serving, and it still stops when asked.
TEST(ServiceProcessTest, UnderNohupAHangUpLeavesItServing) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess::Options options;
  options.launcher = {"/usr/bin/nohup"};
  ServiceProcess service(options);
  WriteFile(service.AppFile("Task.qvt"), "0,3,1,2010,1,1,4,0,1,computer,\r\n");
  service.Start();
  ASSERT_TRUE(service.WaitUntilTakes({SIGTERM, SIGINT, SIGUSR1, SIGUSR2}, 20s)) << service.Stderr();
  const std::optional<std::string> first = FirstTaskList(service);
  ASSERT_TRUE(first.has_value()) << service.Stderr();
  ASSERT_TRUE(service.SignalDelivered(SIGHUP));
  ASSERT_TRUE(service.SignalDelivered(SIGHUP));
  EXPECT_EQ(FirstTaskList(service), first) << "no longer serving after a hang-up";
  ASSERT_TRUE(service.Running());
  ASSERT_TRUE(service.Signal(SIGTERM));
  const std::optional<ProcessExit> exit = service.WaitForExit(10s);
  ASSERT_TRUE(exit.has_value()) << "still running after a stop request";
  EXPECT_TRUE(exit->Succeeded()) << exit->exited << " " << exit->code << " " << service.Stderr();
}

// After a pause has served its one more client the socket is gone; a
// continue that cannot make it again ends the service as a start would,
// rather than run tasks no desk can see or stop.
TEST(ServiceProcessTest, ContinueThatCannotMakeThePipeEndsTheService) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service;
  WriteFile(service.AppFile("Task.qvt"), "1,3,1,2010,1,1,4,0,1,computer,\r\n");
  service.Start();
  ASSERT_TRUE(service.WaitUntilReady()) << service.Stderr();
  ASSERT_TRUE(FirstTaskList(service).has_value()) << service.Stderr();
  ASSERT_TRUE(service.SignalDelivered(SIGUSR2)) << "a continue while running changes nothing";
  ASSERT_TRUE(service.SignalDelivered(SIGUSR1));
  const std::string socket = service.PipeDirectory() + "/Quorvane";
  // A pause taken is not yet carried out: a client that comes first is served
  // as before. This one is answered on the main thread, after the pause, so
  // it or the next client is the pause's last (the next finds no pipe then).
  ASSERT_TRUE(testing::PipeRequest(socket, "GetAllRouter", 20000).has_value()) << "the pause's one more client";
  testing::PipeRequest(socket, "GetAllTask");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (fs::exists(socket) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(fs::exists(socket)) << "the socket stays after the pause's last client";
  fs::remove_all(service.PipeDirectory());
  WriteFile(service.PipeDirectory(), "a file where the pipe folder was");
  ASSERT_TRUE(service.Running());
  ASSERT_TRUE(service.Signal(SIGUSR2));
  const std::optional<ProcessExit> exit = service.WaitForExit(20s);
  ASSERT_TRUE(exit.has_value()) << "runs on without its pipe: " << service.Stderr();
  EXPECT_TRUE(exit->exited) << "ended by signal " << exit->code;
  EXPECT_EQ(exit->code, 1);
  EXPECT_NE(service.Stderr().find("cannot continue"), std::string::npos) << service.Stderr();
  EXPECT_NE(service.Stderr().find(service.PipeDirectory()), std::string::npos) << service.Stderr();
}

// A pause followed at once by a continue, as a shell sends them (kill -USR1,
// kill -USR2), leaves the service running, however many threads it has to
// take them: after each pair two clients are served, where a paused service
// would serve one and refuse the next. Every thread holds the control
// signals blocked, so only the main thread takes them.
TEST(ServiceProcessTest, PauseAndContinueAtOnceAreHandledInTheOrderTheyCame) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service;
  WriteFile(service.AppFile("Task.qvt"), "1,3,1,2010,1,1,4,0,1,computer,\r\n");
  service.Start();
  ASSERT_TRUE(service.WaitUntilReady()) << service.Stderr();
  ASSERT_TRUE(FirstTaskList(service).has_value()) << service.Stderr();
  const std::string socket = service.PipeDirectory() + "/Quorvane";
  constexpr int kPairs = 300;
  for (int pair = 0; pair < kPairs; ++pair) {
    ASSERT_TRUE(service.Signal(SIGUSR1));
    ASSERT_TRUE(service.Signal(SIGUSR2));
    ASSERT_TRUE(service.WaitUntilTaken({SIGUSR1, SIGUSR2})) << "pair " << pair;
    for (const char* client : {"first", "second"}) {
      ASSERT_TRUE(testing::PipeRequest(socket, "GetAllTask", 20000).has_value())
          << "pair " << pair << ": the " << client << " client was refused, the service is paused";
    }
  }
  const std::vector<unsigned long long> threads = service.BlockedInEachThread();
  EXPECT_GT(threads.size(), 1u) << "the listener threads run";
  for (unsigned long long blocked : threads) {
    EXPECT_TRUE(ServiceProcess::AllOf(blocked, {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2})) << std::hex << blocked;
  }
  ASSERT_TRUE(service.Signal(SIGTERM));
  const std::optional<ProcessExit> exit = service.WaitForExit(10s);
  ASSERT_TRUE(exit.has_value()) << "still running after a stop request";
  EXPECT_TRUE(exit->Succeeded()) << exit->exited << " " << exit->code << " " << service.Stderr();
}

// A stop that comes while the service still starts (here reading a long task
// file, before its socket exists) waits for its event loop: the service then
// stops in order, exit code 0 and its socket file gone, instead of being
// ended by the signal.
TEST(ServiceProcessTest, StopThatComesWhileItStartsWaitsAndEndsItInOrder) {
  QV_SKIP_WITHOUT_BIN_DIR();
  ServiceProcess service;
  std::string tasks;
  for (int i = 0; i < 100'000; ++i) tasks += "0,3,1,2010,1,1,4,0,1,computer " + std::to_string(i) + ",\r\n";
  WriteFile(service.AppFile("Task.qvt"), tasks);
  service.Start();
  ASSERT_TRUE(service.WaitUntilReady()) << service.Stderr();
  ASSERT_TRUE(service.Signal(SIGTERM));
  const std::optional<ProcessExit> exit = service.WaitForExit(60s);
  ASSERT_TRUE(exit.has_value()) << "still running after a stop request";
  EXPECT_TRUE(exit->Succeeded()) << exit->exited << " " << exit->code << " " << service.Stderr();
  EXPECT_FALSE(fs::exists(service.PipeDirectory() + "/Quorvane"));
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

// Paths systemd reads back as they are written install and uninstall: a
// "%" (which systemd would read as a specifier) written "%%", blanks, "$",
// letters beyond ASCII (the neighbours of noncharacters too), and quotes and backslashes in the configuration's
// path, which Environment= escapes.
TEST(ServiceRegistrationPathTest, PathsSystemdReadsBackInstallAndUninstall) {
  QV_SKIP_WITHOUT_BIN_DIR();
  if (SystemdIsRunning()) GTEST_SKIP() << "systemd runs here: registration would enable a unit";
  const struct {
    const char* app_name;
    const char* conf_name;
    const char* exec_start;  // the ExecStart line after the temporary folder
  } cases[] = {
      {"app 100%n", "quorvane.conf", "/app 100%%n/QVService\"\n"},
      {"app $HOME", "it's \"my\" q\\.conf", "/app $HOME/QVService\"\n"},
      {"Grüße 日本", "Grüße.conf", "/Grüße 日本/QVService\"\n"},
      // Beside the noncharacters systemd refuses.
      {"app \uFDCF\uFFFD", "q\U0001FFFD\uFDF0.conf", "/app \uFDCF\uFFFD/QVService\"\n"},
  };
  for (const auto& c : cases) {
    ServiceProcess::Options options;
    options.app_name = c.app_name;
    options.conf_name = c.conf_name;
    ServiceProcess service(options);
    const std::optional<ProcessExit> installed = service.RunToExit({"-INSTALL"});
    ASSERT_TRUE(installed.has_value());
    ASSERT_TRUE(installed->Succeeded()) << c.app_name << ": " << service.Stderr();
    EXPECT_EQ(service.Stdout(), "Service installed successfully\n");
    const std::string unit_file = service.UnitDirectory() + "/QVService.service";
    const std::string unit = ReadFile(unit_file);
    EXPECT_EQ(unit, ServiceUnitText(service.AppFile("QVService"), service.ConfPath())) << c.app_name;
    EXPECT_NE(unit.find("ExecStart=\"" + service.dir().path().string() + c.exec_start), std::string::npos) << unit;
    const std::optional<ProcessExit> removed = service.RunToExit({"-UNINSTALL", "-SILENT"});
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(removed->Succeeded()) << c.app_name << ": " << service.Stderr();
    EXPECT_EQ(service.Stdout(), "");
    EXPECT_FALSE(fs::exists(unit_file)) << c.app_name;
  }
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


// What lies at the machine key's path when the service starts. A key that
// is there but cannot be used ends the start and is left for the operator
// to put the right one back; a key that cannot unseal the stored passwords
// (another machine's, or none) is named with how many tasks it concerns,
// and those passwords stay sealed as they are.
struct KeyAtStart {
  const char* name;  // the test's name: letters, digits and "_"
  std::function<void(const std::string& key)> make;
  bool starts;
  // The text of the line stderr must hold, given the key's path.
  std::function<std::string(const std::string& key)> line;
  bool as_other_user = false;  // the key must be out of the service's reach
  bool limit_address_space = false;  // a file of 2 GiB must not fit in memory
};

void PrintTo(const KeyAtStart& row, std::ostream* out) { *out << row.name; }

std::string RandomKey() {
  std::string key(32, '\0');
  std::ifstream("/dev/urandom", std::ios::binary).read(key.data(), static_cast<std::streamsize>(key.size()));
  return key;
}

// What lies at the key's path: its type, and a link's target or what a
// regular file holds.
std::pair<fs::file_type, std::string> KeyPlace(const std::string& key) {
  const fs::file_status status = fs::symlink_status(key);
  return {status.type(), status.type() == fs::file_type::symlink ? fs::read_symlink(key).string()
                         : status.type() == fs::file_type::regular ? Contents(key)
                                                                   : std::string()};
}

const KeyAtStart kKeysAtStart[] = {
    {"Folder", [](const std::string& key) { fs::create_directory(key); }, false,
     [](const std::string& key) { return "cannot use the machine key: " + key + " is not a regular file (a folder)"; }},
    {"Empty", [](const std::string& key) { WriteFile(key, ""); }, false,
     [](const std::string& key) { return "cannot use the machine key: " + key + " holds 0 bytes; a machine key holds 32"; }},
    {"Short", [](const std::string& key) { WriteFile(key, RandomKey().substr(0, 31)); }, false,
     [](const std::string& key) { return key + " holds 31 bytes; a machine key holds 32"; }},
    {"Long", [](const std::string& key) { WriteFile(key, RandomKey() + "\n"); }, false,
     [](const std::string& key) { return key + " holds 33 bytes; a machine key holds 32"; }},
    {"NamedPipe", [](const std::string& key) { ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0); }, false,
     [](const std::string& key) { return key + " is not a regular file (a named pipe)"; }},
    {"Unreadable",
     [](const std::string& key) {
       WriteFile(key, RandomKey());
       fs::permissions(key, fs::perms::none);
     },
     false, [](const std::string& key) { return "cannot open " + key + ": Permission denied"; }, true},
    // A key of another size is not read: one of 2 GiB (sparse) would not fit
    // in memory.
    {"TwoGiB", [](const std::string& key) { MakeSparseFile(key); }, false,
     [](const std::string& key) {
       return "cannot use the machine key: " + key + " holds 2147483648 bytes; a machine key holds 32";
     },
     false, true},
    // A link to a volume not mounted yet: a key made in its place would seal
    // under a key nobody chose.
    {"LinkWhoseTargetIsMissing",
     [](const std::string& key) { fs::create_symlink(key + ".volume/machine.key", key); }, false,
     [](const std::string& key) {
       return "cannot use the machine key: " + key + " is a link to " + key + ".volume/machine.key, which does not exist";
     }},
    // A link to a key is read through.
    {"LinkToAnotherMachines",
     [](const std::string& key) {
       WriteFile(key + ".volume", RandomKey());
       fs::create_symlink(key + ".volume", key);
     },
     true, [](const std::string& key) { return "the machine key " + key + " cannot unseal the passwords of 2 tasks"; }},
    {"AnotherMachines", [](const std::string& key) { WriteFile(key, RandomKey()); }, true,
     [](const std::string& key) {
       return "the machine key " + key + " cannot unseal the passwords of 2 tasks";
     }},
    {"Missing", [](const std::string&) {}, true,
     [](const std::string& key) { return "there is no machine key " + key + " to unseal the passwords of 2 tasks"; }},
};

class KeyAtStartTest : public ::testing::TestWithParam<KeyAtStart> {};

TEST_P(KeyAtStartTest, UnusableKeyEndsTheStartAndKeyThatCannotUnsealIsNamed) {
  QV_SKIP_WITHOUT_BIN_DIR();
  const KeyAtStart& row = GetParam();
  if (row.as_other_user && ::geteuid() != 0) GTEST_SKIP() << "needs root to run the service as a user of its own";
  if (row.limit_address_space && testing::kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
  }
  const uid_t user = row.as_other_user ? testing::UnusedUid() : 0;
  ServiceProcess::Options options;
  if (row.as_other_user) options.launcher = testing::RunAsLauncher(user);
  if (row.limit_address_space) LimitAddressSpace(options);
  ServiceProcess service(options);
  // Two tasks whose passwords were sealed under a key that is now gone.
  std::string tasks;
  {
    DataProtector sealer(service.dir().File("first.key"));
    for (const char* password : {"first", "second"}) {
      std::string sealed, error;
      ASSERT_TRUE(sealer.Protect(password, &sealed, &error)) << error;
      tasks += "0,1,1,2010,1,1,4,30,0,router,M,127.0.0.1,80,admin,"s + sealed + "\r\n";
    }
  }
  tasks += "0,3,1,2010,1,1,4,0,1,computer,\r\n";
  WriteFile(service.AppFile("Task.qvt"), tasks);
  fs::create_directories(fs::path(service.KeyFile()).parent_path());
  row.make(service.KeyFile());
  if (row.as_other_user) testing::GiveTo(service.dir().path(), user);
  // What lies at the key's path, to see it is left as it is.
  const auto key_now = [&service] { return KeyPlace(service.KeyFile()); };
  const auto key_before = key_now();

  service.Start();
  if (row.starts) {
    const std::optional<std::string> reply = FirstTaskList(service);
    ASSERT_TRUE(reply.has_value()) << service.Stderr();
    // The tasks are listed, their sealed passwords as they are stored.
    EXPECT_TRUE(reply->starts_with("GetAllTask,3\r\n")) << *reply;
    ASSERT_TRUE(service.Signal(SIGTERM));
    const std::optional<ProcessExit> exit = service.WaitForExit(10s);
    ASSERT_TRUE(exit.has_value()) << "still running after a stop request";
    EXPECT_TRUE(exit->Succeeded()) << service.Stderr();
  } else {
    const std::optional<ProcessExit> exit = service.WaitForExit(30s);
    ASSERT_TRUE(exit.has_value()) << "still running: " << service.Stderr();
    EXPECT_TRUE(exit->exited) << "ended by signal " << exit->code << ": " << service.Stderr();
    EXPECT_EQ(exit->code, 1) << service.Stderr();
  }
  const std::string err = service.Stderr();
  const std::string line = "QVService: " + std::string(row.starts ? "" : "cannot start the service: ");
  EXPECT_NE(err.find(row.line(service.KeyFile())), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(err.starts_with(line)) << err;
  EXPECT_EQ(key_now(), key_before) << "the key's place is left as it was";
  EXPECT_EQ(ReadFile(service.AppFile("Task.qvt")), tasks);
}

INSTANTIATE_TEST_SUITE_P(ServiceProcessTest, KeyAtStartTest, ::testing::ValuesIn(kKeysAtStart),
                         [](const ::testing::TestParamInfo<KeyAtStart>& info) { return info.param.name; });

// What the operator puts at the key's path while the service runs, in
// place of the key the service made at its first password. Every seal reads
// the key file again: a key restored over the one the service made (or put
// back, or a link to one) seals the next password, and so does a key made
// anew where the key was removed; the next start unseals it. Anything else
// at the path refuses the command with the reason and is left as it is.
struct KeyWhileRunning {
  const char* name;  // the test's name: letters, digits and "_"
  std::function<void(const std::string& key)> change;
  bool seals;
  // For a refusal, the reason its line gives, given the key's path.
  std::function<std::string(const std::string& key)> reason = {};
};

void PrintTo(const KeyWhileRunning& row, std::ostream* out) { *out << row.name; }

const KeyWhileRunning kKeysWhileRunning[] = {
    {"RestoredOverTheOneItMade", [](const std::string& key) { WriteFile(key, RandomKey()); }, true},
    {"LinkToAnotherKey",
     [](const std::string& key) {
       WriteFile(key + ".volume", RandomKey());
       fs::remove(key);
       fs::create_symlink(key + ".volume", key);
     },
     true},
    {"Removed", [](const std::string& key) { fs::remove(key); }, true},
    {"Folder",
     [](const std::string& key) {
       fs::remove(key);
       fs::create_directory(key);
     },
     false, [](const std::string& key) { return key + " is not a regular file (a folder)"; }},
    {"NamedPipe",
     [](const std::string& key) {
       fs::remove(key);
       ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
     },
     false, [](const std::string& key) { return key + " is not a regular file (a named pipe)"; }},
    {"LinkWhoseTargetIsMissing",
     [](const std::string& key) {
       fs::remove(key);
       fs::create_symlink(key + ".volume/machine.key", key);
     },
     false,
     [](const std::string& key) { return key + " is a link to " + key + ".volume/machine.key, which does not exist"; }},
    {"TwoGiB", [](const std::string& key) { MakeSparseFile(key); }, false,
     [](const std::string& key) { return key + " holds 2147483648 bytes; a machine key holds 32"; }},
};

class KeyWhileRunningTest : public ::testing::TestWithParam<KeyWhileRunning> {};

TEST_P(KeyWhileRunningTest, EverySealUsesTheKeyTheFileHoldsThen) {
  QV_SKIP_WITHOUT_BIN_DIR();
  const KeyWhileRunning& row = GetParam();
  ServiceProcess service;
  const std::string key = service.KeyFile();
  const std::string pipe = service.PipeDirectory() + "/Quorvane";
  service.Start();
  ASSERT_TRUE(FirstTaskList(service).has_value()) << service.Stderr();
  ASSERT_EQ(testing::PipeRequest(pipe, "AddTask,0,1,1,2010,1,1,4,30,0,first,M,127.0.0.1,80,admin,first"),
            "AddTask,01")
      << service.Stderr();
  ASSERT_EQ(fs::file_size(key), 32u) << "the first password makes the key";
  const std::string made = ReadFile(key);
  row.change(key);
  const auto changed = KeyPlace(key);
  const std::string tasks = ReadFile(service.AppFile("Task.qvt"));
  const std::optional<std::string> reply =
      testing::PipeRequest(pipe, "AddTask,0,1,1,2010,1,1,4,30,0,second,M,127.0.0.1,80,admin,second");
  ASSERT_TRUE(service.Signal(SIGTERM));
  const std::optional<ProcessExit> exit = service.WaitForExit(10s);
  ASSERT_TRUE(exit.has_value()) << "still running after a stop request";
  EXPECT_TRUE(exit->Succeeded()) << service.Stderr();
  if (!row.seals) {
    EXPECT_EQ(reply, "AddTask,00");
    const std::string line = "QVService: AddTask refused: " + row.reason(key) + "; the lists and files are as they were\n";
    EXPECT_NE(service.Stderr().find(line), std::string::npos) << service.Stderr();
    EXPECT_EQ(KeyPlace(key), changed) << "the key's place is left as it was";
    EXPECT_EQ(ReadFile(service.AppFile("Task.qvt")), tasks);
    return;
  }
  EXPECT_EQ(reply, "AddTask,01") << service.Stderr();
  if (changed.first == fs::file_type::not_found) {
    EXPECT_EQ(fs::symlink_status(key).type(), fs::file_type::regular) << "a missing key is made anew";
  } else {
    EXPECT_EQ(KeyPlace(key), changed) << "the key's place is left as it was";
  }
  EXPECT_NE(ReadFile(key), made);
  // The next start unseals the second password under the key the file holds
  // now; the first, sealed under the key that is gone, stays sealed.
  service.Start();
  const std::optional<std::string> list = FirstTaskList(service);
  ASSERT_TRUE(list.has_value()) << service.Stderr();
  EXPECT_NE(list->find(",second,M,127.0.0.1,80,admin,second\r\n"), std::string::npos) << *list;
  EXPECT_EQ(list->find(",admin,first\r\n"), std::string::npos) << *list;
  EXPECT_NE(service.Stderr().find(" cannot unseal the passwords of 1 task ("), std::string::npos) << service.Stderr();
}

INSTANTIATE_TEST_SUITE_P(ServiceProcessTest, KeyWhileRunningTest, ::testing::ValuesIn(kKeysWhileRunning),
                         [](const ::testing::TestParamInfo<KeyWhileRunning>& info) { return info.param.name; });

}  // namespace
}  // namespace qv
