// A fake network device for tests: a tiny HTTP server on 127.0.0.1 at a free
// port chosen by the system. It records every request (method, path with
// query, Authorization, Referer, body) and answers each path as programmed:
// a status, a page, a delay, an answer without end, or no answer at all. Each
// connection is served on a thread of its own and closed after one answer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::testing {

struct RecordedRequest {
  std::string method;
  std::string path;  // with its query
  std::string authorization;
  std::string referer;
  std::string body;
};

struct FakeResponse {
  int status = 200;
  std::string body = "<html>OK</html>";
  int delay_ms = 0;
  bool never_answer = false;  // keeps the connection open, silent, until the device stops
  // An answer that never ends, sent as fast as the client reads until it
  // hangs up or the device stops: `body` then filler (blanks and line ends)
  // with no Content-Length, or header lines so that the body never begins.
  enum class Endless { kNo, kBody, kHeaders };
  Endless endless = Endless::kNo;
};

class FakeHttpDevice {
 public:
  FakeHttpDevice();
  ~FakeHttpDevice();
  FakeHttpDevice(const FakeHttpDevice&) = delete;
  FakeHttpDevice& operator=(const FakeHttpDevice&) = delete;

  int port() const { return port_; }

  // The answer for `path` (with its query, as requested); others get 200.
  void SetResponse(const std::string& path, FakeResponse response);

  std::vector<RecordedRequest> Requests() const;

  // True when at least `count` requests arrived within `timeout`.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

  // The bytes of answers (status lines, headers, bodies) sent so far, on all
  // connections.
  std::uint64_t BytesSent() const { return bytes_sent_; }
  // True when at least `count` bytes were sent within `timeout`.
  bool WaitForBytesSent(std::uint64_t count, std::chrono::milliseconds timeout) const;

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool WaitWhileRunning(int fd, int ms);
  bool SendWhileRunning(int fd, std::string_view data);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> bytes_sent_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, FakeResponse> responses_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
};

// A loopback port that nobody listens on (bound, read, released), so a
// connection to it is refused.
int ClosedLoopbackPort();

}  // namespace qv::testing
