// Serial port: a COMn port name opens the device that the [Serial] table
// names for it (index 0..3 for COM1..COM4; the caller passes the table in).
//
// Contract:
// - Open is exclusive: flock(LOCK_EX|LOCK_NB) plus TIOCEXCL. A second opener
//   of the same device, in this or another process, fails as "held".
// - Nothing blocks except WaitForInput and FinishWrite, which wait with poll
//   (for received bytes, or for room in the output queue), their time-out or
//   Close. A write is one non-blocking write call: what the device does not
//   take at once (EAGAIN, or a short write) stays pending, in order, like an
//   overlapped write, and counts as done. FinishWrite, or the next Write,
//   writes the pending bytes; Close drops them.
// - Failure: every call returns false (or an error value) and, where given,
//   fills `*error` with "<step>: <strerror>". Nothing throws.
// - Threads: one thread drives the port (open, set-up, purge, write, close);
//   another thread may wait and read at the same time. Close wakes a pending
//   WaitForInput, waits for it to leave, then closes the device.
// - Ownership: the object owns the descriptor; the destructor closes it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <condition_variable>
#include <string>
#include <string_view>

namespace qv {

// The table of devices behind COM1..COM4.
using SerialDeviceTable = std::array<std::string, 4>;

// Parity codes and stop-bit codes of the port settings.
enum SerialParity : std::uint8_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };
enum SerialStopBits : std::uint8_t { kStopBitsOne = 0, kStopBitsOneAndHalf = 1, kStopBitsTwo = 2 };

// The port settings the restart procedures read and change. Everything else
// (flow control, modem lines) stays as the device had it.
struct DeviceControlBlock {
  std::uint32_t baud_rate = 9600;
  std::uint8_t byte_size = 8;
  std::uint8_t parity = kParityNone;
  std::uint8_t stop_bits = kStopBitsOne;
  // Parity checking of received bytes (INPCK).
  bool parity_check = false;
};

// The termios words, as plain integers so that the mapping can be checked
// without a device: pseudo-terminals force 8 data bits and no parity on
// whatever is written to them.
struct TermiosWords {
  std::uint32_t iflag = 0;
  std::uint32_t oflag = 0;
  std::uint32_t cflag = 0;
  std::uint32_t lflag = 0;
};

// Changes `words` to raw mode with the settings of `dcb` (parity checking
// and null-byte stripping off whatever `dcb` says; flow control untouched).
// Speed is not part of the words. Returns false, leaving `words` as it was,
// for a byte size outside 5..8, an unknown parity or a stop-bit code other
// than one or two.
bool ApplyDeviceControlBlock(const DeviceControlBlock& dcb, TermiosWords* words);

// "COMn" for n in 1..4 gives its index 0..3; anything else gives -1.
int SerialPortIndex(std::string_view port_name);

class SerialPort {
 public:
  enum class WaitResult { kReady, kTimeout, kClosed, kError };

  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device of `port_name` ("COM1".."COM4") read/write, without
  // becoming its controlling terminal, non-blocking and exclusively. Fails
  // for an unknown name, a missing device or one that is held. A port that
  // is already open is closed first.
  bool Open(std::string_view port_name, const SerialDeviceTable& devices, std::string* error = nullptr);
  bool IsOpen() const;
  // Releases the lock and closes the device; harmless when closed.
  void Close();

  // The driver's queues cannot be sized on this system: accepted when open.
  bool SetQueueSizes(std::size_t input_bytes, std::size_t output_bytes);

  // Reads the current settings (tcgetattr).
  bool GetState(DeviceControlBlock* dcb, std::string* error = nullptr);
  // Writes `dcb` over the current settings (tcsetattr). Fails for a baud
  // rate termios cannot express and for what ApplyDeviceControlBlock refuses.
  bool SetState(const DeviceControlBlock& dcb, std::string* error = nullptr);

  // Discards both queues (tcflush TCIOFLUSH).
  bool Purge();

  // Queues `data` behind any bytes still pending and writes as much as the
  // device takes now, without waiting. Done when the device took all of it
  // or the rest is pending; failed (and nothing stays pending) on an error
  // other than a full queue.
  bool Write(std::string_view data);

  // The bytes written but not yet taken by the device.
  std::size_t PendingBytes() const;

  // Writes the pending bytes, waiting for room in the device's queue for as
  // long as the device keeps taking bytes; after `stall_limit` without room
  // it returns and the rest stays pending. False on a write error (nothing
  // stays pending) or when the port is or gets closed.
  bool FinishWrite(std::chrono::milliseconds stall_limit);

  // Waits up to `timeout_ms` (-1: no time-out) for received bytes.
  WaitResult WaitForInput(int timeout_ms);
  // Appends the bytes received so far to `*out`, without waiting. Returns
  // the count appended, or -1 on error (also when closed).
  long ReadAvailable(std::string* out);

 private:
  void CloseLocked(std::unique_lock<std::mutex>& lock);
  // Writes pending_ until it is empty or the device's queue is full; false
  // (pending_ emptied) on any other error. Called with mutex_ held.
  bool WritePendingLocked();

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  int fd_ = -1;
  int wake_fd_ = -1;  // eventfd that breaks a pending poll on Close
  int waiters_ = 0;
  std::string pending_;  // written but not yet taken by the device
};

}  // namespace qv
