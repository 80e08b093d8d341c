#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "platform/posix_error.h"
#include "platform/service_framework.h"

extern char** environ;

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

// The write end of the pipe of the one installed object; the handler only
// needs this and write(), which is async-signal-safe.
std::atomic<int> g_control_write_fd{-1};

void OnControlSignal(int signal_number) {
  const int saved_errno = errno;
  const int fd = g_control_write_fd.load();
  if (fd >= 0) {
    const char code = static_cast<char>(signal_number);
    // A full pipe drops the request: hundreds are already waiting.
    [[maybe_unused]] const ssize_t n = ::write(fd, &code, 1);
  }
  errno = saved_errno;
}

}  // namespace

bool ServiceControlSignals::Install(std::string* error) {
  if (installed_ || g_control_write_fd.load() >= 0) {
    if (error) *error = "the control signals are already taken";
    return false;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = PosixError("cannot create the control pipe", errno);
    return false;
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  g_control_write_fd.store(write_fd_);
  installed_ = true;
  struct sigaction action {};
  action.sa_handler = OnControlSignal;
  // One handler at a time, so requests enter the pipe in the order they are delivered.
  sigemptyset(&action.sa_mask);
  for (int s : kControlSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  for (int s : kControlSignals) {
    if (s == SIGHUP && IgnoredAtStart(SIGHUP)) {
      hangup_ignored_ = true;
      continue;
    }
    if (::sigaction(s, &action, nullptr) != 0) {
      if (error) *error = PosixError("cannot catch a control signal", errno);
      return false;
    }
  }
  return true;
}

ServiceControlSignals::~ServiceControlSignals() {
  if (installed_) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kControlSignals) {
      if (!(s == SIGHUP && hangup_ignored_)) ::sigaction(s, &action, nullptr);
    }
    g_control_write_fd.store(-1);
  }
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
}

std::vector<ServiceControl> ServiceControlSignals::TakeRequests() {
  std::vector<ServiceControl> requests;
  if (read_fd_ < 0) return requests;
  char codes[64];
  for (;;) {
    const ssize_t n = RetryOnEintr([&] { return ::read(read_fd_, codes, sizeof codes); });
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      switch (codes[i]) {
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
  std::vector<std::string> argv_text = {"systemctl"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ);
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
