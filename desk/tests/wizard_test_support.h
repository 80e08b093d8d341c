// Test support for the task wizard: acting inside a modal dialog's own event
// loop, the way a user does while the dialog is shown.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace qv::desk::testing {

// Runs `user` once `dialog` shows (inside its modal loop). The user must
// close the dialog; one left open is a failure and is closed. The returned
// watch may be deleted while the dialog has not shown (then `user` never runs).
inline QTimer* WhenShown(QWidget* dialog, std::function<void()> user) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, [timer, dialog, user = std::move(user)] {
    if (!dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    user();
    if (dialog->isVisible()) {
      ADD_FAILURE() << dialog->objectName().toStdString() << " was left open";
      dialog->close();
    }
  });
  timer->start();
  return timer;
}

}  // namespace qv::desk::testing
