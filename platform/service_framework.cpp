#include "platform/service_framework.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "platform/atomic_file.h"
#include "platform/shown_text.h"

namespace qv {
namespace {

bool IsSwitch(const std::string& arg, std::string_view name) {
  if (arg.size() != name.size() + 1 || (arg[0] != '-' && arg[0] != '/')) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = arg[i + 1];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const char want = static_cast<char>(name[i] - 'A' + 'a');
    if (lower != want) return false;
  }
  return true;
}

std::string UnitPath(const RegistrationOptions& options) {
  return (std::filesystem::path(options.unit_directory) / (std::string(kServiceName) + ".service"))
      .string();
}

// systemd splits ExecStart on blanks; a path holding blanks or quotes is
// quoted. It expands "%" specifiers in the program's path too, quoted or not.
std::string QuoteForUnit(const std::string& path) {
  std::string text;
  for (char c : path) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
    if (c == '%') text += '%';
  }
  if (path.find_first_of(" \t\"\\'") == std::string::npos) return text;
  return "\"" + text + "\"";
}

// Environment= takes one quoted assignment: systemd reads C escapes inside
// the quotes and expands "%" specifiers, so both are escaped.
std::string EnvironmentLine(const std::string& name, const std::string& value) {
  std::string line = "Environment=\"";
  for (char c : name + "=" + value) {
    if (c == '"' || c == '\\') line += '\\';
    line += c;
    if (c == '%') line += '%';
  }
  return line + "\"\n";
}

// "U+FFFE": how the Unicode charts name a code point.
std::string CodePointName(char32_t code_point) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
  return name;
}

// Whether `path` can go into the unit as systemd reads it back; false with
// a reason naming the character otherwise. systemd ignores a unit line that
// is not UTF-8, and takes a noncharacter for not UTF-8 too; no escape of the
// unit's syntax stands for a line break (it would start a line of the path's
// choosing). A quote, an apostrophe or a backslash is escaped in
// Environment= and read back, but systemd refuses each in the program it
// starts, however it is written ("Executable name contains special
// characters"). Blanks, "%" and "$" go in as they are.
bool PathFitsUnit(const std::string& what, std::string_view path, bool is_program, std::string* error) {
  for (std::size_t at = 0; at < path.size();) {
    char32_t code_point = 0;
    const std::size_t length = Utf8CharacterLength(path.substr(at), &code_point);
    const char c = path[at];
    std::string why;
    if (length == 0) {
      why = "a byte that is not UTF-8 (" + Shown(path.substr(at, 1)) +
            "), which makes systemd ignore its line of the unit";
    } else if (IsNoncharacter(code_point)) {
      why = "a Unicode noncharacter (" + CodePointName(code_point) +
            "), which makes systemd ignore its line of the unit";
    } else if (IsControlCharacter(c)) {
      why = "a control character (" + Shown(path.substr(at, 1)) + "), which a unit file cannot carry";
    } else if (is_program && (c == '"' || c == '\'' || c == '\\')) {
      why = std::string(c == '"' ? "a double quote (\")" : c == '\'' ? "an apostrophe (')" : "a backslash (\\)") +
            ", which systemd refuses in the path of the program it starts";
    }
    if (!why.empty()) {
      *error = what + " holds " + why + ": " + Shown(path);
      return false;
    }
    at += length;
  }
  return true;
}

// The unit an install replaces, kept so that a failed install can put it
// back as it was: a file with its bytes and mode, or a link with its target.
struct EarlierUnit {
  bool exists = false;
  bool is_link = false;
  std::string link_target;  // as the link holds it, when is_link
  std::string text;
  unsigned mode = 0644;
};

// A unit that cannot be read whole is left alone: putting back what was
// read of it would replace it with a shorter copy. A link (to a unit kept
// elsewhere, or one whose file is gone) is kept as a link: a copy of its
// file would no longer follow that file, and a dangling one has none.
bool ReadEarlierUnit(const std::string& path, EarlierUnit* earlier, std::string* error) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    earlier->link_target = std::filesystem::read_symlink(path, ec).string();
    if (ec) {
      *error = "cannot read the link it would replace: " + Shown(path) + ": " + ec.message();
      return false;
    }
    earlier->is_link = earlier->exists = true;
  }
  std::string read_error;
  switch (ReadRegularFile(path, &earlier->text, &read_error, &earlier->mode)) {
    case FileRead::kRead: earlier->exists = true; return true;
    case FileRead::kMissing: return true;
    case FileRead::kFailed: break;
  }
  *error = "cannot read the unit it would replace: " + read_error;
  return false;
}

