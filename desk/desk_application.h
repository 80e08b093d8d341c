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

// Runs `body`; an exception that escapes it is shown. Returns the exit code,
// which is 0 on every path.
int RunShowingExceptions(const std::function<void()>& body);

}  // namespace qv::desk
