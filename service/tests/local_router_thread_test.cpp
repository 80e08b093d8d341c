/*
 * Runs a TLocalRouterThread against a pseudo-terminal as the third serial port, with an injected
 * pause that waits for the bytes written so far, then checks the exact text sent, that the port is
 * closed and how many pauses were taken.
 */
#include "service/local_router_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "testing/pty_device.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ::qv::testing::PtyDevice;

TEST(LocalRouterThreadTest, RunsTheSerialRestartWithItsFields) {
  qv::testing::TempDir temp;
  PtyDevice device;
  // Only index 2 names a real device; the other entries are paths never created.
  SerialDeviceTable devices{temp.File("missing1"), temp.File("missing2"), device.path(), temp.File("missing4")};
  // Each pause lets the device take in what was written before the next purge.
  std::atomic<std::size_t> pauses{0};
  // Running byte totals: "\r" gives 1, "reboot\r" brings it to 8, "y\r" to 10; any later pause
  // reuses 10.
  const std::size_t expected_after[] = {1, 8, 10};
  auto pause = [&](std::chrono::milliseconds) { device.WaitForBytes(expected_after[std::min<std::size_t>(pauses++, 2)], 5s); };

  auto* thread = new TLocalRouterThread(devices, pause);
  thread->PortIndex = 2;
  thread->BaudRate = 115200;
  thread->Parity = 2;
  thread->Commands = {"reboot", "y"};
  ASSERT_TRUE(thread->Resume());

  ASSERT_TRUE(device.WaitForClose().has_value());
  EXPECT_EQ(device.Received(), "\rreboot\ry\r");
  EXPECT_EQ(pauses, 3u);
}

}  // namespace
}  // namespace qv
