// Single-instance guards: a lock that one process at a time can hold. The
// desktop program's lock of name N is an exclusive flock on the file
// $XDG_RUNTIME_DIR/N.lock (else /tmp/N-<uid>.lock), created when missing; the
// service's is an exclusive flock on its data folder itself, so no file is
// added there. The lock lasts as long as the object (or the process); nothing
// else removes it, and a process that dies releases it with its descriptors.
//
// Blocking: never (a lock that is held is reported at once).
// Failure: Acquire returns nullptr and says why in `*error`; a lock held by
// another process sets `*held_elsewhere`. AcquireFolder names that process
// in `*holder` when the system tells it (else 0).
#pragma once

#include <memory>
#include <string>

namespace qv {

class InstanceLock {
 public:
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The lock file of `name` for this user.
  static std::string LockPath(const std::string& name);

  static std::unique_ptr<InstanceLock> Acquire(const std::string& name, bool* held_elsewhere,
                                               std::string* error);

  static std::unique_ptr<InstanceLock> AcquireFolder(const std::string& folder, bool* held_elsewhere,
                                                     long* holder, std::string* error);

  const std::string& path() const { return path_; }

 private:
  InstanceLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  int fd_ = -1;
};

}  // namespace qv
