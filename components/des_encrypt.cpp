/*
 * Enciphers and deciphers with single DES one 8-byte block at a time, each block on its own, and
 * writes cipher bytes as hex text in the digit order of DesHexDigits. Each block is unpacked into
 * one byte per bit, rearranged by 1-based lookups in the tables, and packed back. MakeSubKeys
 * derives 16 round keys from the 8-byte key; RunBlock applies them in order to encipher and in
 * reverse to decipher. RunDes walks a buffer block by block and zero-pads a short last block.
 * EncryptString and DecryptString add length checks and the hex conversion around it.
 */
#include "components/des_encrypt.h"

#include <array>
#include <vector>

namespace qv {
namespace {

// The tables of FIPS 46-3, 1-based bit positions, most significant bit first.
constexpr std::uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::uint8_t kFinalPermutation[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr std::uint8_t kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr std::uint8_t kPermutationP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::uint8_t kPermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::uint8_t kPermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr std::uint8_t kLeftShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

using Bits64 = std::array<std::uint8_t, 64>;
using RoundKey = std::array<std::uint8_t, 48>;
using SubKeys = std::array<RoundKey, 16>;

// 8 bytes <-> 64 one-bit values, most significant bit of the first byte first.
Bits64 BytesToBits(const std::uint8_t* bytes) {
  Bits64 bits{};
  // Bit i comes from byte i/8 with the top bit first: i = 9 takes byte 1 shifted right by 6, its
  // second-highest bit.
  for (int i = 0; i < 64; ++i) bits[i] = (bytes[i / 8] >> (7 - i % 8)) & 1;
  return bits;
}

void BitsToBytes(const Bits64& bits, std::uint8_t* bytes) {
  // The loop below only ORs bits in, so each output byte must start at zero.
  for (int i = 0; i < 8; ++i) bytes[i] = 0;
  for (int i = 0; i < 64; ++i) bytes[i / 8] |= static_cast<std::uint8_t>(bits[i] << (7 - i % 8));
}

// Reads exactly 8 key bytes. No PC-1 entry is a multiple of 8, so the last bit of every key byte
// is ignored, and two keys that differ only there give the same subkeys.
SubKeys MakeSubKeys(const std::uint8_t* key) {
  const Bits64 key_bits = BytesToBits(key);
  std::array<std::uint8_t, 56> cd{};
  // cd holds the half C in positions 0..27 and the half D in positions 28..55.
  for (int i = 0; i < 56; ++i) cd[i] = key_bits[kPermutedChoice1[i] - 1];
  SubKeys sub{};
  // The kLeftShifts entries add up to 28, so after round 16 both halves are back where PC-1 put
  // them.
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kLeftShifts[round]; ++s) {
      // C and D (28 bits each) rotate left independently.
      const std::uint8_t c0 = cd[0], d0 = cd[28];
      // Each half moves left by one within itself, and the saved c0 and d0 wrap to that half's own
      // end, so no bit crosses from C into D.
      for (int i = 0; i < 27; ++i) {
        cd[i] = cd[i + 1];
        cd[28 + i] = cd[29 + i];
      }
      cd[27] = c0;
      cd[55] = d0;
    }
    // PC-2 picks 48 of the 56 rotated bits as this round's key.
    for (int i = 0; i < 48; ++i) sub[round][i] = cd[kPermutedChoice2[i] - 1];
  }
  return sub;
}

// The round function's eight S-boxes on 48 bits, then the permutation P.
std::array<std::uint8_t, 32> SBoxPermute(const std::array<std::uint8_t, 48>& in) {
  std::array<std::uint8_t, 32> s_out{};
  for (int box = 0; box < 8; ++box) {
    const std::uint8_t* b = &in[box * 6];
    // The outer two bits of each 6-bit group give the row and the inner four the column: bits 1 0
    // 1 1 0 1 give row (1<<1)|1 = 3 and column 0110 = 6, so the entry is 3*16+6 = 54.
    const int row = (b[0] << 1) | b[5];
    const int col = (b[1] << 3) | (b[2] << 2) | (b[3] << 1) | b[4];
    const std::uint8_t v = kSBoxes[box][row * 16 + col];
    // Each 4-bit S-box result is written most significant bit first into positions box*4 to
    // box*4+3.
    for (int i = 0; i < 4; ++i) s_out[box * 4 + i] = (v >> (3 - i)) & 1;
  }
  std::array<std::uint8_t, 32> out{};
  for (int i = 0; i < 32; ++i) out[i] = s_out[kPermutationP[i] - 1];
  return out;
}

void RunBlock(const std::uint8_t* in, const SubKeys& sub, bool decrypt, std::uint8_t* out) {
  // All of `in` is read here, before `out` is written at the end, so both may point to the same 8
  // bytes.
  const Bits64 bits = BytesToBits(in);
  Bits64 lr{};
  for (int i = 0; i < 64; ++i) lr[i] = bits[kInitialPermutation[i] - 1];
  std::array<std::uint8_t, 32> left{}, right{};
  for (int i = 0; i < 32; ++i) {
    left[i] = lr[i];
    right[i] = lr[32 + i];
  }
  for (int round = 0; round < 16; ++round) {
    // Deciphering runs the same network with the round keys reversed, so round 0 uses key 15.
    const RoundKey& k = sub[decrypt ? 15 - round : round];
    std::array<std::uint8_t, 48> expanded{};
    for (int i = 0; i < 48; ++i) expanded[i] = right[kExpansion[i] - 1] ^ k[i];
    const auto f = SBoxPermute(expanded);
    for (int i = 0; i < 32; ++i) {
      // The new right half needs the old left, so it is computed before left is overwritten: L =
      // old R, R = old L xor f(old R, key).
      const std::uint8_t next_right = left[i] ^ f[i];
      left[i] = right[i];
      right[i] = next_right;
    }
  }
  // The final swap: R16 L16 goes into the inverse permutation.
  Bits64 pre{};
  for (int i = 0; i < 32; ++i) {
    pre[i] = right[i];
    pre[32 + i] = left[i];
  }
  Bits64 result{};
  for (int i = 0; i < 64; ++i) result[i] = pre[kFinalPermutation[i] - 1];
  BitsToBytes(result, out);
}

void EncryptBlock(const std::uint8_t* block, const std::uint8_t* key, std::uint8_t* out) {
  // The 16 subkeys are derived again on every call, so once for each block.
  RunBlock(block, MakeSubKeys(key), false, out);
}

void DecryptBlock(const std::uint8_t* block, const std::uint8_t* key, std::uint8_t* out) {
  RunBlock(block, MakeSubKeys(key), true, out);
}

int HexDigitValue(char c) {
  // Matching is exact, so case matters. A character's position in DesHexDigits is its value, and
  // any other character gives -1.
  const auto pos = TDESEncrypt::DesHexDigits.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

const std::uint8_t* KeyBytes(std::string_view key) {
  // The key's characters are read as raw bytes. Callers check for exactly 8 first, because the key
  // schedule reads 8.
  return reinterpret_cast<const std::uint8_t*>(key.data());
}

}  // namespace

bool TDESEncrypt::RunDes(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                         const std::uint8_t* key, bool decrypt) {
  if (in == nullptr || out == nullptr || key == nullptr || count < 1) return false;
  // Only deciphering needs whole blocks. Enciphering accepts any count of 1 or more.
  if (decrypt && count % 8 != 0) return false;
  for (std::size_t pos = 0; pos < count; pos += 8) {
    std::uint8_t block[8] = {};
    // A tail shorter than 8 stays zero-filled in block. Enciphering 10 bytes therefore writes 16,
    // so out needs count rounded up to 8 even though in is read only for count bytes.
    const std::size_t n = count - pos < 8 ? count - pos : 8;
    for (std::size_t i = 0; i < n; ++i) block[i] = in[pos + i];
    if (decrypt) {
      DecryptBlock(block, key, out + pos);
    } else {
      EncryptBlock(block, key, out + pos);
    }
  }
  return true;
}

std::string TDESEncrypt::EncryptString(std::string_view text, std::string_view key) {
  if (text.empty() || key.size() != 8) return {};
  // Rounds up to whole blocks: 10 bytes give (10+7)/8*8 = 16, the same 16 bytes RunDes writes for
  // a count of 10.
  const std::size_t padded = (text.size() + 7) / 8 * 8;
  std::vector<std::uint8_t> cipher(padded);
  // The result is not checked. Text is non-empty here and cipher has at least 8 bytes, so RunDes
  // takes its success path.
  RunDes(reinterpret_cast<const std::uint8_t*>(text.data()), cipher.data(), text.size(),
         KeyBytes(key), false);
  std::string hex;
  hex.reserve(padded * 2);
  // Each byte becomes two digits, high nibble first, so 16 bytes give 32 characters.
  for (std::uint8_t b : cipher) {
    hex += DesHexDigits[b >> 4];
    hex += DesHexDigits[b & 0x0F];
  }
  return hex;
}

std::string TDESEncrypt::DecryptString(std::string_view hex_text, std::string_view key) {
  if (hex_text.empty() || hex_text.size() % 2 != 0 || key.size() != 8) return {};
  std::vector<std::uint8_t> cipher(hex_text.size() / 2);
  // Pairs are read high digit first, mirroring EncryptString. One character outside DesHexDigits
  // makes the whole call return empty.
  for (std::size_t i = 0; i < cipher.size(); ++i) {
    const int hi = HexDigitValue(hex_text[2 * i]);
    const int lo = HexDigitValue(hex_text[2 * i + 1]);
    if (hi < 0 || lo < 0) return {};
    cipher[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  // This is checked after decoding: 30 valid hex characters give 15 bytes and are refused here.
  if (cipher.size() % 8 != 0) return {};
  std::vector<std::uint8_t> plain(cipher.size());
  RunDes(cipher.data(), plain.data(), cipher.size(), KeyBytes(key), true);
  std::string out;
  for (std::uint8_t b : plain) {
    // Stopping at the first zero drops the padding, but it also cuts short any plain text that
    // itself held a zero byte.
    if (b == 0) break;
    out += static_cast<char>(b);
  }
  return out;
}

}  // namespace qv
