/*
 * Decodes UTF-8 one character at a time and turns text into a form fit for messages. Shown keeps
 * valid, printable characters, writes each byte of an invalid sequence or a C0/C1 control as a \x
 * escape, and stops before any character that would pass max_bytes, adding "..." when text is left
 * over.
 */
#include "platform/shown_text.h"

namespace qv {
namespace {

// U+0080..U+009F: a terminal may take U+009B as the start of a command.
bool IsC1Control(std::string_view character) {
  // Only two-byte forms qualify: 0xc2 leads U+0080..U+00BF, and a second byte below 0xa0 narrows
  // that to U+0080..U+009F.
  return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xc2 &&
         static_cast<unsigned char>(character[1]) < 0xa0;
}

void AppendEscaped(std::string_view bytes, std::string* shown) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    // Byte 0x1b becomes "\x1b": the high nibble first, then the low one.
    const auto byte = static_cast<unsigned char>(c);
    *shown += "\\x";
    *shown += kHex[byte >> 4];
    *shown += kHex[byte & 15];
  }
}

}  // namespace

bool IsControlCharacter(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

std::size_t Utf8CharacterLength(std::string_view text, char32_t* code_point) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    if (code_point) *code_point = lead;
    return 1;
  }
  std::size_t length = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
  } else {
    return 0;
  }
  // Below its least code point a character has a shorter form (overlong).
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // A lead byte keeps 7 - length payload bits: for length 3, 0x7f >> 3 = 0x0f, four bits.
  char32_t code = lead & (0x7f >> length);
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3f);
  }
  // Refuses overlong forms, code points above U+10FFFF (lead 0xf4 followed by 0x90) and UTF-16
  // surrogates.
  if (code < kLeast[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  if (code_point) *code_point = code;
  return length;
}

bool IsNoncharacter(char32_t code_point) {
  // Low 16 bits of fffe or ffff mark U+FFFE, U+1FFFF and the like in every plane.
  return (code_point >= 0xfdd0 && code_point <= 0xfdef) || (code_point & 0xfffe) == 0xfffe;
}

std::string Shown(std::string_view text, std::size_t max_bytes) {
  std::string shown;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = Utf8CharacterLength(text.substr(at));
    // An invalid byte is taken alone, so decoding starts again at the next byte.
    const std::string_view character = text.substr(at, length == 0 ? 1 : length);
    // at never passes max_bytes, so the subtraction cannot wrap.
    if (character.size() > max_bytes - at) break;
    if (length == 0 || IsControlCharacter(character[0]) || IsC1Control(character)) {
      AppendEscaped(character, &shown);
    } else {
      shown += character;
    }
    at += character.size();
  }
  return at < text.size() ? shown + "..." : shown;
}

}  // namespace qv
