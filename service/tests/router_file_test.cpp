#include "service/router_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "components/des_encrypt.h"
#include "components/record_line.h"
#include "platform/config.h"
#include "service/data_file.h"
#include "testing/bin_dir.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

const std::string kKey = "kd7wq4ne";

std::string Cipher(const std::string& line) { return TDESEncrypt::EncryptString(line, kKey); }

TEST(RouterFileTest, SaveThenLoadKeepsLinesAndOrder) {
  TempDir dir;
  const Lines routers = {"1,zeta,/,/z", "0,Alpha\\, \\\\ the first,/login.htm,/reboot.cgi",
                         "1,Beta,/,/userRpm/SysRebootRpm.htm", "0,a line longer than one block "
                                                               "by far,/,/"};
  std::string error;
  ASSERT_TRUE(SaveRouterFile(dir.File("Router.qvi"), routers, kKey, &error)) << error;
  const std::string text = ReadFile(dir.File("Router.qvi"));
  EXPECT_EQ(text, Cipher(routers[0]) + "\r\n" + Cipher(routers[1]) + "\r\n" + Cipher(routers[2]) +
                      "\r\n" + Cipher(routers[3]) + "\r\n");
  Lines loaded = {"replaced"};
  ASSERT_TRUE(LoadRouterFile(dir.File("Router.qvi"), kKey, &loaded, &error)) << error;
  EXPECT_EQ(loaded, routers);
}

TEST(RouterFileTest, SavingTrimsEachLine) {
  std::string text = "old";
  std::string error;
  ASSERT_TRUE(RouterFileText({"  1,m,/,/r \t"}, kKey, &text, &error)) << error;
  EXPECT_EQ(text, Cipher("1,m,/,/r") + "\r\n");
  ASSERT_TRUE(RouterFileText({}, kKey, &text, &error)) << error;
  EXPECT_EQ(text, "");
}

TEST(RouterFileTest, SkipsBlankAndUndecipherableLinesAndLoadsTheRest) {
  const std::string good1 = Cipher("0,First,/,/a");
  const std::string good2 = Cipher("1,Second,/,/b");
  const std::string text = "\r\n  " + good1 + "  \r\n" +
                           good1.substr(1) + "\r\n" +             // odd number of digits
                           "XYZ" + good1.substr(3) + "\n" +       // outside the digit table
                           good1.substr(0, 8) + "\r" +            // not whole blocks
                           Cipher("") + "\n\n" +                  // nothing
                           good2 + "\r\n";
  EXPECT_EQ(ParseRouterFile(text, kKey), (Lines{"0,First,/,/a", "1,Second,/,/b"}));
}

// A line that does not decipher to a model line is left out and never lost:
// every save writes it back as it was, after the readable lines.
TEST(RouterFileTest, UnreadableLinesAreLeftOutAndKeptByEverySave) {
  const std::string good1 = Cipher("0,First,/,/a");
  const std::string good2 = Cipher("1,Second\\, escaped,/,/b");
  const Lines damaged = {
      good1.substr(1),                         // not hex of whole blocks
      Cipher("no fields at all"),              // one field
      Cipher("1,Five,/,/a,/b"),                // five fields
      Cipher("2,Other flag,/,/a"),             // first field neither 0 nor 1
      Cipher("1,Raw\r\nbreak,/,/a"),           // a raw line break
      good1 + "\0"s + good2,                   // a zero byte
  };
  std::string text = "\r\n" + good1 + "\r\n";
  std::vector<UnreadableLine> want;
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    text += damaged[i] + "\r\n";
    want.push_back({i + 3, damaged[i]});
  }
  text += good2 + "\r\n";
  std::vector<UnreadableLine> unreadable;
  EXPECT_EQ(ParseRouterFile(text, kKey, &unreadable), (Lines{"0,First,/,/a", "1,Second\\, escaped,/,/b"}));
  EXPECT_EQ(unreadable, want);

  TempDir dir;
  WriteFile(dir.File("Router.qvi"), text);
  Lines routers;
  std::string error;
  ASSERT_TRUE(LoadRouterFile(dir.File("Router.qvi"), kKey, &routers, &error, &unreadable)) << error;
  EXPECT_EQ(unreadable, want);
  routers.push_back("1,Third,/,/c");
  std::string expected = Cipher(routers[0]) + "\r\n" + Cipher(routers[1]) + "\r\n" + Cipher(routers[2]) + "\r\n";
  for (const std::string& line : damaged) expected += line + "\r\n";
  for (int save = 0; save < 2; ++save) {
    ASSERT_TRUE(SaveRouterFile(dir.File("Router.qvi"), routers, kKey, &error, unreadable)) << error;
    ASSERT_EQ(ReadFile(dir.File("Router.qvi")), expected) << "save " << save;
    ASSERT_TRUE(LoadRouterFile(dir.File("Router.qvi"), kKey, &routers, &error, &unreadable)) << error;
    ASSERT_EQ(routers.size(), 3u);
    ASSERT_EQ(unreadable.size(), damaged.size());
  }
}

