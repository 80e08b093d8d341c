/*
 * Checks how language files are found, chosen and read. The tests cover listing the .ini entries
 * of a folder, resolving a requested name against that listing, picking a default by user language
 * and storing it in the registry file, and finding a file by its display name. The last test
 * checks that each shipped language file holds every text the program reads. Most tests work in a
 * TempDir; that last test reads the shipped files under QV_LANGUAGES_DIR. EveryKeyRead joins a
 * fixed key list with the rows of LanguageTextTable, so any new table row is checked against the
 * shipped files too.
 */
#include "desk/language_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "desk/language_texts.h"
#include "platform/profile_ini.h"
#include "testing/temp_dir.h"

namespace qv::desk {
namespace {

using qv::testing::ReadFile;
using qv::testing::TempDir;
using qv::testing::WriteFile;

TEST(LanguageFilesTest, ListsEveryIniEntrySortedWithoutRegardToCase) {
  TempDir dir;
  const std::string folder = dir.File("Languages") + "/";
  std::filesystem::create_directories(folder + "x.ini");  // a folder counts too
  // Only names ending in ".ini", in any letter case, are expected back: "readme.txt", "d.ini.bak"
  // and the bare "ini" are left out, while ".hidden.ini" and "c.INI" stay.
  for (const char* name : {"b.ini", "A.ini", "c.INI", ".hidden.ini", "readme.txt", "ini", "d.ini.bak"}) {
    WriteFile(folder + name, "");
  }
  // b.ini is made readable by its owner only, to show that a file the program cannot write is
  // still listed.
  std::filesystem::permissions(folder + "b.ini", std::filesystem::perms::owner_read);
  // The expected order compares names without case: ".hidden.ini" comes first because '.' sorts
  // before letters, and "A.ini" precedes "b.ini".
  EXPECT_EQ(ListLanguageFiles(folder),
            (std::vector<std::string>{".hidden.ini", "A.ini", "b.ini", "c.INI", "x.ini"}));
  // A folder that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(ListLanguageFiles(dir.File("missing") + "/").empty());
}

// The two files differ only in letter case, so this test needs a case-sensitive file system to
// hold both.
TEST(LanguageFilesTest, OpeningTakesTheExactNameElseTheFirstMatchIgnoringCase) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/";
  WriteFile(folder + "English.ini", "");
  WriteFile(folder + "ENGLISH.INI", "");
  EXPECT_EQ(LanguageFilePath(folder, "English.ini"), folder + "English.ini");
  EXPECT_EQ(LanguageFilePath(folder, "ENGLISH.INI"), folder + "ENGLISH.INI");
  // No exact name: the first in the sorted listing.
  EXPECT_EQ(LanguageFilePath(folder, "english.ini"), folder + "ENGLISH.INI");
  // A name with no match at all is still joined to the folder, so the caller gets a path even for
  // a file that is absent.
  EXPECT_EQ(LanguageFilePath(folder, "French.ini"), folder + "French.ini");
}

// Only the IDs paired here with a Chinese file select one; every other ID in the table, including
// zero, falls back to English.ini.
TEST(LanguageFilesTest, DefaultFileByUserLanguage) {
  const struct {
    std::uint16_t id;
    const char* file;
  } cases[] = {
      {0x0804, "ChineseGB.ini"},   {0x1004, "ChineseGB.ini"},  {0x0404, "ChineseBig5.ini"},
      {0x0C04, "ChineseBig5.ini"}, {0x1404, "English.ini"},    {0x0409, "English.ini"},
      {0x0407, "English.ini"},     {0x0000, "English.ini"},
  };
  // The ID is streamed in hex so a failure names the case that broke.
  for (const auto& c : cases) EXPECT_EQ(DefaultLanguageFile(c.id), c.file) << std::hex << c.id;
}

// The registry file does not exist at the first call, so the default for the user's language is
// both returned and written under [Quorvane].
TEST(LanguageFilesTest, ChoiceStoresTheDefaultOnlyWhenNothingIsStored) {
  TempDir dir;
  const std::string registry = dir.File("config/registry.ini");
  EXPECT_EQ(ChooseLanguageFile(registry, 0x0C04), "ChineseBig5.ini");
  EXPECT_EQ(ReadFile(registry), "[Quorvane]\nLanguageFile=ChineseBig5.ini\n");
  // A stored value wins over the user's language and is not written again.
  WriteFile(registry, "[Quorvane]\nLanguageFile=english.ini\n");
  // The stored name comes back as written, in its own letter case, although ID 0x0804 alone would
  // pick ChineseGB.ini.
  EXPECT_EQ(ChooseLanguageFile(registry, 0x0804), "english.ini");
  EXPECT_EQ(ReadFile(registry), "[Quorvane]\nLanguageFile=english.ini\n");
  // An empty value counts as none.
  WriteFile(registry, "[Quorvane]\nLanguageFile=\n");
  // The empty value is replaced in the file by the default for ID 0x1004, ChineseGB.ini.
  EXPECT_EQ(ChooseLanguageFile(registry, 0x1004), "ChineseGB.ini");
  EXPECT_EQ(ReadFile(registry), "[Quorvane]\nLanguageFile=ChineseGB.ini\n");
}

TEST(LanguageFilesTest, ARegistryThatCannotBeWrittenGivesNoChoice) {
  TempDir dir;
  WriteFile(dir.File("file"), "");
  // "file" is an ordinary file, so a registry path beneath it can never be created.
  const std::string registry = dir.File("file/registry.ini");
  // When the default cannot be stored, the choice comes back empty instead of the unstored
  // default.
  EXPECT_EQ(ChooseLanguageFile(registry, 0x0409), "");
  EXPECT_FALSE(StoreLanguageFile(registry, "English.ini"));
}

TEST(LanguageFilesTest, FindsTheFirstFileByDisplayNameIgnoringCase) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/";
  WriteFile(folder + "b.ini", "[LanguageProperty]\nName=Deutsch\n");
  WriteFile(folder + "a.ini", "[LanguageProperty]\nName=DEUTSCH\n");
  WriteFile(folder + "c.ini", "[Menu]\nTask=T\n");
  // a.ini sorts before b.ini, so of the two names that match "deutsch" without case, the one in
  // a.ini wins.
  EXPECT_EQ(FindLanguageByName(folder, "deutsch"), "a.ini");
  // c.ini has no Name key; a missing name reads as empty and so matches an empty query.
  EXPECT_EQ(FindLanguageByName(folder, ""), "c.ini");
  // No match gives std::nullopt, not an empty file name.
  EXPECT_EQ(FindLanguageByName(folder, "English"), std::nullopt);
  EXPECT_EQ(LanguageDisplayName(folder, "b.ini"), "Deutsch");
  // A file that does not exist has an empty display name.
  EXPECT_EQ(LanguageDisplayName(folder, "none.ini"), "");
}

