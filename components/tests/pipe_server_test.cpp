#include "components/pipe_server.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/tests/pipe_test_support.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using namespace std::string_literals;
using pipetest::Await;
using pipetest::Clock;
using pipetest::MsSince;
using pipetest::RawExchange;
using pipetest::WaitUntil;

std::string Frame(const std::string& text) { return PipeFrame::Encode(text); }

class PipeServerTest : public ::testing::Test {
 protected:
  PipeServerTest() {
    config_.pipe_directory = dir_.File("run");  // made by the server
    server_ = std::make_unique<TQLPipeServer>(config_);
    server_->SetPipeName("Quorvane");
  }

  // Replies "re:" + request; records requests and checks the thread.
  void Echo() {
    server_->SetOnEventServerReceive([this](TQLPipeServer* sender, const std::string& receive, std::string& reply) {
      EXPECT_EQ(sender, server_.get());
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
      EXPECT_EQ(reply, "") << "the reply starts empty";
      received_.push_back(receive);
      reply = "re:" + receive;
    });
  }

  std::string Path() const { return config_.pipe_directory + "/Quorvane"; }
  bool PipeExists() const { return std::filesystem::exists(Path()); }

  void StartAndWait() {
    ASSERT_TRUE(server_->StartListen());
    ASSERT_TRUE(WaitUntil([this] { return PipeExists(); }));
  }

  // One whole request through a raw client; the reply text, or nullopt.
  std::optional<std::string> RoundTrip(const std::string& text) {
    auto future = RawExchange(Path(), Frame(text));
    auto outcome = Await(future);
    if (!outcome.reply) return std::nullopt;
    return PipeFrame::TextOf(outcome.reply->data() + 4, outcome.reply->size() - 5);
  }

  testing::TempDir dir_;
  QvConfig config_;
  std::vector<std::string> received_;
  std::unique_ptr<TQLPipeServer> server_;
};

TEST_F(PipeServerTest, StartsWithTheDocumentedValues) {
  TQLPipeServer fresh(config_);
  EXPECT_EQ(fresh.PipeName(), "KTRPipeName");
  EXPECT_EQ(fresh.BufferSize(), 1024);
  EXPECT_FALSE(fresh.Active());
  EXPECT_EQ(fresh.MakeEventServerReceive("x"), "") << "no handler: empty reply";
}

TEST_F(PipeServerTest, RequestTextsReachTheHandlerOnTheMainThread) {
  Echo();
  StartAndWait();
  struct Case {
    const char* what;
    std::string bytes;
    std::string receive;
  } cases[] = {
      {"empty request", "\0\0\0\0\0"s, ""},
      {"plain text", Frame("GetAllTask"), "GetAllTask"},
      {"zero byte cuts the text", "\x05\0\0\0ab\0cd\0"s, "ab"},
      {"no zero byte within N: N bytes", "\x03\0\0\0abcX"s, "abc"},
  };
  for (const auto& c : cases) {
    auto future = RawExchange(Path(), c.bytes);
    const auto outcome = Await(future);
    ASSERT_TRUE(outcome.reply) << c.what;
    EXPECT_EQ(*outcome.reply, Frame("re:" + c.receive)) << c.what;
    ASSERT_FALSE(received_.empty());
    EXPECT_EQ(received_.back(), c.receive) << c.what;
  }
  EXPECT_EQ(received_.size(), std::size(cases));
}

TEST_F(PipeServerTest, NoHandlerGivesTheFiveByteEmptyFrame) {
  StartAndWait();
  for (const char* text : {"", "GetAllTask"}) {
    auto future = RawExchange(Path(), Frame(text));
    const auto outcome = Await(future);
    ASSERT_TRUE(outcome.reply);
    EXPECT_EQ(*outcome.reply, "\0\0\0\0\0"s);
  }
}

TEST_F(PipeServerTest, ClientLeavingMidRequestIsNotServedAndTheNextIs) {
  Echo();
  StartAndWait();
  for (const std::string& partial : {"\x05\0"s, "\x0a\0\0\0abc"s}) {
    auto future = RawExchange(Path(), partial, /*close_after_write=*/true);
    EXPECT_TRUE(Await(future).announced);
  }
  EXPECT_EQ(RoundTrip("next"), "re:next");
  EXPECT_EQ(received_, std::vector<std::string>{"next"});
}

