#include "components/pipe_server.h"

#include <chrono>
#include <thread>

#include "components/main_thread_call.h"
#include "components/pipe_frame.h"
#include "platform/named_pipe.h"

namespace qv {

TQLPipeServer::TQLPipeServer(const QvConfig& config, QObject* owner)
    : QObject(owner), pipe_directory_(config.pipe_directory), admin_group_(config.admin_group) {}

TQLPipeServer::~TQLPipeServer() {
  alive_->store(false);
  if (listen_thread_stop_) listen_thread_stop_->store(true);
}

std::string TQLPipeServer::PipePath() const { return pipe_directory_ + "/" + pipe_name_; }

bool TQLPipeServer::StartListen() {
  if (!active_) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto* thread = new TPipeListenThread(pipe_directory_, pipe_name_, this, buffer_size_, admin_group_, stop, alive_);
    thread->Resume();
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

TPipeListenThread::TPipeListenThread(const std::string& pipe_directory, const std::string& PipeName,
                                     TQLPipeServer* Owner, std::int32_t BufferSize, std::string admin_group,
                                     std::shared_ptr<std::atomic<bool>> stop,
                                     std::shared_ptr<std::atomic<bool>> owner_alive)
    : PipePath(pipe_directory + "/" + PipeName),
      Owner(Owner),
      BufferSize(BufferSize),
      admin_group_(std::move(admin_group)),
      stop_(std::move(stop)),
      owner_alive_(std::move(owner_alive)) {}

void TPipeListenThread::Execute() {
  std::string error;
  auto instance = PipeInstance::Create(PipePath, MakePeerPolicy(admin_group_), &error);
  if (!instance) return;  // nobody is told; clients find no pipe
  while (!stop_->load()) {
    auto connection = instance->WaitForClient(&error);
    if (!connection) {
      // Accepting failed (e.g. out of descriptors): wait again, without spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // A destroyed component serves nobody: this client is closed unserved.
    if (!owner_alive_->load()) break;
    connection->SetBufferSizes(BufferSize);
    if (!connection->AnnounceReady()) continue;
    RequestText.clear();
    ReplyText.clear();
    if (ReadFrame(*connection, kMaxRequestLength, kStallMs, &RequestText) != FrameRead::kOk) continue;
    if (!DoServerReceive()) continue;
    if (!WriteFrame(*connection, ReplyText, kStallMs)) continue;
    connection->WaitForPeerClose(kFlushMs);
  }
}

bool TPipeListenThread::DoServerReceive() {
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
