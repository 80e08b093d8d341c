// The running QVService against bad pipe clients: cut and oversized frames,
// garbage, silent, stalling and dripping clients, clients that write on after
// their reply and thousands of connections that come and go. The service must
// keep answering everyone else at once and leave both files intact; its
// socket file goes when it stops, and pausing, continuing or a limit on its
// threads never leaves a listener behind or costs the pipe.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "components/pipe_frame.h"
#include "platform/named_pipe.h"
#include "testing/pipe_request.h"
#include "testing/service_process.h"
#include "testing/slow_pipe_client.h"
#include "testing/temp_dir.h"
#include "testing/unused_account.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::PipeRequest;
using testing::ReadFile;
using testing::ServiceProcess;
using testing::SlowPipeClient;
using testing::WriteFile;
using Clock = std::chrono::steady_clock;

// How long the desktop waits for a free instance of the pipe.
constexpr int kDesktopWaitMs = 2000;

const std::string kTaskFile =
    "0,3,4,2010,12,31,23,59,0,Year end,\r\n"
    "0,1,1,2010,1,1,4,30,0,Net,Any Router with DD-WRT Firmware,127.0.0.1,80,admin,secret\r\n";

// Writes `bytes` to a connection an instance took, then leaves.
bool SendAndLeave(const std::string& path, const std::string& bytes) {
  auto connection = WaitForPipeInstance(path, 10000, nullptr);
  return connection && connection->WriteAll(bytes.data(), bytes.size(), 10000);
}

class PipeRobustnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_SKIP_WITHOUT_BIN_DIR();
    WriteFile(service_.AppFile("Task.qvt"), kTaskFile);
    service_.Start();
    ASSERT_TRUE(service_.WaitUntilReady());
    // The first answer shows the pipe is up; it is also the reference.
    const auto deadline = Clock::now() + 10s;
    while (!tasks_reply_ && Clock::now() < deadline) {
      tasks_reply_ = PipeRequest(Path(), "GetAllTask");
      if (!tasks_reply_) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(tasks_reply_) << service_.Stderr();
    routers_reply_ = PipeRequest(Path(), "GetAllRouter");
    ASSERT_TRUE(routers_reply_);
    ASSERT_NE(tasks_reply_->find("secret"), std::string::npos);
    task_file_ = ReadFile(service_.AppFile("Task.qvt"));
    router_file_ = ReadFile(service_.AppFile("Router.qvi"));
  }

  std::string Path() const { return service_.PipeDirectory() + "/Quorvane"; }

  // Still running, answering as before, and neither file touched.
  void ExpectServiceIntact() {
    EXPECT_TRUE(service_.Running());
    EXPECT_EQ(PipeRequest(Path(), "GetAllTask", 10000), tasks_reply_);
    EXPECT_EQ(PipeRequest(Path(), "GetAllRouter", 10000), routers_reply_);
    EXPECT_EQ(ReadFile(service_.AppFile("Task.qvt")), task_file_);
    EXPECT_EQ(ReadFile(service_.AppFile("Router.qvi")), router_file_);
  }

  ServiceProcess service_{ServiceProcess::Options{{"Router.qvi"}, "", {}}};
  std::optional<std::string> tasks_reply_;
  std::optional<std::string> routers_reply_;
  std::string task_file_;
  std::string router_file_;
};

TEST_F(PipeRobustnessTest, MalformedFramesAreDroppedAndTheServiceAnswersOn) {
  const std::string cut_frames[] = {
      "\x0a"s,                         // half a length
      "\x0a\0\0"s,                     // three bytes of a length
      "\x64\0\0\0GetAll"s,             // a text shorter than announced
      "\x0a\0\0\0GetAllTask"s,         // no zero byte yet
  };
  for (const std::string& bytes : cut_frames) EXPECT_TRUE(SendAndLeave(Path(), bytes));

  // Lengths beyond the request limit: closed at once, nothing read; sooner
  // than a silent client beside them is dropped at the stall limit.
  SlowPipeClient silent(Path(), "", 1ms);
  ASSERT_TRUE(silent.WaitAnnounced());
  Clock::time_point refused_at{};
  for (const std::string& length : {"\xff\xff\xff\xff"s, "\x01\0\0\x01"s}) {
    auto connection = WaitForPipeInstance(Path(), 10000, nullptr);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->WriteAll(length.data(), length.size(), 10000));
    char byte = 0;
    EXPECT_FALSE(connection->ReadExact(&byte, 1, 10000)) << "no reply to an oversized request";
    refused_at = Clock::now();
  }
  EXPECT_LT(refused_at, silent.Result().ended_at) << "an oversized request waited for its text";

  // Garbage: random bytes, some of them whole frames of random text (an
  // unknown command, answered with the empty text).
  std::mt19937 random(20260317);
  for (int i = 0; i < 40; ++i) {
    std::string text(1 + random() % 3000, '\0');
    for (char& c : text) c = static_cast<char>(random());
    text[0] = '~';  // never a command name
    if (i % 2 == 0) {
      EXPECT_EQ(PipeRequest(Path(), text, 10000), ""s) << "garbage " << i;
    } else {
      EXPECT_TRUE(SendAndLeave(Path(), text));
    }
  }
  ExpectServiceIntact();
}

