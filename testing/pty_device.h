// Test support: a pseudo-terminal pair whose far end (the master) plays a
// serial device. The code under test opens path() like a real port; the
// device records every byte it receives with the time it arrived, notes when
// the port is closed again, and may answer each carriage return.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qv::testing {

class PtyDevice {
 public:
  using Clock = std::chrono::steady_clock;
  struct Chunk {
    std::string bytes;
    Clock::time_point at;
  };
  // Given everything received up to and including a carriage return, returns
  // the device's answer (may be empty).
  using Responder = std::function<std::string(const std::string& received)>;

  explicit PtyDevice(Responder responder = {}) : responder_(std::move(responder)) {
    int slave = -1;
    char name[128] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    path_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Only the code under test keeps the port open, so its close shows up
    // as a hang-up on the master.
    ::close(slave);
    thread_ = std::thread([this] { Run(); });
  }
  ~PtyDevice() {
    stop_ = true;
    thread_.join();
    ::close(master_);
  }
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  const std::string& path() const { return path_; }

  std::string Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::vector<Chunk> Chunks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_;
  }
  // Waits until `count` bytes have arrived.
  bool WaitForBytes(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
  }
  // Waits until the port was opened and closed again; returns when it closed.
  std::optional<Clock::time_point> WaitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_at_.has_value(); });
    return closed_at_;
  }
  bool WasOpened() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
  }

 private:
  void Run() {
    bool open = false;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      int rc = ::poll(&p, 1, 20);
      if (rc < 0) continue;
      bool hung_up = (p.revents & POLLHUP) != 0;
      if ((p.revents & POLLIN) != 0) Drain();
      if (!hung_up && !open) {
        open = true;
        std::lock_guard<std::mutex> lock(mutex_);
        opened_ = true;
        closed_at_.reset();
      } else if (hung_up && open) {
        open = false;
        Drain();
        std::lock_guard<std::mutex> lock(mutex_);
        closed_at_ = Clock::now();
        changed_.notify_all();
      }
      // Without a slave the master reports a hang-up at once: do not spin.
      if (hung_up) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void Drain() {
    char buffer[512];
    for (;;) {
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      std::string bytes(buffer, static_cast<std::size_t>(n));
      std::string answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_ += bytes;
        chunks_.push_back({bytes, Clock::now()});
        if (responder_ && bytes.find('\r') != std::string::npos) answer = responder_(received_);
        changed_.notify_all();
      }
      if (!answer.empty()) {
        [[maybe_unused]] ssize_t w = ::write(master_, answer.data(), answer.size());
      }
    }
  }

  Responder responder_;
  int master_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  std::vector<Chunk> chunks_;
  bool opened_ = false;
  std::optional<Clock::time_point> closed_at_;
  std::thread thread_;
};

}  // namespace qv::testing
