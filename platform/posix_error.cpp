/*
 * Builds the "<context>: <system message for the error number>" text that the platform layers
 * return on failure.
 */
#include "platform/posix_error.h"

#include <cstring>

namespace qv {

std::string PosixError(std::string_view context, int error_number) {
  std::string text(context);
  text += ": ";
  text += std::strerror(error_number);
  return text;
}

}  // namespace qv
