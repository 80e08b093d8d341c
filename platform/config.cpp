#include "platform/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/posix_error.h"
#include "platform/profile_ini.h"

namespace qv {
namespace {

// One setting a program reads: where it stands in the file and what it fills.
struct Setting {
  std::string_view section;
  std::string_view key;
  std::string& (*field)(QvConfig&);
};

constexpr Setting kSettings[] = {
    {"Pipe", "Directory", [](QvConfig& c) -> std::string& { return c.pipe_directory; }},
    {"Pipe", "AdminGroup", [](QvConfig& c) -> std::string& { return c.admin_group; }},
    {"Service", "RouterFileKey", [](QvConfig& c) -> std::string& { return c.router_file_key; }},
    {"Service", "KeyFile", [](QvConfig& c) -> std::string& { return c.key_file; }},
    {"Service", "UnitDirectory", [](QvConfig& c) -> std::string& { return c.unit_directory; }},
    {"Shutdown", "RebootCommand", [](QvConfig& c) -> std::string& { return c.reboot_command; }},
    {"Shutdown", "PowerOffCommand", [](QvConfig& c) -> std::string& { return c.power_off_command; }},
    {"Shutdown", "LogOffCommand", [](QvConfig& c) -> std::string& { return c.log_off_command; }},
    {"Serial", "COM1", [](QvConfig& c) -> std::string& { return c.serial_devices[0]; }},
    {"Serial", "COM2", [](QvConfig& c) -> std::string& { return c.serial_devices[1]; }},
    {"Serial", "COM3", [](QvConfig& c) -> std::string& { return c.serial_devices[2]; }},
    {"Serial", "COM4", [](QvConfig& c) -> std::string& { return c.serial_devices[3]; }},
    {"Desk", "HomePageKey", [](QvConfig& c) -> std::string& { return c.home_page_key; }},
    {"Desk", "SubmitPage", [](QvConfig& c) -> std::string& { return c.submit_page; }},
    {"Desk", "RegistryFile", [](QvConfig& c) -> std::string& { return c.registry_file; }},
};

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string DefaultRegistryFile() {
  std::string base = Env("XDG_CONFIG_HOME");
  if (base.empty()) base = Env("HOME") + "/.config";
  return base + "/quorvane/registry.ini";
}

QvConfig Defaults() {
  QvConfig c;
  c.registry_file = DefaultRegistryFile();
  return c;
}

// Names match as the file's reader matches them: without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool IsRead(std::string_view section, std::string_view key) {
  for (const Setting& s : kSettings) {
    if (SameName(s.section, section) && (key.empty() || SameName(s.key, key))) return true;
  }
  return false;
}

// The whole file into `*text`; a file that does not exist leaves it empty.
bool ReadConfigText(const std::string& path, std::string* text, std::string* error) {
  const int fd = RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    if (error) *error = PosixError("cannot open " + path, errno);
    return false;
  }
  char buffer[8192];
  ssize_t n;
  while ((n = RetryOnEintr([&] { return ::read(fd, buffer, sizeof buffer); })) > 0) {
    text->append(buffer, static_cast<std::size_t>(n));
  }
  const int read_error = errno;
  ::close(fd);
  if (n < 0) {
    if (error) *error = PosixError("cannot read " + path, read_error);
    return false;
  }
  return true;
}

}  // namespace

std::string ConfigPath() {
  const std::string path = Env("QUORVANE_CONF");
  return path.empty() ? "/etc/quorvane/quorvane.conf" : path;
}

bool ReadConfig(const std::string& path, QvConfig* config, std::vector<std::string>* unread,
                std::string* error) {
  *config = Defaults();
  std::string text;
  if (!ReadConfigText(path, &text, error)) return false;
  const ProfileIni ini = ProfileIni::FromText(text);
  for (const Setting& s : kSettings) {
    std::string& field = s.field(*config);
    field = ini.ReadString(s.section, s.key, field);
  }
  if (unread) {
    for (const ProfileIni::Name& name : ini.Names()) {
      if (name.key.empty() && !IsRead(name.section, "")) {
        unread->push_back("[" + name.section + "]");
      } else if (!name.key.empty() && IsRead(name.section, "") && !IsRead(name.section, name.key)) {
        unread->push_back("[" + name.section + "] " + name.key);
      }
    }
  }
  return true;
}

QvConfig LoadConfigFrom(const std::string& path) {
  QvConfig config;
  ReadConfig(path, &config, nullptr, nullptr);
  return config;
}

QvConfig LoadConfig() { return LoadConfigFrom(ConfigPath()); }

}  // namespace qv
