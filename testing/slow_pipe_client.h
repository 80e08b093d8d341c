// Test support: a pipe client that takes its time. On a thread of its own it
// waits for an instance, then writes its bytes one at a time, `interval`
// apart (none: it stays silent), then reads one reply frame. It records when
// things happened, so tests can compare the order of events across clients.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "components/pipe_frame.h"
#include "platform/named_pipe.h"

namespace qv::testing {

class SlowPipeClient {
 public:
  using Clock = std::chrono::steady_clock;

  struct Outcome {
    bool announced = false;            // an instance took it
    std::optional<std::string> reply;  // the reply text, when one came
    bool left = false;                 // it closed its end itself (Leave)
    Clock::time_point announced_at{};
    // When the exchange ended: the reply was read, the server closed the
    // connection, or the client left (taken just before it closed).
    Clock::time_point ended_at{};
  };

  SlowPipeClient(std::string path, std::string bytes, std::chrono::milliseconds interval)
      : path_(std::move(path)), bytes_(std::move(bytes)), interval_(interval), thread_([this] { Run(); }) {}
  ~SlowPipeClient() {
    Leave();
    thread_.join();
  }
  SlowPipeClient(const SlowPipeClient&) = delete;
  SlowPipeClient& operator=(const SlowPipeClient&) = delete;

  // Waits until an instance took the client or its wait failed; true when taken.
  bool WaitAnnounced(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return waited_; });
    return outcome_.announced;
  }

  // Closes its end at the next chance while it is still writing (within 50 ms).
  void Leave() { leave_ = true; }

  // Whether the exchange has ended (Result would not wait).
  bool Ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }

  // Waits for the exchange to end and returns what happened.
  Outcome Result() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    return outcome_;
  }

 private:
  void Run() {
    Outcome outcome;
    auto connection = WaitForPipeInstance(path_, 10000, nullptr);
    outcome.announced = connection != nullptr;
    outcome.announced_at = Clock::now();
    Publish(outcome, /*done=*/false);
    if (connection) Exchange(*connection, &outcome);
    if (outcome.ended_at == Clock::time_point{}) outcome.ended_at = Clock::now();
    Publish(outcome, /*done=*/true);
  }

  void Exchange(PipeConnection& connection, Outcome* outcome) {
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      if (i > 0 && !Pause(connection, outcome)) return;
      if (!connection.WriteAll(&bytes_[i], 1, 10000)) return;
    }
    std::string reply;
    if (ReadFrame(connection, 1u << 30, 30000, &reply) == FrameRead::kOk) outcome->reply = std::move(reply);
  }

  // Waits one interval, watching for the server closing the connection and
  // for Leave. False when the exchange ended meanwhile.
  bool Pause(PipeConnection& connection, Outcome* outcome) {
    const auto until = Clock::now() + interval_;
    while (Clock::now() < until) {
      if (leave_) {
        outcome->left = true;
        outcome->ended_at = Clock::now();
        connection.Close();
        return false;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (connection.WaitForPeerCloseOrWrite(static_cast<int>(std::min<std::int64_t>(50, std::max<std::int64_t>(left, 1))))) {
        return false;  // dropped by the server
      }
    }
    return true;
  }

  void Publish(const Outcome& outcome, bool done) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      outcome_ = outcome;
      waited_ = true;
      done_ = done;
    }
    changed_.notify_all();
  }

  const std::string path_;
  const std::string bytes_;
  const std::chrono::milliseconds interval_;
  std::atomic<bool> leave_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waited_ = false;
  bool done_ = false;
  Outcome outcome_;
  std::thread thread_;  // last: starts once everything above is made
};

}  // namespace qv::testing
