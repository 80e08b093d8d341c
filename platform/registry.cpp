/*
 * Stores registry values as Name=Value lines under a [key] section of one INI file. Open makes
 * sure the folder and file exist and can be rewritten. ReadString parses the whole file anew
 * through ProfileIni on each call. WriteString reads the file as lines, edits or inserts one line,
 * and hands the full text to WriteFileAtomically.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/posix_error.h"
#include "platform/profile_ini.h"
#include "platform/shown_text.h"

namespace qv {
namespace {

// Lines reach here without their newline, so only spaces, tabs and a trailing "\r" are trimmed.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The section name of a line "[name]", or nullptr-like false.
bool SectionOf(std::string_view line, std::string_view* name) {
  line = TrimBlanks(line);
  if (line.empty() || line.front() != '[') return false;
  const auto close = line.find(']');
  *name = TrimBlanks(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
  return true;
}

}  // namespace

bool RegistryKey::Open(std::string* error) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(file_).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) {
    if (error) *error = "create " + Shown(folder.string()) + ": " + ec.message();
    return false;
  }
  // O_CREAT with O_APPEND and no truncation makes a missing file and leaves an existing one's
  // content as it is.
  const int fd = RetryOnEintr([&] { return ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); });
  if (fd < 0) {
    if (error) *error = PosixError("open " + Shown(file_), errno);
    return false;
  }
  ::close(fd);
  // The rewrite goes through a temporary file beside it.
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
    if (error) *error = PosixError("write " + Shown(folder.string()), errno);
    return false;
  }
  return true;
}

std::string RegistryKey::ReadString(std::string_view name) const {
  return ProfileIni(file_).ReadString(key_, name, "");
}

bool RegistryKey::WriteString(std::string_view name, std::string_view value, std::string* error) {
  std::vector<std::string> lines;
  {
    std::ifstream in(file_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      // CRLF lines lose their "\r", and the rewrite below ends every line with "\n" alone.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  const std::string entry = std::string(name) + "=" + std::string(value);
  bool in_key = false;
  bool written = false;
  std::size_t insert_at = lines.size();  // after the last line of the key's section
  // Only the first section whose name matches key_ without regard to ASCII case is searched; the
  // scan stops at the next section line or once the value is replaced.
  for (std::size_t i = 0; i < lines.size() && !written; ++i) {
    std::string_view section;
    if (SectionOf(lines[i], &section)) {
      if (in_key) break;  // the key's section ended without the value
      in_key = SameAscii(section, key_);
      if (in_key) insert_at = i + 1;
      continue;
    }
    if (!in_key) continue;
    const std::string_view line = TrimBlanks(lines[i]);
    // insert_at follows the section's last line that is neither blank nor a comment, so a new
    // value goes before trailing blanks and comments: in "[K]", "A=1", "", "[L]" it lands right
    // after "A=1".
    if (!line.empty() && line.front() != ';') insert_at = i + 1;
    const auto eq = line.find('=');
    // The first line whose key matches case-insensitively is replaced whole, with the name as the
    // caller spells it; later duplicates stay.
    if (eq != std::string_view::npos && SameAscii(TrimBlanks(line.substr(0, eq)), name)) {
      lines[i] = entry;
      written = true;
    }
  }
  if (!written) {
    // in_key is false here only when no section matched, because the scan breaks while it is still
    // true; a blank line then separates the new section from the text above.
    if (insert_at == lines.size() && !in_key) {
      if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
      lines.push_back("[" + key_ + "]");
      insert_at = lines.size();
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
  }
  std::string content;
  for (const std::string& line : lines) content += line + "\n";
  return WriteFileAtomically(file_, content, error);
}

}  // namespace qv
