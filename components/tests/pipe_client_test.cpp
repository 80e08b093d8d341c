/*
 * Tests TQLPipeClient against a real TQLPipeServer on a pipe in a temporary directory. The fixture
 * links both by the same pipe name. The server records each request and answers "re:" plus the
 * request, or an empty reply to an empty request. The client handler records each reply with the
 * request it answers and its note. The tests cover these cases: no server, a pipe with no free
 * instance, empty and very large replies, commands sent from inside the reply event, replies in
 * any order or lost, and a client destroyed before its reply arrives.
 */
#include "components/pipe_client.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "components/pipe_server.h"
#include "components/tests/pipe_test_support.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using pipetest::Clock;
using pipetest::MsSince;
using pipetest::WaitUntil;

// Server and client share config_, so both resolve the same pipe under the temporary directory's
// "run" folder.
class PipeClientTest : public ::testing::Test {
 protected:
  PipeClientTest() {
    config_.pipe_directory = dir_.File("run");
    server_ = std::make_unique<TQLPipeServer>(config_);
    server_->SetPipeName("Quorvane");
    // Echo handler; an empty request gets an empty reply, so the empty-text test can check that an
    // empty reply still raises one event.
    server_->SetOnEventServerReceive([this](TQLPipeServer*, const std::string& receive, std::string& reply) {
      requests_.push_back(receive);
      reply = receive.empty() ? "" : "re:" + receive;
    });
    client_ = std::make_unique<TQLPipeClient>(config_);
    client_->SetPipeName("Quorvane");
    // Also checks that every reply event runs on the main thread and names this client as sender.
    client_->SetOnEventClientReceive(
        [this](TQLPipeClient* sender, const std::string& str_read, const std::string& str_sent,
               const std::string& str_note) {
          EXPECT_EQ(sender, client_.get());
          EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
          replies_.push_back(str_read);
          answered_.push_back(str_sent);
          notes_.push_back(str_note);
        });
  }

  // After StartListen returns, the pipe file must already exist, so clients can connect without a
  // further wait.
  void StartServer() {
    ASSERT_TRUE(server_->StartListen());
    ASSERT_TRUE(std::filesystem::exists(server_->PipePath()));
  }

  testing::TempDir dir_;
  QvConfig config_;
  std::vector<std::string> requests_;
  std::vector<std::string> replies_;
  std::vector<std::string> answered_;  // the request of each reply
  std::vector<std::string> notes_;     // the note sent with that request
  std::unique_ptr<TQLPipeServer> server_;
  std::unique_ptr<TQLPipeClient> client_;
};

TEST_F(PipeClientTest, StartsWithTheDocumentedValues) {
  TQLPipeClient fresh(config_);
  EXPECT_EQ(fresh.PipeName(), "KTRPipeName");
  fresh.MakeEventClientReceive("nobody listens", "nobody asked", "no note");  // no handler: nothing happens
}

// No listener exists, so SendString must fail well within 500 ms rather than wait for an instance;
// running events afterwards proves no reply event was queued.
TEST_F(PipeClientTest, FailsAtOnceWithoutService) {
  const auto start = Clock::now();
  EXPECT_FALSE(client_->SendString("GetAllTask"));
  EXPECT_LT(MsSince(start), 500);
  QCoreApplication::processEvents();
  EXPECT_TRUE(replies_.empty());
}

// A pipe whose instances take no client (here: one made directly and never
// waited on) leaves the client waiting its 2000 ms, then SendString fails.
TEST_F(PipeClientTest, FailsAfterTheWaitWhenNoInstanceIsFree) {
  std::string error;
  // A pipe instance made directly and never served, with a peer policy from
  // MakePeerPolicy("sudo").
  auto busy = PipeInstance::Create(server_->PipePath(), MakePeerPolicy("sudo"), &error);
  ASSERT_TRUE(busy) << error;
  const auto start = Clock::now();
  EXPECT_FALSE(client_->SendString("GetAllTask"));
  const long waited = MsSince(start);
  // The lower bound leaves 200 ms of slack under the 2000 ms wait; the upper bound catches a wait
  // that hangs.
  EXPECT_GE(waited, 1800);
  EXPECT_LT(waited, 10000);
  // Once a listener serves the pipe the next command goes through.
  StartServer();
  ASSERT_TRUE(client_->SendString("GetAllTask"));
  ASSERT_TRUE(WaitUntil([this] { return !replies_.empty(); }));
  EXPECT_EQ(replies_, std::vector<std::string>{"re:GetAllTask"});
  EXPECT_EQ(requests_, std::vector<std::string>{"GetAllTask"});
}

