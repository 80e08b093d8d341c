// The about box, the Help menu's three commands and the help file.
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

#include "desk/about_form.h"
#include "desk/link_label.h"
#include "desk/shell_execute.h"
#include "desk/tests/desk_test_support.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;
using testing::MessageRecorder;
using testing::ShellCall;
using testing::WaitUntil;

// Each test gets its own folder, a message recorder, a shell recorder and fresh DeskForms. forms_
// is declared last, so it is built after, and destroyed before, the folder and the recorders. The
// language files are copied in the body, after forms_ is built; tests load a language later
// through Use.
class AboutTest : public ::testing::Test {
 protected:
  AboutTest() {
    folder_.CopyShippedLanguages();
  }

  void Use(const char* language) {
    MainForm->LanguageFileName = language;
    // LoadLanguage applies the file set just above to the forms, the about box included.
    MainForm->LoadLanguage();
  }

  // Shows the about box as the menu does; `while_shown` runs once it is on
  // screen, then it is closed.
  void ShowAbout(const std::function<void()>& while_shown = [] {}) {
    // MAboutClick blocks in the box's modal loop, so this timer fires inside it. WaitUntil then
    // waits for the box to become the active modal widget. Capturing while_shown by reference is
    // sound because ShowAbout returns only after the box closes.
    QTimer::singleShot(0, [&while_shown] {
      EXPECT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() == AboutForm; }));
      while_shown();
      // Pressing OK ends the modal loop, which lets MAboutClick return.
      AboutForm->ButtonOk->click();
    });
    MainForm->MAboutClick(MainForm->MAbout);
  }

  DeskFolder folder_;
  MessageRecorder messages_;
  testing::ShellRecorder shell_;
  std::unique_ptr<DeskForms> forms_ = std::make_unique<DeskForms>(folder_.Options());
};

TEST_F(AboutTest, LayoutIsFixed) {
  EXPECT_EQ(AboutForm->size(), QSize(332, 165));
  // Equal minimum and maximum sizes mean the box cannot be resized.
  EXPECT_EQ(AboutForm->minimumSize(), AboutForm->maximumSize());
  const struct {
    QWidget* control;
    QPoint at;
  } places[] = {
      {AboutForm->Bevel1, {8, 8}},          {AboutForm->LabelName, {24, 16}},  {AboutForm->Image1, {240, 16}},
      {AboutForm->LabelVersion1, {24, 51}}, {AboutForm->LabelVersion2, {85, 51}}, {AboutForm->LabelHome1, {24, 70}},
      {AboutForm->LabelHome2, {85, 70}},    {AboutForm->LabelCopyright, {24, 89}}, {AboutForm->Bevel2, {8, 124}},
      {AboutForm->ButtonOk, {120, 132}},
  };
  // The object name is streamed so that a failure names the misplaced control.
  for (const auto& place : places) EXPECT_EQ(place.control->pos(), place.at) << place.control->objectName().toStdString();
  EXPECT_EQ(AboutForm->Bevel1->size(), QSize(316, 110));
  EXPECT_EQ(AboutForm->Image1->size(), QSize(64, 64));
  EXPECT_FALSE(AboutForm->Image1->pixmap().isNull());
  EXPECT_EQ(AboutForm->ButtonOk->size(), QSize(75, 25));
}

TEST_F(AboutTest, NameAndVersionAreTheSameInEveryLanguageAndTheYearIsFilledIn) {
  const QString year = QString::number(QDate::currentDate().year());
  // Missing.ini is absent from the folder, so the labels must hold even with no language file.
  for (const char* language : {"English.ini", "ChineseGB.ini", "ChineseBig5.ini", "Missing.ini"}) {
    Use(language);
    EXPECT_EQ(AboutForm->LabelName->text(), "Quorvane") << language;
    EXPECT_EQ(AboutForm->LabelVersion2->text(), "1.2") << language;
    EXPECT_EQ(AboutForm->LabelHome2->text(), "quorvane.example") << language;
    EXPECT_EQ(AboutForm->LabelName->font().family(), "Tahoma") << language;
    EXPECT_EQ(AboutForm->LabelName->font().pixelSize(), 13) << language;
  }
  Use("English.ini");
  EXPECT_EQ(AboutForm->windowTitle(), "About Quorvane");
  EXPECT_EQ(AboutForm->LabelVersion1->text(), "Version:");
  EXPECT_EQ(AboutForm->LabelCopyright->text(), QString("Copyright © 2005-%1 Quorvane. All rights reserved.").arg(year));
  EXPECT_EQ(AboutForm->ButtonOk->text(), "OK");
  Use("ChineseGB.ini");
  EXPECT_TRUE(AboutForm->LabelCopyright->text().contains(year));
  // For Chinese, the check is only that the year was filled in and no literal "[xxx]" remains.
  EXPECT_FALSE(AboutForm->LabelCopyright->text().contains("[xxx]"));
}

