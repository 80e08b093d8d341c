#include "components/main_thread_call.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <memory>

namespace qv {

bool RunOnMainThread(const std::function<void()>& call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  if (QThread::currentThread() == app->thread()) {
    call();
    return true;
  }
  // `ran` tells a call that ran from a queued call dropped at shutdown.
  auto ran = std::make_shared<bool>(false);
  const bool queued = QMetaObject::invokeMethod(
      app,
      [call, ran] {
        call();
        *ran = true;
      },
      Qt::BlockingQueuedConnection);
  return queued && *ran;
}

}  // namespace qv
