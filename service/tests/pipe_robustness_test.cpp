// The running QVService against bad pipe clients: cut and oversized frames,
// garbage, a client that stalls mid-frame and thousands of connections that
// come and go. The service must keep answering and leave both files intact.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "components/pipe_frame.h"
#include "platform/named_pipe.h"
#include "testing/pipe_request.h"
#include "testing/service_process.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::PipeRequest;
using testing::ReadFile;
using testing::ServiceProcess;
using testing::WriteFile;
using Clock = std::chrono::steady_clock;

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

  // Lengths beyond the request limit: closed at once, nothing read.
  for (const std::string& length : {"\xff\xff\xff\xff"s, "\x01\0\0\x01"s}) {
    auto connection = WaitForPipeInstance(Path(), 10000, nullptr);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->WriteAll(length.data(), length.size(), 10000));
    const auto start = Clock::now();
    char byte = 0;
    EXPECT_FALSE(connection->ReadExact(&byte, 1, 10000)) << "no reply to an oversized request";
    EXPECT_LT(Clock::now() - start, 4s) << "refused without waiting for the text";
  }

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

TEST_F(PipeRobustnessTest, StalledClientIsDroppedAndTheNextIsServed) {
  auto stalled = WaitForPipeInstance(Path(), 10000, nullptr);
  ASSERT_TRUE(stalled);
  const std::string part = "\x0a\0\0\0Get"s;
  ASSERT_TRUE(stalled->WriteAll(part.data(), part.size(), 10000));
  const auto stalled_at = Clock::now();

  // Meanwhile others wait their 2 s in vain and try again, until the stall
  // limit frees the pipe.
  std::optional<std::string> reply;
  while (!reply && Clock::now() - stalled_at < 20s) reply = PipeRequest(Path(), "GetAllTask");
  const auto served_after = Clock::now() - stalled_at;
  EXPECT_EQ(reply, tasks_reply_);
  EXPECT_GE(served_after, 4s) << "served while the stalled client held the pipe";
  EXPECT_LT(served_after, 15s);
  char byte = 0;
  EXPECT_FALSE(stalled->ReadExact(&byte, 1, 1000)) << "the stalled client gets no reply";
  ExpectServiceIntact();
}

}  // namespace
}  // namespace qv
