#include "service/task_record.h"

#include <algorithm>
#include <charconv>

#include "components/record_line.h"

namespace qv {
namespace {

// Positions of the separators of `line`, as ExtractField sees them: a
// backslash binds the byte after it.
template <typename OnSeparator>
void ScanSeparators(std::string_view line, OnSeparator on_separator) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == ',') {
      if (!on_separator(i)) return;
    }
  }
}

std::uint16_t Low16(std::int32_t value) { return static_cast<std::uint16_t>(value); }

char Flag(bool value) { return value ? '1' : '0'; }

// `tail` with every raw CR and LF written as its escape, so the task stays
// one line in the file and in replies while every field reads back the same.
// A backslash before a raw line break escapes nothing that ExtractField
// keeps: the pair reads as nothing and is dropped.
std::string WithLineBreaksEscaped(std::string tail) {
  // A plain scan: find_first_of looks each byte up in the set with a call.
  if (std::none_of(tail.begin(), tail.end(), [](char c) { return c == '\r' || c == '\n'; })) return tail;
  std::string out;
  out.reserve(tail.size() + 8);
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '\\' && i + 1 < tail.size()) {
      const char next = tail[++i];
      if (next != '\r' && next != '\n') {
        out += c;
        out += next;
      }
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

char* WriteTaskLineHead(const QVTaskRecord& r, char* out) {
  *out++ = Flag(r.Active);
  for (std::uint16_t n : {r.Action, r.Period, r.Year, r.Month, r.Day, r.Hour, r.Minute}) {
    *out++ = ',';
    out = std::to_chars(out, out + 5, n).ptr;
  }
  *out++ = ',';
  *out++ = Flag(r.ComputerRestart);
  *out++ = ',';
  out = WriteEscapedField(r.Description, out);
  *out++ = ',';
  return out;
}

void AppendTaskLineHead(const QVTaskRecord& r, std::string* out) {
  const std::size_t at = out->size();
  out->resize(at + TaskLineSizeBound(r));
  char* end = WriteTaskLineHead(r, out->data() + at);
  out->resize(static_cast<std::size_t>(end - out->data()));
}

void AppendTaskListLine(const QVTaskRecord& r, std::string* out) {
  const std::size_t at = out->size();
  out->resize(at + TaskLineSizeBound(r) + 2);
  char* end = WriteTaskLineHead(r, out->data() + at);
  end = std::copy(r.Params.begin(), r.Params.end(), end);
  *end++ = '\r';
  *end++ = '\n';
  out->resize(static_cast<std::size_t>(end - out->data()));
}

std::size_t TaskLineSizeBound(const QVTaskRecord& r) {
  // Two flags, seven numbers of at most five digits, ten separators; every
  // byte of the description at most doubled by its escape.
  return 2 + 7 * 5 + 10 + 2 * r.Description.size() + r.Params.size();
}

std::string TaskLine(const QVTaskRecord& r) {
  std::string line;
  line.reserve(TaskLineSizeBound(r));
  AppendTaskLineHead(r, &line);
  line += r.Params;
  return line;
}

std::int32_t NumberOr(std::string_view text, std::int32_t fallback) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return fallback;
  }
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return fallback;
  return value;
}

QVTaskRecord ReadTaskRecord(std::string_view line, int first, bool* whole) {
  // One pass over the line: fields are taken in order, and a field is
  // unescaped only when it holds a backslash.
  std::size_t at = 0;
  bool more = true;  // the line has a field at `at`
  // Skips one field; true when it holds a backslash.
  const auto skip_field = [&] {
    bool escaped = false;
    while (at < line.size()) {
      if (line[at] == '\\') {
        escaped = true;
        at += 2;
      } else if (line[at] == ',') {
        ++at;
        return escaped;
      } else {
        ++at;
      }
    }
    at = line.size();
    more = false;
    return escaped;
  };
  for (int i = 1; i < first && more; ++i) skip_field();
  std::string unescaped;
  const auto next_field = [&]() -> std::string_view {
    if (!more) return {};
    const std::size_t begin = at;
    const bool escaped = skip_field();
    std::size_t end = more ? at - 1 : line.size();
    if (end < begin) end = begin;
    const std::string_view raw = line.substr(begin, end - begin);
    if (!escaped) return raw;
    unescaped = ExtractField(raw, 1);
    return unescaped;
  };
  const auto number = [&](std::int32_t fallback) { return NumberOr(next_field(), fallback); };
  QVTaskRecord r;
  r.Active = number(0) == 1;
  r.Action = Low16(number(1));
  r.Period = Low16(number(1));
  r.Year = Low16(number(2010));
  r.Month = Low16(number(1));
  r.Day = Low16(number(1));
  r.Hour = Low16(number(1));
  r.Minute = Low16(number(1));
  r.ComputerRestart = number(0) == 1;
  if (whole) *whole = more;  // there is a tenth field
  r.Description = std::string(next_field());
  if (more) r.Params = WithLineBreaksEscaped(std::string(line.substr(at)));
  return r;
}

std::string ReplaceField(std::string_view fields, int n, std::string_view escaped_value) {
  if (n < 1) return std::string(fields);
  // Field n runs from just after separator n - 1 to separator n (or the end).
  std::size_t begin = n == 1 ? 0 : std::string_view::npos;
  std::size_t end = fields.size();
  int separators = 0;
  ScanSeparators(fields, [&](std::size_t at) {
    ++separators;
    if (separators == n - 1) begin = at + 1;
    if (separators == n) {
      end = at;
      return false;
    }
    return true;
  });
  if (begin == std::string_view::npos) return std::string(fields);
  std::string out(fields.substr(0, begin));
  out += escaped_value;
  out += fields.substr(end);
  return out;
}

}  // namespace qv
