/*
 * Implements the fake device. The constructor binds a loopback socket to a port the system picks
 * and starts an accept thread, which gives each connection a Serve thread of its own. Serve reads
 * one request (its headers plus Content-Length bytes of body), records it under the mutex and
 * wakes WaitForRequests. It then answers with the response programmed for the path. Every loop
 * polls the atomic stopping_ flag every 20 ms or so, which lets the destructor set it and join all
 * threads; only the accept thread adds to connections_ before that join.
 */
#include "restartlibs/tests/fake_http_device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace qv::testing {
namespace {

// Port 0 lets the system pick a free port; PortOf reads which one it chose.
int BindLoopback() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("bind failed");
  }
  return fd;
}

// ntohs turns the port from network byte order into host order.
int PortOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// Header names are compared in lower case, since HTTP header names ignore case.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The port is released right after binding, so nothing listens there unless something else claims
// it later.
int ClosedLoopbackPort() {
  const int fd = BindLoopback();
  const int port = PortOf(fd);
  close(fd);
  return port;
}

// The port is read after listen, so port() is valid before the first connection arrives.
FakeHttpDevice::FakeHttpDevice() {
  listen_fd_ = BindLoopback();
  if (listen(listen_fd_, 16) != 0) {
    close(listen_fd_);
    throw std::runtime_error("listen failed");
  }
  port_ = PortOf(listen_fd_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Setting stopping_ first ends the accept loop and every Serve loop within about one 20 ms poll.
// The acceptor is joined before connections_ is walked, because only that thread adds to it.
FakeHttpDevice::~FakeHttpDevice() {
  stopping_ = true;
  acceptor_.join();
  for (std::thread& t : connections_) t.join();
  close(listen_fd_);
}

void FakeHttpDevice::SetResponse(const std::string& path, FakeResponse response) {
  std::lock_guard lock(mutex_);
  responses_[path] = std::move(response);
}

std::vector<RecordedRequest> FakeHttpDevice::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// The predicate also covers a count reached before the wait begins, and spurious wake-ups.
bool FakeHttpDevice::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Polls the atomic counter every 5 ms, because arrived_ is signalled only for requests.
bool FakeHttpDevice::WaitForBytesSent(std::uint64_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes_sent_ < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void FakeHttpDevice::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 20 ms poll time-out keeps the loop checking stopping_ even when no client connects.
    if (poll(&p, 1, 20) <= 0) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

// Waits `ms` (or forever when negative) while the device runs and the client
// keeps its end open; false when the device stops or the client hangs up.
bool FakeHttpDevice::WaitWhileRunning(int fd, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping_) {
    if (ms >= 0 && std::chrono::steady_clock::now() >= end) return true;
    // POLLRDHUP reports the client's hang-up without reading its data. With a negative ms, only a
    // hang-up or stopping_ ends the wait.
    pollfd p{fd, POLLRDHUP, 0};
    if (poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
  }
  return false;
}

// Sends `data` as the client takes it, while the device runs; false when the
// device stops or the client is gone.
bool FakeHttpDevice::SendWhileRunning(int fd, std::string_view data) {
  while (!data.empty()) {
    if (stopping_) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    // MSG_NOSIGNAL makes a send to a closed client an error rather than SIGPIPE. MSG_DONTWAIT
    // after the POLLOUT check keeps each round short, so stopping_ is seen.
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return false;
    // Only bytes the socket actually took are counted, so tests measure what the client consumed.
    bytes_sent_ += static_cast<std::uint64_t>(n);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void FakeHttpDevice::Serve(int fd) {
  std::string data;
  std::size_t header_end = std::string::npos;
  std::size_t content_length = 0;
  char buffer[4096];
  // A client that never completes its header block is dropped after 10 s without being recorded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
    // Stops once the body is complete. Example: headers ending at offset 100 with Content-Length
    // 20 need 124 bytes, where the 4 is the blank line's CRLF CRLF.
    if (header_end != std::string::npos && data.size() >= header_end + 4 + content_length) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (header_end == std::string::npos) {
      header_end = data.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        const std::string head = Lower(data.substr(0, header_end));
        const std::size_t at = head.find("\r\ncontent-length:");
        // The 17 is the length of "\r\ncontent-length:", and the leading CRLF keeps the request
        // line from matching. stoul skips the blanks before the number.
        if (at != std::string::npos) content_length = std::stoul(head.substr(at + 17));
      }
    }
  }
  // Without a complete header block, nothing is recorded and no answer is sent.
  if (header_end == std::string::npos) {
    close(fd);
    return;
  }

  RecordedRequest request;
  const std::string head = data.substr(0, header_end);
  const std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const std::size_t space1 = request_line.find(' ');
  const std::size_t space2 = request_line.find(' ', space1 + 1);
  request.method = request_line.substr(0, space1);
  // The path is the second word of the request line, with its query kept.
  request.path = request_line.substr(space1 + 1, space2 - space1 - 1);
  std::size_t pos = line_end;
  // Each round starts at the CRLF before a header line, and pos + 2 skips it. The last line runs
  // to the end of head.
  while (pos != std::string::npos && pos < head.size()) {
    const std::size_t next = head.find("\r\n", pos + 2);
    const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      const std::string name = Lower(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == "authorization") request.authorization = value;
      if (name == "referer") request.referer = value;
    }
    pos = next;
  }
  // substr clamps, so a body shorter than Content-Length is kept as received.
  request.body = data.substr(header_end + 4, content_length);

  // Paths without a programmed answer get the defaults: 200 and the OK page.
  FakeResponse response;
  {
    std::lock_guard lock(mutex_);
    const auto found = responses_.find(request.path);
    if (found != responses_.end()) response = found->second;
    // The request is recorded before any answer is delayed or withheld, so tests see it even with
    // never_answer.
    requests_.push_back(request);
  }
  arrived_.notify_all();

  const std::string status_line = "HTTP/1.1 " + std::to_string(response.status) + " Fake\r\n";
  if (response.never_answer) {
    WaitWhileRunning(fd, -1);
  } else if (response.endless != FakeResponse::Endless::kNo) {
    const bool headers = response.endless == FakeResponse::Endless::kHeaders;
    // For kHeaders, the status line goes out with no blank line after it, so the filler keeps the
    // client in the header block. For kBody, the headers end, the body is sent, and the filler
    // follows with no length.
    const std::string head =
        headers ? status_line : status_line + "Content-Type: text/html\r\nConnection: close\r\n\r\n" + response.body;
    std::string filler;
    // 64 lines per round: 1024 bytes each for the body, 1012 each for headers (10-byte name
    // prefix, 1000 letters, CRLF).
    for (int i = 0; i < 64; ++i) {
      filler += headers ? "X-Filler: " + std::string(1000, 'a') + "\r\n" : std::string(1023, ' ') + "\n";
    }
    if (SendWhileRunning(fd, head)) {
      // Repeats the filler until the client hangs up or the device stops.
      while (SendWhileRunning(fd, filler)) {
      }
    }
  } else if (response.delay_ms <= 0 || WaitWhileRunning(fd, response.delay_ms)) {
    // A positive delay is waited out first. If the client hangs up during it, nothing is sent.
    SendWhileRunning(fd, status_line + "Content-Type: text/html\r\nContent-Length: " +
                             std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n" +
                             response.body);
  }
  // One request per connection, matching the Connection: close header sent.
  close(fd);
}

}  // namespace qv::testing
