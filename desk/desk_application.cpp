#include "desk/desk_application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>

#include "desk/message_box.h"
#include "platform/user_language.h"

namespace qv::desk {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) { LoadQtTranslation(); }

TApplication::~TApplication() = default;

void TApplication::LoadQtTranslation() {
  if (qt_translation_) removeTranslator(qt_translation_.get());
  qt_translation_.reset();
  // The same locale variables that choose the program's language file.
  const QLocale locale(QString::fromStdString(UserLocaleName()));
  auto translation = std::make_unique<QTranslator>();
  if (translation->load(locale, "qt", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      installTranslator(translation.get())) {
    qt_translation_ = std::move(translation);
  }
}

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
