// Single DES (FIPS 46-3) in electronic-codebook mode with the cipher bytes
// written as hex text in the system's own digit order. Used for the lines of
// the router-model file and the desktop's home-page address.
//
// Every operation depends on its arguments only and may run on any thread.
// A refusal is an empty result; callers cannot tell it from a text that
// deciphers to nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class TDESEncrypt {
 public:
  // The 16 hex digits in the order every shipped file depends on: the value v
  // is written as DesHexDigits[v]. Changing it makes every Router.qvi and every
  // enciphered setting unreadable.
  static constexpr std::string_view DesHexDigits = "5C0A9E3F71D8B264";

  // Enciphers `text` (padded with zero bytes to a whole block) under the 8-byte
  // `key`. Empty when `text` is empty or the key is not 8 bytes long.
  static std::string EncryptString(std::string_view text, std::string_view key);

  // Deciphers a hex text and returns the plain bytes up to the first zero byte.
  // Empty on an empty or odd-length text, a key that is not 8 bytes, a
  // character outside DesHexDigits, or a length that is not whole blocks.
  static std::string DecryptString(std::string_view hex_text, std::string_view key);

  // Runs `count` bytes through DES block by block. Enciphering writes `count`
  // rounded up to a multiple of 8 (the last block padded with zero bytes);
  // deciphering needs a multiple of 8. False when a pointer is missing, count
  // is below 1, or a deciphered count is not whole blocks.
  static bool RunDes(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                     const std::uint8_t* key, bool decrypt);
};

}  // namespace qv