// The reason for a file of which not one line can be read names both
// causes: a wrong key, or a damaged file.
void ExpectBothCausesNamed(const std::string& error) {
  EXPECT_NE(error.find("the key is not the one the file was written with"), std::string::npos) << error;
  EXPECT_NE(error.find("the file is damaged"), std::string::npos) << error;
}

// Under a key of the right length but the wrong value every line deciphers
// to bytes at random: the load fails, naming the file and the setting, and
// leaves the list as it was. A file without a line is no such case.
TEST(RouterFileTest, FileOfWhichNoLineCanBeReadIsAWrongKey) {
  TempDir dir;
  std::string error;
  Lines models;
  for (int i = 0; i < 8; ++i) models.push_back("0,Model " + std::to_string(i) + ",/login,/reboot");
  ASSERT_TRUE(SaveRouterFile(dir.File("Router.qvi"), models, kKey, &error)) << error;
  for (const std::string wrong : {"kd7wq4nf", "12345678", "Kd7wq4ne"}) {
    Lines routers = {"0,kept,/,/"};
    error.clear();
    EXPECT_FALSE(LoadRouterFile(dir.File("Router.qvi"), wrong, &routers, &error)) << wrong;
    EXPECT_NE(error.find(dir.File("Router.qvi")), std::string::npos) << error;
    EXPECT_NE(error.find("[Service] RouterFileKey"), std::string::npos) << error;
    ExpectBothCausesNamed(error);
    EXPECT_EQ(routers, Lines{"0,kept,/,/"});
  }
  Lines routers;
  ASSERT_TRUE(LoadRouterFile(dir.File("Router.qvi"), kKey, &routers, &error)) << error;
  EXPECT_EQ(routers, models);

  WriteFile(dir.File("Router.qvi"), "\r\n \r\n");
  EXPECT_TRUE(LoadRouterFile(dir.File("Router.qvi"), "kd7wq4nf", &routers, &error)) << error;
  EXPECT_TRUE(routers.empty());
}

// Under the right key, a file whose lines are all damaged (or whose every
// readable model was deleted while its damaged lines were kept) is refused
// the same way, and the reason says it may be damaged.
TEST(RouterFileTest, FileOfOnlyDamagedLinesIsRefusedNamingBothCauses) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(SaveRouterFile(dir.File("Router.qvi"), {}, kKey, &error, {{3, "0123456789abcdef"}, {4, "zz"}}))
      << error;
  Lines routers = {"0,kept,/,/"};
  EXPECT_FALSE(LoadRouterFile(dir.File("Router.qvi"), kKey, &routers, &error));
  EXPECT_NE(error.find(dir.File("Router.qvi")), std::string::npos) << error;
  ExpectBothCausesNamed(error);
  EXPECT_EQ(routers, Lines{"0,kept,/,/"});
}

TEST(RouterFileTest, MissingFileChangesNothingAndUnreadableFileFails) {
  TempDir dir;
  Lines routers = {"0,kept,/,/"};
  std::string error;
  EXPECT_TRUE(LoadRouterFile(dir.File("Router.qvi"), kKey, &routers, &error));
  EXPECT_EQ(routers, Lines{"0,kept,/,/"});
  EXPECT_FALSE(fs::exists(dir.File("Router.qvi")));

  fs::create_directory(dir.File("Router.qvi"));
  EXPECT_FALSE(LoadRouterFile(dir.File("Router.qvi"), kKey, &routers, &error));
  EXPECT_FALSE(error.empty());
}

