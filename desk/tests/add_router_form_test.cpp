// The router-model dialog: its controls, the state of its buttons, the
// commands it sends to the service and its submit link.
#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "components/pipe_client.h"
#include "desk/add_router_form.h"
#include "desk/image_list.h"
#include "desk/link_label.h"
#include "desk/shell_execute.h"
#include "desk/task_form.h"
#include "desk/tests/desk_test_support.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;
using testing::MessageRecorder;
using testing::WaitUntil;

// Declaration order sets the build order of the fixture: folder_, messages_, forms_, then dialog_.
// The constructor body runs after all of them and loads English.ini, so every test starts with
// that language's texts.
class AddRouterFormTest : public ::testing::Test {
 protected:
  AddRouterFormTest() {
    // The shipped language files must be in the folder before LoadLanguage can find English.ini in
    // it.
    folder_.CopyShippedLanguages();
    MainForm->LanguageFileName = "English.ini";
    MainForm->LoadLanguage();
  }

  // The service's whole list: two built-in models, then the user's own.
  void SetRouterList(const std::vector<std::string>& lines) {
    // Both lists are set. TaskForm->RouterList is the whole list, and commands look up a model's
    // place in it. FillList builds the dialog's rows; the tests expect only lines starting with
    // "1" to become rows.
    TaskForm->RouterList = lines;
    dialog_->FillList(lines);
  }

  void ClickRow(int index) {
    // Clicks the centre of the row's visual rectangle in the viewport, so selection happens as it
    // would for a user.
    QTreeWidgetItem* row = dialog_->ListView1->topLevelItem(index);
    QTest::mouseClick(dialog_->ListView1->viewport(), Qt::LeftButton, {},
                      dialog_->ListView1->visualItemRect(row).center());
  }
  // Clicks 5 pixels in from the viewport's left and bottom edges. With the few rows used here,
  // that point lies below every row, so no item is hit.
  void ClickBesideTheRows() {
    QTest::mouseClick(dialog_->ListView1->viewport(), Qt::LeftButton, {},
                      QPoint(5, dialog_->ListView1->viewport()->height() - 5));
  }

  // Each setText triggers the dialog's button update, so the last edit set decides the button
  // state that is checked.
  void SetEdits(const QString& model, const QString& login, const QString& restart) {
    dialog_->Edit1->setText(model);
    dialog_->Edit2->setText(login);
    dialog_->Edit3->setText(restart);
  }

  // The defaulted == lets one EXPECT_EQ compare the whole expected state.
  struct Buttons {
    bool add, remove, modify;
    bool operator==(const Buttons&) const = default;
  };
  Buttons Enabled() const {
    // The fields are in the order add, delete, modify.
    return {dialog_->ButtonAdd->isEnabled(), dialog_->ButtonDelete->isEnabled(), dialog_->ButtonModify->isEnabled()};
  }

  // Must stay declared before forms_, whose initializer reads folder_.Options().
  DeskFolder folder_;
  MessageRecorder messages_;
  DeskForms forms_{folder_.Options()};
  // Initialized after forms_ by declaration order, so this reads the AddRouterForm pointer after
  // forms_ is constructed.
  TAddRouterForm* dialog_ = AddRouterForm;
};

// The first two lines start with 0 and the third with 1. The tests expect one row, "My Router",
// whose place in this whole list is 2.
const std::vector<std::string> kThreeModels = {
    "0,Mercury MR804 Router,/,/userRpm/SysRebootRpm.htm",
    "0,Any Router with Tomato Firmware,/status-overview.asp,/tomato.cgi",
    "1,My Router,/login.htm,/reboot.cgi",
};

