// QVService as a real process whose wall clock starts a few seconds before a
// network task's minute: the device receives the restart through the library.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "components/des_encrypt.h"
#include "restartlibs/tests/fake_http_device.h"
#include "testing/fake_wall_clock.h"
#include "testing/pipe_request.h"
#include "testing/service_process.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::ServiceProcess;
using testing::WriteFile;

class DueNetworkTaskTest : public ::testing::Test {
 protected:
  // A service with one daily network task at 07:15 for a user-defined model
  // (so the generic library, with the model's paths), clock at 07:14:55.
  void StartService(std::vector<std::string> extra_files) {
    ServiceProcess::Options options;
    options.extra_files = std::move(extra_files);
    options.env = testing::FakeWallClockEnv("2026-03-02 07:14:55");
    service_ = std::make_unique<ServiceProcess>(options);
    WriteFile(service_->AppFile("Router.qvi"),
              TDESEncrypt::EncryptString("1,Office Gateway,/login.htm,/reboot.htm", "kd7wq4ne") + "\r\n");
    WriteFile(service_->AppFile("Task.qvt"), "1,1,1,2010,1,1,7,15,0,gateway,office gateway,127.0.0.1," +
                                                 std::to_string(device_.port()) + ",admin,secret\r\n");
    service_->Start();
  }

  testing::FakeHttpDevice device_;
  std::unique_ptr<ServiceProcess> service_;
};

TEST_F(DueNetworkTaskTest, DeviceReceivesLoginThenRestart) {
  StartService({"Gemlor.so"});
  ASSERT_TRUE(device_.WaitForRequests(2, 20s)) << service_->Stderr();
  const auto requests = device_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/login.htm");
  EXPECT_EQ(requests[1].path, "/reboot.htm");
  EXPECT_EQ(requests[1].authorization, "Basic YWRtaW46c2VjcmV0");  // admin:secret
  EXPECT_EQ(requests[1].referer, "http://127.0.0.1:" + std::to_string(device_.port()) + "/login.htm");
}

TEST_F(DueNetworkTaskTest, MissingLibraryDoesNothingAndTheServiceGoesOn) {
  StartService({});
  std::this_thread::sleep_for(8s);  // past 07:15 on the service's clock
  EXPECT_TRUE(device_.Requests().empty());
  EXPECT_TRUE(service_->Running()) << service_->Stderr();
  const auto reply = testing::PipeRequest(service_->PipeDirectory() + "/Quorvane", "GetAllTask");
  ASSERT_TRUE(reply.has_value()) << "the service still answers";
  EXPECT_EQ(reply->substr(0, 13), "GetAllTask,1\r");
}

}  // namespace
}  // namespace qv
