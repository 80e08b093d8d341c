/*
 * Drives a serial device through termios: DeviceControlBlock settings map onto and back from the
 * termios words, and the device is opened exclusively with flock and TIOCEXCL. One mutex guards
 * the descriptor, the wake eventfd, the count of waiters and the pending output. Waits poll with
 * the mutex released and count themselves in waiters_. Close marks the port closed, signals the
 * eventfd so each poll returns, and waits on idle_ until waiters_ is zero before closing the
 * descriptors.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/posix_error.h"
#include "platform/shown_text.h"

namespace qv {
namespace {

struct BaudEntry {
  std::uint32_t rate;
  speed_t code;
};

// The rates termios can express; 0 is left out, as it means "hang up".
constexpr BaudEntry kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Exact match only: 9600 gives B9600, while 9601 or 0 gives false.
bool BaudCode(std::uint32_t rate, speed_t* code) {
  for (const auto& entry : kBaudRates) {
    if (entry.rate == rate) {
      *code = entry.code;
      return true;
    }
  }
  return false;
}

// A code outside the table, B0 among them, reads back as rate 0.
std::uint32_t BaudRateOf(speed_t code) {
  for (const auto& entry : kBaudRates) {
    if (entry.code == code) return entry.rate;
  }
  return 0;
}

void SetError(std::string* error, std::string_view step, int error_number) {
  if (error != nullptr) *error = PosixError(step, error_number);
}

}  // namespace

bool ApplyDeviceControlBlock(const DeviceControlBlock& dcb, TermiosWords* words) {
  tcflag_t size = 0;
  switch (dcb.byte_size) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
  }
  tcflag_t parity = 0;
  switch (dcb.parity) {
    case kParityNone: parity = 0; break;
    case kParityOdd: parity = PARENB | PARODD; break;
    case kParityEven: parity = PARENB; break;
    // CMSPAR turns PARODD into the mark setting and its absence into the space setting.
    case kParityMark: parity = PARENB | PARODD | CMSPAR; break;
    case kParitySpace: parity = PARENB | CMSPAR; break;
    default: return false;
  }
  tcflag_t stop = 0;
  switch (dcb.stop_bits) {
    case kStopBitsOne: stop = 0; break;
    case kStopBitsTwo: stop = CSTOPB; break;
    default: return false;  // one and a half stop bits do not exist here
  }

  // Raw mode like cfmakeraw, except that software flow control (IXON, IXOFF)
  // stays as the device had it. Received bytes are never checked for parity,
  // marked or stripped, and NUL bytes are delivered like any other.
  tcflag_t iflag = words->iflag;
  // INPCK is cleared with the rest and set back only when parity_check asks for it.
  iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK | IGNPAR);
  if (dcb.parity_check) iflag |= INPCK;
  tcflag_t oflag = words->oflag & ~static_cast<tcflag_t>(OPOST);
  tcflag_t lflag = words->lflag & ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Only the size, parity and stop-bit fields are cleared; every other control bit, hardware flow
  // control among them, stays as read.
  tcflag_t cflag = words->cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  // Receiver on; the carrier line is ignored, as the port has no notion of it.
  cflag |= size | parity | stop | CREAD | CLOCAL;

  words->iflag = iflag;
  words->oflag = oflag;
  words->cflag = cflag;
  words->lflag = lflag;
  return true;
}

int SerialPortIndex(std::string_view port_name) {
  if (port_name.size() != 4 || port_name.substr(0, 3) != "COM") return -1;
  char digit = port_name[3];
  if (digit < '1' || digit > '4') return -1;
  // Case matters and only one digit is allowed: "COM3" gives 2, while "com3" and "COM10" give -1.
  return digit - '1';
}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(std::string_view port_name, const SerialDeviceTable& devices, std::string* error) {
  // Closing first releases any previous device and its lock before the new open.
  Close();
  int index = SerialPortIndex(port_name);
  if (index < 0) {
    SetError(error, "unknown port name", ENOENT);
    return false;
  }
  const std::string& path = devices[static_cast<std::size_t>(index)];
  // O_NONBLOCK keeps open from waiting on the carrier line and keeps each later read and write
  // from blocking.
  int fd = RetryOnEintr([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) {
    SetError(error, "open " + Shown(path), errno);
    return false;
  }
  // flock holds against every other opener; TIOCEXCL adds the terminal's own
  // guard against openers that do not lock.
  if (RetryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
    int err = errno;
    // errno belongs to whichever of the two calls failed; EWOULDBLOCK, a lock held elsewhere, is
    // reported as EBUSY.
    SetError(error, "lock " + Shown(path), err == EWOULDBLOCK ? EBUSY : err);
    ::close(fd);
    return false;
  }
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    SetError(error, "eventfd", errno);
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return false;
  }
  // fd_ and wake_fd_ are set together under the mutex, and only once every step has succeeded.
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = fd;
  wake_fd_ = wake;
  return true;
}

bool SerialPort::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0;
}

void SerialPort::Close() {
  std::unique_lock<std::mutex> lock(mutex_);
  CloseLocked(lock);
}

void SerialPort::CloseLocked(std::unique_lock<std::mutex>& lock) {
  if (fd_ < 0) return;
  // Bytes still pending are dropped, not written.
  pending_.clear();
  int fd = std::exchange(fd_, -1);
  // A waiter sees fd_ < 0 once woken; the descriptors are closed only after
  // it has left poll, so it never polls a reused number.
  std::uint64_t one = 1;
  // The counter is never read back, so the eventfd stays readable and every waiter's poll returns,
  // however many there are.
  [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
  // The wait releases the mutex while waiters_ is above zero, letting each waiter take it again to
  // count itself out.
  idle_.wait(lock, [&] { return waiters_ == 0; });
  ::ioctl(fd, TIOCNXCL);  // the exclusive flag would outlive us on a pseudo-terminal
  ::close(fd);            // releases the flock as well
  ::close(std::exchange(wake_fd_, -1));
}

bool SerialPort::SetQueueSizes(std::size_t, std::size_t) { return IsOpen(); }

bool SerialPort::GetState(DeviceControlBlock* dcb, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  termios t{};
  if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0) {
    SetError(error, "tcgetattr", fd_ < 0 ? EBADF : errno);
    return false;
  }
  dcb->baud_rate = BaudRateOf(::cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: dcb->byte_size = 5; break;
    case CS6: dcb->byte_size = 6; break;
    case CS7: dcb->byte_size = 7; break;
    // CS8 and any other size value both read as 8 data bits.
    default: dcb->byte_size = 8; break;
  }
  if ((t.c_cflag & PARENB) == 0) {
    dcb->parity = kParityNone;
  } else if ((t.c_cflag & CMSPAR) != 0) {
    dcb->parity = (t.c_cflag & PARODD) != 0 ? kParityMark : kParitySpace;
  } else {
    dcb->parity = (t.c_cflag & PARODD) != 0 ? kParityOdd : kParityEven;
  }
  dcb->stop_bits = (t.c_cflag & CSTOPB) != 0 ? kStopBitsTwo : kStopBitsOne;
  dcb->parity_check = (t.c_iflag & INPCK) != 0;
  return true;
}

bool SerialPort::SetState(const DeviceControlBlock& dcb, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  termios t{};
  if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0) {
    SetError(error, "tcgetattr", fd_ < 0 ? EBADF : errno);
    return false;
  }
  speed_t speed = 0;
  // Every check comes before tcsetattr, so a refused dcb leaves the device's settings untouched.
  if (!BaudCode(dcb.baud_rate, &speed)) {
    SetError(error, "unsupported baud rate", EINVAL);
    return false;
  }
  TermiosWords words{t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag};
  if (!ApplyDeviceControlBlock(dcb, &words)) {
    SetError(error, "unsupported byte size, parity or stop bits", EINVAL);
    return false;
  }
  t.c_iflag = words.iflag;
  t.c_oflag = words.oflag;
  t.c_cflag = words.cflag;
  t.c_lflag = words.lflag;
  // VMIN 1 and VTIME 0 would make a blocking read wait for one byte with no timer; the descriptor
  // is non-blocking, so reads still return at once.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0 ||
      RetryOnEintr([&] { return ::tcsetattr(fd_, TCSANOW, &t); }) != 0) {
    SetError(error, "tcsetattr", errno);
    return false;
  }
  return true;
}

bool SerialPort::Purge() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0 && ::tcflush(fd_, TCIOFLUSH) == 0;
}

bool SerialPort::Write(std::string_view data) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return false;
  // New bytes go behind the pending ones, so output keeps its order across partial writes.
  pending_.append(data);
  return WritePendingLocked();
}

bool SerialPort::WritePendingLocked() {
  while (!pending_.empty()) {
    // A short write drops only the taken prefix and loops: with 100 bytes pending and 60 taken, 40
    // are offered again, and if the device then answers EAGAIN those 40 stay pending and the call
    // counts as done.
    const ssize_t n = RetryOnEintr([&] { return ::write(fd_, pending_.data(), pending_.size()); });
    if (n > 0) {
      pending_.erase(0, static_cast<std::size_t>(n));
    } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      return true;  // the queue is full: the rest waits
    } else {
      pending_.clear();
      return false;
    }
  }
  return true;
}

std::size_t SerialPort::PendingBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

bool SerialPort::FinishWrite(std::chrono::milliseconds stall_limit) {
  for (;;) {
    pollfd fds[2] = {};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (fd_ < 0) return false;
      // Each round first writes what the device takes now, then polls for room with the mutex
      // released; waiters_ makes Close wait until this poll has returned.
      if (!WritePendingLocked()) return false;
      if (pending_.empty()) return true;
      fds[0] = {fd_, POLLOUT, 0};
      fds[1] = {wake_fd_, POLLIN, 0};
      ++waiters_;
    }
    // The stall limit restarts with each poll, so the whole call can last far longer while the
    // device keeps taking bytes; an EINTR also restarts it in full.
    const int rc = RetryOnEintr([&] { return ::poll(fds, 2, static_cast<int>(stall_limit.count())); });
    std::lock_guard<std::mutex> lock(mutex_);
    if (--waiters_ == 0) idle_.notify_all();
    // A Close during the poll wins over its result.
    if (fd_ < 0 || rc < 0) return false;
    if (rc == 0) return true;  // no room for a whole stall limit: the rest stays pending
    if ((fds[0].revents & POLLOUT) == 0) {
      // Hang-up or error without room: the device is gone.
      pending_.clear();
      return false;
    }
  }
}

SerialPort::WaitResult SerialPort::WaitForInput(int timeout_ms) {
  pollfd fds[2] = {};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return WaitResult::kClosed;
    fds[0] = {fd_, POLLIN, 0};
    fds[1] = {wake_fd_, POLLIN, 0};
    ++waiters_;
  }
  // A negative timeout_ms waits until bytes arrive, a hang-up or error shows, or Close's wake-up
  // comes.
  int rc = RetryOnEintr([&] { return ::poll(fds, 2, timeout_ms); });
  std::lock_guard<std::mutex> lock(mutex_);
  if (--waiters_ == 0) idle_.notify_all();
  // Closed is checked first, so a Close that woke the poll gives kClosed, not kReady or kError.
  if (fd_ < 0) return WaitResult::kClosed;
  if (rc < 0) return WaitResult::kError;
  if (rc == 0) return WaitResult::kTimeout;
  if ((fds[0].revents & POLLIN) != 0) return WaitResult::kReady;
  return WaitResult::kError;  // hang-up or error without data
}

long SerialPort::ReadAvailable(std::string* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return -1;
  long total = 0;
  char buffer[1024];
  for (;;) {
    // Reads drain 1024 bytes at a time until EAGAIN: with 1500 bytes waiting, reads return 1024,
    // then 476, then EAGAIN, and the call returns 1500.
    ssize_t n = RetryOnEintr([&] { return ::read(fd_, buffer, sizeof buffer); });
    if (n > 0) {
      out->append(buffer, static_cast<std::size_t>(n));
      total += n;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return total;
    // End of file or an error after some bytes still returns the count, so those bytes reach the
    // caller; only with nothing read does it give -1.
    return total > 0 ? total : -1;  // end of file or error
  }
}

}  // namespace qv
