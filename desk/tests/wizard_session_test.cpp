// A user adds and changes tasks through the wizard, on a real X display,
// against the real QVService: a weekly serial task, a task added by a desk
// started before its service, and network tasks whose model list the router
// dialog refills. Set QV_SCREENSHOT_DIR to keep the pictures of the seven
// pages and of the main window.

// Before any Qt header: Qt's keyword macros clash with names in these.
#include "testing/pty_device.h"
#include "testing/service_process.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/record_line.h"
#include "desk/add_router_form.h"
#include "desk/task_form.h"
#include "desk/task_row.h"
#include "desk/tests/desk_test_support.h"
#include "desk/tests/x_session.h"
#include "desk/up_down.h"
#include "testing/bin_dir.h"
#include "testing/pipe_request.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;
using testing::MessageRecorder;
using testing::XUser;

// Where a radio button or check box is clicked: on its mark.
QPoint Mark(QWidget* button) { return {8, button->height() / 2}; }

// The task lines the service lists now; nothing when it does not answer.
std::vector<std::string> ServiceTasks(const std::string& pipe) {
  const std::optional<std::string> reply = qv::testing::PipeRequest(pipe, "GetAllTask", 10000);
  if (!reply) return {"no answer"};
  std::vector<std::string> lines;
  std::size_t start = reply->find("\r\n");
  while (start != std::string::npos && start + 2 < reply->size()) {
    const std::size_t end = reply->find("\r\n", start + 2);
    lines.push_back(reply->substr(start + 2, end - start - 2));
    start = end;
  }
  return lines;
}

// A task as the user tells it in the list: its description, and whether
// it is active.
std::string Told(const std::string& description, bool active) {
  return description + (active ? " (active)" : " (inactive)");
}
std::vector<std::string> Told(const std::vector<std::string>& task_lines) {
  std::vector<std::string> told;
  for (const std::string& line : task_lines) told.push_back(Told(ExtractField(line, 10), ExtractField(line, 1) == "1"));
  return told;
}
std::vector<std::string> ToldRows() {
  std::vector<std::string> told;
  const QTreeWidget* list = MainForm->ListView1;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = list->topLevelItem(i);
    told.push_back(Told(TaskRowSubItem(row, 3).toStdString(), TaskRowImage(row) == kActiveRowImage));
  }
  return told;
}
// The row whose description is `description`; -1 when none.
int RowOf(const QString& description) {
  const QTreeWidget* list = MainForm->ListView1;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    if (TaskRowSubItem(list->topLevelItem(i), 3) == description) return i;
  }
  return -1;
}
// The line of the task whose description is `description`; empty when none.
std::string TaskLineOf(const std::vector<std::string>& task_lines, const std::string& description) {
  for (const std::string& line : task_lines) {
    if (ExtractField(line, 10) == description) return line;
  }
  return {};
}

// The line the service stores for the task whose description is
// `description`, once it stores one; empty when it does not in time.
std::string StoredTaskLine(const std::string& pipe, const std::string& description) {
  std::string line;
  testing::WaitUntil(
      [&] {
        line = TaskLineOf(ServiceTasks(pipe), description);
        return !line.empty();
      },
      30000);
  return line;
}

class WizardSessionTest : public ::testing::Test {
 protected:
  WizardSessionTest() {
    const char* dir = std::getenv("QV_SCREENSHOT_DIR");
    shots_ = dir != nullptr && *dir != '\0' ? dir : folder_.File("shots");
    std::filesystem::create_directories(shots_);
  }

  std::string Shot(const std::string& name) const { return shots_ + "/" + name + ".png"; }

  // The wizard shows `page` on screen.
  bool OnPage(int page) {
    return user_.WaitFor([page] {
      return TaskForm->isVisible() && TaskForm->windowHandle() != nullptr && TaskForm->windowHandle()->isExposed() &&
             TaskForm->PageIndex() == page;
    });
  }

  // Opens a list and takes the item below the chosen one, as a user does with
  // the keyboard.
  bool ChooseNextItem(QComboBox* combo) {
    const int before = user_.On([combo] { return combo->currentIndex(); });
    return user_.Click(combo) && user_.WaitFor([] { return QApplication::activePopupWidget() != nullptr; }) &&
           user_.Key("Down") && user_.Key("Return") &&
           user_.WaitFor([combo, before] {
             return QApplication::activePopupWidget() == nullptr && combo->currentIndex() == before + 1;
           });
  }

