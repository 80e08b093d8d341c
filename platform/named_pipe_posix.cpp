#include "platform/named_pipe.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <sstream>

#include "platform/posix_error.h"
#include "platform/shown_text.h"

namespace qv {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// ---------------------------------------------------------------- peer check

bool PeerAllowed(const PeerPolicy& policy, std::uint32_t uid, const std::vector<std::uint32_t>& groups) {
  if (uid == 0) return true;
  if (uid >= policy.uid_min && uid <= policy.uid_max) return true;
  if (!policy.has_admin_group) return false;
  for (std::uint32_t gid : groups) {
    if (gid == policy.admin_gid) return true;
  }
  return false;
}

void ReadLoginUidRange(const std::string& login_defs_path, PeerPolicy* policy) {
  std::ifstream in(login_defs_path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    if (!(words >> key >> value) || key.empty() || key[0] == '#') continue;
    if (key != "UID_MIN" && key != "UID_MAX") continue;
    // login.defs numbers may be written in decimal, octal or hex.
    char* end = nullptr;
    errno = 0;
    const unsigned long number = std::strtoul(value.c_str(), &end, 0);
    if (errno != 0 || end == value.c_str() || *end != '\0' || number > 0xFFFFFFFFul) continue;
    (key == "UID_MIN" ? policy->uid_min : policy->uid_max) = static_cast<std::uint32_t>(number);
  }
}

PeerPolicy MakePeerPolicy(const std::string& admin_group, const std::string& login_defs_path) {
  PeerPolicy policy;
  ReadLoginUidRange(login_defs_path, &policy);
  if (admin_group.empty()) return policy;
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  int rc;
  // Groups with many members need a larger buffer.
  while ((rc = getgrnam_r(admin_group.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 24)) {
    buffer.resize(buffer.size() * 4);
  }
  if (rc == 0 && found != nullptr) {
    policy.has_admin_group = true;
    policy.admin_gid = found->gr_gid;
  }
  return policy;
}

namespace {

using Clock = std::chrono::steady_clock;

// All groups of the account `uid`, with `peer_gid` (the peer's own gid) first.
std::vector<std::uint32_t> GroupsOf(uid_t uid, gid_t peer_gid) {
  std::vector<std::uint32_t> result{peer_gid};
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc;
  while ((rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 4);
  }
  if (rc != 0 || found == nullptr) return result;
  int count = 64;
  std::vector<gid_t> groups(count);
  if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) == -1) {
    groups.resize(count);
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) == -1) return result;
  }
  groups.resize(count);
  result.insert(result.end(), groups.begin(), groups.end());
  return result;
}

bool FillAddress(const std::string& path, sockaddr_un* address, std::string* error) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address->sun_path)) {
    if (error) *error = "pipe path too long or empty: " + Shown(path);
    return false;
  }
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Waits for `events` on fd for at most timeout_ms (< 0: no limit). True when ready.
bool PollFor(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  const int rc = RetryOnEintr([&] { return ::poll(&p, 1, timeout_ms); });
  return rc > 0;
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool MakeFolders(const std::string& folder, std::string* error) {
  if (folder.empty()) return true;
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    partial = folder.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0755) == 0) {
      ::chmod(partial.c_str(), 0755);  // whatever the umask: clients must reach the socket
    } else if (errno != EEXIST) {
      if (error) *error = PosixError("mkdir " + Shown(partial), errno);
      return false;
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = "not a folder: " + Shown(folder);
    return false;
  }
  return true;
}

// A socket file is live when something accepts connections on it.
bool SocketIsLive(const sockaddr_un& address) {
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe.Valid()) return true;  // cannot tell: never take it away
  if (::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return true;
  return errno != ECONNREFUSED && errno != ENOENT;
}

// The listening sockets of this process, one per path, shared by its instances.
struct SharedSocket {
  int fd = -1;
  int users = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

std::mutex& TableMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, SharedSocket>& Table() {
  static auto* table = new std::map<std::string, SharedSocket>;  // lives until exit
  return *table;
}

// Gives the listening socket at `temp` the name `path`. The name is taken
// only when free, or when what holds it is a stale socket (nobody accepts on
// it): a live socket of another process and any other kind of file are left
// alone.
bool PublishSocket(const std::string& temp, const std::string& path, const sockaddr_un& address,
                   std::string* error) {
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  // The name is taken (or this file system has no hard links): see what holds it.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      if (error) *error = "not a socket: " + Shown(path);
      return false;
    }
    if (SocketIsLive(address)) {
      if (error) *error = "pipe in use by another process: " + Shown(path);
      return false;
    }
  } else if (errno != ENOENT) {
    if (error) *error = PosixError("lstat " + Shown(path), errno);
    return false;
  }
  // Free, or stale (its owner is gone): replaced in one step.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    if (error) *error = PosixError("rename to " + Shown(path), errno);
    return false;
  }
  return true;
}

