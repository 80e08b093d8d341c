#include "components/pipe_server.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "components/main_thread_call.h"
#include "components/pipe_frame.h"
#include "platform/named_pipe.h"

namespace qv {

// The listener threads of one component and what its clients hold at once.
// A thread takes a connection slot before it waits for a client and gives it
// back when that client has been served. The wait for the next client passes
// from the thread that took one to an idle thread, or to a new one: an idle
// thread that is woken runs at once, where a new one may first wait for its
// turn on a busy machine. A large request's bytes are booked here until the
// request has been answered.
class PipeServerCrew : public std::enable_shared_from_this<PipeServerCrew> {
 public:
  PipeServerCrew(int connections, std::uint64_t request_bytes)
      : connections_(connections), request_bytes_(request_bytes) {}

  // Waits until a connection slot is free and takes it. False, taking
  // nothing, once the component has gone.
  bool AcquireConnection() {
    std::unique_lock<std::mutex> lock(mutex_);
    slot_free_.wait(lock, [this] { return shut_down_ || connections_used_ < connections_; });
    if (shut_down_) return false;
    ++connections_used_;
    return true;
  }

  void ReleaseConnection() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --connections_used_;
    }
    slot_free_.notify_one();
  }

  // Books `bytes` of request text when they fit beside what others hold.
  bool ReserveBytes(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes > request_bytes_ - request_bytes_used_) return false;
    request_bytes_used_ += bytes;
    return true;
  }

  void ReleaseBytes(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    request_bytes_used_ -= bytes;
  }

  // Has an idle thread, or a new one, wait for the next client of
  // `*listener`, which it takes. False when no thread can start: `*listener`
  // is left as it was.
  bool PassOn(PipeListener* listener, const QPointer<TQLPipeServer>& owner) {
    bool to_idle = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (shut_down_) return true;  // the component closes the instance
      to_idle = idle_ > waiting_.size();
      if (to_idle) waiting_.push_back(std::move(*listener));
    }
    if (!to_idle) return TPipeListenThread::Start(shared_from_this(), listener, owner);
    // Woken after the lock is let go, the idle thread does not wait for it.
    listener_waiting_.notify_one();
    return true;
  }

  // For an idle thread: the listener whose wait it takes over, waiting at
  // most `idle_ms` for one. False when none came or the component has gone.
  bool NextListener(int idle_ms, PipeListener* listener) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++idle_;
    listener_waiting_.wait_for(lock, std::chrono::milliseconds(idle_ms),
                               [this] { return shut_down_ || !waiting_.empty(); });
    --idle_;
    if (shut_down_ || waiting_.empty()) return false;
    *listener = std::move(waiting_.front());
    waiting_.pop_front();
    return true;
  }

  bool Gone() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shut_down_;
  }

  void Publish(std::string request, std::shared_ptr<const ReadyReply> reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [text, ready] : ready_replies_) {
      if (text == request) {
        ready = std::move(reply);
        return;
      }
    }
    ready_replies_.emplace_back(std::move(request), std::move(reply));
  }

  void Withdraw() {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_replies_.clear();
  }

  // The published reply to exactly `request`; null when there is none or
  // the component has gone.
  std::shared_ptr<const ReadyReply> Ready(const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shut_down_) return nullptr;
    for (const auto& [text, ready] : ready_replies_) {
      if (text == request) return ready;
    }
    return nullptr;
  }

  // The component has gone: every wait for a slot or a listener ends, now
  // and later.
  void Shutdown() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shut_down_ = true;
    }
    slot_free_.notify_all();
    listener_waiting_.notify_all();
  }

 private:
  const int connections_;
  const std::uint64_t request_bytes_;
  std::mutex mutex_;
  std::condition_variable slot_free_;
  std::condition_variable listener_waiting_;
  int connections_used_ = 0;
  std::uint64_t request_bytes_used_ = 0;
  std::size_t idle_ = 0;               // threads waiting in NextListener
  std::deque<PipeListener> waiting_;  // passed on, not yet taken over
  // Requests answered on the listener threads, without the main thread.
  std::vector<std::pair<std::string, std::shared_ptr<const ReadyReply>>> ready_replies_;
  bool shut_down_ = false;
};

TQLPipeServer::TQLPipeServer(const QvConfig& config, QObject* owner)
    : QObject(owner),
      pipe_directory_(config.pipe_directory),
      admin_group_(config.admin_group),
      crew_(std::make_shared<PipeServerCrew>(TPipeListenThread::kMaxConnections,
                                             TPipeListenThread::kMaxRequestBytesHeld)) {}

TQLPipeServer::~TQLPipeServer() {
  if (last_listener_.state) last_listener_.state->store(ListenState::kStopAsked);
  // Listeners end now, whatever they wait for, and the socket file goes with
  // the last instance: a process that ends after this leaves no pipe behind.
  crew_->Shutdown();
  for (const auto& instance : instances_) instance->Close();
}

