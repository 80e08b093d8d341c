/*
 * Tests the atomic file helpers inside a fresh temporary folder. After each call they check both
 * what lies at the path and, through EntriesIn, that no temporary entry was left behind. A file
 * size limit imitates a full disk, to show that a failed write leaves the old content, or nothing
 * at all. Creation must never take the place of anything already named at the path, a read's size
 * check must run before any reading, and a link may replace files and links but not folders.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Counts only the direct entries of the folder, hidden ones included, so a leftover temporary file
// or link raises the count by exactly one.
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
  // Masking with perms::all keeps only the nine rwx bits, so mode 0600 must compare equal to owner
  // read plus owner write.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(EntriesIn(dir), 1u) << "no temporary file may stay behind";

  // Empty content must still leave a file of size zero at the path rather than remove it; this
  // call uses the default mode.
  ASSERT_TRUE(WriteFileAtomically(path, "", &error)) << error;
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(WriteFileAtomicallyTest, MissingFolderFailsWithAReason) {
  TempDir dir;
  std::string error;
  // The parent folders do not exist, so the write fails; the error must name the file, and nothing
  // may be created in dir.
  EXPECT_FALSE(WriteFileAtomically(dir.File("no/such/folder/data.txt"), "x", &error));
  EXPECT_NE(error.find("data.txt"), std::string::npos) << error;
  EXPECT_EQ(EntriesIn(dir), 0u);
}

TEST(WriteFileAtomicallyTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.File("data.txt");
  const std::string old_content = "complete old content\r\n";
  WriteFile(path, old_content);
  // 64 KiB against a 4 KiB limit cuts the temporary copy short, so the rename over the old file
  // must never happen.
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

TEST(CreateFileAtomicallyTest, MakesTheWholeFileWithTheGivenMode) {
  TempDir dir;
  const std::string path = dir.File("machine.key");
  std::string error;
  // The content is compared byte for byte after creation, with the mode checked the same way as
  // above.
  ASSERT_EQ(CreateFileAtomically(path, std::string(32, '\x7f'), &error, 0600), FileCreate::kCreated) << error;
  EXPECT_EQ(ReadFile(path), std::string(32, '\x7f'));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(EntriesIn(dir), 1u) << "no temporary file may stay behind";
}

// Whatever has a name at the path when the file is made (put there since
// the caller looked) stays as it was: a link an operator made to a volume
// not mounted yet is no missing file.
TEST(CreateFileAtomicallyTest, NeverTakesThePlaceOfWhatIsThere) {
  const std::vector<std::pair<const char*, std::function<void(const TempDir&, const std::string&)>>> cases = {
      {"a file", [](const TempDir&, const std::string& path) { WriteFile(path, "old key"); }},
      {"a link whose target is missing",
       [](const TempDir& dir, const std::string& path) { fs::create_symlink(dir.File("not-mounted/key"), path); }},
      {"a link to a file",
       [](const TempDir& dir, const std::string& path) {
         WriteFile(dir.File("target"), "old key");
         fs::create_symlink(dir.File("target"), path);
       }},
      {"a folder", [](const TempDir&, const std::string& path) { fs::create_directory(path); }},
  };
  for (const auto& [name, make] : cases) {
    // Each case gets its own folder, so an entry left over by one case cannot change the counts of
    // the next.
    TempDir dir;
    const std::string path = dir.File("machine.key");
    make(dir, path);
    // Looks at the path without following a link and pairs its type with the link text or the
    // file's bytes (empty for a folder), so a retargeted link or a rewritten file is caught.
    const auto there = [&] {
      const fs::file_status status = fs::symlink_status(path);
      return std::make_pair(status.type(), status.type() == fs::file_type::symlink ? fs::read_symlink(path).string()
                                           : status.type() == fs::file_type::regular ? ReadFile(path)
                                                                                     : std::string());
    };
    const auto before = there();
    // Counted after make(), so "a link to a file" starts with two entries and the other cases with
    // one.
    const std::size_t entries = EntriesIn(dir);
    std::string error;
    EXPECT_EQ(CreateFileAtomically(path, "new key", &error, 0600), FileCreate::kExists) << name;
    EXPECT_NE(error.find(path), std::string::npos) << name << ": " << error;
    EXPECT_EQ(there(), before) << name;
    EXPECT_EQ(EntriesIn(dir), entries) << name << ": no temporary file may stay behind";
    // Following the dangling link must not create the folder its target names.
    EXPECT_FALSE(fs::exists(dir.File("not-mounted"))) << name;
  }
}

// A file that cannot be written whole is never seen at its path.
TEST(CreateFileAtomicallyTest, FailedWriteLeavesNothingAtThePath) {
  TempDir dir;
  const std::string path = dir.File("machine.key");
  std::string error;
  FileCreate made = FileCreate::kCreated;
  {
    // 32 bytes against a 16-byte limit makes the write fail halfway through.
    testing::FileSizeLimit limit(16);  // the disk "fills up" after 16 bytes
    made = CreateFileAtomically(path, std::string(32, 'k'), &error, 0600);
  }
  EXPECT_EQ(made, FileCreate::kFailed);
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  // Zero entries: neither the key nor its half-written temporary file may remain.
  EXPECT_EQ(EntriesIn(dir), 0u);
}

// A size check sees the file's size before a byte of it is read: a file of
// 2 GiB (sparse) that it refuses costs no memory.
TEST(ReadRegularFileTest, SizeCheckRefusesBeforeReading) {
  TempDir dir;
  const std::string path = dir.File("big");
  WriteFile(path, "");
  // 2ull << 30 is 2147483648 bytes; resize_file extends the file without writing data, so it stays
  // sparse.
  fs::resize_file(path, 2ull << 30);
  std::string content = "untouched", error;
  std::uint64_t seen = 0;
  // Records the size it is offered and refuses with a reason, which must come back unchanged as
  // the error.
  const auto refuse = [&seen](std::uint64_t size, std::string* reason) {
    seen = size;
    *reason = "too big";
    return false;
  };
  EXPECT_EQ(ReadRegularFile(path, &content, &error, nullptr, refuse), FileRead::kFailed);
  EXPECT_EQ(seen, 2ull << 30);
  EXPECT_EQ(error, "too big");
  EXPECT_EQ(content, "untouched");

  // The same path now holds 10 bytes, to show that an accepted size is read in full.
  WriteFile(path, "0123456789");
  const auto accept = [&seen](std::uint64_t size, std::string*) {
    seen = size;
    return true;
  };
  ASSERT_EQ(ReadRegularFile(path, &content, &error, nullptr, accept), FileRead::kRead) << error;
  EXPECT_EQ(seen, 10u);
  EXPECT_EQ(content, "0123456789");
}

// The link holds the target text as given, whether or not it leads anywhere,
// in place of a file or another link.
TEST(LinkAtomicallyTest, ReplacesAFileOrALinkWithALinkToTheGivenTarget) {
  TempDir dir;
  const std::string path = dir.File("unit");
  WriteFile(path, "a file");
  WriteFile(dir.File("target"), "the target");
  // In order: an absolute path to an existing file, a bare relative name, a relative path that
  // leads nowhere, and the link's own path; the first replaces the plain file and each later one
  // replaces the link before it.
  for (const std::string& target : {dir.File("target"), std::string("target"), std::string("../gone/unit"), path}) {
    SCOPED_TRACE(target);
    std::string error;
    ASSERT_TRUE(LinkAtomically(path, target, &error)) << error;
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(fs::read_symlink(path).string(), target);
    EXPECT_EQ(ReadFile(dir.File("target")), "the target");
    // Two entries: the link at path and the target file.
    EXPECT_EQ(EntriesIn(dir), 2u) << "no temporary link may stay behind";
  }
}

TEST(LinkAtomicallyTest, AFailureLeavesWhatWasThereAndNoTemporaryLink) {
  TempDir dir;
  std::string error;
  // The parent folders are missing: the call fails, the error names the full path, and dir stays
  // empty.
  EXPECT_FALSE(LinkAtomically(dir.File("no/such/folder/unit"), "target", &error));
  EXPECT_NE(error.find(dir.File("no/such/folder/unit")), std::string::npos) << error;
  EXPECT_EQ(EntriesIn(dir), 0u);

  // A link cannot take the place of a folder.
  fs::create_directories(dir.File("unit/inside"));
  EXPECT_FALSE(LinkAtomically(dir.File("unit"), "target", &error));
  EXPECT_NE(error.find("cannot replace " + dir.File("unit")), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir.File("unit/inside"))));
  // One entry: the unit folder, whose contents are untouched.
  EXPECT_EQ(EntriesIn(dir), 1u);
}

}  // namespace
}  // namespace qv
