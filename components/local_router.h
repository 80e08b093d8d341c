// TLocalRouter: restarts a router or switch through its serial console and
// reports what the device answered. RestartRouter opens the port, writes a
// carriage return, then one command line per second (each with a carriage
// return) on the 1000 ms timer, while a TReadComThread collects everything
// the device sends. Before each line and before the end OnEventLRouterRead
// gets the whole text received so far; OnEventLRouterFinish tells how the run
// ended.
//
// Contract:
// - Create it, call RestartRouter and receive both events on the thread
//   that runs the Qt event loop (the main thread); the timer ticks there.
// - A run that ends inside RestartRouter (set-up failure, failed first
//   write, no lines) reports its finish before RestartRouter returns.
// - The port, the reader and the received text belong to the unit, not to
//   one instance: one run per process. RestartRouter, on any instance,
//   first ends the run in progress without an event; so does destroying the
//   instance that runs it.
// - The reader's own failure reports are queued to the main thread and are
//   dropped if their run has ended or the component is gone.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/worker_thread.h"
#include "platform/serial_port.h"

namespace qv {

enum LRouterState : std::int32_t { lrsStart = 0, lrsSending = 1, lrsFailed = 2, lrsFinish = 3 };
enum ComNumber : std::int32_t { COM1 = 0, COM2 = 1, COM3 = 2, COM4 = 3 };
enum ComParity : std::int32_t {
  cpNoParity = 0,
  cpOddParity = 1,
  cpEvenParity = 2,
  cpMarkParity = 3,
  cpSpaceParity = 4
};
enum ComStopBit : std::int32_t { csOneStopBit = 0, csOne5StopBit = 1, csTwoStopBit = 2 };

using TEventLRouterRead = std::function<void(QObject* Sender, const std::string& strRead)>;
using TEventLRouterFinish =
    std::function<void(QObject* Sender, LRouterState nState, const std::string& strMessage)>;

class TReadComThread;
struct ReadComControl;

class TLocalRouter : public QObject {
 public:
  // `devices` names the device behind COM1..COM4.
  explicit TLocalRouter(SerialDeviceTable devices, QObject* owner = nullptr);
  ~TLocalRouter() override;

  ComNumber ComNum = COM1;
  std::int32_t BaudRate = 9600;
  std::int32_t ByteSize = 8;  // written to the port as one byte
  ComParity Parity = cpNoParity;
  ComStopBit StopBits = csOneStopBit;
  std::uint32_t DwordTag = 0;  // the owner's own; never read here
  TEventLRouterRead OnEventLRouterRead;
  TEventLRouterFinish OnEventLRouterFinish;

  // Starts a run with a copy of `commands`, taken through their text form:
  // a line holding a carriage return or line feed becomes two lines.
  void RestartRouter(const std::vector<std::string>& commands);

  void MakeEventRouterRead(const std::string& strRead);
  void MakeEventRouterFinish(LRouterState nState, const std::string& strMessage);

 private:
  friend class TReadComThread;

  void Timer1OnTimer();
  // Timer off; this instance no longer runs the unit's run.
  void StopRun();
  // Ends the unit's run, whichever instance runs it, without any event.
  static void EndRunInProgress();
  void Finish(LRouterState state, const std::string& message);
  // Closes the port and asks the reader to end.
  void StopPortAndReader();
  // Called on the main thread for a failure report of the reader of `run`.
  void ReaderFailed(std::uint64_t run, const std::string& message);

  SerialDeviceTable devices_;
  LRouterState RouterState = lrsStart;
  std::string RouterMessage;
  std::deque<std::string> Commands;  // the lines still to send, front first
  QTimer* Timer1;
  std::uint64_t run_ = 0;  // this instance's current run id, 0 when none
};

// The reader of one run: collects what the device sends into the unit's
// received text until it is asked to end. Frees itself.
class TReadComThread : public TWorkerThread {
 public:
  TReadComThread(bool CreateSuspended, TLocalRouter* Owner, std::shared_ptr<SerialPort> port,
                 std::shared_ptr<ReadComControl> control, std::uint64_t run);
  ~TReadComThread() override;

  TLocalRouter* Owner;  // not owned

 protected:
  void Execute() override;

 private:
  void Report(const std::string& message);

  std::shared_ptr<SerialPort> port_;
  std::shared_ptr<ReadComControl> control_;
  std::uint64_t run_;
};

}  // namespace qv