TEST_F(PipeRobustnessTest, ThousandsOfQuickConnectionsLeaveItAnswering) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 750;
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        if (i % 100 == 99) {
          // Now and then a real command among them.
          const auto reply = PipeRequest(Path(), "GetAllTask", 10000);
          (reply == tasks_reply_ ? answered : wrong)++;
        } else if ((i + t) % 2 == 0) {
          WaitForPipeInstance(Path(), 0, nullptr);  // gone before being served
        } else {
          WaitForPipeInstance(Path(), 10000, nullptr);  // served, then sends nothing
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(answered.load(), kThreads * (kPerThread / 100));
  ExpectServiceIntact();
}

// One client connects and sends nothing, sixteen drip their requests a byte a
// second: a well-behaved GetAllTask, with the desktop's own wait for a free
// instance, is answered before any of them has finished or been dropped, and
// every dripper still gets its answer.
TEST_F(PipeRobustnessTest, SilentAndDrippingClientsDelayNobody) {
  std::vector<std::unique_ptr<SlowPipeClient>> drippers;
  for (int i = 0; i < 16; ++i) {
    drippers.push_back(std::make_unique<SlowPipeClient>(Path(), PipeFrame::Encode("GetAllTask"), 1s));
  }
  for (const auto& dripper : drippers) ASSERT_TRUE(dripper->WaitAnnounced());
  SlowPipeClient silent(Path(), "", 1s);
  ASSERT_TRUE(silent.WaitAnnounced());

  EXPECT_EQ(PipeRequest(Path(), "GetAllTask", kDesktopWaitMs), tasks_reply_);
  const auto answered_at = Clock::now();

  const SlowPipeClient::Outcome silent_outcome = silent.Result();
  EXPECT_FALSE(silent_outcome.reply);
  EXPECT_FALSE(silent_outcome.left) << "the silent client is dropped by the service";
  EXPECT_LT(answered_at, silent_outcome.ended_at);
  for (const auto& dripper : drippers) {
    const SlowPipeClient::Outcome outcome = dripper->Result();
    EXPECT_EQ(outcome.reply, tasks_reply_) << "a dripping client lost its answer";
    EXPECT_LT(answered_at, outcome.ended_at);
  }
  ExpectServiceIntact();
}

// A client that stalls mid-frame is dropped after the stall limit; the next
// client is answered meanwhile.
TEST_F(PipeRobustnessTest, StalledClientIsDroppedAndTheNextIsServed) {
  SlowPipeClient stalled(Path(), "\x0a\0\0\0Get"s, 1ms);
  ASSERT_TRUE(stalled.WaitAnnounced());
  EXPECT_EQ(PipeRequest(Path(), "GetAllTask"), tasks_reply_);
  const auto answered_at = Clock::now();
  const SlowPipeClient::Outcome outcome = stalled.Result();
  EXPECT_FALSE(outcome.reply) << "the stalled client gets no reply";
  EXPECT_FALSE(outcome.left);
  EXPECT_LT(answered_at, outcome.ended_at);
  EXPECT_GE(outcome.ended_at - outcome.announced_at, 4s) << "dropped before the stall limit";
  ExpectServiceIntact();
}

