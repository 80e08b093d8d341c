/*
 * Tests the DES routines of TDESEncrypt: the single-block core RunDes against known-answer vectors
 * and its refusals, and the string layer. EncryptString and DecryptString encipher text under an
 * eight-byte key and write each cipher byte as two characters from the class's own DesHexDigits
 * table. The string tests pin block rounding, round trips, the cut at a zero byte after
 * deciphering, and the inputs that give empty text instead of an error.
 */
#include "components/des_encrypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qv {
namespace {

// Turns hex text into bytes two digits at a time; it expects an even count of standard hex digits.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Published single-DES known-answer vectors (FIPS 46 validation sets, NIST
// SP 800-17 tables and the classic worked example).
struct KnownAnswer {
  const char* key;
  const char* plain;
  const char* cipher;
};
// Each row is checked in both directions, so one row pins both the enciphering and the deciphering
// of one block.
constexpr KnownAnswer kKnownAnswers[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
    {"3000000000000000", "1000000000000001", "958E6E627A05557B"},
};

TEST(DesCoreTest, KnownAnswersEncipherAndDecipher) {
  for (const auto& v : kKnownAnswers) {
    const auto key = FromHex(v.key), plain = FromHex(v.plain), cipher = FromHex(v.cipher);
    std::vector<std::uint8_t> out(8);
    // A length of 8 is exactly one block; the last argument selects deciphering.
    ASSERT_TRUE(TDESEncrypt::RunDes(plain.data(), out.data(), 8, key.data(), false));
    EXPECT_EQ(out, cipher) << "encipher under " << v.key;
    ASSERT_TRUE(TDESEncrypt::RunDes(cipher.data(), out.data(), 8, key.data(), true));
    EXPECT_EQ(out, plain) << "decipher under " << v.key;
  }
}

// Flipping the lowest bit of every key byte leaves the result unchanged, so only the seven high
// bits of each key byte count.
TEST(DesCoreTest, ParityBitsOfTheKeyHaveNoInfluence) {
  const auto plain = FromHex("0123456789ABCDEF");
  const auto key_a = FromHex("133457799BBCDFF1");
  auto key_b = key_a;
  for (auto& b : key_b) b ^= 1;
  std::vector<std::uint8_t> a(8), b(8);
  TDESEncrypt::RunDes(plain.data(), a.data(), 8, key_a.data(), false);
  TDESEncrypt::RunDes(plain.data(), b.data(), 8, key_b.data(), false);
  EXPECT_EQ(a, b);
}

// Null pointers and a zero length are refused, and so is a length of 9 when deciphering.
// Enciphering 3 bytes succeeds and fills a whole block, so the output needs room for the length
// rounded up to 8.
TEST(DesCoreTest, RunDesRefusals) {
  std::uint8_t buf[16] = {};
  const std::uint8_t key[8] = {};
  EXPECT_FALSE(TDESEncrypt::RunDes(nullptr, buf, 8, key, false));
  EXPECT_FALSE(TDESEncrypt::RunDes(buf, nullptr, 8, key, false));
  EXPECT_FALSE(TDESEncrypt::RunDes(buf, buf, 8, nullptr, false));
  EXPECT_FALSE(TDESEncrypt::RunDes(buf, buf, 0, key, false));
  EXPECT_FALSE(TDESEncrypt::RunDes(buf, buf, 9, key, true));
  EXPECT_TRUE(TDESEncrypt::RunDes(buf, buf + 8, 3, key, false));  // writes one padded block
}

// The table holds each of the sixteen hex digits exactly once, so it can be read back, but not in
// the usual order.
TEST(DesHexDigitsTest, HoldsEachHexDigitOnceInOwnOrder) {
  std::string sorted(TDESEncrypt::DesHexDigits);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, "0123456789ABCDEF");
  EXPECT_NE(TDESEncrypt::DesHexDigits, "0123456789ABCDEF");
}

TEST(DesStringTest, EncipheredTextIsHexThroughOwnDigitTable) {
  // The worked example's cipher bytes 85 E8 13 54 0F 0A B4 05 written through
  // the table, digit by digit.
  const std::string key = std::string("\x13\x34\x57\x79\x9B\xBC\xDF\xF1", 8);
  const std::string plain = std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
  std::string expected;
  for (int b : {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05}) {
    // High nibble first, then the low one, each used as an index into the table.
    expected += TDESEncrypt::DesHexDigits[b >> 4];
    expected += TDESEncrypt::DesHexDigits[b & 15];
  }
  EXPECT_EQ(TDESEncrypt::EncryptString(plain, key), expected);
  EXPECT_EQ(TDESEncrypt::DecryptString(expected, key), plain);
}

