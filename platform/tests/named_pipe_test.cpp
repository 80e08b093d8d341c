/*
 * Exercises the Unix-socket pipe layer: a peer policy that decides which uids may be served,
 * PipeInstance that owns a listening socket file shared by every instance made at one path, and
 * PipeConnection with its timed reads, writes and close waits. A server creates an instance,
 * blocks in WaitForClient on some thread, announces readiness, then reads and writes on the
 * connection it got. A client reaches it through WaitForPipeInstance, which fails at once when no
 * socket file exists or nobody listens on it, and otherwise waits up to its timeout. Forked
 * children and background threads drive both ends so the tests can check timing bounds as well as
 * results.
 */
#include "platform/named_pipe.h"

// Raw sockets stand in for foreign processes and misbehaving clients.
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "testing/temp_dir.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// duration_cast rounds down, so 699.9 ms counts as 699; the timing checks therefore use lower
// bounds a little under the timeout, such as 650 for 700.
long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The address starts zeroed and strncpy copies at most sizeof(sun_path) - 1 bytes, so sun_path
// stays null-terminated; a longer path is cut to fit.
sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// A listening socket made behind the layer's back, as another process would.
UniqueFd ForeignListener(const std::string& path) {
  // A failed bind or listen only records a non-fatal failure and still returns the descriptor, so
  // the calling test runs on and fails on its own checks.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  const sockaddr_un address = AddressOf(path);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd.Get(), 4) != 0) {
    ADD_FAILURE() << "cannot make foreign socket";
  }
  return fd;
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  // Tests compare this with a one-name list to show that Create left no other entry, such as a
  // temporary name, in the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// lstat does not follow a link at the path, and a missing file reads as inode 0; comparing inodes
// before and after a call shows whether the socket file was replaced.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Serves `count` clients on a thread: announce, echo one byte, wait for close.
std::thread ServeEcho(PipeInstance* instance, int count) {
  // The thread keeps the raw instance pointer, so the instance must outlive the join; a null
  // connection, for example after Close, ends the loop early. Each round holds the connection open
  // until the client closes or 2 s pass, and the connection is destroyed only at the end of that
  // round.
  return std::thread([instance, count] {
    for (int i = 0; i < count; ++i) {
      auto connection = instance->WaitForClient(nullptr);
      if (!connection) return;
      char byte = 0;
      if (connection->AnnounceReady() && connection->ReadExact(&byte, 1, 5000)) {
        connection->WriteAll(&byte, 1, 5000);
        connection->WaitForPeerCloseOrWrite(2000);
      }
    }
  });
}

// PeerAllowed admits uid 0, any uid whose primary or supplementary groups contain admin_gid while
// has_admin_group is set, and any uid from uid_min to uid_max inclusive, here left at 1000 and
// 60000. The cases sit on both edges: 1000 and 60000 pass, while 999 and 60001 fail.
TEST(PeerCheckTest, DecisionTable) {
  PeerPolicy policy;
  policy.has_admin_group = true;
  policy.admin_gid = 27;
  struct Case {
    const char* who;
    std::uint32_t uid;
    std::vector<std::uint32_t> groups;
    bool allowed;
  } cases[] = {
      {"root", 0, {0}, true},
      {"admin group member with a system uid", 120, {120, 27}, true},
      {"admin group as primary group", 121, {27}, true},
      {"first login uid", 1000, {1000}, true},
      {"last login uid", 60000, {60000}, true},
      {"system account", 999, {999, 4}, false},
      {"service account", 33, {33}, false},
      {"just past the login range", 60001, {60001}, false},
      {"nobody", 65534, {65534}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PeerAllowed(policy, c.uid, c.groups), c.allowed) << c.who;
  }
  // Without an admin group, uid 120 has only the login range to rely on, and 120 is below 1000, so
  // membership of gid 27 no longer helps.
  policy.has_admin_group = false;  // the configured group does not exist
  EXPECT_FALSE(PeerAllowed(policy, 120, {120, 27}));
  EXPECT_FALSE(PeerAllowed(policy, 120, {0})) << "gid 0 alone is no admin group";
}