  // Takes `text` from a closed drop-down list with the keyboard.
  bool ChooseItem(QComboBox* combo, const QString& text) {
    const int from = user_.On([combo] { return std::max(combo->currentIndex(), 0); });
    const int to = user_.On([combo, text] { return combo->findText(text); });
    if (to < 0 || !user_.Click(combo) || !user_.WaitFor([] { return QApplication::activePopupWidget() != nullptr; })) {
      return false;
    }
    for (int i = from; i != to; i += to > from ? 1 : -1) {
      if (!user_.Key(to > from ? "Down" : "Up")) return false;
    }
    return user_.Key("Return") && user_.WaitFor([combo, text] {
             return QApplication::activePopupWidget() == nullptr && combo->currentText() == text;
           });
  }

  // The router dialog, opened through the wizard's add-device link.
  bool OpenRouterDialog() {
    return user_.Click(TaskForm->LabelRemoteAdd) && user_.WaitFor([] {
             return AddRouterForm->isVisible() && AddRouterForm->windowHandle() != nullptr &&
                    AddRouterForm->windowHandle()->isExposed();
           });
  }
  // The dialog's row of `model`; nullptr when none.
  static QTreeWidgetItem* DialogRow(const QString& model) {
    const QTreeWidget* list = AddRouterForm->ListView1;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      if (TAddRouterForm::RowModel(list->topLevelItem(i)) == model) return list->topLevelItem(i);
    }
    return nullptr;
  }
  // Adds a model of the user's own in the dialog, its edits as the dialog
  // shows them when nothing is selected.
  bool AddModel(const QString& model) {
    TAddRouterForm* d = AddRouterForm;
    return user_.WaitFor([d] { return d->Edit1->text().isEmpty() && d->Edit2->text() == "/"; }) &&
           user_.Click(d->Edit1) && user_.Type(model.toStdString()) && user_.Click(d->Edit2) && user_.Key("End") &&
           user_.Type("login.htm") && user_.Click(d->Edit3) && user_.Type("/reboot.htm") &&
           user_.WaitFor([d] { return d->ButtonAdd->isEnabled(); }) && user_.Click(d->ButtonAdd) &&
           user_.WaitFor([model] { return DialogRow(model) != nullptr; });
  }
  // Renames a model of the user's own in the dialog; waits until the
  // wizard's model list holds the new name.
  bool RenameModel(const QString& from, const QString& added) {
    TAddRouterForm* d = AddRouterForm;
    const QString to = from + added;
    const QPoint at = user_.On([d, from] { return d->ListView1->visualItemRect(DialogRow(from)).center(); });
    return user_.Click(d->ListView1->viewport(), at) && user_.WaitFor([d, from] { return d->Edit1->text() == from; }) &&
           user_.Click(d->Edit1) && user_.Key("End") && user_.Type(added.toStdString()) &&
           user_.WaitFor([d] { return d->ButtonModify->isEnabled(); }) && user_.Click(d->ButtonModify) &&
           user_.WaitFor([to, from] {
             return DialogRow(to) != nullptr && DialogRow(from) == nullptr &&
                    TaskForm->ComboBoxRemote->findText(to) >= 0;
           });
  }
  bool CloseRouterDialog() {
    return user_.Click(AddRouterForm->ButtonClose) && user_.WaitFor([] { return !AddRouterForm->isVisible(); });
  }

  // Next from page `from` on to page `to`.
  bool NextTo(int from, int to) {
    for (int page = from; page < to;) {
      const int next = page == 1 || page == 2 || page == 3 ? 4 : page + 1;
      if (!user_.Click(TaskForm->ButtonNext) || !OnPage(next)) return false;
      page = next;
    }
    return true;
  }
  bool FinishWizard() {
    return user_.Click(TaskForm->ButtonNext) && user_.WaitFor([] { return !TaskForm->isVisible(); });
  }

  // Starts the service and waits until its socket takes clients; the
  // socket's path, empty when it does not come. Any thread may call it.
  static std::string StartService(qv::testing::ServiceProcess& service) {
    service.Start();
    if (!service.WaitUntilReady(std::chrono::seconds(30))) return {};
    const std::string pipe = service.PipeDirectory() + "/Quorvane";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(pipe)) {
      if (std::chrono::steady_clock::now() > deadline) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pipe;
  }
  static qv::testing::ServiceProcess::Options WithModels() {
    qv::testing::ServiceProcess::Options options;
    options.extra_files = {"Router.qvi"};
    return options;
  }
  // The desk, its language English, on the service's socket.
  std::unique_ptr<DeskForms> StartDesk(const std::string& pipe_directory) {
    folder_.CopyShippedLanguages();
    folder_.StoreLanguage("English.ini");
    folder_.config().pipe_directory = pipe_directory;
    auto forms = std::make_unique<DeskForms>(folder_.Options());
    if (!testing::ShowAndActivate(MainForm) || !testing::WaitUntil([] { return MainForm->FirstActivationDone(); })) {
      return nullptr;
    }
    return forms;
  }
  // The desk, once the service holds the model "My Router" of the user's own
  // and the one task `task` (a task line as AddTask sends it), and the desk
  // lists them; nullptr when any of that fails.
  std::unique_ptr<DeskForms> StartDeskWithTask(const std::string& pipe_directory, const std::string& pipe,
                                               const std::string& task) {
    if (qv::testing::PipeRequest(pipe, "AddRouter,My Router,/login.htm,/reboot.htm", 10000) != "AddRouter,01" ||
        qv::testing::PipeRequest(pipe, "AddTask," + task, 10000) != "AddTask,01") {
      return nullptr;
    }
    std::unique_ptr<DeskForms> forms = StartDesk(pipe_directory);
    const auto listed = [] {
      return MainForm->ListView1->topLevelItemCount() == 1 && TaskForm->ComboBoxRemote->count() > 1;
    };
    if (forms == nullptr || !testing::WaitUntil(listed, 30000)) return nullptr;
    return forms;
  }

  // Properties of the task in the first row, on to the network page.
  bool OpenPropertiesOnTheNetworkPage() {
    QTreeWidget* list = MainForm->ListView1;
    const QPoint at = user_.On([list] { return list->visualItemRect(list->topLevelItem(0)).center(); });
    return user_.Click(list->viewport(), at) && user_.WaitFor([] { return MainForm->MProperties->isEnabled(); }) &&
           user_.Click(MainForm->ButtonProperties) && OnPage(0) && NextTo(0, 1);
  }
  // From the network page on to the last, " 2" added to the description,
  // which then reads `description`, and Finish.
  bool FinishWithDescription(const QString& description) {
    TTaskForm* w = TaskForm;
    return NextTo(1, 6) && user_.Click(w->EditDescription) && user_.Key("End") && user_.Type(" 2") &&
           user_.WaitFor([w, description] { return w->EditDescription->text() == description; }) && FinishWizard();
  }

  // `field` shows `text`; a failure names what it shows after `after`.
  bool Shows(QLineEdit* field, const std::string& text, const std::string& after) {
    if (user_.WaitFor([field, &text] { return field->text().toStdString() == text; })) return true;
    ADD_FAILURE() << "after " << after << " the field shows \""
                  << user_.On([field] { return field->text().toStdString(); }) << "\", not \"" << text << "\"";
    return false;
  }

  DeskFolder folder_;
  MessageRecorder messages_;
  XUser user_;
  std::string shots_;
};