std::string TQLPipeServer::PipePath() const { return pipe_directory_ + "/" + pipe_name_; }

bool TQLPipeServer::StartListen() {
  if (!active_) {
    // A stopped listener that has not yet taken its one more client is taken
    // back rather than joined by a second one: one listener per component,
    // however often it is stopped and started.
    ListenState asked = ListenState::kStopAsked;
    const bool taken_back = last_listener_.instance && !last_listener_.instance->Closed() &&
                            listen_path_ == PipePath() && last_listener_.BufferSize == buffer_size_ &&
                            last_listener_.state->compare_exchange_strong(asked, ListenState::kListening);
    if (!taken_back) StartListener();
    active_ = true;
  }
  return active_;
}

void TQLPipeServer::StartListener() {
  std::erase_if(instances_, [](const std::shared_ptr<PipeInstance>& instance) { return instance->Closed(); });
  listen_path_ = PipePath();
  last_listener_ = PipeListener{nullptr, std::make_shared<std::atomic<ListenState>>(ListenState::kListening),
                                buffer_size_};
  // The instance is taken here, not on the listener's thread: the pipe takes
  // connections as soon as this returns, and a stop that follows at once
  // still leaves the listener its one more client.
  std::string error;
  const PeerPolicy policy = prepared_policy_.valid() ? prepared_policy_.get() : MakePeerPolicy(admin_group_);
  std::shared_ptr<PipeInstance> instance = PipeInstance::Create(listen_path_, policy, &error);
  listen_error_ = instance ? std::string() : error;
  if (!instance) return;
  instances_.push_back(instance);
  last_listener_.instance = std::move(instance);
  RunListener(last_listener_);
}

void TQLPipeServer::RunListener(PipeListener listener) {
  std::string error;
  if (TPipeListenThread::Start(crew_, &listener, this, &error)) return;
  // Said once: under a limit that never lets a thread start, every retry fails.
  if (!std::exchange(listener_not_started_told_, true) && on_listener_not_started_) {
    on_listener_not_started_(error);
  }
  // No thread can start now (a process limit): the instance stays open, so
  // clients queue for it, and a thread is tried again shortly.
  QTimer::singleShot(kRetryMs, this, [this, listener] { RunListener(listener); });
}

void TQLPipeServer::PreparePeerPolicy() {
  try {
    prepared_policy_ = std::async(std::launch::async, [group = admin_group_] { return MakePeerPolicy(group); });
  } catch (const std::system_error&) {
    // No thread can start (a process limit): StartListen looks it up itself.
  }
}

bool TQLPipeServer::StopListen() {
  if (active_) {
    last_listener_.state->store(ListenState::kStopAsked);
    active_ = false;
  }
  return !active_;
}

void TQLPipeServer::PublishReply(std::string request, std::shared_ptr<const ReadyReply> reply) {
  crew_->Publish(std::move(request), std::move(reply));
}

void TQLPipeServer::WithdrawReplies() { crew_->Withdraw(); }

void TQLPipeServer::PublishEventReply() { publish_event_reply_ = true; }

std::string TQLPipeServer::MakeEventServerReceive(const std::string& Receive) {
  publish_event_reply_ = false;
  std::string reply;
  if (on_event_server_receive_) on_event_server_receive_(this, Receive, reply);
  return reply;
}

std::shared_ptr<const ReadyReply> TQLPipeServer::ServeEvent(const std::string& Receive, std::string* reply) {
  *reply = MakeEventServerReceive(Receive);
  if (!std::exchange(publish_event_reply_, false)) return nullptr;
  auto ready = std::make_shared<const ReadyReply>(ReadyReply{std::move(*reply)});
  PublishReply(Receive, ready);
  return ready;
}

TPipeListenThread::TPipeListenThread(std::shared_ptr<PipeServerCrew> crew, PipeListener listener,
                                     QPointer<TQLPipeServer> Owner)
    : Owner(std::move(Owner)), crew_(std::move(crew)), listener_(std::move(listener)) {}

TPipeListenThread::~TPipeListenThread() {
  // A thread gives its listener up before it ends; one still held here has
  // nobody else to wait on its instance.
  if (listener_.instance) listener_.instance->Close();
}

bool TPipeListenThread::Start(std::shared_ptr<PipeServerCrew> crew, PipeListener* listener,
                              QPointer<TQLPipeServer> Owner, std::string* error) {
  auto* thread = new TPipeListenThread(std::move(crew), std::move(*listener), std::move(Owner));
  if (thread->TryResume(error)) return true;
  *listener = std::exchange(thread->listener_, PipeListener{});
  delete thread;
  return false;
}

void TPipeListenThread::Execute() {
  do {
    // The listener stays with this thread through clients served quickly.
    while (listener_.instance) {
      std::unique_ptr<PipeConnection> connection;
      if (!TakeClient(&connection)) break;
      ServeClient(*connection);
      connection.reset();
      crew_->ReleaseConnection();
    }
  } while (crew_->NextListener(kIdleMs, &listener_));
}

