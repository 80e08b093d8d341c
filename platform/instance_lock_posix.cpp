#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix_error.h"

namespace qv {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string InstanceLock::LockPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/" + name + ".lock";
  return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const std::string& name, bool* held_elsewhere,
                                                    std::string* error) {
  if (held_elsewhere) *held_elsewhere = false;
  std::string path = LockPath(name);
  const int fd = RetryOnEintr([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); });
  if (fd < 0) {
    if (error) *error = PosixError("open " + path, errno);
    return nullptr;
  }
  if (RetryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK && held_elsewhere) *held_elsewhere = true;
    if (error) *error = PosixError("lock " + path, e);
    return nullptr;
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(path), fd));
}

}  // namespace qv