TEST_F(PipeClientTest, EmptyTextAndEmptyReplyMakeOneEvent) {
  StartServer();
  ASSERT_TRUE(client_->SendString(""));
  ASSERT_TRUE(WaitUntil([this] { return !replies_.empty(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(requests_, std::vector<std::string>{""});
  EXPECT_EQ(replies_, std::vector<std::string>{""});
}

TEST_F(PipeClientTest, LongMultiLineReplyArrivesWholeInOneEvent) {
  std::string big;
  // Builds a reply of at least 2 MiB from numbered tab-separated lines, far beyond any single
  // read.
  for (int i = 0; big.size() < 2 * 1024 * 1024; ++i) big += "7\t0\tTask " + std::to_string(i) + "\r\n";
  server_->SetOnEventServerReceive([&big](TQLPipeServer*, const std::string&, std::string& reply) { reply = big; });
  StartServer();
  ASSERT_TRUE(client_->SendString("GetAllTask"));
  ASSERT_TRUE(WaitUntil([this] { return !replies_.empty(); }));
  // The pause and extra event run give a second, split event time to arrive, so a size of one
  // proves the reply came whole.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  QCoreApplication::processEvents();
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0], big);
}

TEST_F(PipeClientTest, CommandsSentFromTheReplyEventAreEachAnswered) {
  StartServer();
  client_->SetOnEventClientReceive([this](TQLPipeClient* sender, const std::string& str_read, const std::string&,
                                          const std::string&) {
    replies_.push_back(str_read);
    // Each reply event sends the next command until five replies exist: cmd0 gives reply 1, which
    // sends cmd1, and so on through cmd4.
    if (replies_.size() < 5) {
      EXPECT_TRUE(sender->SendString("cmd" + std::to_string(replies_.size())));
    }
  });
  ASSERT_TRUE(client_->SendString("cmd0"));
  ASSERT_TRUE(WaitUntil([this] { return replies_.size() == 5; }));
  EXPECT_EQ(replies_, (std::vector<std::string>{"re:cmd0", "re:cmd1", "re:cmd2", "re:cmd3", "re:cmd4"}));
}

TEST_F(PipeClientTest, EachReplyComesWithTheRequestItAnswersAndItsNoteWhateverTheOrderOrALostOne) {
  // "lost" is taken and its connection ends without a reply.
  server_->SetOnEventServerReceive([this](TQLPipeServer*, const std::string& receive, std::string& reply) {
    requests_.push_back(receive);
    // The throw leaves "lost" recorded as a request but answered by nothing.
    if (receive == "lost") throw std::runtime_error("no reply");
    reply = "re:" + receive;
  });
  StartServer();
  // Sent one after another without waiting: the replies come in any order.
  // The two "a" differ by their notes only.
  const std::pair<const char*, const char*> sent[] = {{"a", "a first"}, {"lost", "lost"}, {"a", "a second"},
                                                      {"b", ""}, {"c", "c"}};
  for (const auto& [request, note] : sent) ASSERT_TRUE(client_->SendString(request, note)) << request;
  // Four replies for five requests: only "lost" goes unanswered.
  ASSERT_TRUE(WaitUntil([this] { return replies_.size() == 4 && requests_.size() == 5; }));
  // One more command after the lost one must still be answered, and the fifth reply must be its
  // own.
  ASSERT_TRUE(client_->SendString("last"));
  ASSERT_TRUE(WaitUntil([this] { return replies_.size() == 5; }));
  ASSERT_EQ(answered_.size(), replies_.size());
  ASSERT_EQ(notes_.size(), replies_.size());
  std::vector<std::string> answered;
  for (std::size_t i = 0; i < replies_.size(); ++i) {
    // Each reply is checked against the request recorded beside it, so a mismatch in the pairing
    // shows even when the order varies.
    EXPECT_EQ(replies_[i], "re:" + answered_[i]);
    answered.push_back(answered_[i] + "|" + notes_[i]);
  }
  // Sorting removes the arrival order; the notes tell the two "a" requests apart.
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, (std::vector<std::string>{"a|a first", "a|a second", "b|", "c|c", "last|"}));
  // The notes never went down the pipe.
  std::sort(requests_.begin(), requests_.end());
  EXPECT_EQ(requests_, (std::vector<std::string>{"a", "a", "b", "c", "last", "lost"}));
}

TEST_F(PipeClientTest, DestroyedClientReceivesNothing) {
  // A shared counter outlives both the client and its handler, so it can be read after client_ is
  // reset.
  auto events = std::make_shared<int>(0);
  client_->SetOnEventClientReceive(
      [events](TQLPipeClient*, const std::string&, const std::string&, const std::string&) { ++*events; });
  StartServer();
  ASSERT_TRUE(client_->SendString("GetAllTask"));
  // The client is destroyed while its reply may still be on its way.
  client_.reset();
  ASSERT_TRUE(WaitUntil([this] { return !requests_.empty(); })) << "the request was not sent";
  // Give the send thread time to read the reply and try to deliver it.
  const auto start = Clock::now();
  // Waits a fixed 500 ms; the condition only ends the wait once that time has passed.
  WaitUntil([&] { return MsSince(start) > 500; });
  EXPECT_EQ(*events, 0);
}

}  // namespace
}  // namespace qv
