#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>

#include "platform/child_process.h"
#include "platform/posix_error.h"
#include "platform/service_framework.h"

namespace qv {
namespace {

// SIGHUP too: closing the terminal of a service started by hand stops it in
// order, so its socket file goes with it. A service started with SIGHUP
// ignored (nohup) was told to outlive its session: SIGHUP stays ignored.
constexpr int kControlSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2};

bool IgnoredAtStart(int signal_number) {
  struct sigaction current {};
  return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Whether an object holds the signals: one per process.
std::atomic<bool> g_signals_taken{false};

}  // namespace

bool ServiceControlSignals::Install(std::string* error) {
  bool taken = false;
  if (signal_fd_ >= 0 || !g_signals_taken.compare_exchange_strong(taken, true)) {
    if (error) *error = "the control signals are already taken";
    return false;
  }
  sigset_t wanted;
  sigemptyset(&wanted);
  for (int s : kControlSignals) {
    // Blocked, an ignored SIGHUP would be held as a request instead of dropped.
    if (!(s == SIGHUP && IgnoredAtStart(SIGHUP))) sigaddset(&wanted, s);
  }
  sigset_t before;
  if (const int rc = ::pthread_sigmask(SIG_BLOCK, &wanted, &before); rc != 0) {
    g_signals_taken.store(false);
    if (error) *error = PosixError("cannot block the control signals", rc);
    return false;
  }
  const int fd = ::signalfd(-1, &wanted, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) {
    const int saved_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    g_signals_taken.store(false);
    if (error) *error = PosixError("cannot take the control signals", saved_errno);
    return false;
  }
  signal_fd_ = fd;
  // Only what this object blocked is unblocked again; a signal the process
  // was started with blocked stays so.
  sigemptyset(&blocked_here_);
  for (int s : kControlSignals) {
    if (sigismember(&wanted, s) == 1 && sigismember(&before, s) == 0) sigaddset(&blocked_here_, s);
  }
  return true;
}

ServiceControlSignals::~ServiceControlSignals() {
  if (signal_fd_ < 0) return;
  // Nobody acts on a request now, and one left waiting would end the process
  // once unblocked: it is dropped, as one that arrived a moment later than
  // this would be taken by its default action.
  TakeRequests();
  ::pthread_sigmask(SIG_UNBLOCK, &blocked_here_, nullptr);
  ::close(signal_fd_);
  g_signals_taken.store(false);
}

std::vector<ServiceControl> ServiceControlSignals::TakeRequests() {
  std::vector<ServiceControl> requests;
  if (signal_fd_ < 0) return requests;
  signalfd_siginfo taken[16];
  for (;;) {
    const ssize_t n = RetryOnEintr([&] { return ::read(signal_fd_, taken, sizeof taken); });
    if (n <= 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof taken[0]; ++i) {
      switch (static_cast<int>(taken[i].ssi_signo)) {
        case SIGTERM:
        case SIGINT:
        case SIGHUP: requests.push_back(ServiceControl::kStop); break;
        case SIGUSR1: requests.push_back(ServiceControl::kPause); break;
        case SIGUSR2: requests.push_back(ServiceControl::kContinue); break;
        default: break;
      }
    }
  }
  return requests;
}

bool SystemdIsRunning() {
  struct stat st {};
  return ::lstat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

bool RunSystemctl(const std::vector<std::string>& args, std::string* error) {
  std::vector<std::string> argv = {"systemctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = 0;
  const int rc = StartProgram(argv, &pid);
  if (rc != 0) {
    if (error) *error = PosixError("cannot run systemctl", rc);
    return false;
  }
  int status = 0;
  if (RetryOnEintr([&] { return static_cast<int>(::waitpid(pid, &status, 0)); }) < 0) {
    if (error) *error = PosixError("cannot wait for systemctl", errno);
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command = "systemctl";
    for (const std::string& a : args) command += " " + a;
    if (error) *error = command + " did not succeed";
    return false;
  }
  return true;
}

std::string ProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace qv
