/*
 * Unit tests for the text helpers: turning menu captions into hints, filling the year marker,
 * parsing whole numbers and reading the language font, plus the order and completeness of
 * LanguageTextTable. Each case table is checked row by row, with the input streamed so a failure
 * names it.
 */
#include "desk/language_texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/profile_ini.h"

namespace qv::desk {
namespace {

// A parenthesised pair goes with what it encloses, and only then is the result trimmed: "  Stop
// (&S)  " gives "Stop", while "Exit (E) now" keeps both inner blanks.
TEST(CaptionToHintTest, DropsTheAccessKeyAndTheParenthesisedPart) {
  const struct {
    const char* caption;
    const char* hint;
  } cases[] = {
      {"&Add Task", "Add Task"},
      {"S&top Task", "Stop Task"},
      {"Remove Task(&R)", "Remove Task"},
      {"Exit (E) now", "Exit  now"},
      {"Properties", "Properties"},
      {"", ""},
      // without parentheses the text stays as it is, blanks included
      {"  Help  ", "  Help  "},
      {"A&&B", "A&B"},  // only the first "&" goes
      // one parenthesis alone is no pair
      {"Start (now", "Start (now"},
      {"Start now)", "Start now)"},
      // with a pair the result is trimmed
      {"  Stop (&S)  ", "Stop"},
      {"添加任务(&A)", "添加任务"},
  };
  for (const auto& c : cases) EXPECT_EQ(CaptionToHint(c.caption), c.hint) << c.caption;
}

TEST(ReplaceFirstYearTest, OnlyTheFirstExactMarkerTakesTheYear) {
  // Only the first "[xxx]" is replaced; the second is left as it is.
  EXPECT_EQ(ReplaceFirstYear("(C) 2005-[xxx], [xxx]", 2011), "(C) 2005-2011, [xxx]");
  EXPECT_EQ(ReplaceFirstYear("no marker", 2011), "no marker");
  // The match is case-sensitive, so "[XXX]" is passed over and the later lowercase marker takes
  // the year.
  EXPECT_EQ(ReplaceFirstYear("[XXX] [xxx]", 2011), "[XXX] 2011");
  EXPECT_EQ(ReplaceFirstYear("", 2011), "");
}

// A leading sign is allowed, but trailing text, a decimal point, a bare sign or a value beyond int
// range all yield the fallback.
TEST(WholeNumberOrTest, OnlyWholeDecimalNumbersCount) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"8", 8}, {"134", 134}, {"-12", -12}, {"+9", 9}, {"0", 0},
      {"abc", -1}, {"", -1}, {"12abc", -1}, {"1.5", -1}, {"+", -1}, {"99999999999", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(WholeNumberOr(c.text, -1), c.value) << c.text;
}

// An empty FontSize or CharSet falls back to the default, but an empty FontName is kept empty;
// CharSet 390 keeps 390 - 256 = 134.
TEST(ReadLanguageFontTest, DefaultsAndFallbacks) {
  const struct {
    const char* ini;
    const char* name;
    int size;
    int char_set;
  } cases[] = {
      {"", "Tahoma", 8, 1},
      {"[Menu]\nTask=T\n", "Tahoma", 8, 1},
      {"[LanguageProperty]\nFontName=SimSun\nFontSize=9\nCharSet=134\n", "SimSun", 9, 134},
      {"[languageproperty]\nfontsize=abc\ncharset=abc\n", "Tahoma", 8, 1},
      {"[LanguageProperty]\nFontSize=\nCharSet=\n", "Tahoma", 8, 1},
      {"[LanguageProperty]\nCharSet=390\n", "Tahoma", 8, 134},  // the low eight bits
      {"[LanguageProperty]\nFontName=\n", "", 8, 1},           // present but empty
  };
  for (const auto& c : cases) {
    const LanguageFont font = ReadLanguageFont(ProfileIni::FromText(c.ini));
    EXPECT_EQ(font.name, c.name) << c.ini;
    EXPECT_EQ(font.size, c.size) << c.ini;
    EXPECT_EQ(font.char_set, c.char_set) << c.ini;
  }
}

TEST(LanguageTextTableTest, WindowsComeInTheirOrderAndEveryRowIsComplete) {
  const std::vector<LanguageTextRow>& table = LanguageTextTable();
  const std::string order[] = {kMainFormName, kTaskFormName, kAddRouterFormName, kAboutFormName};
  std::size_t window = 0;
  for (const LanguageTextRow& row : table) {
    while (window < std::size(order) && order[window] != row.window) ++window;
    // window only moves forward, so a row for an earlier window found after a later one pushes it
    // past the end and fails.
    ASSERT_LT(window, std::size(order)) << "out of order: " << row.window << " " << row.object;
    EXPECT_STRNE(row.section, "");
    EXPECT_STRNE(row.key, "");
    EXPECT_STRNE(row.object, "");
    // Item-list rows also need a positive item count.
    if (row.use == TextUse::kItems) {
      EXPECT_GT(row.count, 0) << row.object;
    }
  }
  // Ending on the last window means the table's final rows belong to the About window.
  EXPECT_EQ(window, std::size(order) - 1);
}

}  // namespace
}  // namespace qv::desk
