// How a message quotes bytes that come from outside the program: a path, a
// setting's name, a line of the configuration file. Such bytes may be
// anything; the message must stay on one line and must not drive the
// terminal it is printed on, yet show the operator what the bytes were.
// Plain functions, no state: any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// A C0 control character (a byte below 0x20) or DEL (0x7f).
bool IsControlCharacter(char c);

// The length in bytes (1 to 4) of the UTF-8 character `text` starts with,
// and its code point in `*code_point` (when given); 0 when `text` is empty
// or does not start with one (a stray continuation byte, an overlong or
// cut-short form, a surrogate, a code point above U+10FFFF).
std::size_t Utf8CharacterLength(std::string_view text, char32_t* code_point = nullptr);

// A Unicode noncharacter: U+FDD0..U+FDEF and the last two code points of
// every plane (U+FFFE, U+FFFF, U+1FFFE, ... U+10FFFF). Valid UTF-8, yet
// some readers (systemd among them) take text holding one as not UTF-8.
bool IsNoncharacter(char32_t code_point);

// `text` as a message shows it: every byte of a control character (C0, DEL
// and the C1 controls U+0080..U+009F) and every byte that is not part of a
// UTF-8 character as "\xNN" (two lowercase hex digits); everything else as
// it is, a backslash too, so that a path copied from a message is the path
// whenever none of its bytes had to be escaped. At most `max_bytes` bytes of
// `text` are shown, cut where a character ends, and "..." marks a cut.
std::string Shown(std::string_view text, std::size_t max_bytes = std::string_view::npos);

}  // namespace qv
