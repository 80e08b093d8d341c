#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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

std::string RandomKey() {
  std::string key(32, '\0');
  std::ifstream("/dev/urandom", std::ios::binary).read(key.data(), static_cast<std::streamsize>(key.size()));
  return key;
}

// What lies at `path`: its type, and the target of a link or a regular file's bytes.
std::pair<fs::file_type, std::string> There(const std::string& path) {
  const fs::file_status status = fs::symlink_status(path);
  return {status.type(), status.type() == fs::file_type::symlink ? fs::read_symlink(path).string()
                         : status.type() == fs::file_type::regular ? ReadFile(path)
                                                                   : std::string()};
}

// Each seal reads the key file again: a key put in place of the one a
// protector read (or made) seals every password after it; a key made anew
// where the old one was removed does too. Nothing else at the path is ever
// replaced, and a seal with it fails with the reason.
TEST(DataProtectorTest, SealsUnderTheKeyTheFileHoldsAtEachSeal) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&, const std::string& key_file)> change;
    bool seals;
    const char* reason;  // in the error when it does not seal
  };
  const std::vector<Case> cases = {
      {"another key put in its place",
       [](const TempDir&, const std::string& key_file) { WriteFile(key_file, RandomKey()); }, true, ""},
      {"a link to another key",
       [](const TempDir& dir, const std::string& key_file) {
         WriteFile(dir.File("backup.key"), RandomKey());
         fs::remove(key_file);
         fs::create_symlink(dir.File("backup.key"), key_file);
       },
       true, ""},
      {"removed", [](const TempDir&, const std::string& key_file) { fs::remove(key_file); }, true, ""},
      {"a folder",
       [](const TempDir&, const std::string& key_file) {
         fs::remove(key_file);
         fs::create_directory(key_file);
       },
       false, "is not a regular file (a folder)"},
      {"a named pipe",
       [](const TempDir&, const std::string& key_file) {
         fs::remove(key_file);
         ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0);
       },
       false, "is not a regular file (a named pipe)"},
      {"a link whose target is missing",
       [](const TempDir& dir, const std::string& key_file) {
         fs::remove(key_file);
         fs::create_symlink(dir.File("not-mounted/machine.key"), key_file);
       },
       false, "which does not exist"},
      {"a file of another size",
       [](const TempDir&, const std::string& key_file) { WriteFile(key_file, RandomKey() + "\n"); }, false,
       "holds 33 bytes; a machine key holds 32"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string key_file = dir.File("key/machine.key");
    DataProtector protector(key_file);
    std::string sealed, error, plain;
    ASSERT_TRUE(protector.Protect("first", &sealed, &error)) << c.name << ": " << error;
    ASSERT_TRUE(protector.CheckKey(&error)) << c.name << ": " << error;
    const std::string made = ReadFile(key_file);
    c.change(dir, key_file);
    const auto changed = There(key_file);
    error.clear();
    const bool sealed_now = protector.Protect("second", &sealed, &error);
    ASSERT_EQ(sealed_now, c.seals) << c.name << ": " << error;
    if (!c.seals) {
      EXPECT_NE(error.find(key_file), std::string::npos) << c.name << ": " << error;
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
      EXPECT_EQ(There(key_file), changed) << c.name << ": left as it is";
      EXPECT_FALSE(fs::exists(dir.File("not-mounted"))) << c.name;
      continue;
    }
    ASSERT_TRUE(fs::exists(key_file)) << c.name;
    EXPECT_NE(ReadFile(key_file), made) << c.name << ": sealed under the key in the file now";
    if (changed.first != fs::file_type::not_found) {
      EXPECT_EQ(There(key_file), changed) << c.name;
    }
    // Another protector, as at the next start, unseals it.
    DataProtector next(key_file);
    ASSERT_TRUE(next.Unprotect(sealed, &plain)) << c.name;
    EXPECT_EQ(plain, "second") << c.name;
  }
}

// A run of seals reads the key once: every password of one save is sealed
// under the same key.
TEST(DataProtectorTest, ARunOfSealsUsesTheKeyOfItsFirstSeal) {
  TempDir dir;
  const std::string key_file = dir.File("machine.key");
  WriteFile(key_file, RandomKey());
  DataProtector protector(key_file);
  std::string first, second, error, plain;
  {
    DataProtector::Sealing sealing(protector);
    ASSERT_TRUE(sealing.Protect("first", &first, &error)) << error;
    const std::string old_key = ReadFile(key_file);
    WriteFile(key_file, RandomKey());
    ASSERT_TRUE(sealing.Protect("second", &second, &error)) << error;
    WriteFile(key_file, old_key);
  }
  ASSERT_TRUE(protector.ReadKey());
  ASSERT_TRUE(protector.Unprotect(first, &plain));
  EXPECT_EQ(plain, "first");
  ASSERT_TRUE(protector.Unprotect(second, &plain));
  EXPECT_EQ(plain, "second");
}

// A key path that is a link is the operator's choice: a link to a key is
// read through, a link whose target is missing (a volume not mounted yet)
// is a key that cannot be used, and is never replaced.
TEST(DataProtectorTest, LinkAtTheKeyPathIsFollowedAndNeverReplaced) {
  TempDir dir;
  const std::string key_file = dir.File("machine.key");
  WriteFile(dir.File("volume.key"), RandomKey());
  fs::create_symlink(dir.File("volume.key"), key_file);
  std::string sealed, error, plain;
  {
    DataProtector protector(key_file);
    EXPECT_TRUE(protector.CheckKey(&error)) << error;
    ASSERT_TRUE(protector.Protect("pw", &sealed, &error)) << error;
    EXPECT_EQ(There(key_file), std::make_pair(fs::file_type::symlink, dir.File("volume.key")));
    DataProtector target(dir.File("volume.key"));
    ASSERT_TRUE(target.Unprotect(sealed, &plain));
    EXPECT_EQ(plain, "pw");
  }
  fs::remove(dir.File("volume.key"));
  DataProtector protector(key_file);
  error.clear();
  EXPECT_FALSE(protector.CheckKey(&error));
  EXPECT_EQ(error, key_file + " is a link to " + dir.File("volume.key") + ", which does not exist");
  EXPECT_FALSE(protector.Protect("pw", &sealed, &error));
  EXPECT_FALSE(protector.Unprotect(sealed, &plain));
  EXPECT_EQ(There(key_file), std::make_pair(fs::file_type::symlink, dir.File("volume.key")));
  EXPECT_FALSE(fs::exists(dir.File("volume.key")));
}

}  // namespace
}  // namespace qv
