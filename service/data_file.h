// Reading the service's line-based data files (Task.qvt, Router.qvi).
// Writing goes through WriteFileAtomically. Blocking; any thread.
#pragma once

#include <algorithm>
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

// How many unreadable lines of a file are named one by one.
inline constexpr std::size_t kNamedUnreadableLines = 20;

// The notes for stderr that `lines` of `path` are left out and kept: one
// naming each of the first kNamedUnreadableLines, then one counting the
// rest (a damaged disk may give millions, each written at every start).
std::vector<std::string> UnreadableLineNotes(const std::string& path, const std::vector<UnreadableLine>& lines);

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
  // The next zero byte, LF and CR at or after where a line begins, each
  // searched for again only once the lines have passed it: every byte is
  // scanned once for each, whatever ends the lines (a search for the next LF
  // from every line of a file of lone CRs would cost the square of its size).
  // memchr scans a vector at a time; a plain scan for either byte goes byte
  // by byte.
  const char* const begin = text.data();
  const std::size_t size = text.size();
  const auto next = [begin, size](char byte, std::size_t from) {
    const void* const found = from >= size ? nullptr : std::memchr(begin + from, byte, size - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - begin) : size;
  };
  std::size_t zero = next('\0', 0);
  std::size_t lf = next('\n', 0);
  std::size_t cr = next('\r', 0);
  std::size_t start = 0;
  for (;;) {
    if (lf < start) lf = next('\n', start);
    if (cr < start) cr = next('\r', start);
    const std::size_t stop = std::min(lf, cr);  // `size`: the last line, without a line end
    if (zero < stop) {
      on_zero_line(text.substr(start, stop - start));
      zero = next('\0', stop);
    } else {
      const std::string_view line = TrimDataFileLine(text.substr(start, stop - start));
      if (!line.empty()) on_line(line);
    }
    if (stop == size) break;
    start = stop + 1;
    if (stop == cr && lf == start && lf < size) ++start;  // CR LF
  }
}

}  // namespace qv
