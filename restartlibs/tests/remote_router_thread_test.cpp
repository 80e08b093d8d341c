/*
 * Tests TRemoteRouterThread, which runs one restart through the model's library and frees itself
 * when done. ObservedThread fulfils a promise in its destructor. Each test waits on that future
 * (up to 20 s) to know the thread has finished before looking at the fake device's requests. Fill
 * gives every thread the same credentials, the loopback address and the generic login and restart
 * paths.
 */
#include "service/remote_router_thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "platform/dynamic_library.h"
#include "restartlibs/tests/fake_http_device.h"
#include "testing/bin_dir.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

// Signals when the thread frees itself.
class ObservedThread : public TRemoteRouterThread {
 public:
  ObservedThread(std::filesystem::path folder, std::promise<void>* freed)
      : TRemoteRouterThread(std::move(folder)), freed_(freed) {}
  // Runs when the thread deletes itself. The promise lives on the test's stack and must outlive
  // the thread.
  ~ObservedThread() override { freed_->set_value(); }

 private:
  std::promise<void>* freed_;
};

// Empty when QV_BIN_DIR is unset; tests that need the built libraries skip before using it.
std::filesystem::path BinFolder() {
  const char* bin = std::getenv("QV_BIN_DIR");
  return bin != nullptr ? bin : "";
}

void Fill(TRemoteRouterThread* t, const std::string& model, int port) {
  t->Model = model;
  t->LoginLink = "/login.htm";
  t->RestartLink = "/restart.cgi";
  t->Address = "127.0.0.1";
  t->Port = port;
  t->UserName = "admin";
  t->Password = "secret";
}

TEST(RemoteRouterThreadTest, RestartsTheDeviceThroughItsLibraryAndFreesItself) {
  QV_SKIP_WITHOUT_BIN_DIR();
  qv::testing::FakeHttpDevice device;
  std::promise<void> freed;
  // Not deleted by the test: after Resume the thread frees itself, which the promise reports.
  auto* thread = new ObservedThread(BinFolder(), &freed);
  Fill(thread, "Unknown Router", device.port());
  ASSERT_TRUE(thread->Resume());
  ASSERT_EQ(freed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto requests = device.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/login.htm");
  EXPECT_EQ(requests[1].path, "/restart.cgi");
  EXPECT_EQ(requests[1].referer, "http://127.0.0.1:" + std::to_string(device.port()) + "/login.htm");
}

TEST(RemoteRouterThreadTest, ErrorFromTheLibraryEndsItSilently) {
  QV_SKIP_WITHOUT_BIN_DIR();
  qv::testing::FakeHttpDevice device;
  // The DD-WRT library posts to /applyuser.cgi. A 401 there is an error result, and the thread
  // still ends after exactly that one request.
  device.SetResponse("/applyuser.cgi", {401, "", 0, false});
  std::promise<void> freed;
  auto* thread = new ObservedThread(BinFolder(), &freed);
  Fill(thread, "Any Router with DD-WRT Firmware", device.port());
  ASSERT_TRUE(thread->Resume());
  ASSERT_EQ(freed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(device.Requests().size(), 1u);
}

TEST(RemoteRouterThreadTest, MissingLibraryOrExportEndsSilently) {
  qv::testing::TempDir empty;
  // No library at all; then a library without RestartRouter.
  for (const auto& folder : {empty.path(), ProgramFolder() / "probes_noexport"}) {
    // A new device per folder, so each empty-request check starts from zero.
    qv::testing::FakeHttpDevice device;
    std::promise<void> freed;
    auto* thread = new ObservedThread(folder, &freed);
    Fill(thread, "Unknown Router", device.port());
    ASSERT_TRUE(thread->Resume());
    ASSERT_EQ(freed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready) << folder;
    EXPECT_TRUE(device.Requests().empty()) << folder;
  }
}

}  // namespace
}  // namespace qv