TEST_F(AddRouterFormTest, LayoutAndLanguageTexts) {
  EXPECT_EQ(dialog_->size(), QSize(371, 294));
  EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize());
  EXPECT_TRUE(dialog_->isModal());
  // Widgets are looked up by objectName, so renaming one fails this loop for that name.
  for (const char* name : {"ListView1", "LabelModel", "Edit1", "LabelLoginLink", "Edit2", "LabelRestartLink", "Edit3",
                           "LabelSuchAs", "LabelSubmit", "Bevel1", "ButtonAdd", "ButtonDelete", "ButtonModify",
                           "ButtonClose", "ImageList1"}) {
    EXPECT_NE(dialog_->findChild<QObject*>(name), nullptr) << name;
  }
  QTreeWidget* list = dialog_->ListView1;
  EXPECT_TRUE(list->isHeaderHidden());
  // Only column 0 is wide and visible; the two link columns stay hidden.
  EXPECT_EQ(list->columnWidth(0), 310);
  EXPECT_TRUE(list->isColumnHidden(1));
  EXPECT_TRUE(list->isColumnHidden(2));
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(dialog_->LabelSubmit->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(dialog_->LabelSubmit->palette().color(QPalette::WindowText), QColor(Qt::blue));

  // The language file's texts.
  EXPECT_EQ(dialog_->windowTitle(), "Router Models");
  EXPECT_EQ(dialog_->LabelSuchAs->text(), "(for example /userRpm/SysRebootRpm.htm)");
  EXPECT_EQ(dialog_->LabelSubmit->text(), "Tell us about your model");
  EXPECT_EQ(dialog_->ButtonModify->text(), "Modify");
}

// Rows are added three ways here: through AddRow, through the item constructor with a parent, and
// through addTopLevelItem. All three must show icon 0 of ImageList1. Icons are compared by
// cacheKey because QIcon has no equality operator.
TEST_F(AddRouterFormTest, EveryRowShowsTheModelPictureHoweverItWasAdded) {
  dialog_->AddRow("A", "/", "/abc");
  new QTreeWidgetItem(dialog_->ListView1, QStringList{"B", "/", "/def"});
  auto* row = new QTreeWidgetItem;
  row->setText(0, "C");
  dialog_->ListView1->addTopLevelItem(row);
  ASSERT_EQ(dialog_->ListView1->topLevelItemCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dialog_->ListView1->topLevelItem(i)->icon(0).cacheKey(), dialog_->ImageList1->Icon(0).cacheKey()) << i;
  }
  // Row 1 was built from {"B", "/", "/def"}, so the two helpers return columns 1 and 2.
  EXPECT_EQ(TAddRouterForm::RowLoginLink(dialog_->ListView1->topLevelItem(1)), "/");
  EXPECT_EQ(TAddRouterForm::RowRestartLink(dialog_->ListView1->topLevelItem(1)), "/def");
}

// The table shows the rules: Add needs valid fields, Delete needs only a selected row, and Modify
// needs both. A two-character restart link ("/r"), a blank name, a login link without a leading
// slash and a restart link ending in a slash all fail.
TEST_F(AddRouterFormTest, ButtonsFollowTheFieldsAndTheSelection) {
  SetRouterList(kThreeModels);
  dialog_->show();
  const struct {
    bool selected;
    const char* model;
    const char* login;
    const char* restart;
    Buttons expected;
  } cases[] = {
      {false, "Netgear", "/", "/reboot.cgi", {true, false, false}},
      {false, "Netgear", "/", "/r", {false, false, false}},  // restart link of two characters
      {false, "", "", "", {false, false, false}},
      {true, "Netgear", "/", "/reboot.cgi", {true, true, true}},
      {true, "   ", "/", "/reboot.cgi", {false, true, false}},  // a blank model name
      {true, "Netgear", "login", "/reboot.cgi", {false, true, false}},
      {true, "Netgear", "/", "/reboot/", {false, true, false}},
  };
  for (const auto& c : cases) {
    // The selection is reset and set before the edits, because selecting a row can fill the edits.
    // The case's texts must be written last to be the ones judged.
    dialog_->ListView1->clearSelection();
    if (c.selected) dialog_->ListView1->topLevelItem(0)->setSelected(true);
    SetEdits(c.model, c.login, c.restart);  // each change runs UpdateButtons
    EXPECT_EQ(Enabled(), c.expected) << c.selected << " " << c.model << "|" << c.login << "|" << c.restart;
  }
}