// UID_MIN and UID_MAX are read with surrounding blanks trimmed and commented lines skipped; 0x3E8
// is read as hex (1000) and a leading zero as octal (070 gives 56). Unparsable values such as
// "lots" or "12abc", other keys such as SYS_UID_MIN, and an empty or missing file all leave the
// defaults 1000 and 60000.
TEST(PeerCheckTest, ReadsLoginUidRange) {
  testing::TempDir dir;
  struct Case {
    const char* content;
    std::uint32_t min, max;
  } cases[] = {
      {"# UID_MIN 5\nUID_MIN\t\t 2000\nUID_MAX   3000 \n", 2000, 3000},
      {"UID_MIN 0x3E8\nUID_MAX 070\n", 1000, 56},
      {"UID_MIN lots\nUID_MAX 12abc\nSYS_UID_MIN 100\n", 1000, 60000},
      {"", 1000, 60000},
  };
  for (const auto& c : cases) {
    testing::WriteFile(dir.File("login.defs"), c.content);
    // A fresh policy for each case, so each case starts from the defaults and not from the bounds
    // read in the case before.
    PeerPolicy policy;
    ReadLoginUidRange(dir.File("login.defs"), &policy);
    EXPECT_EQ(policy.uid_min, c.min) << c.content;
    EXPECT_EQ(policy.uid_max, c.max) << c.content;
  }
  PeerPolicy policy;
  ReadLoginUidRange(dir.File("missing"), &policy);
  EXPECT_EQ(policy.uid_min, 1000u);
  EXPECT_EQ(policy.uid_max, 60000u);
}

// MakePeerPolicy looks the group name up to fill admin_gid (root's group has gid 0) and takes the
// login range from the file it is given. An unknown group name clears has_admin_group without
// failing.
TEST(PeerCheckTest, PolicyNamesTheAdminGroup) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("login.defs"), "UID_MIN 500\n");
  const PeerPolicy root = MakePeerPolicy("root", dir.File("login.defs"));
  EXPECT_TRUE(root.has_admin_group);
  EXPECT_EQ(root.admin_gid, 0u);
  EXPECT_EQ(root.uid_min, 500u);
  EXPECT_FALSE(MakePeerPolicy("no-such-group-qv", dir.File("login.defs")).has_admin_group);
}

class NamedPipeTest : public ::testing::Test {
 protected:
  // Both parent folders are absent at first, so the first Create must make them.
  std::string Path() const { return dir_.File("run/sub/Quorvane"); }