TEST_F(AboutTest, InAWideFontTheValuesStandRightOfTheirNames) {
  // Font size 20 and longer names are meant to push the values to the right.
  folder_.WriteLanguage("Wide.ini", "[LanguageProperty]\nFontSize=20\n[AboutForm]\nVersion=Version number:\n"
                                    "Homepage=Home page:\n");
  Use("Wide.ini");
  ShowAbout([] {
    EXPECT_GT(AboutForm->LabelVersion2->x(), AboutForm->LabelVersion1->geometry().right());
    EXPECT_GT(AboutForm->LabelHome2->x(), AboutForm->LabelHome1->geometry().right());
    // The two values share one left edge, whichever name is wider.
    EXPECT_EQ(AboutForm->LabelHome2->x(), AboutForm->LabelVersion2->x());
    EXPECT_GE(AboutForm->LabelHome2->width(), AboutForm->LabelHome2->sizeHint().width());
    // The product name keeps its own font.
    EXPECT_EQ(AboutForm->LabelName->font().pixelSize(), 13);
    EXPECT_EQ(AboutForm->LabelVersion1->font().pointSize(), 20);
  });
  // Short names leave the values where they belong.
  folder_.WriteLanguage("Short.ini", "[AboutForm]\nVersion=V:\nHomepage=H:\n");
  Use("Short.ini");
  ShowAbout([] {
    // These are the designed positions from LayoutIsFixed, which short names must not move.
    EXPECT_EQ(AboutForm->LabelVersion2->pos(), QPoint(85, 51));
    EXPECT_EQ(AboutForm->LabelHome2->pos(), QPoint(85, 70));
  });
}

TEST_F(AboutTest, AboutShowsTheBoxWithTheDecipheredHomePage) {
  Use("English.ini");
  bool shown = false;
  ShowAbout([&shown] {
    shown = AboutForm->isVisible();
    EXPECT_TRUE(AboutForm->isModal());
    EXPECT_EQ(AboutForm->LabelHome2->cursor().shape(), Qt::PointingHandCursor);
  });
  EXPECT_TRUE(shown);
  EXPECT_FALSE(AboutForm->isVisible());
  // HomePage is read after the box closes, and merely showing the box opens nothing.
  EXPECT_EQ(AboutForm->HomePage, "https://quorvane.example/");
  EXPECT_TRUE(shell_.calls().empty());
}

TEST_F(AboutTest, TheHomePageLabelIsALink) {
  Use("English.ini");
  ShowAbout([this] {
    TLinkLabel* link = AboutForm->LabelHome2;
    const QColor text_colour = AboutForm->palette().color(QPalette::WindowText);
    EXPECT_FALSE(link->font().underline());
    // Sending the enter and leave events directly imitates hovering without moving the real mouse.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_FALSE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), text_colour);
    // Hovering leaves the label in the window's font.
    EXPECT_EQ(link->font().family(), AboutForm->font().family());

    // The click only asks the shell to open the address, which shell_ records, and the box stays
    // open.
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(AboutForm->isVisible());  // the box stays open
  });
  EXPECT_EQ(shell_.calls(), (std::vector<ShellCall>{{AboutForm, "open", "https://quorvane.example/"}}));
}

