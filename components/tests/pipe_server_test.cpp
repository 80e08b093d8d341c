#include "components/pipe_server.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/tests/pipe_test_support.h"
#include "testing/slow_pipe_client.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using namespace std::string_literals;
using pipetest::Await;
using pipetest::Clock;
using pipetest::MsSince;
using pipetest::RawExchange;
using pipetest::WaitUntil;
using testing::SlowPipeClient;
using namespace std::chrono_literals;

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

  // The pipe takes connections as soon as StartListen returns.
  void StartAndWait() {
    ASSERT_TRUE(server_->StartListen());
    ASSERT_TRUE(PipeExists());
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

// A client that pauses in the middle of its request holds up nobody: a
// second client is taken and answered meanwhile; the first is answered when
// its request is whole. The handler sees each request whole, in the order in
// which they became whole.
TEST_F(PipeServerTest, PausingClientDelaysNobodyAndRequestsReachTheHandlerWhole) {
  Echo();
  StartAndWait();
  std::promise<void> second_answered;
  auto second_answered_future = second_answered.get_future();
  auto first = std::async(std::launch::async, [this, &second_answered_future] {
    pipetest::RawOutcome outcome;
    auto connection = WaitForPipeInstance(Path(), 10000, nullptr);
    if (!connection) return outcome;
    outcome.announced = true;
    const std::string frame = Frame("first");
    connection->WriteAll(frame.data(), 6, 5000);  // the length and one byte of the text
    second_answered_future.wait_for(10s);
    connection->WriteAll(frame.data() + 6, frame.size() - 6, 5000);
    std::string reply(Frame("re:first").size(), '\0');
    if (connection->ReadExact(reply.data(), reply.size(), 15000)) outcome.reply = reply;
    outcome.replied_at = Clock::now();
    return outcome;
  });
  auto second = RawExchange(Path(), Frame("second"));
  const auto second_outcome = Await(second);
  second_answered.set_value();
  const auto first_outcome = Await(first);
  ASSERT_TRUE(first_outcome.reply && second_outcome.reply);
  EXPECT_EQ(*first_outcome.reply, Frame("re:first"));
  EXPECT_EQ(*second_outcome.reply, Frame("re:second"));
  EXPECT_LT(second_outcome.replied_at, first_outcome.replied_at);
  EXPECT_EQ(received_, (std::vector<std::string>{"second", "first"}));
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

// The listener serves one more client after a stop however early the stop
// comes: even before its thread has had a chance to run.
TEST_F(PipeServerTest, StopRightAfterStartStillServesOneMoreClient) {
  Echo();
  ASSERT_TRUE(server_->StartListen());
  ASSERT_TRUE(server_->StopListen());
  EXPECT_TRUE(PipeExists());
  EXPECT_EQ(RoundTrip("last"), "re:last");
  ASSERT_TRUE(WaitUntil([this] { return !PipeExists(); })) << "the listener did not close the pipe";
  EXPECT_FALSE(WaitForPipeInstance(Path(), 2000, nullptr));
  EXPECT_EQ(received_, std::vector<std::string>{"last"});
}

TEST_F(PipeServerTest, StartListenTwiceStartsOneListener) {
  Echo();
  EXPECT_TRUE(server_->StartListen());
  EXPECT_TRUE(server_->StartListen());
  EXPECT_TRUE(server_->Active());
  ASSERT_TRUE(PipeExists());
  server_->StopListen();
  EXPECT_EQ(RoundTrip("one"), "re:one");
  // A second listener would keep the pipe open.
  EXPECT_TRUE(WaitUntil([this] { return !PipeExists(); }));
}

// The new listener holds the pipe from the moment StartListen returns, so the
// old one ending after its last client never takes the pipe away.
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

// However the listener is stopped and started, the component has one: after
// the last stop it serves exactly one more client, then the pipe goes.
// 'r' StartListen, 'p' StopListen, 'c' a client that is answered.
TEST_F(PipeServerTest, StopsAndStartsInAnyOrderLeaveOneListener) {
  std::string forty_pauses = "r";
  for (int i = 0; i < 40; ++i) forty_pauses += "pr";
  const struct {
    const char* what;
    std::string steps;  // every sequence ends in a stop
  } cases[] = {
      {"forty stops and starts with no client between", forty_pauses + "p"},
      {"starts and stops twice in a row", "rrpprp"},
      {"clients between stops and starts", "rcprcprcp"},
      {"the one more client comes before the next start", "rpcrcp"},
  };
  for (const auto& c : cases) {
    server_ = std::make_unique<TQLPipeServer>(config_);
    server_->SetPipeName("Quorvane");
    Echo();
    received_.clear();
    std::size_t clients = 0;
    for (const char step : c.steps) {
      if (step == 'r') {
        EXPECT_TRUE(server_->StartListen());
      }
      if (step == 'p') {
        EXPECT_TRUE(server_->StopListen());
      }
      if (step == 'c') {
        EXPECT_EQ(RoundTrip("client"), "re:client") << c.what;
        ++clients;
      }
    }
    std::size_t after_stop = 0;
    for (int i = 0; i < 3; ++i) {
      if (RoundTrip("after the stop")) ++after_stop;
    }
    EXPECT_EQ(after_stop, 1u) << c.what;
    EXPECT_TRUE(WaitUntil([this] { return !PipeExists(); })) << c.what << ": the pipe stayed";
    EXPECT_EQ(received_.size(), clients + 1) << c.what;
  }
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

// A published reply is sent by the listener thread itself: it comes while
// the main thread runs no events, and only for the exact request text.
TEST_F(PipeServerTest, PublishedRepliesAnswerWithoutTheMainThread) {
  Echo();
  StartAndWait();
  server_->PublishReply("list", std::make_shared<const ReadyReply>(ReadyReply{"the ", "", "list"}));
  // Waited for without running events: an answer from the handler could not come.
  const auto reply_without_events = [this](const std::string& text) -> std::optional<std::string> {
    auto future = RawExchange(Path(), Frame(text));
    if (future.wait_for(15s) != std::future_status::ready) return std::nullopt;
    const auto outcome = future.get();
    if (!outcome.reply) return std::nullopt;
    return PipeFrame::TextOf(outcome.reply->data() + 4, outcome.reply->size() - 5);
  };
  EXPECT_EQ(reply_without_events("list"), "the list") << "its texts one after another";
  server_->PublishReply("list", std::make_shared<const ReadyReply>(ReadyReply{"the new list"}));
  EXPECT_EQ(reply_without_events("list"), "the new list") << "a second publication replaces the first";
  EXPECT_TRUE(received_.empty());

  for (const char* other : {"List", "list,", "lis", ""}) {
    EXPECT_EQ(RoundTrip(other), "re:"s + other) << "not the published text: the handler answers";
  }
  server_->WithdrawReplies();
  EXPECT_EQ(RoundTrip("list"), "re:list");
  EXPECT_EQ(received_, (std::vector<std::string>{"List", "list,", "lis", "", "list"}));
}

// An event may publish the reply it leaves, for its request's exact text.
TEST_F(PipeServerTest, EventPublishesItsOwnReplyForThatRequestText) {
  server_->SetOnEventServerReceive([this](TQLPipeServer* sender, const std::string& receive, std::string& reply) {
    received_.push_back(receive);
    reply = "answer " + std::to_string(received_.size());
    if (receive.starts_with("keep")) sender->PublishEventReply();
  });
  StartAndWait();
  EXPECT_EQ(RoundTrip("keep me"), "answer 1");
  EXPECT_EQ(RoundTrip("keep me"), "answer 1") << "the published reply, the event not run again";
  EXPECT_EQ(RoundTrip("keep"), "answer 2") << "another text reaches the event";
  EXPECT_EQ(RoundTrip("other"), "answer 3");
  EXPECT_EQ(RoundTrip("other"), "answer 4") << "an unpublished reply is made anew";
  EXPECT_EQ(RoundTrip("keep me"), "answer 1");
  EXPECT_EQ(RoundTrip("keep"), "answer 2");
  server_->WithdrawReplies();
  EXPECT_EQ(RoundTrip("keep me"), "answer 5");
  EXPECT_EQ(received_, (std::vector<std::string>{"keep me", "keep", "other", "other", "keep me"}));
}

// Destroying the component closes the pipe at once (its file goes), and a
// client it had already taken reaches no handler and gets no reply.
TEST_F(PipeServerTest, DestroyedComponentServesNobody) {
  auto calls = std::make_shared<int>(0);
  server_->SetOnEventServerReceive([calls](TQLPipeServer*, const std::string&, std::string& reply) {
    ++*calls;
    reply = "served";
  });
  StartAndWait();
  server_->PublishReply("anyone?", std::make_shared<const ReadyReply>(ReadyReply{"published"}));
  auto taken = WaitForPipeInstance(Path(), 10000, nullptr);
  ASSERT_TRUE(taken);
  server_.reset();
  EXPECT_FALSE(PipeExists()) << "the socket file outlived the component";
  EXPECT_FALSE(WaitForPipeInstance(Path(), 2000, nullptr));
  const std::string frame = Frame("anyone?");
  ASSERT_TRUE(taken->WriteAll(frame.data(), frame.size(), 5000));
  auto read = std::async(std::launch::async, [&] {
    std::string reply;
    return ReadFrame(*taken, 1024, 15000, &reply);
  });
  EXPECT_NE(Await(read), FrameRead::kOk);
  EXPECT_EQ(*calls, 0);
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
// server answering the next one, and a frame that can never be served is
// dropped at once, not at the stall limit (as a silent client beside them is).
TEST_F(PipeServerTest, MalformedFramesNeverReachTheHandler) {
  Echo();
  StartAndWait();
  SlowPipeClient silent(Path(), "", 1ms);
  ASSERT_TRUE(silent.WaitAnnounced());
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
  Clock::time_point last_dropped{};
  for (const auto& c : cases) {
    auto future = RawExchange(Path(), c.bytes, c.close_after_write);
    const auto outcome = Await(future);
    last_dropped = Clock::now();
    EXPECT_TRUE(outcome.announced) << c.what;
    EXPECT_FALSE(outcome.reply) << c.what;
    EXPECT_EQ(RoundTrip("still there"), "re:still there") << c.what;
  }
  const auto silent_outcome = silent.Result();
  EXPECT_FALSE(silent_outcome.reply);
  EXPECT_LT(last_dropped, silent_outcome.ended_at) << "a bad frame waited for the stall limit";
  EXPECT_EQ(received_.size(), std::size(cases));
}

// A client that stops in the middle of its request is dropped after the
// stall limit; a client that keeps trickling is dropped at the deadline.
// Others are answered meanwhile, before either is dropped.
TEST_F(PipeServerTest, StalledAndTricklingClientsAreDroppedAndDelayNobody) {
  Echo();
  StartAndWait();
  // The length and two bytes of the text, then silence.
  SlowPipeClient stalled(Path(), "\x05\0\0\0ab"s, 1ms);
  // A byte a second, far under the stall limit, of a request that would take
  // longer than the deadline.
  const std::string long_text(TPipeListenThread::kDeadlineMs / 1000 + 10, 'x');
  SlowPipeClient trickling(Path(), Frame(long_text), 1s);
  ASSERT_TRUE(stalled.WaitAnnounced() && trickling.WaitAnnounced());
  EXPECT_EQ(RoundTrip("meanwhile"), "re:meanwhile");
  const auto answered_at = Clock::now();

  const auto stalled_outcome = stalled.Result();
  EXPECT_FALSE(stalled_outcome.reply);
  EXPECT_FALSE(stalled_outcome.left);
  EXPECT_LT(answered_at, stalled_outcome.ended_at);
  EXPECT_GE(stalled_outcome.ended_at - stalled_outcome.announced_at,
            std::chrono::milliseconds(TPipeListenThread::kStallMs - 500));

  const auto trickling_outcome = trickling.Result();
  EXPECT_FALSE(trickling_outcome.reply);
  EXPECT_FALSE(trickling_outcome.left) << "the whole request was sent: no deadline";
  EXPECT_GE(trickling_outcome.ended_at - trickling_outcome.announced_at,
            std::chrono::milliseconds(TPipeListenThread::kDeadlineMs - 500));
  EXPECT_EQ(received_, std::vector<std::string>{"meanwhile"});
}

// A client that keeps its end open after the reply is let go after the flush
// time; it holds up nobody meanwhile, whether the event answered it or a
// published reply did (sent before the wait for the next client passes on).
TEST_F(PipeServerTest, ClientThatNeverClosesIsLetGoAfterTheFlushTimeAndDelaysNobody) {
  Echo();
  StartAndWait();
  server_->PublishReply("list", std::make_shared<const ReadyReply>(ReadyReply{"the list"}));
  const std::pair<std::string, std::string> cases[] = {{"linger", "re:linger"}, {"list", "the list"}};
  for (const auto& [request, expected] : cases) {
    auto connection = WaitForPipeInstance(Path(), 10000, nullptr);
    ASSERT_TRUE(connection);
    const std::string frame = Frame(request);
    std::string reply;
    ASSERT_TRUE(connection->WriteAll(frame.data(), frame.size(), 5000));
    auto read = std::async(std::launch::async, [&] { return ReadFrame(*connection, 1024, 15000, &reply); });
    ASSERT_EQ(Await(read), FrameRead::kOk) << request;
    const auto replied_at = Clock::now();
    EXPECT_EQ(reply, expected);

    EXPECT_EQ(RoundTrip("list"), "the list") << request;
    EXPECT_EQ(RoundTrip("next"), "re:next") << request;
    const auto others_answered_at = Clock::now();
    auto let_go = std::async(std::launch::async, [&] {
      char byte;
      connection->ReadExact(&byte, 1, 15000);  // ends when the server closes its end
      return Clock::now();
    });
    const auto let_go_at = Await(let_go);
    EXPECT_LT(others_answered_at, let_go_at) << request;
    EXPECT_GE(let_go_at - replied_at, std::chrono::milliseconds(TPipeListenThread::kFlushMs - 200)) << request;
  }
}

// Every connection slot held by a client that is still sending: the next
// client is not taken until one of them leaves.
TEST_F(PipeServerTest, AtMostTheConnectionLimitIsHeldAtOnce) {
  Echo();
  StartAndWait();
  std::vector<std::unique_ptr<SlowPipeClient>> holders;
  const std::string frame = Frame(std::string(TPipeListenThread::kDeadlineMs / 1000 + 10, 'h'));
  for (int i = 0; i < TPipeListenThread::kMaxConnections; ++i) {
    holders.push_back(std::make_unique<SlowPipeClient>(Path(), frame, 1s));
  }
  for (auto& holder : holders) ASSERT_TRUE(holder->WaitAnnounced());
  auto extra = RawExchange(Path(), Frame("extra"));
  // Time for the extra client to be taken if the limit did not hold.
  std::this_thread::sleep_for(300ms);
  holders[0]->Leave();
  const auto left = holders[0]->Result();
  ASSERT_TRUE(left.left);
  const auto outcome = Await(extra);
  ASSERT_TRUE(outcome.reply);
  EXPECT_EQ(*outcome.reply, Frame("re:extra"));
  EXPECT_GT(outcome.announced_at, left.ended_at) << "taken while every slot was held";
  for (auto& holder : holders) holder->Leave();
  EXPECT_EQ(received_, std::vector<std::string>{"extra"});
}

// Requests beyond everyday size share a bounded budget: with it spent by
// clients that announced the largest request and fell silent, one more such
// client is dropped at once, while the others are held until the stall limit
// and everyday requests go on being answered. Their bytes come back.
TEST_F(PipeServerTest, LargeRequestsShareABoundedBudget) {
  Echo();
  StartAndWait();
  const auto length = PipeFrame::EncodeLength(TPipeListenThread::kMaxRequestLength);
  const std::string announce(length.begin(), length.end());
  constexpr auto kHeld = TPipeListenThread::kMaxRequestBytesHeld / TPipeListenThread::kMaxRequestLength;
  // Taken first, it is dropped at the stall limit before any of the others.
  SlowPipeClient silent(Path(), "", 1ms);
  ASSERT_TRUE(silent.WaitAnnounced());
  std::vector<std::unique_ptr<SlowPipeClient>> large;
  for (std::uint64_t i = 0; i < kHeld + 1; ++i) {
    large.push_back(std::make_unique<SlowPipeClient>(Path(), announce, 1ms));
  }
  const auto ended = [&large] {
    return std::count_if(large.begin(), large.end(), [](const auto& client) { return client->Ended(); });
  };
  ASSERT_TRUE(WaitUntil([&] { return ended() > 0; }));
  EXPECT_EQ(ended(), 1) << "more than one large request was turned away";
  EXPECT_EQ(RoundTrip("small"), "re:small");

  std::vector<SlowPipeClient::Outcome> outcomes;
  for (const auto& client : large) outcomes.push_back(client->Result());
  std::sort(outcomes.begin(), outcomes.end(),
            [](const auto& a, const auto& b) { return a.ended_at < b.ended_at; });
  EXPECT_LT(outcomes[0].ended_at, silent.Result().ended_at) << "no large request was turned away at once";
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_TRUE(outcomes[i].announced);
    EXPECT_FALSE(outcomes[i].reply);
    if (i > 0) {
      EXPECT_GE(outcomes[i].ended_at - outcomes[i].announced_at,
                std::chrono::milliseconds(TPipeListenThread::kStallMs - 500))
          << "a large request within the budget was not held";
    }
  }

  // Dropped at the stall limit, the held ones gave their bytes back.
  const std::string big(TPipeListenThread::kSmallRequestLength * 16, 'b');
  EXPECT_EQ(RoundTrip(big), "re:" + big);
  EXPECT_EQ(received_, (std::vector<std::string>{"small", big}));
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
