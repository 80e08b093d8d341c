// The shipped restart libraries, loaded from bin/ through the real calling
// procedure, against a fake device on the loopback interface.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "components/restart_library.h"
#include "restartlibs/router_http.h"
#include "restartlibs/tests/fake_http_device.h"
#include "testing/bin_dir.h"

namespace qv {
namespace {

using qv::testing::FakeHttpDevice;
using qv::testing::FakeResponse;
using qv::testing::RecordedRequest;
using std::chrono::milliseconds;

constexpr const char* kAuth = "Basic YWRtaW46c2VjcmV0";  // admin:secret

// Empty when QV_BIN_DIR is unset; SetUp then skips the test.
std::filesystem::path BinFolder() {
  const char* bin = std::getenv("QV_BIN_DIR");
  return bin != nullptr ? bin : "";
}

class RestartLibrariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_SKIP_WITHOUT_BIN_DIR();
    // Gemlor.so, the generic library, must be present, or the folder is not a built bin folder.
    ASSERT_TRUE(std::filesystem::exists(BinFolder() / "Gemlor.so"));
  }

  // CallRestartLibrary picks the library from the model name and passes it the address,
  // credentials and both paths. result starts as "not called", so a result that was never written
  // fails every comparison with "" or an error text.
  std::string Restart(const std::string& model, const std::string& login, const std::string& restart,
                      int port, const std::string& user = "admin", const std::string& password = "secret") {
    std::string result = "not called";
    const RestartCallStatus status =
        CallRestartLibrary(model, {"127.0.0.1", port, user, password, login, restart}, &result, BinFolder());
    EXPECT_EQ(status, RestartCallStatus::kCalled);
    return result;
  }
  // The same call aimed at the fixture's own device_.
  std::string Restart(const std::string& model, const std::string& login, const std::string& restart) {
    return Restart(model, login, restart, device_.port());
  }

  // Referrers are full URLs made from the loopback address and the device's port.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(device_.port()) + path;
  }

  FakeHttpDevice device_;
};

TEST_F(RestartLibrariesTest, GenericLogsInThenRestartsWithLoginPageAsReferrer) {
  // The generic library asks for the login page first, then the restart path with its query
  // unchanged, both authenticated. Only the second request carries a referrer.
  EXPECT_EQ(Restart("Unknown Router", "/login.htm", "/userRpm/restart.cgi?now=1"), "");
  const auto requests = device_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/login.htm");
  EXPECT_EQ(requests[0].authorization, kAuth);
  EXPECT_EQ(requests[0].referer, "");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].path, "/userRpm/restart.cgi?now=1");
  EXPECT_EQ(requests[1].authorization, kAuth);
  EXPECT_EQ(requests[1].referer, Url("/login.htm"));
}

TEST_F(RestartLibrariesTest, GenericWithoutPathsOrLoginUsesStartPageAndNoAuthentication) {
  // With an empty model, empty paths and no credentials, both requests go to "/" and no
  // Authorization header is sent.
  EXPECT_EQ(Restart("", "", "", device_.port(), "", ""), "");
  const auto requests = device_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/");
  EXPECT_EQ(requests[1].path, "/");
  EXPECT_EQ(requests[0].authorization, "");
  EXPECT_EQ(requests[1].authorization, "");
}

// Any 2xx or 3xx counts as success. A failing login stops before the restart request, so the
// request count shows where the run ended. Example: login 401 gives one request, while restart 401
// gives two requests with the same login message.
TEST_F(RestartLibrariesTest, GenericReportsWhatFailed) {
  const struct {
    int login_status;
    int restart_status;
    const char* result;
    std::size_t requests;
  } cases[] = {
      {200, 302, "", 2},
      {301, 204, "", 2},
      {401, 200, "The device refused the login (HTTP 401).", 1},
      {200, 401, "The device refused the login (HTTP 401).", 2},
      {404, 200, "The device has no page /login.htm (HTTP 404).", 1},
      {200, 404, "The device has no page /restart.cgi (HTTP 404).", 2},
      {200, 500, "The device answered /restart.cgi with HTTP 500.", 2},
  };
  for (const auto& c : cases) {
    // A new device per case, so each request count starts at zero.
    FakeHttpDevice device;
    device.SetResponse("/login.htm", {c.login_status, "login", 0, false});
    device.SetResponse("/restart.cgi", {c.restart_status, "restart", 0, false});
    EXPECT_EQ(Restart("Unknown Router", "/login.htm", "/restart.cgi", device.port()), c.result)
        << c.login_status << "/" << c.restart_status;
    EXPECT_EQ(device.Requests().size(), c.requests) << c.login_status << "/" << c.restart_status;
  }
}

