/*
 * Maps a POSIX locale name to a Windows language identifier by a lookup in a fixed table, and
 * reads the user's locale name from the environment to feed that lookup. LangIdOfLocale strips
 * codeset and modifier, splits language from territory, and prefers an exact
 * language-and-territory row over the language's territory-less row. UserLocaleName supplies the
 * name that GetUserDefaultLangID passes on.
 */
#include "platform/user_language.h"

#include <cstdlib>
#include <string>

namespace qv {
namespace {

struct LocaleId {
  std::string_view language;
  std::string_view territory;  // empty: the language's primary identifier
  std::uint16_t id;
};

// The Windows identifiers of the common locales (language, sublanguage).
constexpr LocaleId kLocaleIds[] = {
    {"zh", "CN", 0x0804}, {"zh", "SG", 0x1004}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04},
    {"zh", "MO", 0x1404}, {"zh", "", 0x0804},
    {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "", 0x0409},
    {"de", "DE", 0x0407}, {"de", "AT", 0x0C07}, {"de", "CH", 0x0807}, {"de", "", 0x0407},
    {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"fr", "", 0x040C},
    {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "", 0x0C0A},
    {"it", "IT", 0x0410}, {"it", "", 0x0410},
    {"pt", "BR", 0x0416}, {"pt", "PT", 0x0816}, {"pt", "", 0x0416},
    {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813}, {"nl", "", 0x0413},
    {"ja", "", 0x0411}, {"ko", "", 0x0412}, {"ru", "", 0x0419}, {"pl", "", 0x0415},
    {"sv", "", 0x041D}, {"cs", "", 0x0405}, {"tr", "", 0x041F}, {"uk", "", 0x0422},
};

constexpr std::uint16_t kEnglishUs = 0x0409;

// Treats an empty variable like an unset one, so UserLocaleName moves on to the next variable
// instead of stopping at "".
const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::uint16_t LangIdOfLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  locale = locale.substr(0, locale.find_first_of(".@"));
  // For example, "de_DE@euro" is cut to "de_DE", giving language "de" and territory "DE".
  // "C.UTF-8" becomes "C" with an empty territory and falls through to English (US).
  const std::size_t underscore = locale.find('_');
  const std::string_view language = locale.substr(0, underscore);
  const std::string_view territory =
      underscore == std::string_view::npos ? std::string_view{} : locale.substr(underscore + 1);
  const LocaleId* primary = nullptr;
  for (const LocaleId& entry : kLocaleIds) {
    if (entry.language != language) continue;
    if (entry.territory == territory) return entry.id;
    // An exact territory returns at once, while the territory-less row is only remembered, so the
    // order of rows within a language does not change the result.
    if (entry.territory.empty()) primary = &entry;
  }
  return primary != nullptr ? primary->id : kEnglishUs;
}

std::string UserLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = NonEmptyEnv(name)) return value;
  }
  return {};
}

std::uint16_t GetUserDefaultLangID() { return LangIdOfLocale(UserLocaleName()); }

}  // namespace qv
