// The application object of QVDesk: a QApplication whose event loop shows an
// exception escaping an event handler with the standard exception display
// and goes on, and the guard around the program's run that shows an
// exception escaping the loop before the program ends.
//
// Threads: the user-interface thread only.
#pragma once

#include <QApplication>

#include <functional>
#include <memory>
#include <string>

#include "platform/display_server.h"

class QTranslator;

namespace qv::desk {

class TApplication : public QApplication {
 public:
  // Loads Qt's own texts for the user's locale (LoadQtTranslation).
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  bool notify(QObject* receiver, QEvent* e) override;

  // Qt's own texts (the standard buttons of message boxes: Yes, No, OK) in
  // the language of the user's locale, as the system's own dialogs show
  // them; the language file does not name them. Replaces the texts loaded
  // before; none when Qt has no translation for that locale (English).
  void LoadQtTranslation();

 private:
  std::unique_ptr<QTranslator> qt_translation_;
};

// Why the program's windows cannot be shown: no platform that Qt would try
// (the -platform argument, else QT_QPA_PLATFORM, else X11, with Wayland
// first in a Wayland session) can start, because each draws on a display
// server that is not named (DISPLAY or the -display argument; WAYLAND_DISPLAY)
// or does not answer `servers`. Empty when one can start (a platform such as
// offscreen needs no display). One line, without a line break.
std::string MissingDisplay(int argc, char** argv, const DisplayServers& servers);

// Runs `body`; an exception that escapes it is shown. Returns the exit code,
// which is 0 on every path.
int RunShowingExceptions(const std::function<void()>& body);

}  // namespace qv::desk
