// Tandry: any router running Tomato.
//
// Sends: GET /status-overview.asp, then POST /tomato.cgi with the form
//   _reboot=1&_http_id=<token>
// both under basic authentication, the post with
// http://address:port/status-overview.asp as referrer.
//
// Why: Tomato's httpd refuses every *.cgi request that does not carry the
// router's session token _http_id (a value of the form "TID" + hex digits,
// made at each boot). Every page of its web interface embeds that token in the
// addresses of its data scripts ("...jsx?_http_id=TID...") and in its nvram
// script object ("http_id: 'TID...'"), so the status page is read first and
// the token taken from it. The "Reboot..." menu entry posts _reboot=1 with the
// token to tomato.cgi, which answers and then reboots the router.
#include <cctype>

#include "restartlibs/restart_entry.h"

namespace {

constexpr const char* kTokenPage = "/status-overview.asp";

bool IsTokenChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The token after the first "_http_id=", else after the first "http_id" and
// its quote; empty when the page holds neither. The page is the answer's head
// only (kMaxKeptAnswerBytes): a token that runs into the end of a page cut
// there may be cut short, and counts as none rather than be sent wrong.
std::string FindHttpId(const std::string& page) {
  std::size_t at = page.find("_http_id=");
  if (at != std::string::npos) {
    at += 9;
  } else {
    at = page.find("http_id");
    if (at == std::string::npos) return {};
    at = page.find_first_of("'\"", at + 7);
    if (at == std::string::npos) return {};
    ++at;
  }
  std::size_t end = at;
  while (end < page.size() && IsTokenChar(page[end])) ++end;
  if (end == page.size() && page.size() >= qv::restartlibs::kMaxKeptAnswerBytes) return {};
  return page.substr(at, end - at);
}

}  // namespace

QV_RESTART_EXPORT void RestartRouter(char** result, const char* address, int port,
                                     const char* userName, const char* password) {
  qv::restartlibs::RunRestart(result, [&]() -> std::string {
    const qv::restartlibs::RouterHttp device(address, port, userName, password);
    std::string page;
    std::string error = device.Get(kTokenPage, {}, &page);
    if (!error.empty()) return error;
    const std::string token = FindHttpId(page);
    if (token.empty()) return "The device sent no session token (_http_id).";
    return device.Post("/tomato.cgi", "_reboot=1&_http_id=" + token, kTokenPage);
  });
}