TEST_F(AddRouterFormTest, ShowingFillsTheEditsFromTheSelectedRowOrWithTheDefaults) {
  SetRouterList(kThreeModels);
  // The "old" texts prove that showing the dialog overwrites the edits rather than leaving them.
  SetEdits("old", "old", "old");
  dialog_->show();
  EXPECT_EQ(dialog_->Edit1->text(), "");
  EXPECT_EQ(dialog_->Edit2->text(), "/");
  EXPECT_EQ(dialog_->Edit3->text(), "");
  EXPECT_EQ(Enabled(), (Buttons{false, false, false}));
  dialog_->hide();

  // The fill happens on every show: after hide, selecting row 0 and showing again loads that row's
  // texts.
  dialog_->ListView1->topLevelItem(0)->setSelected(true);
  dialog_->show();
  EXPECT_EQ(dialog_->Edit1->text(), "My Router");
  EXPECT_EQ(dialog_->Edit2->text(), "/login.htm");
  EXPECT_EQ(dialog_->Edit3->text(), "/reboot.cgi");
  EXPECT_EQ(Enabled(), (Buttons{true, true, true}));
}

TEST_F(AddRouterFormTest, ClickingARowFillsTheEditsAndClickingBesideEmptiesThemAll) {
  SetRouterList({"1,First,/,/one.cgi", "1,Second,/log.htm,/two.cgi"});
  dialog_->show();
  ClickRow(1);
  EXPECT_EQ(dialog_->ListView1->selectedItems().size(), 1);
  EXPECT_EQ(dialog_->Edit1->text(), "Second");
  EXPECT_EQ(dialog_->Edit2->text(), "/log.htm");
  EXPECT_EQ(dialog_->Edit3->text(), "/two.cgi");
  EXPECT_EQ(Enabled(), (Buttons{true, true, true}));

  // Clearing the selection empties all three edits, so no button stays enabled.
  ClickBesideTheRows();
  EXPECT_TRUE(dialog_->ListView1->selectedItems().isEmpty());
  EXPECT_EQ(dialog_->Edit1->text(), "");
  EXPECT_EQ(dialog_->Edit2->text(), "");  // unlike at showing, the login link too
  EXPECT_EQ(dialog_->Edit3->text(), "");
  EXPECT_EQ(Enabled(), (Buttons{false, false, false}));
}

// The fake service is started before the dialog is shown. The router list with one user row is in
// place for every command test.
class AddRouterCommandTest : public AddRouterFormTest {
 protected:
  AddRouterCommandTest() {
    EXPECT_TRUE(service_.Start());
    SetRouterList(kThreeModels);
    dialog_->show();
  }
  // Each test passes the number of requests it expects from the presses so far.
  std::vector<std::string> Sent(std::size_t expected) { return service_.RequestsSoFar(expected); }

  testing::FakeService service_{folder_.config()};
};

