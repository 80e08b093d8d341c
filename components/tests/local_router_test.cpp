/*
 * Tests TLocalRouter, the component that runs a serial restart and reports through
 * OnEventLRouterRead and OnEventLRouterFinish. The fixture points COM1 at a pseudo-terminal that
 * answers every carriage return and the other three names at files that do not exist. It records
 * each event with its time and, through PortFree, checks that the component has let go of the
 * port. The tests cover the defaults, failures reported before RestartRouter returns, the timed
 * run of read events and the finish, and runs ended by a second RestartRouter or by destruction.
 */
#include "components/local_router.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/pty_device.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::qv::testing::PtyDevice;

// One callback as received: finish tells the two callbacks apart, every read event is stored as
// lrsSending, and `at` feeds the timing checks.
struct Event {
  bool finish = false;
  LRouterState state = lrsStart;
  std::string text;
  Clock::time_point at;
};

// Runs the event loop until `done` holds or `timeout` passes.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    // Events are handled in slices of at most 10 ms with a short sleep in between, so timers and
    // reads of the component are delivered while waiting.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The device answers every carriage return with "R<n>\r\n", n counting them.
std::string Answer(const std::string& received) {
  // For received text holding three carriage returns the answer is R3 followed by a carriage
  // return and line feed.
  std::size_t count = 0;
  for (char c : received) count += c == '\r';
  return "R" + std::to_string(count) + "\r\n";
}

// COM1 is a pseudo-terminal that answers; COM2 does not exist.
class LocalRouterTest : public ::testing::Test {
 protected:
  LocalRouterTest() : device_(Answer) {
    router_ = std::make_unique<TLocalRouter>(
        SerialDeviceTable{device_.path(), temp_.File("missing2"), temp_.File("missing3"), temp_.File("missing4")});
    router_->OnEventLRouterRead = [this](QObject* sender, const std::string& text) {
      EXPECT_EQ(sender, router_.get());
      events_.push_back({false, lrsSending, text, Clock::now()});
    };
    router_->OnEventLRouterFinish = [this](QObject* sender, LRouterState state, const std::string& message) {
      EXPECT_EQ(sender, router_.get());
      events_.push_back({true, state, message, Clock::now()});
    };
  }

  bool PortFree() {
    SerialPort port;
    // Opening succeeds only while no one else holds COM1, since a held port cannot be opened a
    // second time.
    return port.Open("COM1", SerialDeviceTable{device_.path(), "", "", ""});
  }

  qv::testing::TempDir temp_;
  PtyDevice device_;
  std::unique_ptr<TLocalRouter> router_;
  std::vector<Event> events_;
};

TEST_F(LocalRouterTest, StartsWithTheDocumentedValues) {
  EXPECT_EQ(router_->ComNum, COM1);
  EXPECT_EQ(router_->BaudRate, 9600);
  EXPECT_EQ(router_->ByteSize, 8);
  EXPECT_EQ(router_->Parity, cpNoParity);
  EXPECT_EQ(router_->StopBits, csOneStopBit);
  EXPECT_EQ(router_->DwordTag, 0u);
}

TEST_F(LocalRouterTest, EmptyListFinishesBeforeRestartRouterReturns) {
  // With no lines nothing is written, not even the opening carriage return, and the finish is
  // reported from inside RestartRouter.
  router_->RestartRouter({});
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_TRUE(events_[0].finish);
  EXPECT_EQ(events_[0].state, lrsFinish);
  EXPECT_EQ(events_[0].text, "Finish.");
  EXPECT_TRUE(PortFree());
  // A condition that never holds keeps the event loop running for the full 200 ms, so any late
  // event would be recorded.
  SpinUntil([] { return false; }, 200ms);
  EXPECT_EQ(events_.size(), 1u) << "nothing follows the finish";
  EXPECT_EQ(device_.Received(), "");
}

