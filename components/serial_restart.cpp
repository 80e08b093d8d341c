#include "components/serial_restart.h"

#include <thread>

namespace qv {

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
  bool written = port.Write("\r");
  if (!written) port.Close();
  // The device needs the time to take the text in before the next purge;
  // the pause comes even after a failed first write.
  pause(kSerialLinePause);
  if (!written) return SerialRestartOutcome::kWriteFailed;

  for (const std::string& line : commands) {
    port.Purge();
    if (!port.Write(line + '\r')) return SerialRestartOutcome::kWriteFailed;
    pause(kSerialLinePause);
  }
  return SerialRestartOutcome::kDone;
}

}  // namespace qv