// The fields are trimmed of spaces and tabs at both ends, while inner spaces are kept. In the
// model name, ", " becomes "\, " and "\" becomes "\\". The login link " /log,in " becomes
// "/log\,in".
TEST_F(AddRouterCommandTest, AddSendsTheTrimmedEscapedFields) {
  SetEdits("  Comma, Back\\slash  ", " /log,in ", "\t/re boot.cgi ");
  dialog_->ButtonAdd->click();
  EXPECT_EQ(Sent(1), std::vector<std::string>{"AddRouter,Comma\\, Back\\\\slash,/log\\,in,/re boot.cgi"});
  // The dialog changes nothing itself: the service's answer refreshes it.
  EXPECT_EQ(dialog_->ListView1->topLevelItemCount(), 1);
  EXPECT_EQ(dialog_->Edit1->text(), "  Comma, Back\\slash  ");
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(AddRouterCommandTest, DeleteAndModifySendThePlaceInTheWholeList) {
  // "My Router" is the third line of kThreeModels, so both commands carry index 2.
  ClickRow(0);  // the user's model, the dialog's only row, is the service's third
  dialog_->ButtonDelete->click();
  EXPECT_EQ(Sent(1), std::vector<std::string>{"DeleteRouter,2"});

  dialog_->Edit1->setText("My Router 2");
  dialog_->ButtonModify->click();
  // Modify sends the index, then the trimmed edits. The links are the row's own, because only the
  // name was changed.
  EXPECT_EQ(Sent(1), std::vector<std::string>{"ModifyRouter,2,My Router 2,/login.htm,/reboot.cgi"});
  EXPECT_TRUE(messages_.shown().empty());
}

// The whole list has the built-in line first, so dialog rows 0 to 3 are whole-list places 1 to 4.
TEST_F(AddRouterCommandTest, TheEditsFollowTheRowTheKeysSelectAndModifyChangesThatRow) {
  SetRouterList({"0,Mercury MR804 Router,/,/x.htm", "1,Alpha,/a.htm,/a.cgi", "1,My Router C,/c.htm,/c.cgi",
                 "1,Zeta Model,/z.htm,/z.cgi", "1,Beta,/b.htm,/b.cgi"});
  QTreeWidget* list = dialog_->ListView1;
  const auto selected_row = [list] {
    const QList<QTreeWidgetItem*> rows = list->selectedItems();
    return rows.isEmpty() ? -1 : list->indexOfTopLevelItem(rows.front());
  };
  const auto edits = [this] {
    return QStringList{dialog_->Edit1->text(), dialog_->Edit2->text(), dialog_->Edit3->text()};
  };
  const QStringList rows[] = {{"Alpha", "/a.htm", "/a.cgi"},
                              {"My Router C", "/c.htm", "/c.cgi"},
                              {"Zeta Model", "/z.htm", "/z.cgi"},
                              {"Beta", "/b.htm", "/b.cgi"}};
  ClickRow(1);
  ASSERT_EQ(edits(), rows[1]);
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // With four rows, End and PageDown reach row 3, and Home and PageUp reach row 0. The letter M
    // jumps by keyboard search to "My Router C" at row 1.
    int row;  // selected afterwards; -1 none
  } steps[] = {
      {Qt::Key_Down, {}, 2},     {Qt::Key_End, {}, 3},    {Qt::Key_Home, {}, 0}, {Qt::Key_PageDown, {}, 3},
      {Qt::Key_PageUp, {}, 0},   {Qt::Key_M, {}, 1},      {Qt::Key_Up, {}, 0},
      {Qt::Key_Space, Qt::ControlModifier, -1},  // the selected row deselected: as a click beside the rows
      {Qt::Key_Down, {}, 1},     {Qt::Key_Down, {}, 2},
  };
  // After every key, the selection, the edits and the buttons must all agree with the newly
  // selected row.
  for (const auto& step : steps) {
    QTest::keyClick(list, step.key, step.modifiers);
    SCOPED_TRACE(QKeySequence(step.key | step.modifiers).toString().toStdString());
    ASSERT_EQ(selected_row(), step.row);
    EXPECT_EQ(edits(), step.row < 0 ? QStringList({"", "", ""}) : rows[step.row]);
    EXPECT_EQ(Enabled(), step.row < 0 ? (Buttons{false, false, false}) : (Buttons{true, true, true}));
  }
  // The right button selects a row too.
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->visualItemRect(list->topLevelItem(3)).center());
  EXPECT_EQ(selected_row(), 3);
  EXPECT_EQ(edits(), rows[3]);

  // Modify and Delete act on the row whose texts the edits show. (A pause
  // first: letters typed in quick succession search for a longer name.)
  QTest::qWait(QApplication::keyboardInputInterval() + 100);
  QTest::keyClick(list, Qt::Key_Z);
  // "Zeta Model" is dialog row 2 and the fourth line of the whole list, hence "ModifyRouter,3". Up
  // then moves to "My Router C", hence "DeleteRouter,2".
  ASSERT_EQ(selected_row(), 2);
  dialog_->Edit1->setText("Zeta Model II");
  dialog_->ButtonModify->click();
  EXPECT_EQ(Sent(1), std::vector<std::string>{"ModifyRouter,3,Zeta Model II,/z.htm,/z.cgi"});
  QTest::keyClick(list, Qt::Key_Up);
  dialog_->ButtonDelete->click();
  EXPECT_EQ(Sent(1), std::vector<std::string>{"DeleteRouter,2"});
  EXPECT_TRUE(messages_.shown().empty());
}

