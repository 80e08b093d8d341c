// The application object of QVDesk: a QApplication whose event loop shows an
// exception escaping an event handler with the standard exception display
// and goes on, and the guard around the program's run that shows an
// exception escaping the loop before the program ends.
//
// Threads: the user-interface thread only.
#pragma once

#include <QApplication>

#include <functional>

namespace qv::desk {

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* e) override;
};

// Runs `body`; an exception that escapes it is shown. Returns the exit code,
// which is 0 on every path.
int RunShowingExceptions(const std::function<void()>& body);

}  // namespace qv::desk