// A step of the user's: a failed one is reported, and ends the session.
bool Step(bool ok, const char* what) {
  EXPECT_TRUE(ok) << what;
  return ok;
}

TEST_F(WizardSessionTest, UserAddsAWeeklySerialTaskThatTheServiceKeeps) {
  QV_SKIP_WITHOUT_BIN_DIR();
  // The service, its serial ports on a pseudo-terminal and on paths that do
  // not exist, its computer restarts on a program that does nothing.
  qv::testing::PtyDevice device;
  qv::testing::ServiceProcess::Options options;
  options.extra_files = {"Router.qvi"};
  options.extra_conf = "[Serial]\nCOM1=" + device.path() + "\nCOM2=" + device.path() + ".none2\nCOM3=" +
                       device.path() + ".none3\nCOM4=" + device.path() + ".none4\n" +
                       "[Shutdown]\nRebootCommand=/bin/true\nPowerOffCommand=/bin/true\nLogOffCommand=/bin/true\n";
  qv::testing::ServiceProcess service(options);
  service.Start();
  ASSERT_TRUE(service.WaitUntilReady());
  const std::string pipe = service.PipeDirectory() + "/Quorvane";
  ASSERT_TRUE(testing::WaitUntil([&pipe] { return std::filesystem::exists(pipe); }, 30000));

  folder_.CopyShippedLanguages();
  folder_.StoreLanguage("English.ini");
  folder_.config().pipe_directory = service.PipeDirectory();
  DeskForms forms(folder_.Options());
  ASSERT_TRUE(testing::ShowAndActivate(MainForm));
  ASSERT_TRUE(testing::WaitUntil([] { return MainForm->FirstActivationDone(); }));
  // The service's task list came, and after it the router models.
  ASSERT_TRUE(testing::WaitUntil([] { return TaskForm->ComboBoxRemote->count() > 0; }, 30000));
  EXPECT_EQ(MainForm->ListView1->topLevelItemCount(), 0);

  TTaskForm* w = TaskForm;
  testing::UserThread user_thread(user_, [&] {
    const auto step = Step;
    [&] {
      if (!step(user_.Screenshot(MainForm, Shot("main_window_before")), "main window before")) return;
      if (!step(user_.Click(MainForm->ButtonAdd) && OnPage(0), "the wizard opens on its first page")) return;
      if (!step(user_.Screenshot(w, Shot("wizard_page0_action")), "page 0")) return;

      // A look at the network page.
      if (!step(user_.Click(w->ButtonNext) && OnPage(1), "network page")) return;
      if (!step(user_.Click(w->EditRemoteAddress) && user_.Type("192.168.1.1x") && user_.Click(w->EditRemoteUsername) &&
                    user_.Type("admin") && user_.Click(w->EditRemotePassword) && user_.Type("secret") &&
                    user_.WaitFor([w] { return w->ButtonNext->isEnabled(); }),
                "network values typed"))
        return;
      EXPECT_EQ(user_.On([w] { return w->EditRemoteAddress->text(); }), "192.168.1.1");
      if (!step(user_.Screenshot(w, Shot("wizard_page1_network")), "page 1")) return;
      if (!step(user_.Click(w->ButtonBack) && OnPage(0), "back to the first page")) return;

      // A look at the computer page.
      if (!step(user_.Click(w->RadioAction3, Mark(w->RadioAction3)) &&
                    user_.WaitFor([w] { return w->RadioAction3->isChecked(); }) && user_.Click(w->ButtonNext) &&
                    OnPage(3),
                "computer page"))
        return;
      if (!step(user_.Screenshot(w, Shot("wizard_page3_computer")), "page 3")) return;
      if (!step(user_.Click(w->ButtonBack) && OnPage(0), "back to the first page")) return;

      // The serial task.
      if (!step(user_.Click(w->RadioAction2, Mark(w->RadioAction2)) &&
                    user_.WaitFor([w] { return w->RadioAction2->isChecked(); }) && user_.Click(w->ButtonNext) &&
                    OnPage(2),
                "serial page"))
        return;
      if (!step(ChooseNextItem(w->ComboBoxLocalBaudRate), "baud rate 19200")) return;
      if (!step(user_.Click(w->MemoLocalCommands) && user_.Key("ctrl+End") && user_.Key("Return") &&
                    user_.Type("write memory") &&
                    user_.WaitFor([w] { return w->MemoLocalCommands->toPlainText() == "reboot\ny\nwrite memory"; }),
                "a third command line")) {
        ADD_FAILURE() << user_.On([w] { return w->MemoLocalCommands->toPlainText(); }).toStdString();
        return;
      }
      if (!step(user_.Screenshot(w, Shot("wizard_page2_serial")), "page 2")) return;

      if (!step(user_.Click(w->ButtonNext) && OnPage(4), "period page")) return;
      if (!step(user_.Click(w->RadioPeriodWeek, Mark(w->RadioPeriodWeek)) &&
                    user_.WaitFor([w] { return w->ComboBoxPeriodWeek->isEnabled(); }),
                "every week"))
        return;
      if (!step(ChooseNextItem(w->ComboBoxPeriodWeek), "on Monday")) return;
      if (!step(user_.Screenshot(w, Shot("wizard_page4_period")), "page 4")) return;

      if (!step(user_.Click(w->ButtonNext) && OnPage(5), "time page")) return;
      if (!step(user_.Click(w->EditTimeHour) && user_.Key("ctrl+a") && user_.Type("4") &&
                    user_.Click(w->EditTimeMinute) && user_.Key("ctrl+a") && user_.Type("29") &&
                    user_.Click(w->UpDownTimeMinute->UpButton()) &&
                    user_.WaitFor([w] {
                      return w->UpDownTimeHour->Position() == 4 && w->UpDownTimeMinute->Position() == 30;
                    }),
                "04:30"))
        return;
      if (!step(user_.Screenshot(w, Shot("wizard_page5_time")), "page 5")) return;

      if (!step(user_.Click(w->ButtonNext) && OnPage(6), "last page")) return;
      if (!step(user_.Click(w->EditDescription) && user_.Type("Switch, rack 2") &&
                    user_.WaitFor([w] { return w->EditDescription->text() == "Switch, rack 2"; }),
                "description"))
        return;
      EXPECT_EQ(user_.On([w] { return w->ButtonNext->text(); }), "Finish");
      if (!step(user_.Screenshot(w, Shot("wizard_page6_active")), "page 6")) return;
      step(user_.Click(w->ButtonNext) && user_.WaitFor([w] { return !w->isVisible(); }), "Finish closes the wizard");
    }();
  });
  user_thread.Finish();

  const std::string line = "1,2,2,0,0,1,4,30,1,Switch\\, rack 2,0,19200,8,0,0,reboot,y,write memory";
  EXPECT_TRUE(testing::WaitUntil(
      [&service, &line] { return qv::testing::ReadFile(service.AppFile("Task.qvt")) == line + "\r\n"; }, 30000))
      << qv::testing::ReadFile(service.AppFile("Task.qvt"));
  EXPECT_EQ(qv::testing::PipeRequest(pipe, "GetAllTask", 10000), "GetAllTask,1\r\n" + line + "\r\n");
  EXPECT_TRUE(messages_.shown().empty());

  // The service's answer puts the task in the list.
  ASSERT_TRUE(testing::WaitUntil([] { return MainForm->ListView1->topLevelItemCount() == 1; }, 30000));
  const QTreeWidgetItem* row = MainForm->ListView1->topLevelItem(0);
  QStringList shown;
  for (int k = 0; k < kTaskRowSubItems; ++k) shown << TaskRowSubItem(row, k);
  EXPECT_EQ(shown, QStringList({"Restart serial device", "Every week (Monday)", "04:30", "Switch, rack 2", "2", "2",
                                "0", "0", "1", "4", "30", "1", "0,19200,8,0,0,reboot,y,write memory"}));
  EXPECT_EQ(TaskRowImage(row), 0);

  // The main window after the service's answer.
  testing::UserThread last(user_, [&] { EXPECT_TRUE(user_.Screenshot(MainForm, Shot("main_window_after"))); });
  last.Finish();

  for (const char* page : {"wizard_page0_action", "wizard_page1_network", "wizard_page2_serial",
                           "wizard_page3_computer", "wizard_page4_period", "wizard_page5_time",
                           "wizard_page6_active"}) {
    EXPECT_EQ(testing::PngSize(Shot(page)), (std::pair{TTaskForm::kClientWidth, TTaskForm::kClientHeight})) << page;
  }
}

