// TQLPipeServer: the server end of a local named pipe. StartListen takes an
// instance of the pipe before it returns and starts a listener thread
// (TPipeListenThread) that waits for clients on it. Each client is served on
// a thread of its own (TPipeServeThread): it is told the instance is free,
// its request frame is read, the text goes to the component's event on the
// main thread, and the reply frame is written; then the client's close is
// awaited (at most kFlushMs). So a slow or silent client delays nobody but
// itself; the event still runs on one request at a time, in the order in
// which the requests became whole.
//
// Threads: create, configure, start, stop and destroy the component on the
// main thread (the QCoreApplication's thread), which must run its event loop
// for requests to be answered. Listener and serve threads free themselves.
//
// Stop: after StopListen the listener still takes one more client and serves
// it (and every client it had taken) in full, then gives up its instance.
// Destroying the component closes its instances at once (the socket file goes
// with the last one) and lets no request reach the event any more.
//
// Limits: at most kMaxConnections clients of one component are held at once;
// further clients wait unannounced (their own wait for a free instance runs
// out). A request must arrive whole within kDeadlineMs of the announcement,
// with no pause longer than kStallMs, and announce at most kMaxRequestLength
// bytes. Requests longer than kSmallRequestLength share a budget of
// kMaxRequestBytesHeld, so the memory held for requests stays bounded; one
// that does not fit beside the others is dropped. A reply must be taken
// within kDeadlineMs, with no pause longer than kStallMs.
//
// Failure: StartListen never tells whether the pipe could be made; when it
// cannot be made, no listener runs and clients find no pipe. A connection
// that fails or breaks a limit above, or whose event throws, ends without a
// reply and without (further) calls to the event.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/worker_thread.h"
#include "platform/config.h"

namespace qv {

class PipeConnection;
class PipeInstance;
class PipeClientQuota;

class TQLPipeServer : public QObject {
 public:
  // The event: `Reply` starts empty; what the handler leaves in it is sent.
  using ServerReceiveEvent = std::function<void(TQLPipeServer* Sender, const std::string& Receive, std::string& Reply)>;

  // Pipes live in config.pipe_directory; config.admin_group is the group
  // whose members are served besides root and login users.
  explicit TQLPipeServer(const QvConfig& config, QObject* owner = nullptr);
  ~TQLPipeServer() override;
  TQLPipeServer(const TQLPipeServer&) = delete;
  TQLPipeServer& operator=(const TQLPipeServer&) = delete;

  const std::string& PipeName() const { return pipe_name_; }
  void SetPipeName(const std::string& name) { pipe_name_ = name; }
  std::int32_t BufferSize() const { return buffer_size_; }
  void SetBufferSize(std::int32_t size) { buffer_size_ = size; }
  // StartListen was called and StopListen not since; not that the pipe exists.
  bool Active() const { return active_; }
  const ServerReceiveEvent& OnEventServerReceive() const { return on_event_server_receive_; }
  void SetOnEventServerReceive(ServerReceiveEvent handler) { on_event_server_receive_ = std::move(handler); }

  // When not active: takes an instance of the pipe (the socket file exists and
  // takes connections when this returns, unless the pipe cannot be made) and
  // starts a listener on it. Returns Active() (always true).
  bool StartListen();
  // Asks the last listener to end after one more client. Always true.
  bool StopListen();
  // Runs the event (when set) on `Receive` and returns the reply it left;
  // empty without a handler. Exceptions of the handler pass through.
  std::string MakeEventServerReceive(const std::string& Receive);

  // The socket path of the pipe with the current name.
  std::string PipePath() const;

 private:
  std::string pipe_directory_;
  std::string admin_group_;
  std::string pipe_name_ = "KTRPipeName";
  std::int32_t buffer_size_ = 1024;
  bool active_ = false;
  ServerReceiveEvent on_event_server_receive_;
  // The stop request of the listener started last (ListenThread); empty
  // before the first StartListen.
  std::shared_ptr<std::atomic<bool>> listen_thread_stop_;
  // The instances of listeners that may still run, closed on destruction.
  std::vector<std::shared_ptr<PipeInstance>> instances_;
  // What the clients of all listeners of this component hold at once.
  std::shared_ptr<PipeClientQuota> quota_;
  // Cleared on destruction: every listener of this component then serves nobody.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

class TPipeListenThread : public TWorkerThread {
 public:
  // Limits that keep bad local clients from holding the pipe or the memory.
  static constexpr std::uint32_t kMaxRequestLength = 16u * 1024 * 1024;
  static constexpr int kStallMs = 5000;
  static constexpr int kDeadlineMs = 20000;
  static constexpr int kFlushMs = 2000;
  static constexpr int kMaxConnections = 64;
  static constexpr std::uint64_t kMaxRequestBytesHeld = 4ull * kMaxRequestLength;
  static constexpr std::uint32_t kSmallRequestLength = 64u * 1024;  // outside that budget

  // Waits for clients on `instance`, which it closes when it ends.
  TPipeListenThread(std::shared_ptr<PipeInstance> instance, std::string PipePath, TQLPipeServer* Owner,
                    std::int32_t BufferSize, std::shared_ptr<std::atomic<bool>> stop,
                    std::shared_ptr<std::atomic<bool>> owner_alive, std::shared_ptr<PipeClientQuota> quota);

  const std::string PipePath;
  const QPointer<TQLPipeServer> Owner;  // dereferenced on the main thread only
  const std::int32_t BufferSize;

 protected:
  void Execute() override;

 private:
  const std::shared_ptr<PipeInstance> instance_;
  const std::shared_ptr<std::atomic<bool>> stop_;
  const std::shared_ptr<std::atomic<bool>> owner_alive_;
  const std::shared_ptr<PipeClientQuota> quota_;
};

// Serves one client that a listener took and announced; holds one of the
// component's connection slots until it ends, and the bytes its request
// announced until the request has been answered.
class TPipeServeThread : public TWorkerThread {
 public:
  TPipeServeThread(std::unique_ptr<PipeConnection> connection, QPointer<TQLPipeServer> Owner,
                   std::shared_ptr<PipeClientQuota> quota);
  ~TPipeServeThread() override;

  const QPointer<TQLPipeServer> Owner;  // dereferenced on the main thread only
  std::string RequestText;
  std::string ReplyText;

 protected:
  void Execute() override;

 private:
  // Runs the owner's event on the main thread. False when there is no owner
  // any more or the event threw: the request gets no reply.
  bool DoServerReceive();

  std::unique_ptr<PipeConnection> connection_;
  const std::shared_ptr<PipeClientQuota> quota_;
};

}  // namespace qv
