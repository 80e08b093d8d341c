// Reading the service's line-based data files (Task.qvt, Router.qvi).
// Writing goes through WriteFileAtomically. Blocking; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Calls `on_line` with each line of `text`, split at CR LF, a lone CR or a
// lone LF and stopping at the first zero byte; every line is trimmed (a view
// into `text`) and empty lines are skipped.
template <typename OnLine>
void ForEachDataFileLine(std::string_view text, OnLine on_line);

// The lines ForEachDataFileLine gives, as copies.
std::vector<std::string> SplitDataFileLines(std::string_view text);

enum class DataFileRead { kRead, kMissing, kFailed };

// Reads the whole file at `path` into `*content`. kMissing when there is no
// such file (nothing is created); kFailed, with a reason in `*error`, when
// something is there but cannot be read as a file.
DataFileRead ReadDataFile(const std::string& path, std::string* content, std::string* error);

// `line` without the bytes of code 32 or less at either end.
std::string_view TrimDataFileLine(std::string_view line);

template <typename OnLine>
void ForEachDataFileLine(std::string_view text, OnLine on_line) {
  const std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  std::size_t start = 0;
  while (start <= text.size()) {
    // A plain scan: find_first_of looks each byte up in the set with a call.
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (end == text.size()) end = std::string_view::npos;
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    const std::string_view line = TrimDataFileLine(text.substr(start, stop - start));
    if (!line.empty()) on_line(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

}  // namespace qv
