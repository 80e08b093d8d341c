/*
 * Answers the display-server questions on Linux. An X name is checked by opening and dropping an
 * xcb connection, and a Wayland name by connecting a Unix stream socket at the compositor's path.
 * In SystemDisplayServers the Wayland answer first needs WaylandPlatformInstalled, which scans
 * Qt's plugin folders for a file starting with "libqwayland".
 */
#include "platform/display_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLibraryInfo>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace qv {
namespace {

bool XAnswers(const std::string& name) {
  xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
  // xcb_connect hands back a connection in an error state rather than null, so the error is read
  // from it and it is still freed below.
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

bool WaylandSocketAnswers(const std::string& name) {
  std::string path = name;
  // A bare name such as "wayland-0" becomes "$XDG_RUNTIME_DIR/wayland-0"; with that variable unset
  // or empty no compositor is assumed.
  if (!path.starts_with('/')) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    path = std::string(runtime) + "/" + name;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating zero must fit in sun_path, so a path exactly as long as sun_path
  // is refused.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
  return rc == 0;
}

}  // namespace

bool WaylandPlatformInstalled() {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"); path != nullptr && *path != '\0') {
    folders.emplace_back(path);
  }
  if (const char* paths = std::getenv("QT_PLUGIN_PATH"); paths != nullptr) {
    std::string_view rest = paths;
    while (!rest.empty()) {
      const std::string_view one = rest.substr(0, rest.find(':'));
      if (!one.empty()) folders.push_back(std::string(one) + "/platforms");
      // For "a::b" this yields "a/platforms", skips the empty piece, then "b/platforms"; min stops
      // the last piece, which has no colon after it, from overrunning.
      rest.remove_prefix(std::min(rest.size(), one.size() + 1));
    }
  }
  folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
  for (const std::string& folder : folders) {
    std::error_code error;
    // With the error_code overload, a missing or unreadable folder iterates as empty instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().filename().string().starts_with("libqwayland")) return true;
    }
  }
  return false;
}

DisplayServers SystemDisplayServers() {
  return {XAnswers, [](const std::string& name) { return WaylandPlatformInstalled() && WaylandSocketAnswers(name); }};
}

}  // namespace qv
