// The desktop program's message boxes, all through one replaceable function
// so that tests answer them instead of a user: MessageBox(text, caption,
// flags) shows an application-modal box with the icon and buttons that the
// flags name and returns the button pressed (kIdOk, kIdYes, kIdNo, ...).
//
// Threads: the user-interface thread only. The function blocks until the
// box is answered (it runs a nested event loop).
#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace qv::desk {

// Flags, as the desktop's message calls combine them.
inline constexpr unsigned kMbOk = 0x0000;
inline constexpr unsigned kMbYesNo = 0x0004;
inline constexpr unsigned kMbIconError = 0x0010;
inline constexpr unsigned kMbIconQuestion = 0x0020;
inline constexpr unsigned kMbIconWarning = 0x0030;
inline constexpr unsigned kMbIconInformation = 0x0040;
inline constexpr unsigned kMbSystemModal = 0x1000;

// Results.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

using MessageBoxFunction = std::function<int(const QString& text, const QString& caption, unsigned flags)>;

// Shows the box through the current function.
int MessageBox(const QString& text, const QString& caption, unsigned flags);

// The function that shows boxes on screen (a QMessageBox over the active window).
int ScreenMessageBox(const QString& text, const QString& caption, unsigned flags);

// Replaces the function for the life of the object and restores the one before.
class ScopedMessageBox {
 public:
  explicit ScopedMessageBox(MessageBoxFunction function);
  ~ScopedMessageBox();
  ScopedMessageBox(const ScopedMessageBox&) = delete;
  ScopedMessageBox& operator=(const ScopedMessageBox&) = delete;

 private:
  MessageBoxFunction previous_;
};

// The application's standard display of an exception: its message in an
// error box captioned with the program's name. A null pointer stands for a
// thrown object that is no exception (shown with an empty message).
void ShowException(const std::exception* error);

}  // namespace qv::desk
