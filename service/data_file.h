// Reading the service's line-based data files (Task.qvt, Router.qvi).
// Writing goes through WriteFileAtomically. Blocking; any thread.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Calls `on_line` with each line of `text`, split at CR LF, a lone CR or a
// lone LF; every line is trimmed (a view into `text`) and empty lines are
// skipped. A line that holds a zero byte cannot be read: it goes, untrimmed,
// to `on_zero_line` instead, and the lines after it are read as usual.
template <typename OnLine, typename OnZeroLine>
void ForEachDataFileLine(std::string_view text, OnLine on_line, OnZeroLine on_zero_line);

// The lines ForEachDataFileLine gives to `on_line`, as copies.
std::vector<std::string> SplitDataFileLines(std::string_view text);

// A line of a data file that the service cannot read. It stays out of the
// list, and every save writes it back as it was, after the readable lines.
struct UnreadableLine {
  std::size_t number = 0;  // in the file, from 1, blank lines counted
  std::string text;

  bool operator==(const UnreadableLine&) const = default;
};

// `lines`, views into `text` in the order they stand there, with their line
// numbers (lines split as ForEachDataFileLine splits them).
std::vector<UnreadableLine> NumberLines(std::string_view text, const std::vector<std::string_view>& lines);

// Appends each of `lines` and CR LF to `*text`.
void AppendUnreadableLines(const std::vector<UnreadableLine>& lines, std::string* text);

// The note for stderr that line `line` of `path` is left out and kept.
std::string UnreadableLineNote(const std::string& path, const UnreadableLine& line);

enum class DataFileRead { kRead, kMissing, kFailed };

// Reads the whole file at `path` into `*content`. kMissing when there is no
// such file (nothing is created); kFailed, with a reason in `*error`, when
// something is there but cannot be read as a file.
DataFileRead ReadDataFile(const std::string& path, std::string* content, std::string* error);

// ReadDataFile in two steps. OpenDataFile makes its checks and, for kRead,
// opens the file: `*fd` (the caller closes it) and `*size`, the size the file
// had. ReadOpenDataFile then reads the file from where `fd` stands to its
// end, `size` a guess at how much that is; false with a reason when a read
// fails.
DataFileRead OpenDataFile(const std::string& path, int* fd, std::size_t* size, std::string* error);
bool ReadOpenDataFile(int fd, std::size_t size, const std::string& path, std::string* content, std::string* error);

// `line` without the bytes of code 32 or less at either end.
std::string_view TrimDataFileLine(std::string_view line);

template <typename OnLine, typename OnZeroLine>
void ForEachDataFileLine(std::string_view text, OnLine on_line, OnZeroLine on_zero_line) {
  std::size_t zero = text.find('\0');  // the next zero byte
  std::size_t start = 0;
  while (start <= text.size()) {
    // The line ends at its first CR or LF: two vector scans (memchr) beat
    // one plain scan for either byte.
    const char* const line_begin = text.data() + start;
    const std::size_t left = text.size() - start;
    const void* const lf = left == 0 ? nullptr : std::memchr(line_begin, '\n', left);
    const std::size_t lf_at = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - line_begin) : left;
    const void* const cr = lf_at == 0 ? nullptr : std::memchr(line_begin, '\r', lf_at);
    const std::size_t length = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - line_begin) : lf_at;
    const std::size_t end = length == left ? std::string_view::npos : start + length;
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    if (zero < stop) {
      on_zero_line(text.substr(start, stop - start));
      zero = text.find('\0', stop);
    } else {
      const std::string_view line = TrimDataFileLine(text.substr(start, stop - start));
      if (!line.empty()) on_line(line);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

}  // namespace qv
