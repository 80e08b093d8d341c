// Test support for the pipe components: spinning the main thread's event loop
// while clients run on threads of their own, and raw clients that send
// exactly the bytes a test gives.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "components/pipe_frame.h"
#include "platform/named_pipe.h"

namespace qv::pipetest {

using Clock = std::chrono::steady_clock;

inline long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Runs the main thread's events (pipe events are delivered there) until
// `done` holds; false after timeout_ms.
inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 15000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

template <typename T>
T Await(std::future<T>& future, int timeout_ms = 15000) {
  const bool ready =
      WaitUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout_ms);
  if (!ready) throw std::runtime_error("a pipe client did not finish in time");
  return future.get();
}

struct RawOutcome {
  bool announced = false;               // an instance took the client
  std::optional<std::string> reply;     // the reply frame's bytes, when one came
  Clock::time_point announced_at{};
  Clock::time_point replied_at{};
};

// On a thread of its own: waits for an instance, writes `bytes`, then (unless
// `close_after_write`) reads one reply frame, raw.
inline std::future<RawOutcome> RawExchange(const std::string& path, std::string bytes,
                                           bool close_after_write = false) {
  return std::async(std::launch::async, [path, bytes = std::move(bytes), close_after_write] {
    RawOutcome outcome;
    auto connection = WaitForPipeInstance(path, 10000, nullptr);
    if (!connection) return outcome;
    outcome.announced = true;
    outcome.announced_at = Clock::now();
    if (!connection->WriteAll(bytes.data(), bytes.size(), 10000) || close_after_write) return outcome;
    char length[4];
    if (!connection->ReadExact(length, 4, 15000)) return outcome;
    std::string body(PipeFrame::DecodeLength(length) + 1, '\0');
    if (!connection->ReadExact(body.data(), body.size(), 15000)) return outcome;
    outcome.reply = std::string(length, 4) + body;
    outcome.replied_at = Clock::now();
    return outcome;
  });
}

}  // namespace qv::pipetest
