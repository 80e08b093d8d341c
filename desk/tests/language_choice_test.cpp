// The language choice at start-up and the Languages menu.
#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <filesystem>

#include "desk/main_form.h"
#include "desk/tests/desk_test_support.h"

namespace qv::desk {
namespace {

using testing::DeskFolder;
using testing::MessageRecorder;

// Caption and check mark of every item of the Languages menu, in order.
std::vector<std::pair<QString, bool>> LanguageItems() {
  std::vector<std::pair<QString, bool>> items;
  for (const QAction* item : MainForm->MLanguages->actions()) items.emplace_back(item->text(), item->isChecked());
  return items;
}

// Finds an item by its object name, MLanguage followed by its position in the menu; findChild
// gives nullptr when no such item exists.
QAction* LanguageItem(int index) {
  return MainForm->MLanguages->findChild<QAction*>(QString("MLanguage%1").arg(index));
}

// Each test gets its own program folder, registry and locale through folder_, and messages_
// answers and records any message box the desk shows.
class LanguageChoiceTest : public ::testing::Test {
 protected:
  DeskFolder folder_;
  MessageRecorder messages_;
};

// No language is stored here, so the choice comes from the locale and is then written to the
// registry.
TEST_F(LanguageChoiceTest, DefaultByTheUserLanguageIsStoredAndChecked) {
  const struct {
    const char* locale;
    const char* file;
    int checked;  // item of the shipped files, sorted: ChineseBig5, ChineseGB, English
  } cases[] = {
      {"zh_HK.UTF-8", "ChineseBig5.ini", 0},
      {"zh_TW.UTF-8", "ChineseBig5.ini", 0},
      {"zh_SG.UTF-8", "ChineseGB.ini", 1},
      {"zh_CN.UTF-8", "ChineseGB.ini", 1},
      {"en_US.UTF-8", "English.ini", 2},
      {"zh_MO.UTF-8", "English.ini", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // A fresh folder per case keeps the language stored by one case from being read by the next.
    DeskFolder folder;
    folder.CopyShippedLanguages();
    // Setting LC_ALL overrides the English LANG that the folder sets. The variable is declared
    // after the folder, so it is restored before the folder's own environment is.
    qv::testing::ScopedEnv env({{"LC_ALL", c.locale}});
    DeskForms forms(folder.Options());
    EXPECT_EQ(MainForm->LanguageFileName, c.file);
    EXPECT_EQ(folder.StoredRegistry(), std::string("[Quorvane]\nLanguageFile=") + c.file + "\n");
    const auto items = LanguageItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].first, "繁體中文");
    EXPECT_EQ(items[1].first, "简体中文");
    EXPECT_EQ(items[2].first, "English");
    // Exactly one item is checked, the one at c.checked; streaming i names the item that fails.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(items[static_cast<std::size_t>(i)].second, i == c.checked) << i;
  }
}

TEST_F(LanguageChoiceTest, ItemsAreNamedByPositionInGroupOneWithPlainCheckMarks) {
  // Names are zero-padded (lang00 … lang10) so that name order and number order agree. Caption
  // L<i> then shows that item i comes from file i.
  for (int i = 0; i < 11; ++i) {
    folder_.WriteLanguage("lang" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ini",
                          "[LanguageProperty]\nName=L" + std::to_string(i) + "\n");
  }
  DeskForms forms(folder_.Options());
  ASSERT_EQ(MainForm->MLanguages->actions().size(), 11);
  for (int i = 0; i < 11; ++i) {
    QAction* item = MainForm->MLanguages->actions()[i];
    EXPECT_EQ(item->objectName(), QString("MLanguage%1").arg(i));
    EXPECT_EQ(item->text(), QString("L%1").arg(i));
    EXPECT_EQ(item->property("GroupIndex").toInt(), 1);
    EXPECT_TRUE(item->isCheckable());
    // The items share no action group, so Qt does not keep only one checked; the later tests show
    // two items checked at once.
    EXPECT_EQ(item->actionGroup(), nullptr);
    EXPECT_FALSE(item->isChecked());  // English.ini (the default) is not there
  }
  // The English locale still yields English.ini as the name even though no file of that name
  // exists here.
  EXPECT_EQ(MainForm->LanguageFileName, "English.ini");
}

TEST_F(LanguageChoiceTest, StoredValueDifferingInCaseChecksAndOpensTheFile) {
  folder_.CopyShippedLanguages();
  // The stored name is written in lower case, while the shipped file is English.ini.
  folder_.StoreLanguage("english.ini");
  DeskForms forms(folder_.Options());
  // The name is kept as stored, yet the English item is checked and the file opens, as the "&Add
  // Task" caption shows.
  EXPECT_EQ(MainForm->LanguageFileName, "english.ini");
  EXPECT_TRUE(LanguageItem(2)->isChecked());
  EXPECT_FALSE(LanguageItem(0)->isChecked());
  MainForm->LoadLanguage();
  EXPECT_EQ(MainForm->MAddTask->text(), "&Add Task");
  EXPECT_EQ(folder_.StoredRegistry(), "[Quorvane]\nLanguageFile=english.ini\n");
}

// A stored name that matches no file keeps that name, checks no item and loads no texts.
TEST_F(LanguageChoiceTest, StoredValueNamingNoFileChecksNothing) {
  folder_.CopyShippedLanguages();
  folder_.StoreLanguage("Klingon.ini");
  DeskForms forms(folder_.Options());
  EXPECT_EQ(MainForm->LanguageFileName, "Klingon.ini");
  for (const auto& [caption, checked] : LanguageItems()) EXPECT_FALSE(checked) << caption.toStdString();
  MainForm->LoadLanguage();
  EXPECT_EQ(MainForm->MAddTask->text(), "");
}

TEST_F(LanguageChoiceTest, ClickStoresTheChoiceAndAppliesIt) {
  folder_.CopyShippedLanguages();
  DeskForms forms(folder_.Options());
  MainForm->LoadLanguage();
  // In sorted order item 1 is ChineseGB.ini.
  LanguageItem(1)->trigger();  // 简体中文
  EXPECT_EQ(MainForm->LanguageFileName, "ChineseGB.ini");
  EXPECT_EQ(folder_.StoredRegistry(), "[Quorvane]\nLanguageFile=ChineseGB.ini\n");
  EXPECT_EQ(MainForm->MAddTask->text(), "添加任务(&A)");
  EXPECT_EQ(LanguageItems(), (std::vector<std::pair<QString, bool>>{
                                 {"繁體中文", false}, {"简体中文", true}, {"English", false}}));
  // The captions of the items stay as the files name themselves.
  LanguageItem(0)->trigger();
  EXPECT_EQ(MainForm->MAddTask->text(), "新增工作(&A)");
  EXPECT_EQ(LanguageItem(2)->text(), "English");
  // The current language again: stored and applied again.
  std::filesystem::remove(folder_.config().registry_file);
  LanguageItem(0)->trigger();
  EXPECT_TRUE(LanguageItem(0)->isChecked());
  EXPECT_EQ(folder_.StoredRegistry(), "[Quorvane]\nLanguageFile=ChineseBig5.ini\n");
}

TEST_F(LanguageChoiceTest, TwoFilesWithOneNameAreBothCheckedAndTheFirstIsUsed) {
  folder_.WriteLanguage("a.ini", "[LanguageProperty]\nName=Same\n[Menu]\nTask=from a\n");
  folder_.WriteLanguage("B.ini", "[LanguageProperty]\nName=Same\n[Menu]\nTask=from B\n");
  folder_.WriteLanguage("c.ini", "[LanguageProperty]\nName=Other\n[Menu]\nTask=from c\n");
  DeskForms forms(folder_.Options());
  // Switching to c.ini's item first makes the later click on B.ini's item a real change.
  LanguageItem(2)->trigger();
  LanguageItem(1)->trigger();  // B.ini's item
  // Both items captioned "Same" are checked, yet the texts come from a.ini: the file is found by
  // its caption, and the first file with that caption wins.
  EXPECT_EQ(LanguageItems(), (std::vector<std::pair<QString, bool>>{{"Same", true}, {"Same", true}, {"Other", false}}));
  EXPECT_EQ(MainForm->LanguageFileName, "a.ini");
  EXPECT_EQ(MainForm->MenuTask->title(), "from a");
  EXPECT_EQ(folder_.StoredRegistry(), "[Quorvane]\nLanguageFile=a.ini\n");
}

TEST_F(LanguageChoiceTest, CaptionsDifferingInCaseCheckOneButUseTheFirstMatch) {
  folder_.WriteLanguage("a.ini", "[LanguageProperty]\nName=deutsch\n[Menu]\nTask=klein\n");
  folder_.WriteLanguage("b.ini", "[LanguageProperty]\nName=Deutsch\n[Menu]\nTask=gross\n");
  DeskForms forms(folder_.Options());
  // Only the item spelled "Deutsch" is checked, but "klein" shows that the file lookup matched
  // a.ini's "deutsch" first.
  LanguageItem(1)->trigger();
  EXPECT_EQ(LanguageItems(), (std::vector<std::pair<QString, bool>>{{"deutsch", false}, {"Deutsch", true}}));
  EXPECT_EQ(MainForm->LanguageFileName, "a.ini");
  EXPECT_EQ(MainForm->MenuTask->title(), "klein");
}

TEST_F(LanguageChoiceTest, RemovedOrRenamedFileMovesOnlyTheCheckMark) {
  folder_.CopyShippedLanguages();
  DeskForms forms(folder_.Options());
  MainForm->LoadLanguage();
  // Item 1's file is removed and item 0's file is renamed inside, so neither item's caption
  // matches a file any more.
  std::filesystem::remove(folder_.LanguagesDir() + "/ChineseGB.ini");
  folder_.WriteLanguage("ChineseBig5.ini", "[LanguageProperty]\nName=Renamed\n");
  // For each click the check mark moves, but the language file, the texts and the registry all
  // stay on English.ini.
  for (int item : {1, 0}) {
    LanguageItem(item)->trigger();
    EXPECT_TRUE(LanguageItem(item)->isChecked());
    EXPECT_FALSE(LanguageItem(2)->isChecked());
    EXPECT_EQ(MainForm->LanguageFileName, "English.ini");
    EXPECT_EQ(MainForm->MAddTask->text(), "&Add Task");
    EXPECT_EQ(folder_.StoredRegistry(), "[Quorvane]\nLanguageFile=English.ini\n");
  }
}

TEST_F(LanguageChoiceTest, FolderNamedIniIsAnItemWithoutCaption) {
  folder_.CopyShippedLanguages();
  // A folder whose name ends in .ini is listed as a language, sorting after the shipped files.
  std::filesystem::create_directories(folder_.LanguagesDir() + "/x.ini");
  DeskForms forms(folder_.Options());
  const auto items = LanguageItems();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[3].first, "");
  // The first file without a name is the folder: every text empties.
  LanguageItem(3)->trigger();
  EXPECT_EQ(MainForm->LanguageFileName, "x.ini");
  EXPECT_EQ(MainForm->MAddTask->text(), "");
}

