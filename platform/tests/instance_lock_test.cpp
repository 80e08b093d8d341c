#include "platform/instance_lock.h"

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

class InstanceLockTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  testing::ScopedEnv env_{{{"XDG_RUNTIME_DIR", dir_.path().string()}}};
};

TEST_F(InstanceLockTest, LockFileLiesInTheRuntimeFolderElseInTmpPerUser) {
  EXPECT_EQ(InstanceLock::LockPath("RunOnlyOneQuorvane"), dir_.File("RunOnlyOneQuorvane.lock"));
  setenv("XDG_RUNTIME_DIR", "", 1);
  EXPECT_EQ(InstanceLock::LockPath("RunOnlyOneQuorvane"),
            "/tmp/RunOnlyOneQuorvane-" + std::to_string(getuid()) + ".lock");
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

}  // namespace
}  // namespace qv
