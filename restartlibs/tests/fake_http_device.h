// A fake network device for tests: a tiny HTTP server on 127.0.0.1 at a free
// port chosen by the system. It records every request (method, path with
// query, Authorization, Referer, body) and answers each path as programmed:
// a status, a page, a delay, or no answer at all. Each connection is served
// on a thread of its own and closed after one answer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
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

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool WaitWhileRunning(int fd, int ms);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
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
