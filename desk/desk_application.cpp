#include "desk/desk_application.h"

#include <exception>

#include "desk/message_box.h"

namespace qv::desk {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* e) {
  try {
    return QApplication::notify(receiver, e);
  } catch (const std::exception& error) {
    ShowException(&error);
  } catch (...) {
    ShowException(nullptr);
  }
  return false;
}

int RunShowingExceptions(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    ShowException(&error);
  } catch (...) {
    ShowException(nullptr);
  }
  return 0;
}

}  // namespace qv::desk
