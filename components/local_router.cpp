#include "components/local_router.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "components/serial_restart.h"

namespace qv {

struct ReadComControl {
  std::atomic<bool> terminated{false};
  std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = false;
};

namespace {

constexpr char kFinish[] = "Finish.";
constexpr char kCanNotOpen[] = "Can not open the serial port.";
constexpr char kSetupCommFailed[] = "SetupComm failed.";
constexpr char kCanNotGet[] = "Can not get parameters from the serial port.";
constexpr char kCanNotSet[] = "Can not set parameters to the serial port.";
constexpr char kCanNotWrite[] = "Can not write to the serial port.";
constexpr char kCanNotSetMask[] = "Can not set comm mask.";

// The unit's one run. Touched only on the main thread, except the received
// text, which the reader appends to under its lock.
struct UnitState {
  std::shared_ptr<SerialPort> PortHandle;
  std::shared_ptr<ReadComControl> ReadThread;
  TLocalRouter* reader_owner = nullptr;
  TLocalRouter* runner = nullptr;  // whose timer may be running
  std::uint64_t last_run = 0;
};

UnitState& Unit() {
  static UnitState unit;
  return unit;
}

std::mutex received_mutex;
std::string ReceivedText;

std::string ReceivedSoFar() {
  std::lock_guard<std::mutex> lock(received_mutex);
  return ReceivedText;
}

// The lines of `lines` after a round trip through their text form: joined
// with CR LF, then split at CR LF, a lone CR or a lone LF; the line break
// after the last line makes no extra line.
std::deque<std::string> ThroughTextForm(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  std::deque<std::string> result;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      result.push_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) result.push_back(text.substr(start));
  return result;
}

void AskReaderToEnd(UnitState& unit) {
  if (unit.ReadThread) unit.ReadThread->terminated = true;
}

void ClosePort(UnitState& unit) {
  if (unit.PortHandle) {
    unit.PortHandle->Close();  // wakes the reader's pending wait
    unit.PortHandle.reset();
  }
}

}  // namespace

// Ends the unit's run without any event: timer off, port closed, and the
// reader gone before anybody opens a port again.
void TLocalRouter::EndRunInProgress() {
  UnitState& unit = Unit();
  if (unit.runner != nullptr) unit.runner->StopRun();
  AskReaderToEnd(unit);
  ClosePort(unit);
  if (unit.ReadThread) {
    std::unique_lock<std::mutex> lock(unit.ReadThread->mutex);
    unit.ReadThread->ended_cv.wait(lock, [&] { return unit.ReadThread->ended; });
  }
  unit.ReadThread.reset();
  unit.reader_owner = nullptr;
}

TLocalRouter::TLocalRouter(SerialDeviceTable devices, QObject* owner)
    : QObject(owner), devices_(std::move(devices)), Timer1(new QTimer(this)) {
  Timer1->setInterval(1000);
  Timer1->setTimerType(Qt::PreciseTimer);
  connect(Timer1, &QTimer::timeout, this, &TLocalRouter::Timer1OnTimer);
}

TLocalRouter::~TLocalRouter() {
  UnitState& unit = Unit();
  if (unit.runner == this || unit.reader_owner == this) EndRunInProgress();
}

void TLocalRouter::StopRun() {
  Timer1->stop();
  if (Unit().runner == this) Unit().runner = nullptr;
}

void TLocalRouter::RestartRouter(const std::vector<std::string>& commands) {
  UnitState& unit = Unit();
  EndRunInProgress();

  run_ = ++unit.last_run;
  unit.runner = this;
  RouterState = lrsStart;
  RouterMessage.clear();
  Commands = ThroughTextForm(commands);

  auto port = std::make_shared<SerialPort>();
  if (!port->Open(SerialPortName(ComNum), devices_)) {
    Finish(lrsFailed, kCanNotOpen);
    return;
  }
  unit.PortHandle = port;
  if (!port->SetQueueSizes(kSerialQueueBytes, kSerialQueueBytes)) {
    ClosePort(unit);
    Finish(lrsFailed, kSetupCommFailed);
    return;
  }
  DeviceControlBlock dcb;
  if (!port->GetState(&dcb)) {
    ClosePort(unit);
    Finish(lrsFailed, kCanNotGet);
    return;
  }
  dcb.baud_rate = static_cast<std::uint32_t>(BaudRate);
  dcb.byte_size = static_cast<std::uint8_t>(ByteSize);
  dcb.parity = static_cast<std::uint8_t>(Parity);
  dcb.stop_bits = static_cast<std::uint8_t>(StopBits);
  dcb.parity_check = false;
  if (!port->SetState(dcb)) {
    ClosePort(unit);
    Finish(lrsFailed, kCanNotSet);
    return;
  }
  port->Purge();

  auto control = std::make_shared<ReadComControl>();
  unit.ReadThread = control;
  unit.reader_owner = this;
  (new TReadComThread(false, this, port, control, run_))->Resume();

  port->Purge();
  if (Commands.empty()) {
    StopPortAndReader();
    Finish(lrsFinish, kFinish);
    return;
  }
  RouterState = lrsSending;
  if (!port->Write("\r")) {
    StopPortAndReader();
    Finish(lrsFailed, kCanNotWrite);
    return;
  }
  Timer1->start();
}

