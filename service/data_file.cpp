#include "service/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "components/text_utils.h"
#include "platform/posix_error.h"

namespace qv {

std::string_view TrimDataFileLine(std::string_view line) { return TrimView(line); }

std::vector<std::string> SplitDataFileLines(std::string_view text) {
  std::vector<std::string> lines;
  ForEachDataFileLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

DataFileRead ReadDataFile(const std::string& path, std::string* content, std::string* error) {
  // Looked at before it is opened: opening a FIFO would block.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return DataFileRead::kMissing;
    if (error) *error = "cannot read " + path + ": not a readable file";
    return DataFileRead::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    if (error) *error = "cannot read " + path + ": not a readable file";
    return DataFileRead::kFailed;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot open " + path;
    return DataFileRead::kFailed;
  }
  // One buffer of the file's size, read straight into; a file that grew in
  // the meantime is read on to its end.
  std::string text;
  std::size_t used = 0;
  text.resize(static_cast<std::size_t>(st.st_size) + 1);
  for (;;) {
    if (used == text.size()) text.resize(text.size() * 2);
    const ssize_t n = RetryOnEintr([&] { return ::read(fd, text.data() + used, text.size() - used); });
    if (n < 0) {
      ::close(fd);
      if (error) *error = "cannot read " + path;
      return DataFileRead::kFailed;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(used);
  *content = std::move(text);
  return DataFileRead::kRead;
}

}  // namespace qv
