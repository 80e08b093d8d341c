/*
 * Tests the pipe frame format. A 4-byte little-endian length comes first, then the text, then one
 * zero byte. TextOf reads text from a received body up to the first zero byte or the given length.
 * WriteFrame sends several pieces of text as the single frame of their concatenation, which is
 * checked by reading it back over a connected socket pair.
 */
#include "components/pipe_frame.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/named_pipe.h"

namespace qv {
namespace {

using namespace std::string_literals;

TEST(PipeFrameTest, EncodesLengthTextAndZero) {
  struct Case {
    std::string text;
    std::string frame;
  } cases[] = {
      {"", "\0\0\0\0\0"s},
      {"abc", "\x03\0\0\0abc\0"s},
      {std::string(300, 'x'), "\x2c\x01\0\0"s + std::string(300, 'x') + "\0"s},
      {"a\0b"s, "\x03\0\0\0a\0b\0"s},  // a zero byte goes as it stands
  };
  // For 300 characters the length is 0x012C, encoded as 2C 01 00 00.
  for (const auto& c : cases) {
    EXPECT_EQ(PipeFrame::Encode(c.text), c.frame);
    // Each frame is the text plus 5 bytes: four for the length and one for the trailing zero.
    EXPECT_EQ(PipeFrame::Encode(c.text).size(), c.text.size() + 5);
  }
}

TEST(PipeFrameTest, LengthIsLittleEndian) {
  const auto bytes = PipeFrame::EncodeLength(0x01020304u);
  EXPECT_EQ(std::string(bytes.data(), 4), "\x04\x03\x02\x01"s);
  EXPECT_EQ(PipeFrame::DecodeLength("\x04\x03\x02\x01"), 0x01020304u);
  EXPECT_EQ(PipeFrame::DecodeLength("\xff\xff\xff\xff"), 0xFFFFFFFFu);
  // Decoding 0x80 as a signed byte would give a negative value and a wrong length.
  EXPECT_EQ(PipeFrame::DecodeLength("\x80\0\0\0"), 0x80u) << "bytes are unsigned";
}

TEST(PipeFrameTest, TextEndsAtFirstZeroAndNeverPastLength) {
  const std::string body = "ab\0cd\0"s;
  // The length of 5 includes "ab\0cd", but the text stops at the zero after "ab".
  EXPECT_EQ(PipeFrame::TextOf(body.data(), 5), "ab");
  const std::string no_zero = "abcdef";
  // With no zero byte, the length alone bounds the text: 4 gives "abcd", 0 gives "".
  EXPECT_EQ(PipeFrame::TextOf(no_zero.data(), 4), "abcd");
  EXPECT_EQ(PipeFrame::TextOf(no_zero.data(), 0), "");
}

// A frame written from several texts is the frame of their concatenation,
// however many there are (few go out in one call, many in turn).
TEST(PipeFrameTest, FrameOfSeveralTextsIsTheFrameOfTheirJoin) {
  const std::vector<std::vector<std::string_view>> cases = {
      {}, {"one"}, {"", "a", "", "bc"}, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}};
  for (const auto& texts : cases) {
    // A connected pair of Unix stream sockets stands in for the two ends of a pipe.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    PipeConnection writer{UniqueFd(fds[0])};
    PipeConnection reader{UniqueFd(fds[1])};
    std::string joined;
    for (std::string_view text : texts) joined += text;
    ASSERT_TRUE(WriteFrame(writer, texts, 5000)) << texts.size();
    // Reads exactly the joined text plus 5 bytes; a shorter write would make ReadExact fail on its
    // 5000 ms timeout.
    std::string bytes(joined.size() + 5, '\0');
    ASSERT_TRUE(reader.ReadExact(bytes.data(), bytes.size(), 5000)) << texts.size();
    EXPECT_EQ(bytes, PipeFrame::Encode(joined)) << texts.size();
  }
}

}  // namespace
}  // namespace qv
