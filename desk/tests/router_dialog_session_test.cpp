// A user moves through the router-model dialog with the keyboard, on a real
// X display, against the real QVService: the edits follow the selected row,
// and Modify changes the model under the selection. Set QV_SCREENSHOT_DIR to
// keep the pictures.

// Before any Qt header: Qt's keyword macros clash with names in these.
#include "testing/service_process.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desk/add_router_form.h"
#include "desk/task_form.h"
#include "desk/tests/desk_test_support.h"
#include "desk/tests/x_session.h"
#include "testing/bin_dir.h"
#include "testing/pipe_request.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;
using testing::MessageRecorder;
using testing::XUser;

// The texts of a row, or of the three edits: model, login link, restart link.
using Texts = std::array<QString, 3>;

TEST(RouterDialogSessionTest, TheKeysMoveTheEditsWithTheSelectionAndModifyChangesTheSelectedModel) {
  // The test needs the built service, so it is skipped when the folder of built programs is not
  // known.
  QV_SKIP_WITHOUT_BIN_DIR();
  qv::testing::ServiceProcess::Options options;
  // The service starts with the file Router.qvi next to it, and each model added below is stored
  // alongside that file's contents.
  options.extra_files = {"Router.qvi"};
  qv::testing::ServiceProcess service(options);
  service.Start();
  ASSERT_TRUE(service.WaitUntilReady());
  const std::string pipe = service.PipeDirectory() + "/Quorvane";
  // The desk's pipe directory is used again below, so the pipe must exist before the first
  // PipeRequest. The wait gives it up to 30000 ms.
  ASSERT_TRUE(testing::WaitUntil([&pipe] { return std::filesystem::exists(pipe); }, 30000));
  // The user's own models. The service keeps its list in the order of the
  // names: these are the dialog's rows, in order.
  const Texts models[] = {{"Alpha Model", "/alpha.htm", "/alpha/reboot.cgi"},
                          {"Beta Router", "/beta.htm", "/beta/reboot.cgi"},
                          {"My Router C", "/c.htm", "/c/reboot.cgi"},
                          {"Zeta Model", "/zeta.htm", "/zeta/reboot.cgi"},
                          {"Zulu Switch", "/zulu.htm", "/zulu/reboot.cgi"}};
  // Each of the five models is added before the desk starts, so the desk's first model list
  // already holds them. The expected "01" is the reply the desk treats as stored. A name the
  // service already had would be answered "02" and would stop the test here.
  for (const Texts& m : models) {
    const std::string command =
        "AddRouter," + m[0].toStdString() + "," + m[1].toStdString() + "," + m[2].toStdString();
    ASSERT_EQ(qv::testing::PipeRequest(pipe, command, 10000), std::optional<std::string>("AddRouter,01"));
  }

  DeskFolder folder;
  folder.CopyShippedLanguages();
  // English is stored as the language so that the dialog's texts are the English ones. The desk is
  // pointed at this service's pipe directory.
  folder.StoreLanguage("English.ini");
  folder.config().pipe_directory = service.PipeDirectory();
  const char* shots_dir = std::getenv("QV_SCREENSHOT_DIR");
  // An unset or empty QV_SCREENSHOT_DIR sends the pictures to a "shots" folder inside the test's
  // own folder. The folder is created so that Screenshot can write there.
  const std::string shots = shots_dir != nullptr && *shots_dir != '\0' ? shots_dir : folder.File("shots");
  std::filesystem::create_directories(shots);
  // Any message box the desk shows is recorded, and the end of the test expects none.
  MessageRecorder messages;
  DeskForms forms(folder.Options());
  ASSERT_TRUE(testing::ShowAndActivate(MainForm));
  // More than five entries in the wizard's model box means the list holding the five models added
  // above has reached the desk.
  ASSERT_TRUE(testing::WaitUntil([] { return TaskForm->ComboBoxRemote->count() > 5; }, 30000));

  TTaskForm* w = TaskForm;
  TAddRouterForm* d = AddRouterForm;
  QTreeWidget* list = d->ListView1;
  XUser user;
  {
    // The lambda drives the X user from its own thread. It reads widgets only through user.On and
    // user.WaitFor, never directly.
    testing::UserThread person(user, [&] {
      // step reports a failed action under its label and passes the result on, so a chain of &&
      // stops at the first action that fails.
      const auto step = [](bool ok, const std::string& what) {
        EXPECT_TRUE(ok) << what;
        return ok;
      };
      const auto edits = [&] {
        return user.On([d] { return Texts{d->Edit1->text(), d->Edit2->text(), d->Edit3->text()}; });
      };
      // The row `row` is the only one selected and the edits show its texts.
      const auto shows = [&](int row) {
        // All the conditions are checked together in one wait. A moment in which the selection has
        // moved but the edits have not yet followed does not count as shown.
        const bool ok = user.WaitFor([&] {
          const QList<QTreeWidgetItem*> selected = list->selectedItems();
          return selected.size() == 1 && list->indexOfTopLevelItem(selected.front()) == row &&
                 Texts{d->Edit1->text(), d->Edit2->text(), d->Edit3->text()} == models[row] &&
                 d->ButtonModify->isEnabled() && d->ButtonDelete->isEnabled();
        });
        // On a timeout the edits and the selected row are read again for the message. The row is
        // -1 when nothing is selected.
        if (!ok) {
          const Texts now = edits();
          ADD_FAILURE() << "expected row " << row << "; the edits show " << now[0].toStdString() << " | "
                        << now[1].toStdString() << " | " << now[2].toStdString() << ", selected row "
                        << user.On([list] {
                             const QList<QTreeWidgetItem*> selected = list->selectedItems();
                             return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
                           });
        }
        return ok;
      };
      // visualItemRect gives viewport coordinates, which is what a click on the list's viewport
      // expects.
      const auto row_centre = [&](int row) {
        return user.On([list, row] { return list->visualItemRect(list->topLevelItem(row)).center(); });
      };
      // The lambda is called at once, so a return ends the session after the first failure but
      // still leaves the thread body normally.
      [&] {
        if (!step(user.Click(MainForm->ButtonAdd) && user.WaitFor([w] { return w->isVisible(); }) &&
                      user.Click(w->ButtonNext) && user.WaitFor([w] { return w->PageIndex() == 1; }),
                  "the wizard's network page"))
          return;
        // The wizard's LabelRemoteAdd on page 1 opens the dialog. The window must be exposed
        // before keys and clicks can reach it. Five rows means the dialog lists only the user's
        // own models.
        if (!step(user.Click(w->LabelRemoteAdd) &&
                      user.WaitFor([d, list] {
                        return d->isVisible() && d->windowHandle() != nullptr && d->windowHandle()->isExposed() &&
                               list->topLevelItemCount() == 5;
                      }),
                  "the router dialog with the five models"))
          return;
        if (!step(user.Click(list->viewport(), row_centre(2)), "click on My Router C") || !shows(2)) return;
        EXPECT_TRUE(user.Screenshot(d, shots + "/router_dialog_clicked.png"));
        // Each key is paired with the row expected after it, starting from row 2. "Next" and
        // "Prior" are the X key names for Page Down and Page Up. From row 0, typing "z" is
        // expected to land on row 3, "Zeta Model", rather than on "Zulu Switch".
        const struct {
          const char* key;
          int row;
        } keys[] = {{"Down", 3}, {"End", 4}, {"Home", 0}, {"Next", 4}, {"Prior", 0}, {"z", 3}};
        for (const auto& k : keys) {
          if (!step(user.Key(k.key), k.key) || !shows(k.row)) {
            ADD_FAILURE() << "after " << k.key;
            return;
          }
        }
        EXPECT_TRUE(user.Screenshot(d, shots + "/router_dialog_keys.png"));
        // A new name for the model under the selection.
        if (!step(user.Click(d->Edit1) && user.Key("ctrl+a") && user.Type("Zeta Model II") &&
                      user.WaitFor([d] { return d->Edit1->text() == "Zeta Model II"; }),
                  "the new name"))
          return;
        // Five rows holding the new name show that the dialog's list came back from the service
        // after Modify. A rename made only in the window would not satisfy this wait.
        if (!step(user.Click(d->ButtonModify) && user.WaitFor([list] {
                    return list->topLevelItemCount() == 5 &&
                           !list->findItems("Zeta Model II", Qt::MatchExactly).isEmpty();
                  }),
                  "Modify, and the service's list comes back"))
          return;
        EXPECT_TRUE(user.Screenshot(d, shots + "/router_dialog_modified.png"));
        // Close and Cancel leave the wizard without adding a task. Their failures are only
        // recorded, since nothing in the session follows them.
        step(user.Click(d->ButtonClose) && user.WaitFor([d] { return !d->isVisible(); }), "Close");
        step(user.Click(w->ButtonCancel) && user.WaitFor([w] { return !w->isVisible(); }), "Cancel");
      }();
    });
    // Finish waits for the user thread to end, so the service's stored list is read only after
    // every click has been made.
    person.Finish();
  }

  // The service keeps the renamed model with its paths; My Router C, the row
  // clicked first, is as it was.
  const std::optional<std::string> stored = qv::testing::PipeRequest(pipe, "GetAllRouter", 10000);
  ASSERT_TRUE(stored.has_value());
  // Each expected line begins with "1," and is matched together with the line breaks around it, so
  // only a whole line matches. Zulu Switch sorts last, so only the break before it is required.
  EXPECT_NE(stored->find("\r\n1,Zeta Model II,/zeta.htm,/zeta/reboot.cgi\r\n"), std::string::npos) << *stored;
  EXPECT_NE(stored->find("\r\n1,My Router C,/c.htm,/c/reboot.cgi\r\n"), std::string::npos) << *stored;
  EXPECT_NE(stored->find("\r\n1,Alpha Model,/alpha.htm,/alpha/reboot.cgi\r\n"), std::string::npos) << *stored;
  EXPECT_NE(stored->find("\r\n1,Beta Router,/beta.htm,/beta/reboot.cgi\r\n"), std::string::npos) << *stored;
  EXPECT_NE(stored->find("\r\n1,Zulu Switch,/zulu.htm,/zulu/reboot.cgi"), std::string::npos) << *stored;
  // With its comma, "Zeta Model," matches only the old name and not "Zeta Model II,". This shows
  // the model was renamed rather than added as a copy.
  EXPECT_EQ(stored->find("Zeta Model,"), std::string::npos) << *stored;
  EXPECT_TRUE(messages.shown().empty());
  // Each picture must have the dialog's client width and height.
  for (const char* shot : {"router_dialog_clicked", "router_dialog_keys", "router_dialog_modified"}) {
    EXPECT_EQ(testing::PngSize(shots + "/" + shot + ".png"),
              (std::pair{TAddRouterForm::kClientWidth, TAddRouterForm::kClientHeight}))
        << shot;
  }
}

}  // namespace
}  // namespace qv::desk