bool Systemctl(const RegistrationOptions& options, const std::vector<std::string>& args,
               RegistrationResult* result) {
  std::string error;
  if (options.run_systemctl && options.run_systemctl(args, &error)) return true;
  if (!options.run_systemctl) error = "no way to run systemctl";
  result->error = error;
  return false;
}

}  // namespace

ServiceSwitches ParseServiceSwitches(const std::vector<std::string>& args) {
  ServiceSwitches s;
  for (const std::string& arg : args) {
    if (IsSwitch(arg, "INSTALL")) s.install = true;
    if (IsSwitch(arg, "UNINSTALL")) s.uninstall = true;
    if (IsSwitch(arg, "SILENT")) s.silent = true;
  }
  return s;
}

std::string ServiceUnitText(const std::string& program_path, const std::string& config_path) {
  return std::string("[Unit]\n") + "Description=" + kServiceDisplayName + "\n" +
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "User=root\n" +
         (config_path.empty() ? std::string() : EnvironmentLine("QUORVANE_CONF", config_path)) +
         "ExecStart=" + QuoteForUnit(program_path) + "\n" +
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

RegistrationResult InstallService(const RegistrationOptions& options) {
  RegistrationResult result;
  if (options.program_path.empty()) {
    result.error = "the program's own path is unknown";
    return result;
  }
  if (!PathFitsUnit("the program's path", options.program_path, true, &result.error) ||
      !PathFitsUnit("the configuration's path", options.config_path, false, &result.error)) {
    return result;
  }
  const std::string unit = UnitPath(options);
  EarlierUnit earlier;
  if (!ReadEarlierUnit(unit, &earlier, &result.error)) return result;
  if (!WriteFileAtomically(unit, ServiceUnitText(options.program_path, options.config_path), &result.error,
                           0644)) {
    return result;
  }
  if (!options.systemd_running) {
    result.notes.push_back("systemd is not the running init: enable " + Shown(unit) + " by hand");
    result.ok = true;
    return result;
  }
  const bool reloaded = Systemctl(options, {"daemon-reload"}, &result);
  result.ok = reloaded && Systemctl(options, {"enable", kServiceName}, &result);
  if (result.ok) return result;
  // A unit this install made goes; one it replaced (an installed, enabled
  // service) comes back as it was, so the next boot still starts it.
  std::string undo_error;
  std::error_code ec;
  const bool undone = earlier.is_link  ? LinkAtomically(unit, earlier.link_target, &undo_error)
                      : earlier.exists ? WriteFileAtomically(unit, earlier.text, &undo_error, earlier.mode)
                                       : std::filesystem::remove(unit, ec) || !ec;
  if (!undone) {
    result.error += earlier.exists ? "; the unit it replaced cannot be put back: " + undo_error
                                   : "; " + Shown(unit) + " cannot be removed: " + ec.message();
  }
  // systemd loaded the unit this install wrote: it reads the folder again,
  // or it would keep that unit until the next reload.
  RegistrationResult reload;
  if (undone && reloaded && !Systemctl(options, {"daemon-reload"}, &reload)) {
    result.error += "; systemd was not reloaded after the undo: " + reload.error;
  }
  return result;
}

RegistrationResult UninstallService(const RegistrationOptions& options) {
  RegistrationResult result;
  const std::string unit = UnitPath(options);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(unit, ec)) {
    result.error = "the service is not installed (no " + Shown(unit) + ")";
    return result;
  }
  if (options.systemd_running && !Systemctl(options, {"disable", kServiceName}, &result)) {
    return result;
  }
  if (!std::filesystem::remove(unit, ec)) {
    result.error = "cannot remove " + Shown(unit) + ": " + ec.message();
    return result;
  }
  if (options.systemd_running && !Systemctl(options, {"daemon-reload"}, &result)) return result;
  result.ok = true;
  return result;
}

int RunRegistration(const ServiceSwitches& switches, const RegistrationOptions& options) {
  const bool install = switches.install;
  const RegistrationResult result = install ? InstallService(options) : UninstallService(options);
  for (const std::string& note : result.notes) std::cerr << note << "\n";
  if (!result.ok) {
    std::cerr << "Service \"" << kServiceName << "\" failed to "
              << (install ? "install" : "uninstall") << " with error: \"" << result.error
              << "\"\n";
    return 1;
  }
  if (!switches.silent) {
    std::cout << (install ? "Service installed successfully" : "Service uninstalled successfully")
              << "\n";
  }
  return 0;
}

std::string AppPathOf(const std::string& program_path) {
  const std::size_t slash = program_path.rfind('/');
  if (slash == std::string::npos) return "./";
  return program_path.substr(0, slash + 1);
}

}  // namespace qv
