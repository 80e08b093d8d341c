// TQLPipeClient: the client end of a local named pipe. SendString waits on the
// calling thread, at most kWaitMs, for a free instance of the pipe; the rest
// of the connection (write the request frame, read the reply frame) runs on a
// self-freeing TPipeSendThread, which then hands the reply, with the request
// it answers and the sender's note on that request, to the event on the main
// thread and waits for it.
//
// Threads: create, configure, call and destroy the component on the main
// thread (the QCoreApplication's thread), which must process events for
// replies to arrive. Send threads are not stopped by the destructor; one that
// finishes after its component is gone delivers nothing.
//
// Failure: only SendString's false (no instance free in time, or no pipe at
// all). A connection that fails after that brings no event.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "components/worker_thread.h"
#include "platform/config.h"

namespace qv {

class PipeConnection;

class TQLPipeClient : public QObject {
 public:
  // strRead: the reply; strSent: the request it answers; strNote: the note
  // sent with that request (SendString's Note).
  using ClientReceiveEvent = std::function<void(TQLPipeClient* Sender, const std::string& strRead,
                                                const std::string& strSent, const std::string& strNote)>;

  static constexpr int kWaitMs = 2000;

  // Pipes are looked for in config.pipe_directory.
  explicit TQLPipeClient(const QvConfig& config, QObject* owner = nullptr);
  TQLPipeClient(const TQLPipeClient&) = delete;
  TQLPipeClient& operator=(const TQLPipeClient&) = delete;

  const std::string& PipeName() const { return pipe_name_; }
  void SetPipeName(const std::string& name) { pipe_name_ = name; }
  const ClientReceiveEvent& OnEventClientReceive() const { return on_event_client_receive_; }
  void SetOnEventClientReceive(ClientReceiveEvent handler) { on_event_client_receive_ = std::move(handler); }

  // True: a send thread was started (not that the service got or answered
  // the command). False: nothing was sent and no event follows. Note is the
  // sender's own: it stays with the request, never goes down the pipe, and
  // comes back with the reply.
  bool SendString(const std::string& Text, const std::string& Note = {});
  // Runs the event (when set) with the reply text, the request's and its note.
  void MakeEventClientReceive(const std::string& strRead, const std::string& strSent, const std::string& strNote);

 private:
  std::string pipe_directory_;
  std::string pipe_name_ = "KTRPipeName";
  ClientReceiveEvent on_event_client_receive_;
};

class TPipeSendThread : public TWorkerThread {
 public:
  // Takes the connection that passed the wait for a free instance.
  TPipeSendThread(std::string PipePath, const std::string& Text, const std::string& Note, TQLPipeClient* Owner,
                  std::unique_ptr<PipeConnection> connection);
  ~TPipeSendThread() override;

  const std::string PipePath;
  const std::string RequestText;
  const std::string RequestNote;
  std::string ReplyText;
  const QPointer<TQLPipeClient> Owner;  // dereferenced on the main thread only

 protected:
  void Execute() override;

 private:
  void DoClientReceive();

  std::unique_ptr<PipeConnection> connection_;
};

}  // namespace qv
