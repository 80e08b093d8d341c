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
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/." + name + ".lock";
  return "";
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

// Why the file `st` at `path` may not serve as a lock of this user: empty
// when it is a regular file of this process's user that no other user may
// open.
std::string Unfit(const struct stat& st, const std::string& path) {
  if (!S_ISREG(st.st_mode)) return Shown(path) + " is not a regular file";
  if (st.st_uid != ::geteuid()) {
    return Shown(path) + " belongs to user " + std::to_string(st.st_uid) + ", not to this process's user " +
           std::to_string(::geteuid());
  }
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return Shown(path) + " may be opened by other users (mode " + mode + ")";
  }
  return "";
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::AcquireFile(const std::string& path, bool* held_elsewhere, long* holder,
                                                        std::string* error) {
  if (held_elsewhere) *held_elsewhere = false;
  if (holder) *holder = 0;
  // Read access is all flock needs; a named pipe opens without a writer and
  // a device does not become the controlling terminal.
  const int fd = RetryOnEintr([&] {
    return ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  });
  if (fd < 0) {
    const int e = errno;
    if (error) *error = e == ELOOP ? Shown(path) + " is a symbolic link" : PosixError("open " + Shown(path), e);
    return nullptr;
  }
  struct stat st {};
  std::string unfit = ::fstat(fd, &st) == 0 ? Unfit(st, path) : PosixError("stat " + Shown(path), errno);
  if (!unfit.empty()) {
    ::close(fd);
    if (error) *error = std::move(unfit);
    return nullptr;
  }
  if (RetryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int e = errno;
    if (e == EWOULDBLOCK && holder) *holder = FlockHolder(st.st_dev, st.st_ino);
    ::close(fd);
    if (e == EWOULDBLOCK && held_elsewhere) *held_elsewhere = true;
    if (error) *error = PosixError("lock " + Shown(path), e);
    return nullptr;
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(path, fd));
}

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const std::string& name, bool* held_elsewhere,
                                                    std::string* error) {
  const std::string path = LockPath(name);
  if (path.empty()) {
    if (held_elsewhere) *held_elsewhere = false;
    if (error) *error = "no folder for the lock: neither XDG_RUNTIME_DIR nor HOME is set";
    return nullptr;
  }
  return AcquireFile(path, held_elsewhere, nullptr, error);
}

}  // namespace qv
