// Whether the display servers that Qt's platforms draw on answer. Asked
// before Qt starts: a platform that cannot connect aborts the process.
//
// Each question connects and disconnects at once; it blocks as long as the
// connection takes (a remote X host: the network's own time-out). Any thread.
#pragma once

#include <functional>
#include <string>

namespace qv {

struct DisplayServers {
  // An X server answers at `name`, a DISPLAY value ("[host]:number[.screen]").
  std::function<bool(const std::string& name)> x_answers;
  // Qt's Wayland platform is installed and a compositor answers at `name`, a
  // WAYLAND_DISPLAY value (a socket in $XDG_RUNTIME_DIR, or a whole path).
  std::function<bool(const std::string& name)> wayland_answers;
};

// The servers of this machine (libxcb, the Wayland socket, Qt's plugin folders).
DisplayServers SystemDisplayServers();

// Whether a file of Qt's Wayland platform lies in a folder Qt looks in
// (QT_QPA_PLATFORM_PLUGIN_PATH, QT_PLUGIN_PATH, Qt's own plugin folder).
bool WaylandPlatformInstalled();

}  // namespace qv
