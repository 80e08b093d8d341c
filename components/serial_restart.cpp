#include "components/serial_restart.h"

#include <algorithm>
#include <string_view>
#include <thread>

namespace qv {

namespace {

// Writes `text` whole, then pauses. What the device does not take at once is
// written during the pause, for as long as the device keeps taking bytes,
// and the rest of the pause follows; the next purge would otherwise find the
// line cut. False, without the pause, when the write fails.
bool WriteAndPause(SerialPort& port, std::string_view text, const SerialPause& pause) {
  if (!port.Write(text)) return false;
  std::chrono::milliseconds rest = kSerialLinePause;
  if (port.PendingBytes() > 0) {
    const auto start = std::chrono::steady_clock::now();
    if (!port.FinishWrite(kSerialLinePause)) return false;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    rest = std::max(std::chrono::milliseconds(0), kSerialLinePause - spent);
  }
  pause(rest);
  return true;
}

}  // namespace

void SleepPause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::string SerialPortName(std::int32_t port_index) {
  switch (port_index) {
    case 0: return "COM1";
    case 1: return "COM2";
    case 2: return "COM3";
    default: return "COM4";
  }
}

SerialRestartOutcome RunSerialRestart(const SerialRestartSettings& settings,
                                      const std::vector<std::string>& commands,
                                      const SerialDeviceTable& devices, const SerialPause& pause) {
  SerialPort port;
  if (!port.Open(SerialPortName(settings.PortIndex), devices)) return SerialRestartOutcome::kOpenFailed;

  DeviceControlBlock dcb;
  if (!port.SetQueueSizes(kSerialQueueBytes, kSerialQueueBytes) || !port.GetState(&dcb)) {
    return SerialRestartOutcome::kSetupFailed;
  }
  dcb.baud_rate = static_cast<std::uint32_t>(settings.BaudRate);
  dcb.byte_size = static_cast<std::uint8_t>(settings.ByteSize);
  dcb.parity = static_cast<std::uint8_t>(settings.Parity);
  dcb.stop_bits = static_cast<std::uint8_t>(settings.StopBits);
  dcb.parity_check = false;
  if (!port.SetState(dcb)) return SerialRestartOutcome::kSetupFailed;

  port.Purge();
  if (!WriteAndPause(port, "\r", pause)) {
    // The pause comes even after a failed first write.
    port.Close();
    pause(kSerialLinePause);
    return SerialRestartOutcome::kWriteFailed;
  }
  for (const std::string& line : commands) {
    port.Purge();
    if (!WriteAndPause(port, line + '\r', pause)) return SerialRestartOutcome::kWriteFailed;
  }
  return SerialRestartOutcome::kDone;
}

}  // namespace qv
