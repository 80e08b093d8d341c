// A user adds a weekly serial task through the wizard, on a real X display,
// against the real QVService. Set QV_SCREENSHOT_DIR to keep the pictures of
// the seven pages and of the main window.

// Before any Qt header: Qt's keyword macros clash with names in these.
#include "testing/pty_device.h"
#include "testing/service_process.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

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

  DeskFolder folder_;
  MessageRecorder messages_;
  XUser user_;
  std::string shots_;
};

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
  bool done = false;
  std::thread user_thread([&] {
    const auto step = [](bool ok, const char* what) {
      EXPECT_TRUE(ok) << what;
      return ok;
    };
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
    // Whatever happened, leave no dialog open and end the session.
    user_.On([&done] {
      while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      done = true;
    });
  });
  ASSERT_TRUE(testing::WaitUntil([&done] { return done; }, 600000));
  user_thread.join();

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
  std::thread last([&] {
    EXPECT_TRUE(user_.Screenshot(MainForm, Shot("main_window_after")));
    user_.On([&done] { done = false; });
  });
  ASSERT_TRUE(testing::WaitUntil([&done] { return !done; }, 60000));
  last.join();

  for (const char* page : {"wizard_page0_action", "wizard_page1_network", "wizard_page2_serial",
                           "wizard_page3_computer", "wizard_page4_period", "wizard_page5_time",
                           "wizard_page6_active"}) {
    EXPECT_EQ(testing::PngSize(Shot(page)), (std::pair{TTaskForm::kClientWidth, TTaskForm::kClientHeight})) << page;
  }
}

}  // namespace
}  // namespace qv::desk
