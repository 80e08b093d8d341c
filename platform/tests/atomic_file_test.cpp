#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::size_t EntriesIn(const TempDir& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), {}));
}

TEST(WriteFileAtomicallyTest, ReplacesTheWholeFileWithTheGivenMode) {
  TempDir dir;
  const std::string path = dir.File("data.txt");
  WriteFile(path, "an old and much longer content\r\n");
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, "new\r\n", &error, 0600)) << error;
  EXPECT_EQ(ReadFile(path), "new\r\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(EntriesIn(dir), 1u) << "no temporary file may stay behind";

  ASSERT_TRUE(WriteFileAtomically(path, "", &error)) << error;
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(WriteFileAtomicallyTest, MissingFolderFailsWithAReason) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(dir.File("no/such/folder/data.txt"), "x", &error));
  EXPECT_NE(error.find("data.txt"), std::string::npos) << error;
  EXPECT_EQ(EntriesIn(dir), 0u);
}

TEST(WriteFileAtomicallyTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.File("data.txt");
  const std::string old_content = "complete old content\r\n";
  WriteFile(path, old_content);
  const std::string big(64 * 1024, 'x');
  std::string error;
  bool written = true;
  {
    testing::FileSizeLimit limit(4096);  // the disk "fills up" after 4 KiB
    written = WriteFileAtomically(path, big, &error);
  }
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path), old_content);
  EXPECT_EQ(EntriesIn(dir), 1u);
}

// The link holds the target text as given, whether or not it leads anywhere,
// in place of a file or another link.
TEST(LinkAtomicallyTest, ReplacesAFileOrALinkWithALinkToTheGivenTarget) {
  TempDir dir;
  const std::string path = dir.File("unit");
  WriteFile(path, "a file");
  WriteFile(dir.File("target"), "the target");
  for (const std::string& target : {dir.File("target"), std::string("target"), std::string("../gone/unit"), path}) {
    SCOPED_TRACE(target);
    std::string error;
    ASSERT_TRUE(LinkAtomically(path, target, &error)) << error;
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(fs::read_symlink(path).string(), target);
    EXPECT_EQ(ReadFile(dir.File("target")), "the target");
    EXPECT_EQ(EntriesIn(dir), 2u) << "no temporary link may stay behind";
  }
}

TEST(LinkAtomicallyTest, AFailureLeavesWhatWasThereAndNoTemporaryLink) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(LinkAtomically(dir.File("no/such/folder/unit"), "target", &error));
  EXPECT_NE(error.find(dir.File("no/such/folder/unit")), std::string::npos) << error;
  EXPECT_EQ(EntriesIn(dir), 0u);

  // A link cannot take the place of a folder.
  fs::create_directories(dir.File("unit/inside"));
  EXPECT_FALSE(LinkAtomically(dir.File("unit"), "target", &error));
  EXPECT_NE(error.find("cannot replace " + dir.File("unit")), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir.File("unit/inside"))));
  EXPECT_EQ(EntriesIn(dir), 1u);
}

}  // namespace
}  // namespace qv
