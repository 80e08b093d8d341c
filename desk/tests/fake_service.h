// A stand-in for QVService on the desktop's pipe, built on the project's own
// pipe server: it records every request in the order it served them and
// answers each with the reply the test set for that command name (field 1
// of the request), or with the empty text.
//
// Threads: the test's main thread; requests are handled there while the
// test spins the event loop (WaitUntil).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/pipe_server.h"
#include "components/record_line.h"
#include "components/tests/pipe_test_support.h"
#include "platform/config.h"

namespace qv::desk::testing {

class FakeService {
 public:
  explicit FakeService(const QvConfig& config) : server_(std::make_unique<TQLPipeServer>(config)) {
    server_->SetPipeName("Quorvane");
    server_->SetOnEventServerReceive([this](TQLPipeServer*, const std::string& request, std::string& reply) {
      requests_.push_back(request);
      if (const auto found = replies_.find(ExtractField(request, 1)); found != replies_.end()) reply = found->second;
    });
  }

  // Listens, and waits until the pipe can be reached.
  bool Start() {
    server_->StartListen();
    return qv::pipetest::WaitUntil([this] { return std::filesystem::exists(server_->PipePath()); });
  }

  // From now on, requests named `command` are answered with `reply`.
  void Reply(const std::string& command, const std::string& reply) { replies_[command] = reply; }

  const std::vector<std::string>& requests() const { return requests_; }
  void ClearRequests() { requests_.clear(); }

 private:
  std::unique_ptr<TQLPipeServer> server_;
  std::map<std::string, std::string> replies_;
  std::vector<std::string> requests_;
};

}  // namespace qv::desk::testing