bool TPipeListenThread::TakeClient(std::unique_ptr<PipeConnection>* taken) {
  PipeInstance& instance = *listener_.instance;
  while (crew_->AcquireConnection()) {
    std::string error;
    auto connection = instance.WaitForClient(&error);
    if (!connection) {
      crew_->ReleaseConnection();
      if (instance.Closed()) break;
      // Accepting failed (e.g. out of descriptors): wait again, without spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // A destroyed component serves nobody: this client is closed unserved.
    if (crew_->Gone()) {
      crew_->ReleaseConnection();
      break;
    }
    connection->SetBufferSizes(listener_.BufferSize);
    if (!connection->AnnounceReady()) {
      crew_->ReleaseConnection();  // the client left before it was served
      continue;
    }
    // The stop request is read only once a client was taken: the client that
    // comes after a stop is still served, and from now on no StartListen
    // takes this listener back. The listener is kept until this client is
    // served or might make others wait (ServeClient).
    ListenState asked = ListenState::kStopAsked;
    stop_at_take_ = listener_.state->compare_exchange_strong(asked, ListenState::kLastTaken);
    *taken = std::move(connection);
    return true;
  }
  instance.Close();
  listener_ = PipeListener{};
  return false;
}

void TPipeListenThread::HandOff() {
  if (!listener_.instance) return;
  if (stop_at_take_) {
    listener_.instance->Close();
    listener_ = PipeListener{};
  } else if (crew_->PassOn(&listener_, Owner)) {
    listener_ = PipeListener{};
  }
  // Else no thread could take the wait over: this one keeps it and takes the
  // next client once this one is served.
}

bool TPipeListenThread::RequestArrivesQuickly(PipeConnection& connection) {
  const auto start = std::chrono::steady_clock::now();
  char length[4];
  if (!connection.WaitForBytes(sizeof length, kQuickMs) || !connection.Peek(length, sizeof length)) return false;
  const std::uint32_t text_length = PipeFrame::DecodeLength(length);
  // Refused at once when too long; handed off when it cannot lie whole in
  // the socket.
  if (text_length > kMaxRequestLength) return true;
  if (text_length > kSmallRequestLength) return false;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const int left = std::max(0, kQuickMs - static_cast<int>(spent.count()));
  return connection.WaitForBytes(sizeof length + text_length + 1, left);
}

void TPipeListenThread::ServeClient(PipeConnection& connection) {
  connection.SetDeadline(kDeadlineMs);
  // The wait for the next client passes on before anything that may take
  // long: the request's arrival, the main thread, a long reply, the client's
  // close. A quick request with a published or short reply is served first,
  // so that the hand-off costs its client nothing.
  if (!RequestArrivesQuickly(connection)) HandOff();
  std::uint64_t booked = 0;
  // Requests of everyday size are never turned away: only large ones share
  // the budget, so clients holding it cannot keep commands off the pipe.
  const auto book = [this, &booked](std::uint32_t length) {
    if (length <= kSmallRequestLength) return true;
    if (!crew_->ReserveBytes(length)) return false;
    booked = length;
    return true;
  };
  const FrameRead read = ReadFrame(connection, kMaxRequestLength, kStallMs, &RequestText, book);
  // A published reply answers here and now; any other request waits for its
  // turn with the event on the main thread.
  std::shared_ptr<const ReadyReply> ready;
  bool answered = false;
  if (read == FrameRead::kOk) {
    ready = crew_->Ready(RequestText);
    if (!ready) HandOff();
    answered = ready != nullptr || DoServerReceive(&ready);
  }
  std::string().swap(RequestText);
  crew_->ReleaseBytes(booked);
  if (answered) {
    connection.SetDeadline(kDeadlineMs);
    std::vector<std::string_view> texts;
    if (ready) {
      texts.assign(ready->begin(), ready->end());
    } else {
      texts.push_back(ReplyText);
    }
    std::size_t size = 0;
    for (std::string_view text : texts) size += text.size();
    if (size > kQuickReplyLength) HandOff();
    // A client that closes at once keeps this thread on the listener; one
    // that writes after its reply is dropped at once.
    if (WriteFrame(connection, texts, kStallMs) && !connection.WaitForPeerCloseOrWrite(kQuickMs)) {
      HandOff();
      connection.WaitForPeerCloseOrWrite(kFlushMs);
    }
  }
  // The client that came after a stop was the last.
  if (!answered || stop_at_take_) HandOff();
  std::string().swap(ReplyText);
}

bool TPipeListenThread::DoServerReceive(std::shared_ptr<const ReadyReply>* published) {
  bool replied = false;
  RunOnMainThread([this, &replied, published] {
    TQLPipeServer* owner = Owner.data();
    if (owner == nullptr) return;
    try {
      *published = owner->ServeEvent(RequestText, &ReplyText);
      replied = true;
    } catch (...) {
      // A failing handler must not leave the client waiting for ever.
    }
  });
  return replied;
}

}  // namespace qv
