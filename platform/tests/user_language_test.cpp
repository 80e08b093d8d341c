/*
 * Checks that locale names map to Windows language identifiers, falling back to the language's
 * primary entry and then to 0x0409. Also checks that the user's identifier follows the first
 * non-empty of LC_ALL, LC_MESSAGES and LANG.
 */
#include "platform/user_language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testing/scoped_env.h"

namespace qv {
namespace {

TEST(UserLanguageTest, LocaleNamesGiveWindowsIdentifiers) {
  // de_LU has no row of its own, so it takes the primary German 0x0407. xx_YY, C, POSIX, C.UTF-8
  // and the empty name all reach the 0x0409 fallback.
  const struct {
    const char* locale;
    std::uint16_t id;
  } cases[] = {
      {"zh_CN.UTF-8", 0x0804}, {"zh_SG", 0x1004},       {"zh_TW.UTF-8", 0x0404},
      {"zh_HK.UTF-8", 0x0C04}, {"zh_MO.UTF-8", 0x1404}, {"en_US.UTF-8", 0x0409},
      {"en_GB.UTF-8", 0x0809}, {"de_DE@euro", 0x0407},  {"de_LU.UTF-8", 0x0407},
      {"C", 0x0409},           {"POSIX", 0x0409},       {"C.UTF-8", 0x0409},
      {"xx_YY", 0x0409},       {"", 0x0409},
  };
  for (const auto& c : cases) EXPECT_EQ(LangIdOfLocale(c.locale), c.id) << c.locale;
}

TEST(UserLanguageTest, VariablesAreReadInOrderAndEmptyCountsAsUnset) {
  const struct {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::uint16_t id;
  } cases[] = {
      {"zh_HK.UTF-8", "zh_CN.UTF-8", "zh_TW.UTF-8", 0x0C04},
      {nullptr, "zh_SG.UTF-8", "zh_TW.UTF-8", 0x1004},
      {"", "", "zh_TW.UTF-8", 0x0404},
      {nullptr, nullptr, "zh_MO.UTF-8", 0x1404},
      {nullptr, nullptr, nullptr, 0x0409},
      {"", "", "", 0x0409},
  };
  for (const auto& c : cases) {
    // A nullptr in the table becomes nullopt: the variable is unset for that case, as opposed to
    // set to an empty string.
    const auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    testing::ScopedEnv env({{"LC_ALL", value(c.lc_all)}, {"LC_MESSAGES", value(c.lc_messages)}, {"LANG", value(c.lang)}});
    EXPECT_EQ(GetUserDefaultLangID(), c.id) << (c.lang ? c.lang : "(unset)");
  }
}

}  // namespace
}  // namespace qv