TEST_F(WizardSessionTest, ADeskStartedBeforeItsServiceListsTheServicesTasksOnceOneIsAdded) {
  QV_SKIP_WITHOUT_BIN_DIR();
  // Seven daily computer tasks; the service's computer commands are
  // programs that do not exist.
  std::vector<std::string> seven;
  std::string file;
  for (int i = 0; i < 7; ++i) {
    seven.push_back(std::to_string(i % 2) + ",3,1,0,0,0,5," + std::to_string(i) + ",1,Task " + std::to_string(i) + ",");
    file += seven.back() + "\r\n";
  }
  qv::testing::ServiceProcess service(WithModels());
  qv::testing::WriteFile(service.AppFile("Task.qvt"), file);

  // No service yet: the one message, and an empty list.
  const std::unique_ptr<DeskForms> forms = StartDesk(service.PipeDirectory());
  ASSERT_NE(forms, nullptr);
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(MainForm->ListView1->topLevelItemCount(), 0);

  TTaskForm* w = TaskForm;
  QTreeWidget* list = MainForm->ListView1;
  std::string pipe;
  testing::UserThread user_thread(user_, [&] {
    // The service comes up while the wizard shows; the user adds a
    // computer task, active, described "Late task".
    if (!Step(user_.Click(MainForm->ButtonAdd) && OnPage(0), "the wizard opens")) return;
    pipe = StartService(service);
    if (!Step(!pipe.empty(), "the service starts")) return;
    if (!Step(user_.Click(w->RadioAction3, Mark(w->RadioAction3)) &&
                  user_.WaitFor([w] { return w->RadioAction3->isChecked(); }) && user_.Click(w->ButtonNext) &&
                  OnPage(3) && NextTo(3, 6),
              "on to the last page"))
      return;
    if (!Step(user_.Click(w->EditDescription) && user_.Type("Late task") &&
                  user_.WaitFor([w] { return w->EditDescription->text() == "Late task"; }) && FinishWizard(),
              "Finish"))
      return;

    // The rows are the service's, the new task among them, and the model
    // list came after them.
    if (!Step(user_.WaitFor([] { return RowOf("Late task") >= 0; }), "the new task is listed")) return;
    std::vector<std::string> expected = Told(seven);
    expected.push_back(Told("Late task", true));
    EXPECT_EQ(Told(ServiceTasks(pipe)), expected);
    EXPECT_EQ(user_.On(ToldRows), expected);
    EXPECT_TRUE(user_.WaitFor([w] { return w->ComboBoxRemote->count() > 0; })) << "the model list";
    if (!Step(user_.Screenshot(MainForm, Shot("late_service_rows")), "a picture of the rows")) return;

    // Stop, then Remove, act on the task chosen.
    const QPoint at =
        user_.On([list] { return list->visualItemRect(list->topLevelItem(RowOf("Late task"))).center(); });
    const auto chosen = [] {
      const int row = RowOf("Late task");
      return row >= 0 && MainForm->ListView1->topLevelItem(row)->isSelected() && MainForm->MStopTask->isEnabled();
    };
    if (!Step(user_.Click(list->viewport(), at) && user_.WaitFor(chosen), "the new task chosen"))
      return;
    if (!Step(user_.Click(MainForm->ButtonStop) && user_.WaitFor([] { return !MainForm->MStopTask->isEnabled(); }),
              "Stop"))
      return;
    expected.back() = Told("Late task", false);
    EXPECT_EQ(Told(ServiceTasks(pipe)), expected);
    EXPECT_EQ(user_.On(ToldRows), expected);
    if (!Step(user_.Click(MainForm->ButtonRemove) && user_.WaitFor([] { return RowOf("Late task") < 0; }),
              "Remove"))
      return;
    expected.pop_back();
    EXPECT_EQ(Told(ServiceTasks(pipe)), expected);
    EXPECT_EQ(user_.On(ToldRows), expected);
  });
  user_thread.Finish();
  EXPECT_EQ(messages_.shown().size(), 1u);
}