void TLocalRouter::Timer1OnTimer() {
  Timer1->stop();
  UnitState& unit = Unit();
  if (unit.runner != this) return;
  std::uint64_t run = run_;
  MakeEventRouterRead(ReceivedSoFar());
  // The handler may have started another run or ended this one.
  if (unit.runner != this || run_ != run) return;

  if (Commands.empty()) {
    StopPortAndReader();
    Finish(lrsFinish, kFinish);
    return;
  }
  std::string line = std::move(Commands.front());
  Commands.pop_front();
  if (unit.PortHandle) unit.PortHandle->Purge();
  if (!unit.PortHandle || !unit.PortHandle->Write(line + '\r')) {
    StopPortAndReader();
    Finish(lrsFailed, kCanNotWrite);
    return;
  }
  Timer1->start();
}

void TLocalRouter::MakeEventRouterRead(const std::string& strRead) {
  if (OnEventLRouterRead) OnEventLRouterRead(this, strRead);
}

void TLocalRouter::MakeEventRouterFinish(LRouterState nState, const std::string& strMessage) {
  if (OnEventLRouterFinish) OnEventLRouterFinish(this, nState, strMessage);
}

void TLocalRouter::Finish(LRouterState state, const std::string& message) {
  StopRun();
  RouterState = state;
  RouterMessage = message;
  MakeEventRouterFinish(state, message);
}

void TLocalRouter::StopPortAndReader() {
  UnitState& unit = Unit();
  AskReaderToEnd(unit);
  ClosePort(unit);
}

void TLocalRouter::ReaderFailed(std::uint64_t run, const std::string& message) {
  // A report from a run that has ended, or been replaced, is dropped.
  if (Unit().runner != this || run_ != run) return;
  MakeEventRouterFinish(lrsFailed, message);
}

TReadComThread::TReadComThread(bool, TLocalRouter* owner, std::shared_ptr<SerialPort> port,
                               std::shared_ptr<ReadComControl> control, std::uint64_t run)
    : Owner(owner), port_(std::move(port)), control_(std::move(control)), run_(run) {}

TReadComThread::~TReadComThread() {
  std::lock_guard<std::mutex> lock(control_->mutex);
  control_->ended = true;
  control_->ended_cv.notify_all();
}

void TReadComThread::Execute() {
  {
    std::lock_guard<std::mutex> lock(received_mutex);
    ReceivedText.clear();
  }
  // poll needs no event object, so there is nothing to create. Arming the
  // wait fails on a port that is already unusable (its far end gone).
  if (control_->terminated) return;
  if (port_->WaitForInput(0) == SerialPort::WaitResult::kError) {
    if (!control_->terminated) Report(kCanNotSetMask);
    return;
  }
  while (!control_->terminated) {
    switch (port_->WaitForInput(-1)) {
      case SerialPort::WaitResult::kReady: {
        std::string bytes;
        port_->ReadAvailable(&bytes);
        if (!bytes.empty()) {
          std::lock_guard<std::mutex> lock(received_mutex);
          ReceivedText += bytes;
        }
        break;
      }
      case SerialPort::WaitResult::kClosed:
        return;
      case SerialPort::WaitResult::kTimeout:
        break;
      case SerialPort::WaitResult::kError:
        // A hang-up keeps poll returning at once; do not spin on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        break;
    }
  }
}

void TReadComThread::Report(const std::string& message) {
  // Queued, not blocking: the main thread may be waiting for this reader.
  QPointer<TLocalRouter> owner(Owner);
  std::uint64_t run = run_;
  QMetaObject::invokeMethod(
      Owner, [owner, run, message] {
        if (owner) owner->ReaderFailed(run, message);
      },
      Qt::QueuedConnection);
}

}  // namespace qv
