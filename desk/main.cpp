// QVDesk: the desktop program. One copy at a time; it shows the tasks of
// QVService and changes them through the service's pipe.
#include <cstdio>
#include <string>

#include "desk/desk_application.h"
#include "desk/desk_forms.h"
#include "platform/config.h"
#include "platform/instance_lock.h"
#include "platform/service_framework.h"

int main(int argc, char** argv) {
  // Without a display that answers Qt would abort the process.
  if (const std::string missing = qv::desk::MissingDisplay(argc, argv, qv::SystemDisplayServers());
      !missing.empty()) {
    std::fprintf(stderr, "QVDesk: %s\n", missing.c_str());
    return 1;
  }
  // A second copy ends at once, silently, and leaves the first as it is.
  // A lock that cannot be made at all is no sign of another copy.
  // The lock is held until the process ends.
  bool held_elsewhere = false;
  std::string error;
  const std::unique_ptr<qv::InstanceLock> instance =
      qv::InstanceLock::Acquire("RunOnlyOneQuorvane", &held_elsewhere, &error);
  if (!instance) {
    if (held_elsewhere) return 0;
    std::fprintf(stderr, "QVDesk: the single-instance lock cannot be made: %s\n", error.c_str());
    return 1;
  }

  qv::desk::TApplication app(argc, argv);
  app.setApplicationName("QVDesk");
  return qv::desk::RunShowingExceptions([&] {
    qv::desk::MainFormOptions options;
    options.app_path = qv::AppPathOf(qv::ProgramPath());
    options.config = qv::LoadConfig();
    qv::desk::DeskForms forms(std::move(options));
    qv::desk::MainForm->show();
    app.exec();
  });
}
