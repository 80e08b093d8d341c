// The language files in the Languages folder beside the program, and the
// choice of the current one, without a window. File names are bare names
// (no folder); the folder is given with its trailing '/'.
//
// Blocking file I/O on the calling thread. Nothing here fails loudly: a
// missing folder lists nothing, a missing file reads as empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::desk {

inline constexpr const char* kLanguagesFolder = "Languages/";
inline constexpr const char* kRegistryKey = "Quorvane";
inline constexpr const char* kLanguageFileValue = "LanguageFile";

// The names of every entry of `folder` whose name ends in ".ini" in any case
// (files of every kind and folders alike), sorted without regard to case.
std::vector<std::string> ListLanguageFiles(const std::string& folder);

// The path that opens `name` in `folder`: the exact name when it exists,
// else the first listed name that equals it without regard to case, else
// the exact name (which then reads as empty).
std::string LanguageFilePath(const std::string& folder, const std::string& name);

// [LanguageProperty] Name of the file `name` in `folder`; empty when missing.
std::string LanguageDisplayName(const std::string& folder, const std::string& name);

// The first listed file whose display name equals `caption` without regard
// to case; nullopt when none does.
std::optional<std::string> FindLanguageByName(const std::string& folder, const std::string& caption);

// The default language file for a user language identifier.
std::string DefaultLanguageFile(std::uint16_t lang_id);

// The language choice at start-up: the value LanguageFile of the registry
// file; when empty, the default for `lang_id`, which is then stored. Empty
// when the registry file cannot be opened (nothing is read or written).
std::string ChooseLanguageFile(const std::string& registry_file, std::uint16_t lang_id);

// Stores the choice; false when the registry file cannot be opened or written.
bool StoreLanguageFile(const std::string& registry_file, const std::string& name);

}  // namespace qv::desk
