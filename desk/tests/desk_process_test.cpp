// The real QVDesk program as separate processes, on Qt's offscreen platform
// (or a private X server, or none that answers).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

#include "desk/tests/desk_test_support.h"
#include "desk/tests/x_session.h"
#include "platform/display_server.h"
#include "testing/other_user_locks.h"
#include "testing/unused_account.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;

std::string BinDir() {
  const char* dir = std::getenv("QV_BIN_DIR");
  if (dir == nullptr || *dir == '\0') throw std::runtime_error("QV_BIN_DIR is not set");
  return dir;
}

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ProcessExit {
  bool exited = false;  // ended by exit(); else by a signal
  int code = 0;         // exit code, or the signal number
  bool Succeeded() const { return exited && code == 0; }
};

// QVDesk copied into a program folder of its own with the shipped language
// files, its lock, pipe and registry files in the same temporary folder.
class DeskProgram {
 public:
  DeskProgram() {
    namespace fs = std::filesystem;
    fs::create_directories(folder_.File("runtime"));
    fs::copy_file(BinDir() + "/QVDesk", folder_.AppPath() + "QVDesk");
    folder_.CopyShippedLanguages();
    folder_.StoreLanguage("English.ini");
    qv::testing::WriteFile(ConfPath(), "[Pipe]\nDirectory=" + folder_.config().pipe_directory +
                                           "\n[Desk]\nRegistryFile=" + folder_.config().registry_file + "\n");
  }
  ~DeskProgram() {
    for (pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  DeskFolder& folder() { return folder_; }
  std::string ConfPath() const { return folder_.File("quorvane.conf"); }
  std::string LockPath() const { return folder_.File("runtime/RunOnlyOneQuorvane.lock"); }

  // Starts a copy on the offscreen platform with its own lock folder and
  // configuration; `changes` then set variables, or remove them (nullopt);
  // `args` follow the program's name.
  // What it writes to stderr is kept for ErrorOutput.
  pid_t Start(const EnvChanges& changes = {}, std::vector<std::string> args = {}) {
    std::map<std::string, std::optional<std::string>> variables;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::size_t equals = entry.find('=');
      if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    variables["QUORVANE_CONF"] = ConfPath();
    variables["XDG_RUNTIME_DIR"] = folder_.File("runtime");
    variables["QT_QPA_PLATFORM"] = "offscreen";
    for (const auto& [name, value] : changes) variables[name] = value;
    std::vector<std::string> env_text;
    for (const auto& [name, value] : variables) {
      if (value) env_text.push_back(name + "=" + *value);
    }
    const std::string error_path = folder_.File("stderr-" + std::to_string(error_paths_.size()) + ".txt");
    std::vector<std::string> argv_text = launcher_;
    argv_text.push_back(folder_.AppPath() + "QVDesk");
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start QVDesk");
    pids_.push_back(pid);
    error_paths_[pid] = error_path;
    return pid;
  }

  // Copies started from now on run as user and group `uid`, to whom the
  // whole folder is given.
  void RunAs(uid_t uid) {
    qv::testing::GiveTo(folder_.File(""), uid);
    launcher_ = qv::testing::RunAsLauncher(uid);
  }

  std::string ErrorOutput(pid_t pid) const { return qv::testing::ReadFile(error_paths_.at(pid)); }

  // Whether some process holds the single-instance lock. The probe holds it
  // itself for a moment when it is free: a copy starting just then would
  // take itself for the second one.
  bool LockHeld() const {
    const int fd = ::open(LockPath().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
  }

  std::optional<ProcessExit> WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(pids_, pid);
        return ProcessExit{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status)};
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  DeskFolder folder_;
  std::vector<std::string> launcher_;
  std::vector<pid_t> pids_;
  std::map<pid_t, std::string> error_paths_;
};

TEST(DeskProcessTest, ASecondCopyEndsAtOnceWithCodeZeroAndTheFirstRunsOn) {
  DeskProgram desk;
  // The first copy asks the service for its tasks once its window is up.
  testing::FakeService service(desk.folder().config(), [](const std::string& request) {
    return request == "GetAllTask" ? "GetAllTask,0" : "";
  });
  ASSERT_TRUE(service.Start());
  const std::vector<std::string>& requests = service.requests();

  const pid_t first = desk.Start();
  // The task list's reply brings the router-model request after it.
  ASSERT_TRUE(testing::WaitUntil([&] { return requests.size() >= 2; }, 30000));
  EXPECT_TRUE(desk.LockHeld());

  const pid_t second = desk.Start();
  const std::optional<ProcessExit> exit = desk.WaitForExit(second, std::chrono::seconds(30));
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->Succeeded()) << exit->exited << " " << exit->code;
  // The first copy still runs, and the second asked the service nothing.
  EXPECT_FALSE(desk.WaitForExit(first, std::chrono::milliseconds(0)).has_value());
  testing::WaitUntil([] { return false; }, 100);
  EXPECT_EQ(requests, (std::vector<std::string>{"GetAllTask", "GetAllRouter"}));
}

TEST(DeskProcessTest, TheLockGoesWithTheProcess) {
  DeskProgram desk;
  testing::FakeService service(desk.folder().config(), [](const std::string&) { return "GetAllTask,0"; });
  ASSERT_TRUE(service.Start());
  const pid_t first = desk.Start();
  ASSERT_TRUE(testing::WaitUntil([&] { return service.requests().size() == 1; }, 30000));
  ::kill(first, SIGKILL);
  ASSERT_TRUE(desk.WaitForExit(first, std::chrono::seconds(30)).has_value());
  // (Probing takes the lock for a moment: only while no copy is starting.)
  EXPECT_FALSE(desk.LockHeld());
  // A new copy now runs instead of ending: its window asks for the tasks.
  const pid_t next = desk.Start();
  ASSERT_TRUE(testing::WaitUntil([&] { return service.requests().size() == 2; }, 30000));
  EXPECT_FALSE(desk.WaitForExit(next, std::chrono::milliseconds(0)).has_value());
}

// Whether process `pid` has the file `path` open. A copy keeps its lock file
// open while it holds the lock; looking does not take the lock.
bool HasOpen(pid_t pid, const std::string& path) {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error)) {
    if (std::filesystem::read_symlink(it->path(), error) == path) return true;
  }
  return false;
}

