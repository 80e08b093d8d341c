// The real QVDesk program as separate processes, on Qt's offscreen platform.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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
  // configuration; `changes` then set variables, or remove them (nullopt).
  // What it writes to stderr is kept for ErrorOutput.
  pid_t Start(const EnvChanges& changes = {}) {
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
    std::string program = folder_.AppPath() + "QVDesk";
    std::vector<char*> argv = {program.data(), nullptr};
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start QVDesk");
    pids_.push_back(pid);
    error_paths_[pid] = error_path;
    return pid;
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

TEST(DeskProcessTest, WithoutADisplayOrALockItSaysWhyInOneLineAndEndsWithAnErrorCode) {
  DeskProgram desk;
  testing::FakeService service(desk.folder().config(), [](const std::string&) { return "GetAllTask,0"; });
  ASSERT_TRUE(service.Start());
  const std::optional<std::string> unset;
  const struct {
    const char* name;
    EnvChanges changes;
    std::string says;
  } cases[] = {
      {"no display at all", {{"QT_QPA_PLATFORM", unset}, {"DISPLAY", unset}, {"WAYLAND_DISPLAY", unset}}, "display"},
      {"empty display names", {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, "display"},
      {"X chosen without a display", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", unset}, {"WAYLAND_DISPLAY", unset}},
       "display"},
      {"a lock folder that does not exist", {{"XDG_RUNTIME_DIR", desk.folder().File("missing")}},
       desk.folder().File("missing/RunOnlyOneQuorvane.lock")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = desk.Start(c.changes);
    const std::optional<ProcessExit> exit = desk.WaitForExit(pid, std::chrono::seconds(30));
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited) << "ended by signal " << exit->code;
    EXPECT_NE(exit->code, 0);
    const std::string said = desk.ErrorOutput(pid);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.ends_with("\n")) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
  // No copy got as far as its window.
  EXPECT_EQ(service.RequestsSoFar(0), std::vector<std::string>{});
  EXPECT_FALSE(desk.LockHeld());
}

}  // namespace
}  // namespace qv::desk
