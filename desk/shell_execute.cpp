/*
 * Hands targets to the desktop through a replaceable function held in a function-local static,
 * first DesktopShellExecute. ScopedShellExecute swaps that function in and restores the previous
 * one on destruction.
 */
#include "desk/shell_execute.h"

#include <QDesktopServices>
#include <QUrl>

#include <utility>

namespace qv::desk {
namespace {

ShellExecuteFunction& CurrentFunction() {
  static ShellExecuteFunction function = DesktopShellExecute;
  return function;
}

}  // namespace

QUrl ShellTargetUrl(const QString& target) {
  const QUrl url(target, QUrl::StrictMode);
  // A one-letter scheme, as in "C:/notes.txt", is taken as a drive, so the text becomes a file
  // address; texts with no scheme, or that are invalid under strict parsing, go the same way.
  if (url.isValid() && url.scheme().size() > 1) return url;
  return QUrl::fromLocalFile(target);
}

bool ShellExecute(QWidget* owner, const QString& verb, const QString& target) {
  return CurrentFunction()(owner, verb, target);
}

bool DesktopShellExecute(QWidget* /*owner*/, const QString& /*verb*/, const QString& target) {
  if (target.isEmpty()) return false;
  return QDesktopServices::openUrl(ShellTargetUrl(target));
}

ScopedShellExecute::ScopedShellExecute(ShellExecuteFunction function)
    : previous_(std::exchange(CurrentFunction(), std::move(function))) {}

ScopedShellExecute::~ScopedShellExecute() { CurrentFunction() = std::move(previous_); }

}  // namespace qv::desk
