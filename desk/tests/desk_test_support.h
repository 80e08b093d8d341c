// Test support for the desktop windows: a program folder of its own with
// language files, a registry file and a pipe folder in a temporary folder,
// the locale variables fixed, and message boxes answered by the test.
#pragma once

#include <QApplication>
#include <QString>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <ostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "components/pipe_client.h"
#include "components/pipe_server.h"
#include "components/record_line.h"
#include "components/tests/pipe_test_support.h"
#include "platform/named_pipe.h"
#include "desk/desk_forms.h"
#include "desk/main_form.h"
#include "desk/message_box.h"
#include "desk/shell_execute.h"
#include "platform/config.h"
#include "testing/pipe_request.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv::desk::testing {

using qv::pipetest::WaitUntil;
using qv::testing::ReadFile;
using qv::testing::WriteFile;

// One message box as the program asked for it.
struct ShownMessage {
  QString text;
  QString caption;
  unsigned flags = 0;
};

// Records every message box and answers it with the next queued answer
// (kIdNo when a Yes/No box finds none queued, kIdOk otherwise).
class MessageRecorder {
 public:
  MessageRecorder()
      : scope_([this](const QString& text, const QString& caption, unsigned flags) {
          shown_.push_back({text, caption, flags});
          if (!answers_.empty()) {
            const int answer = answers_.front();
            answers_.pop_front();
            return answer;
          }
          return (flags & 0x0F) == kMbYesNo ? kIdNo : kIdOk;
        }) {}

  void Answer(int id) { answers_.push_back(id); }
  const std::vector<ShownMessage>& shown() const { return shown_; }

 private:
  std::vector<ShownMessage> shown_;
  std::deque<int> answers_;
  ScopedMessageBox scope_;
};

// One hand-over to the desktop's handler (verb and file or address).
struct ShellCall {
  QWidget* owner = nullptr;
  QString verb;
  QString target;
  bool operator==(const ShellCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ShellCall& call) {
  return out << (call.owner != nullptr ? call.owner->objectName().toStdString() : "null") << " '"
             << call.verb.toStdString() << "' '" << call.target.toStdString() << "'";
}

// Records every hand-over to the desktop's handler instead of making it,
// and reports it as done.
class ShellRecorder {
 public:
  const std::vector<ShellCall>& calls() const { return calls_; }
  void Clear() { calls_.clear(); }

 private:
  std::vector<ShellCall> calls_;
  ScopedShellExecute scope_{[this](QWidget* owner, const QString& verb, const QString& target) {
    calls_.push_back({owner, verb, target});
    return true;
  }};
};

// The program folder, configuration and environment of one test.
class DeskFolder {
 public:
  DeskFolder() {
    std::filesystem::create_directories(LanguagesDir());
    config_.pipe_directory = dir_.File("pipe");
    config_.registry_file = dir_.File("config/quorvane/registry.ini");
    // No test reaches a real serial port: COM1..COM4 lead nowhere unless a test says so.
    config_.serial_devices = {dir_.File("no-COM1"), dir_.File("no-COM2"), dir_.File("no-COM3"), dir_.File("no-COM4")};
  }

  std::string AppPath() const { return dir_.File("app") + "/"; }
  std::string LanguagesDir() const { return dir_.File("app/Languages"); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  QvConfig& config() { return config_; }

  // Copies the shipped language files into the program folder.
  void CopyShippedLanguages() const {
    for (const char* name : {"English.ini", "ChineseGB.ini", "ChineseBig5.ini"}) {
      std::filesystem::copy_file(std::string(QV_LANGUAGES_DIR) + "/" + name, LanguagesDir() + "/" + name);
    }
  }
  void WriteLanguage(const std::string& name, const std::string& content) const {
    WriteFile(LanguagesDir() + "/" + name, content);
  }
  void StoreLanguage(const std::string& value) const {
    std::filesystem::create_directories(std::filesystem::path(config_.registry_file).parent_path());
    WriteFile(config_.registry_file, "[Quorvane]\nLanguageFile=" + value + "\n");
  }
  std::string StoredRegistry() const { return ReadFile(config_.registry_file); }

  MainFormOptions Options() const { return {AppPath(), config_}; }

 private:
  qv::testing::TempDir dir_;
  QvConfig config_;
  // An English user unless a test says otherwise.
  qv::testing::ScopedEnv env_{{{"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", "en_US.UTF-8"}}};
};

// The service as the desktop meets it: the project's pipe server on the
// configured pipe folder, recording every request in the order it served
// them. Each is answered by `reply` of it when one is given, else with the
// reply set for its command name (field 1) by Reply, else with the empty
// text; one marked by LeaveUnanswered gets no reply at all; one marked by
// Hold gets its reply (or none) only after other requests were served.
class FakeService {
 public:
  using Replier = std::function<std::string(const std::string& request)>;

