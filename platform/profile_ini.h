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

 private:
  void Parse(std::string_view text);

  std::string path_;
  // Lower-cased section name -> lower-cased key -> value.
  std::map<std::string, std::map<std::string, std::string>> sections_;
  std::vector<Name> names_;
};

}  // namespace qv
