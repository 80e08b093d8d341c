// The user's default language as a Windows language identifier, derived from
// the locale variables: LC_ALL, else LC_MESSAGES, else LANG (an empty
// variable counts as unset; LANGUAGE and the other LC_* are not read). A
// value like "zh_TW.UTF-8@euro" is read as language "zh", territory "TW".
// Unknown locales, "C" and "POSIX" give 0x0409 (English, United States).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The locale name in effect for the user's messages, by the rule above;
// empty when none of the three variables is set.
std::string UserLocaleName();

// The identifier of one locale name.
std::uint16_t LangIdOfLocale(std::string_view locale);

// GetUserDefaultLangID: the identifier of the locale in effect for the user.
std::uint16_t GetUserDefaultLangID();

}  // namespace qv
