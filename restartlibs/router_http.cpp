/*
 * Sends one HTTP GET or POST to a device through libcurl and turns the outcome into an empty
 * string for success or a readable error text. Get and Post both go through Request. Request
 * checks address and port, builds the URL and optional referrer with Url, applies the limits from
 * EffectiveTimeouts, and maps curl failures and HTTP statuses to messages. StoreResult hands such
 * a text across the C boundary as a malloc'd copy.
 */
#include "restartlibs/router_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace qv::restartlibs {
namespace {

constexpr long kConnectTimeoutMs = 10'000;
constexpr long kTotalTimeoutMs = 30'000;

// curl_global_init is not thread-safe, so call_once runs it once per process however many requests
// start in parallel.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Keeps the head of the body and drops the rest: taking every byte lets the
// request run on as it would, with the answer's own end or time-out.
size_t CollectBody(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  const size_t bytes = size * count;
  if (body->size() < kMaxKeptAnswerBytes) {
    body->append(data, std::min(bytes, kMaxKeptAnswerBytes - body->size()));
  }
  // Returning fewer bytes than were delivered would make libcurl abort the transfer with a write
  // error, so the full count is reported even when nothing was appended.
  return bytes;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

HttpTimeouts EffectiveTimeouts() {
  HttpTimeouts timeouts{kConnectTimeoutMs, kTotalTimeoutMs};
  if (const char* text = std::getenv("QV_RESTART_TIMEOUT_MS")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Only a whole positive number below the 30000 ms default is taken. "5000" sets the total to
    // 5000 and lowers connect from 10000 to 5000. "5000ms", "0" or "45000" leave both defaults.
    if (end != text && *end == '\0' && value > 0 && value < kTotalTimeoutMs) {
      timeouts.total_ms = value;
      if (timeouts.connect_ms > value) timeouts.connect_ms = value;
    }
  }
  return timeouts;
}

// authenticate_ records whether either credential was passed at all, so an empty but non-null name
// still sends basic authentication, while two nulls send none.
RouterHttp::RouterHttp(const char* address, int port, const char* user_name, const char* password)
    : address_(address != nullptr ? address : ""),
      port_(port),
      user_name_(user_name != nullptr ? user_name : ""),
      password_(password != nullptr ? password : ""),
      authenticate_(user_name != nullptr || password != nullptr) {}

std::string RouterHttp::Url(const std::string& path) const {
  // An IPv6 literal needs brackets in a URL.
  const bool ipv6 = address_.find(':') != std::string::npos && address_.front() != '[';
  std::string url = "http://";
  url += ipv6 ? "[" + address_ + "]" : address_;
  url += ":" + std::to_string(port_);
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  return url;
}

std::string RouterHttp::Get(const std::string& path, const std::string& referrer_path,
                            std::string* page) const {
  return Request(false, path, {}, referrer_path, page);
}

std::string RouterHttp::Post(const std::string& path, const std::string& form,
                             const std::string& referrer_path, std::string* page) const {
  return Request(true, path, form, referrer_path, page);
}

std::string RouterHttp::Request(bool post, const std::string& path, const std::string& form,
                                const std::string& referrer_path, std::string* page) const {
  const std::string where = address_ + ":" + std::to_string(port_);
  if (address_.empty()) return "No device address was given.";
  if (port_ < 1 || port_ > 65535) return "The port " + std::to_string(port_) + " is not valid.";

  InitCurlOnce();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return "Could not start an HTTP request.";
  CURL* h = curl.get();

  const std::string url = Url(path);
  // Takes everything from the first slash after the scheme, such as
  // "/userRpm/SysRebootRpm.htm?Reboot=Reboot", for use in the error texts below.
  const std::string shown_path = url.substr(url.find('/', std::strlen("http://")));
  const HttpTimeouts timeouts = EffectiveTimeouts();
  std::string body;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Only plain HTTP to the device; no signals, since several restarts may run in threads.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connect_ms);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeouts.total_ms);
  // Redirects are not followed, so a 3xx answer is itself judged below and counts as success.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  if (authenticate_) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_USERNAME, user_name_.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password_.c_str());
  }
  // An empty referrer_path sends no Referer header at all, rather than the start page.
  const std::string referrer = referrer_path.empty() ? std::string() : Url(referrer_path);
  if (!referrer.empty()) curl_easy_setopt(h, CURLOPT_REFERER, referrer.c_str());
  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  if (post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // form must outlive curl_easy_perform, because CURLOPT_POSTFIELDS keeps the pointer instead of
    // copying the data.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    // Old embedded servers mishandle "Expect: 100-continue".
    headers.reset(curl_slist_append(nullptr, "Expect:"));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  }

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    switch (code) {
      case CURLE_COULDNT_CONNECT:
        return "Could not connect to " + where + ".";
      case CURLE_COULDNT_RESOLVE_HOST:
        return "Could not find the device " + address_ + ".";
      case CURLE_URL_MALFORMAT:
        return "The device address " + address_ + " is not valid.";
      case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
        // A connect time of zero means the time-out struck before any connection was made, which
        // is reported differently from a device that connected but stayed silent.
        if (connected == 0) return "Could not connect to " + where + " (no answer in time).";
        return "The device at " + where + " did not answer in time.";
      }
      case CURLE_GOT_NOTHING:
        return "The device at " + where + " closed the connection without answering.";
      default:
        return "The request to " + where + " failed: " + curl_easy_strerror(code) + ".";
    }
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Any 2xx or 3xx status counts as success, and only then is the kept head of the body handed to
  // page.
  if (status >= 200 && status < 400) {
    if (page != nullptr) *page = std::move(body);
    return {};
  }
  if (status == 401 || status == 403) {
    return "The device refused the login (HTTP " + std::to_string(status) + ").";
  }
  if (status == 404) return "The device has no page " + shown_path + " (HTTP 404).";
  return "The device answered " + shown_path + " with HTTP " + std::to_string(status) + ".";
}

void StoreResult(char** result, const std::string& error) {
  // *result is cleared first, so success, the empty error and a failed allocation all leave
  // nullptr. Otherwise the caller receives a malloc'd copy, to be released with free.
  if (result == nullptr) return;
  *result = nullptr;
  if (error.empty()) return;
  char* text = static_cast<char*>(std::malloc(error.size() + 1));
  if (text == nullptr) return;
  std::memcpy(text, error.c_str(), error.size() + 1);
  *result = text;
}

}  // namespace qv::restartlibs
