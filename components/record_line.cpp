#include "components/record_line.h"

#include <array>
#include <cstring>

namespace qv {

namespace {

// The bytes written with a backslash before them, as a table: the escape
// scan is the inner loop of every list the service writes.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {',', '\\', '\r', '\n', '\t'}) table[c] = true;
  return table;
}();

bool NeedsEscape(char c) { return kNeedsEscape[static_cast<unsigned char>(c)]; }

}  // namespace

char* WriteEscapedField(std::string_view field, char* out) {
  const char* at = field.data();
  const char* const end = at + field.size();
  while (at != end) {
    // Plain runs go in whole; only the escaped byte is written on its own.
    const char* const run = at;
    while (at != end && !NeedsEscape(*at)) ++at;
    std::memcpy(out, run, static_cast<std::size_t>(at - run));
    out += at - run;
    if (at == end) break;
    *out++ = '\\';
    switch (*at) {
      case '\r': *out++ = 'r'; break;
      case '\n': *out++ = 'n'; break;
      case '\t': *out++ = 't'; break;
      default:   *out++ = *at; break;
    }
    ++at;
  }
  return out;
}

void AppendEscapedField(std::string_view field, std::string* out) {
  const std::size_t at = out->size();
  out->resize(at + 2 * field.size());
  char* const end = WriteEscapedField(field, out->data() + at);
  out->resize(static_cast<std::size_t>(end - out->data()));
}

std::string EscapeField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  AppendEscapedField(field, &out);
  return out;
}

bool FindField(std::string_view line, std::int32_t n, std::size_t* begin, std::size_t* end) {
  if (n < 1) return false;
  std::int32_t field = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;  // a backslash binds the byte after it
    } else if (line[i] == ',') {
      if (field == n) {
        *begin = start;
        *end = i;
        return true;
      }
      ++field;
      start = i + 1;
    }
  }
  if (field != n) return false;
  *begin = start;
  *end = line.size();
  return true;
}

std::string ExtractField(std::string_view line, std::int32_t n) {
  std::string out;
  if (n < 1) return out;
  std::int32_t field = 1;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\') {
      if (++i == line.size()) break;  // a trailing backslash escapes nothing
      if (field != n) continue;
      switch (line[i]) {
        case ',':  out += ','; break;
        case '\\': out += '\\'; break;
        case 'r':  out += '\r'; break;
        case 'n':  out += '\n'; break;
        case 't':  out += '\t'; break;
        default:   break;  // unknown escape: dropped with its backslash
      }
    } else if (c == ',') {
      if (++field > n) break;
    } else if (field == n) {
      out += c;
    }
  }
  return out;
}

int CountFields(std::string_view line) {
  int separators = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;  // a backslash binds the byte after it
    } else if (line[i] == ',') {
      ++separators;
    }
  }
  return separators + 1;
}

std::string ParamTail(std::string_view line, int t) {
  if (t <= 1) return std::string(line);
  int separators = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;  // a backslash binds the byte after it
    } else if (line[i] == ',' && ++separators == t - 1) {
      return std::string(line.substr(i + 1));
    }
  }
  return std::string();
}

}  // namespace qv
