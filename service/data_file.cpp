/*
 * Reads the data files and handles their unreadable lines. ReadDataFile checks the path with stat,
 * then opens it and reads it to its end into one buffer. The split lines come from
 * ForEachDataFileLine. Lines holding a zero byte are numbered by NumberLines, written back by
 * AppendUnreadableLines and reported by UnreadableLineNotes.
 */
#include "service/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "components/text_utils.h"
#include "platform/posix_error.h"
#include "platform/shown_text.h"

namespace qv {

std::string_view TrimDataFileLine(std::string_view line) { return TrimView(line); }

std::vector<std::string> SplitDataFileLines(std::string_view text) {
  std::vector<std::string> lines;
  // Lines with a zero byte go to the empty callback, so they are simply dropped here.
  ForEachDataFileLine(text, [&lines](std::string_view line) { lines.emplace_back(line); }, [](std::string_view) {});
  return lines;
}

std::vector<UnreadableLine> NumberLines(std::string_view text, const std::vector<std::string_view>& lines) {
  std::vector<UnreadableLine> numbered;
  numbered.reserve(lines.size());
  std::size_t number = 1;
  std::size_t at = 0;  // where line `number` begins
  for (const std::string_view line : lines) {
    const std::size_t begin = static_cast<std::size_t>(line.data() - text.data());
    for (; at < begin; ++at) {
      // A CR counts only when no LF follows it, so CR LF counts once. A CR at the very end of the
      // text also counts.
      if (text[at] == '\n' || (text[at] == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n'))) ++number;
    }
    numbered.push_back({number, std::string(line)});
  }
  return numbered;
}

void AppendUnreadableLines(const std::vector<UnreadableLine>& lines, std::string* text) {
  for (const UnreadableLine& line : lines) {
    *text += line.text;
    *text += "\r\n";
  }
}

std::vector<std::string> UnreadableLineNotes(const std::string& path, const std::vector<UnreadableLine>& lines) {
  std::vector<std::string> notes;
  // With 25 unreadable lines, 20 notes name one line each and one note counts "5 more lines". With
  // 21 lines, the last note says "1 more line".
  const std::size_t named = std::min(lines.size(), kNamedUnreadableLines);
  for (std::size_t i = 0; i < named; ++i) {
    notes.push_back(Shown(path) + " line " + std::to_string(lines[i].number) +
                    " cannot be read: it is left out of the list and kept in the file as it is");
  }
  const std::size_t rest = lines.size() - named;
  if (rest == 1) {
    notes.push_back(Shown(path) + ": 1 more line cannot be read: it is left out of the list and kept in the file as it is");
  } else if (rest > 1) {
    notes.push_back(Shown(path) + ": " + std::to_string(rest) +
                    " more lines cannot be read: they are left out of the list and kept in the file as they are");
  }
  return notes;
}

DataFileRead OpenDataFile(const std::string& path, int* fd, std::size_t* size, std::string* error) {
  // Looked at before it is opened: opening a FIFO would block.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only a missing file or a missing folder on the path counts as missing. Any other stat error
    // is a failure.
    if (errno == ENOENT || errno == ENOTDIR) return DataFileRead::kMissing;
    if (error) *error = "cannot read " + Shown(path) + ": not a readable file";
    return DataFileRead::kFailed;
  }
  // Directories, FIFOs and devices are refused with the same message as a stat failure.
  if (!S_ISREG(st.st_mode)) {
    if (error) *error = "cannot read " + Shown(path) + ": not a readable file";
    return DataFileRead::kFailed;
  }
  *fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (*fd < 0) {
    if (error) *error = "cannot open " + Shown(path);
    return DataFileRead::kFailed;
  }
  *size = static_cast<std::size_t>(st.st_size);
  return DataFileRead::kRead;
}

bool ReadOpenDataFile(int fd, std::size_t size, const std::string& path, std::string* content, std::string* error) {
  // One buffer of the file's size, read straight into; a file that grew in
  // the meantime is read on to its end.
  std::string text;
  std::size_t used = 0;
  // The one spare byte lets an unchanged file be read fully without a doubling. For a 100-byte
  // file the buffer holds 101 bytes: the first read returns 100 and the next returns 0, which ends
  // the loop.
  text.resize(size + 1);
  for (;;) {
    // The buffer doubles when it is full, so a file that keeps growing is still read in linear
    // time overall.
    if (used == text.size()) text.resize(text.size() * 2);
    const ssize_t n = RetryOnEintr([&] { return ::read(fd, text.data() + used, text.size() - used); });
    if (n < 0) {
      if (error) *error = "cannot read " + Shown(path);
      return false;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  text.resize(used);
  *content = std::move(text);
  return true;
}

DataFileRead ReadDataFile(const std::string& path, std::string* content, std::string* error) {
  int fd = -1;
  std::size_t size = 0;
  const DataFileRead opened = OpenDataFile(path, &fd, &size, error);
  if (opened != DataFileRead::kRead) return opened;
  // The descriptor is closed whether or not the read succeeded. On failure `*content` is left as
  // it was.
  const bool read = ReadOpenDataFile(fd, size, path, content, error);
  ::close(fd);
  return read ? DataFileRead::kRead : DataFileRead::kFailed;
}

}  // namespace qv
