// Test support: runs the real QVService as a child process in a folder of its
// own, for end-to-end tests.
//
// Layout of the temporary folder:
//   app/         QVService and the extra files copied from the bin folder
//                (another name when Options name one)
//                (the service's data files lie beside its program, so tests
//                running in parallel must not share the bin folder)
//   quorvane.conf (another name when Options name one), pipe/ (pipe folder, unless Options name another), key/machine.key (not created here),
//   units/ (unit folder), stdout.txt, stderr.txt
//
// The bin folder comes from the environment variable QV_BIN_DIR; without it
// the object prepares nothing and Start throws, so a test that uses one starts
// with QV_SKIP_WITHOUT_BIN_DIR(). The child is killed (SIGKILL) and reaped
// when the object goes.
//
// quorvane.conf always holds a [Shutdown] section before anything the test
// adds, and an INI file keeps the first value of a key: the child can never
// run a real reboot, power-off or log-off. Its commands are programs that do
// not exist unless the test names its own recorder in Options.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "testing/bin_dir.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace qv::testing {


// How a child process ended.
struct ProcessExit {
  bool exited = false;  // ended by exit(); else by a signal
  int code = 0;         // exit code, or the signal number
  bool Succeeded() const { return exited && code == 0; }
};

class ServiceProcess {
 public:
  struct Options {
    std::vector<std::string> extra_files;  // names in the bin folder, e.g. "Router.qvi"
    std::string extra_conf;                // appended to quorvane.conf as it is
    std::vector<std::pair<std::string, std::string>> env;  // added to the environment
    std::string pipe_directory = {};  // [Pipe] Directory; empty: pipe/ in the folder
    // The program folder (program and data) of another object, to run a
    // second copy on the same data; empty: app/ with a copy of its own.
    std::string app_dir = {};
    // The [Shutdown] commands; empty: a program that does not exist.
    std::string reboot_command = {};
    std::string power_off_command = {};
    std::string log_off_command = {};
    // Programs QVService is run through, each with its arguments (e.g.
    // setpriv, prlimit: each runs the command line that follows it).
    std::vector<std::string> launcher = {};
    // The names of the configuration file and of the program folder in the
    // temporary folder.
    std::string conf_name = "quorvane.conf";
    std::string app_name = "app";
  };

  ServiceProcess() : ServiceProcess(Options{}) {}
  explicit ServiceProcess(Options options) : options_(std::move(options)) {
    namespace fs = std::filesystem;
    fs::create_directories(AppFile(""));
    fs::create_directories(dir_.File("units"));
    const auto or_missing = [this](const std::string& command, const char* name) {
      return command.empty() ? dir_.File(std::string("no-such-") + name + "-program") : command;
    };
    WriteFile(ConfPath(), "[Shutdown]\nRebootCommand=" + or_missing(options_.reboot_command, "reboot") +
                              "\nPowerOffCommand=" + or_missing(options_.power_off_command, "power-off") +
                              "\nLogOffCommand=" + or_missing(options_.log_off_command, "log-off") + "\n" +
                              "[Pipe]\nDirectory=" + PipeDirectory() + "\n" +
                              "[Service]\nKeyFile=" + KeyFile() + "\n" +
                              "UnitDirectory=" + UnitDirectory() + "\n" + options_.extra_conf);
    if (!HaveBinDir()) return;
    prepared_ = true;
    if (!options_.app_dir.empty()) return;
    const std::string bin = BinDir();
    fs::copy_file(bin + "/QVService", AppFile("QVService"));
    for (const std::string& name : options_.extra_files) {
      fs::copy_file(bin + "/" + name, AppFile(name));
    }
  }
  ~ServiceProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  const TempDir& dir() const { return dir_; }
  std::string AppDir() const { return options_.app_dir.empty() ? dir_.File(options_.app_name) : options_.app_dir; }
  std::string AppFile(const std::string& name) const { return AppDir() + "/" + name; }
  std::string ConfPath() const { return dir_.File(options_.conf_name); }
  std::string PipeDirectory() const {
    return options_.pipe_directory.empty() ? dir_.File("pipe") : options_.pipe_directory;
  }
  std::string KeyFile() const { return dir_.File("key") + "/machine.key"; }
  std::string UnitDirectory() const { return dir_.File("units"); }
  std::string Stdout() const { return ReadFile(dir_.File("stdout.txt")); }
  std::string Stderr() const { return ReadFile(dir_.File("stderr.txt")); }
  pid_t pid() const { return pid_; }