// Each started block of 8 bytes gives 16 characters: 8 bytes still fit one block, while 9 take two
// and give 32.
TEST(DesStringTest, LengthsRoundUpToWholeBlocks) {
  const std::string key = "kd7wq4ne";
  struct Case { std::size_t len, hex_len; };
  for (const Case c : {Case{1, 16}, Case{7, 16}, Case{8, 16}, Case{9, 32}, Case{16, 32}, Case{17, 48}}) {
    EXPECT_EQ(TDESEncrypt::EncryptString(std::string(c.len, 'x'), key).size(), c.hex_len) << c.len;
  }
}

TEST(DesStringTest, RoundTripsTextsWithoutZeroBytes) {
  // A fixed seed makes the 300 cases the same on every run; text bytes start at 1 because a zero
  // byte would end the deciphered text.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(1, 255), len(1, 40);
  for (int round = 0; round < 300; ++round) {
    std::string key(8, '\0'), text(len(rng), '\0');
    for (auto& c : key) c = static_cast<char>(byte(rng) - 1);  // keys may hold any byte
    for (auto& c : text) c = static_cast<char>(byte(rng));
    ASSERT_EQ(TDESEncrypt::DecryptString(TDESEncrypt::EncryptString(text, key), key), text);
  }
  // A multi-byte character is enciphered byte by byte like any other text.
  EXPECT_EQ(TDESEncrypt::DecryptString(TDESEncrypt::EncryptString("路由器 Router", "12345678"), "12345678"),
            "路由器 Router");
}

// Deciphering stops at the first zero byte. A leading zero gives empty text, and the five bytes a,
// b, zero, c, d come back as ab, while the hex still fills a full block of 16 characters.
TEST(DesStringTest, ZeroByteCutsTheDecipheredText) {
  const std::string key = "kd7wq4ne";
  const std::string leading_zero("\0abc", 4);
  const std::string hex = TDESEncrypt::EncryptString(leading_zero, key);
  EXPECT_EQ(hex.size(), 16u);
  EXPECT_EQ(TDESEncrypt::DecryptString(hex, key), "");
  EXPECT_EQ(TDESEncrypt::DecryptString(TDESEncrypt::EncryptString(std::string("ab\0cd", 5), key), key), "ab");
}

TEST(DesStringTest, RefusalsGiveEmptyText) {
  const std::string key = "kd7wq4ne";
  const std::string hex = TDESEncrypt::EncryptString("Router line", key);
  ASSERT_EQ(hex.size(), 32u);
  // The first block with one character turned to lower case; the table's digits are all upper
  // case, so this text is refused.
  std::string small_letter = hex.substr(0, 16);
  small_letter[3] = 'a';
  // Each result must be empty. The refused inputs are a key of other than 8 bytes, empty input,
  // hex whose length is odd or not a whole number of 16-character blocks, and a character outside
  // the table.
  const struct {
    const char* what;
    std::string result;
  } refusals[] = {
      {"encrypt empty text", TDESEncrypt::EncryptString("", key)},
      {"encrypt key of 7", TDESEncrypt::EncryptString("abc", "1234567")},
      {"encrypt key of 9", TDESEncrypt::EncryptString("abc", "123456789")},
      {"decrypt empty", TDESEncrypt::DecryptString("", key)},
      {"decrypt odd length", TDESEncrypt::DecryptString(hex.substr(0, 15), key)},
      {"decrypt key of 7", TDESEncrypt::DecryptString(hex, "1234567")},
      {"decrypt key of 9", TDESEncrypt::DecryptString(hex, "123456789")},
      {"decrypt small letter", TDESEncrypt::DecryptString(small_letter, key)},
      {"decrypt character outside table", TDESEncrypt::DecryptString(hex.substr(0, 15) + "G", key)},
      {"decrypt 18 characters", TDESEncrypt::DecryptString(hex.substr(0, 18), key)},
  };
  for (const auto& r : refusals) EXPECT_EQ(r.result, "") << r.what;
}

// A wrong key is not reported as such; the check is only that the text differs from the one
// enciphered.
TEST(DesStringTest, WrongKeyGivesOtherBytesNotAnError) {
  const std::string hex = TDESEncrypt::EncryptString("0,Model,/login.htm,/reboot.htm", "kd7wq4ne");
  EXPECT_NE(TDESEncrypt::DecryptString(hex, "otherkey"), "0,Model,/login.htm,/reboot.htm");
}

}  // namespace
}  // namespace qv