TEST_F(WizardSessionTest, PropertiesKeepTheTasksModelThroughTheRouterDialog) {
  QV_SKIP_WITHOUT_BIN_DIR();
  qv::testing::ServiceProcess service(WithModels());
  const std::string pipe = StartService(service);
  ASSERT_FALSE(pipe.empty());
  // An inactive network task on a model of the user's own.
  const std::unique_ptr<DeskForms> forms = StartDeskWithTask(
      service.PipeDirectory(), pipe, "0,1,1,0,0,0,7,5,1,Router A,My Router,127.0.0.1,80,admin,secret");
  ASSERT_NE(forms, nullptr);
  ASSERT_NE(TaskForm->ComboBoxRemote->itemText(0), "My Router");

  TTaskForm* w = TaskForm;
  const auto chosen = [this, w] { return user_.On([w] { return w->ComboBoxRemote->currentText().toStdString(); }); };
  testing::UserThread user_thread(user_, [&] {
    if (!Step(OpenPropertiesOnTheNetworkPage(), "Properties, the network page")) return;
    EXPECT_EQ(chosen(), "My Router");
    if (!Step(OpenRouterDialog() && AddModel("Zeta Model"), "another model added")) return;
    EXPECT_EQ(chosen(), "My Router") << "after a model was added";
    if (!Step(RenameModel("My Router", " Pro"), "the task's model renamed")) return;
    EXPECT_EQ(chosen(), "My Router Pro") << "after the task's model was renamed";
    if (!Step(CloseRouterDialog(), "the dialog closed")) return;
    if (!Step(user_.Screenshot(w, Shot("properties_after_rename")), "a picture of the network page")) return;
    Step(FinishWithDescription("Router A 2"), "Finish");
  });
  user_thread.Finish();

  // What the service stores from the ModifyTask.
  const std::string line = StoredTaskLine(pipe, "Router A 2");
  ASSERT_FALSE(line.empty()) << "the service stores no task \"Router A 2\"";
  EXPECT_EQ(ExtractField(line, 11), "My Router Pro") << line;
  EXPECT_EQ(messages_.shown().size(), 0u);
}