// Pause and continue, again and again with no client between, leave one
// listener: no thread or open file stays behind, and once paused the service
// serves the one more client a stop allows, then no one until it continues.
TEST_F(PipeRobustnessTest, PauseAndContinueLeaveOneListener) {
  const int threads = service_.ThreadCount();
  const int files = service_.OpenFileCount();
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(service_.SignalDelivered(SIGUSR1));
    ASSERT_TRUE(service_.SignalDelivered(SIGUSR2));
  }
  EXPECT_EQ(PipeRequest(Path(), "GetAllTask", 10000), tasks_reply_);
  ASSERT_TRUE(service_.SignalDelivered(SIGUSR1));
  // Answered on the main thread once it has taken the pause: this or the
  // next client is the last one served.
  EXPECT_EQ(PipeRequest(Path(), "GetAllRouter", 10000), routers_reply_);
  int added = 0;
  for (int i = 0; i < 4; ++i) {
    const auto reply = PipeRequest(Path(), "AddTask,0,3,4,2011,1,1,0,0,0,Paused " + std::to_string(i) + ",",
                                   kDesktopWaitMs);
    if (reply) {
      EXPECT_EQ(*reply, "AddTask,01");
      ++added;
    }
  }
  EXPECT_LE(added, 1) << "a paused service carried out more than one command";
  const auto deadline = Clock::now() + 20s;
  while (fs::exists(Path()) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::exists(Path())) << "the paused service kept its socket file";
  EXPECT_LE(service_.ThreadCount(), threads + 2) << "threads were left behind";
  EXPECT_LE(service_.OpenFileCount(), files + 2) << "open files were left behind";

  ASSERT_TRUE(service_.SignalDelivered(SIGUSR2));
  std::optional<std::string> reply;
  while (!reply && Clock::now() < deadline + 10s) {
    reply = PipeRequest(Path(), "GetAllRouter", 10000);
    if (!reply) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(reply, routers_reply_) << "the pipe did not come back on continue";
}

// Clients that keep writing after their reply are dropped at once: they
// cost the service next to no processor time and hold up nobody, while a
// well-behaved client goes on being answered beside them.
TEST_F(PipeRobustnessTest, ClientsThatWriteAfterTheirReplyAreDroppedAtOnce) {
  constexpr int kWriters = 4;
  static constexpr auto kWriteFor = 10s;  // how long a writer goes on unless dropped
  struct Writer {
    std::optional<std::string> reply;
    bool dropped = false;  // a write failed: the service closed the connection
    Clock::time_point replied_at{};
    Clock::time_point ended_at{};
  };
  const auto cpu_before = service_.CpuTime();
  const auto wall_before = Clock::now();
  std::vector<std::future<Writer>> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.push_back(std::async(std::launch::async, [this] {
      Writer writer;
      auto connection = WaitForPipeInstance(Path(), 10000, nullptr);
      std::string reply;
      if (!connection || !WriteFrame(*connection, "GetAllTask", 10000) ||
          ReadFrame(*connection, 1u << 30, 10000, &reply) != FrameRead::kOk) {
        return writer;
      }
      writer.reply = reply;
      writer.replied_at = Clock::now();
      const std::string junk(64 * 1024, 'j');
      while (!writer.dropped && Clock::now() < writer.replied_at + kWriteFor) {
        writer.dropped = !connection->WriteAll(junk.data(), junk.size(), 1000);
      }
      writer.ended_at = Clock::now();
      return writer;
    }));
  }
  // The well-behaved client, with the desktop's wait for a free instance.
  int answered = 0;
  for (int i = 0; i < 40; ++i) {
    if (PipeRequest(Path(), "GetAllTask", kDesktopWaitMs) == tasks_reply_) ++answered;
    std::this_thread::sleep_for(50ms);
  }
  for (auto& future : writers) {
    const Writer writer = future.get();
    EXPECT_EQ(writer.reply, tasks_reply_);
    EXPECT_TRUE(writer.dropped) << "a writer was read on instead of dropped";
    EXPECT_LT(writer.ended_at, writer.replied_at + kWriteFor);
  }
  const auto cpu = service_.CpuTime() - cpu_before;
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - wall_before);
  EXPECT_EQ(answered, 40) << "the well-behaved client was held up";
  EXPECT_LT(cpu.count(), wall.count() / 2) << "the service used " << cpu.count() << " ms of processor time in "
                                           << wall.count() << " ms";
  ExpectServiceIntact();
}

