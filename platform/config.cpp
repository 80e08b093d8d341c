#include "platform/config.h"

#include <cstdlib>

#include "platform/profile_ini.h"

namespace qv {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string DefaultRegistryFile() {
  std::string base = Env("XDG_CONFIG_HOME");
  if (base.empty()) base = Env("HOME") + "/.config";
  return base + "/quorvane/registry.ini";
}

}  // namespace

std::string ConfigPath() {
  const std::string path = Env("QUORVANE_CONF");
  return path.empty() ? "/etc/quorvane/quorvane.conf" : path;
}

QvConfig LoadConfigFrom(const std::string& path) {
  const ProfileIni ini(path);
  QvConfig c;
  const auto read = [&ini](const char* section, const char* key, std::string& field) {
    field = ini.ReadString(section, key, field);
  };
  read("Pipe", "Directory", c.pipe_directory);
  read("Pipe", "AdminGroup", c.admin_group);
  read("Service", "RouterFileKey", c.router_file_key);
  read("Service", "KeyFile", c.key_file);
  read("Service", "UnitDirectory", c.unit_directory);
  read("Shutdown", "RebootCommand", c.reboot_command);
  read("Shutdown", "PowerOffCommand", c.power_off_command);
  read("Shutdown", "LogOffCommand", c.log_off_command);
  for (std::size_t i = 0; i < c.serial_devices.size(); ++i) {
    read("Serial", ("COM" + std::to_string(i + 1)).c_str(), c.serial_devices[i]);
  }
  read("Desk", "HomePageKey", c.home_page_key);
  read("Desk", "SubmitPage", c.submit_page);
  c.registry_file = DefaultRegistryFile();
  read("Desk", "RegistryFile", c.registry_file);
  return c;
}

QvConfig LoadConfig() { return LoadConfigFrom(ConfigPath()); }

}  // namespace qv
