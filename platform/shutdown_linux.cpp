/*
 * Implements the Linux shutdown layer. The factory hands back an object that owns the three
 * configured commands. ExitWindowsEx picks one of them by its flags, splits it on blanks and
 * starts it without a shell, and a detached thread then reaps the child so the caller never waits.
 * EnableShutdownPrivilege moves CAP_SYS_BOOT into the effective set only when the process already
 * holds it as permitted. GetVersion always reports a fixed NT-family word.
 */
#include "platform/shutdown.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/posix_error.h"

namespace qv {
namespace {

// Stream extraction splits on any run of whitespace and gives quotes no meaning, so "a 'b c'"
// becomes three words; an empty or all-blank command yields no words at all.
std::vector<std::string> SplitOnBlanks(const std::string& command) {
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

class LinuxShutdown : public ShutdownLayer {
 public:
  explicit LinuxShutdown(ShutdownCommands commands) : commands_(std::move(commands)) {}

  std::uint32_t GetVersion() override { return 0x0000000A; }  // NT family, major 10

  void EnableShutdownPrivilege() override {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // A version-3 header with pid 0 reads this process's own sets; if the read fails, nothing is
    // changed.
    if (syscall(SYS_capget, &header, data) != 0) return;
    const unsigned index = CAP_TO_INDEX(CAP_SYS_BOOT);
    const std::uint32_t mask = CAP_TO_MASK(CAP_SYS_BOOT);
    // A capability can only be made effective when it is already permitted, so without
    // CAP_SYS_BOOT in the permitted set no capset is tried.
    if ((data[index].permitted & mask) == 0) return;
    data[index].effective |= mask;
    syscall(SYS_capset, &header, data);
  }

  void ExitWindowsEx(std::uint32_t flags, std::uint32_t /*reason*/) override {
    // Power-off is tested first, so flags 10 (8|2) run power_off; flags 4 (kEwxForce alone) fall
    // through to log_off.
    const std::string& command = (flags & kEwxPowerOff) ? commands_.power_off
                                 : (flags & kEwxReboot) ? commands_.reboot
                                                        : commands_.log_off;
    Spawn(SplitOnBlanks(command));
  }

 private:
  // Starts the command and reaps it on a thread of its own, so the caller
  // never waits and no zombie is left behind.
  static void Spawn(const std::vector<std::string>& words) {
    pid_t pid = 0;
    if (StartProgram(words, &pid) != 0) return;  // an empty command too
    std::thread([pid] {
      int status = 0;
      // Waiting until the child exits is what reaps it; waitpid is retried when a signal
      // interrupts it, and the exit status is thrown away.
      RetryOnEintr([&] { return waitpid(pid, &status, 0); });
    }).detach();
  }

  ShutdownCommands commands_;
};

}  // namespace

std::unique_ptr<ShutdownLayer> MakeLinuxShutdown(ShutdownCommands commands) {
  return std::make_unique<LinuxShutdown>(std::move(commands));
}

}  // namespace qv