TEST_F(LanguageChoiceTest, RegistryThatCannotBeWrittenStillLetsTheMenuSwitch) {
  folder_.CopyShippedLanguages();
  // A plain file named blocker stands where the registry's folder would have to go, so the
  // registry cannot be written.
  qv::testing::WriteFile(folder_.File("blocker"), "");
  folder_.config().registry_file = folder_.File("blocker/quorvane/registry.ini");
  DeskForms forms(folder_.Options());
  // The default choice could not be stored, and the name stays empty.
  EXPECT_EQ(MainForm->LanguageFileName, "");
  for (const auto& [caption, checked] : LanguageItems()) EXPECT_FALSE(checked) << caption.toStdString();
  MainForm->LoadLanguage();
  EXPECT_EQ(MainForm->MAddTask->text(), "");
  LanguageItem(2)->trigger();
  EXPECT_EQ(MainForm->LanguageFileName, "English.ini");
  EXPECT_EQ(MainForm->MAddTask->text(), "&Add Task");
  // The failed write shows no message box.
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(LanguageChoiceTest, NoLanguagesFolderGivesAnEmptyMenu) {
  // Without the Languages folder there are no items to list, yet the default name English.ini is
  // still chosen.
  std::filesystem::remove_all(folder_.LanguagesDir());
  DeskForms forms(folder_.Options());
  EXPECT_TRUE(MainForm->MLanguages->actions().isEmpty());
  EXPECT_EQ(MainForm->LanguageFileName, "English.ini");
}

}  // namespace
}  // namespace qv::desk
