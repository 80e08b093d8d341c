// TLocalRouterThread: the action of a serial task. The scheduler creates it
// on the heap, copies the task's values into the public fields, then calls
// Resume(); from then on nobody touches it. Execute() runs the serial
// restart procedure once on the thread's own thread and reports nothing;
// the object frees itself afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/serial_restart.h"
#include "components/worker_thread.h"
#include "platform/serial_port.h"

namespace qv {

class TLocalRouterThread : public TWorkerThread {
 public:
  // `devices` names the device behind COM1..COM4; `pause` is the wait after
  // each write (tests pass a fast one).
  explicit TLocalRouterThread(SerialDeviceTable devices, SerialPause pause = SleepPause);

  std::vector<std::string> Commands;
  std::int32_t PortIndex = 0;
  std::int32_t BaudRate = 9600;
  std::int32_t ByteSize = 8;
  std::int32_t Parity = 0;
  std::int32_t StopBits = 0;

 protected:
  void Execute() override;

 private:
  SerialDeviceTable devices_;
  SerialPause pause_;
};

}  // namespace qv