// Every section and key that the program reads, and how many numbered keys.
struct ShippedKey {
  const char* section;
  const char* key;
};

// Builds the list from the keys read directly by the forms plus every row of LanguageTextTable
// that is not an item list.
std::vector<ShippedKey> EveryKeyRead() {
  std::vector<ShippedKey> keys = {
      {"LanguageProperty", "Name"}, {"LanguageProperty", "FontName"}, {"LanguageProperty", "FontSize"},
      {"LanguageProperty", "CharSet"},
      {"TaskForm", "Caption2"}, {"TaskForm", "Finish"}, {"TaskForm", "RestartSuccess"},
      {"AddRouterForm", "String01"}, {"AddRouterForm", "String02"},
      {"Common", "Message"}, {"Strings", "str001"}, {"Strings", "str002"},
      {"StatusBar", "Tasks"}, {"StatusBar", "Activates"},
      {"ListView", "Action1"}, {"ListView", "Action2"}, {"ListView", "Action3"},
      {"ListView", "Period1"}, {"ListView", "Period2"}, {"ListView", "Period3"}, {"ListView", "Period4"},
  };
  for (const char* key : {"Week0", "Week1", "Week2", "Week3", "Week4", "Week5", "Week6"}) {
    keys.push_back({"ListView", key});
  }
  for (const LanguageTextRow& row : LanguageTextTable()) {
    // Item-list rows are skipped here; the test below checks the numbered TaskForm Parity and Week
    // keys with loops of its own.
    if (row.use != TextUse::kItems) keys.push_back({row.section, row.key});
  }
  return keys;
}