// A refused connection gives the same text from the generic library and from a family library.
TEST_F(RestartLibrariesTest, RefusedConnectionSaysSo) {
  const int closed = qv::testing::ClosedLoopbackPort();
  EXPECT_EQ(Restart("Unknown Router", "/login.htm", "/restart.cgi", closed),
            "Could not connect to 127.0.0.1:" + std::to_string(closed) + ".");
  EXPECT_EQ(Restart("Any Router with DD-WRT Firmware", "", "", closed),
            "Could not connect to 127.0.0.1:" + std::to_string(closed) + ".");
}

// A device that accepts and never answers. The whole-call time-out is
// shortened through QV_RESTART_TIMEOUT_MS so the test takes half a second.
TEST_F(RestartLibrariesTest, SilentDeviceTimesOut) {
  // Set before the call, because the time-outs are read from the environment at each call. The 1
  // overwrites any earlier value.
  setenv("QV_RESTART_TIMEOUT_MS", "500", 1);
  device_.SetResponse("/login.htm", {200, "", 0, true});
  const auto start = std::chrono::steady_clock::now();
  const std::string result = Restart("Unknown Router", "/login.htm", "/restart.cgi");
  const auto elapsed = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  unsetenv("QV_RESTART_TIMEOUT_MS");
  EXPECT_EQ(result, "The device at 127.0.0.1:" + std::to_string(device_.port()) + " did not answer in time.");
  // The bounds show that the 500 ms limit, not the 30 s default, ended the call.
  EXPECT_GE(elapsed.count(), 450);
  EXPECT_LT(elapsed.count(), 5000);
  // The failed login page ends the run before any restart request.
  EXPECT_EQ(device_.Requests().size(), 1u);
}

// An answer that never ends runs on to the time-out (shortened here) and
// fails as a late answer does, for a page a library only requests and for
// one it reads.
TEST_F(RestartLibrariesTest, EndlessAnswerFailsAtTheTimeout) {
  const struct {
    const char* model;
    const char* path;
  } cases[] = {
      {"Unknown Router", "/login.htm"},
      {"Any Router with Tomato Firmware", "/status-overview.asp"},
  };
  setenv("QV_RESTART_TIMEOUT_MS", "500", 1);
  for (const auto& c : cases) {
    FakeHttpDevice device;
    // The body holds a well-formed token, so the Tomato case fails on the time-out and not on a
    // missing token.
    device.SetResponse(c.path, {.body = "<script src='status-data.jsx?_http_id=TID5e1a9c3f'></script>",
                                .endless = FakeResponse::Endless::kBody});
    EXPECT_EQ(Restart(c.model, "/login.htm", "/restart.cgi", device.port()),
              "The device at 127.0.0.1:" + std::to_string(device.port()) + " did not answer in time.")
        << c.model;
    EXPECT_EQ(device.Requests().size(), 1u) << c.model;
  }
  // Unset after the loop so that later tests get the default time-outs.
  unsetenv("QV_RESTART_TIMEOUT_MS");
}

// Header lines without end are refused by libcurl once they pass its bound
// (a few hundred KiB), long before the time-out.
TEST_F(RestartLibrariesTest, EndlessHeadersFailEarly) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  device_.SetResponse("/login.htm", {.endless = FakeResponse::Endless::kHeaders});
  const std::string result = Restart("Unknown Router", "/login.htm", "/restart.cgi");
  // The libcurl header bound surfaces as a request failure, not as a time-out.
  EXPECT_TRUE(result.starts_with("The request to 127.0.0.1:" + std::to_string(device_.port()) + " failed: "))
      << result;
  // Socket buffers hold a few MiB besides what libcurl took.
  EXPECT_LT(device_.BytesSent(), 32 * kMiB);
  EXPECT_EQ(device_.Requests().size(), 1u);
}

// A slow answer within the time-out is still a success.
TEST_F(RestartLibrariesTest, SlowDeviceWithinTimeoutSucceeds) {
  // The path is programmed with its query, as the TP-LINK library requests it. The 300 ms delay
  // stays well under the 30 s default.
  device_.SetResponse("/userRpm/SysRebootRpm.htm?Reboot=Reboot", {200, "rebooting", 300, false});
  EXPECT_EQ(Restart("TP-LINK Wireless Router TL-WR841N/941N", "", ""), "");
}