  explicit FakeService(const QvConfig& config, Replier reply = nullptr)
      : server_(config), reply_(std::move(reply)) {
    server_.SetPipeName("Quorvane");
    server_.SetOnEventServerReceive([this](TQLPipeServer*, const std::string& request, std::string& answer) {
      requests_.push_back(request);
      if (const auto held = std::find_if(held_.begin(), held_.end(), [&](const auto& h) { return h.first == request; });
          held != held_.end()) {
        const std::function<void()> meanwhile = std::move(held->second);
        held_.erase(held);
        meanwhile();
      }
      if (const auto found = std::find(unanswered_.begin(), unanswered_.end(), request); found != unanswered_.end()) {
        unanswered_.erase(found);
        // The pipe ends a connection whose handler throws without a reply.
        throw std::runtime_error("left unanswered");
      }
      if (reply_) {
        answer = reply_(request);
      } else if (const auto found = replies_.find(ExtractField(request, 1)); found != replies_.end()) {
        answer = found->second;
      }
    });
  }

  // Starts listening and waits until a client can get through. The test's
  // own client closes at once, which the server takes as a failed connection.
  bool Start() {
    server_.StartListen();
    return WaitUntil([this] {
      if (!std::filesystem::exists(server_.PipePath())) return false;
      return WaitForPipeInstance(server_.PipePath(), 2000, nullptr) != nullptr;
    });
  }

  // From now on, requests named `command` are answered with `reply`.
  void Reply(const std::string& command, const std::string& reply) { replies_[command] = reply; }
  // The next request that is `request` is taken, and its connection ends
  // without a reply, as when the service stops at that moment.
  void LeaveUnanswered(const std::string& request) { unanswered_.push_back(request); }
  // The next request that is `request` is answered (or left unanswered) as
  // above only once `meanwhile` has run, as when its reply is slow to come.
  // `meanwhile` runs inside the service's handling of that request, on the
  // main thread: it waits with WaitUntil, whose events serve the service's
  // other requests and hand the desk its replies.
  void Hold(const std::string& request, std::function<void()> meanwhile) {
    held_.emplace_back(request, std::move(meanwhile));
  }

  const std::vector<std::string>& requests() const { return requests_; }
  void ClearRequests() { requests_.clear(); }

  // The requests served since the last call (or the start), once `expected`
  // of them have come and a request of the test's own has come after them.
  // Requests are taken in the order they become whole, and a window's send
  // thread may write its request after the probe's, so the probe only shows
  // that nothing beyond the expected requests was sent before it. The probe
  // goes from a thread of its own, because this thread must hand the
  // window's replies over meanwhile. {"probe lost"} when the probe is not
  // served.
  std::vector<std::string> RequestsSoFar(std::size_t expected) {
    const auto is_probe = [](const std::string& request) { return request == "Probe"; };
    WaitUntil([&] { return requests_.size() >= expected; });
    auto probe = std::async(std::launch::async, [path = server_.PipePath()] {
      return qv::testing::PipeRequest(path, "Probe", 10000).has_value();
    });
    const bool served = WaitUntil([&] { return std::any_of(requests_.begin(), requests_.end(), is_probe); });
    if (!qv::pipetest::Await(probe) || !served) return {"probe lost"};
    std::vector<std::string> before;
    std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(before),
                 [&](const std::string& request) { return !is_probe(request); });
    requests_.clear();
    return before;
  }

 private:
  TQLPipeServer server_;
  Replier reply_;
  std::map<std::string, std::string> replies_;
  std::vector<std::string> unanswered_;
  std::vector<std::pair<std::string, std::function<void()>>> held_;
  std::vector<std::string> requests_;
};

// From now on `handled` counts the replies the main window has dealt with.
inline void CountHandledReplies(int* handled) {
  const TQLPipeClient::ClientReceiveEvent handler = MainForm->QLPipeClient1->OnEventClientReceive();
  MainForm->QLPipeClient1->SetOnEventClientReceive([handled, handler](const auto&... reply) {
    handler(reply...);
    ++*handled;
  });
}

// Shows the main window and waits until it is the active window.
inline bool ShowAndActivate(QWidget* window) {
  window->show();
  window->activateWindow();
  return WaitUntil([window] { return QApplication::activeWindow() == window; });
}

}  // namespace qv::desk::testing
