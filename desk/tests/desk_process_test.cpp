// The real QVDesk program as separate processes, on Qt's offscreen platform.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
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

  pid_t Start() {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (!entry.starts_with("QUORVANE_CONF=") && !entry.starts_with("XDG_RUNTIME_DIR=") &&
          !entry.starts_with("QT_QPA_PLATFORM=")) {
        env_text.push_back(entry);
      }
    }
    env_text.push_back("QUORVANE_CONF=" + ConfPath());
    env_text.push_back("XDG_RUNTIME_DIR=" + folder_.File("runtime"));
    env_text.push_back("QT_QPA_PLATFORM=offscreen");
    std::string program = folder_.AppPath() + "QVDesk";
    std::vector<char*> argv = {program.data(), nullptr};
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start QVDesk");
    pids_.push_back(pid);
    return pid;
  }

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

}  // namespace
}  // namespace qv::desk
