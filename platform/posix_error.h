// One error style for the platform layers: a failed call becomes the text
// "<context>: <strerror(errno)>", and system calls are retried on EINTR.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace qv {

std::string PosixError(std::string_view context, int error_number);

// Calls `call` again while it fails with EINTR; returns its last result.
template <typename Call>
auto RetryOnEintr(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

}  // namespace qv
