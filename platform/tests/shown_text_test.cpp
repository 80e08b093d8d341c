#include "platform/shown_text.h"

#include <gtest/gtest.h>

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
  } cases[] = {
      {"", 0},         {"a", 1},           {"\x01", 1},        {"ü", 2},           {"日", 3},
      {"😀", 4},       {"\xc3", 0},        {"\xc3(", 0},       {"\xc1\xbf", 0},    {"\xe0\x9f\xbf", 0},
      {"\xf0\x8f\xbf\xbf", 0},             {"\xf5\x80\x80\x80", 0},                {"\xef\xbf\xbf", 3},
      {"\xf4\x8f\xbf\xbf", 4},             {"\xed\x9f\xbf", 3},                    {"\xed\xa0\x80", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8CharacterLength(c.text), c.length) << Shown(c.text);
  }
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(IsControlCharacter(static_cast<char>(byte)), byte < 0x20 || byte == 0x7f) << byte;
  }
}

}  // namespace
}  // namespace qv
