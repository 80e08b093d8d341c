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

}  // namespace
}  // namespace qv