// Without a runtime folder the lock lies in the person's home folder: a file
// that another user made and holds at the same name in /tmp keeps no copy
// from starting, and a second copy of the person's own still ends at once.
TEST(DeskProcessTest, AnotherUserCannotKeepItFromStartingWithoutARuntimeFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run it and the other user as users of their own";
  DeskProgram desk;
  const uid_t person = qv::testing::UnusedUid();
  const std::string home = desk.folder().File("home");
  std::filesystem::create_directories(home);
  // Qt makes a runtime folder of its own in the temporary folder.
  const std::string temporary = desk.folder().File("tmp");
  std::filesystem::create_directories(temporary);
  desk.RunAs(person);
  const std::string in_tmp = "/tmp/RunOnlyOneQuorvane-" + std::to_string(person) + ".lock";
  std::filesystem::remove(in_tmp);
  const std::string lock = home + "/.RunOnlyOneQuorvane.lock";
  const EnvChanges session = {{"XDG_RUNTIME_DIR", std::nullopt}, {"HOME", home}, {"TMPDIR", temporary}};
  const qv::testing::OtherUserLocks other(qv::testing::UnusedUid(1), {in_tmp, lock});
  ASSERT_TRUE(other.Holds(0)) << "the other user could not hold " << in_tmp;
  EXPECT_FALSE(other.Holds(1));

  const pid_t first = desk.Start(session);
  std::optional<ProcessExit> ended;
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return HasOpen(first, lock) || (ended = desk.WaitForExit(first, std::chrono::milliseconds(0))); },
      60000));
  ASSERT_FALSE(ended.has_value()) << "it ended with code " << ended->code << ": " << desk.ErrorOutput(first);

  const pid_t second = desk.Start(session);
  const std::optional<ProcessExit> exit = desk.WaitForExit(second, std::chrono::seconds(30));
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->Succeeded()) << exit->exited << " " << exit->code << " " << desk.ErrorOutput(second);
  EXPECT_TRUE(HasOpen(first, lock)) << "the first copy runs on with its lock";
}

// An X display number that no server has: neither its socket nor its lock
// file exists. High, away from the numbers test servers take.
std::string DisplayWithoutServer() {
  for (int n = 4000;; ++n) {
    const std::string number = std::to_string(n);
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
        !std::filesystem::exists("/tmp/.X" + number + "-lock")) {
      return ":" + number;
    }
  }
}

// A Unix socket that takes connections and says nothing, where a Wayland
// compositor would listen.
class SilentSocket {
 public:
  explicit SilentSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0) {
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("cannot listen at " + path);
    }
  }
  ~SilentSocket() { ::close(fd_); }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;

 private:
  int fd_;
};

