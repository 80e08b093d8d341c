/*
 * Every message box goes through one function, held in a function-local static that starts as
 * ScreenMessageBox; MessageBox calls whatever that static holds at the moment. ScopedMessageBox
 * swaps a function in and puts the previous one back in its destructor, so nested scopes restore
 * in reverse order. ShowException uses the same path, so a replaced function also answers
 * exception boxes.
 */
#include "desk/message_box.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

namespace qv::desk {
namespace {

MessageBoxFunction& CurrentFunction() {
  static MessageBoxFunction function = ScreenMessageBox;
  return function;
}

QMessageBox::Icon IconOf(unsigned flags) {
  // Only the icon bits decide: kMbYesNo | kMbIconWarning (0x0034) masks to 0x0030, a warning; any
  // value not listed shows no icon.
  switch (flags & 0x00F0) {
    case kMbIconError: return QMessageBox::Critical;
    case kMbIconQuestion: return QMessageBox::Question;
    case kMbIconWarning: return QMessageBox::Warning;
    case kMbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

int MessageBox(const QString& text, const QString& caption, unsigned flags) {
  return CurrentFunction()(text, caption, flags);
}

int ScreenMessageBox(const QString& text, const QString& caption, unsigned flags) {
  const bool yes_no = (flags & 0x000F) == kMbYesNo;
  QMessageBox box(IconOf(flags), caption, text,
                  yes_no ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  // Pressing Escape in a yes/no box counts as No.
  if (yes_no) box.setEscapeButton(QMessageBox::No);
  const int pressed = box.exec();
  // An OK box has one button, so it reports kIdOk however it was closed.
  if (!yes_no) return kIdOk;
  return pressed == QMessageBox::Yes ? kIdYes : kIdNo;
}

ScopedMessageBox::ScopedMessageBox(MessageBoxFunction function)
    : previous_(std::exchange(CurrentFunction(), std::move(function))) {}

ScopedMessageBox::~ScopedMessageBox() { CurrentFunction() = std::move(previous_); }

void ShowException(const std::exception* error) {
  const QString text = error != nullptr ? QString::fromUtf8(error->what()) : QString();
  MessageBox(text, QApplication::applicationName(), kMbOk | kMbIconError);
}

}  // namespace qv::desk
