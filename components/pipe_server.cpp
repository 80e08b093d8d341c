#include "components/pipe_server.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "components/main_thread_call.h"
#include "components/pipe_frame.h"
#include "platform/named_pipe.h"

namespace qv {

// What the clients of one component hold at once. A listener takes a
// connection slot before it waits for a client, and the client's serve thread
// gives it back when it ends; the serve thread also books the text bytes that
// its request announces until the request has been answered.
class PipeClientQuota {
 public:
  PipeClientQuota(int connections, std::uint64_t request_bytes)
      : connections_(connections), request_bytes_(request_bytes) {}

  // Waits until a connection slot is free and takes it. False, taking
  // nothing, once the component is gone.
  bool AcquireConnection() {
    std::unique_lock<std::mutex> lock(mutex_);
    free_.wait(lock, [this] { return shut_down_ || connections_used_ < connections_; });
    if (shut_down_) return false;
    ++connections_used_;
    return true;
  }

  void ReleaseConnection() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --connections_used_;
    }
    free_.notify_one();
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

  // Ends every wait for a connection slot, now and later.
  void Shutdown() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shut_down_ = true;
    }
    free_.notify_all();
  }

 private:
  const int connections_;
  const std::uint64_t request_bytes_;
  std::mutex mutex_;
  std::condition_variable free_;
  int connections_used_ = 0;
  std::uint64_t request_bytes_used_ = 0;
  bool shut_down_ = false;
};

TQLPipeServer::TQLPipeServer(const QvConfig& config, QObject* owner)
    : QObject(owner),
      pipe_directory_(config.pipe_directory),
      admin_group_(config.admin_group),
      quota_(std::make_shared<PipeClientQuota>(TPipeListenThread::kMaxConnections,
                                               TPipeListenThread::kMaxRequestBytesHeld)) {}

TQLPipeServer::~TQLPipeServer() {
  alive_->store(false);
  if (listen_thread_stop_) listen_thread_stop_->store(true);
  // Listeners end now, whatever they wait for, and the socket file goes with
  // the last instance: a process that ends after this leaves no pipe behind.
  quota_->Shutdown();
  for (const auto& instance : instances_) instance->Close();
}

std::string TQLPipeServer::PipePath() const { return pipe_directory_ + "/" + pipe_name_; }

bool TQLPipeServer::StartListen() {
  if (!active_) {
    std::erase_if(instances_, [](const std::shared_ptr<PipeInstance>& instance) { return instance->Closed(); });
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The instance is taken here, not on the listener's thread: the pipe takes
    // connections as soon as this returns, and a stop that follows at once
    // still leaves the listener its one more client.
    std::string error;
    std::shared_ptr<PipeInstance> instance = PipeInstance::Create(PipePath(), MakePeerPolicy(admin_group_), &error);
    if (instance) {
      instances_.push_back(instance);
      auto* thread = new TPipeListenThread(instance, PipePath(), this, buffer_size_, stop, alive_, quota_);
      if (!thread->Resume()) instance->Close();
    }
    listen_thread_stop_ = stop;
    active_ = true;
  }
  return active_;
}

bool TQLPipeServer::StopListen() {
  if (active_) {
    listen_thread_stop_->store(true);
    active_ = false;
  }
  return !active_;
}

std::string TQLPipeServer::MakeEventServerReceive(const std::string& Receive) {
  std::string reply;
  if (on_event_server_receive_) on_event_server_receive_(this, Receive, reply);
  return reply;
}

TPipeListenThread::TPipeListenThread(std::shared_ptr<PipeInstance> instance, std::string PipePath,
                                     TQLPipeServer* Owner, std::int32_t BufferSize,
                                     std::shared_ptr<std::atomic<bool>> stop,
                                     std::shared_ptr<std::atomic<bool>> owner_alive,
                                     std::shared_ptr<PipeClientQuota> quota)
    : PipePath(std::move(PipePath)),
      Owner(Owner),
      BufferSize(BufferSize),
      instance_(std::move(instance)),
      stop_(std::move(stop)),
      owner_alive_(std::move(owner_alive)),
      quota_(std::move(quota)) {}

void TPipeListenThread::Execute() {
  // The stop request is read only after a client was taken: the client that
  // comes after a stop is still served.
  for (;;) {
    if (!quota_->AcquireConnection()) break;  // the component is gone
    std::string error;
    auto connection = instance_->WaitForClient(&error);
    if (!connection) {
      quota_->ReleaseConnection();
      if (instance_->Closed()) break;
      // Accepting failed (e.g. out of descriptors): wait again, without spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // A destroyed component serves nobody: this client is closed unserved.
    if (!owner_alive_->load()) {
      quota_->ReleaseConnection();
      break;
    }
    connection->SetBufferSizes(BufferSize);
    if (connection->AnnounceReady()) {
      // The serve thread owns the slot from here; if it cannot start, it is
      // deleted at once and gives the slot back.
      (new TPipeServeThread(std::move(connection), Owner, quota_))->Resume();
    } else {
      quota_->ReleaseConnection();  // the client left before it was served
    }
    if (stop_->load()) break;
  }
  instance_->Close();
}

TPipeServeThread::TPipeServeThread(std::unique_ptr<PipeConnection> connection, QPointer<TQLPipeServer> Owner,
                                   std::shared_ptr<PipeClientQuota> quota)
    : Owner(std::move(Owner)), connection_(std::move(connection)), quota_(std::move(quota)) {}

TPipeServeThread::~TPipeServeThread() {
  connection_.reset();
  quota_->ReleaseConnection();
}

void TPipeServeThread::Execute() {
  connection_->SetDeadline(TPipeListenThread::kDeadlineMs);
  std::uint64_t booked = 0;
  // Requests of everyday size are never turned away: only large ones share
  // the budget, so clients holding it cannot keep commands off the pipe.
  const auto book = [this, &booked](std::uint32_t length) {
    if (length <= TPipeListenThread::kSmallRequestLength) return true;
    if (!quota_->ReserveBytes(length)) return false;
    booked = length;
    return true;
  };
  const FrameRead read = ReadFrame(*connection_, TPipeListenThread::kMaxRequestLength, TPipeListenThread::kStallMs,
                                   &RequestText, book);
  const bool answered = read == FrameRead::kOk && DoServerReceive();
  std::string().swap(RequestText);
  quota_->ReleaseBytes(booked);
  if (!answered) return;
  connection_->SetDeadline(TPipeListenThread::kDeadlineMs);
  if (!WriteFrame(*connection_, ReplyText, TPipeListenThread::kStallMs)) return;
  connection_->WaitForPeerClose(TPipeListenThread::kFlushMs);
}

bool TPipeServeThread::DoServerReceive() {
  bool replied = false;
  RunOnMainThread([this, &replied] {
    TQLPipeServer* owner = Owner.data();
    if (owner == nullptr) return;
    try {
      ReplyText = owner->MakeEventServerReceive(RequestText);
      replied = true;
    } catch (...) {
      // A failing handler must not leave the client waiting for ever.
    }
  });
  return replied;
}

}  // namespace qv
