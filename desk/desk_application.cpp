#include "desk/desk_application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdlib>
#include <exception>
#include <string_view>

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

std::string MissingDisplay(int argc, char** argv) {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return {};
  std::string platforms;
  if (const char* chosen = std::getenv("QT_QPA_PLATFORM")) platforms = chosen;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "-platform") platforms = argv[i + 1];
  }
  // Qt tries the platforms of a ";" list in turn; one that needs no display
  // server may start.
  std::string_view rest = platforms;
  for (;;) {
    const std::string_view entry = rest.substr(0, rest.find(';'));
    const std::string_view name = entry.substr(0, entry.find(':'));  // arguments follow a ':'
    if (!name.empty() && name != "xcb" && !name.starts_with("wayland")) return {};
    if (entry.size() == rest.size()) break;
    rest.remove_prefix(entry.size() + 1);
  }
  return "no display can be reached: neither DISPLAY nor WAYLAND_DISPLAY is set";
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
