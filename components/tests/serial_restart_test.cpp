#include "components/serial_restart.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testing/pty_device.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ::qv::testing::PtyDevice;

// COM1 and COM4 are pseudo-terminals; COM2 and COM3 do not exist.
class SerialRestartTest : public ::testing::Test {
 protected:
  SerialRestartTest()
      : devices_{com1_.path(), temp_.File("missing2"), temp_.File("missing3"), com4_.path()} {}

  // A pause that takes no time but lets the device take in what was written
  // so far (the next purge would discard it). `expected` is what the device
  // should hold in full at the end.
  SerialPause FastPause(PtyDevice& device, const std::string& expected, const std::vector<std::string>& commands) {
    auto calls = std::make_shared<std::size_t>(0);
    return [this, &device, expected, commands, calls](std::chrono::milliseconds d) {
      std::size_t count = 1;
      for (std::size_t i = 0; i < *calls && i < commands.size(); ++i) count += commands[i].size() + 1;
      ++*calls;
      pauses_.push_back(d);
      device.WaitForBytes(std::min(count, expected.size()), 5s);
    };
  }

  // The port can be opened again: the run released it.
  bool PortFree(int index) {
    SerialPort port;
    return port.Open(SerialPortName(index), devices_);
  }

  qv::testing::TempDir temp_;
  PtyDevice com1_;
  PtyDevice com4_;
  SerialDeviceTable devices_;
  std::vector<std::chrono::milliseconds> pauses_;
};

TEST_F(SerialRestartTest, WritesCarriageReturnThenEachLineAndClosesThePort) {
  struct Case {
    std::vector<std::string> commands;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "\r"},
      {{"reboot", "y"}, "\rreboot\ry\r"},
      {{""}, "\r\r"},
      {{"enable", "", "reload"}, "\renable\r\rreload\r"},
  };
  for (const Case& c : cases) {
    PtyDevice device;
    devices_[0] = device.path();
    pauses_.clear();
    auto outcome = RunSerialRestart({}, c.commands, devices_, FastPause(device, c.expected, c.commands));
    EXPECT_EQ(outcome, SerialRestartOutcome::kDone) << c.expected.size();
    ASSERT_TRUE(device.WaitForClose().has_value()) << "port left open";
    EXPECT_EQ(device.Received(), c.expected);
    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(c.commands.size() + 1, 1000ms));
    EXPECT_TRUE(PortFree(0));
  }
}

// A line longer than the device's queue takes at once still arrives whole,
// with its carriage return, before the next line.
TEST_F(SerialRestartTest, LongLineArrivesWholeWithItsCarriageReturn) {
  std::string line;
  for (int i = 0; line.size() < 20000; ++i) line += std::to_string(i) + ' ';
  const std::vector<std::string> commands = {line, "y"};
  const std::string expected = "\r" + line + "\r" + "y\r";
  PtyDevice device;
  devices_[0] = device.path();
  EXPECT_EQ(RunSerialRestart({}, commands, devices_, FastPause(device, expected, commands)),
            SerialRestartOutcome::kDone);
  ASSERT_TRUE(device.WaitForClose().has_value());
  EXPECT_EQ(device.Received().size(), expected.size());
  EXPECT_TRUE(device.Received() == expected) << "the text arrived changed";
}

TEST_F(SerialRestartTest, PortIndexChoosesTheDevice) {
  EXPECT_EQ(SerialPortName(0), "COM1");
  EXPECT_EQ(SerialPortName(1), "COM2");
  EXPECT_EQ(SerialPortName(2), "COM3");
  for (std::int32_t index : {3, 7, -1, 256}) {
    EXPECT_EQ(SerialPortName(index), "COM4") << index;
  }
  for (std::int32_t index : {7, -1}) {
    PtyDevice device;
    devices_[3] = device.path();
    SerialRestartSettings settings;
    settings.PortIndex = index;
    EXPECT_EQ(RunSerialRestart(settings, {"y"}, devices_, FastPause(device, "\ry\r", {"y"})),
              SerialRestartOutcome::kDone);
    EXPECT_TRUE(device.WaitForClose().has_value());
    EXPECT_EQ(device.Received(), "\ry\r") << index;
  }
}

TEST_F(SerialRestartTest, MissingOrHeldPortEndsBeforeAnythingIsWritten) {
  SerialRestartSettings missing;
  missing.PortIndex = 1;
  EXPECT_EQ(RunSerialRestart(missing, {"reboot"}, devices_, FastPause(com1_, "", {})),
            SerialRestartOutcome::kOpenFailed);
  EXPECT_TRUE(pauses_.empty());

  SerialPort holder;
  ASSERT_TRUE(holder.Open("COM1", devices_));
  EXPECT_EQ(RunSerialRestart({}, {"reboot"}, devices_, FastPause(com1_, "", {})),
            SerialRestartOutcome::kOpenFailed);
  EXPECT_TRUE(pauses_.empty());
  holder.Close();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(com1_.Received(), "");
}