int MakeListeningSocket(const std::string& path, SharedSocket* made, std::string* error) {
  sockaddr_un address{};
  if (!FillAddress(path, &address, error)) return -1;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && !MakeFolders(path.substr(0, slash), error)) return -1;
  // Bound and listening under a name of this process first, so that the
  // socket file, once it has its real name, always takes connections.
  const std::string temp =
      (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".qv-" + std::to_string(::getpid());
  sockaddr_un temp_address{};
  if (!FillAddress(temp, &temp_address, error)) return -1;

  // Non-blocking: instances that share the socket all wake for one client,
  // and those that find it taken go back to waiting.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) {
    if (error) *error = PosixError("socket", errno);
    return -1;
  }
  ::unlink(temp.c_str());  // left by a process that had this id and was killed
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&temp_address), sizeof(temp_address)) != 0) {
    if (error) *error = PosixError("bind " + Shown(temp), errno);
    return -1;
  }
  // Every local account reaches the socket; the peer check decides who is served.
  struct stat st {};
  if (::chmod(temp.c_str(), 0666) != 0 || ::listen(fd.Get(), SOMAXCONN) != 0 || ::stat(temp.c_str(), &st) != 0) {
    if (error) *error = PosixError("listen " + Shown(path), errno);
    ::unlink(temp.c_str());
    return -1;
  }
  if (!PublishSocket(temp, path, address, error)) {
    ::unlink(temp.c_str());
    return -1;
  }
  made->device = st.st_dev;
  made->inode = st.st_ino;
  made->fd = fd.Release();
  return made->fd;
}

void ReleaseSharedSocket(const std::string& path) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = Table().find(path);
  if (it == Table().end() || --it->second.users > 0) return;
  // Remove the file only when it is still ours, not a successor's.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_dev == it->second.device && st.st_ino == it->second.inode) {
    ::unlink(path.c_str());
  }
  ::close(it->second.fd);
  Table().erase(it);
}

}  // namespace

// ---------------------------------------------------------------- connection

void PipeConnection::SetDeadline(int timeout_ms) {
  has_deadline_ = timeout_ms >= 0;
  deadline_ = Clock::now() + std::chrono::milliseconds(has_deadline_ ? timeout_ms : 0);
}

int PipeConnection::WaitMs(int stall_ms) const {
  if (!has_deadline_) return stall_ms;
  const int left = RemainingMs(deadline_);
  return stall_ms < 0 ? left : std::min(stall_ms, left);
}

