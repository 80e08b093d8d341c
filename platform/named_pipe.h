// Local named pipes over Unix stream sockets.
//
// A pipe named N in folder D is the socket file D/N. The server side is a
// PipeInstance: every instance of one path in this process shares one
// listening socket, made on the first Create and closed (its file removed)
// when the last instance closes. The socket file appears only once it
// listens, so a client that sees the file can connect. The client side is
// WaitForPipeInstance.
//
// Contract:
// - Blocking: PipeInstance::WaitForClient blocks without a time-out until a
//   permitted client connects or the instance is closed. Every other call is
//   bounded by the time-out it takes (milliseconds; a negative value waits
//   without limit) and by the connection's deadline, when one is set.
// - "An instance is free": the server writes the single byte kReadyByte to a
//   connection it is about to serve (AnnounceReady); WaitForPipeInstance
//   connects and waits for that byte. No socket file, or nobody listening,
//   fails at once.
// - Peers: every accepted connection is checked with the peer's credentials
//   against a PeerPolicy; a refused peer is closed at once, before any byte
//   is read or written, and WaitForClient goes on waiting.
// - Threads: a PipeConnection is used by one thread at a time, and so is
//   WaitForClient of one PipeInstance; PipeInstance::Close may be called from
//   any thread. Different instances of one path may wait on different threads.
// - Failure: calls return false / nullptr and, where they take one, fill
//   `*error` with "<what>: <reason>". Nothing throws. Writes never raise
//   SIGPIPE.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// The byte that tells a waiting client an instance is free for it.
inline constexpr unsigned char kReadyByte = 0x06;

// Owns one file descriptor; closes it on destruction. Not copyable.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Who may use the pipe: root (the system account), members of the
// administrators' group, and login users (uid in [uid_min, uid_max]).
// System and service accounts and `nobody` are refused.
struct PeerPolicy {
  bool has_admin_group = false;  // false when the configured group does not exist
  std::uint32_t admin_gid = 0;
  std::uint32_t uid_min = 1000;
  std::uint32_t uid_max = 60000;
};

// The pure decision: `groups` are all groups of the peer (primary first).
bool PeerAllowed(const PeerPolicy& policy, std::uint32_t uid, const std::vector<std::uint32_t>& groups);

// Reads UID_MIN and UID_MAX from a login.defs file into `policy`; a missing
// file, key or an unreadable value leaves the default (1000, 60000).
void ReadLoginUidRange(const std::string& login_defs_path, PeerPolicy* policy);

// The policy for this machine: the named admin group and /etc/login.defs.
PeerPolicy MakePeerPolicy(const std::string& admin_group,
                          const std::string& login_defs_path = "/etc/login.defs");

// One connected end of a pipe. Reads and writes wait at most `stall_ms` for
// each further byte (a peer that makes no progress for that long fails the
// call), or without limit when stall_ms < 0; and never past the deadline.
class PipeConnection {
 public:
  explicit PipeConnection(UniqueFd fd) : fd_(std::move(fd)) {}
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  // Reads exactly `size` bytes. False on error, end of stream or stall.
  bool ReadExact(void* data, std::size_t size, int stall_ms);
  // Writes all `size` bytes. False on error, a closed peer or stall.
  bool WriteAll(const void* data, std::size_t size, int stall_ms);
  // Writes the `parts` one after another, as WriteAll would their joined
  // bytes, handing them to the socket together instead of joining them.
  bool WriteParts(std::span<const std::string_view> parts, int stall_ms);
  // Server side: tells the client it is being served (writes kReadyByte).
  bool AnnounceReady();
  // Waits at most `timeout_ms` until `count` bytes can be read at once; true
  // when they can. Reads nothing.
  bool WaitForBytes(std::size_t count, int timeout_ms);
  // Copies the first `size` bytes that can be read, leaving them to be read;
  // false unless that many are there.
  bool Peek(void* data, std::size_t size);
  // Waits until the peer closes its end or writes, at most `timeout_ms`. True
  // when it did either in time (a peer that writes after its reply is done as
  // well: the caller drops it rather than read on).
  bool WaitForPeerCloseOrWrite(int timeout_ms);
  // From now on, reads and writes that would wait past `timeout_ms` from now
  // fail, however steadily the peer trickles; < 0 removes the deadline.
  // Bytes the peer has already sent are still taken.
  void SetDeadline(int timeout_ms);
  // Makes the socket's send and receive buffers at least `bytes` large (the
  // kernel may round); larger buffers are kept.
  void SetBufferSizes(int bytes);
  void Close() { fd_.Reset(); }
  bool Open() const { return fd_.Valid(); }

 private:
  // Milliseconds a read or write may wait now: stall_ms, cut to the deadline.
  int WaitMs(int stall_ms) const;

  UniqueFd fd_;
  bool has_deadline_ = false;
  std::chrono::steady_clock::time_point deadline_{};
};

// One server instance of a named pipe.
class PipeInstance {
 public:
  // Creates the folder of `path` (0755) when missing and joins or makes the
  // listening socket (mode 0666). A new socket is bound and listening under a
  // temporary name in that folder before it takes its name. A stale socket
  // file nobody accepts on is replaced; a live one of another process is left
  // alone and Create fails.
  static std::unique_ptr<PipeInstance> Create(const std::string& path, const PeerPolicy& policy,
                                              std::string* error);
  // Closes the instance (see Close).
  ~PipeInstance();
  PipeInstance(const PipeInstance&) = delete;
  PipeInstance& operator=(const PipeInstance&) = delete;

  // Blocks until a permitted client connects and returns its connection
  // (the ready byte not yet sent). Refused peers are closed and skipped.
  // nullptr when the instance is closed (Closed() then tells) or accepting
  // failed; in the latter case the caller may simply wait again.
  std::unique_ptr<PipeConnection> WaitForClient(std::string* error);

  // Ends this instance, from any thread: a WaitForClient in progress returns
  // nullptr, later ones at once, and the instance gives up its share of the
  // listening socket (the last instance of a path removes the socket file).
  // Connections already taken are not touched. A second call does nothing.
  void Close();
  bool Closed() const { return closed_.load(); }

 private:
  PipeInstance(std::string path, int listen_fd, int wake_fd, const PeerPolicy& policy);
  std::string path_;
  int listen_fd_;  // owned by the process-wide table of shared sockets
  UniqueFd wake_fd_;  // made readable by Close to end a wait
  PeerPolicy policy_;
  std::mutex mutex_;  // orders an accept against Close's release of the socket
  std::atomic<bool> closed_{false};
};

// Client side: connects to the pipe at `path` and waits at most `timeout_ms`
// for an instance to announce itself ready. nullptr at once when no socket
// exists or nobody listens, when the server closed the connection (refused
// peer, or no instance serves any more), or after the time-out.
std::unique_ptr<PipeConnection> WaitForPipeInstance(const std::string& path, int timeout_ms,
                                                    std::string* error);

}  // namespace qv
