#include "components/text_utils.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(TrimTest, CutsControlBytesAndBlanksAtBothEndsOnly) {
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim(" \t\r\n"), "");
  EXPECT_EQ(Trim("\x01 a b \x1F"), "a b");
  EXPECT_EQ(Trim("\xC3\xA9t\xC3\xA9 "), "\xC3\xA9t\xC3\xA9");  // bytes above 127 stay
}

TEST(CaseRulesTest, IgnoreCaseAcrossAsciiAndUnicode) {
  EXPECT_TRUE(SameTextIgnoreCase("Mercury MR804 Router", "mercury mr804 ROUTER"));
  EXPECT_TRUE(SameTextIgnoreCase("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));  // ÉTÉ / été
  EXPECT_FALSE(SameTextIgnoreCase("abc", "abd"));
  EXPECT_FALSE(SameTextIgnoreCase("abc", "abc "));
  EXPECT_EQ(CompareTextIgnoreCase("apple", "APPLE"), 0);
  EXPECT_LT(CompareTextIgnoreCase("apple", "Banana"), 0);
  EXPECT_GT(CompareTextIgnoreCase("cherry", "Banana"), 0);
}

// Text that is not UTF-8 (another code page's bytes, broken sequences) is
// compared by its bytes with only ASCII letters folded: it never equals
// different bytes, and the order stays antisymmetric.
TEST(CaseRulesTest, TextThatIsNotUtf8ComparesByItsBytes) {
  const struct {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {"\xC4\xE3 Router", "\xB0\xA1 Router", false},
      {"\xC4\xE3 Router", "\xC4\xE3 ROUTER", true},
      {"\xFF", "\xFE", false},
      {"caf\xE9", "CAF\xC9", false},                // Latin-1: only ASCII letters fold
      {"\xC0\x80", "\xC0\x81", false},              // overlong forms
      {"\xED\xA0\x80", "\xED\xA0\x81", false},      // encoded surrogates
      {"x\xC3", "x\xC3\xA9", false},                 // a cut sequence
      {"\xC3\xBF\xFF", "\xC3\x9F\xFF", false},       // valid letters inside invalid text do not fold
      {"\xC3\xBF", "\xC5\xB8", true},                // valid text still folds: ÿ / Ÿ
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameTextIgnoreCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameTextIgnoreCase(c.b, c.a), c.same) << c.b << " / " << c.a;
    const int ab = CompareTextIgnoreCase(c.a, c.b);
    const int ba = CompareTextIgnoreCase(c.b, c.a);
    EXPECT_EQ(ab == 0, c.same) << c.a << " / " << c.b;
    EXPECT_EQ(ab < 0, ba > 0) << c.a << " / " << c.b;
  }
  EXPECT_LT(CompareTextIgnoreCase("\xB0\xA1 Router", "\xC4\xE3 router"), 0) << "byte order";
}

}  // namespace
}  // namespace qv
