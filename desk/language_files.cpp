/*
 * Finds language files by scanning a folder for names ending in .ini and resolves a requested name
 * against that listing without regard to case. It reads each file's display name from its
 * [LanguageProperty] section and keeps the chosen file name in the registry file under the
 * LanguageFile value. Every lookup rescans the folder, so FindLanguageByName opens each listed
 * file once per call.
 */
#include "desk/language_files.h"

#include <algorithm>
#include <filesystem>

#include "components/text_utils.h"
#include "platform/profile_ini.h"
#include "platform/registry.h"

namespace qv::desk {
namespace {

bool EndsWithIniIgnoringCase(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // Lowercases ASCII letters only, so "Chinese.INI" matches and a name shorter than four
  // characters never does.
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".ini";
}

}  // namespace

std::vector<std::string> ListLanguageFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // Any error, on opening or while stepping, ends the listing quietly with what was collected so
  // far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (EndsWithIniIgnoringCase(name)) names.push_back(std::move(name));
  }
  // Names equal but for case keep a fixed order among themselves.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int order = CompareTextIgnoreCase(a, b);
    // Names equal without regard to case fall back to byte order: "English.ini" sorts before
    // "english.ini".
    return order != 0 ? order < 0 : a < b;
  });
  return names;
}

std::string LanguageFilePath(const std::string& folder, const std::string& name) {
  std::error_code ec;
  // An empty name returns the folder itself without a search.
  if (name.empty() || std::filesystem::exists(folder + name, ec)) return folder + name;
  for (const std::string& listed : ListLanguageFiles(folder)) {
    if (SameTextIgnoreCase(listed, name)) return folder + listed;
  }
  return folder + name;
}

std::string LanguageDisplayName(const std::string& folder, const std::string& name) {
  return ProfileIni(folder + name).ReadString("LanguageProperty", "Name", "");
}

std::optional<std::string> FindLanguageByName(const std::string& folder, const std::string& caption) {
  for (const std::string& name : ListLanguageFiles(folder)) {
    if (SameTextIgnoreCase(LanguageDisplayName(folder, name), caption)) return name;
  }
  return std::nullopt;
}

std::string DefaultLanguageFile(std::uint16_t lang_id) {
  switch (lang_id) {
    case 0x0804:
    case 0x1004: return "ChineseGB.ini";
    case 0x0404:
    case 0x0C04: return "ChineseBig5.ini";
    // Any identifier not listed falls back to English.ini.
    default: return "English.ini";
  }
}

std::string ChooseLanguageFile(const std::string& registry_file, std::uint16_t lang_id) {
  RegistryKey key(registry_file, kRegistryKey);
  if (!key.Open(nullptr)) return {};
  std::string name = key.ReadString(kLanguageFileValue);
  if (name.empty()) {
    name = DefaultLanguageFile(lang_id);
    // The default is written back only when the value was empty; a failed write still returns the
    // default.
    key.WriteString(kLanguageFileValue, name, nullptr);
  }
  return name;
}

bool StoreLanguageFile(const std::string& registry_file, const std::string& name) {
  RegistryKey key(registry_file, kRegistryKey);
  return key.Open(nullptr) && key.WriteString(kLanguageFileValue, name, nullptr);
}

}  // namespace qv::desk
