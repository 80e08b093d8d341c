// A reader of INI files with the rules of the classic profile-string reader:
// section and key names match without regard to ASCII case, blanks around
// names and values are dropped, one pair of matching quotes around a value is
// removed, and a value is cut to its first 2047 bytes. The first occurrence of
// a section or key wins. A missing file, section or key gives the default;
// nothing here is an error.
//
// The file is read once, when the object is made; lookups then need no I/O and
// are safe from any thread as long as nobody re-assigns the object.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class ProfileIni {
 public:
  static constexpr std::size_t kMaxValueBytes = 2047;

  ProfileIni() = default;
  explicit ProfileIni(const std::string& path);

  // Parses INI text that is already in memory.
  static ProfileIni FromText(std::string_view text);

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;

  // The value read as a decimal integer; the default when it is missing or
  // does not start with a number.
  int ReadInteger(std::string_view section, std::string_view key, int default_value) const;

  const std::string& path() const { return path_; }

  // A section or key name as the file spells it; `key` is empty for the
  // section's own line.
  struct Name {
    std::string section;
    std::string key;
  };
  // Every section line and every key line inside a section, in file order.
  const std::vector<Name>& Names() const { return names_; }

  // A line that gives no value although it is not empty, a comment or a
  // section line, or a key whose value is not the one read.
  struct PassedLine {
    enum class Why {
      kBeforeAnySection,  // a key line before the first section line
      kNoEquals,          // a line with no "="
      kKeyAgain,          // a key its section gave before: the first value wins
    };
    Why why;
    std::size_t line;        // from 1
    std::string text;        // the line without its surrounding blanks
    std::string section;     // as spelt; empty before any section
    std::string key;         // as spelt; empty for kNoEquals
    std::size_t first_line;  // kKeyAgain: the line of the value that is read
  };
  // Such lines, in file order.
  const std::vector<PassedLine>& PassedLines() const { return passed_lines_; }

 private:
  void Parse(std::string_view text);

  std::string path_;
  // Lower-cased section name -> lower-cased key -> value.
  std::map<std::string, std::map<std::string, std::string>> sections_;
  std::vector<Name> names_;
  std::vector<PassedLine> passed_lines_;
};

}  // namespace qv
