// The service framework: what the program does with its command line, how it
// registers itself with the init system (a systemd unit), and how control
// requests reach it (signals, taken by the main thread).
//
// Registration: INSTALL writes the unit "QVService.service" into the unit
// folder and, when systemd is the running init, runs "systemctl daemon-reload"
// and "systemctl enable QVService"; UNINSTALL disables and removes it. The
// systemctl runner is injected so that tests never touch the machine's init.
#pragma once

#include <signal.h>

#include <functional>
#include <string>
#include <vector>

namespace qv {

struct ServiceSwitches {
  bool install = false;
  bool uninstall = false;
  bool silent = false;
};

// Reads the switches INSTALL, UNINSTALL and SILENT: an argument that is "-" or
// "/" followed by the name, in any case. `args` excludes the program name.
// Other arguments are ignored.
ServiceSwitches ParseServiceSwitches(const std::vector<std::string>& args);

inline constexpr const char* kServiceName = "QVService";
inline constexpr const char* kServiceDisplayName = "Quorvane Service";

// The unit file text for a service whose program is `program_path`. A
// `config_path` that is not empty goes into the unit as QUORVANE_CONF, so the
// service systemd starts reads the configuration it was installed with. Both
// paths are written as systemd reads them back ("%" as "%%", quoted where
// needed); InstallService refuses the paths systemd would not read back.
std::string ServiceUnitText(const std::string& program_path, const std::string& config_path = "");

// Runs systemctl with `args` and waits for it; false with a reason when it
// cannot be started or does not succeed.
using SystemctlRunner =
    std::function<bool(const std::vector<std::string>& args, std::string* error)>;

struct RegistrationOptions {
  std::string unit_directory;
  std::string program_path;        // the program the unit starts (its full path)
  std::string config_path;         // QUORVANE_CONF at install time (full path), else empty
  bool systemd_running = false;    // see SystemdIsRunning()
  SystemctlRunner run_systemctl;   // called only when systemd_running
};

// What registration did. `ok` false means it failed and `error` says why;
// `notes` are remarks for standard error that do not make it fail (the unit
// must be enabled by hand when systemd is not running).
struct RegistrationResult {
  bool ok = false;
  std::string error;
  std::vector<std::string> notes;
};

// Writes the unit (atomically, mode 0644) and enables it when systemd runs.
// Refused before anything is written: a path holding a control character, a
// byte that is not UTF-8 or a Unicode noncharacter, a program path holding a
// double quote, an apostrophe or a backslash, and a unit in place that cannot
// be read whole.
// When systemctl fails, the unit folder is left as it was found: a unit the
// install made is removed, one it replaced is put back byte for byte with
// its mode (a link as a link to the same target, dangling or not), and
// systemd is reloaded again when it had loaded the install's unit.
RegistrationResult InstallService(const RegistrationOptions& options);

// Disables the unit when systemd runs, then removes it. A unit that is not
// there is a failure (nothing was registered).
RegistrationResult UninstallService(const RegistrationOptions& options);

// Runs the registration the switches ask for and reports it the way the
// program's user sees it: success on standard output unless silent, notes and
// failures on standard error. Returns the process exit code (0 success).
int RunRegistration(const ServiceSwitches& switches, const RegistrationOptions& options);

// Whether systemd is the running init (/run/systemd/system exists).
bool SystemdIsRunning();

// The real runner: "systemctl" found on PATH.
bool RunSystemctl(const std::vector<std::string>& args, std::string* error);

// The full path of the running program's own file; empty when unknown.
std::string ProgramPath();

// The folder of `program_path`, ending in exactly one "/".
std::string AppPathOf(const std::string& program_path);

// Control requests that reach the service while it runs.
enum class ServiceControl { kStop, kPause, kContinue };

// Turns the control signals into requests the main thread takes: SIGTERM,
// SIGINT and SIGHUP stop, SIGUSR1 pauses, SIGUSR2 continues.
//
// One thread takes them. Install blocks them in the calling thread, which
// must be the main thread before any other thread starts: every thread
// inherits the block, so the kernel hands them to no thread and holds them
// until the main thread reads them from a signalfd (its event loop watches
// ReadableFd() and calls TakeRequests()). Requests are thus
// handled in the order the kernel hands the signals over; with a handler on
// whichever thread the kernel picked, a continue written by one thread could
// overtake the pause written by another and leave the service paused. (The
// kernel keeps one of each signal waiting, and several kinds waiting at once
// come lowest number first.) A signalfd rather than a thread of its own
// waiting in sigwaitinfo: nothing to start, so a start under a limit on
// threads still takes its signals, and no thread has to hand them over.
//
// A signal that comes before the event loop runs waits for it instead of
// ending the process. A SIGHUP that is ignored when Install runs (a start
// under nohup) is left ignored and unblocked, so it is dropped, not held.
// Children must not inherit the block: start them with StartProgram
// (platform/child_process.h). One object per process; its destructor drops
// the requests not taken and unblocks what Install blocked, so the signals
// take their default action again.
class ServiceControlSignals {
 public:
  ServiceControlSignals() = default;
  ~ServiceControlSignals();
  ServiceControlSignals(const ServiceControlSignals&) = delete;
  ServiceControlSignals& operator=(const ServiceControlSignals&) = delete;

  // False with a reason when the signals cannot be blocked or read, or
  // another object already holds them.
  bool Install(std::string* error);

  // Becomes readable when a request is waiting.
  int ReadableFd() const { return signal_fd_; }

  // The requests that arrived, in order; never blocks. Main thread.
  std::vector<ServiceControl> TakeRequests();

 private:
  int signal_fd_ = -1;
  sigset_t blocked_here_{};  // what Install blocked that was not blocked before
};

}  // namespace qv