TEST_F(WizardSessionTest, UndoInPropertiesBringsBackStoredValuesThatNoOneCouldType) {
  QV_SKIP_WITHOUT_BIN_DIR();
  qv::testing::ServiceProcess service(WithModels());
  const std::string pipe = StartService(service);
  ASSERT_FALSE(pipe.empty());
  // A network task whose address and port the fields' filters would not let
  // a person type.
  const std::unique_ptr<DeskForms> forms = StartDeskWithTask(
      service.PipeDirectory(), pipe, "0,1,1,0,0,0,7,5,1,Router B,My Router,router.local,http,admin,secret");
  ASSERT_NE(forms, nullptr);

  TTaskForm* w = TaskForm;
  // Undo is Ctrl+Z, redo Ctrl+Shift+Z: X11's bindings (Ctrl+Y is redo on
  // some desktops only).
  const struct {
    const char* what;
    QLineEdit* field;
    const char* stored;
    const char* typed;  // typed over the whole text; nullptr: `keys` pressed instead
    const char* keys;
    const char* edited;  // the text afterwards
  } edits[] = {
      {"address: 10.0.0.1 typed over it", w->EditRemoteAddress, "router.local", "10.0.0.1", nullptr, "10.0.0.1"},
      {"address: cut", w->EditRemoteAddress, "router.local", nullptr, "ctrl+x", ""},
      {"address: erased", w->EditRemoteAddress, "router.local", nullptr, "BackSpace", ""},
      {"port: 8080 typed over it", w->EditRemotePort, "http", "8080", nullptr, "8080"},
  };
  testing::UserThread user_thread(user_, [&] {
    if (!Step(OpenPropertiesOnTheNetworkPage(), "Properties, the network page")) return;
    // A wrong text is reported and the person goes on, so that Finish shows
    // what it would store.
    for (const auto& e : edits) {
      const std::string what = e.what;
      if (!Step(user_.Click(e.field), e.what)) return;
      Shows(e.field, e.stored, what + ": before");
      if (!Step(user_.Key("ctrl+a") && (e.typed != nullptr ? user_.Type(e.typed) : user_.Key(e.keys)), e.what)) return;
      Shows(e.field, e.edited, what);
      if (!Step(user_.Key("ctrl+z"), "undo")) return;
      Shows(e.field, e.stored, what + ", undo");
      if (!Step(user_.Key("ctrl+shift+z"), "redo")) return;
      Shows(e.field, e.edited, what + ", undo, redo");
      if (!Step(user_.Key("ctrl+z"), "undo")) return;
      Shows(e.field, e.stored, what + ", undo, redo, undo");
    }
    if (!Step(user_.Screenshot(w, Shot("properties_after_undo")), "a picture of the network page")) return;
    Step(FinishWithDescription("Router B 2"), "Finish");
  });
  user_thread.Finish();

  // What the service stores from the ModifyTask: address and port as they were.
  const std::string line = StoredTaskLine(pipe, "Router B 2");
  ASSERT_FALSE(line.empty()) << "the service stores no task \"Router B 2\"";
  EXPECT_EQ(ExtractField(line, 12), "router.local") << line;
  EXPECT_EQ(ExtractField(line, 11), "My Router") << line;
  EXPECT_EQ(ExtractField(line, 13), "http") << line;
  EXPECT_EQ(testing::PngSize(Shot("properties_after_undo")),
            (std::pair{TTaskForm::kClientWidth, TTaskForm::kClientHeight}));
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(WizardSessionTest, RedoInPropertiesBringsBackNothingTheFieldsRefused) {
  QV_SKIP_WITHOUT_BIN_DIR();
  qv::testing::ServiceProcess service(WithModels());
  const std::string pipe = StartService(service);
  ASSERT_FALSE(pipe.empty());
  const std::unique_ptr<DeskForms> forms = StartDeskWithTask(
      service.PipeDirectory(), pipe, "0,1,1,0,0,0,7,5,1,Router C,My Router,router.local,http,admin,secret");
  ASSERT_NE(forms, nullptr);

  QLineEdit* address = TaskForm->EditRemoteAddress;
  QLineEdit* port = TaskForm->EditRemotePort;
  // What the person's other programs leave on the clipboard, or as the X
  // selection that the middle button pastes.
  const auto offers = [this](const char* text, QClipboard::Mode mode = QClipboard::Clipboard) {
    user_.On([text, mode] { QApplication::clipboard()->setText(text, mode); });
    return true;
  };
  const auto keys = [this](const char* keys) { return [this, keys] { return user_.Key(keys); }; };
  // A paste or a redo that changes nothing is seen by the text of the step
  // after it, which changes the field.
  const struct {
    const char* what;
    QLineEdit* field;
    std::function<bool()> act;
    const char* shown;  // the field's text afterwards
  } steps[] = {
      {"address: router.lan pasted over the stored text", address,
       [&] { return user_.Click(address) && user_.Key("ctrl+a") && offers("router.lan") && user_.Key("ctrl+v"); },
       "."},
      {"address: undo", address, keys("ctrl+z"), "router.local"},
      {"address: redo", address, keys("ctrl+shift+z"), "."},
      {"address: 10.0.0.1 typed over it", address, [&] { return user_.Key("ctrl+a") && user_.Type("10.0.0.1"); },
       "10.0.0.1"},
      {"address: abc pasted at the end, redo, 0 typed", address,
       [&] {
         return user_.Key("End") && offers("abc") && user_.Key("ctrl+v") && user_.Key("ctrl+shift+z") &&
                user_.Type("0");
       },
       "10.0.0.10"},
      {"address: the X selection zz pasted by the middle button at the end, redo, the last character erased",
       address,
       [&] {
         const QPoint end = user_.On([address] { return QPoint(address->width() - 4, address->height() / 2); });
         return offers("zz", QClipboard::Selection) && user_.Click(address, end, 2) && user_.Key("ctrl+shift+z") &&
                user_.Key("BackSpace");
       },
       "10.0.0.1"},
      {"port: abc pasted at the end, redo, 8 typed", port,
       [&] {
         return user_.Click(port) && user_.Key("End") && offers("abc") && user_.Key("ctrl+v") &&
                user_.Key("ctrl+shift+z") && user_.Type("8");
       },
       "http8"},
      {"port: https:8443 pasted over the whole text", port,
       [&] { return user_.Key("ctrl+a") && offers("https:8443") && user_.Key("ctrl+v"); }, "8443"},
      {"port: undo", port, keys("ctrl+z"), "http8"},
      {"port: redo", port, keys("ctrl+shift+z"), "8443"},
      {"port: https pasted over the whole text", port,
       [&] { return user_.Key("ctrl+a") && offers("https") && user_.Key("ctrl+v"); }, ""},
      {"port: 8443 typed", port, [&] { return user_.Type("8443"); }, "8443"},
  };
  testing::UserThread user_thread(user_, [&] {
    if (!Step(OpenPropertiesOnTheNetworkPage(), "Properties, the network page")) return;
    Shows(address, "router.local", "Properties opened");
    Shows(port, "http", "Properties opened");
    // A wrong text is reported and the person goes on, so that Finish shows
    // what it would store.
    for (const auto& s : steps) {
      if (!Step(s.act(), s.what)) return;
      Shows(s.field, s.shown, s.what);
    }
    if (!Step(user_.Screenshot(TaskForm, Shot("properties_after_refused_pastes")), "a picture of the network page")) {
      return;
    }
    Step(FinishWithDescription("Router C 2"), "Finish");
  });
  user_thread.Finish();

  // What the service stores from the ModifyTask: what the fields showed.
  const std::string line = StoredTaskLine(pipe, "Router C 2");
  ASSERT_FALSE(line.empty()) << "the service stores no task \"Router C 2\"";
  EXPECT_EQ(ExtractField(line, 12), "10.0.0.1") << line;
  EXPECT_EQ(ExtractField(line, 13), "8443") << line;
  EXPECT_EQ(ExtractField(line, 11), "My Router") << line;
  EXPECT_EQ(testing::PngSize(Shot("properties_after_refused_pastes")),
            (std::pair{TTaskForm::kClientWidth, TTaskForm::kClientHeight}));
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(WizardSessionTest, TheModelChosenForANewTaskSurvivesTheRouterDialog) {
  QV_SKIP_WITHOUT_BIN_DIR();
  qv::testing::ServiceProcess service(WithModels());
  const std::string pipe = StartService(service);
  ASSERT_FALSE(pipe.empty());
  ASSERT_EQ(qv::testing::PipeRequest(pipe, "AddRouter,My Router,/login.htm,/reboot.htm", 10000), "AddRouter,01");
  const std::unique_ptr<DeskForms> forms = StartDesk(service.PipeDirectory());
  ASSERT_NE(forms, nullptr);
  ASSERT_TRUE(testing::WaitUntil([] { return TaskForm->ComboBoxRemote->count() > 1; }, 30000));

  TTaskForm* w = TaskForm;
  const auto chosen = [this, w] { return user_.On([w] { return w->ComboBoxRemote->currentText().toStdString(); }); };
  testing::UserThread user_thread(user_, [&] {
    if (!Step(user_.Click(MainForm->ButtonAdd) && OnPage(0) && NextTo(0, 1), "the network page")) return;
    if (!Step(ChooseItem(w->ComboBoxRemote, "My Router"), "My Router chosen")) return;
    if (!Step(OpenRouterDialog() && AddModel("Zeta Model") && CloseRouterDialog(), "another model added")) return;
    EXPECT_EQ(chosen(), "My Router");
    if (!Step(user_.Click(w->EditRemoteAddress) && user_.Type("127.0.0.1") && user_.Click(w->EditRemoteUsername) &&
                  user_.Type("admin") && user_.Click(w->EditRemotePassword) && user_.Type("secret") &&
                  user_.WaitFor([w] { return w->ButtonNext->isEnabled(); }) && NextTo(1, 6),
              "on to the last page"))
      return;
    if (!Step(user_.Click(w->CheckBoxActive, Mark(w->CheckBoxActive)) &&
                  user_.WaitFor([w] { return !w->CheckBoxActive->isChecked(); }) && user_.Click(w->EditDescription) &&
                  user_.Type("Wizard task") &&
                  user_.WaitFor([w] { return w->EditDescription->text() == "Wizard task"; }) && FinishWizard(),
              "Finish"))
      return;
  });
  user_thread.Finish();

  const std::string line = StoredTaskLine(pipe, "Wizard task");
  ASSERT_FALSE(line.empty()) << "the service stores no task \"Wizard task\"";
  EXPECT_EQ(ExtractField(line, 11), "My Router") << line;
  EXPECT_EQ(messages_.shown().size(), 0u);
}

}  // namespace
}  // namespace qv::desk
