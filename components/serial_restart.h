// The serial restart procedure: type command lines on a router's serial
// console as a person would. Open the port exclusively, set it up, purge,
// send a carriage return, pause; then for each line purge, send the line and
// a carriage return, pause; close. Nothing is read back. Each text reaches
// the device whole: what the device does not take at once is written during
// the pause that follows.
//
// Contract: blocks the calling thread for about one pause per write. Every
// failure (port missing or held, settings refused, a failed write) ends the
// run with the port closed; the outcome is returned only so that tests can
// tell the steps apart, callers ignore it. Any thread; runs on different
// ports may go side by side, a second run on a held port ends at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial_port.h"

namespace qv {

// The values of a serial task. Parity and StopBits use the codes of
// SerialParity and SerialStopBits; of ByteSize, Parity and StopBits only the
// low byte counts.
struct SerialRestartSettings {
  std::int32_t PortIndex = 0;
  std::int32_t BaudRate = 9600;
  std::int32_t ByteSize = 8;
  std::int32_t Parity = 0;
  std::int32_t StopBits = 0;
};

enum class SerialRestartOutcome { kDone, kOpenFailed, kSetupFailed, kWriteFailed };

// The pause after each write; the real one sleeps. A text the device did not
// take at once shortens the pause by the time spent finishing it.
using SerialPause = std::function<void(std::chrono::milliseconds)>;
void SleepPause(std::chrono::milliseconds duration);

inline constexpr std::chrono::milliseconds kSerialLinePause{1000};
inline constexpr std::size_t kSerialQueueBytes = 1024;

// "COM1", "COM2", "COM3" for 0, 1, 2; "COM4" for any other index.
std::string SerialPortName(std::int32_t port_index);

SerialRestartOutcome RunSerialRestart(const SerialRestartSettings& settings,
                                      const std::vector<std::string>& commands,
                                      const SerialDeviceTable& devices,
                                      const SerialPause& pause = SleepPause);

}  // namespace qv
