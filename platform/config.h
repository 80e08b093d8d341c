// quorvane.conf: the settings both programs read at start. The file is the one
// named by the environment variable QUORVANE_CONF, else
// /etc/quorvane/quorvane.conf. A missing file or key means the default below.
// Every setting either program reads is in one table (config.cpp), which also
// tells the names in the file that nothing reads.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qv {

struct QvConfig {
  // [Pipe]
  std::string pipe_directory = "/run/quorvane";
  std::string admin_group = "sudo";
  // [Service]
  std::string router_file_key = "kd7wq4ne";
  std::string key_file = "/var/lib/quorvane/machine.key";
  std::string unit_directory = "/etc/systemd/system";
  // [Shutdown]: split on blanks and run directly, without a shell. The
  // defaults stop the system in order (every service gets its own stop) and
  // let no program's inhibitor veto it; --force would kill the services.
  std::string reboot_command = "systemctl reboot --check-inhibitors=no";
  std::string power_off_command = "systemctl poweroff --check-inhibitors=no";
  std::string log_off_command = "loginctl terminate-user root";
  // [Serial] COM1..COM4: the device behind each port name.
  std::array<std::string, 4> serial_devices = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
  // [Desk]
  std::string home_page_key = "tavqe58m";
  std::string submit_page = "https://quorvane.example/submit";
  std::string registry_file;  // default: $XDG_CONFIG_HOME (or ~/.config)/quorvane/registry.ini
};

// The path of the configuration file in effect.
std::string ConfigPath();

// Whether QUORVANE_CONF names the file (set and not empty): a file named on
// purpose must exist, where a missing default file means the defaults.
bool ConfigPathIsNamed();

// Reads the configuration from `path`; defaults fill whatever is missing. A
// file that cannot be read counts as missing here (ReadConfig tells it).
QvConfig LoadConfigFrom(const std::string& path);

// What ReadConfig finds in the file that no program reads, as the file
// spells it.
struct ConfigNotes {
  // "[Section]" for a section no program reads (its keys and lines are not
  // named again), "[Section] Key" for a key.
  std::vector<std::string> unread;
  // "line N: ..." for a line whose value is not read: a key before the first
  // section, a line without "=", a key its section gave before.
  std::vector<std::string> passed_lines;
};

enum class ConfigFile { kMayBeMissing, kMustExist };

// Reads the configuration from `path` into `*config`, as LoadConfigFrom does.
// False with a reason when the file exists but cannot be read (no
// permission), is not a regular file (a folder, a named pipe, a device:
// refused without waiting on it), does not fit in the memory the process
// may use, or is missing under kMustExist; `*config`
// then holds the defaults. `*notes` (when given) gets what no program reads.
bool ReadConfig(const std::string& path, ConfigFile file, QvConfig* config, ConfigNotes* notes,
                std::string* error);

// Reads the configuration from ConfigPath().
QvConfig LoadConfig();

}  // namespace qv
