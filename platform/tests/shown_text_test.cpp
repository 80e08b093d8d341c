#include "platform/shown_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qv {
namespace {

using namespace std::string_literals;

// A message stays one line and its bytes cannot drive the terminal, yet it
// shows which bytes the text held; what a terminal shows as it is stays so.
TEST(ShownTest, EscapesControlAndBinaryBytesAndKeepsTheRest) {
  const struct {
    std::string text;
    std::size_t max_bytes;
    std::string shown;
  } cases[] = {
      {"", std::string::npos, ""},
      {"/etc/quorvane/quorvane.conf", std::string::npos, "/etc/quorvane/quorvane.conf"},
      {"/opt/my q/100%/$HOME/a\"b'c\\d", std::string::npos, "/opt/my q/100%/$HOME/a\"b'c\\d"},
      {"/srv/Grüße/日本/😀", std::string::npos, "/srv/Grüße/日本/😀"},
      {"a\nb\rc\td\x01" "e\x1b[2J\x7f", std::string::npos, "a\\x0ab\\x0dc\\x09d\\x01e\\x1b[2J\\x7f"},
      {"nul\0byte"s, std::string::npos, "nul\\x00byte"},
      // Bytes that are no UTF-8: each one escaped, the characters after them kept.
      {"x\xff" "y\xfe", std::string::npos, "x\\xffy\\xfe"},
      {"stray \x80 continuation", std::string::npos, "stray \\x80 continuation"},
      {"overlong \xc0\xaf slash", std::string::npos, "overlong \\xc0\\xaf slash"},
      {"surrogate \xed\xa0\x80", std::string::npos, "surrogate \\xed\\xa0\\x80"},
      {"beyond \xf4\x90\x80\x80", std::string::npos, "beyond \\xf4\\x90\\x80\\x80"},
      {"cut short \xe6\x97", std::string::npos, "cut short \\xe6\\x97"},
      {"Latin-1 \xe9t\xe9", std::string::npos, "Latin-1 \\xe9t\\xe9"},
      // C1 controls: U+009B starts a command on some terminals.
      {"c1 \xc2\x9b" "31m \xc2\xa0", std::string::npos, "c1 \\xc2\\x9b31m \xc2\xa0"},
      // Cut at a character's end, the cut marked.
      {"abcdef", 6, "abcdef"},
      {"abcdef", 3, "abc..."},
      {"\x01" "abc", 2, "\\x01a..."},
      {"ab日本", 4, "ab..."},
      {"ab日本", 5, "ab日..."},
      {"x", 0, "..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(c.text, c.max_bytes), c.shown) << c.text;
  }
}

TEST(ShownTest, Utf8CharacterLengthAndControlCharacters) {
  const struct {
    std::string text;
    std::size_t length;
    char32_t code_point;  // when length is not 0
  } cases[] = {
      {"", 0, 0},
      {"a", 1, U'a'},
      {"\x01", 1, 1},
      {"ü", 2, U'ü'},
      {"日", 3, U'日'},
      {"😀", 4, U'😀'},
      {"\xc3", 0, 0},
      {"\xc3(", 0, 0},
      {"\xc1\xbf", 0, 0},
      {"\xe0\x9f\xbf", 0, 0},
      {"\xf0\x8f\xbf\xbf", 0, 0},
      {"\xf5\x80\x80\x80", 0, 0},
      {"\xef\xbf\xbf", 3, 0xffff},
      {"\xf4\x8f\xbf\xbf", 4, 0x10ffff},
      {"\xed\x9f\xbf", 3, 0xd7ff},
      {"\xed\xa0\x80", 0, 0},
  };
  for (const auto& c : cases) {
    char32_t code_point = 0;
    EXPECT_EQ(Utf8CharacterLength(c.text, &code_point), c.length) << Shown(c.text);
    if (c.length != 0) {
      EXPECT_EQ(static_cast<std::uint32_t>(code_point), static_cast<std::uint32_t>(c.code_point)) << Shown(c.text);
    }
    EXPECT_EQ(Utf8CharacterLength(c.text), c.length) << Shown(c.text);
  }
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(IsControlCharacter(static_cast<char>(byte)), byte < 0x20 || byte == 0x7f) << byte;
  }
}

// The 66 noncharacters and their neighbours.
TEST(ShownTest, Noncharacters) {
  for (std::uint32_t c = 0xfdd0; c <= 0xfdef; ++c) EXPECT_TRUE(IsNoncharacter(c)) << std::hex << c;
  for (std::uint32_t plane = 0; plane <= 0x10; ++plane) {
    EXPECT_TRUE(IsNoncharacter(plane << 16 | 0xfffe)) << std::hex << plane;
    EXPECT_TRUE(IsNoncharacter(plane << 16 | 0xffff)) << std::hex << plane;
    EXPECT_FALSE(IsNoncharacter(plane << 16 | 0xfffd)) << std::hex << plane;
    EXPECT_FALSE(IsNoncharacter((plane + 1) << 16)) << std::hex << plane;
  }
  for (const std::uint32_t c : {0x0u, 0x41u, 0xfdcfu, 0xfdf0u, 0xfefeu, 0xeffeu, 0xd7ffu, 0xe000u}) {
    EXPECT_FALSE(IsNoncharacter(c)) << std::hex << c;
  }
}

}  // namespace
}  // namespace qv
