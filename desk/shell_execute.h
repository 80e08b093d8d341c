// Handing a file or a web address to the desktop's default handler (the
// program the user's desktop associates with it), through one replaceable
// function so that tests see what would be opened instead of opening it.
//
// ShellExecute(owner, verb, target): `target` is a web address (a text with
// a scheme, such as https://...) or a path of a local file. The verb ("open"
// or empty for the file type's default action) and the owner window are
// kept for the record; the desktop's handler knows one action per type.
// Returns at once, whether the handler started or not; false when nothing
// could be handed over (also for an empty target).
//
// Threads: the user-interface thread only.
#pragma once

#include <QString>

#include <functional>

class QUrl;
class QWidget;

namespace qv::desk {

using ShellExecuteFunction = std::function<bool(QWidget* owner, const QString& verb, const QString& target)>;

// Hands `target` over through the current function.
bool ShellExecute(QWidget* owner, const QString& verb, const QString& target);

// The address handed to the desktop for `target`: the address itself when
// the text has a scheme of two or more letters, else a file address of the
// text as a path (so "#" or "?" in a file name stay part of the name).
QUrl ShellTargetUrl(const QString& target);

// The function that hands targets to the desktop (QDesktopServices, xdg-open).
bool DesktopShellExecute(QWidget* owner, const QString& verb, const QString& target);

// Replaces the function for the life of the object and restores the one before.
class ScopedShellExecute {
 public:
  explicit ScopedShellExecute(ShellExecuteFunction function);
  ~ScopedShellExecute();
  ScopedShellExecute(const ScopedShellExecute&) = delete;
  ScopedShellExecute& operator=(const ScopedShellExecute&) = delete;

 private:
  ShellExecuteFunction previous_;
};

}  // namespace qv::desk
