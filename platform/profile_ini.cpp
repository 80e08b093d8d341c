/*
 * Parses INI text once into case-folded maps and answers lookups from them. Parse lower-cases
 * section and key names for sections_, keeps them as spelt in names_, and records lines that give
 * no value in passed_lines_. A per-parse table of first lines lets a repeated key point back at
 * the line whose value is kept. ReadString folds its arguments the same way, and ReadInteger
 * builds on ReadString.
 */
#include "platform/profile_ini.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qv {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// A file that cannot be opened leaves every map empty, so each lookup gives its default.
ProfileIni::ProfileIni(const std::string& path) : path_(path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  Parse(text.str());
}

ProfileIni ProfileIni::FromText(std::string_view text) {
  ProfileIni ini;
  ini.Parse(text);
  return ini;
}

void ProfileIni::Parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte-order mark
  std::map<std::string, std::string>* current = nullptr;
  std::string current_name;
  // Lower-cased section name -> lower-cased key -> the line that gave its value.
  std::map<std::string, std::map<std::string, std::size_t>> key_lines;
  std::map<std::string, std::size_t>* current_lines = nullptr;
  // Lines are numbered from 1; the last line needs no newline, and a trailing "\r" goes with the
  // trimmed blanks.
  for (std::size_t number = 1; !text.empty(); ++number) {
    const auto eol = text.find('\n');
    std::string_view line = TrimBlanks(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      // The name runs to the first "]", or to the line's end when there is none: "[ Desk ]" and
      // "[Desk" both give "Desk".
      current_name = TrimBlanks(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      const std::string lower = LowerAscii(current_name);
      current = &sections_[lower];  // a repeated section keeps its first keys
      current_lines = &key_lines[lower];
      names_.push_back({current_name, {}});
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      // A line with no "=" is reported as such even before any section, with an empty section
      // name.
      passed_lines_.push_back({PassedLine::Why::kNoEquals, number, std::string(line), current_name, {}, 0});
      continue;
    }
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    if (current == nullptr) {
      passed_lines_.push_back(
          {PassedLine::Why::kBeforeAnySection, number, std::string(line), {}, std::string(key), 0});
      continue;
    }
    std::string_view value = TrimBlanks(line.substr(eq + 1));
    // A value wrapped in two double or two single quotes loses them; one that opens with one kind
    // and closes with the other, or a lone quote character, stays as written.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // The cut comes after quote removal, so up to 2047 bytes of the unquoted text are kept.
    if (value.size() > kMaxValueBytes) value = value.substr(0, kMaxValueBytes);
    const std::string lower_key = LowerAscii(key);
    // key_lines is shared by every occurrence of a section name, so a key repeated in a later
    // section of the same name is also kKeyAgain, pointing at the earlier line.
    const auto [first, is_first] = current_lines->emplace(lower_key, number);
    if (is_first) {
      current->emplace(lower_key, std::string(value));
    } else {
      passed_lines_.push_back(
          {PassedLine::Why::kKeyAgain, number, std::string(line), current_name, std::string(key), first->second});
    }
    names_.push_back({current_name, std::string(key)});
  }
}

std::string ProfileIni::ReadString(std::string_view section, std::string_view key,
                                   std::string_view default_value) const {
  const auto s = sections_.find(LowerAscii(section));
  if (s == sections_.end()) return std::string(default_value);
  const auto k = s->second.find(LowerAscii(key));
  if (k == s->second.end()) return std::string(default_value);
  return k->second;
}

int ProfileIni::ReadInteger(std::string_view section, std::string_view key, int default_value) const {
  const std::string value = ReadString(section, key, "");
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  // Only a value with no leading number gives the default: "42abc" reads as 42, while "" and "abc"
  // give the default.
  return end == value.c_str() ? default_value : static_cast<int>(n);
}

}  // namespace qv
