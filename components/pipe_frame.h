// PipeFrame: one message on the pipe, the same in both directions: the text's
// length N (4 bytes, little-endian, the closing zero not counted), the N text
// bytes as they stand, then one zero byte. The received text ends at its
// first zero byte and never runs past the N announced bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

class PipeConnection;

struct PipeFrame {
  // The whole frame for `text` (N + 5 bytes). Texts of 4 GiB and more have
  // no frame; callers never send such texts.
  static std::string Encode(std::string_view text);
  static std::array<char, 4> EncodeLength(std::uint32_t length);
  static std::uint32_t DecodeLength(const char* four_bytes);
  // The text carried by the N + 1 bytes after the length.
  static std::string TextOf(const char* body, std::size_t length);
};

enum class FrameRead { kOk, kFailed, kTooLarge };

// Writes `text` as a frame: its length, the text from where it stands and its
// zero byte, handed to the socket together (no copy of the text is made).
// stall_ms as PipeConnection::WriteAll. False when a write fails.
bool WriteFrame(PipeConnection& connection, std::string_view text, int stall_ms);
// The same for the text made of `texts`, one after another.
bool WriteFrame(PipeConnection& connection, std::span<const std::string_view> texts, int stall_ms);

// Reads one frame into `*text`. kFailed: the stream ended, failed or stalled
// for stall_ms; kTooLarge: N is beyond `max_length`, or `may_reserve` (when
// set) refused room for the N text bytes; nothing more was read then.
FrameRead ReadFrame(PipeConnection& connection, std::uint32_t max_length, int stall_ms, std::string* text,
                    const std::function<bool(std::uint32_t length)>& may_reserve = {});

}  // namespace qv
