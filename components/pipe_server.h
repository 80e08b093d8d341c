// TQLPipeServer: the server end of a local named pipe. StartListen takes an
// instance of the pipe before it returns and starts a listener thread
// (TPipeListenThread) that waits for a client on it. The thread that takes a
// client serves it itself: it tells the client the instance is free, reads the
// request frame, hands the text to the component's event on the main thread,
// writes the reply frame and awaits the client's close (at most kFlushMs; a
// client that writes after its reply is dropped at once).
// Before anything on that way that may take long, it passes the wait for the
// next client on to an idle listener thread of the component (or a new one),
// and then waits, idle, to take over such a wait itself once its client is
// done; a client whose request, short or published reply and close all come
// at once is served without that hand-off (kQuickMs). So clients are read
// side by side and a slow or silent one holds up the next by twice kQuickMs at most,
// while the event still runs on one request at a time, in the order in which
// the requests became whole.
//
// Ready replies: the owner may publish the reply to one exact request text,
// which the listener thread that reads that request then sends at once,
// without the event and without waiting for the main thread. The owner
// publishes only what the event would answer now, and withdraws it before
// anything that reply was built from changes; a request read before the
// withdrawal is answered as if it had come before the change.
//
// Threads: create, configure, start, stop and destroy the component on the
// main thread (the QCoreApplication's thread), which must run its event loop
// for requests to be answered. Listener threads free themselves; an idle one
// ends after kIdleMs, or at once when the component has gone. When no thread
// can start (a process limit), the thread that holds the wait for the next
// client keeps it and takes that client once its own is served; a first
// listener that cannot start keeps its instance and is tried again every
// kRetryMs (the owner is told once, see SetOnListenerNotStarted).
//
// Stop: after StopListen the listener still takes one more client, then gives
// up its instance; that client, like every client taken before, is served in
// full. A StartListen before that client came takes the same listener back,
// so a component never has more than one listener waiting for clients.
// Destroying the component closes its instances at once (the socket file
// goes with the last one) and lets no request reach the event any more.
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
// Failure: StartListen's result does not tell whether the pipe could be made;
// when it cannot be made, no listener runs, clients find no pipe and
// ListenError says why. A connection
// that fails or breaks a limit above, or whose event throws, ends without a
// reply and without (further) calls to the event.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "components/worker_thread.h"
#include "platform/config.h"
#include "platform/named_pipe.h"

namespace qv {

class PipeServerCrew;

// A listener's stop request. A stop asked for is taken back by the next
// StartListen until the listener has taken the one more client it allows.
enum class ListenState { kListening, kStopAsked, kLastTaken };

// A published reply: its texts, sent one after another.
using ReadyReply = std::vector<std::string>;

// What one StartListen started: the instance its clients come through, its
// stop request and the buffer size for their connections.
struct PipeListener {
  std::shared_ptr<PipeInstance> instance;
  std::shared_ptr<std::atomic<ListenState>> state;
  std::int32_t BufferSize = 1024;
};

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
  // Called once per component, on the main thread, the first time no thread
  // can be started to wait for clients (a process limit), with the reason;
  // clients then wait until a retry (every kRetryMs) starts one.
  using ListenerNotStartedEvent = std::function<void(const std::string& reason)>;
  void SetOnListenerNotStarted(ListenerNotStartedEvent handler) { on_listener_not_started_ = std::move(handler); }

  // When not active: takes an instance of the pipe (the socket file exists and
  // takes connections when this returns, unless the pipe cannot be made) and
  // starts a listener on it. Returns Active() (always true).
  bool StartListen();
  // Why the last StartListen could not make the pipe; empty when it could.
  const std::string& ListenError() const { return listen_error_; }
  // Looks up who may use the pipe (PeerPolicy) on a thread of its own for the
  // next StartListen, which otherwise looks it up itself: a caller overlaps
  // the lookup (a group and a file read) with its own work before it.
  void PreparePeerPolicy();
  // Asks the last listener to end after one more client. Always true.
  bool StopListen();
  // Runs the event (when set) on `Receive` and returns the reply it left;
  // empty without a handler. Exceptions of the handler pass through.
  std::string MakeEventServerReceive(const std::string& Receive);
  // MakeEventServerReceive for a listener: the reply goes to `*reply`, or,
  // when the event asked for it to be published, into the published reply
  // that is returned (`*reply` is then left empty).
  std::shared_ptr<const ReadyReply> ServeEvent(const std::string& Receive, std::string* reply);

