#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix_error.h"
#include "platform/service_framework.h"
#include "platform/shutdown.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The SigBlk line of a copy of a process's status file, once the copy is
// whole (the line after it is there too); nullopt after a minute.
std::optional<std::string> BlockedLineOf(const std::string& copy) {
  for (const auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(10ms)) {
    const std::string status = testing::ReadFile(copy);
    const std::size_t at = status.find("\nSigBlk:");
    if (at == std::string::npos || status.find("\nSigIgn:", at) == std::string::npos) continue;
    return status.substr(at + 1, status.find('\n', at + 1) - at - 1);
  }
  return std::nullopt;
}

bool Reaped(pid_t pid) {
  int status = 0;
  return RetryOnEintr([&] { return ::waitpid(pid, &status, 0); }) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Every way the service starts a program. Each runs dd, which copies its own
// status file (/proc/self/status) to `copy`.
struct Starter {
  const char* name;
  std::function<void(const testing::TempDir& dir, const std::string& copy)> run;
};

const Starter kStarters[] = {
    {"StartProgram",
     [](const testing::TempDir&, const std::string& copy) {
       pid_t pid = 0;
       ASSERT_EQ(StartProgram({"dd", "if=/proc/self/status", "of=" + copy, "bs=1M", "status=none"}, &pid), 0);
       EXPECT_TRUE(Reaped(pid));
     }},
    // The configured reboot command.
    {"ShutdownCommand",
     [](const testing::TempDir&, const std::string& copy) {
       MakeLinuxShutdown({"dd if=/proc/self/status of=" + copy + " bs=1M status=none", "", ""})
           ->ExitWindowsEx(kEwxReboot, 0);
     }},
    // systemctl as registration runs it: here dd under that name, the only
    // program on PATH.
    {"Systemctl",
     [](const testing::TempDir& dir, const std::string& copy) {
       std::filesystem::create_directory(dir.File("bin"));
       std::filesystem::create_symlink("/usr/bin/dd", dir.File("bin/systemctl"));
       testing::ScopedEnv path({{"PATH", dir.File("bin")}});
       std::string error;
       EXPECT_TRUE(RunSystemctl({"if=/proc/self/status", "of=" + copy, "bs=1M", "status=none"}, &error)) << error;
     }},
};

// The service blocks its control signals in every thread; a program it
// starts, from any of them, blocks nothing (a reboot command deaf to SIGTERM,
// say). Here the starting thread blocks every signal it can.
TEST(ChildProcessTest, AChildStartsWithNoSignalBlocked) {
  sigset_t all, before;
  sigfillset(&all);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &all, &before), 0);
  for (const Starter& starter : kStarters) {
    testing::TempDir dir;
    const std::string copy = dir.File("status");
    starter.run(dir, copy);
    EXPECT_EQ(BlockedLineOf(copy), "SigBlk:\t0000000000000000") << starter.name;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST(ChildProcessTest, AProgramThatCannotStartIsAnErrorNumber) {
  pid_t pid = 0;
  EXPECT_EQ(StartProgram({}, &pid), EINVAL);
  testing::TempDir dir;
  EXPECT_EQ(StartProgram({dir.File("no-such-program")}, &pid), ENOENT);
}

}  // namespace
}  // namespace qv
