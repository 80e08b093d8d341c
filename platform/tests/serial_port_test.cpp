/*
 * Exercises SerialPort against a pseudo-terminal, with the test reading and writing the master end
 * while the port opens the slave by its path. The fixture's device table maps COM1 to COM4 to four
 * paths, and only the second one exists, so opening COM2 reaches the pseudo-terminal and the other
 * names fail. The tests cover opening by name and exclusivity, and how a DeviceControlBlock
 * becomes termios settings, checked both on the device and through ApplyDeviceControlBlock on bare
 * TermiosWords. They also cover writes that overflow into a pending queue and are finished later,
 * purging, waiting for input, and Close waking a waiter. A port must be opened before SetState,
 * Write or waiting, and after Close those calls fail.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal pair; the test reads and writes the master directly.
class PtyPair {
 public:
  // openpty fills name with the slave's path and throws on failure, so a fixture without a
  // terminal fails the test at construction. The master is made non-blocking so ReadMaster can
  // poll against a deadline instead of hanging on an empty terminal.
  PtyPair() {
    char name[128] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    path_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    ::close(slave_);
    ::close(master_);
  }
  const std::string& path() const { return path_; }
  int master() const { return master_; }
  // Reads the settings through the test's own slave descriptor, which sees whatever SerialPort set
  // through its separate open of the same path; if tcgetattr fails, a zeroed struct comes back.
  termios SlaveTermios() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  void SetSlaveTermios(const termios& t) const { tcsetattr(slave_, TCSANOW, &t); }
  // Polls until at least want bytes have arrived or the timeout passes, so it may return fewer
  // bytes than asked on timeout, or more, since each read takes up to 256 bytes. Example: want 7
  // and one read of "reboot\r" returns 7, which ends the loop.
  std::string ReadMaster(std::size_t want, std::chrono::milliseconds timeout = 5s) const {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < want && std::chrono::steady_clock::now() < deadline) {
      char buffer[256];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
      } else {
        // An empty non-blocking read yields -1 or 0, and the short sleep keeps the loop from
        // spinning while it waits.
        std::this_thread::sleep_for(2ms);
      }
    }
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

class SerialPortTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so temp_ and pty_ exist before this body fills
  // devices_. Index 1 holds the only real device, and SerialPortIndex maps COM2 to index 1.
  SerialPortTest() { devices_ = {temp_.File("none1"), pty_.path(), temp_.File("none3"), temp_.File("none4")}; }

  // Opens COM2 (the pseudo-terminal) raw at 9600 8N1.
  void OpenRaw(SerialPort* port) {
    std::string error;
    ASSERT_TRUE(port->Open("COM2", devices_, &error)) << error;
    ASSERT_TRUE(port->SetState(DeviceControlBlock{}, &error)) << error;
  }

  testing::TempDir temp_;
  PtyPair pty_;
  SerialDeviceTable devices_;
};

// The error for COM1 names its missing path none1. Lowercase, empty, out-of-range and two-digit
// names are refused before any device is touched, and every operation on a closed port returns
// false.
TEST_F(SerialPortTest, OpensThroughTheTableAndRefusesMissingDevicesAndUnknownNames) {
  SerialPort port;
  std::string error;
  EXPECT_FALSE(port.Open("COM1", devices_, &error));
  EXPECT_NE(error.find("none1"), std::string::npos) << error;
  EXPECT_FALSE(port.IsOpen());
  for (const char* name : {"COM0", "COM5", "com2", "", "COM22"}) {
    EXPECT_FALSE(port.Open(name, devices_)) << name;
  }
  EXPECT_TRUE(port.Open("COM2", devices_, &error)) << error;
  EXPECT_TRUE(port.IsOpen());
  EXPECT_TRUE(port.SetQueueSizes(1024, 1024));
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.SetQueueSizes(1024, 1024));
  EXPECT_FALSE(port.Write("x"));
  EXPECT_FALSE(port.Purge());
}

// A second opener is refused while the first holds the terminal and succeeds once the first
// closes. third never opens, and its destruction happens while second still holds the port.
TEST_F(SerialPortTest, IsExclusiveUntilClosed) {
  SerialPort first;
  ASSERT_TRUE(first.Open("COM2", devices_));
  SerialPort second;
  std::string error;
  EXPECT_FALSE(second.Open("COM2", devices_, &error));
  EXPECT_FALSE(second.IsOpen());
  first.Close();
  EXPECT_TRUE(second.Open("COM2", devices_, &error)) << error;
  {
    SerialPort third;
    EXPECT_FALSE(third.Open("COM2", devices_));
  }
  second.Close();
  // The exclusive flag does not outlive the port (it would shut out
  // non-root openers of a terminal that stays in existence).
  SerialPort again;
  ASSERT_TRUE(again.Open("COM2", devices_));
  again.Close();
  termios t = pty_.SlaveTermios();
  (void)t;
  // O_NOCTTY keeps the test from taking the terminal as its controlling terminal. TIOCGEXCL
  // reports whether exclusive mode is set, and 0 shows that Close cleared it.
  int fd = ::open(pty_.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  int excl = 0;
  ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 0);
  ::close(fd);
}

// The slave is first given flags that raw mode must clear (INPCK, ICRNL, ICANON, ECHO) and
// software flow control that must survive. Because of that, GetState reports parity_check as on
// before anything is changed.
TEST_F(SerialPortTest, SetStateConfiguresRawModeAndKeepsFlowControl) {
  termios before = pty_.SlaveTermios();
  before.c_iflag |= IXON | IXOFF | INPCK | ICRNL;
  before.c_lflag |= ICANON | ECHO;
  pty_.SetSlaveTermios(before);

  SerialPort port;
  ASSERT_TRUE(port.Open("COM2", devices_));
  DeviceControlBlock dcb;
  ASSERT_TRUE(port.GetState(&dcb));
  EXPECT_TRUE(dcb.parity_check);
  dcb.baud_rate = 19200;
  dcb.stop_bits = kStopBitsTwo;
  dcb.parity = kParityEven;
  dcb.parity_check = false;
  std::string error;
  ASSERT_TRUE(port.SetState(dcb, &error)) << error;

  termios after = pty_.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B19200));
  EXPECT_EQ(cfgetispeed(&after), static_cast<speed_t>(B19200));
  EXPECT_NE(after.c_cflag & CSTOPB, 0u);
  EXPECT_NE(after.c_cflag & CREAD, 0u);
  EXPECT_EQ(after.c_iflag & (INPCK | ICRNL | ISTRIP | PARMRK), 0u);
  EXPECT_EQ(after.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(after.c_oflag & OPOST, 0u);
  // VMIN of 1 makes a read return as soon as one byte is there.
  EXPECT_EQ(after.c_cc[VMIN], 1);

  DeviceControlBlock read_back;
  ASSERT_TRUE(port.GetState(&read_back));
  // The speed constant is mapped back to the plain number 19200.
  EXPECT_EQ(read_back.baud_rate, 19200u);
  EXPECT_EQ(read_back.stop_bits, kStopBitsTwo);
  EXPECT_FALSE(read_back.parity_check);
}

TEST_F(SerialPortTest, UnsupportedSettingsFailAndChangeNothing) {
  SerialPort port;
  ASSERT_TRUE(port.Open("COM2", devices_));
  termios before = pty_.SlaveTermios();
  struct Case {
    const char* what;
    DeviceControlBlock dcb;
  };
  const Case cases[] = {
      {"baud 12345", {12345, 8, kParityNone, kStopBitsOne, false}},
      {"baud 0", {0, 8, kParityNone, kStopBitsOne, false}},
      {"byte size 4", {9600, 4, kParityNone, kStopBitsOne, false}},
      {"byte size 9", {9600, 9, kParityNone, kStopBitsOne, false}},
      {"parity 5", {9600, 8, 5, kStopBitsOne, false}},
      {"one and a half stop bits", {9600, 8, kParityNone, kStopBitsOneAndHalf, false}},
      {"stop bits 3", {9600, 8, kParityNone, 3, false}},
  };
  // Each rejected block must also leave a message. The termios comparison afterwards shows that no
  // rejected block was partly applied before it failed.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(port.SetState(c.dcb, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  termios after = pty_.SlaveTermios();
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST(SerialTermiosMapping, ParityCodesAndByteSizes) {
  struct Case {
    std::uint8_t parity;
    tcflag_t expected;
  };
  const Case cases[] = {
      {kParityNone, 0},
      {kParityOdd, PARENB | PARODD},
      {kParityEven, PARENB},
      {kParityMark, PARENB | PARODD | CMSPAR},
      {kParitySpace, PARENB | CMSPAR},
  };
  for (const Case& c : cases) {
    // Start from the opposite of the wanted bits, with parity checking on.
    TermiosWords words{INPCK | IXON, 0, static_cast<std::uint32_t>((PARENB | PARODD | CMSPAR) & ~c.expected) | CRTSCTS, 0};
    DeviceControlBlock dcb;
    dcb.parity = c.parity;
    ASSERT_TRUE(ApplyDeviceControlBlock(dcb, &words)) << int(c.parity);
    EXPECT_EQ(words.cflag & (PARENB | PARODD | CMSPAR), c.expected) << int(c.parity);
    EXPECT_EQ(words.iflag & INPCK, 0u) << "parity is never checked";
    EXPECT_NE(words.iflag & IXON, 0u) << "software flow control stays";
    EXPECT_NE(words.cflag & CRTSCTS, 0u) << "hardware flow control stays";
  }
  // Byte sizes 5 to 8 each map to the matching CSIZE value.
  const std::pair<std::uint8_t, tcflag_t> sizes[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};
  for (auto [size, bits] : sizes) {
    TermiosWords words;
    DeviceControlBlock dcb;
    dcb.byte_size = size;
    ASSERT_TRUE(ApplyDeviceControlBlock(dcb, &words));
    EXPECT_EQ(words.cflag & CSIZE, bits) << int(size);
  }
}

// A pseudo-terminal keeps 8 data bits and no parity whatever it is told, so
// even parity shows in the mapping, and "no parity check" on the device.
TEST_F(SerialPortTest, EvenParityIsSetWithParityCheckingOff) {
  termios before = pty_.SlaveTermios();
  before.c_iflag |= INPCK;
  pty_.SetSlaveTermios(before);
  SerialPort port;
  ASSERT_TRUE(port.Open("COM2", devices_));
  DeviceControlBlock dcb;
  dcb.parity = kParityEven;
  std::string error;
  ASSERT_TRUE(port.SetState(dcb, &error)) << error;
  EXPECT_EQ(pty_.SlaveTermios().c_iflag & INPCK, 0u);

  // The same block applied to the words the device held before shows even parity in the mapping,
  // which the pseudo-terminal itself does not keep.
  TermiosWords words{before.c_iflag, before.c_oflag, before.c_cflag, before.c_lflag};
  ASSERT_TRUE(ApplyDeviceControlBlock(dcb, &words));
  EXPECT_EQ(words.cflag & (PARENB | PARODD | CMSPAR), static_cast<tcflag_t>(PARENB));
  EXPECT_EQ(words.iflag & INPCK, 0u);
}

TEST_F(SerialPortTest, WritesPurgesAndReceives) {
  SerialPort port;
  OpenRaw(&port);
  ASSERT_TRUE(port.Write("reboot\r"));
  EXPECT_EQ(pty_.ReadMaster(7), "reboot\r");

  // A zero timeout polls once without waiting.
  EXPECT_EQ(port.WaitForInput(0), SerialPort::WaitResult::kTimeout);
  // Bytes written to the master arrive as input on the port.
  ASSERT_EQ(::write(pty_.master(), "old", 3), 3);
  ASSERT_EQ(port.WaitForInput(5000), SerialPort::WaitResult::kReady);
  ASSERT_TRUE(port.Purge());
  EXPECT_EQ(port.WaitForInput(50), SerialPort::WaitResult::kTimeout) << "purge discards received bytes";

  ASSERT_EQ(::write(pty_.master(), "new\n", 4), 4);
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // ReadAvailable appends whatever has arrived, which may be part of the line, so the loop gathers
  // until all four bytes are in or five seconds pass.
  while (got.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    if (port.WaitForInput(1000) == SerialPort::WaitResult::kReady) port.ReadAvailable(&got);
  }
  EXPECT_EQ(got, "new\n") << "raw: no line editing, no translation";
}

// What a full queue refuses stays pending in order, and finishing the write
// delivers every byte once the device reads again.
TEST_F(SerialPortTest, FullOutputQueueCountsAsPendingAndFinishingDeliversItAll) {
  SerialPort port;
  OpenRaw(&port);
  std::string all;
  // 64 blocks of 4096 bytes, 262144 in all, and every Write still succeeds: what the terminal
  // refuses is kept as pending rather than failing the call.
  for (int i = 0; i < 64; ++i) {
    const std::string block(4096, static_cast<char>('A' + i % 26));
    ASSERT_TRUE(port.Write(block)) << "write " << i;
    all += block;
  }
  int queued = 0;
  // FIONREAD on the master counts the bytes waiting for the test to read, and a count below the
  // total proves the device refused part of the data.
  ASSERT_EQ(::ioctl(pty_.master(), FIONREAD, &queued), 0);
  EXPECT_LT(static_cast<std::size_t>(queued), all.size()) << "the device must have refused part of it";
  EXPECT_GT(port.PendingBytes(), 0u);

  // Nobody reads: the wait gives up after its stall limit, the rest still pending.
  EXPECT_TRUE(port.FinishWrite(20ms));
  EXPECT_GT(port.PendingBytes(), 0u);

  // The reader drains the master on another thread while FinishWrite pushes the rest, so neither
  // side blocks the other.
  auto reader = std::async(std::launch::async, [&] { return pty_.ReadMaster(all.size(), 30s); });
  EXPECT_TRUE(port.FinishWrite(10s));
  EXPECT_EQ(port.PendingBytes(), 0u);
  const std::string received = reader.get();
  EXPECT_EQ(received.size(), all.size());
  EXPECT_TRUE(received == all) << "bytes lost or out of order";
}

TEST_F(SerialPortTest, CloseDropsWhatIsPendingAndAVanishedDeviceFailsTheFinish) {
  const std::string block(4096, 'x');
  SerialPort port;
  OpenRaw(&port);
  while (port.PendingBytes() == 0) ASSERT_TRUE(port.Write(block));
  port.Close();
  EXPECT_EQ(port.PendingBytes(), 0u);
  EXPECT_FALSE(port.FinishWrite(10ms));

  // A device whose far end goes away while bytes wait.
  int master = -1;
  int slave = -1;
  char name[128] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  // The fixture's table is repointed so that COM2 names the new slave, whose test-side descriptor
  // is already closed; the same port object is then reopened.
  devices_[1] = name;
  OpenRaw(&port);
  while (port.PendingBytes() == 0) ASSERT_TRUE(port.Write(block));
  ::close(master);
  EXPECT_FALSE(port.FinishWrite(10s));
  EXPECT_EQ(port.PendingBytes(), 0u);
}

TEST_F(SerialPortTest, CloseWakesAPendingWait) {
  SerialPort port;
  OpenRaw(&port);
  // -1 waits with no limit. The 50 ms sleep gives the waiting thread time to enter its wait before
  // Close.
  auto waiting = std::async(std::launch::async, [&] { return port.WaitForInput(-1); });
  std::this_thread::sleep_for(50ms);
  auto start = std::chrono::steady_clock::now();
  port.Close();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), SerialPort::WaitResult::kClosed);
  // The wait must end because Close woke it, not because of a timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  std::string out;
  EXPECT_EQ(port.ReadAvailable(&out), -1);
  EXPECT_EQ(port.WaitForInput(0), SerialPort::WaitResult::kClosed);
}

// COM1 to COM4 map to indexes 0 to 3, the order of the fixture's device table, and any other name
// maps to -1.
TEST(SerialPortIndexTest, NamesComOneToFour) {
  EXPECT_EQ(SerialPortIndex("COM1"), 0);
  EXPECT_EQ(SerialPortIndex("COM4"), 3);
  EXPECT_EQ(SerialPortIndex("COM5"), -1);
  EXPECT_EQ(SerialPortIndex("LPT1"), -1);
}

}  // namespace
}  // namespace qv
