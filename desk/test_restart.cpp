/*
 * Runs the wizard's two Restart Now tests. Plain helpers turn a WizardState into the library
 * call's arguments or the serial settings and commands, and RunRemoteTest turns the call's outcome
 * into a message. RemoteTestRestart and LocalTestRestart wrap these in a LockedControls guard,
 * which keeps the named controls disabled while the blocking call runs. The library folder and the
 * serial pause come from one function-local TestRestartSetup; ScopedTestRestartSetup swaps a new
 * setup in and restores the old one. ConnectTestRestarts wires each button once and marks it with
 * a dynamic property.
 */
#include "desk/test_restart.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QVariant>

#include <utility>

#include "components/record_line.h"
#include "components/text_utils.h"
#include "desk/desk_forms.h"
#include "desk/language_texts.h"
#include "desk/message_box.h"
#include "desk/task_form.h"
#include "desk/utf8_text.h"

namespace qv::desk {
namespace {

constexpr int kDefaultPort = 80;
constexpr unsigned kErrorMessage = kMbSystemModal | kMbIconError | kMbOk;              // 0x1010
constexpr unsigned kSuccessMessage = kMbSystemModal | kMbIconInformation | kMbOk;      // 0x1040
// The mark lets a repeated ConnectTestRestarts skip a button it already connected, so that one
// click runs the test only once.
constexpr const char* kConnectedProperty = "qvTestRestartConnected";

// Built on first use and shared by both tests and by ScopedTestRestartSetup.
TestRestartSetup& Setup() {
  static TestRestartSetup setup;
  return setup;
}

// Disables the named controls of a window for its life and enables them
// all again when it goes, on every way out.
class LockedControls {
 public:
  // A name with no matching child is skipped, so the destructor only touches the controls that
  // were found here.
  LockedControls(QWidget& window, const char* const (&names)[10]) {
    for (const char* name : names) {
      if (auto* control = window.findChild<QWidget*>(QString::fromLatin1(name))) controls_.push_back(control);
    }
    for (QWidget* control : controls_) control->setEnabled(false);
    // The window does not paint while the test blocks it: show the grey now.
    for (QWidget* control : controls_) control->repaint();
  }
  ~LockedControls() {
    for (QWidget* control : controls_) control->setEnabled(true);
  }
  LockedControls(const LockedControls&) = delete;
  LockedControls& operator=(const LockedControls&) = delete;