TEST_F(PipeServerTest, TwoClientsNeverInterleave) {
  Echo();
  StartAndWait();
  std::promise<void> first_connected;
  auto first_connected_future = first_connected.get_future();
  // The first client sends its length, then pauses before its text.
  auto first = std::async(std::launch::async, [this, &first_connected] {
    pipetest::RawOutcome outcome;
    auto connection = WaitForPipeInstance(Path(), 10000, nullptr);
    first_connected.set_value();
    if (!connection) return outcome;
    outcome.announced = true;
    const std::string frame = Frame("first");
    connection->WriteAll(frame.data(), 4, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    connection->WriteAll(frame.data() + 4, frame.size() - 4, 5000);
    std::string reply(Frame("re:first").size(), '\0');
    if (connection->ReadExact(reply.data(), reply.size(), 15000)) outcome.reply = reply;
    outcome.replied_at = Clock::now();
    return outcome;  // closes only now
  });
  ASSERT_TRUE(WaitUntil([&] {
    return first_connected_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  auto second = RawExchange(Path(), Frame("second"));
  const auto first_outcome = Await(first);
  const auto second_outcome = Await(second);
  ASSERT_TRUE(first_outcome.reply && second_outcome.reply);
  EXPECT_EQ(*first_outcome.reply, Frame("re:first"));
  EXPECT_EQ(*second_outcome.reply, Frame("re:second"));
  EXPECT_GE(second_outcome.announced_at, first_outcome.replied_at)
      << "the second client was taken while the first was being served";
  EXPECT_EQ(received_, (std::vector<std::string>{"first", "second"}));
}

TEST_F(PipeServerTest, AfterStopListenOneMoreClientIsServedThenNone) {
  Echo();
  StartAndWait();
  ASSERT_TRUE(server_->StopListen());
  EXPECT_FALSE(server_->Active());
  EXPECT_TRUE(server_->StopListen()) << "a second StopListen is true as well";
  EXPECT_EQ(RoundTrip("last"), "re:last");
  ASSERT_TRUE(WaitUntil([this] { return !PipeExists(); })) << "the listener did not close the pipe";
  const auto start = Clock::now();
  EXPECT_FALSE(WaitForPipeInstance(Path(), 2000, nullptr));
  EXPECT_LT(MsSince(start), 500);
  EXPECT_EQ(received_, std::vector<std::string>{"last"});
}

TEST_F(PipeServerTest, StartListenTwiceStartsOneListener) {
  Echo();
  EXPECT_TRUE(server_->StartListen());
  EXPECT_TRUE(server_->StartListen());
  EXPECT_TRUE(server_->Active());
  ASSERT_TRUE(WaitUntil([this] { return PipeExists(); }));
  server_->StopListen();
  EXPECT_EQ(RoundTrip("one"), "re:one");
  // A second listener would keep the pipe open.
  EXPECT_TRUE(WaitUntil([this] { return !PipeExists(); }));
}

TEST_F(PipeServerTest, NewListenerWhileTheOldStillWaits) {
  Echo();
  StartAndWait();
  server_->StopListen();
  ASSERT_TRUE(server_->StartListen());
  EXPECT_TRUE(server_->Active());
  // The old listener takes at most one of these, the new one the rest.
  for (const char* text : {"a", "b", "c"}) EXPECT_EQ(RoundTrip(text), "re:" + std::string(text));
  EXPECT_TRUE(PipeExists());
  EXPECT_EQ(received_, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(PipeServerTest, PipeThatCannotBeMadeLeavesActiveAndIsRetried) {
  testing::WriteFile(config_.pipe_directory, "a file where the folder should be");
  Echo();
  EXPECT_TRUE(server_->StartListen());
  EXPECT_TRUE(server_->Active());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(WaitForPipeInstance(Path(), 2000, nullptr));
  EXPECT_TRUE(server_->StopListen());
  std::filesystem::remove(config_.pipe_directory);
  StartAndWait();
  EXPECT_EQ(RoundTrip("again"), "re:again");
}

TEST_F(PipeServerTest, DestroyedComponentServesNobody) {
  auto calls = std::make_shared<int>(0);
  server_->SetOnEventServerReceive([calls](TQLPipeServer*, const std::string&, std::string& reply) {
    ++*calls;
    reply = "served";
  });
  StartAndWait();
  server_.reset();
  auto future = RawExchange(Path(), Frame("anyone?"));
  const auto outcome = Await(future);
  EXPECT_FALSE(outcome.reply);
  EXPECT_EQ(*calls, 0);
  EXPECT_TRUE(WaitUntil([this] { return !PipeExists(); })) << "the listener did not end";
}

TEST_F(PipeServerTest, ThrowingHandlerEndsThatConnectionOnly) {
  server_->SetOnEventServerReceive([this](TQLPipeServer*, const std::string& receive, std::string& reply) {
    received_.push_back(receive);
    if (receive == "bad") throw std::runtime_error("handler failed");
    reply = "ok";
  });
  StartAndWait();
  EXPECT_EQ(RoundTrip("bad"), std::nullopt);
  EXPECT_EQ(RoundTrip("good"), "ok");
  EXPECT_EQ(received_, (std::vector<std::string>{"bad", "good"}));
}

TEST_F(PipeServerTest, ReplyFarLargerThanTheBufferArrivesWhole) {
  std::string big;
  for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) big += "line " + std::to_string(i) + "\r\n";
  server_->SetOnEventServerReceive([&big](TQLPipeServer*, const std::string&, std::string& reply) { reply = big; });
  server_->SetBufferSize(1024);
  StartAndWait();
  EXPECT_EQ(RoundTrip("GetAllTask"), big);
}

// Malformed and hostile clients: none reaches the handler, none stops the
// server answering the next one.
TEST_F(PipeServerTest, MalformedFramesNeverReachTheHandler) {
  Echo();
  StartAndWait();
  struct Case {
    const char* what;
    std::string bytes;
    bool close_after_write;
  } cases[] = {
      {"truncated length", "\x07\0"s, true},
      {"huge length", "\xff\xff\xff\xff"s, false},
      {"just over 16 MiB", "\x01\0\0\x01"s, false},
      {"garbage", "GARBAGE\x01\x02\x03 not a frame at all"s, false},
      {"truncated text", "\x10\0\0\0short"s, true},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    auto future = RawExchange(Path(), c.bytes, c.close_after_write);
    const auto outcome = Await(future);
    EXPECT_TRUE(outcome.announced) << c.what;
    EXPECT_FALSE(outcome.reply) << c.what;
    EXPECT_LT(MsSince(start), 2000) << c.what << ": the server did not drop it at once";
    EXPECT_EQ(RoundTrip("still there"), "re:still there") << c.what;
  }
  EXPECT_EQ(received_.size(), std::size(cases));
}

TEST_F(PipeServerTest, StalledClientIsDroppedAfterTheStallLimit) {
  Echo();
  StartAndWait();
  auto stalled = std::async(std::launch::async, [this] {
    auto connection = WaitForPipeInstance(Path(), 10000, nullptr);
    if (!connection) return -1L;
    connection->WriteAll("\x05\0", 2, 1000);
    const auto start = Clock::now();
    char byte;
    connection->ReadExact(&byte, 1, 20000);  // ends when the server drops us
    return MsSince(start);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto next = RawExchange(Path(), Frame("waiting"));
  const long stalled_for = Await(stalled, 20000);
  EXPECT_GE(stalled_for, TPipeListenThread::kStallMs - 500);
  EXPECT_LT(stalled_for, TPipeListenThread::kStallMs + 3000);
  const auto outcome = Await(next, 20000);
  ASSERT_TRUE(outcome.reply);
  EXPECT_EQ(*outcome.reply, Frame("re:waiting"));
  EXPECT_EQ(received_, std::vector<std::string>{"waiting"});
}

TEST_F(PipeServerTest, ClientThatNeverClosesHoldsTheInstanceOnlyForTheFlushTime) {
  Echo();
  StartAndWait();
  std::promise<Clock::time_point> replied;
  auto replied_future = replied.get_future();
  auto lingering = std::async(std::launch::async, [this, &replied] {
    auto connection = WaitForPipeInstance(Path(), 10000, nullptr);
    const std::string frame = Frame("linger");
    std::string reply(Frame("re:linger").size(), '\0');
    const bool ok = connection && connection->WriteAll(frame.data(), frame.size(), 5000) &&
                    connection->ReadExact(reply.data(), reply.size(), 15000);
    replied.set_value(ok ? Clock::now() : Clock::time_point{});
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));  // keeps its end open
  });
  ASSERT_TRUE(WaitUntil(
      [&] { return replied_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  const Clock::time_point replied_at = replied_future.get();
  ASSERT_NE(replied_at, Clock::time_point{});
  auto next = RawExchange(Path(), Frame("next"));
  const auto outcome = Await(next);
  ASSERT_TRUE(outcome.reply);
  const long held_ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(outcome.announced_at - replied_at).count());
  EXPECT_GE(held_ms, TPipeListenThread::kFlushMs - 200);
  EXPECT_LT(held_ms, TPipeListenThread::kFlushMs + 1500);
  Await(lingering);
}

TEST_F(PipeServerTest, ThousandsOfQuickConnections) {
  Echo();
  StartAndWait();
  int announced = 0;
  for (int i = 0; i < 3000; ++i) {
    // Half wait for the instance and leave; half leave before it is free.
    if (WaitForPipeInstance(Path(), i % 2 == 0 ? 5000 : 0, nullptr)) ++announced;
  }
  EXPECT_GE(announced, 1500);
  EXPECT_EQ(RoundTrip("after the storm"), "re:after the storm");
  EXPECT_EQ(received_, std::vector<std::string>{"after the storm"});
}

}  // namespace
}  // namespace qv
