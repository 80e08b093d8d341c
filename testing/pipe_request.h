// Test support: one whole pipe command from outside, the way a client program
// sends it: wait for an instance, write the request frame, read the reply.
#pragma once

#include <optional>
#include <string>

#include "components/pipe_frame.h"
#include "platform/named_pipe.h"

namespace qv::testing {

// The reply text; nullopt when no instance took the command within `wait_ms`
// or the connection failed before the reply.
inline std::optional<std::string> PipeRequest(const std::string& path, const std::string& text,
                                              int wait_ms = 2000) {
  auto connection = WaitForPipeInstance(path, wait_ms, nullptr);
  if (!connection || !WriteFrame(*connection, text, 10000)) return std::nullopt;
  std::string reply;
  if (ReadFrame(*connection, 1u << 30, 10000, &reply) != FrameRead::kOk) return std::nullopt;
  return reply;
}

}  // namespace qv::testing
