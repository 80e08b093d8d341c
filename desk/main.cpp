// QVDesk: the desktop program. One copy at a time; it shows the tasks of
// QVService and changes them through the service's pipe.
#include "desk/desk_application.h"
#include "desk/desk_forms.h"
#include "platform/config.h"
#include "platform/instance_lock.h"
#include "platform/service_framework.h"

int main(int argc, char** argv) {
  // A second copy ends at once, silently, and leaves the first as it is.
  // The lock is held until the process ends.
  const std::unique_ptr<qv::InstanceLock> instance =
      qv::InstanceLock::Acquire("RunOnlyOneQuorvane", nullptr, nullptr);
  if (!instance) return 0;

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