 private:
  std::vector<QWidget*> controls_;
};

}  // namespace

const char* const kRemoteTestControls[10] = {
    "ComboBoxRemote",     "LabelRemoteAdd", "EditRemoteAddress", "EditRemotePort", "EditRemoteUsername",
    "EditRemotePassword", "ButtonBack",     "ButtonNext",        "ButtonCancel",   "ButtonRemoteRestart"};

const char* const kLocalTestControls[10] = {
    "ComboBoxLocalCOM",      "ComboBoxLocalBaudRate", "ComboBoxLocalByteSize", "ComboBoxLocalParity",
    "ComboBoxLocalStopBits", "MemoLocalCommands",     "ButtonBack",            "ButtonNext",
    "ButtonCancel",          "ButtonLocalRestart"};

RemoteTest RemoteTestFrom(const WizardState& state, const std::vector<std::string>& router_list, int model_index) {
  RemoteTest test;
  test.model = state.remote_model;
  test.args.Address = Trim(state.remote_address);
  // For example, "8080" gives 8080, while an empty or non-numeric port text gives 80.
  test.args.Port = WholeNumberOr(Trim(state.remote_port), kDefaultPort);
  test.args.UserName = Trim(state.remote_user_name);
  test.args.Password = Trim(state.remote_password);
  // If the index lies beyond RouterList, LoginLink and RestartLink keep their defaults, and the
  // call still runs with the typed values.
  if (model_index >= 0 && static_cast<std::size_t>(model_index) < router_list.size()) {
    const std::string& line = router_list[static_cast<std::size_t>(model_index)];
    test.args.LoginLink = ExtractField(line, 3);
    test.args.RestartLink = ExtractField(line, 4);
  }
  return test;
}

SerialRestartSettings SerialTestSettingsFrom(const WizardState& state) {
  SerialRestartSettings settings;
  settings.PortIndex = state.local_com;
  // Text that is not a number becomes 0 here.
  settings.BaudRate = WholeNumberOr(state.local_baud_rate, 0);
  settings.ByteSize = WholeNumberOr(state.local_byte_size, 0);
  settings.Parity = state.local_parity;
  settings.StopBits = state.local_stop_bits;
  return settings;
}

std::vector<std::string> SerialTestCommands(const std::vector<std::string>& lines) {
  std::vector<std::string> commands;
  for (const std::string& line : lines) commands.push_back(Trim(line));
  while (!commands.empty() && commands.back().empty()) commands.pop_back();
  return commands;
}

TestMessage RunRemoteTest(const RemoteTest& test, const QString& success_text,
                          const std::filesystem::path& library_folder) {
  std::string result;
  // Only the library fills `result`; an empty result after kCalled means success.
  switch (CallRestartLibrary(test.model, test.args, &result, library_folder)) {
    case RestartCallStatus::kLibraryMissing:
      return {"Could not load the dll file.", "Error", kErrorMessage};
    case RestartCallStatus::kExportMissing:
      return {"Could not found the library function.", "Error", kErrorMessage};
    case RestartCallStatus::kCalled:
      break;
  }
  // Any text the library returned is shown as the error, as it stands.
  if (!result.empty()) return {FromUtf8(result), "Error", kErrorMessage};
  return {success_text, "Message", kSuccessMessage};
}

const TestRestartSetup& CurrentTestRestartSetup() { return Setup(); }

// std::exchange installs the new setup and keeps the old one. The destructor puts it back, so
// nested scopes restore in reverse order.
ScopedTestRestartSetup::ScopedTestRestartSetup(TestRestartSetup setup)
    : previous_(std::exchange(Setup(), std::move(setup))) {}

ScopedTestRestartSetup::~ScopedTestRestartSetup() { Setup() = std::move(previous_); }

void RemoteTestRestart(TTaskForm& form, const WizardState& state, int model_index) {
  // No model yet (the service has not sent its list): nothing to test.
  if (model_index < 0) return;
  // The lock starts only after the model check and lasts until the function returns, so the
  // controls stay grey while the message box is open too.
  LockedControls locked(form, kRemoteTestControls);
  const RemoteTest test = RemoteTestFrom(state, form.RouterList, model_index);
  // Setup() is read at call time, so any ScopedTestRestartSetup in force applies.
  const TestMessage message = RunRemoteTest(test, form.RestartSuccessText, Setup().library_folder);
  MessageBox(message.text, message.caption, message.flags);
}

void LocalTestRestart(TTaskForm& form, const WizardState& state) {
  LockedControls locked(form, kLocalTestControls);
  // Without the main window there is no [Serial] table, and no port opens.
  const SerialDeviceTable devices = MainForm != nullptr ? MainForm->Config().serial_devices : SerialDeviceTable{};
  RunSerialRestart(SerialTestSettingsFrom(state), SerialTestCommands(state.local_commands), devices,
                   Setup().pause);
}

void ConnectTestRestarts(TTaskForm& form) {
  using Handler = void (TTaskForm::*)(QObject*);
  const std::pair<const char*, Handler> buttons[] = {
      {"ButtonRemoteRestart", &TTaskForm::ButtonRemoteRestartClick},
      {"ButtonLocalRestart", &TTaskForm::ButtonLocalRestartClick},
  };
  for (const auto& [name, handler] : buttons) {
    auto* button = form.findChild<QAbstractButton*>(QString::fromLatin1(name));
    // Missing buttons are passed over, and so are buttons that already carry the mark.
    if (button == nullptr || button->property(kConnectedProperty).toBool()) continue;
    button->setProperty(kConnectedProperty, true);
    // The lambda hands the button to the handler as Sender. Using the form as the context ends the
    // connection when the form is destroyed.
    QObject::connect(button, &QAbstractButton::clicked, &form,
                     [&form, button, handler = handler] { (form.*handler)(button); });
  }
}

// The wizard's handlers of the two Restart Now buttons.

void TTaskForm::ButtonRemoteRestartClick(QObject* /*Sender*/) {
  // currentIndex() is -1 when the list shows no item, and RemoteTestRestart treats that as no
  // model.
  RemoteTestRestart(*this, State(), ComboBoxRemote->currentIndex());
}

void TTaskForm::ButtonLocalRestartClick(QObject* /*Sender*/) { LocalTestRestart(*this, State()); }

}  // namespace qv::desk
