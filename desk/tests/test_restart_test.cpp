// The wizard's test restarts: the values they take, the library call with
// its messages (recording stand-in libraries, and the real libraries against
// a fake device on 127.0.0.1), the serial run on a pseudo-terminal, and the
// locking of the page's controls.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "components/record_line.h"
#include "desk/task_form.h"
#include "desk/test_restart.h"
#include "desk/tests/desk_test_support.h"
#include "platform/dynamic_library.h"
#include "platform/serial_port.h"
#include "restartlibs/tests/fake_http_device.h"
#include "testing/pty_device.h"

namespace qv::desk {
namespace {

using namespace std::chrono_literals;
using qv::testing::FakeHttpDevice;
using qv::testing::PtyDevice;
using testing::DeskFolder;
using testing::MessageRecorder;
using ProbeRecordFn = const char* (*)();

// The probe libraries that RemoteTestCallTest and the wizard tests load. The probes_noexport
// folder gives the library-function error in EachOutcomeHasItsMessage.
const std::filesystem::path kProbes = ProgramFolder() / "probes";
const std::filesystem::path kNoExportProbes = ProgramFolder() / "probes_noexport";

// The programs' folder, with the real restart libraries.
std::filesystem::path BinDir() {
  const char* dir = std::getenv("QV_BIN_DIR");
  // An unset or empty variable fails the device test at once instead of loading libraries from
  // another folder.
  if (dir == nullptr || *dir == '\0') throw std::runtime_error("QV_BIN_DIR is not set");
  return dir;
}

// The padding includes a tab and a carriage return, so trimming is checked against every kind of
// whitespace here.
WizardState NetworkState(const std::string& model) {
  WizardState state;
  state.remote_model = model;
  state.remote_address = " 127.0.0.1 ";
  state.remote_port = "80";
  state.remote_user_name = "\tadmin ";
  state.remote_password = " secret\r";
  return state;
}

// --- The values, without a window.

TEST(TestRestartValuesTest, NetworkValuesAreTrimmedAndAPortThatIsNoNumberIs80) {
  // Each entry is an index, a model, a login path and a restart path, with escaped commas. The
  // chosen entry's model is unescaped to "My, Router".
  const std::vector<std::string> list = {"0,Mercury MR804 Router,/,/userRpm/SysRebootRpm.htm",
                                         "1,My\\, Router,/log\\,in.htm,/reboot.cgi"};
  const struct {
    const char* port;
    int expected;
  } ports[] = {{"80", 80}, {"8o", 80}, {" 8080 ", 8080}, {"", 80}, {"70000", 70000}, {"0x50", 80}};
  for (const auto& p : ports) {
    WizardState state = NetworkState("My, Router");
    state.remote_port = p.port;
    const RemoteTest test = RemoteTestFrom(state, list, 1);
    EXPECT_EQ(test.args.Port, p.expected) << p.port;
    EXPECT_EQ(test.model, "My, Router");
    EXPECT_EQ(test.args.Address, "127.0.0.1");
    EXPECT_EQ(test.args.UserName, "admin");
    EXPECT_EQ(test.args.Password, "secret");
    EXPECT_EQ(test.args.LoginLink, "/log,in.htm");
    EXPECT_EQ(test.args.RestartLink, "/reboot.cgi");
  }
  EXPECT_EQ(RemoteTestFrom(NetworkState("x"), list, 0).args.RestartLink, "/userRpm/SysRebootRpm.htm");
  // A selection the list does not reach (the lists of two replies) gives no paths.
  EXPECT_EQ(RemoteTestFrom(NetworkState("x"), list, 2).args.LoginLink, "");
}

// Each line is trimmed, and only empty lines at the end are dropped: {"", "  ", "reload", " "}
// gives {"", "", "reload"}.
TEST(TestRestartValuesTest, CommandLinesAreTrimmedAndEmptyOnesAtTheEndDropped) {
  const struct {
    std::vector<std::string> lines;
    std::vector<std::string> commands;
  } cases[] = {
      {{"reboot", "", "y", "", ""}, {"reboot", "", "y"}},
      {{"  reboot\t", " y "}, {"reboot", "y"}},
      {{"", "  ", "reload", " "}, {"", "", "reload"}},
      {{"", " \t"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SerialTestCommands(c.lines), c.commands) << c.lines.size();
}

TEST(TestRestartValuesTest, PortSettingsComeFromTheItems) {
  WizardState state;
  state.local_com = 3;
  state.local_baud_rate = "115200";
  state.local_byte_size = "7";
  state.local_parity = 2;
  state.local_stop_bits = 2;
  // The port index, parity and stop bits are copied from the state, and the baud rate and byte
  // size are parsed from their texts.
  const SerialRestartSettings settings = SerialTestSettingsFrom(state);
  EXPECT_EQ(settings.PortIndex, 3);
  EXPECT_EQ(settings.BaudRate, 115200);
  EXPECT_EQ(settings.ByteSize, 7);
  EXPECT_EQ(settings.Parity, 2);
  EXPECT_EQ(settings.StopBits, 2);
  state.local_baud_rate = "";
  EXPECT_EQ(SerialTestSettingsFrom(state).BaudRate, 0);  // which the port refuses
}

// --- The library call and its messages, through recording stand-ins.

class RemoteTestCallTest : public ::testing::Test {
 protected:
  // Runs the test's call and returns what the stand-in library recorded.
  // The test keeps its own handle on the stand-in so that the record
  // outlives the call freeing the library.
  std::string CallAndRecord(const RemoteTest& test, TestMessage* message = nullptr) {
    auto probe = DynamicLibrary::Load(ChooseRestartLibrary(test.model).file_name, kProbes);
    // A library that cannot be loaded returns this text, so the comparison fails and shows it.
    if (!probe) return "probe missing";
    auto record = reinterpret_cast<ProbeRecordFn>(probe->Symbol("ProbeRecord"));
    // "Sent." is the success text that the returned message carries.
    const TestMessage shown = RunRemoteTest(test, "Sent.", kProbes);
    if (message != nullptr) *message = shown;
    return record();
  }
};

// The port "8o" is passed as 80. The record lists the library name and then each argument, with
// the login and restart paths of list entry 1 last.
TEST_F(RemoteTestCallTest, UserModelsGoThroughTheGenericLibraryWithTheirPaths) {
  const std::vector<std::string> list = {"0,Mercury MR804 Router,/,/x.htm", "1,My Router,/login.htm,/reboot-1.cgi"};
  WizardState state = NetworkState("My Router");
  state.remote_port = "8o";
  EXPECT_EQ(CallAndRecord(RemoteTestFrom(state, list, 1)),
            "Gemlor|empty|'127.0.0.1'|80|'admin'|'secret'|'/login.htm'|'/reboot-1.cgi'");
}

// The model is matched regardless of case, and this model's library records no paths.
TEST_F(RemoteTestCallTest, ABuiltInModelInAnotherCaseUsesItsOwnLibrary) {
  WizardState state = NetworkState("mercury MR804 ROUTER");
  state.remote_port = "8081";
  EXPECT_EQ(CallAndRecord(RemoteTestFrom(state, {"0,Mercury MR804 Router,/,/x.htm"}, 0)),
            "Seldra|empty|'127.0.0.1'|8081|'admin'|'secret'");
}

TEST_F(RemoteTestCallTest, EachOutcomeHasItsMessage) {
  RemoteTest test = RemoteTestFrom(NetworkState("My Router"), {"1,My Router,/,/reboot.cgi"}, 0);
  TestMessage message;
  CallAndRecord(test, &message);
  EXPECT_EQ(message.text, "Sent.");
  EXPECT_EQ(message.caption, "Message");
  EXPECT_EQ(message.flags, 0x1040u);

  test.args.Address = "fail";  // the stand-in answers with an error text
  CallAndRecord(test, &message);
  EXPECT_EQ(message.text, "Probe failure.");
  EXPECT_EQ(message.caption, "Error");
  EXPECT_EQ(message.flags, 0x1010u);

  // A folder with no libraries gives the load error.
  const qv::testing::TempDir empty;
  message = RunRemoteTest(test, "Sent.", empty.path());
  EXPECT_EQ(message.text, "Could not load the dll file.");
  EXPECT_EQ(message.caption, "Error");
  EXPECT_EQ(message.flags, 0x1010u);

  message = RunRemoteTest(test, "Sent.", kNoExportProbes);
  EXPECT_EQ(message.text, "Could not found the library function.");
  EXPECT_EQ(message.caption, "Error");
  EXPECT_EQ(message.flags, 0x1010u);
}

// --- The real generic library against a fake device on 127.0.0.1.

TEST(RemoteTestDeviceTest, TheGenericLibraryLogsInThenRestarts) {
  // The device listens on a local port, and its number is passed as the port text.
  FakeHttpDevice device;
  WizardState state = NetworkState("Lab Switch");
  state.remote_port = std::to_string(device.port());
  const RemoteTest test = RemoteTestFrom(state, {"1,Lab Switch,/login.htm,/reboot.cgi"}, 0);

  TestMessage message = RunRemoteTest(test, "Sent.", BinDir());
  EXPECT_EQ(message.text, "Sent.");
  EXPECT_EQ(message.caption, "Message");
  const auto requests = device.Requests();
  // Exactly two requests, the login page and then the restart page, and only the second is checked
  // for its authorization header.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/login.htm");
  EXPECT_EQ(requests[1].path, "/reboot.cgi");
  EXPECT_EQ(requests[1].authorization, "Basic YWRtaW46c2VjcmV0");  // admin:secret

  // With the restart page answering 500, the error text is not fixed, so only its caption and
  // flags are checked, and that it is neither empty nor "Sent.".
  device.SetResponse("/reboot.cgi", {.status = 500, .body = "broken"});
  message = RunRemoteTest(test, "Sent.", BinDir());
  EXPECT_NE(message.text, "Sent.");
  EXPECT_FALSE(message.text.isEmpty());
  EXPECT_EQ(message.caption, "Error");
  EXPECT_EQ(message.flags, 0x1010u);
}

// --- On the wizard: locking, messages, the serial run, the buttons.

// The wizard's control of that name; a stand-in while the wizard lacks it.
template <typename Made>
QWidget* Control(const char* name) {
  // Returns the form's existing child of that name. Otherwise it creates a Made owned by TaskForm
  // with that object name, so findChild and ConnectTestRestarts can reach it.
  if (auto* own = TaskForm->findChild<QWidget*>(name)) return own;
  auto* control = new Made(TaskForm);
  control->setObjectName(name);
  return control;
}

class WizardTestRestartTest : public ::testing::Test {
 protected:
  // The order matters: the serial devices are set before DeskForms is built, every named control
  // exists before ConnectTestRestarts, and the combo items are set to match RouterList, so combo
  // index 1 picks list entry 1.
  WizardTestRestartTest() {
    // COM1 is a pseudo-terminal; COM2 to COM4 do not exist.
    folder_.config().serial_devices = {com1_.path(), folder_.File("missing2"), folder_.File("missing3"),
                                       folder_.File("missing4")};
    forms_ = std::make_unique<DeskForms>(folder_.Options());
    folder_.CopyShippedLanguages();
    MainForm->LanguageFileName = "English.ini";
    MainForm->LoadLanguage();
    Control<QComboBox>("ComboBoxRemote");
    Control<QLabel>("LabelRemoteAdd");
    for (const char* name : {"EditRemoteAddress", "EditRemotePort", "EditRemoteUsername", "EditRemotePassword"}) {
      Control<QLineEdit>(name);
    }
    for (const char* name : {"ComboBoxLocalCOM", "ComboBoxLocalBaudRate", "ComboBoxLocalByteSize",
                             "ComboBoxLocalParity", "ComboBoxLocalStopBits"}) {
      Control<QComboBox>(name);
    }
    Control<QPlainTextEdit>("MemoLocalCommands");
    for (const char* name : {"ButtonBack", "ButtonNext", "ButtonCancel", "ButtonRemoteRestart", "ButtonLocalRestart"}) {
      Control<QPushButton>(name);
    }
    ConnectTestRestarts(*TaskForm);
    // The wizard's model list as a GetAllRouter reply leaves it.
    TaskForm->RouterList = {"0,Mercury MR804 Router,/,/x.htm", "1,My Router,/,/reboot-wired.cgi"};
    TaskForm->ComboBoxRemote->clear();
    TaskForm->ComboBoxRemote->addItems({"Mercury MR804 Router", "My Router"});
  }

  // The array type takes exactly ten names. findChild is dereferenced, so each name must be a
  // control the constructor made sure of.
  static std::map<std::string, bool> EnabledStates(const char* const (&names)[10]) {
    std::map<std::string, bool> states;
    for (const char* name : names) states[name] = TaskForm->findChild<QWidget*>(name)->isEnabled();
    return states;
  }
  static std::map<std::string, bool> All(const char* const (&names)[10], bool enabled) {
    std::map<std::string, bool> states;
    for (const char* name : names) states[name] = enabled;
    return states;
  }

  // Declared first, so the pseudo-terminal outlives the forms and folder, which are destroyed in
  // reverse order.
  PtyDevice com1_;
  DeskFolder folder_;
  MessageRecorder messages_;
  std::unique_ptr<DeskForms> forms_;
};

TEST_F(WizardTestRestartTest, WithNoModelSelectedNothingHappens) {
  ScopedTestRestartSetup setup({kProbes});
  TaskForm->findChild<QWidget*>("ButtonNext")->setEnabled(false);
  TaskForm->ComboBoxRemote->setCurrentIndex(-1);
  // Index -1 gives no message, and no control is locked or unlocked.
  RemoteTestRestart(*TaskForm, NetworkState(""), TaskForm->ComboBoxRemote->currentIndex());
  EXPECT_TRUE(messages_.shown().empty());
  std::map<std::string, bool> expected = All(kRemoteTestControls, true);
  // ButtonNext was off before the call and is still off, so the run touched no control.
  expected["ButtonNext"] = false;  // untouched
  EXPECT_EQ(EnabledStates(kRemoteTestControls), expected);
}

TEST_F(WizardTestRestartTest, TheNetworkTestLocksItsPageUntilTheOutcomeIsShown) {
  // Some controls were disabled before: afterwards all ten are enabled.
  TaskForm->findChild<QWidget*>("ButtonNext")->setEnabled(false);
  TaskForm->findChild<QWidget*>("ButtonRemoteRestart")->setEnabled(false);
  const qv::testing::TempDir empty;
  const struct {
    std::filesystem::path folder;
    const char* address;
    const char* text;
    const char* caption;
    unsigned flags;
  } cases[] = {
      {kProbes, "127.0.0.1", "The restart command was sent to the device.", "Message", 0x1040},
      {kProbes, "fail", "Probe failure.", "Error", 0x1010},
      {empty.path(), "127.0.0.1", "Could not load the dll file.", "Error", 0x1010},
      {kNoExportProbes, "127.0.0.1", "Could not found the library function.", "Error", 0x1010},
  };
  for (const auto& c : cases) {
    ScopedTestRestartSetup setup({c.folder});
    std::vector<std::map<std::string, bool>> during;
    std::vector<testing::ShownMessage> shown;
    {
      // The box callback runs while the outcome is shown, so its snapshot proves the page is still
      // locked then. The inner block ends the handler before the checks.
      ScopedMessageBox box([&](const QString& text, const QString& caption, unsigned flags) {
        during.push_back(EnabledStates(kRemoteTestControls));
        shown.push_back({text, caption, flags});
        return kIdOk;
      });
      WizardState state = NetworkState("My Router");
      state.remote_address = c.address;
      RemoteTestRestart(*TaskForm, state, 1);
    }
    ASSERT_EQ(shown.size(), 1u) << c.text;
    EXPECT_EQ(shown[0].text, c.text);
    EXPECT_EQ(shown[0].caption, c.caption);
    EXPECT_EQ(shown[0].flags, c.flags);
    EXPECT_EQ(during[0], All(kRemoteTestControls, false)) << c.text;
    EXPECT_EQ(EnabledStates(kRemoteTestControls), All(kRemoteTestControls, true)) << c.text;
  }
}

TEST_F(WizardTestRestartTest, TheSerialTestWritesTheLinesOneSecondApartWhileItsPageIsLocked) {
  std::vector<std::map<std::string, bool>> during;
  std::vector<std::chrono::milliseconds> pauses;
  // Four writes: a carriage return, then "reboot\r", "\r" and "y\r". The two trailing empty lines
  // are dropped.
  const std::string expected = "\rreboot\r\ry\r";
  std::size_t written = 0;
  // Running totals of the writes above: 1, then 1 + 7, then 8 + 1, then 9 + 2.
  const std::size_t after_write[] = {1, 8, 9, 11};  // bytes the device holds after each write
  // The pause hook replaces the one-second wait and records each pause and the page state at that
  // moment.
  ScopedTestRestartSetup setup({{}, [&](std::chrono::milliseconds pause) {
                                  during.push_back(EnabledStates(kLocalTestControls));
                                  pauses.push_back(pause);
                                  // Let the device take in the write before the next purge.
                                  com1_.WaitForBytes(after_write[std::min<std::size_t>(written++, 3)], 10s);
                                }});
  WizardState state;
  state.local_com = 0;
  state.local_baud_rate = "9600";
  state.local_byte_size = "8";
  state.local_commands = {"reboot", "", "y", "", ""};
  LocalTestRestart(*TaskForm, state);

  // The run ends by closing the port.
  EXPECT_TRUE(com1_.WaitForClose().has_value());
  EXPECT_EQ(com1_.Received(), expected);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(4, 1000ms));
  ASSERT_EQ(during.size(), 4u);
  for (const auto& states : during) EXPECT_EQ(states, All(kLocalTestControls, false));
  EXPECT_EQ(EnabledStates(kLocalTestControls), All(kLocalTestControls, true));
  EXPECT_TRUE(messages_.shown().empty());
}

// No setup is in scope here, so the real pauses run: four writes of 1000 ms each give at least
// 4000 ms.
TEST_F(WizardTestRestartTest, TheSerialTestTakesAboutASecondPerWrite) {
  WizardState state;
  state.local_baud_rate = "9600";
  state.local_byte_size = "8";
  state.local_commands = {" reboot ", "", "y", "", ""};
  const auto start = std::chrono::steady_clock::now();
  LocalTestRestart(*TaskForm, state);  // the real pause
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 4000ms);
  EXPECT_TRUE(com1_.WaitForBytes(11));
  EXPECT_EQ(com1_.Received(), "\rreboot\r\ry\r");
}

TEST_F(WizardTestRestartTest, ASerialPortThatCannotBeOpenedEndsAtOnceWithThePageEnabled) {
  // A pause would mean the run went on past the open, so the hook fails the test.
  ScopedTestRestartSetup setup({{}, [](std::chrono::milliseconds) { ADD_FAILURE() << "paused"; }});
  // Disabled first, so the checks below prove that the run enables it again.
  TaskForm->findChild<QWidget*>("ButtonLocalRestart")->setEnabled(false);
  for (int com : {1, 2, 3, 7}) {  // missing devices; any index past 2 is COM4
    WizardState state;
    state.local_com = com;
    state.local_baud_rate = "9600";
    state.local_byte_size = "8";
    state.local_commands = {"reboot"};
    LocalTestRestart(*TaskForm, state);
    EXPECT_EQ(EnabledStates(kLocalTestControls), All(kLocalTestControls, true)) << com;
  }
  // A baud rate the port refuses ends the run after opening it.
  WizardState state;
  // The device opens, but the baud rate is refused, so nothing is written.
  state.local_baud_rate = "12345";
  state.local_byte_size = "8";
  state.local_commands = {"reboot"};
  LocalTestRestart(*TaskForm, state);
  SerialPort port;
  // This open can succeed only if the run released COM1.
  EXPECT_TRUE(port.Open("COM1", MainForm->Config().serial_devices));  // released again
  port.Close();
  EXPECT_EQ(com1_.Received(), "");
  EXPECT_EQ(EnabledStates(kLocalTestControls), All(kLocalTestControls, true));
  EXPECT_TRUE(messages_.shown().empty());
}

// Counts how often a widget is disabled or enabled.
class EnabledChanges : public QObject {
 public:
  explicit EnabledChanges(QWidget* widget) { widget->installEventFilter(this); }
  int count() const { return count_; }