// Under a limit on the threads of its account (prlimit), the service starts
// and keeps its pipe. With no thread to spare it runs, its socket file in
// place, says once why no client is served, and stops as asked; with room for one listener, clients that leave
// before their request cost no pipe: the listener keeps the wait itself.
TEST(PipeThreadLimitTest, TheServiceStartsAndKeepsItsPipe) {
  QV_SKIP_WITHOUT_BIN_DIR();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the service under an account of its own";
  constexpr const char* kNoThread = "no thread can be started to serve the pipe";
  // An account of its own, so that no other process counts against its limit.
  const uid_t account = testing::UnusedUid();
  for (const int limit : {1, 2}) {
    ServiceProcess::Options options;
    options.extra_files = {"Router.qvi"};
    // A sanitizer build's leak check at exit needs a thread of its own.
    options.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    options.launcher = testing::RunAsLauncher(account, limit);
    ServiceProcess service(options);
    WriteFile(service.AppFile("Task.qvt"), kTaskFile);
    testing::GiveTo(service.dir().path(), account);
    service.Start();
    ASSERT_TRUE(service.WaitUntilReady()) << limit << ": " << service.Stderr();
    const std::string path = service.PipeDirectory() + "/Quorvane";
    const auto deadline = Clock::now() + 20s;
    while (!fs::exists(path) && service.Running() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(path)) << limit << ": no socket file; " << service.Stderr();
    ASSERT_TRUE(service.Running()) << limit;
    if (limit == 1) {
      // Clients would time out with no word of why: it is said, once, while
      // a thread is tried again and again.
      while (service.Stderr().find(kNoThread) == std::string::npos && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
      }
      std::this_thread::sleep_for(1s);
    }
    if (limit > 1) {
      const auto first = PipeRequest(path, "GetAllTask", 20000);
      ASSERT_TRUE(first) << limit;
      for (int i = 0; i < 11; ++i) {
        EXPECT_TRUE(WaitForPipeInstance(path, 20000, nullptr)) << limit << ": client " << i << " was not taken";
      }
      EXPECT_EQ(PipeRequest(path, "GetAllTask", 20000), first) << limit;
      EXPECT_TRUE(fs::exists(path)) << limit;
      EXPECT_LE(service.ThreadCount(), limit) << "the limit did not hold";
    }
    ASSERT_TRUE(service.Signal(SIGTERM));
    const auto exit = service.WaitForExit(20s);
    ASSERT_TRUE(exit) << limit << ": still running";
    EXPECT_TRUE(exit->Succeeded()) << limit << ": " << service.Stderr();
    EXPECT_FALSE(fs::exists(path)) << limit;
    const std::string err = service.Stderr();
    const std::size_t told = err.find(kNoThread);
    if (limit == 1) {
      ASSERT_NE(told, std::string::npos) << err;
      EXPECT_EQ(err.find(kNoThread, told + 1), std::string::npos) << "said more than once: " << err;
      EXPECT_NE(err.find(std::string(kNoThread) + ": " + std::strerror(EAGAIN)), std::string::npos) << err;
    } else {
      EXPECT_EQ(told, std::string::npos) << "a thread serves the pipe: " << err;
    }
  }
}

// However the service stops, paused or not, its socket file goes with it and
// nothing else is left in the pipe folder.
TEST(PipeSocketFileTest, GoesWhenTheServiceStops) {
  QV_SKIP_WITHOUT_BIN_DIR();
  const struct {
    const char* what;
    std::vector<int> requests;  // the signals sent, in order
  } cases[] = {
      {"stop", {SIGTERM}},
      {"interrupt", {SIGINT}},
      {"hang-up (the terminal closed)", {SIGHUP}},
      {"pause, then stop", {SIGUSR1, SIGTERM}},
  };
  for (const auto& c : cases) {
    ServiceProcess service;
    service.Start();
    ASSERT_TRUE(service.WaitUntilReady()) << c.what << ": " << service.Stderr();
    const std::string path = service.PipeDirectory() + "/Quorvane";
    const auto deadline = Clock::now() + 10s;
    std::optional<std::string> reply;
    while (!reply && Clock::now() < deadline) {
      reply = PipeRequest(path, "GetAllTask");
      if (!reply) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(reply) << c.what << ": the pipe never answered";
    // Each request taken before the next is sent; the last one ends the process.
    for (std::size_t i = 0; i + 1 < c.requests.size(); ++i) {
      ASSERT_TRUE(service.SignalDelivered(c.requests[i])) << c.what;
    }
    ASSERT_TRUE(service.Signal(c.requests.back())) << c.what;
    const auto exit = service.WaitForExit(10s);
    ASSERT_TRUE(exit) << c.what << ": still running";
    EXPECT_TRUE(exit->Succeeded()) << c.what << ": " << service.Stderr();
    EXPECT_FALSE(fs::exists(path)) << c.what << ": the socket file was left";
    EXPECT_TRUE(fs::is_empty(service.PipeDirectory())) << c.what << ": something was left in the pipe folder";
  }
}

}  // namespace
}  // namespace qv