  // Publishes `reply`, its texts sent one after another as one reply, as the
  // answer to requests whose text is exactly `request`, in place of one
  // published before for it. Main thread.
  void PublishReply(std::string request, std::shared_ptr<const ReadyReply> reply);
  // Withdraws every published reply: their requests reach the event again.
  void WithdrawReplies();
  // Called by the event: the reply it leaves is published, as PublishReply
  // does, for the exact text of the request it answers (without a copy).
  void PublishEventReply();

  // The socket path of the pipe with the current name.
  std::string PipePath() const;

 private:
  // How long a first listener that could not start waits before it is tried again.
  static constexpr int kRetryMs = 200;

  // Takes a new instance of the pipe and starts a listener on it.
  void StartListener();
  // Starts a thread for `listener`, or tries again after kRetryMs.
  void RunListener(PipeListener listener);

  std::string pipe_directory_;
  std::string admin_group_;
  std::string pipe_name_ = "KTRPipeName";
  std::int32_t buffer_size_ = 1024;
  bool active_ = false;
  std::string listen_error_;
  bool publish_event_reply_ = false;  // the running event asked for it
  ServerReceiveEvent on_event_server_receive_;
  ListenerNotStartedEvent on_listener_not_started_;
  bool listener_not_started_told_ = false;
  // The listener started last and its pipe path; empty before
  // the first StartListen, without an instance when the pipe could not be made.
  PipeListener last_listener_;
  std::string listen_path_;
  // The instances of listeners that may still run, closed on destruction.
  std::vector<std::shared_ptr<PipeInstance>> instances_;
  std::future<PeerPolicy> prepared_policy_;  // from PreparePeerPolicy, until used
  // The listener threads of this component and what their clients hold.
  std::shared_ptr<PipeServerCrew> crew_;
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
  // How long an idle listener thread waits to take over a wait for a client.
  static constexpr int kIdleMs = 30000;
  // A request whole within this time of the announcement, and answered by a
  // published reply or one of at most kQuickReplyLength bytes (which fits in
  // any socket's buffer), is served before the wait for the next client
  // passes on, which waits this long again for the client's close; so one
  // client holds up the next by about twice this time at most.
  static constexpr int kQuickMs = 2;
  static constexpr std::size_t kQuickReplyLength = 2048;

  // Starts a thread that waits for a client of `*listener` first, taking the
  // listener. False when no thread can start: `*listener` is left as it was
  // and `*error` (when given) says why.
  static bool Start(std::shared_ptr<PipeServerCrew> crew, PipeListener* listener, QPointer<TQLPipeServer> Owner,
                    std::string* error = nullptr);
  ~TPipeListenThread() override;

  const QPointer<TQLPipeServer> Owner;  // dereferenced on the main thread only
  std::string RequestText;
  std::string ReplyText;

 protected:
  void Execute() override;

 private:
  TPipeListenThread(std::shared_ptr<PipeServerCrew> crew, PipeListener listener, QPointer<TQLPipeServer> Owner);
  // Waits for the next client of `listener_` and announces it, keeping the
  // listener. False when no client was taken (the instance was closed or the
  // component has gone); the instance is then closed too.
  bool TakeClient(std::unique_ptr<PipeConnection>* connection);
  // Reads the request, has the owner's event answer it, writes the reply;
  // hands the listener off on the way (see kQuickMs), at the latest at the end.
  void ServeClient(PipeConnection& connection);
  // When this thread still holds a listener: passes it on to another thread,
  // or closes its instance when a stop was asked for. Keeps it when no thread
  // can take it over.
  void HandOff();
  // Whether the whole request frame can be read at once within kQuickMs (or
  // announces a length that is refused at once).
  bool RequestArrivesQuickly(PipeConnection& connection);
  // Runs the owner's event on the main thread; `*published` is set when the
  // event published its reply. False when there is no owner any more or the
  // event threw: the request gets no reply.
  bool DoServerReceive(std::shared_ptr<const ReadyReply>* published);

  const std::shared_ptr<PipeServerCrew> crew_;
  PipeListener listener_;
  bool stop_at_take_ = false;  // a stop was asked for before this client was taken
};

}  // namespace qv
