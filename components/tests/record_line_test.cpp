#include "components/record_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qv {
namespace {

TEST(EscapeFieldTest, EscapesTheFiveSpecialBytesOnly) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"", ""},
      {"plain text 123", "plain text 123"},
      {"a,b", "a\\,b"},
      {"\\", "\\\\"},
      {"x\r\ny\tz", "x\\r\\ny\\tz"},
      {"\xB5\x5C", "\xB5\\\\"},  // a lead byte followed by 0x5C: the 0x5C is escaped
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeField(c.in), c.out) << c.in;
}

TEST(ExtractFieldTest, ReadsFieldsOfSpelledOutLines) {
  struct Case { std::string line; int n; std::string field; };
  const Case cases[] = {
      {"a\\,b", 1, "a,b"},
      {"a\\,b", 2, ""},
      {"\\\\,x", 1, "\\"},
      {"\\\\,x", 2, "x"},
      {"a\\qb", 1, "ab"},        // unknown escape dropped with its backslash
      {"ab\\", 1, "ab"},         // trailing backslash dropped
      {"x,ab\\", 2, "ab"},
      {"ab\\", 2, ""},
      {"\\,x", 1, ",x"},
      {"\\,x", 2, ""},
      {"a,,b", 2, ""},
      {"a,,b", 3, "b"},
      {"a,b,", 3, ""},
      {"a,b,", 4, ""},
      {"", 1, ""},
      {"a,b", 0, ""},
      {"a,b", -1, ""},
      {"a\tb\nc,d", 1, "a\tb\nc"},  // plain tab and line feed stay in the field
      {"a\\Tb", 1, "ab"},            // escape letters are small letters only
      {"a\\R\\N", 1, "a"},
      {"\\r\\n\\t", 1, "\r\n\t"},
      {"one,t\\,w\\\\o,three", 2, "t,w\\o"},
      {"one,two,three", 3, "three"},
      {"one,two,three", 4, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractField(c.line, c.n), c.field) << "line '" << c.line << "' field " << c.n;
  }
}

TEST(ExtractFieldTest, EscapedCommaAfterBackslashNeverSeparates) {
  // An escape is consumed whole even in fields that are not asked for, so the
  // field count stays the same whichever field is read.
  const std::string line = "a\\\\\\,b,c";  // a \\ \, b , c
  EXPECT_EQ(ExtractField(line, 1), "a\\,b");
  EXPECT_EQ(ExtractField(line, 2), "c");
}

// Any list of fields joined with escaped commas reads back field by field.
TEST(RecordLineRoundTrip, RandomFieldListsReadBackExactly) {
  std::mt19937 rng(20261217);
  const std::string alphabet = std::string("ab,\\\r\n\t ") + "rnt" + "\x80\xB5\xFF\x5C";
  std::uniform_int_distribution<int> count_dist(1, 8);
  std::uniform_int_distribution<int> len_dist(0, 12);
  std::uniform_int_distribution<int> byte_dist(0, 255);
  std::uniform_int_distribution<int> pick_dist(0, static_cast<int>(alphabet.size()) - 1);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> fields(count_dist(rng));
    for (auto& f : fields) {
      const int len = len_dist(rng);
      for (int i = 0; i < len; ++i) {
        // Mostly the interesting bytes, sometimes any byte but zero.
        const int b = (i % 3 == 0) ? byte_dist(rng) : static_cast<unsigned char>(alphabet[pick_dist(rng)]);
        f += static_cast<char>(b == 0 ? 1 : b);
      }
    }
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) line += ',';
      line += EscapeField(fields[i]);
    }
    ASSERT_EQ(CountFields(line), static_cast<int>(fields.size())) << "round " << round;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      ASSERT_EQ(ExtractField(line, static_cast<int>(i + 1)), fields[i]) << "round " << round;
    }
    EXPECT_EQ(ExtractField(line, static_cast<int>(fields.size() + 1)), "");
    EXPECT_EQ(ExtractField(line, 0), "");
    EXPECT_EQ(ExtractField(line, -7), "");
  }
}

TEST(ParamTailTest, CutsAfterFieldTMinusOneKeepingEscapesAndEmptyFields) {
  struct Case {
    std::string line;
    int t;
    std::string tail;
  };
  const Case cases[] = {
      {"1,2,2,0,0,1,4,30,0,Switch\\, rack 2,0,9600,8,0,0,enable,reload", 11,
       "0,9600,8,0,0,enable,reload"},
      {"0,3,4,2010,12,31,23,59,0,Year end,", 11, ""},
      {"0,3,4,2010,12,31,23,59,0,Year end", 11, ""},          // ten fields: no tail
      {"1,2,2,0,0,1,4,30,0,d,0,9600,8,0,0,a,,b", 11, "0,9600,8,0,0,a,,b"},
      {"1,1,1,0,0,1,1,1,0,d,M\\,x, 127.0.0.1 ,80,u,p\\\\", 11, "M\\,x, 127.0.0.1 ,80,u,p\\\\"},
      {"AddTask,1,1,1,0,0,1,1,1,0,d,tail", 12, "tail"},
      {"ModifyTask,3,1,1,1,0,0,1,1,1,0,d,tail,more", 13, "tail,more"},
      {"a,b\\,c", 3, ""},
      {"a,b,", 3, ""},
      {"a,b,c", 1, "a,b,c"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParamTail(c.line, c.t), c.tail) << c.line << " t=" << c.t;
}

TEST(CountFieldsTest, SeparatorsPlusOneEscapedCommasNotCounted) {
  struct Case {
    std::string line;
    int fields;
  };
  const Case cases[] = {
      {"", 1},          {",", 2},       {"a,b,c,d", 4},         {"a\\,b", 1},
      {"a\\\\,b", 2},   {"a\\\\\\,b", 1}, {"0,M\\,x,/l,/r", 4}, {"trailing\\", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CountFields(c.line), c.fields) << c.line;
}

}  // namespace
}  // namespace qv
