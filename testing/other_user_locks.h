// Test support: a process of another user that takes what locks it can, as
// a hostile local user would (`flock -n <path> sleep 600` under that user's
// id): it opens each path it may (a missing one it makes, mode 0666, where
// it may write the folder) and holds an exclusive flock on each until the
// object goes, which removes the files it made. Only root may change its user: a test that uses this skips
// without root.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qv::testing {

class OtherUserLocks {
 public:
  // Starts the process as user and group `uid` (no other groups) and waits
  // until it has tried every one of `paths`.
  OtherUserLocks(uid_t uid, const std::vector<std::string>& paths) {
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (::pipe2(release, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      // Only system calls from here on: the parent may have threads.
      ::close(ready[0]);
      ::close(release[1]);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
        ::_exit(1);
      }
      ::umask(0);
      for (const std::string& path : paths) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NONBLOCK, 0666);
        const char made = fd >= 0 ? kMade : 0;
        if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? kHeld : 0;
        const char tried = static_cast<char>(made | held);
        if (::write(ready[1], &tried, 1) != 1) ::_exit(1);
      }
      char byte;
      while (::read(release[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    for (std::size_t i = 0; i < paths.size(); ++i) {
      char tried = 0;
      if (::read(ready[0], &tried, 1) != 1) {
        ::close(ready[0]);
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the other user's process ended before it tried " + paths[i]);
      }
      held_.push_back((tried & kHeld) != 0);
      if ((tried & kMade) != 0) made_.push_back(paths[i]);
    }
    ::close(ready[0]);
  }
  ~OtherUserLocks() {
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
    for (const std::string& path : made_) ::unlink(path.c_str());
  }
  OtherUserLocks(const OtherUserLocks&) = delete;
  OtherUserLocks& operator=(const OtherUserLocks&) = delete;

  // Whether it holds a lock on the `i`th path.
  bool Holds(std::size_t i) const { return held_.at(i); }

 private:
  static constexpr char kMade = 1;
  static constexpr char kHeld = 2;

  pid_t pid_ = -1;
  int release_ = -1;
  std::vector<bool> held_;
  std::vector<std::string> made_;
};

}  // namespace qv::testing
