// TQLPipeServer: the server end of a local named pipe. Each listener thread
// (TPipeListenThread) owns one instance of the pipe and serves one client at a
// time: it reads the request frame, hands its text to the component's event
// on the main thread and waits for it, writes the reply frame, waits for the
// client to close (at most kFlushMs) and takes the next client.
//
// Threads: create, configure, start, stop and destroy the component on the
// main thread (the QCoreApplication's thread), which must run its event loop
// for requests to be answered. The event always runs there, one request at a
// time. Listener threads free themselves.
//
// Failure: StartListen never tells whether the pipe could be made; a listener
// that cannot make it ends silently. A connection that fails, stalls longer
// than kStallMs, announces more than kMaxRequestLength bytes, or whose event
// throws, ends without a reply and without (further) calls to the event.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "components/worker_thread.h"
#include "platform/config.h"

namespace qv {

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

  // Starts a listener when not active. Returns Active() (always true).
  bool StartListen();
  // Asks the last listener to end after its next client. Always true.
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
  // Cleared on destruction: every listener of this component then serves nobody.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

class TPipeListenThread : public TWorkerThread {
 public:
  // Limits that keep one bad local client from holding the pipe.
  static constexpr std::uint32_t kMaxRequestLength = 16u * 1024 * 1024;
  static constexpr int kStallMs = 5000;
  static constexpr int kFlushMs = 2000;

  TPipeListenThread(const std::string& pipe_directory, const std::string& PipeName, TQLPipeServer* Owner,
                    std::int32_t BufferSize, std::string admin_group, std::shared_ptr<std::atomic<bool>> stop,
                    std::shared_ptr<std::atomic<bool>> owner_alive);

  const std::string PipePath;
  const QPointer<TQLPipeServer> Owner;  // dereferenced on the main thread only
  const std::int32_t BufferSize;
  std::string RequestText;
  std::string ReplyText;

 protected:
  void Execute() override;

 private:
  // Runs the owner's event on the main thread. False when there is no owner
  // any more or the event threw: the request gets no reply.
  bool DoServerReceive();

  const std::string admin_group_;
  const std::shared_ptr<std::atomic<bool>> stop_;
  const std::shared_ptr<std::atomic<bool>> owner_alive_;
};

}  // namespace qv
