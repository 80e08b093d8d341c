#include "components/record_line.h"

namespace qv {

std::string EscapeField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    switch (c) {
      case ',':  out += "\\,"; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:   out += c; break;
    }
  }
  return out;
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
