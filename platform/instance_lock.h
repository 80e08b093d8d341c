// Single-instance guards: a lock that one process at a time can hold, an
// exclusive flock on a lock file, and one that no other user can take or
// block. flock needs only a descriptor open for reading, so the file must
// be one that no other user can open, in a folder where no other user can
// put a file of their own at its name:
// - the desktop program's lock of name N lies in $XDG_RUNTIME_DIR/N.lock,
//   else in $HOME/.N.lock. Both folders are the person's own. A shared
//   folder such as /tmp is not used: another user could make the file there
//   first and hold it, and the program would take itself for a second copy.
// - the service's lock is a file in its data folder, which is its program's
//   folder: a user who may write there may replace the program itself.
//
// The file is made when missing, mode 0600 and never truncated, and kept
// afterwards (a file left by an earlier run is used again). A symbolic link
// at its path is not followed. What lies there must be a regular file of
// this process's user that no other user may open (no group or other
// permission bits); anything else is refused as it is, never opened for
// writing, changed or removed.
//
// The lock lasts as long as the object (or the process); a process that dies
// releases it with its descriptors.
//
// Blocking: never (a lock that is held is reported at once; a named pipe at
// the path is not waited on).
// Failure: Acquire and AcquireFile return nullptr and say why in `*error`; a
// lock held by another process sets `*held_elsewhere`. AcquireFile names
// that process in `*holder` when the system tells it (else 0).
#pragma once

#include <memory>
#include <string>

namespace qv {

class InstanceLock {
 public:
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The lock file of `name` for this user; empty when neither
  // XDG_RUNTIME_DIR nor HOME is set.
  static std::string LockPath(const std::string& name);

  static std::unique_ptr<InstanceLock> Acquire(const std::string& name, bool* held_elsewhere,
                                               std::string* error);

  // The lock on the file `path`.
  static std::unique_ptr<InstanceLock> AcquireFile(const std::string& path, bool* held_elsewhere,
                                                   long* holder, std::string* error);

  const std::string& path() const { return path_; }

 private:
  InstanceLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  int fd_ = -1;
};

}  // namespace qv
