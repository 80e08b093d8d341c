/*
 * Reads a settings file only after checking, by path and again on the opened descriptor, that it
 * is a regular file, telling a missing path apart from other failures.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/named_pipe.h"  // UniqueFd
#include "platform/posix_error.h"

namespace qv {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  // Every other kind that is not regular is named a device.
  return "a device";
}

}  // namespace

RegularFileRead ReadRegularFile(const std::string& path, std::string* text, std::string* error,
                                std::size_t limit) {
  const auto fail = [&](std::string reason) {
    if (error) *error = std::move(reason);
    return RegularFileRead::kFailed;
  };
  const auto not_regular = [&](mode_t mode) {
    return fail(path + " is not a regular file (" + KindOf(mode) + ")");
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int stat_error = errno;
    if (stat_error == ENOENT || stat_error == ENOTDIR) return RegularFileRead::kMissing;
    return fail(PosixError("cannot open " + path, stat_error));
  }
  if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
  const UniqueFd fd(
      RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }));
  if (!fd.Valid()) return fail(PosixError("cannot open " + path, errno));
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    const int fstat_error = errno;
    // When fstat failed, st may still hold the regular mode from stat and the fstat error is
    // reported; otherwise the file changed kind and the reason names it.
    return S_ISREG(st.st_mode) ? fail(PosixError("cannot look at " + path, fstat_error)) : not_regular(st.st_mode);
  }
  text->clear();
  char buffer[8192];
  ssize_t n = 0;
  // Each read asks for no more than is left under limit: with limit 10000, reads ask for 8192 and
  // then 1808 bytes. The loop ends at end of file or at the limit; a limit of 0 reads nothing and
  // still gives kRead.
  while (text->size() < limit &&
         (n = RetryOnEintr([&] {
            return ::read(fd.Get(), buffer, std::min(sizeof buffer, limit - text->size()));
          })) > 0) {
    text->append(buffer, static_cast<std::size_t>(n));
  }
  if (n < 0) return fail(PosixError("cannot read " + path, errno));
  return RegularFileRead::kRead;
}

}  // namespace qv