TEST(DeskProcessTest, WithoutADisplayThatAnswersOrALockItSaysWhyInOneLineAndEndsWithCodeOne) {
  DeskProgram desk;
  testing::FakeService service(desk.folder().config(), [](const std::string&) { return "GetAllTask,0"; });
  ASSERT_TRUE(service.Start());
  const std::optional<std::string> unset;
  const std::string nobody = DisplayWithoutServer();
  // Nothing of the test's own session reaches the program.
  const EnvChanges session = {{"QT_QPA_PLATFORM", unset},     {"DISPLAY", unset},
                              {"WAYLAND_DISPLAY", unset},     {"XDG_SESSION_TYPE", unset},
                              {"XDG_CURRENT_DESKTOP", unset}, {"XDG_SESSION_DESKTOP", unset},
                              {"WAYLAND_SOCKET", unset}};
  const auto with = [&session](EnvChanges changes) {
    changes.insert(changes.begin(), session.begin(), session.end());
    return changes;
  };
  const std::string no_display = "QVDesk: no display can be reached: ";
  struct Case {
    std::string name;
    EnvChanges changes;
    std::vector<std::string> args;
    std::string says;
  };
  std::vector<Case> cases = {
      {"no display at all", with({}), {}, no_display + "DISPLAY is not set"},
      {"empty display names", with({{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}), {},
       no_display},
      {"X chosen without a display", with({{"QT_QPA_PLATFORM", "xcb"}}), {}, no_display},
      {"an X display without a server", with({{"DISPLAY", nobody}}), {}, no_display},
      {"the X display of a -display argument, without a server", with({}), {"-display", nobody}, no_display},
      {"a Wayland display without a compositor, Qt on X11", with({{"WAYLAND_DISPLAY", "wayland-none"}}), {},
       no_display},
      {"a Wayland session without a compositor",
       with({{"WAYLAND_DISPLAY", "wayland-none"}, {"XDG_SESSION_TYPE", "wayland"}}), {}, no_display},
      {"Wayland chosen, without a compositor",
       with({{"WAYLAND_DISPLAY", "wayland-none"}, {"QT_QPA_PLATFORM", "wayland"}}), {}, no_display},
      {"a lock folder that does not exist", {{"XDG_RUNTIME_DIR", desk.folder().File("missing")}}, {},
       desk.folder().File("missing/RunOnlyOneQuorvane.lock")},
  };
  std::optional<SilentSocket> compositor;
  if (!WaylandPlatformInstalled()) {
    // A compositor's socket answers, but Qt cannot draw on Wayland at all.
    compositor.emplace(desk.folder().File("runtime/wayland-silent"));
    cases.push_back({"Wayland chosen, without Qt's Wayland platform",
                     with({{"WAYLAND_DISPLAY", "wayland-silent"}, {"QT_QPA_PLATFORM", "wayland"}}),
                     {},
                     no_display});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = desk.Start(c.changes, c.args);
    const std::optional<ProcessExit> exit = desk.WaitForExit(pid, std::chrono::seconds(30));
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited) << "ended by signal " << exit->code;
    EXPECT_EQ(exit->code, 1);
    const std::string said = desk.ErrorOutput(pid);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.ends_with("\n")) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
  // No copy got as far as its window.
  EXPECT_EQ(service.RequestsSoFar(0), std::vector<std::string>{});
  EXPECT_FALSE(desk.LockHeld());
}

TEST(DeskProcessTest, QtsPlatformOptionsWorkWithoutADisplayInTheEnvironment) {
  DeskProgram desk;
  testing::FakeService service(desk.folder().config(), [](const std::string& request) {
    return request == "GetAllTask" ? "GetAllTask,0" : "";
  });
  ASSERT_TRUE(service.Start());
  // A private X server; DISPLAY as it was once the test ends.
  qv::testing::ScopedEnv keep_display;
  keep_display.Set("DISPLAY", std::getenv("DISPLAY") != nullptr ? std::optional<std::string>(std::getenv("DISPLAY"))
                                                                 : std::nullopt);
  testing::XvfbServer x_server;
  const std::optional<std::string> unset;
  const EnvChanges no_display = {{"QT_QPA_PLATFORM", unset},  {"DISPLAY", unset},
                                 {"WAYLAND_DISPLAY", unset},  {"XDG_SESSION_TYPE", unset},
                                 {"WAYLAND_SOCKET", unset}};
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool on_x;  // its window is shown on the private X server
  } cases[] = {
      {"-platform offscreen", {"-platform", "offscreen"}, false},
      {"--platform offscreen", {"--platform", "offscreen"}, false},
      {"-display of a private X server", {"-display", x_server.display()}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = desk.Start(no_display, c.args);
    if (c.on_x) {
      // With no window manager there, the window gets the focus from the user.
      EXPECT_EQ(testing::RunProgram({"timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                                     "^Quorvane$", "windowfocus", "--sync"}),
                0)
          << desk.ErrorOutput(pid);
    }
    // Its window came up and asked the service for the tasks.
    ASSERT_TRUE(testing::WaitUntil([&service] { return service.requests().size() >= 2; }, 60000))
        << desk.ErrorOutput(pid);
    EXPECT_EQ(service.RequestsSoFar(2), (std::vector<std::string>{"GetAllTask", "GetAllRouter"}));
    EXPECT_FALSE(desk.WaitForExit(pid, std::chrono::milliseconds(0)).has_value()) << desk.ErrorOutput(pid);
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(desk.WaitForExit(pid, std::chrono::seconds(30)).has_value());
  }
}

}  // namespace
}  // namespace qv::desk