TEST_F(SerialRestartTest, UnsupportedSettingsFailTheSetUp) {
  struct Case {
    const char* what;
    SerialRestartSettings settings;
    SerialRestartOutcome outcome;
  };
  const Case cases[] = {
      {"baud rate termios lacks", {0, 12345, 8, 0, 0}, SerialRestartOutcome::kSetupFailed},
      {"negative baud rate", {0, -9600, 8, 0, 0}, SerialRestartOutcome::kSetupFailed},
      {"byte size 4", {0, 9600, 4, 0, 0}, SerialRestartOutcome::kSetupFailed},
      {"byte size 9", {0, 9600, 9, 0, 0}, SerialRestartOutcome::kSetupFailed},
      {"parity 5", {0, 9600, 8, 5, 0}, SerialRestartOutcome::kSetupFailed},
      {"one and a half stop bits", {0, 9600, 8, 0, 1}, SerialRestartOutcome::kSetupFailed},
      {"only the low bytes count", {0, 115200, 0x107, 0x102, 0x302}, SerialRestartOutcome::kDone},
  };
  for (const Case& c : cases) {
    PtyDevice device;
    devices_[0] = device.path();
    std::string expected = c.outcome == SerialRestartOutcome::kDone ? "\r" : "";
    EXPECT_EQ(RunSerialRestart(c.settings, {}, devices_, FastPause(device, expected, {})), c.outcome) << c.what;
    EXPECT_TRUE(PortFree(0)) << c.what;
    if (c.outcome != SerialRestartOutcome::kDone) {
      std::this_thread::sleep_for(20ms);
      EXPECT_EQ(device.Received(), "") << c.what;
    } else {
      EXPECT_TRUE(device.WaitForBytes(1));
    }
  }
}

TEST_F(SerialRestartTest, EvenParityLeavesParityCheckingOff) {
  // The device starts with parity checking on.
  int fd = ::open(com1_.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  t.c_iflag |= INPCK;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);

  SerialRestartSettings settings;
  settings.Parity = 2;
  EXPECT_EQ(RunSerialRestart(settings, {}, devices_, FastPause(com1_, "\r", {})), SerialRestartOutcome::kDone);
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(t.c_iflag & INPCK, 0u);
  ::close(fd);
}

TEST_F(SerialRestartTest, FailedLineWriteEndsAtOnce) {
  int master = -1;
  int slave = -1;
  char name[128] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  devices_[0] = name;
  int pauses = 0;
  // The device goes away during the first pause: writing the first line fails.
  auto pause = [&](std::chrono::milliseconds) {
    if (++pauses == 1) ::close(master);
  };
  EXPECT_EQ(RunSerialRestart({}, {"reboot", "y"}, devices_, pause), SerialRestartOutcome::kWriteFailed);
  EXPECT_EQ(pauses, 1);
}

// With the real pause: each write comes at least a second after the one
// before, and the port closes at least a second after the last. The pause is
// timed where the run waits in it: when the device reads the bytes is up to a
// busy machine, and a late read of one line would shorten its gap to the next.
TEST_F(SerialRestartTest, LinesGoOneSecondApartAndThePortClosesASecondAfterTheLast) {
  using Clock = PtyDevice::Clock;
  struct Timed {
    std::chrono::milliseconds asked;
    Clock::time_point began;
    Clock::time_point ended;
    bool all_written_before = false;  // the device holds every byte written so far
    std::size_t held_after = 0;       // what the device holds when the pause ends
  };
  // The bytes written before each pause: "\r", "reboot\r", "y\r".
  const std::vector<std::size_t> written = {1, 8, 10};
  std::vector<Timed> pauses;
  auto pause = [&](std::chrono::milliseconds d) {
    Timed t{d, Clock::now(), {}};
    t.all_written_before = pauses.size() < written.size() && com1_.WaitForBytes(written[pauses.size()]);
    SleepPause(d);
    t.ended = Clock::now();
    t.held_after = com1_.Received().size();
    pauses.push_back(t);
  };
  EXPECT_EQ(RunSerialRestart({}, {"reboot", "y"}, devices_, pause), SerialRestartOutcome::kDone);
  auto closed = com1_.WaitForClose();
  ASSERT_TRUE(closed.has_value());
  ASSERT_EQ(com1_.Received(), "\rreboot\ry\r");
  ASSERT_EQ(pauses.size(), written.size());

  // When each write began to arrive: the device reads late, never early.
  std::vector<Clock::time_point> arrivals;
  std::string seen;
  for (const auto& chunk : com1_.Chunks()) {
    for (std::size_t i = 1; i < written.size(); ++i) {
      const std::size_t start = written[i - 1];
      if (start >= seen.size() && start < seen.size() + chunk.bytes.size()) arrivals.push_back(chunk.at);
    }
    seen += chunk.bytes;
  }
  ASSERT_EQ(arrivals.size(), written.size() - 1);

  auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  for (std::size_t i = 0; i < pauses.size(); ++i) {
    const Timed& t = pauses[i];
    EXPECT_EQ(t.asked, kSerialLinePause) << i;
    // Each write is whole before its pause, and nothing follows it until the
    // pause is over: the writes are at least one pause apart.
    EXPECT_TRUE(t.all_written_before) << i;
    EXPECT_EQ(t.held_after, written[i]) << i;
    if (i + 1 < pauses.size()) {
      EXPECT_TRUE(arrivals[i] >= t.ended) << "a line went during the pause " << i;
    }
    EXPECT_GE(ms(t.ended - t.began), 1000) << "the pause ended early " << i;
    // Only a safety net: a busy machine may let a sleep overrun, not by this much.
    EXPECT_LT(ms(t.ended - t.began), 11000) << i;
  }
  EXPECT_TRUE(*closed >= pauses.back().ended) << "the port closed during the last pause";
}

}  // namespace
}  // namespace qv
