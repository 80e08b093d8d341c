/*
 * These tests check, as plain functions, how the desk reads the service's replies. Reply text is
 * split into lines and parsed into a ServiceReply with a name, an index, a code and item lines.
 * PlanReply turns a parsed reply into a ReplyPlan from the window's row count and whether the
 * first task list has come. ReadRouterModel unescapes one line of the model list. RenamedModel
 * uses a ModifyRouter request's index to find the model it renames in the list the request was
 * sent from, and DoneRename combines the reply, that request and that name into a ModelRename.
 */
#include "desk/service_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qv::desk {

// gtest uses PrintTo to show a ReplyPlan in failure messages instead of raw bytes. It sits in
// qv::desk so that argument-dependent lookup finds it next to ReplyPlan.
void PrintTo(const ReplyPlan& plan, std::ostream* out) {
  *out << "{effect " << static_cast<int>(plan.effect) << ", row " << plan.row << ", status " << plan.update_status
       << ", ask " << plan.ask_routers << ", message '" << plan.message_key << "', ask tasks " << plan.ask_tasks
       << "}";
}

namespace {

using Lines = std::vector<std::string>;

// A "\r\n" pair counts as one break, and a lone "\r" or "\n" as one break each. So "\n\r" makes
// two breaks. In "a\r\r\n", the "\r" and then the "\r\n" give "a" and an empty line. A break at
// the very end adds no empty line.
TEST(SplitReplyLinesTest, EachBreakEndsALineAndAFinalBreakAddsNone) {
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"GetAllTask,0\r\n", {"GetAllTask,0"}},
      {"EnableTask,1,01", {"EnableTask,1,01"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // a line feed then a carriage return: two breaks
      {"a\r\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitReplyLines(c.text), c.lines) << c.text;
}

// For the task commands other than AddTask, the second field is the index and the third is the
// code. For AddTask and the router replies, the second field is the code and the index stays -1.
// An index that is empty, not a number or past the int range (99999999999) gives -1. "+2" is read
// as 2 and "-3" is kept as -3. The items are every line after the header, whatever count the
// header gives: "GetAllTask,2" yields three items.
TEST(ParseServiceReplyTest, NamesAreExactAndTheHeaderGivesIndexAndCode) {
  const struct {
    std::string text;
    ReplyName name;
    int index;
    std::string code;
    Lines items;
  } cases[] = {
      {"GetAllTask,2\r\nt1\r\nt2\r\nt3\r\n", ReplyName::kGetAllTask, -1, "", {"t1", "t2", "t3"}},
      {"GetAllTask,0\r\n", ReplyName::kGetAllTask, -1, "", {}},
      {"GetAllRouter,1\r\n1,M\\,x,/a,/b\r\n", ReplyName::kGetAllRouter, -1, "", {"1,M\\,x,/a,/b"}},
      {"EnableTask,5,01", ReplyName::kEnableTask, 5, "01", {}},
      {"DisableTask,-3,00", ReplyName::kDisableTask, -3, "00", {}},
      {"DeleteTask,+2,01", ReplyName::kDeleteTask, 2, "01", {}},
      {"ModifyTask,x,01", ReplyName::kModifyTask, -1, "01", {}},
      {"ModifyTask,,01", ReplyName::kModifyTask, -1, "01", {}},
      {"EnableTask,99999999999,01", ReplyName::kEnableTask, -1, "01", {}},
      {"EnableTask,1", ReplyName::kEnableTask, 1, "", {}},
      {"AddTask,01", ReplyName::kAddTask, -1, "01", {}},
      {"AddRouter,02", ReplyName::kAddRouter, -1, "02", {}},
      {"DeleteRouter,01\r\n", ReplyName::kDeleteRouter, -1, "01", {}},
      {"ModifyRouter,00", ReplyName::kModifyRouter, -1, "00", {}},
  };
  for (const auto& c : cases) {
    const std::optional<ServiceReply> reply = ParseServiceReply(c.text);
    ASSERT_TRUE(reply.has_value()) << c.text;
    EXPECT_EQ(reply->name, c.name) << c.text;
    EXPECT_EQ(reply->index, c.index) << c.text;
    EXPECT_EQ(reply->code, c.code) << c.text;
    EXPECT_EQ(reply->items, c.items) << c.text;
  }
}

// Reply names must match exactly, including letter case. A leading break makes the first line
// empty, and that alone makes the text no reply.
TEST(ParseServiceReplyTest, UnknownNamesAndEmptyRepliesAreNoReply) {
  for (const char* text : {"", "\r\n", ",01", "getalltask,0\r\n", "GETALLTASK,0", "EnableTask ,1,01", "Probe",
                           "GetAllTasks,0", "\r\nGetAllTask,0\r\n"}) {
    EXPECT_FALSE(ParseServiceReply(text).has_value()) << text;
  }
}

// With three rows, only indexes 0 to 2 give a row effect. "EnableTask,3,01" falls to kNone with
// row -1, as do negative and non-numeric indexes. A disable counts only with "00", and the other
// task replies only with "01". A refused AddRouter, ModifyRouter or DeleteRouter with "02" shows a
// message instead.
TEST(PlanReplyTest, RowEffectsNeedAValidIndexAndTheCodeOfDone) {
  using E = ReplyEffect;
  const struct {
    std::string text;
    int rows;
    ReplyPlan plan;
  } cases[] = {
      {"GetAllTask,2\r\n", 3, {E::kFillTasks, -1, true, true, ""}},
      {"GetAllTask,0\r\n", 0, {E::kFillTasks, -1, true, true, ""}},
      {"EnableTask,1,01", 3, {E::kActivateRow, 1, true, false, ""}},
      {"EnableTask,2,01", 3, {E::kActivateRow, 2, true, false, ""}},
      {"EnableTask,3,01", 3, {E::kNone, -1, true, false, ""}},
      {"EnableTask,5,01", 3, {E::kNone, -1, true, false, ""}},
      {"EnableTask,-1,01", 3, {E::kNone, -1, true, false, ""}},
      {"EnableTask,x,01", 3, {E::kNone, -1, true, false, ""}},
      {"EnableTask,0,01", 0, {E::kNone, -1, true, false, ""}},
      {"EnableTask,1,00", 3, {E::kNone, -1, true, false, ""}},
      // A disable is done when the service answers "00"; any other code is not.
      {"DisableTask,0,00", 3, {E::kDeactivateRow, 0, true, false, ""}},
      {"DisableTask,0,01", 3, {E::kNone, -1, true, false, ""}},
      {"DisableTask,0,03", 3, {E::kNone, -1, true, false, ""}},
      {"DisableTask,3,00", 3, {E::kNone, -1, true, false, ""}},
      {"DisableTask,x,00", 3, {E::kNone, -1, true, false, ""}},
      {"AddTask,01", 0, {E::kAppendRow, -1, true, false, ""}},
      {"AddTask,00", 3, {E::kNone, -1, false, false, ""}},
      {"AddTask,02", 3, {E::kNone, -1, false, false, ""}},
      {"DeleteTask,1,01", 3, {E::kRemoveRow, 1, true, false, ""}},
      {"DeleteTask,1,00", 3, {E::kNone, -1, true, false, ""}},
      {"DeleteTask,3,01", 3, {E::kNone, -1, true, false, ""}},
      {"ModifyTask,0,01", 3, {E::kRefillRow, 0, true, false, ""}},
      {"ModifyTask,0,00", 3, {E::kNone, -1, true, false, ""}},
      {"ModifyTask,7,01", 3, {E::kNone, -1, true, false, ""}},
      {"GetAllRouter,0\r\n", 3, {E::kFillRouters, -1, false, false, ""}},
      {"AddRouter,01", 3, {E::kNone, -1, false, true, ""}},
      {"AddRouter,02", 3, {E::kShowMessage, -1, false, false, "String01"}},
      {"AddRouter,00", 3, {E::kNone, -1, false, false, ""}},
      // A rename reaches the service's tasks too: the task list (and after it the models) again.
      {"ModifyRouter,01", 3, {E::kNone, -1, false, false, "", true}},
      {"ModifyRouter,02", 3, {E::kShowMessage, -1, false, false, "String01"}},
      {"ModifyRouter,00", 3, {E::kNone, -1, false, false, ""}},
      {"DeleteRouter,01", 3, {E::kNone, -1, false, true, ""}},
      {"DeleteRouter,02", 3, {E::kShowMessage, -1, false, false, "String02"}},
      {"DeleteRouter,03", 3, {E::kNone, -1, false, false, ""}},
  };
  for (const auto& c : cases) {
    const std::optional<ServiceReply> reply = ParseServiceReply(c.text);
    ASSERT_TRUE(reply.has_value()) << c.text;
    EXPECT_EQ(PlanReply(*reply, c.rows, true), c.plan) << c.text << " with " << c.rows << " rows";
  }
}

// Passing false says the task list has not come yet. Then every AddTask plan, whatever its code,
// sets only its last value, which the window test shows brings the task list. All other plans are
// the same as with true.
TEST(PlanReplyTest, BeforeTheFirstTaskListAnAddTaskReplyAsksForTheList) {
  using E = ReplyEffect;
  const struct {
    std::string text;
    ReplyPlan plan;
  } cases[] = {
      // Whatever its code: the service can be reached, and its list is the one to show.
      {"AddTask,01", {E::kNone, -1, false, false, "", true}},
      {"AddTask,00", {E::kNone, -1, false, false, "", true}},
      // The others act as once the list has come.
      {"GetAllTask,0\r\n", {E::kFillTasks, -1, true, true, ""}},
      {"EnableTask,0,01", {E::kNone, -1, true, false, ""}},
      {"GetAllRouter,0\r\n", {E::kFillRouters, -1, false, false, ""}},
      {"AddRouter,01", {E::kNone, -1, false, true, ""}},
      {"ModifyRouter,01", {E::kNone, -1, false, false, "", true}},
  };
  for (const auto& c : cases) {
    const std::optional<ServiceReply> reply = ParseServiceReply(c.text);
    ASSERT_TRUE(reply.has_value()) << c.text;
    EXPECT_EQ(PlanReply(*reply, 0, false), c.plan) << c.text;
  }
}

TEST(ReadRouterModelTest, FieldsAreUnescaped) {
  // "\\," becomes a comma and "\\\\" becomes a single backslash.
  const RouterModel model = ReadRouterModel("1,My\\, model,/login.htm,/re\\\\boot.htm");
  EXPECT_EQ(model.user_defined, "1");
  EXPECT_EQ(model.model, "My, model");
  EXPECT_EQ(model.login_link, "/login.htm");
  EXPECT_EQ(model.restart_link, "/re\\boot.htm");
  // An empty line gives four empty fields rather than a failure.
  const RouterModel empty = ReadRouterModel("");
  EXPECT_EQ(empty.user_defined + empty.model + empty.login_link + empty.restart_link, "");
}

// The request's index picks a line of the list as it stood when the request was sent, and the
// result is that line's model name unescaped. An index past the end, negative or not a number
// gives "", as does any request other than ModifyRouter or an empty list.
TEST(RenamedModelTest, TheModelThatARenamesIndexNamesInTheListItIsSentFrom) {
  const std::vector<std::string> models = {"0,Kortim,/,/restart.cgi", "1,My\\, model,/a,/b", "1,Yak,/y,/z"};
  const struct {
    std::string request;
    std::string renamed;
  } cases[] = {
      {"ModifyRouter,1,Zeta\\, A2,/a,/b", "My, model"},
      {"ModifyRouter,2,Yak 2,/y,/z", "Yak"},
      {"ModifyRouter,0,Kortim 2,/,/restart.cgi", "Kortim"},
      {"ModifyRouter,3,Zeta,/a,/b", ""},  // no such line
      {"ModifyRouter,-1,Zeta,/a,/b", ""},
      {"ModifyRouter,x,Zeta,/a,/b", ""},
      {"DeleteRouter,1", ""},  // not a rename
      {"AddRouter,Zeta,/a,/b", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RenamedModel(c.request, models), c.renamed) << c.request;
  EXPECT_EQ(RenamedModel("ModifyRouter,0,Zeta,/a,/b", {}), "");
}

// A ModelRename comes only from a "ModifyRouter,01" reply to a ModifyRouter request with a
// non-empty renamed model. Its "to" is the request's new name unescaped, so "Zeta\\, A2" becomes
// "Zeta, A2". A reply of "02" (name taken), "00", another reply name, another request or no model
// name each give nullopt.
TEST(DoneRenameTest, OnlyTheRenameThatTheReplyAnswersAndReportsDoneRenamesTheModelItWasSentFor) {
  const struct {
    std::string reply;
    std::string request;  // the request the reply answers
    std::string renamed;  // the model it was sent to rename
    std::optional<ModelRename> rename;
  } cases[] = {
      {"ModifyRouter,01", "ModifyRouter,1,Zeta\\, A2,/a,/b", "My, model", ModelRename{"My, model", "Zeta, A2"}},
      {"ModifyRouter,01", "ModifyRouter,2,Yak 2,/y,/z", "Yak", ModelRename{"Yak", "Yak 2"}},
      {"ModifyRouter,02", "ModifyRouter,1,Yak,/a,/b", "My, model", std::nullopt},  // the name is taken
      {"ModifyRouter,00", "ModifyRouter,1,Zeta,/a,/b", "My, model", std::nullopt},
      {"ModifyRouter,01", "ModifyRouter,3,Zeta,/a,/b", "", std::nullopt},  // it named no model
      {"ModifyRouter,01", "DeleteRouter,1", "My, model", std::nullopt},   // not the request of a rename
      {"DeleteRouter,01", "ModifyRouter,1,Zeta,/a,/b", "My, model", std::nullopt},
      {"ModifyRouter,01", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<ServiceReply> reply = ParseServiceReply(c.reply);
    ASSERT_TRUE(reply.has_value()) << c.reply;
    const std::optional<ModelRename> rename = DoneRename(*reply, c.request, c.renamed);
    // Without a rename, the message shows "none" so the case can still be read.
    EXPECT_EQ(rename, c.rename) << c.reply << " to " << c.request << ": "
                                << (rename ? rename->from + " -> " + rename->to : "none");
  }
}

}  // namespace
}  // namespace qv::desk
