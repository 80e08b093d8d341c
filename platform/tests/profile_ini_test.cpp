/*
 * Pins down ProfileIni, which reads INI text from a string or a file: sections and keys match
 * without regard to case, the first value of a repeated key wins, and a read falls back to the
 * caller's default when a section, key or number is missing or unparsable. Besides lookups, it
 * lists every section and key name as spelt, in file order, and lists the lines it passed over
 * with a reason and line number.
 */
#include "platform/profile_ini.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

namespace qv {
namespace {

TEST(ProfileIniTest, SectionsAndKeysIgnoreCase) {
  // CRLF endings are accepted and blanks around keys and values are trimmed, so "FontSize = 9 "
  // reads as 9.
  const auto ini = ProfileIni::FromText(
      "[LanguageProperty]\r\nName=English\r\nFontSize = 9 \r\n\r\n[menu]\r\nADD=&Add\r\n");
  EXPECT_EQ(ini.ReadString("languageproperty", "NAME", "x"), "English");
  EXPECT_EQ(ini.ReadString("Menu", "Add", "x"), "&Add");
  EXPECT_EQ(ini.ReadInteger("LANGUAGEPROPERTY", "fontsize", 8), 9);
}

TEST(ProfileIniTest, NamesAreListedAsSpeltInFileOrder) {
  // Each section header gives an entry with an empty key, its name trimmed inside the brackets,
  // followed by its keys as spelt; a repeated section is listed again. Lines before any section,
  // comments and lines without '=' give no name.
  const auto ini = ProfileIni::FromText(
      "orphan=before any section\n; comment=no\n[ Pipe ]\n Directory = /x\nno equals sign\n"
      "[shutdown]\nRebootComand=/bin/true\n[Pipe]\ndirectory=/y\n");
  std::vector<std::pair<std::string, std::string>> names;
  for (const ProfileIni::Name& n : ini.Names()) names.emplace_back(n.section, n.key);
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{
                       {"Pipe", ""},
                       {"Pipe", "Directory"},
                       {"shutdown", ""},
                       {"shutdown", "RebootComand"},
                       {"Pipe", ""},
                       {"Pipe", "directory"},
                   }));
  EXPECT_EQ(ini.ReadString("pipe", "directory", ""), "/x") << "the first value still wins";
}

// The lines that give no value, or a value that is not read, each with its
// line number; a repeated key still reads its first value.
TEST(ProfileIniTest, LinesPassedOverAreListedWithTheirLineNumbers) {
  const auto ini = ProfileIni::FromText(
      "orphan = before any section\r\n; comment=no\r\n[ Pipe ]\r\n Directory = /x\r\n no equals sign \r\n"
      "\r\n[shutdown]\r\nKey=1\r\n[PIPE]\r\ndirectory=/y\r\nKEY=2\r\n");
  using Why = ProfileIni::PassedLine::Why;
  std::vector<std::tuple<Why, std::size_t, std::string, std::string, std::string, std::size_t>> passed;
  for (const ProfileIni::PassedLine& p : ini.PassedLines()) {
    passed.emplace_back(p.why, p.line, p.text, p.section, p.key, p.first_line);
  }
  EXPECT_EQ(passed, (std::vector<std::tuple<Why, std::size_t, std::string, std::string, std::string, std::size_t>>{
                        {Why::kBeforeAnySection, 1, "orphan = before any section", "", "orphan", 0},
                        {Why::kNoEquals, 5, "no equals sign", "Pipe", "", 0},
                        {Why::kKeyAgain, 10, "directory=/y", "PIPE", "directory", 4},
                    }));
  EXPECT_EQ(ini.ReadString("pipe", "directory", ""), "/x");
  EXPECT_EQ(ini.ReadString("pipe", "key", ""), "2") << "a key first given in the repeated section is read";
  EXPECT_EQ(ini.ReadString("", "orphan", "none"), "none");
}

TEST(ProfileIniTest, MissingSectionKeyOrNumberGivesTheDefault) {
  const auto ini = ProfileIni::FromText("[A]\nk=v\nn=abc\n");
  EXPECT_EQ(ini.ReadString("B", "k", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("A", "missing", ""), "");
  EXPECT_EQ(ini.ReadInteger("A", "n", 8), 8);
  EXPECT_EQ(ini.ReadInteger("A", "none", 1), 1);
}

TEST(ProfileIniTest, ValueRules) {
  // The three bytes before "[S]" do not stop that line being read as a section header. A matching
  // pair of quotes, double or single, is stripped with the padding inside kept, while inner quotes
  // stay. An empty value reads as "" rather than the default, and commas, backslashes and
  // semicolons are kept as written.
  const auto ini = ProfileIni::FromText(
      "\xEF\xBB\xBF[S]\n"
      "quoted=\"  padded  \"\n"
      "single='x'\n"
      "inner=a \"b\" c\n"
      "empty=\n"
      "commas=a,b\\,c;d\n"
      "dup=first\n"
      "dup=second\n"
      "; comment=1\n"
      "nokey line\n"
      "[s]\n"
      "dup=third\n");
  EXPECT_EQ(ini.ReadString("S", "quoted", ""), "  padded  ");
  EXPECT_EQ(ini.ReadString("S", "single", ""), "x");
  EXPECT_EQ(ini.ReadString("S", "inner", ""), "a \"b\" c");
  EXPECT_EQ(ini.ReadString("S", "empty", "dflt"), "");
  EXPECT_EQ(ini.ReadString("S", "commas", ""), "a,b\\,c;d");
  EXPECT_EQ(ini.ReadString("S", "dup", ""), "first");
  EXPECT_EQ(ini.ReadString("S", "; comment", "none"), "none");
}

// A 5000-byte value reads back as its first 2047 bytes, while a value of exactly 2047 bytes is
// kept whole.
TEST(ProfileIniTest, ValueIsCutAt2047Bytes) {
  const std::string long_value(5000, 'v');
  const auto ini = ProfileIni::FromText("[S]\nk=" + long_value + "\nexact=" + std::string(2047, 'e') + "\n");
  EXPECT_EQ(ini.ReadString("S", "k", ""), std::string(2047, 'v'));
  EXPECT_EQ(ini.ReadString("S", "exact", "").size(), 2047u);
}

TEST(ProfileIniTest, ReadsFromFileAndMissingFileIsNoError) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("lang.ini"), "[Strings]\r\nstr001=Cannot reach the service.\r\n");
  EXPECT_EQ(ProfileIni(dir.File("lang.ini")).ReadString("strings", "STR001", ""), "Cannot reach the service.");
  // A missing file acts as empty text, so every read gives its default.
  EXPECT_EQ(ProfileIni(dir.File("nothere.ini")).ReadString("Strings", "str001", "dflt"), "dflt");
}

}  // namespace
}  // namespace qv