  // A plain socket connected to a new instance at Path(), without the ready
  // byte's wait, and the instance's side of that connection.
  struct RawConnection {
    std::unique_ptr<PipeInstance> instance;
    UniqueFd client;
    std::unique_ptr<PipeConnection> server_side;
  };
  // WaitForClient blocks until the connect below, so it runs on its own thread and get() collects
  // the accepted side. A failed ASSERT returns only from this helper, which is why callers wrap it
  // in ASSERT_NO_FATAL_FAILURE.
  void ConnectRaw(RawConnection* c) {
    std::string error;
    c->instance = PipeInstance::Create(Path(), MakePeerPolicy("sudo"), &error);
    ASSERT_TRUE(c->instance) << error;
    auto accepted = std::async(std::launch::async, [&] { return c->instance->WaitForClient(nullptr); });
    c->client = UniqueFd(::socket(AF_UNIX, SOCK_STREAM, 0));
    const sockaddr_un address = AddressOf(Path());
    ASSERT_EQ(::connect(c->client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    c->server_side = accepted.get();
    ASSERT_TRUE(c->server_side);
  }

  testing::TempDir dir_;
};

TEST_F(NamedPipeTest, ClientIsAnnouncedAndServed) {
  std::string error;
  auto instance = PipeInstance::Create(Path(), MakePeerPolicy("sudo"), &error);
  ASSERT_TRUE(instance) << error;
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The socket is open to everyone and its folders are 0755, so any account can reach the socket
  // and the peer check alone decides who is served.
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  ASSERT_EQ(::stat(dir_.File("run/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(NamesIn(dir_.File("run/sub")), std::vector<std::string>{"Quorvane"}) << "a temporary name was left";

  std::thread server = ServeEcho(instance.get(), 1);
  // This process is root or a login user: it must be served.
  auto client = WaitForPipeInstance(Path(), 5000, &error);
  ASSERT_TRUE(client) << error;
  const char sent = 'q';
  char got = 0;
  ASSERT_TRUE(client->WriteAll(&sent, 1, 5000));
  ASSERT_TRUE(client->ReadExact(&got, 1, 5000));
  EXPECT_EQ(got, 'q');
  client->Close();
  server.join();
}

// Neither a missing file nor a file nobody listens on is retried until the 2000 ms deadline; both
// must fail in under 500 ms.
TEST_F(NamedPipeTest, WaitFailsAtOnceWithoutListener) {
  std::string error;
  auto start = Clock::now();
  EXPECT_FALSE(WaitForPipeInstance(Path(), 2000, &error));
  EXPECT_LT(MsSince(start), 500) << "no socket file";

  std::filesystem::create_directories(dir_.File("run/sub"));
  { UniqueFd stale = ForeignListener(Path()); }  // closed: the file stays, nobody listens
  start = Clock::now();
  EXPECT_FALSE(WaitForPipeInstance(Path(), 2000, &error));
  EXPECT_LT(MsSince(start), 500) << "stale socket file";
}

// The socket listens, but nobody calls WaitForClient, so no ready byte ever comes and the wait
// must run out its whole 700 ms, checked between 650 and 1500.
TEST_F(NamedPipeTest, WaitTimesOutWhenNoInstanceAnnounces) {
  std::string error;
  auto instance = PipeInstance::Create(Path(), MakePeerPolicy("sudo"), &error);
  ASSERT_TRUE(instance) << error;
  const auto start = Clock::now();
  EXPECT_FALSE(WaitForPipeInstance(Path(), 700, &error));  // nobody accepts
  const long elapsed = MsSince(start);
  EXPECT_GE(elapsed, 650);
  EXPECT_LT(elapsed, 1500);
}

// Create connects to a socket file it finds in its way: a listener that answers keeps its file
// (same inode) and Create fails, while a file nobody listens on is replaced. A plain file at the
// path is refused and kept unchanged.
TEST_F(NamedPipeTest, StaleSocketIsReplacedLiveOneIsNotStolen) {
  std::filesystem::create_directories(dir_.File("run/sub"));
  std::string error;
  {
    UniqueFd foreign = ForeignListener(Path());
    const ino_t inode = InodeOf(Path());
    EXPECT_FALSE(PipeInstance::Create(Path(), MakePeerPolicy("sudo"), &error));
    EXPECT_EQ(InodeOf(Path()), inode) << "a live socket was taken away";
    EXPECT_EQ(NamesIn(dir_.File("run/sub")), std::vector<std::string>{"Quorvane"}) << "a temporary name was left";
  }
  // The foreign owner is gone; its file stays behind, stale.
  ASSERT_TRUE(std::filesystem::exists(Path()));
  auto instance = PipeInstance::Create(Path(), MakePeerPolicy("sudo"), &error);
  ASSERT_TRUE(instance) << error;
  std::thread server = ServeEcho(instance.get(), 1);
  auto client = WaitForPipeInstance(Path(), 5000, &error);
  EXPECT_TRUE(client) << error;
  client.reset();
  server.join();

  testing::WriteFile(dir_.File("run/sub/plain"), "x");
  EXPECT_FALSE(PipeInstance::Create(dir_.File("run/sub/plain"), MakePeerPolicy("sudo"), &error));
  EXPECT_EQ(testing::ReadFile(dir_.File("run/sub/plain")), "x") << "a plain file was replaced";
}

// Every instance at one path shares one socket file: dropping the first keeps the same inode, and
// the file goes only with the last instance, after which clients fail at once.
TEST_F(NamedPipeTest, InstancesShareOneSocketRemovedWithTheLast) {
  std::string error;
  auto first = PipeInstance::Create(Path(), MakePeerPolicy("sudo"), &error);
  auto second = PipeInstance::Create(Path(), MakePeerPolicy("sudo"), &error);
  ASSERT_TRUE(first && second) << error;
  const ino_t inode = InodeOf(Path());
  first.reset();
  EXPECT_EQ(InodeOf(Path()), inode);
  // The remaining instance still serves on the shared socket.
  std::thread server = ServeEcho(second.get(), 1);
  auto client = WaitForPipeInstance(Path(), 5000, &error);
  EXPECT_TRUE(client) << error;
  client.reset();
  server.join();
  second.reset();
  EXPECT_FALSE(std::filesystem::exists(Path()));
  EXPECT_FALSE(WaitForPipeInstance(Path(), 2000, &error));
}

// A client that connects the moment the socket file appears is never refused:
// the socket listens before it takes its name. A client spinning on connect
// meets each new socket file at once; the file must then already listen.
TEST_F(NamedPipeTest, SocketFileTakesConnectionsFromItsFirstMoment) {
  // Each round, a client thread retries connect only while the socket file is missing (ENOENT) and
  // stops on any other result. ECONNREFUSED would mean the file appeared before it listened. The
  // spinning flag makes sure the client is already retrying before Create runs, 200 rounds give
  // the race many chances, and reset removes the file so the next round starts with none.
  std::filesystem::create_directories(dir_.File("run/sub"));
  const sockaddr_un address = AddressOf(Path());
  int refused = 0;
  for (int round = 0; round < 200; ++round) {
    std::atomic<bool> spinning{false};
    auto first_answer = std::async(std::launch::async, [&] {
      UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
      spinning = true;
      const auto give_up = Clock::now() + std::chrono::seconds(10);
      while (Clock::now() < give_up) {
        if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return 0;
        if (errno != ENOENT) return errno;
      }
      return ETIMEDOUT;
    });
    while (!spinning) std::this_thread::yield();
    std::string error;
    auto instance = PipeInstance::Create(Path(), MakePeerPolicy("sudo"), &error);
    ASSERT_TRUE(instance) << error;
    const int answer = first_answer.get();
    EXPECT_NE(answer, ETIMEDOUT);
    if (answer == ECONNREFUSED) ++refused;
    instance.reset();
    ASSERT_FALSE(std::filesystem::exists(Path()));
  }
  EXPECT_EQ(refused, 0) << "clients met a socket file that did not listen yet";
}

// Close from this thread wakes the WaitForClient blocked on another and makes it return null, and
// it gives up only this instance's share of the socket file.
TEST_F(NamedPipeTest, CloseEndsAWaitOnAnotherThreadAndGivesUpItsShare) {
  std::string error;
  auto first = PipeInstance::Create(Path(), MakePeerPolicy("sudo"), &error);
  auto second = PipeInstance::Create(Path(), MakePeerPolicy("sudo"), &error);
  ASSERT_TRUE(first && second) << error;
  auto waiting = std::async(std::launch::async, [&] { return first->WaitForClient(nullptr); });
  first->Close();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the wait did not end";
  EXPECT_EQ(waiting.get(), nullptr);
  EXPECT_TRUE(first->Closed());
  EXPECT_FALSE(second->Closed());
  EXPECT_EQ(first->WaitForClient(nullptr), nullptr) << "a closed instance waits no more";
  EXPECT_TRUE(std::filesystem::exists(Path())) << "the other instance still holds the socket";

  // The other instance goes on serving; closing it removes the file.
  std::thread server = ServeEcho(second.get(), 1);
  auto client = WaitForPipeInstance(Path(), 5000, &error);
  EXPECT_TRUE(client) << error;
  client.reset();
  server.join();
  second->Close();
  second->Close();  // a second call does nothing
  EXPECT_FALSE(std::filesystem::exists(Path()));
  EXPECT_FALSE(WaitForPipeInstance(Path(), 2000, &error));
}

// The 5000 ms passed to each read limits a stall, which a byte every 50 ms never reaches;
// SetDeadline(400) bounds total time instead, so 1000 bytes at about 20 a second fail after
// roughly 400 ms. SetDeadline(-1) clears the deadline again.
TEST_F(NamedPipeTest, DeadlineEndsAPeerThatTricklesUnderTheStallLimit) {
  RawConnection c;
  ASSERT_NO_FATAL_FAILURE(ConnectRaw(&c));
  UniqueFd& raw = c.client;
  auto& server_side = c.server_side;
  // One byte every 50 ms, far under the stall limit of each read.
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop && ::write(raw.Get(), "x", 1) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  char buffer[1000];
  const auto start = Clock::now();
  server_side->SetDeadline(400);
  EXPECT_FALSE(server_side->ReadExact(buffer, sizeof(buffer), 5000)) << "1000 bytes at 20 a second";
  EXPECT_GE(MsSince(start), 350);
  server_side->SetDeadline(-1);
  EXPECT_TRUE(server_side->ReadExact(buffer, 3, 5000)) << "without a deadline the trickle is read";
  stop = true;
  trickle.join();
}

// With only 2 of 4 bytes sent, ReadExact fails once the peer has been silent for its 300 ms limit.
// WaitForPeerCloseOrWrite returns false after its timeout when the peer neither writes nor closes,
// and true soon after the peer's descriptor is closed by raw.Reset.
TEST_F(NamedPipeTest, ReadsGiveUpOnAStalledPeerAndFlushSeesClose) {
  RawConnection c;
  ASSERT_NO_FATAL_FAILURE(ConnectRaw(&c));
  UniqueFd& raw = c.client;
  auto& server_side = c.server_side;
  ASSERT_EQ(::write(raw.Get(), "ab", 2), 2);

  char buffer[4];
  auto start = Clock::now();
  EXPECT_FALSE(server_side->ReadExact(buffer, 4, 300)) << "two of four bytes, then silence";
  long elapsed = MsSince(start);
  EXPECT_GE(elapsed, 250);
  EXPECT_LT(elapsed, 1500);

  start = Clock::now();
  EXPECT_FALSE(server_side->WaitForPeerCloseOrWrite(300));
  elapsed = MsSince(start);
  EXPECT_GE(elapsed, 250);
  EXPECT_LT(elapsed, 1500);

  raw.Reset();
  start = Clock::now();
  EXPECT_TRUE(server_side->WaitForPeerCloseOrWrite(2000));
  EXPECT_LT(MsSince(start), 500);
}

// A peer that writes where it should close is done too: the wait ends at
// once, not when the peer stops writing.
TEST_F(NamedPipeTest, FlushEndsAtOnceForAPeerThatWritesInsteadOfClosing) {
  RawConnection c;
  ASSERT_NO_FATAL_FAILURE(ConnectRaw(&c));
  UniqueFd& raw = c.client;
  auto& server_side = c.server_side;
  std::atomic<bool> stop{false};
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    // The raw descriptor is moved into a PipeConnection so the writer can use WriteAll, sending 64
    // KiB chunks for up to 10 s.
    PipeConnection client(std::move(raw));
    const std::string junk(64 * 1024, 'j');
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!stop && Clock::now() < until && client.WriteAll(junk.data(), junk.size(), 10000)) {
    }
    writing = false;
  });
  // Must return true while the writer is still running; the writing flag proves the wait did not
  // last until the writer stopped.
  EXPECT_TRUE(server_side->WaitForPeerCloseOrWrite(20000));
  EXPECT_TRUE(writing) << "the wait lasted as long as the peer wrote";
  stop = true;
  server_side->Close();  // ends a write that waits for room
  writer.join();
}

// A system account is closed at once, without the ready byte. Needs root to
// take another uid in a child process.
TEST_F(NamedPipeTest, SystemAccountIsRefusedWithoutReadyByte) {
  // WaitForClient returns only for a permitted peer, so served can finish only with the client
  // connected at the end of this test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  std::string error;
  auto instance = PipeInstance::Create(Path(), MakePeerPolicy("sudo"), &error);
  ASSERT_TRUE(instance) << error;
  auto served = std::async(std::launch::async, [&] {
    auto connection = instance->WaitForClient(nullptr);
    if (connection) connection->AnnounceReady();
    return connection != nullptr;
  });
  const sockaddr_un address = AddressOf(Path());
  // Let the other account reach the socket file: only the peer check may refuse it.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls here: the parent has other threads.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) ::_exit(11);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 3000) != 1) ::_exit(12);  // not closed at once
    char byte = 0;
    // A read of 0 means end of file before any byte: refused without the ready byte.
    const ssize_t n = ::read(fd, &byte, 1);
    ::_exit(n == 0 ? 0 : 13);  // 13: it was served
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "nobody was not refused at once";
  // The listener went on waiting and serves the next permitted client.
  auto client = WaitForPipeInstance(Path(), 5000, &error);
  EXPECT_TRUE(client) << error;
  // True only if the refused peer left WaitForClient waiting, so that it returned with the
  // permitted client that came next.
  EXPECT_TRUE(served.get());
}

}  // namespace
}  // namespace qv
