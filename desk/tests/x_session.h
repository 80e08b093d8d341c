// Test support for sessions on a real X display: a private Xvfb server, and
// a user who drives the program's windows through the X server (xdotool: the
// pointer moves and clicks, keys are pressed) from a thread of its own while
// the program's thread runs its event loop, looks at the windows through that
// thread and takes screenshots (ImageMagick's import).
//
// Threads: XvfbServer and the user's On() are made and called as their
// comments say; everything else of the user runs on the user's thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qv::desk::testing {

// Runs a program found on PATH with the current environment and waits for
// it; its output is dropped. Returns its exit code, -1 when it could not run.
inline int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private Xvfb on the first free display; DISPLAY names it while the
// object lives. Make it before the QApplication.
class XvfbServer {
 public:
  XvfbServer() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                     "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      pid_ = -1;
      throw std::runtime_error("cannot start Xvfb (scripts/install-deps.sh installs it)");
    }
    // The server writes its display number once it takes clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.empty() || number.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fds[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char c;
      if (::read(fds[0], &c, 1) != 1) break;
      number += c;
    }
    ::close(fds[0]);
    if (number.empty() || number.back() != '\n') throw std::runtime_error("Xvfb gave no display");
    display_ = ":" + number.substr(0, number.size() - 1);
    ::setenv("DISPLAY", display_.c_str(), 1);
  }
  ~XvfbServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The user at the display. Every method but On() blocks the user's thread.
class XUser {
 public:
  static constexpr auto kPatience = std::chrono::seconds(30);

  // Runs `f` on the program's thread and returns its result; what `f`
  // throws is thrown here, on the user's thread, not into the program's
  // event loop.
  template <typename F>
  auto On(F f) -> decltype(f()) {
    std::exception_ptr error;
    const auto run = [&error](auto&& body) {
      QMetaObject::invokeMethod(
          qApp,
          [&] {
            try {
              body();
            } catch (...) {
              error = std::current_exception();
            }
          },
          Qt::BlockingQueuedConnection);
      if (error) std::rethrow_exception(error);
    };
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
      run(f);
    } else {
      R result{};
      run([&] { result = f(); });
      return result;
    }
  }

  // Waits until `done` holds on the program's thread; false when patience ends.
  bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!On([&] { return done(); })) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Clicks `widget` at `at` (its middle by default) with `button` (1 the
  // first, 3 the right one).
  bool Click(QWidget* widget, std::optional<QPoint> at = std::nullopt, int button = 1) {
    const QPoint global = On([&] { return widget->mapToGlobal(at.value_or(widget->rect().center())); });
    // --sync waits for the pointer to move, which takes seconds when it is
    // there already (Next pressed twice): the server says where it is.
    if (On([] { return QCursor::pos(); }) != global &&
        RunProgram({"xdotool", "mousemove", "--sync", std::to_string(global.x()), std::to_string(global.y())}) != 0) {
      return false;
    }
    return RunProgram({"xdotool", "click", std::to_string(button)}) == 0;
  }
  // Types `text` into the window that has the keyboard.
  bool Type(const std::string& text) { return RunProgram({"xdotool", "type", "--delay", "20", "--", text}) == 0; }
  // Presses keys by their names ("Return", "ctrl+a").
  bool Key(const std::string& keys) { return RunProgram({"xdotool", "key", "--", keys}) == 0; }

  // Saves a picture of `window` as a PNG file once what it shows is painted.
  bool Screenshot(QWidget* window, const std::string& path) {
    const unsigned long id = On([&] {
      window->repaint();
      // A round trip: the server has drawn everything the program sent.
      auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
      if (x11 != nullptr) {
        xcb_connection_t* c = x11->connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      }
      return static_cast<unsigned long>(window->winId());
    });
    return RunProgram({"import", "-window", std::to_string(id), path}) == 0;
  }
};

// The user's thread. The program's thread waits for it in Finish(), or when
// the object goes, handling the program's events meanwhile (the user's calls
// wait on them), so a check that ends the test early (an ASSERT) leaves no
// joinable thread behind, which would end the whole test binary and hide the
// failed check. When the user is done, any menu or dialog still open is
// closed, so the program's thread comes out of its modal loops; one that
// refuses to close (a message box without an escape button) is hidden.
// Finish reports that, and actions that threw, as failures of the test.
class UserThread {
 public:
  // The longest a session's user may act. Every wait of the user ends in
  // its patience, so a user still acting then is stuck.
  static constexpr auto kMostTime = std::chrono::minutes(10);

  UserThread(XUser& user, std::function<void()> acts)
      : thread_([this, &user, acts = std::move(acts)] {
          try {
            acts();
          } catch (const std::exception& error) {
            Fail(std::string("the person's actions threw: ") + error.what());
          } catch (...) {
            Fail("the person's actions threw");
          }
          user.On([this] {
            while (QWidget* popup = QApplication::activePopupWidget()) Close(popup);
            while (QWidget* modal = QApplication::activeModalWidget()) Close(modal);
          });
          done_ = true;
        }) {}
  ~UserThread() { Finish(); }
  UserThread(const UserThread&) = delete;
  UserThread& operator=(const UserThread&) = delete;

  void Finish() {
    const auto deadline = std::chrono::steady_clock::now() + kMostTime;
    while (!done_) {
      if (std::chrono::steady_clock::now() > deadline) {
        // A thread still acting can neither be joined nor left behind.
        ADD_FAILURE() << "the person is still acting after " << kMostTime.count() << " minutes";
        std::fflush(stdout);
        std::_Exit(1);
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (thread_.joinable()) thread_.join();
    for (const std::string& failure : failures_) ADD_FAILURE() << failure;
    failures_.clear();
  }

 private:
  // Called on the user's thread, then on the program's; read once done_.
  void Fail(std::string what) { failures_.push_back(std::move(what)); }

  // Closes `window` as its title bar's button does; one that refuses is
  // hidden, which ends its modal loop too.
  void Close(QWidget* window) {
    if (window->close()) return;
    std::string what = std::string(window->metaObject()->className()) + " \"" + window->windowTitle().toStdString() +
                       "\" refused to close";
    if (const auto* box = qobject_cast<QMessageBox*>(window)) what += ": " + box->text().toStdString();
    Fail(std::move(what));
    window->hide();
  }

  std::atomic<bool> done_{false};
  std::vector<std::string> failures_;
  std::thread thread_;
};

// Width and height of a PNG file; nullopt when it is none.
inline std::optional<std::pair<int, int>> PngSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[24] = {};
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!std::equal(std::begin(kSignature), std::end(kSignature), header)) return std::nullopt;
  const auto big_endian = [&header](int at) {
    return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
  };
  return std::pair{big_endian(16), big_endian(20)};
}

}  // namespace qv::desk::testing