// The scripted replies make the delete succeed and then return a list without "My Router C". This
// lets the test see the dialog rebuilt from the service's answer.
TEST_F(AddRouterCommandTest, AfterTheSelectedModelIsDeletedTheKeysSelectARowAgain) {
  SetRouterList({"0,Mercury MR804 Router,/,/x.htm", "1,Alpha,/a.htm,/a.cgi", "1,My Router C,/c.htm,/c.cgi"});
  service_.Reply("DeleteRouter", "DeleteRouter,01");
  service_.Reply("GetAllRouter", "GetAllRouter,2\r\n0,Mercury MR804 Router,/,/x.htm\r\n1,Alpha,/a.htm,/a.cgi\r\n");
  QTreeWidget* list = dialog_->ListView1;
  ClickRow(1);
  dialog_->ButtonDelete->click();
  // The service's list comes back without the model: no row selected, the edits empty.
  ASSERT_TRUE(WaitUntil([list] { return list->topLevelItemCount() == 1; }));
  EXPECT_TRUE(list->selectedItems().isEmpty());
  EXPECT_EQ(dialog_->Edit1->text(), "");
  EXPECT_EQ(Enabled(), (Buttons{false, false, false}));
  QTest::keyClick(list, Qt::Key_Down);
  ASSERT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(dialog_->Edit1->text(), "Alpha");
  EXPECT_EQ(dialog_->Edit3->text(), "/a.cgi");
  EXPECT_EQ(Enabled(), (Buttons{true, true, true}));
  // The GetAllRouter request follows the delete's reply without any press, so the refresh is the
  // dialog's own doing.
  EXPECT_EQ(Sent(2), (std::vector<std::string>{"DeleteRouter,2", "GetAllRouter"}));
  EXPECT_TRUE(messages_.shown().empty());
}

// With no rows, navigation keys have nothing to select. The typed fields survive and keep Add
// enabled.
TEST_F(AddRouterFormTest, KeysOnAnEmptyListLeaveTheEditsAsTheyAre) {
  SetRouterList({});
  dialog_->show();
  SetEdits("Netgear", "/", "/reboot.cgi");
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End, Qt::Key_PageDown, Qt::Key_N}) {
    QTest::keyClick(dialog_->ListView1, key);
  }
  EXPECT_EQ(dialog_->Edit1->text(), "Netgear");
  EXPECT_EQ(dialog_->Edit3->text(), "/reboot.cgi");
  EXPECT_EQ(Enabled(), (Buttons{true, false, false}));
}

TEST_F(AddRouterCommandTest, TheModelIsLookedUpByNameIgnoringCase) {
  // Only the whole list changes, while the row stays "My Router". Two names match it ignoring
  // case, and the first one, at place 1, is the one sent.
  TaskForm->RouterList = {"0,Mercury MR804 Router,/,/x.htm", "1,MY ROUTER,/,/y.htm", "1,My Router,/,/z.htm"};
  ClickRow(0);
  dialog_->ButtonDelete->click();
  EXPECT_EQ(Sent(1), std::vector<std::string>{"DeleteRouter,1"});
}

// Calling the click handlers directly bypasses the disabled buttons, so this checks that the
// handlers validate on their own.
TEST_F(AddRouterCommandTest, NothingIsSentForInvalidFieldsNoSelectionOrAnUnlistedModel) {
  // Invalid fields, pressed through the handlers (the buttons are disabled).
  SetEdits("Netgear", "/", "/r/");
  dialog_->ButtonAddClick(dialog_->ButtonAdd);
  ClickRow(0);
  dialog_->Edit3->setText("/");
  dialog_->ButtonModifyClick(dialog_->ButtonModify);
  // No row selected.
  ClickBesideTheRows();
  SetEdits("Netgear", "/", "/reboot.cgi");
  dialog_->ButtonDeleteClick(dialog_->ButtonDelete);
  dialog_->ButtonModifyClick(dialog_->ButtonModify);
  // The selected row's model is not in the wizard's list (another reply).
  TaskForm->RouterList = {"0,Mercury MR804 Router,/,/x.htm"};
  ClickRow(0);
  dialog_->ButtonDelete->click();
  dialog_->ButtonModify->click();

  // Zero requests across all the presses above, and no message shown either.
  EXPECT_EQ(Sent(0), std::vector<std::string>{});
  EXPECT_TRUE(messages_.shown().empty());
}

