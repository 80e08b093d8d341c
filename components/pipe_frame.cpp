/*
 * Converts texts to length-prefixed frames and back, and moves whole frames over a PipeConnection.
 * WriteFrame passes the length bytes, the caller's texts and a zero byte to one WriteParts call.
 * ReadFrame checks the announced length against a limit and an optional callback before it reads
 * the text and the zero byte together.
 */
#include "components/pipe_frame.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/named_pipe.h"

namespace qv {

// Least significant byte first: 300 gives 0x2C, 0x01, 0, 0.
std::array<char, 4> PipeFrame::EncodeLength(std::uint32_t length) {
  return {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
          static_cast<char>((length >> 16) & 0xFF), static_cast<char>((length >> 24) & 0xFF)};
}

std::uint32_t PipeFrame::DecodeLength(const char* four_bytes) {
  // Read as unsigned so that bytes above 0x7F do not sign-extend into the higher bits; 0x2C, 0x01,
  // 0, 0 gives 300 back.
  const auto* b = reinterpret_cast<const unsigned char*>(four_bytes);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::string PipeFrame::Encode(std::string_view text) {
  const auto length = EncodeLength(static_cast<std::uint32_t>(text.size()));
  std::string frame(length.begin(), length.end());
  frame.append(text);
  frame.push_back('\0');
  return frame;
}

std::string PipeFrame::TextOf(const char* body, std::size_t length) {
  const void* zero = std::memchr(body, '\0', length);
  return std::string(body, zero ? static_cast<const char*>(zero) - body : length);
}

bool WriteFrame(PipeConnection& connection, std::string_view text, int stall_ms) {
  return WriteFrame(connection, std::span<const std::string_view>(&text, 1), stall_ms);
}

bool WriteFrame(PipeConnection& connection, std::span<const std::string_view> texts, int stall_ms) {
  std::size_t size = 0;
  for (std::string_view text : texts) size += text.size();
  // The sum is checked before the narrowing cast: totals of 2^32 - 1 bytes and more are refused,
  // so the cast below cannot wrap.
  if (size >= std::numeric_limits<std::uint32_t>::max()) return false;
  const auto length = PipeFrame::EncodeLength(static_cast<std::uint32_t>(size));
  static constexpr char kZero = '\0';
  // The texts go to the socket from where they stand, between the length and
  // the zero byte; the list of parts lives on the stack unless it is long.
  std::array<std::string_view, 8> few;
  std::vector<std::string_view> many;
  // The length and the zero byte take two slots, so up to six texts fit in the stack array.
  const std::span<std::string_view> parts =
      texts.size() + 2 <= few.size() ? std::span<std::string_view>(few.data(), texts.size() + 2)
                                     : (many.resize(texts.size() + 2), std::span<std::string_view>(many));
  parts.front() = std::string_view(length.data(), length.size());
  std::copy(texts.begin(), texts.end(), parts.begin() + 1);
  parts.back() = std::string_view(&kZero, 1);
  return connection.WriteParts(parts, stall_ms);
}

FrameRead ReadFrame(PipeConnection& connection, std::uint32_t max_length, int stall_ms, std::string* text,
                    const std::function<bool(std::uint32_t length)>& may_reserve) {
  // Cleared first, so every failing return leaves the text empty.
  text->clear();
  char length_bytes[4];
  if (!connection.ReadExact(length_bytes, sizeof(length_bytes), stall_ms)) return FrameRead::kFailed;
  const std::uint32_t length = PipeFrame::DecodeLength(length_bytes);
  if (length > max_length || (may_reserve && !may_reserve(length))) return FrameRead::kTooLarge;
  std::string body;
  try {
    // Widened before one is added, so a length of 2^32 - 1 cannot wrap to zero; the extra byte
    // takes the closing zero.
    body.resize(static_cast<std::size_t>(length) + 1);
  } catch (const std::bad_alloc&) {
    return FrameRead::kTooLarge;
  }
  if (!connection.ReadExact(body.data(), body.size(), stall_ms)) return FrameRead::kFailed;
  // The text is the body up to its first zero byte, kept where it was read.
  const void* zero = std::memchr(body.data(), '\0', length);
  body.resize(zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - body.data()) : length);
  *text = std::move(body);
  return FrameRead::kOk;
}

}  // namespace qv
