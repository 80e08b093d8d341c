// The task wizard's two test restarts: Restart Now on the network page runs
// the model's restart library at once, Restart Now on the serial page types
// the page's command lines on the serial console at once; neither needs the
// service nor makes a task. They use the service's own model-to-library
// table and library call and its serial procedure.
//
// Each test takes the wizard's values (TTaskForm::State(), RouterList and the
// selected model), locks its page's controls (found by object name), runs on
// the user-interface thread until done, and unlocks them whatever happened.
// The network test tells its outcome in a message box; the serial test tells
// nothing.
//
// Threads: the user-interface thread only; both block it while they run.
#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

#include "components/restart_library.h"
#include "components/serial_restart.h"
#include "desk/wizard_state.h"

namespace qv::desk {

class TTaskForm;

// --- What the tests take from the wizard (no window needed).

// The call of the network test: the model's name and the library's arguments.
struct RemoteTest {
  std::string model;
  RestartRouterArgs args;
};

// The network test's values: address, user name and password trimmed; the
// port text as a decimal number, 80 when it is none; the login and restart
// paths from line `model_index` of `router_list` (fields 3 and 4).
RemoteTest RemoteTestFrom(const WizardState& state, const std::vector<std::string>& router_list, int model_index);

// The serial test's port settings: the port's item index, the baud rate and
// byte size read from their texts (0 when not a number, which the port
// refuses), the parity and stop-bit item indexes.
SerialRestartSettings SerialTestSettingsFrom(const WizardState& state);

// The serial test's command lines: every line trimmed, then the empty lines
// at the end dropped (empty lines between others stay).
std::vector<std::string> SerialTestCommands(const std::vector<std::string>& lines);

// What the network test shows.
struct TestMessage {
  QString text;
  QString caption;
  unsigned flags = 0;
};

// Runs the network test's library call and says what to show: the library's
// error text, or `success_text`, or the text for a library that cannot be
// loaded or lacks its entry.
TestMessage RunRemoteTest(const RemoteTest& test, const QString& success_text,
                          const std::filesystem::path& library_folder);

// --- The tests on the wizard.

// Where the tests find their libraries and how the serial test pauses after
// each write. The desktop program uses the defaults; tests change them for a
// while with ScopedTestRestartSetup.
struct TestRestartSetup {
  std::filesystem::path library_folder;  // empty: the program's own folder first
  SerialPause pause = SleepPause;
};

const TestRestartSetup& CurrentTestRestartSetup();

class ScopedTestRestartSetup {
 public:
  explicit ScopedTestRestartSetup(TestRestartSetup setup);
  ~ScopedTestRestartSetup();
  ScopedTestRestartSetup(const ScopedTestRestartSetup&) = delete;
  ScopedTestRestartSetup& operator=(const ScopedTestRestartSetup&) = delete;

 private:
  TestRestartSetup previous_;
};

// The controls each test locks, by object name.
extern const char* const kRemoteTestControls[10];
extern const char* const kLocalTestControls[10];

// The network test with these values: nothing when no model is selected
// (`model_index` < 0); else lock, call, show the outcome, unlock.
void RemoteTestRestart(TTaskForm& form, const WizardState& state, int model_index);

// The serial test with these values on the devices of the main window's
// [Serial] table: lock, run, unlock.
void LocalTestRestart(TTaskForm& form, const WizardState& state);

// Connects the wizard's ButtonRemoteRestart and ButtonLocalRestart (found by
// object name; missing ones are passed over) to its two handlers. A button
// is connected once however often this runs.
void ConnectTestRestarts(TTaskForm& form);

}  // namespace qv::desk
