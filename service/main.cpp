// QVService: registers itself with INSTALL / UNINSTALL, otherwise runs the
// restart service in the foreground until a stop request (SIGTERM, SIGINT, or
// SIGHUP unless it was ignored at start).
#include <malloc.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/config.h"
#include "platform/instance_lock.h"
#include "platform/service_framework.h"
#include "platform/shown_text.h"
#include "platform/shutdown.h"
#include "service/qv_service.h"

namespace {

int Fail(const std::string& what, const std::string& error) {
  qv::SayOnStderr(what + ": " + error);
  return 1;
}

// Reads quorvane.conf once for the whole run. Names that no program reads,
// and lines whose value is not read, are told one a line, and the start goes
// on: a misspelt key would otherwise quietly leave its default in force. A
// file that is there but cannot be read, is not a regular file, or is named
// by QUORVANE_CONF and missing ends the start rather than run on the
// defaults (their shutdown commands are real ones).
bool LoadStartConfig(qv::QvConfig* config) {
  const std::string path = qv::ConfigPath();
  qv::ConfigNotes notes;
  std::string error;
  const qv::ConfigFile file = qv::ConfigPathIsNamed() ? qv::ConfigFile::kMustExist : qv::ConfigFile::kMayBeMissing;
  if (!qv::ReadConfig(path, file, config, &notes, &error)) {
    Fail(file == qv::ConfigFile::kMustExist ? "cannot read the configuration QUORVANE_CONF names"
                                            : "cannot read the configuration",
         error);
    return false;
  }
  const std::string shown = qv::Shown(path);
  for (const std::string& name : notes.unread) {
    qv::SayOnStderr(shown + ": no program reads " + name + "; it is ignored");
  }
  for (const std::string& line : notes.passed_lines) {
    qv::SayOnStderr(shown + ": " + line + "; it is ignored");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap grows in large steps of address space (pages are still taken
  // only when touched): the threads that read the task file at start would
  // otherwise wait on one another each time one of their heaps grows.
  mallopt(M_TOP_PAD, 32 << 20);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const qv::ServiceSwitches switches = qv::ParseServiceSwitches(args);
  const std::string program = qv::ProgramPath();

  if (switches.install || switches.uninstall) {
    qv::QvConfig config;
    if (!LoadStartConfig(&config)) return 1;
    qv::RegistrationOptions options;
    options.unit_directory = config.unit_directory;
    options.program_path = program;
    // systemd starts the service without this environment: the unit keeps it.
    if (const char* conf = std::getenv("QUORVANE_CONF"); conf != nullptr && *conf != '\0') {
      options.config_path = std::filesystem::absolute(conf).string();
    }
    options.systemd_running = qv::SystemdIsRunning();
    options.run_systemctl = qv::RunSystemctl;
    return qv::RunRegistration(switches, options);
  }

  // Take the control signals before any thread starts, so that every thread
  // inherits their block and the main thread alone takes them, in order; and
  // before anything slow, so a request that comes early waits for the event
  // loop instead of ending the process.
  qv::ServiceControlSignals control_signals;
  std::string error;
  if (!control_signals.Install(&error)) return Fail("cannot take the control signals", error);
  // One copy per data folder, held until the process ends: a second copy
  // would run every due task again (a router or this computer restarted twice).
  // The lock is a file of this user's in the folder, so that no other user
  // can hold it and keep the service from starting.
  const std::string app_path = qv::AppPathOf(program);
  bool held_elsewhere = false;
  long holder = 0;
  const std::unique_ptr<qv::InstanceLock> data_lock =
      qv::InstanceLock::AcquireFile(app_path + "QVService.lock", &held_elsewhere, &holder, &error);
  if (held_elsewhere) {
    return Fail("another copy runs on the data in " + qv::Shown(app_path),
                holder > 0 ? "process " + std::to_string(holder) + " holds its lock" : error);
  }
  if (!data_lock) return Fail("cannot lock the data folder", error);
  qv::QvConfig config;
  if (!LoadStartConfig(&config)) return 1;
  QCoreApplication app(argc, argv);

  // The only real clock and shutdown layer of the program.
  const std::unique_ptr<qv::Clock> clock = qv::MakeSystemClock();
  // The configured commands reach the real layer here and nowhere else.
  const std::unique_ptr<qv::ShutdownLayer> shutdown = qv::MakeLinuxShutdown(
      {config.reboot_command, config.power_off_command, config.log_off_command});
  qv::ServiceOptions options;
  options.app_path = app_path;
  options.config = config;
  options.clock = clock.get();
  options.shutdown = shutdown.get();
  qv::TQVService service(std::move(options));
  if (!service.ServiceCreate(&error)) return Fail("cannot create the service", error);
  if (!service.ServiceStart(&error)) return Fail("cannot start the service", error);

  QSocketNotifier notifier(control_signals.ReadableFd(), QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &service, [&] {
    for (qv::ServiceControl request : control_signals.TakeRequests()) service.Control(request);
  });
  QObject::connect(&service, &qv::TQVService::Stopped, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);

  app.exec();
  service.ServiceDestroy();
  if (!service.StopError().empty()) return Fail("cannot continue the service", service.StopError());
  return 0;
}
