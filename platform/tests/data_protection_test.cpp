#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(DataProtectorTest, ProtectsIntoPrefixedLowercaseHexAndBack) {
  TempDir dir;
  DataProtector protector(dir.File("key/machine.key"));
  for (const std::string& plain : {std::string(""), std::string("secret"),
                                  std::string("a,b\\c \xE4\xB8\xAD")}) {
    std::string sealed, error, back;
    ASSERT_TRUE(protector.Protect(plain, &sealed, &error)) << error;
    ASSERT_TRUE(DataProtector::IsProtected(sealed));
    const std::string hex = sealed.substr(5);
    EXPECT_EQ(hex.size(), 2 * (24 + 16 + plain.size()));
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << sealed;
    ASSERT_TRUE(protector.Unprotect(sealed, &back));
    EXPECT_EQ(back, plain);
  }
}

TEST(DataProtectorTest, CreatesAPrivateKeyFileOnceAndAnotherProtectorReadsIt) {
  TempDir dir;
  const std::string key_file = dir.File("key/machine.key");
  std::string sealed, error, back;
  {
    DataProtector protector(key_file);
    ASSERT_TRUE(protector.Protect("pw", &sealed, &error)) << error;
  }
  ASSERT_TRUE(fs::exists(key_file));
  EXPECT_EQ(fs::file_size(key_file), 32u);
  EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir.File("key")).permissions() & fs::perms::all, fs::perms::owner_all);
  const std::string key = ReadFile(key_file);

  DataProtector again(key_file);  // the next run of the service
  ASSERT_TRUE(again.Unprotect(sealed, &back));
  EXPECT_EQ(back, "pw");
  ASSERT_TRUE(again.Protect("more", &sealed, &error));
  EXPECT_EQ(ReadFile(key_file), key) << "an existing key is never replaced";
}

TEST(DataProtectorTest, RefusesTextsItCannotUnprotect) {
  TempDir dir;
  DataProtector mine(dir.File("mine.key"));
  DataProtector other(dir.File("other.key"));
  std::string sealed, foreign, error, plain = "untouched";
  ASSERT_TRUE(mine.Protect("secret", &sealed, &error));
  ASSERT_TRUE(other.Protect("secret", &foreign, &error));

  std::string flipped = sealed;
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  const std::string cases[] = {
      foreign,                          // another machine's key
      flipped,                          // damaged
      sealed.substr(0, sealed.size() - 1),  // odd number of digits
      "qvp1:" + std::string(sealed.size() - 5, 'A'),  // upper-case digits are not ours
      "qvp1:00",                        // too short to hold a nonce
      sealed.substr(5),                 // no prefix: a plain password
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(mine.Unprotect(text, &plain)) << text;
  }
  EXPECT_EQ(plain, "untouched");
}

TEST(DataProtectorTest, MissingKeyIsNotCreatedByUnprotecting) {
  TempDir dir;
  std::string sealed, error, plain;
  {
    DataProtector writer(dir.File("old.key"));
    ASSERT_TRUE(writer.Protect("x", &sealed, &error));
  }
  DataProtector reader(dir.File("missing.key"));
  EXPECT_FALSE(reader.Unprotect(sealed, &plain));
  EXPECT_FALSE(fs::exists(dir.File("missing.key")));
}

TEST(DataProtectorTest, DamagedOrUnwritableKeyFileFailsProtectWithoutReplacingIt) {
  TempDir dir;
  WriteFile(dir.File("short.key"), "only 16 bytes!!!");
  DataProtector damaged(dir.File("short.key"));
  std::string sealed, error;
  EXPECT_FALSE(damaged.Protect("pw", &sealed, &error));
  EXPECT_NE(error.find("short.key"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(dir.File("short.key")), "only 16 bytes!!!");

  WriteFile(dir.File("plainfile"), "");
  DataProtector unwritable(dir.File("plainfile/machine.key"));  // its "folder" is a file
  error.clear();
  EXPECT_FALSE(unwritable.Protect("pw", &sealed, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qv