TEST(ShippedLanguagesTest, EveryFileHoldsEveryTextAndTheOrderedLists) {
  // Collects each file's Name, so two shipped files with the same display name fail the insert
  // below.
  std::set<std::string> names;
  for (const char* file : {"English.ini", "ChineseGB.ini", "ChineseBig5.ini"}) {
    const std::string path = std::string(QV_LANGUAGES_DIR) + "/" + file;
    const ProfileIni ini(path);
    for (const ShippedKey& k : EveryKeyRead()) {
      // ReadString returns the given empty default for a missing key, so an empty value and a
      // missing key both fail here.
      EXPECT_NE(ini.ReadString(k.section, k.key, ""), "") << file << " [" << k.section << "] " << k.key;
    }
    for (int i = 1; i <= 5; ++i) {
      EXPECT_NE(ini.ReadString("TaskForm", "Parity" + std::to_string(i), ""), "") << file << " Parity" << i;
    }
    for (int i = 0; i <= 6; ++i) {
      const std::string key = "Week" + std::to_string(i);
      EXPECT_NE(ini.ReadString("TaskForm", key, ""), "") << file << " " << key;
      // The wizard's and the list's weekdays name the same days.
      EXPECT_EQ(ini.ReadString("TaskForm", key, ""), ini.ReadString("ListView", key, "")) << file;
    }
    // Reading with a non-empty default shows that the lists stop exactly at Parity5 and Week6.
    EXPECT_EQ(ini.ReadString("TaskForm", "Parity6", "none"), "none") << file;
    EXPECT_EQ(ini.ReadString("TaskForm", "Week7", "none"), "none") << file;
    EXPECT_NE(ini.ReadString("AboutForm", "Copyright", "").find("[xxx]"), std::string::npos) << file;
    const LanguageFont font = ReadLanguageFont(ini);
    // The size parsed by ReadLanguageFont must print back as the stored text, so a value that
    // falls back to the default size fails unless it reads 8.
    EXPECT_EQ(std::to_string(font.size), ini.ReadString("LanguageProperty", "FontSize", "")) << file;
    EXPECT_TRUE(names.insert(ini.ReadString("LanguageProperty", "Name", "")).second) << file;
    // UTF-8 without a byte-order mark.
    EXPECT_NE(ReadFile(path).substr(0, 3), "\xEF\xBB\xBF") << file;
  }
  const ProfileIni english(std::string(QV_LANGUAGES_DIR) + "/English.ini");
  EXPECT_EQ(english.ReadString("ListView", "Week0", ""), "Sunday");
  EXPECT_EQ(english.ReadString("TaskForm", "Parity1", ""), "None");
  EXPECT_EQ(english.ReadString("TaskForm", "Parity5", ""), "Space");
  const ProfileIni gb(std::string(QV_LANGUAGES_DIR) + "/ChineseGB.ini");
  EXPECT_EQ(gb.ReadString("ListView", "Week0", ""), "星期日");
  EXPECT_EQ(gb.ReadString("LanguageProperty", "CharSet", ""), "134");
  const ProfileIni big5(std::string(QV_LANGUAGES_DIR) + "/ChineseBig5.ini");
  EXPECT_EQ(big5.ReadString("ListView", "Week6", ""), "星期六");
  EXPECT_EQ(big5.ReadString("LanguageProperty", "CharSet", ""), "136");
}

}  // namespace
}  // namespace qv::desk