bool PipeConnection::ReadExact(void* data, std::size_t size, int stall_ms) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    if (!fd_.Valid()) return false;
    const ssize_t n = ::recv(fd_.Get(), p, size, MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0) {
      return false;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const int wait_ms = WaitMs(stall_ms);
      if (wait_ms == 0 || !PollFor(fd_.Get(), POLLIN, wait_ms)) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool PipeConnection::WriteAll(const void* data, std::size_t size, int stall_ms) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    if (!fd_.Valid()) return false;
    const ssize_t n = ::send(fd_.Get(), p, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const int wait_ms = WaitMs(stall_ms);
      if (wait_ms == 0 || !PollFor(fd_.Get(), POLLOUT, wait_ms)) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool PipeConnection::WriteParts(std::span<const std::string_view> parts, int stall_ms) {
  constexpr std::size_t kMaxParts = 8;
  if (parts.size() > kMaxParts) {
    for (std::string_view part : parts) {
      if (!WriteAll(part.data(), part.size(), stall_ms)) return false;
    }
    return true;
  }
  iovec vectors[kMaxParts];
  std::size_t count = 0;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    vectors[count].iov_base = const_cast<char*>(part.data());
    vectors[count].iov_len = part.size();
    ++count;
  }
  iovec* next = vectors;
  while (count > 0) {
    if (!fd_.Valid()) return false;
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = count;
    ssize_t n = ::sendmsg(fd_.Get(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
      // Drops the parts sent whole and moves into the one sent in part.
      while (count > 0 && static_cast<std::size_t>(n) >= next->iov_len) {
        n -= static_cast<ssize_t>(next->iov_len);
        ++next;
        --count;
      }
      if (count > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + n;
        next->iov_len -= static_cast<std::size_t>(n);
      }
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const int wait_ms = WaitMs(stall_ms);
      if (wait_ms == 0 || !PollFor(fd_.Get(), POLLOUT, wait_ms)) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool PipeConnection::AnnounceReady() { return WriteAll(&kReadyByte, 1, 0); }

bool PipeConnection::WaitForBytes(std::size_t count, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const auto waiting = [this] {
    int bytes = 0;
    return ::ioctl(fd_.Get(), FIONREAD, &bytes) == 0 && bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
  };
  for (;;) {
    if (!fd_.Valid()) return false;
    const std::size_t now = waiting();
    if (now >= count) return true;
    const int left = RemainingMs(deadline);
    if (left == 0) return false;
    if (now == 0) {
      // Nothing yet: wait for the first bytes. Readable with nothing to
      // read is a closed peer.
      if (!PollFor(fd_.Get(), POLLIN, left) || waiting() == 0) return false;
    } else {
      // Part of them: the socket stays readable, so look again shortly.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

bool PipeConnection::Peek(void* data, std::size_t size) {
  if (!fd_.Valid()) return false;
  const ssize_t n = ::recv(fd_.Get(), data, size, MSG_PEEK | MSG_DONTWAIT);
  return n >= 0 && static_cast<std::size_t>(n) == size;
}

bool PipeConnection::WaitForPeerCloseOrWrite(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (fd_.Valid()) {
    char byte;
    const ssize_t n = ::recv(fd_.Get(), &byte, 1, MSG_DONTWAIT);
    // A peer that writes when it has nothing more to say is done as well:
    // draining it would read for as long as it cares to write.
    if (n >= 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return true;  // reset: gone
    const int left = RemainingMs(deadline);
    if (left == 0 || !PollFor(fd_.Get(), POLLIN, left)) return false;
  }
  return false;
}

void PipeConnection::SetBufferSizes(int bytes) {
  if (!fd_.Valid() || bytes <= 0) return;
  // A pipe's buffer size is a floor, not a cap: shrinking a socket's buffers
  // below the kernel's default would cut a large reply into many small writes.
  for (int option : {SO_SNDBUF, SO_RCVBUF}) {
    int current = 0;
    socklen_t length = sizeof(current);
    if (::getsockopt(fd_.Get(), SOL_SOCKET, option, &current, &length) == 0 && current >= bytes) continue;
    ::setsockopt(fd_.Get(), SOL_SOCKET, option, &bytes, sizeof(bytes));
  }
}

// ---------------------------------------------------------------- server

PipeInstance::PipeInstance(std::string path, int listen_fd, int wake_fd, const PeerPolicy& policy)
    : path_(std::move(path)), listen_fd_(listen_fd), wake_fd_(wake_fd), policy_(policy) {}

PipeInstance::~PipeInstance() { Close(); }

std::unique_ptr<PipeInstance> PipeInstance::Create(const std::string& path, const PeerPolicy& policy,
                                                   std::string* error) {
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.Valid()) {
    if (error) *error = PosixError("eventfd", errno);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = Table().find(path);
  if (it != Table().end()) {
    ++it->second.users;
    return std::unique_ptr<PipeInstance>(new PipeInstance(path, it->second.fd, wake.Release(), policy));
  }
  SharedSocket made;
  if (MakeListeningSocket(path, &made, error) < 0) return nullptr;
  made.users = 1;
  Table()[path] = made;
  return std::unique_ptr<PipeInstance>(new PipeInstance(path, made.fd, wake.Release(), policy));
}

void PipeInstance::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_.load()) return;
    closed_.store(true);
    ReleaseSharedSocket(path_);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_.Get(), &one, sizeof(one));
}

std::unique_ptr<PipeConnection> PipeInstance::WaitForClient(std::string* error) {
  for (;;) {
    if (closed_.load()) {
      if (error) *error = "pipe instance closed: " + Shown(path_);
      return nullptr;
    }
    // The wait runs without the lock: Close may release the socket meanwhile,
    // and then makes the wake descriptor readable, so the wait always ends.
    pollfd waits[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_.Get(), POLLIN, 0}};
    if (RetryOnEintr([&] { return ::poll(waits, 2, -1); }) < 0) {
      if (error) *error = PosixError("poll " + Shown(path_), errno);
      return nullptr;
    }
    int accepted;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_.load()) continue;  // the socket may be gone: never touch it again
      accepted = RetryOnEintr([&] { return ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC); });
    }
    if (accepted < 0) {
      // Another instance of the shared socket took the client, or it left.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) continue;
      if (error) *error = PosixError("accept " + Shown(path_), errno);
      return nullptr;
    }
    UniqueFd fd(accepted);
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) continue;
    // Root and login users need no group lookup; only others are looked up.
    if (PeerAllowed(policy_, peer.uid, {peer.gid}) || PeerAllowed(policy_, peer.uid, GroupsOf(peer.uid, peer.gid))) {
      return std::make_unique<PipeConnection>(std::move(fd));
    }
    // Refused: closed here, before a byte is read or the ready byte written.
  }
}

// ---------------------------------------------------------------- client

std::unique_ptr<PipeConnection> WaitForPipeInstance(const std::string& path, int timeout_ms,
                                                    std::string* error) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  sockaddr_un address{};
  if (!FillAddress(path, &address, error)) return nullptr;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    if (error) *error = PosixError("socket", errno);
    return nullptr;
  }
  // A full backlog makes connect wait; bound that wait by the time-out.
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  if (timeout_ms > 0) ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (error) *error = PosixError("connect " + Shown(path), errno);
    return nullptr;
  }
  timeval none{0, 0};
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof(none));

  auto connection = std::make_unique<PipeConnection>(std::move(fd));
  unsigned char ready = 0;
  const int wait_ms = timeout_ms < 0 ? -1 : RemainingMs(deadline);
  if (!connection->ReadExact(&ready, 1, wait_ms) || ready != kReadyByte) {
    if (error) *error = "no free instance of " + Shown(path);
    return nullptr;
  }
  return connection;
}

}  // namespace qv