TEST_F(AboutTest, HelpAndNewReleaseHandTheFileAndTheAddressToTheDesktop) {
  const QString help = QString::fromStdString(folder_.AppPath() + "Help.chm");
  // Help hands over the file with an empty verb, while New Release uses "open" with the address;
  // both are made from MainForm.
  const ShellCall help_call{MainForm, "", help};
  const ShellCall release_call{MainForm, "open", "https://quorvane.example/"};
  const struct {
    std::function<void()> press;
    ShellCall expected;
  } cases[] = {
      {[] { MainForm->MHelp->trigger(); }, help_call},
      {[] { MainForm->ButtonHelp->click(); }, help_call},
      {[] { MainForm->MRelease->trigger(); }, release_call},
      {[] { MainForm->ButtonRelease->click(); }, release_call},
  };
  for (const auto& c : cases) {
    // Clearing the recorder makes each case's expectation cover only its own press.
    shell_.Clear();
    c.press();
    EXPECT_EQ(shell_.calls(), std::vector<ShellCall>{c.expected});
  }
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(AboutTest, HelpIsTheFileBesideTheProgramWhateverTheWorkingFolder) {
  const auto before = std::filesystem::current_path();
  // The working folder is changed to show that the help path does not depend on it. It is restored
  // before the assertions, so a failure leaves it as it was.
  std::filesystem::current_path(folder_.File(""));
  MainForm->MHelpClick(MainForm->MHelp);
  std::filesystem::current_path(before);
  ASSERT_EQ(shell_.calls().size(), 1u);
  EXPECT_EQ(shell_.calls()[0].target.toStdString(), folder_.AppPath() + "Help.chm");
  EXPECT_TRUE(QDir::isAbsolutePath(shell_.calls()[0].target));
}

TEST_F(AboutTest, AboutButtonShowsTheBoxToo) {
  bool shown = false;
  QTimer::singleShot(0, [&shown] {
    shown = WaitUntil([] { return QApplication::activeModalWidget() == AboutForm; });
    AboutForm->ButtonOk->click();
  });
  MainForm->ButtonAbout->click();
  EXPECT_TRUE(shown);
}

TEST_F(AboutTest, AHomePageKeyOfAnotherLengthGivesTheEmptyAddress) {
  // The old forms go first, so the new DeskForms is built with the changed key.
  forms_.reset();
  folder_.config().home_page_key = "tavqe58";  // seven characters
  forms_ = std::make_unique<DeskForms>(folder_.Options());
  ShowAbout();
  EXPECT_EQ(AboutForm->HomePage, "");
  MainForm->MReleaseClick(MainForm->MRelease);
  AboutForm->LabelHome2Click(AboutForm->LabelHome2);
  // Both calls are still made, in order, with the empty address, and no message is shown.
  EXPECT_EQ(shell_.calls(), (std::vector<ShellCall>{{MainForm, "open", ""}, {AboutForm, "open", ""}}));
  EXPECT_TRUE(messages_.shown().empty());
}

TEST(ShellTargetTest, AddressesStayAndPathsBecomeFileAddresses) {
  EXPECT_EQ(ShellTargetUrl("https://quorvane.example/"), QUrl("https://quorvane.example/"));
  EXPECT_EQ(ShellTargetUrl("/opt/quorvane/Help.chm"), QUrl::fromLocalFile("/opt/quorvane/Help.chm"));
  // "#" and "?" are part of a file's name, not an address's fragment or query.
  EXPECT_EQ(ShellTargetUrl("/opt/a#b?c/Help.chm").toLocalFile(), "/opt/a#b?c/Help.chm");
  EXPECT_EQ(ShellTargetUrl("/opt/my help/Help.chm").toLocalFile(), "/opt/my help/Help.chm");
  // An empty target makes DesktopShellExecute report failure.
  EXPECT_FALSE(DesktopShellExecute(nullptr, "open", ""));
}

TEST(HelpFileTest, TheBuildPutsACompiledHelpFileBesideTheProgram) {
  // The build output folder comes from the environment; without it the test cannot run.
  const char* bin = std::getenv("QV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const std::string help = qv::testing::ReadFile(std::string(bin) + "/Help.chm");
  ASSERT_GT(help.size(), 1000u);
  // Only the size and the first four bytes are checked, and then each page name is searched for as
  // raw bytes.
  EXPECT_EQ(help.substr(0, 4), "ITSF");
  // The pages are in it (stored uncompressed in the directory chunk).
  for (const char* page : {"/index.html", "/service.html", "/tasks.html", "/router-models.html", "/tests.html",
                           "/languages.html", "/configuration.html"}) {
    EXPECT_NE(help.find(page), std::string::npos) << page;
  }
}

}  // namespace
}  // namespace qv::desk
