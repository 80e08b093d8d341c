// The router-model dialog's rules without a window: valid fields, a model's
// place in the service's list, and the commands.
#include <gtest/gtest.h>

#include "components/record_line.h"
#include "desk/router_model_rules.h"

namespace qv::desk {
namespace {

TEST(RouterModelRulesTest, LoginLinkMustBeginWithASlash) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"/", true},           {"/login.htm", true}, {"  /index.asp\t", true}, {"", false},
      {"   ", false},        {"login.htm", false}, {"\\", false},            {"x/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckLoginLink(c.text), c.valid) << "'" << c.text << "'";
}

TEST(RouterModelRulesTest, RestartLinkNeedsThreeCharactersASlashFirstAndNoneLast) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"/", false},          // one character
      {"/a", false},         // two characters, though it starts with "/"
      {"/ab", true},         // a slash and two letters
      {"/ab/", false},       // ends with "/"
      {"  /ab  ", true},     // blanks around do not count
      {" /a ", false},       // two characters once trimmed
      {"/userRpm/SysRebootRpm.htm", true},
      {"reboot.cgi", false}, // no slash first
      {"", false},
      {"/é", false},         // two characters, three bytes
      {"/重启", true},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckRestartLink(c.text), c.valid) << "'" << c.text << "'";
}

TEST(RouterModelRulesTest, FieldsAreValidOnlyWhenAllThreeAre) {
  const struct {
    const char* model;
    const char* login;
    const char* restart;
    bool valid;
  } cases[] = {
      {"Netgear WNR1000", "/", "/reboot.cgi", true},
      {"   ", "/", "/reboot.cgi", false},  // a model name of blanks only
      {"Netgear", "", "/reboot.cgi", false},
      {"Netgear", "/", "/r/", false},
      {" My  Router ", " / ", " /reboot.cgi ", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RouterFieldsValid(c.model, c.login, c.restart), c.valid) << c.model << "|" << c.login << "|" << c.restart;
  }
}

TEST(RouterModelRulesTest, ModelIndexIsThePlaceInTheWholeListIgnoringCase) {
  const std::vector<std::string> list = {
      "0,Mercury MR804 Router,/,/userRpm/SysRebootRpm.htm",
      "0,Any Router with Tomato Firmware,/status-overview.asp,/tomato.cgi",
      "1,My Router,/,/reboot.cgi",
      "1,Comma\\, Inc.,/,/reboot.cgi",
      "1,my router,/,/second.cgi",
  };
  EXPECT_EQ(RouterModelIndex(list, "My Router"), 2);
  EXPECT_EQ(RouterModelIndex(list, "MY ROUTER"), 2);  // the first of two that match
  EXPECT_EQ(RouterModelIndex(list, "mercury mr804 router"), 0);
  EXPECT_EQ(RouterModelIndex(list, "Comma, Inc."), 3);  // compared unescaped
  EXPECT_EQ(RouterModelIndex(list, "Other"), -1);
  EXPECT_EQ(RouterModelIndex(list, "My Router "), -1);
  EXPECT_EQ(RouterModelIndex({}, "My Router"), -1);
}

TEST(RouterModelRulesTest, CommandsCarryTrimmedEscapedFields) {
  EXPECT_EQ(AddRouterCommand(" My  Router ", " / ", "\t/reboot.cgi "), "AddRouter,My  Router,/,/reboot.cgi");
  EXPECT_EQ(AddRouterCommand("A,B\\C", "/log,in", "/re\\boot"), "AddRouter,A\\,B\\\\C,/log\\,in,/re\\\\boot");
  EXPECT_EQ(DeleteRouterCommand(2), "DeleteRouter,2");
  EXPECT_EQ(ModifyRouterCommand(2, "Net,gear", "/", "/reboot.cgi "), "ModifyRouter,2,Net\\,gear,/,/reboot.cgi");

  // The service reads the same texts back.
  const std::string command = AddRouterCommand("A,B\\C", "/log,in", "/re\\boot");
  EXPECT_EQ(ExtractField(command, 2), "A,B\\C");
  EXPECT_EQ(ExtractField(command, 3), "/log,in");
  EXPECT_EQ(ExtractField(command, 4), "/re\\boot");
}

}  // namespace
}  // namespace qv::desk