 protected:
  // Counts each EnabledChange event and returns false, so the widget still receives the event.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::EnabledChange) ++count_;
    return false;
  }

 private:
  int count_ = 0;
};

TEST_F(WizardTestRestartTest, TheRestartNowButtonsRunTheTestsOncePerClick) {
  // Connecting twice must not double the runs: the record and the change count below show a single
  // run per click.
  ConnectTestRestarts(*TaskForm);  // a second time: still one run per click
  auto* remote = TaskForm->findChild<QAbstractButton*>("ButtonRemoteRestart");
  auto* local = TaskForm->findChild<QAbstractButton*>("ButtonLocalRestart");

  ScopedTestRestartSetup setup({kProbes, [](std::chrono::milliseconds) {}});
  // A separate handle on the probe library keeps its record readable after the run frees its own
  // load.
  auto probe = DynamicLibrary::Load("Gemlor.dll", kProbes);
  ASSERT_NE(probe, nullptr);
  auto record = reinterpret_cast<ProbeRecordFn>(probe->Symbol("ProbeRecord"));
  // Index 1 picks RouterList entry 1, whose paths "/" and "/reboot-wired.cgi" end the record.
  TaskForm->ComboBoxRemote->setCurrentIndex(1);
  remote->setEnabled(true);
  remote->click();
  EXPECT_TRUE(std::string(record()).starts_with("Gemlor|empty|")) << record();
  EXPECT_TRUE(std::string(record()).ends_with("|'/'|'/reboot-wired.cgi'")) << record();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].caption, "Message");

  // The serial page's button: its controls are locked once and unlocked.
  EnabledChanges changes(local);
  local->setEnabled(true);
  const int before = changes.count();
  local->click();
  // Two changes, one disable and one enable, mean the serial test ran once.
  EXPECT_EQ(changes.count() - before, 2);
  EXPECT_TRUE(local->isEnabled());
  // Still one message: the serial run shows none.
  EXPECT_EQ(messages_.shown().size(), 1u);
}

}  // namespace
}  // namespace qv::desk