TEST(RouterFileTest, FailedSaveIsReported) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(SaveRouterFile(dir.File("missing/Router.qvi"), {"1,m,/,/"}, kKey, &error));
  EXPECT_FALSE(error.empty());
}

// A line is never written without its cipher text: with a key that is not 8
// bytes long, or a line that is blank after trimming, the save fails and the
// old file stays whole.
TEST(RouterFileTest, LineThatCannotBeEncipheredFailsTheSave) {
  const struct {
    std::string key;
    Lines routers;
  } cases[] = {
      {"kd7wq4n", {"1,m,/,/"}},
      {"kd7wq4ne9", {"1,m,/,/"}},
      {"", {"1,m,/,/"}},
      {kKey, {"1,m,/,/", " \t "}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string old_text = Cipher("0,old,/,/") + "\r\n";
    WriteFile(dir.File("Router.qvi"), old_text);
    std::string error;
    EXPECT_FALSE(SaveRouterFile(dir.File("Router.qvi"), c.routers, c.key, &error)) << c.key;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(dir.File("Router.qvi")), old_text) << c.key;
  }
}

TEST(SortRoutersTest, WholeLineIgnoringCaseFieldOneFirst) {
  Lines routers = {"1,Beta,/,/", "0,Zulu,/,/", "1,alpha,/,/", "0,apple,/,/", "1,BETA2,/,/"};
  SortRouters(&routers);
  EXPECT_EQ(routers, (Lines{"0,apple,/,/", "0,Zulu,/,/", "1,alpha,/,/", "1,Beta,/,/", "1,BETA2,/,/"}));
}

TEST(FindRouterModelTest, FirstLineWhoseModelMatchesIgnoringCase) {
  const Lines routers = {"0,Other,/,/", "0,TP-LINK Router TL-R478/478+/488,/,/a",
                         "1,tp-link router tl-r478/478+/488,/,/b", "1,Esc\\,aped,/,/"};
  EXPECT_EQ(FindRouterModel(routers, "tp-link ROUTER tl-r478/478+/488"), 1);
  EXPECT_EQ(FindRouterModel(routers, "Esc,aped"), 3);
  EXPECT_EQ(FindRouterModel(routers, "TP-LINK Router"), -1);
  EXPECT_EQ(FindRouterModel(routers, ""), -1);
  EXPECT_EQ(FindRouterModel({}, "Other"), -1);
}

// The shipped file, built from the plain list, reads back as that list under
// the default key.
TEST(ShippedRouterFileTest, DeciphersToThePlainList) {
  QV_SKIP_WITHOUT_BIN_DIR();
  const std::string bin = testing::BinDir();
  std::string plain_text, error;
  ASSERT_EQ(ReadDataFile(QV_ROUTER_LIST, &plain_text, &error), DataFileRead::kRead) << error;
  Lines expected;
  for (const std::string& line : SplitDataFileLines(plain_text)) {
    if (line[0] != '#') expected.push_back(line);
  }
  Lines shipped;
  ASSERT_TRUE(LoadRouterFile(bin + "/Router.qvi", QvConfig{}.router_file_key,
                             &shipped, &error))
      << error;
  EXPECT_EQ(shipped, expected);

  // Every name the restart libraries know is there, built in (field 1 not "1"),
  // with both paths beginning with "/".
  for (const std::string name :
       {"D-Link DI-504 Router", "KingNet KN-S1060S Router", "Mercury MR804 Router",
        "TP-LINK Router TL-R478/478+/488", "TP-LINK Wireless Router TL-WR641G/642G",
        "TP-LINK Wireless Router TL-WR841N/941N", "Any Router with DD-WRT Firmware",
        "Any Router with Tomato Firmware"}) {
    const int i = FindRouterModel(shipped, name);
    ASSERT_GE(i, 0) << name;
    EXPECT_EQ(ExtractField(shipped[i], 1), "0") << name;
    EXPECT_EQ(ExtractField(shipped[i], 3).substr(0, 1), "/") << name;
    EXPECT_EQ(ExtractField(shipped[i], 4).substr(0, 1), "/") << name;
  }
  EXPECT_EQ(shipped.size(), 8u);
}

}  // namespace
}  // namespace qv
