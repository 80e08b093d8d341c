#include "components/record_line.h"

namespace qv {

namespace {

bool NeedsEscape(char c) { return c == ',' || c == '\\' || c == '\r' || c == '\n' || c == '\t'; }

}  // namespace

void AppendEscapedField(std::string_view field, std::string* out) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (!NeedsEscape(c)) continue;
    // Plain runs go in whole; only the escaped byte is written on its own.
    out->append(field.data() + start, i - start);
    out->push_back('\\');
    switch (c) {
      case '\r': out->push_back('r'); break;
      case '\n': out->push_back('n'); break;
      case '\t': out->push_back('t'); break;
      default:   out->push_back(c); break;
    }
    start = i + 1;
  }
  out->append(field.data() + start, field.size() - start);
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
