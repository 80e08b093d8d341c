// QVService as a real process whose wall clock starts a few seconds before a
// network task's minute: the device receives the restart through the library.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "components/des_encrypt.h"
#include "restartlibs/tests/fake_http_device.h"
#include "testing/fake_wall_clock.h"
#include "testing/pipe_request.h"
#include "testing/service_process.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::ServiceProcess;
using testing::WriteFile;

class DueNetworkTaskTest : public ::testing::Test {
 protected:
  void SetUp() override { QV_SKIP_WITHOUT_BIN_DIR(); }

  // The line of a daily network task at 07:15 for the user-defined model
  // (so the generic library, with the model's paths) on `device`.
  static std::string NetworkTask(const testing::FakeHttpDevice& device) {
    return "1,1,1,2010,1,1,7,15,0,gateway,office gateway,127.0.0.1," + std::to_string(device.port()) +
           ",admin,secret\r\n";
  }

  // A service whose task file holds `tasks`, clock at 07:14:55; its reboot
  // command records into Recorded().
  void StartService(std::vector<std::string> extra_files, const std::string& tasks) {
    const std::string recorder = scratch_.File("record.sh");
    WriteFile(recorder, "#!/bin/sh\necho \"$1\" >> \"" + scratch_.File("requests.log") + "\"\n");
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    ServiceProcess::Options options;
    options.extra_files = std::move(extra_files);
    options.env = testing::FakeWallClockEnv("2026-03-02 07:14:55");
    options.reboot_command = recorder + " reboot";
    service_ = std::make_unique<ServiceProcess>(options);
    WriteFile(service_->AppFile("Router.qvi"),
              TDESEncrypt::EncryptString("1,Office Gateway,/login.htm,/reboot.htm", "kd7wq4ne") + "\r\n");
    WriteFile(service_->AppFile("Task.qvt"), tasks);
    service_->Start();
  }

  std::string Recorded() const { return testing::ReadFile(scratch_.File("requests.log")); }

  testing::TempDir scratch_;
  testing::FakeHttpDevice device_;
  std::unique_ptr<ServiceProcess> service_;
};

TEST_F(DueNetworkTaskTest, DeviceReceivesLoginThenRestart) {
  StartService({"Gemlor.so"}, NetworkTask(device_));
  ASSERT_TRUE(device_.WaitForRequests(2, 20s)) << service_->Stderr();
  const auto requests = device_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/login.htm");
  EXPECT_EQ(requests[1].path, "/reboot.htm");
  EXPECT_EQ(requests[1].authorization, "Basic YWRtaW46c2VjcmV0");  // admin:secret
  EXPECT_EQ(requests[1].referer, "http://127.0.0.1:" + std::to_string(device_.port()) + "/login.htm");
}

// Two network tasks due in the same minute run side by side: the second
// device is restarted while the first one, listed first, never answers its
// login page (a restart after the other would wait out the library's 30 s).
TEST_F(DueNetworkTaskTest, TwoTasksInTheSameMinuteRestartSideBySide) {
  testing::FakeHttpDevice second;
  device_.SetResponse("/login.htm", {200, "", 0, true});  // never answers
  StartService({"Gemlor.so"}, NetworkTask(device_) + NetworkTask(second));
  ASSERT_TRUE(second.WaitForRequests(2, 20s)) << service_->Stderr();
  const auto requests = second.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/login.htm");
  EXPECT_EQ(requests[1].path, "/reboot.htm");
  ASSERT_TRUE(device_.WaitForRequests(1, 20s)) << "the first device was asked for its login page";
  const auto first = device_.Requests();
  ASSERT_EQ(first.size(), 1u) << "and for nothing more";
  EXPECT_EQ(first[0].path, "/login.htm");
}

// A login page that never ends: the service reads it as it comes and keeps
// only its head, so its memory stays put however much the device sends (it
// would hold every byte until the request's time-out otherwise).
TEST_F(DueNetworkTaskTest, EndlessAnswerDoesNotGrowTheService) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  device_.SetResponse("/login.htm", {.endless = testing::FakeResponse::Endless::kBody});
  StartService({"Gemlor.so"}, NetworkTask(device_));
  ASSERT_TRUE(service_->WaitUntilReady()) << service_->Stderr();
  // Bytes sent before this reading may be in it already: only what follows counts.
  const std::optional<unsigned long long> before = service_->PeakResidentBytes();
  const std::uint64_t sent_before = device_.BytesSent();
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(device_.WaitForBytesSent(sent_before + 256 * kMiB, 30s))
      << "sent " << device_.BytesSent() / kMiB << " MiB\n" << service_->Stderr();
  const std::optional<unsigned long long> peak = service_->PeakResidentBytes();
  ASSERT_TRUE(peak.has_value()) << service_->Stderr();
  EXPECT_LT(*peak - *before, 64 * kMiB) << "peak " << *peak / kMiB << " MiB, before " << *before / kMiB
                                        << " MiB, sent " << device_.BytesSent() / kMiB << " MiB";
  ASSERT_EQ(device_.Requests().size(), 1u);
  EXPECT_EQ(device_.Requests()[0].path, "/login.htm");
}

// A missing library ends the restart silently. The computer task listed after
// it in the same minute shows that the tick ran and went on.
TEST_F(DueNetworkTaskTest, MissingLibraryDoesNothingAndTheServiceGoesOn) {
  StartService({}, NetworkTask(device_) + "1,3,1,2010,1,1,7,15,1,marker,\r\n");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (Recorded().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(Recorded(), "reboot\n") << service_->Stderr();
  EXPECT_TRUE(service_->Running()) << service_->Stderr();
  const auto reply = testing::PipeRequest(service_->PipeDirectory() + "/Quorvane", "GetAllTask");
  ASSERT_TRUE(reply.has_value()) << "the service still answers";
  EXPECT_EQ(reply->substr(0, 13), "GetAllTask,2\r");
  EXPECT_TRUE(device_.Requests().empty());
}

}  // namespace
}  // namespace qv
