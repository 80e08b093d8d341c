#include "platform/instance_lock.h"

#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "testing/other_user_locks.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/unused_account.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  testing::ScopedEnv env_{{{"XDG_RUNTIME_DIR", dir_.path().string()}}};
};

// The person's own folders only: in a folder all users share, another user
// could make the file first.
TEST_F(InstanceLockTest, LockFileLiesInTheRuntimeFolderElseInTheHomeFolder) {
  EXPECT_EQ(InstanceLock::LockPath("RunOnlyOneQuorvane"), dir_.File("RunOnlyOneQuorvane.lock"));
  env_.Set("XDG_RUNTIME_DIR", "");
  env_.Set("HOME", dir_.File("home"));
  EXPECT_EQ(InstanceLock::LockPath("RunOnlyOneQuorvane"), dir_.File("home/.RunOnlyOneQuorvane.lock"));

  env_.Set("HOME", std::nullopt);
  EXPECT_EQ(InstanceLock::LockPath("RunOnlyOneQuorvane"), "");
  bool held = true;
  std::string error;
  EXPECT_FALSE(InstanceLock::Acquire("Guard", &held, &error));
  EXPECT_FALSE(held);
  EXPECT_NE(error.find("HOME"), std::string::npos) << error;
}

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstGoes) {
  bool held = true;
  std::string error;
  auto first = InstanceLock::Acquire("Guard", &held, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_FALSE(held);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("Guard.lock")));

  // flock locks belong to the open file: a second open in this process
  // competes just as another process would.
  auto second = InstanceLock::Acquire("Guard", &held, &error);
  EXPECT_FALSE(second);
  EXPECT_TRUE(held);

  // Another process sees it held too.
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(dir_.File("Guard.lock").c_str(), O_RDWR);
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  first.reset();
  auto third = InstanceLock::Acquire("Guard", &held, &error);
  EXPECT_TRUE(third) << error;
  EXPECT_FALSE(held);
}

TEST_F(InstanceLockTest, AnUnusableFolderFailsWithoutClaimingAnotherHolder) {
  setenv("XDG_RUNTIME_DIR", dir_.File("missing/folder").c_str(), 1);
  bool held = true;
  std::string error;
  EXPECT_FALSE(InstanceLock::Acquire("Guard", &held, &error));
  EXPECT_FALSE(held);
  EXPECT_NE(error.find("open"), std::string::npos);
}

// What may already lie at the lock's path. Only a regular file of this user
// that no other user may open is used (as it is: a file left by an earlier
// run); anything else is refused as no other copy, left as it was, and a
// link is not followed.
struct AtThePath {
  const char* name;
  // Puts something at `path`; `elsewhere` is a path outside the lock's folder.
  std::function<void(const std::string& path, const std::string& elsewhere)> plant;
  bool used;
  const char* said;  // a text of the reason when refused
  // What must hold afterwards (empty: nothing more).
  std::function<void(const std::string& path, const std::string& elsewhere)> check = {};
  bool needs_root = false;
};

void PrintTo(const AtThePath& row, std::ostream* out) { *out << row.name; }

void MakeFile(const std::string& path, const std::string& content, mode_t mode) {
  testing::WriteFile(path, content);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void ExpectFile(const std::string& path, const std::string& content, mode_t mode) {
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, mode) << path;
  EXPECT_EQ(testing::ReadFile(path), content) << path;
}

const AtThePath kAtThePath[] = {
    {"LockFileLeftByAnEarlierRun", [](const std::string& p, const std::string&) { MakeFile(p, "", 0600); }, true,
     "", [](const std::string& p, const std::string&) { ExpectFile(p, "", 0600); }},
    {"Nothing", [](const std::string&, const std::string&) {}, true, "",
     [](const std::string& p, const std::string&) { ExpectFile(p, "", 0600); }},
    // A link must not let the lock make or open a file where it points.
    {"LinkToAFileNotThere",
     [](const std::string& p, const std::string& elsewhere) { fs::create_symlink(elsewhere, p); }, false,
     "symbolic link", [](const std::string&, const std::string& elsewhere) { EXPECT_FALSE(fs::exists(elsewhere)); }},
    {"LinkToAFileOfThisUser",
     [](const std::string& p, const std::string& elsewhere) {
       MakeFile(elsewhere, "kept", 0600);
       fs::create_symlink(elsewhere, p);
     },
     false, "symbolic link",
     [](const std::string&, const std::string& elsewhere) { ExpectFile(elsewhere, "kept", 0600); }},
    // Opening it does not wait for a writer.
    {"NamedPipe", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false,
     "not a regular file"},
    {"Folder", [](const std::string& p, const std::string&) { fs::create_directory(p); }, false, "directory"},
    // Its owner could open it at any time and hold it.
    {"FileOfAnotherUser",
     [](const std::string& p, const std::string&) {
       MakeFile(p, "", 0600);
       ASSERT_EQ(::chown(p.c_str(), testing::UnusedUid(), testing::UnusedUid()), 0);
     },
     false, "belongs to user", {}, true},
    {"FileOthersMayOpen", [](const std::string& p, const std::string&) { MakeFile(p, "", 0644); }, false,
     "mode 0644", [](const std::string& p, const std::string&) { ExpectFile(p, "", 0644); }},
};

class AtThePathTest : public InstanceLockTest, public ::testing::WithParamInterface<AtThePath> {};

TEST_P(AtThePathTest, OnlyAFileOfThisUserAloneIsUsed) {
  const AtThePath& row = GetParam();
  if (row.needs_root && ::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  testing::TempDir other;
  const std::string path = dir_.File("Guard.lock");
  const std::string elsewhere = other.File("elsewhere");
  row.plant(path, elsewhere);
  bool held = true;
  std::string error;
  const std::unique_ptr<InstanceLock> lock = InstanceLock::Acquire("Guard", &held, &error);
  EXPECT_EQ(lock != nullptr, row.used) << error;
  EXPECT_FALSE(held);
  if (!row.used) {
    EXPECT_NE(error.find(row.said), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
  if (row.check) row.check(path, elsewhere);
}

INSTANTIATE_TEST_SUITE_P(InstanceLockTest, AtThePathTest, ::testing::ValuesIn(kAtThePath),
                         [](const ::testing::TestParamInfo<AtThePath>& info) { return info.param.name; });

// Without a runtime folder the lock is not in /tmp, where another user could
// make the file first and hold it: the person's program would take itself
// for a second copy and end.
TEST_F(InstanceLockTest, AnotherUserCannotTakeOrBlockItWithoutARuntimeFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string name = "Guard-" + std::to_string(::getpid());
  const std::string in_tmp = "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
  fs::remove(in_tmp);
  env_.Set("XDG_RUNTIME_DIR", std::nullopt);
  env_.Set("HOME", dir_.path().string());
  const testing::OtherUserLocks other(testing::UnusedUid(), {in_tmp, InstanceLock::LockPath(name)});
  ASSERT_TRUE(other.Holds(0)) << "the other user could not hold " << in_tmp;
  EXPECT_FALSE(other.Holds(1));
  bool held = true;
  std::string error;
  const std::unique_ptr<InstanceLock> lock = InstanceLock::Acquire(name, &held, &error);
  EXPECT_TRUE(lock) << error;
  EXPECT_FALSE(held);
}

}  // namespace
}  // namespace qv