// Each family library sends a single request with its own method, path, body and referrer, always
// authenticated.
TEST_F(RestartLibrariesTest, EachFamilySendsItsOwnRebootRequest) {
  const struct {
    const char* model;
    const char* method;
    const char* path;
    const char* body;
    const char* referer_path;  // "" for none
  } cases[] = {
      {"D-Link DI-504 Router", "GET", "/cgi-bin/dial?rc=@&A=H&M=0&T=2000&rd=status", "", ""},
      {"KingNet KN-S1060S Router", "POST", "/goform/formReboot", "submit-url=%2Freboot.asp", "/reboot.asp"},
      {"Mercury MR804 Router", "GET", "/userRpm/SysRebootRpm.htm?Reboot=%D6%D8%C6%F4%C2%B7%D3%C9%C6%F7", "",
       "/userRpm/SysRebootRpm.htm"},
      {"TP-LINK Router TL-R478/478+/488", "GET", "/userRpm/SysRebootRpm.htm?Reboot=Reboot", "",
       "/userRpm/SysRebootRpm.htm"},
      {"TP-LINK Wireless Router TL-WR641G/642G", "GET", "/userRpm/SysRebootRpm.htm?Reboot=Reboot", "",
       "/userRpm/SysRebootRpm.htm"},
      {"TP-LINK Wireless Router TL-WR841N/941N", "GET", "/userRpm/SysRebootRpm.htm?Reboot=Reboot", "",
       "/userRpm/SysRebootRpm.htm"},
      {"Any Router with DD-WRT Firmware", "POST", "/applyuser.cgi",
       "submit_button=Management&action=Reboot&commit=1", "/Management.asp"},
  };
  for (const auto& c : cases) {
    FakeHttpDevice device;
    // The paths given are for the generic library only; a family library ignores them.
    EXPECT_EQ(Restart(c.model, "/login.htm", "/restart.cgi", device.port()), "") << c.model;
    const auto requests = device.Requests();
    ASSERT_EQ(requests.size(), 1u) << c.model;
    EXPECT_EQ(requests[0].method, c.method) << c.model;
    EXPECT_EQ(requests[0].path, c.path) << c.model;
    EXPECT_EQ(requests[0].body, c.body) << c.model;
    EXPECT_EQ(requests[0].authorization, kAuth) << c.model;
    // An empty referer_path means no Referer header at all, not the device's bare URL.
    const std::string referer = *c.referer_path ? "http://127.0.0.1:" + std::to_string(device.port()) + c.referer_path : "";
    EXPECT_EQ(requests[0].referer, referer) << c.model;
  }
}

TEST_F(RestartLibrariesTest, FamilyLibraryReportsRefusedLogin) {
  device_.SetResponse("/applyuser.cgi", {401, "", 0, false});
  // The model is given in lower case and the library is still found, because the result is that
  // library's refused-login text.
  EXPECT_EQ(Restart("any router with dd-wrt firmware", "", ""), "The device refused the login (HTTP 401).");
}

TEST_F(RestartLibrariesTest, TomatoReadsItsSessionTokenThenPostsTheReboot) {
  // Only the page's first kMaxKeptAnswerBytes are read for the token.
  const std::string head = "<script src='status-data.jsx?_http_id=TID5e1a9c3f'></script>";
  // Exactly kMaxKeptAnswerBytes newlines, so whatever follows the filler lies past the kept head.
  const std::string filler(restartlibs::kMaxKeptAnswerBytes, '\n');
  const std::string late = "_http_id=TID77aa01";
  // In the last case the page is 65539 bytes and the kept head is 65536. late starts at 65521,
  // "_http_id=" ends at 65530, and only "TID77a" of the token is kept. It runs into the end of a
  // full head, so it counts as none.
  const struct {
    std::string page;
    const char* token;  // nullptr: no token, no reboot
  } cases[] = {
      {head, "TID5e1a9c3f"},
      {"nvram = {\n\thttp_id: 'TID00ff17',\n\tweb_css: 'tomato'};", "TID00ff17"},
      {"<html>no token here</html>", nullptr},
      {head + filler + filler, "TID5e1a9c3f"},  // a long page
      {filler + late, nullptr},                  // the token past the bound
      {filler.substr(0, filler.size() - late.size() + 3) + late, nullptr},  // cut by the bound
  };
  // A new device per case keeps each request list separate.
  for (const auto& c : cases) {
    FakeHttpDevice device;
    device.SetResponse("/status-overview.asp", {200, c.page, 0, false});
    const std::string result = Restart("Any Router with Tomato Firmware", "", "", device.port());
    const auto requests = device.Requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/status-overview.asp");
    EXPECT_EQ(requests[0].authorization, kAuth);
    // Without a token the library stops after the GET and sends no post.
    if (c.token == nullptr) {
      EXPECT_EQ(result, "The device sent no session token (_http_id).") << c.page.size();
      EXPECT_EQ(requests.size(), 1u);
      continue;
    }
    EXPECT_EQ(result, "") << c.page.substr(0, 80);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/tomato.cgi");
    // The token found on the page goes into the form unchanged.
    EXPECT_EQ(requests[1].body, std::string("_reboot=1&_http_id=") + c.token);
    EXPECT_EQ(requests[1].authorization, kAuth);
    EXPECT_EQ(requests[1].referer, "http://127.0.0.1:" + std::to_string(device.port()) + "/status-overview.asp");
  }
}

}  // namespace
}  // namespace qv
