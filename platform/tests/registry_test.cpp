#include "platform/registry.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace qv {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(RegistryTest, OpenCreatesFolderAndFileThenValuesRoundTrip) {
  TempDir dir;
  const std::string file = dir.File("config/quorvane/registry.ini");
  RegistryKey key(file, "Quorvane");
  std::string error;
  ASSERT_TRUE(key.Open(&error)) << error;
  EXPECT_EQ(ReadFile(file), "");
  EXPECT_EQ(key.ReadString("LanguageFile"), "");
  ASSERT_TRUE(key.WriteString("LanguageFile", "ChineseGB.ini", &error)) << error;
  EXPECT_EQ(ReadFile(file), "[Quorvane]\nLanguageFile=ChineseGB.ini\n");
  EXPECT_EQ(key.ReadString("languagefile"), "ChineseGB.ini");
  ASSERT_TRUE(key.WriteString("LanguageFile", "English.ini", &error)) << error;
  EXPECT_EQ(ReadFile(file), "[Quorvane]\nLanguageFile=English.ini\n");
}

TEST(RegistryTest, WritingKeepsEveryOtherLine) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      // the value replaced in place, whatever the case of its name
      {"; mine\n[Other]\nLanguageFile=x\n[quorvane]\nA=1\nlanguagefile = old\nB=2\n",
       "; mine\n[Other]\nLanguageFile=x\n[quorvane]\nA=1\nLanguageFile=new.ini\nB=2\n"},
      // the value added after the last line of its section
      {"[Quorvane]\nA=1\n\n[Other]\nC=3\n", "[Quorvane]\nA=1\nLanguageFile=new.ini\n\n[Other]\nC=3\n"},
      // the section added at the end
      {"[Other]\nC=3\n", "[Other]\nC=3\n\n[Quorvane]\nLanguageFile=new.ini\n"},
      // carriage returns are not kept
      {"[Quorvane]\r\nLanguageFile=old\r\n", "[Quorvane]\nLanguageFile=new.ini\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string file = dir.File("registry.ini");
    WriteFile(file, c.before);
    RegistryKey key(file, "Quorvane");
    std::string error;
    ASSERT_TRUE(key.WriteString("LanguageFile", "new.ini", &error)) << error;
    EXPECT_EQ(ReadFile(file), c.after) << c.before;
    EXPECT_EQ(key.ReadString("LanguageFile"), "new.ini");
  }
}

TEST(RegistryTest, AFileThatCannotBeMadeFailsToOpenAndToWrite) {
  TempDir dir;
  WriteFile(dir.File("plain"), "not a folder");
  // A regular file where the folder should be: refused even to root.
  RegistryKey key(dir.File("plain/quorvane/registry.ini"), "Quorvane");
  std::string error;
  EXPECT_FALSE(key.Open(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(key.ReadString("LanguageFile"), "");
  error.clear();
  EXPECT_FALSE(key.WriteString("LanguageFile", "English.ini", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qv
