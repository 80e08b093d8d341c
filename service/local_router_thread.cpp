/*
 * Runs one serial task. Execute copies the public line settings into a SerialRestartSettings and
 * hands them, with the commands, the device table and the pause, to RunSerialRestart.
 */
#include "service/local_router_thread.h"

#include <utility>

namespace qv {

TLocalRouterThread::TLocalRouterThread(SerialDeviceTable devices, SerialPause pause)
    : devices_(std::move(devices)), pause_(std::move(pause)) {}

void TLocalRouterThread::Execute() {
  SerialRestartSettings settings;
  settings.PortIndex = PortIndex;
  settings.BaudRate = BaudRate;
  settings.ByteSize = ByteSize;
  settings.Parity = Parity;
  settings.StopBits = StopBits;
  RunSerialRestart(settings, Commands, devices_, pause_);
}

}  // namespace qv
