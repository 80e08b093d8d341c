#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/posix_error.h"
#include "platform/shown_text.h"

namespace qv {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string InstanceLock::LockPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/" + name + ".lock";
  return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

namespace {

// The process that holds a flock on the file (device, inode), as the kernel's
// lock table says; 0 when it names none.
long FlockHolder(dev_t device, ino_t inode) {
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(device), minor(device), static_cast<unsigned long>(inode));
  std::ifstream table("/proc/locks");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, file;
    if (!(words >> number >> kind >> mode >> access >> pid >> file)) continue;  // waiters have "->"
    if (kind == "FLOCK" && file == id) return std::strtol(pid.c_str(), nullptr, 10);
  }
  return 0;
}

// Opens `path` with `flags` and takes an exclusive flock on it without
// waiting: the descriptor, or -1 with `*error` (and the holder's details when
// another process holds it).
int OpenLocked(const std::string& path, int flags, bool* held_elsewhere, long* holder, std::string* error) {
  if (held_elsewhere) *held_elsewhere = false;
  if (holder) *holder = 0;
  const int fd = RetryOnEintr([&] { return ::open(path.c_str(), flags | O_CLOEXEC, 0600); });
  if (fd < 0) {
    if (error) *error = PosixError("open " + Shown(path), errno);
    return -1;
  }
  if (RetryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int e = errno;
    struct stat st {};
    if (e == EWOULDBLOCK && holder && ::fstat(fd, &st) == 0) *holder = FlockHolder(st.st_dev, st.st_ino);
    ::close(fd);
    if (e == EWOULDBLOCK && held_elsewhere) *held_elsewhere = true;
    if (error) *error = PosixError("lock " + Shown(path), e);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::AcquireFolder(const std::string& folder, bool* held_elsewhere,
                                                          long* holder, std::string* error) {
  const int fd = OpenLocked(folder, O_RDONLY | O_DIRECTORY, held_elsewhere, holder, error);
  if (fd < 0) return nullptr;
  return std::unique_ptr<InstanceLock>(new InstanceLock(folder, fd));
}

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const std::string& name, bool* held_elsewhere,
                                                    std::string* error) {
  std::string path = LockPath(name);
  const int fd = OpenLocked(path, O_RDWR | O_CREAT, held_elsewhere, nullptr, error);
  if (fd < 0) return nullptr;
  return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(path), fd));
}

}  // namespace qv