TEST_F(LocalRouterTest, SetUpFailuresReportTheirStepBeforeRestartRouterReturns) {
  SerialPort holder;
  struct Case {
    const char* what;
    std::function<void(TLocalRouter&)> arrange;
    std::string message;
  };
  // Each case gets a fresh component with a single setting off; in the held case `holder` keeps
  // COM1 open, and it is closed after every case so the next one starts with the port free.
  const Case cases[] = {
      {"missing port", [](TLocalRouter& r) { r.ComNum = COM2; }, "Can not open the serial port."},
      {"held port",
       [&](TLocalRouter&) { ASSERT_TRUE(holder.Open("COM1", {device_.path(), "", "", ""})); },
       "Can not open the serial port."},
      {"baud rate", [](TLocalRouter& r) { r.BaudRate = 12345; }, "Can not set parameters to the serial port."},
      {"byte size", [](TLocalRouter& r) { r.ByteSize = 9; }, "Can not set parameters to the serial port."},
      {"stop bits", [](TLocalRouter& r) { r.StopBits = csOne5StopBit; }, "Can not set parameters to the serial port."},
  };
  for (const Case& c : cases) {
    TLocalRouter fresh(SerialDeviceTable{device_.path(), temp_.File("missing2"), "", ""});
    std::vector<Event> events;
    fresh.OnEventLRouterFinish = [&](QObject*, LRouterState state, const std::string& message) {
      events.push_back({true, state, message, Clock::now()});
    };
    fresh.OnEventLRouterRead = [&](QObject*, const std::string& text) { events.push_back({false, lrsSending, text, {}}); };
    c.arrange(fresh);
    fresh.RestartRouter({"reboot"});
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0].state, lrsFailed) << c.what;
    EXPECT_EQ(events[0].text, c.message) << c.what;
    holder.Close();
    EXPECT_TRUE(PortFree()) << c.what;
    SpinUntil([] { return false; }, 50ms);
    EXPECT_EQ(events.size(), 1u) << c.what;
  }
  EXPECT_EQ(device_.Received(), "");
}

TEST_F(LocalRouterTest, ThreeLinesGiveFourReadEventsWithEverythingSoFarThenFinish) {
  // Four writes follow: the opening carriage return, enable, show and the empty line, each
  // answered by the device; each read event carries all text read so far, not just the newest
  // answer.
  auto start = Clock::now();
  // The first line holds a line break: it is sent as two lines. The empty
  // line is sent as a lone carriage return.
  router_->RestartRouter({"enable\nshow", ""});
  // Once the port is open nothing is reported synchronously; every event comes from the event
  // loop.
  EXPECT_TRUE(events_.empty());
  ASSERT_TRUE(SpinUntil([&] { return !events_.empty() && events_.back().finish; }, 10s));

  ASSERT_EQ(events_.size(), 5u);
  std::string expected;
  for (int i = 0; i < 4; ++i) {
    expected += "R" + std::to_string(i + 1) + "\r\n";
    EXPECT_FALSE(events_[i].finish) << i;
    EXPECT_EQ(events_[i].text, expected) << "read event " << i;
  }
  EXPECT_EQ(events_[4].state, lrsFinish);
  EXPECT_EQ(events_[4].text, "Finish.");
  EXPECT_EQ(device_.Received(), "\renable\rshow\r\r");

  auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  // A second at least between the read events (the timer's interval); the order
  // of lines and events is checked above.
  for (int i = 1; i < 4; ++i) EXPECT_GE(ms(events_[i].at - events_[i - 1].at), 900) << i;
  // Four pauses of about a second each lie before the finish, hence at least 3.8 s with some
  // tolerance.
  EXPECT_GE(ms(events_[4].at - start), 3800);
  // The port is closed by the time the finish has been reported.
  EXPECT_TRUE(device_.WaitForClose().has_value());
  EXPECT_TRUE(PortFree());
}

TEST_F(LocalRouterTest, SecondRestartEndsTheRunInProgressWithoutAnEvent) {
  // The first run is interrupted after its opening carriage return; the second run, with no lines,
  // opens the same port and finishes at once, and the first run's lines are never sent.
  router_->RestartRouter({"reboot", "y"});
  ASSERT_TRUE(device_.WaitForBytes(1));
  // The same port again: the first run must have let go of it.
  router_->RestartRouter({});
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].state, lrsFinish);
  EXPECT_EQ(events_[0].text, "Finish.");
  // 1.5 s is more than one timer interval, so a first-run timer still running would have written a
  // line or raised an event.
  SpinUntil([] { return false; }, 1500ms);
  EXPECT_EQ(events_.size(), 1u) << "the first run's timer is off";
  EXPECT_EQ(device_.Received(), "\r");
  EXPECT_TRUE(PortFree());
}

TEST_F(LocalRouterTest, DestroyingTheComponentEndsTheRunWithoutAnEvent) {
  router_->RestartRouter({"reboot"});
  ASSERT_TRUE(device_.WaitForBytes(1));
  // Destroying the component mid-run must close the port within two seconds and raise no callback.
  router_.reset();
  EXPECT_TRUE(device_.WaitForClose(2s).has_value());
  SpinUntil([] { return false; }, 1500ms);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(device_.Received(), "\r");
  EXPECT_TRUE(PortFree());
}

}  // namespace
}  // namespace qv