// This fixture starts no service, so each press tries to reach it and fails. Each of the three
// presses must produce exactly one message.
TEST_F(AddRouterFormTest, WithoutTheServiceEachPressShowsTheMessageOnce) {
  SetRouterList(kThreeModels);
  dialog_->show();
  ClickRow(0);
  dialog_->ButtonAdd->click();
  dialog_->ButtonDelete->click();
  dialog_->ButtonModify->click();
  ASSERT_EQ(messages_.shown().size(), 3u);
  for (const auto& shown : messages_.shown()) {
    EXPECT_EQ(shown.text.toStdString(),
              "Cannot reach the Quorvane service. Please make sure that QVService is running, then try again.");
    EXPECT_EQ(shown.caption, "Quorvane");
    EXPECT_EQ(shown.flags, 0x1030u);
  }
  // A failed send leaves the rows and the edits as they were.
  EXPECT_EQ(dialog_->ListView1->topLevelItemCount(), 1);
  EXPECT_EQ(dialog_->Edit1->text(), "My Router");
}

TEST_F(AddRouterFormTest, SubmitLinkOpensTheConfiguredPageAndUnderlinesUnderTheMouse) {
  // calls refers to the recorder's own vector, so it stays valid while shell lives.
  testing::ShellRecorder shell;
  const std::vector<testing::ShellCall>& calls = shell.calls();
  dialog_->show();
  TLinkLabel* link = dialog_->LabelSubmit;
  // Enter and Leave events are sent directly because the offscreen pointer cannot hover the label.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(link, &enter);
  EXPECT_TRUE(link->font().underline());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(link, &leave);
  EXPECT_FALSE(link->font().underline());

  QTest::mouseClick(link, Qt::LeftButton);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].owner, dialog_);
  EXPECT_EQ(calls[0].verb, "open");
  EXPECT_EQ(calls[0].target, "https://quorvane.example/submit");
  // Only the left button opens the page; a right click adds no call.
  QTest::mouseClick(link, Qt::RightButton);
  EXPECT_EQ(calls.size(), 1u);
}

// No fixture is used here, because submit_page must be set in the configuration before DeskForms
// is built from folder.Options().
TEST(AddRouterFormSettingTest, TheSubmitPageIsASetting) {
  DeskFolder folder;
  folder.config().submit_page = "https://models.example/new";
  MessageRecorder messages;
  DeskForms forms(folder.Options());
  QString opened;
  // The replacement shell function records the target and reports success, so nothing is opened.
  ScopedShellExecute shell([&opened](QWidget*, const QString&, const QString& target) {
    opened = target;
    return true;
  });
  AddRouterForm->LabelSubmitClick(AddRouterForm->LabelSubmit);
  EXPECT_EQ(opened, "https://models.example/new");
}

// Loading a language with its own font changes the edits' font. The link must keep Tahoma at 8
// points.
TEST_F(AddRouterFormTest, TheLinkKeepsItsOwnFontWhenTheLanguageChanges) {
  folder_.WriteLanguage("Big.ini", "[LanguageProperty]\nFontName=DejaVu Serif\nFontSize=14\n");
  MainForm->LanguageFileName = "Big.ini";
  MainForm->LoadLanguage();
  EXPECT_EQ(dialog_->Edit1->font().pointSize(), 14);
  EXPECT_EQ(dialog_->LabelSubmit->font().family(), "Tahoma");
  EXPECT_EQ(dialog_->LabelSubmit->font().pointSize(), 8);
}

}  // namespace
}  // namespace qv::desk
