/*
 * Sends one request over a local named pipe and delivers the reply as an event. SendString builds
 * the pipe path, waits for a free instance on the caller's thread and hands the connection to a
 * TPipeSendThread. That thread writes the request frame, reads one reply frame and closes the
 * connection, and only when all of that succeeds does it run the event on the main thread.
 */
#include "components/pipe_client.h"

#include <limits>

#include "components/main_thread_call.h"
#include "components/pipe_frame.h"
#include "platform/named_pipe.h"

namespace qv {

TQLPipeClient::TQLPipeClient(const QvConfig& config, QObject* owner)
    : QObject(owner), pipe_directory_(config.pipe_directory) {}

bool TQLPipeClient::SendString(const std::string& Text, const std::string& Note) {
  const std::string path = pipe_directory_ + "/" + pipe_name_;
  auto connection = WaitForPipeInstance(path, kWaitMs, nullptr);
  if (!connection) return false;
  auto* thread = new TPipeSendThread(path, Text, Note, this, std::move(connection));
  // The result tells only whether the thread started. The connection now belongs to the thread.
  return thread->Resume();
}

void TQLPipeClient::MakeEventClientReceive(const std::string& strRead, const std::string& strSent,
                                           const std::string& strNote) {
  if (on_event_client_receive_) on_event_client_receive_(this, strRead, strSent, strNote);
}

TPipeSendThread::TPipeSendThread(std::string PipePath, const std::string& Text, const std::string& Note,
                                 TQLPipeClient* Owner, std::unique_ptr<PipeConnection> connection)
    : PipePath(std::move(PipePath)),
      RequestText(Text),
      RequestNote(Note),
      Owner(Owner),
      connection_(std::move(connection)) {}

TPipeSendThread::~TPipeSendThread() = default;

void TPipeSendThread::Execute() {
  // The service may take its time to answer: the client waits without limit;
  // the server closes a connection it will not answer.
  constexpr int kNoLimit = -1;
  if (!connection_ || !WriteFrame(*connection_, RequestText, kNoLimit)) return;
  if (ReadFrame(*connection_, std::numeric_limits<std::uint32_t>::max() - 1, kNoLimit, &ReplyText) !=
      FrameRead::kOk) {
    return;
  }
  connection_->Close();
  DoClientReceive();
}

void TPipeSendThread::DoClientReceive() {
  // The worker blocks until the main thread has run this. Owner is checked there because the
  // component may be gone by then.
  RunOnMainThread([this] {
    TQLPipeClient* owner = Owner.data();
    if (owner == nullptr) return;
    try {
      owner->MakeEventClientReceive(ReplyText, RequestText, RequestNote);
    } catch (...) {
      // The reply is dropped; a failing handler must not end the program.
    }
  });
}

}  // namespace qv
