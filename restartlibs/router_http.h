// The HTTP code the restart libraries share: one request at a time to the
// device's web server at http://address:port, with the user name and password
// as HTTP basic authentication. Redirects are not followed; any 2xx or 3xx
// answer is success. Every failure comes back as a short English text that
// says what failed, ready to be the library's result.
//
// Time-outs: connecting 10 s, the whole request 30 s. The environment variable
// QV_RESTART_TIMEOUT_MS, when it holds a positive number, shortens the whole
// request to that many milliseconds (and the connect time-out with it); the
// tests use it so that a silent device fails in well under a second.
//
// Answers: only the first kMaxKeptAnswerBytes of a body are kept; the rest is
// read as it arrives and dropped, so a device that never ends its answer costs
// no memory while the request runs on to its end or its time-out, whose
// outcome is as for any answer. Header lines are bounded by libcurl itself
// (one line at most 100 KiB, all of them at most a few hundred KiB; more
// fails the request).
//
// Thread: a RouterHttp belongs to one thread; separate objects may run at once.
#pragma once

#include <cstddef>
#include <string>

namespace qv::restartlibs {

// How much of an answer's body a library gets. The libraries look only at the
// start of a page: the one that reads a page (Tandry) takes Tomato's session
// token from the page's head, a few KiB in; 64 KiB leaves a wide margin.
inline constexpr std::size_t kMaxKeptAnswerBytes = 64 * 1024;

struct HttpTimeouts {
  long connect_ms;
  long total_ms;
};

// The time-outs in effect, read from the environment at each call.
HttpTimeouts EffectiveTimeouts();

class RouterHttp {
 public:
  // Null texts mean "none"; with no user name and no password, no
  // authentication is sent.
  RouterHttp(const char* address, int port, const char* user_name, const char* password);

  // The full address of `path` on the device ("/" is added in front when missing).
  std::string Url(const std::string& path) const;

  // Request `path`, sending the page `referrer_path` (when not empty) as
  // referrer. Returns "" on success, with the answer's body (its first
  // kMaxKeptAnswerBytes) in *page when given; otherwise the error text.
  std::string Get(const std::string& path, const std::string& referrer_path,
                  std::string* page = nullptr) const;
  // As Get, posting `form` (application/x-www-form-urlencoded).
  std::string Post(const std::string& path, const std::string& form,
                   const std::string& referrer_path, std::string* page = nullptr) const;

 private:
  std::string Request(bool post, const std::string& path, const std::string& form,
                      const std::string& referrer_path, std::string* page) const;

  std::string address_;
  int port_;
  std::string user_name_;
  std::string password_;
  bool authenticate_;
};

// Hands `error` to the caller of RestartRouter: *result stays null for success
// (empty error), else receives a malloc'ed copy that the caller frees.
void StoreResult(char** result, const std::string& error);

}  // namespace qv::restartlibs
