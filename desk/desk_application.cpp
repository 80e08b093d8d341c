/*
 * Shows exceptions instead of letting them end the program: notify catches what an event handler
 * throws and keeps the loop going, and RunShowingExceptions guards the whole run.
 * LoadQtTranslation installs Qt's own texts for the user's locale. MissingDisplay rebuilds the
 * platform list Qt would try from the same environment variables and arguments. It then walks that
 * list entry by entry until a platform can start, collecting the reason each one cannot.
 */
#include "desk/desk_application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QString>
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
  // The old translator leaves the application before it is destroyed, so repeated calls install at
  // most one.
  if (qt_translation_) removeTranslator(qt_translation_.get());
  qt_translation_.reset();
  // The same locale variables that choose the program's language file.
  const QLocale locale(QString::fromStdString(UserLocaleName()));
  auto translation = std::make_unique<QTranslator>();
  // Tries names such as qt_de_DE, then qt_de, in Qt's translations folder; a translator that fails
  // to load or install is destroyed on return, leaving Qt's built-in English.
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
  // Reached only after a caught exception: the event counts as unhandled and the loop goes on.
  return false;
}

std::string MissingDisplay(int argc, char** argv, const DisplayServers& servers) {
  const auto variable = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  };
  // The platforms Qt tries, in turn, as Qt chooses them: X11, with Wayland
  // first in a Wayland session (but GNOME's); QT_QPA_PLATFORM instead; the
  // last -platform argument instead of both. A -display argument names the
  // X display instead of DISPLAY.
  std::string platforms = "xcb";
  if (variable("XDG_SESSION_TYPE") == "wayland") {
    const QString desktops =
        QString::fromLocal8Bit(variable("XDG_CURRENT_DESKTOP") + ":" + variable("XDG_SESSION_DESKTOP"));
    if (!desktops.contains("gnome", Qt::CaseInsensitive)) platforms = "wayland;xcb";
  }
  if (const std::string chosen = variable("QT_QPA_PLATFORM"); !chosen.empty()) platforms = chosen;
  std::string x_display = variable("DISPLAY");
  // Stops one short of the end so each matched option has its value, which ++i consumes; later
  // options override earlier ones, and "--display :1" works like "-display :1".
  for (int i = 1; i + 1 < argc; ++i) {
    std::string_view option = argv[i];
    if (option.starts_with("--")) option.remove_prefix(1);
    if (option == "-platform") {
      platforms = argv[++i];
    } else if (option == "-display") {
      x_display = argv[++i];
    }
  }

  std::string why;
  const auto cannot = [&why](const std::string& reason) { why += (why.empty() ? "" : "; ") + reason; };
  std::string_view rest = platforms;
  for (;;) {
    const std::string_view entry = rest.substr(0, rest.find(';'));
    const std::string_view name = entry.substr(0, entry.find(':'));  // arguments follow a ':'
    if (name == "xcb") {
      if (x_display.empty()) {
        cannot("DISPLAY is not set");
      } else if (servers.x_answers(x_display)) {
        return {};
      } else {
        cannot("the X display \"" + x_display + "\" does not answer");
      }
    } else if (name.starts_with("wayland")) {
      const std::string wayland = variable("WAYLAND_DISPLAY");
      if (wayland.empty()) {
        cannot("WAYLAND_DISPLAY is not set");
      } else if (servers.wayland_answers(wayland)) {
        return {};
      } else {
        cannot("the Wayland display \"" + wayland + "\" does not answer, or Qt has no Wayland platform");
      }
    } else if (!name.empty()) {
      return {};  // a platform without a display server (offscreen)
    }
    // With "wayland;xcb" the first entry is "wayland" (7 of 11 characters), so 8 are dropped and
    // "xcb" is tried next; an entry with no ';' after it is the last.
    if (entry.size() == rest.size()) break;
    rest.remove_prefix(entry.size() + 1);
  }
  return "no display can be reached: " + why;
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