  // Starts the program with `args`; throws when it cannot be started.
  void Start(const std::vector<std::string>& args = {}) {
    if (!prepared_) throw std::runtime_error("QV_BIN_DIR is not set: QVService cannot be started");
    if (pid_ > 0) throw std::runtime_error("already started");
    std::vector<std::string> argv_text = options_.launcher;
    argv_text.push_back(AppFile("QVService"));
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    const auto overridden = [this](const std::string& entry) {
      if (entry.starts_with("QUORVANE_CONF=")) return true;
      for (const auto& [name, value] : options_.env) {
        if (entry.starts_with(name + "=")) return true;
      }
      return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
      if (!overridden(*e)) env_text.emplace_back(*e);
    }
    env_text.push_back("QUORVANE_CONF=" + ConfPath());
    for (const auto& [name, value] : options_.env) env_text.push_back(name + "=" + value);

    std::vector<char*> argv = Pointers(argv_text);
    std::vector<char*> envp = Pointers(env_text);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = dir_.File("stdout.txt");
    const std::string err = dir_.File("stderr.txt");
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child starts with every signal at its default and none blocked,
    // whatever the test runner did to its own.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int rc = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start QVService");
    }
  }

  bool Signal(int signal_number) const { return pid_ > 0 && ::kill(pid_, signal_number) == 0; }

  // Sends a signal and waits until the process has taken it (it is no longer
  // pending). Signals sent one after another this way are taken in the order
  // they were sent; false when the time runs out. Taken is not yet carried
  // out: the main thread may still be on its way to it, so a client that
  // follows may find the service as it was (a request answered on the main
  // thread comes after it).
  bool SignalDelivered(int signal_number,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return Signal(signal_number) && WaitUntilTaken({signal_number}, timeout);
  }

  // Waits until none of `signals` is pending for the process any more: each
  // that was sent has been taken. False when the time runs out or the
  // process ended.
  bool WaitUntilTaken(std::initializer_list<int> signals,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return WaitFor(
        [&] {
          const std::optional<unsigned long long> shared = StatusMask("ShdPnd:");
          const std::optional<unsigned long long> own = StatusMask("SigPnd:");
          if (!shared || !own) return std::optional<bool>();
          return std::optional<bool>(!AnyOf(*shared | *own, signals));
        },
        timeout);
  }

  // Waits until the process takes every one of `signals`, so that a signal
  // sent now is a request and not its death: it catches it, or its main
  // thread (whose block every other thread inherits) holds it blocked to
  // take it. False when the time runs out or the process ended.
  bool WaitUntilTakes(std::initializer_list<int> signals, std::chrono::milliseconds timeout) {
    return WaitFor(
        [&] {
          const std::optional<unsigned long long> caught = StatusMask("SigCgt:");
          const std::optional<unsigned long long> blocked = StatusMask("SigBlk:");
          if (!caught || !blocked) return std::optional<bool>();
          return std::optional<bool>(AllOf(*caught | *blocked, signals));
        },
        timeout);
  }

  // The control signals of the service.
  bool WaitUntilReady(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return WaitUntilTakes({SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}, timeout);
  }

  // The signals blocked in each thread of the running process (from
  // /proc/<pid>/task/<tid>/status); threads that end meanwhile are left out.
  std::vector<unsigned long long> BlockedInEachThread() const {
    std::vector<unsigned long long> masks;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) {
      if (const std::optional<unsigned long long> mask = MaskIn(it->path().string() + "/status", "SigBlk:")) {
        masks.push_back(*mask);
      }
    }
    return masks;
  }

  // Whether `mask` (a /proc signal mask) holds every one of `signals`, or
  // any one of them.
  static bool AllOf(unsigned long long mask, std::initializer_list<int> signals) {
    for (int s : signals) {
      if (((mask >> (s - 1)) & 1ULL) == 0) return false;
    }
    return true;
  }
  static bool AnyOf(unsigned long long mask, std::initializer_list<int> signals) {
    for (int s : signals) {
      if (((mask >> (s - 1)) & 1ULL) != 0) return true;
    }
    return false;
  }

  // The threads and the open files of the running process; 0 when it is gone.
  int ThreadCount() const { return CountProcEntries("task"); }
  int OpenFileCount() const { return CountProcEntries("fd"); }

  // The most memory the process has held resident so far (VmHWM), in bytes;
  // nullopt when it is gone.
  std::optional<unsigned long long> PeakResidentBytes() const {
    const std::optional<std::string> kib = StatusField("VmHWM:");
    if (!kib) return std::nullopt;
    return std::stoull(*kib) * 1024;  // "   1234 kB"
  }

  // The processor time (user and system) the process has used so far.
  std::chrono::milliseconds CpuTime() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses: state is
    // field 3, utime and stime fields 14 and 15.
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) ticks += std::stoull(field);
    }
    return std::chrono::milliseconds(ticks * 1000 / static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK)));
  }

  // Whether the process still runs (it is not reaped by this).
  bool Running() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // Waits for the process to end; nullopt when it still runs after `timeout`.
  std::optional<ProcessExit> WaitForExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return exit_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        exit_ = ProcessExit{WIFEXITED(status),
                            WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status)};
        return exit_;
      }
      if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Starts the program with `args` and waits for it to end.
  std::optional<ProcessExit> RunToExit(const std::vector<std::string>& args,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    Start(args);
    return WaitForExit(timeout);
  }

 private:
  static std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  int CountProcEntries(const std::string& folder) const {
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid_) + "/" + folder, error), end;
         !error && it != end; it.increment(error)) {
      ++count;
    }
    return count;
  }

  // Polls `done` (true: done, false: not yet, nullopt: give up) until it is
  // done or `timeout` runs out.
  template <typename Done>
  static bool WaitFor(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::optional<bool> now = done();
      if (!now) return false;
      if (*now) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // The text after `key` on its line of /proc/<pid>/status; nullopt when the
  // process is gone.
  std::optional<std::string> StatusField(const std::string& key) const {
    if (!Running()) return std::nullopt;
    return FieldIn("/proc/" + std::to_string(pid_) + "/status", key);
  }

  // A signal mask line of /proc/<pid>/status ("SigCgt:", "ShdPnd:", ...);
  // nullopt when the process is gone.
  std::optional<unsigned long long> StatusMask(const std::string& key) const {
    if (!Running()) return std::nullopt;
    return MaskIn("/proc/" + std::to_string(pid_) + "/status", key);
  }

  // The text after `key` on its line of a status file; nullopt when it
  // cannot be read or has no such line.
  static std::optional<std::string> FieldIn(const std::string& status_file, const std::string& key) {
    std::ifstream status(status_file);
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with(key)) return line.substr(key.size());
    }
    return std::nullopt;
  }

  // A signal mask line of a status file; nullopt when it cannot be read.
  static std::optional<unsigned long long> MaskIn(const std::string& status_file, const std::string& key) {
    const std::optional<std::string> mask = FieldIn(status_file, key);
    if (!mask) return std::nullopt;
    return std::stoull(*mask, nullptr, 16);
  }

  TempDir dir_;
  Options options_;
  bool prepared_ = false;
  pid_t pid_ = -1;
  std::optional<ProcessExit> exit_;
};

}  // namespace qv::testing
