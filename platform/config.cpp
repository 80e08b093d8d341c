/*
 * Reads quorvane.conf into a QvConfig: defaults first, then each entry of one table of settings
 * overwrites its field with the file's value, with the current field as the fallback. The same
 * table decides which sections and keys named in the file nothing reads, and which skipped lines
 * are worth a note. A failed read or running out of memory leaves the defaults and a reason.
 */
#include "platform/config.h"

#include <cstdlib>
#include <new>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/profile_ini.h"
#include "platform/shown_text.h"

namespace qv {
namespace {

// One setting a program reads: where it stands in the file and what it fills.
struct Setting {
  std::string_view section;
  std::string_view key;
  std::string& (*field)(QvConfig&);
};

// Each lambda returns a reference into the config, so ReadSettings writes in place; IsRead scans
// this same table, so a setting added here is both read and no longer reported as unread.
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

// With neither XDG_CONFIG_HOME nor HOME set, this yields "/.config/quorvane/registry.ini".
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

// An empty key asks only whether the section holds any read setting: ("pipe", "") is true,
// ("Pipe", "Colour") is false.
bool IsRead(std::string_view section, std::string_view key) {
  for (const Setting& s : kSettings) {
    if (SameName(s.section, section) && (key.empty() || SameName(s.key, key))) return true;
  }
  return false;
}

// How much of a line or key a note shows: enough to find it in the file.
constexpr std::size_t kMaxShown = 60;

std::string PassedLineNote(const ProfileIni::PassedLine& line) {
  const std::string at = "line " + std::to_string(line.line) + ": ";
  switch (line.why) {
    case ProfileIni::PassedLine::Why::kBeforeAnySection:
      return at + Shown(line.key, kMaxShown) + " comes before the first section";
    case ProfileIni::PassedLine::Why::kNoEquals:
      return at + "\"" + Shown(line.text, kMaxShown) + "\" has no \"=\"";
    case ProfileIni::PassedLine::Why::kKeyAgain:
      return at + "[" + Shown(line.section) + "] " + Shown(line.key) + " repeats line " +
             std::to_string(line.first_line) + ", whose value is read";
  }
  // Reached only for a why value outside the three cases, giving just the line prefix.
  return at;
}

// Fills `*config` (and `*notes`, when given) from the text of quorvane.conf.
void ReadSettings(std::string_view text, QvConfig* config, ConfigNotes* notes) {
  const ProfileIni ini = ProfileIni::FromText(text);
  for (const Setting& s : kSettings) {
    std::string& field = s.field(*config);
    // The field's current value, its default, is the fallback, so a missing key keeps it.
    field = ini.ReadString(s.section, s.key, field);
  }
  if (notes) {
    for (const ProfileIni::Name& name : ini.Names()) {
      // A name with an empty key is a section, noted when no setting lives in it; a key is noted
      // only inside a read section, since an unread section's keys are covered by its own note.
      if (name.key.empty() && !IsRead(name.section, "")) {
        notes->unread.push_back("[" + Shown(name.section) + "]");
      } else if (!name.key.empty() && IsRead(name.section, "") && !IsRead(name.section, name.key)) {
        notes->unread.push_back("[" + Shown(name.section) + "] " + Shown(name.key));
      }
    }
    for (const ProfileIni::PassedLine& line : ini.PassedLines()) {
      // The lines of a section no program reads are not named again, nor a
      // repeat of a key nothing reads: each is named already.
      const bool in_unread_section = !line.section.empty() && !IsRead(line.section, "");
      const bool unread_key_again =
          line.why == ProfileIni::PassedLine::Why::kKeyAgain && !IsRead(line.section, line.key);
      if (in_unread_section || unread_key_again) continue;
      notes->passed_lines.push_back(PassedLineNote(line));
    }
  }
}

}  // namespace

std::string ConfigPath() {
  // An empty QUORVANE_CONF counts as unset.
  const std::string path = Env("QUORVANE_CONF");
  return path.empty() ? "/etc/quorvane/quorvane.conf" : path;
}

bool ConfigPathIsNamed() { return !Env("QUORVANE_CONF").empty(); }

bool ReadConfig(const std::string& path, ConfigFile file, QvConfig* config, ConfigNotes* notes,
                std::string* error) {
  *config = Defaults();
  try {
    std::string text;
    std::string read_error;
    switch (ReadRegularFile(path, &text, &read_error)) {
      case FileRead::kRead: break;
      case FileRead::kMissing:
        // Under kMayBeMissing a missing file leaves the text empty, so the settings keep their
        // defaults.
        if (file == ConfigFile::kMayBeMissing) break;
        [[fallthrough]];
      case FileRead::kFailed:
        if (error) *error = read_error;
        return false;
    }
    ReadSettings(text, config, notes);
  } catch (const std::bad_alloc&) {
    *config = Defaults();
    if (error) *error = NoRoomToRead(path);
    return false;
  }
  return true;
}

QvConfig LoadConfigFrom(const std::string& path) {
  QvConfig config;
  // The result is ignored: a failed read has already left config at its defaults.
  ReadConfig(path, ConfigFile::kMayBeMissing, &config, nullptr, nullptr);
  return config;
}

QvConfig LoadConfig() { return LoadConfigFrom(ConfigPath()); }

}  // namespace qv
