#include "desk/desk_application.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desk/tests/desk_test_support.h"
#include "testing/scoped_env.h"

namespace qv::desk {
namespace {

using testing::MessageRecorder;

TEST(RunShowingExceptionsTest, EscapedExceptionsAreShownAndTheExitCodeIsZero) {
  MessageRecorder messages;
  EXPECT_EQ(RunShowingExceptions([] { throw std::runtime_error("disk on fire"); }), 0);
  EXPECT_EQ(RunShowingExceptions([] { throw 42; }), 0);
  EXPECT_EQ(RunShowingExceptions([] {}), 0);
  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[0].text, "disk on fire");
  EXPECT_EQ(messages.shown()[0].caption, "QVDesk");
  EXPECT_EQ(messages.shown()[0].flags, kMbOk | kMbIconError);
  EXPECT_EQ(messages.shown()[1].text, "");  // not an exception: an empty message
  EXPECT_EQ(messages.shown()[1].flags, kMbOk | kMbIconError);
}

TEST(MissingDisplayTest, APlatformThatDrawsOnADisplayServerNeedsOneNamed) {
  const std::optional<std::string> unset;
  const struct {
    std::optional<std::string> platform;  // QT_QPA_PLATFORM
    std::optional<std::string> display;
    std::optional<std::string> wayland;
    std::vector<std::string> args;
    bool missing;
  } cases[] = {
      {unset, unset, unset, {}, true},
      {"", "", "", {}, true},
      {"xcb", unset, unset, {}, true},
      {"wayland", unset, unset, {}, true},
      {"xcb;wayland-egl", unset, unset, {}, true},
      {"xcb:nograb", unset, unset, {}, true},
      {unset, ":1", unset, {}, false},
      {"xcb", ":1", unset, {}, false},
      {unset, unset, "wayland-0", {}, false},
      {"offscreen", unset, unset, {}, false},
      {"minimal:enable_fonts", unset, unset, {}, false},
      {"xcb;offscreen", unset, unset, {}, false},
      {unset, unset, unset, {"-platform", "offscreen"}, false},
      {"offscreen", unset, unset, {"-platform", "xcb"}, true},
  };
  for (const auto& c : cases) {
    qv::testing::ScopedEnv env{{"QT_QPA_PLATFORM", c.platform}, {"DISPLAY", c.display}, {"WAYLAND_DISPLAY", c.wayland}};
    std::vector<std::string> args = {"QVDesk"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string why = MissingDisplay(static_cast<int>(args.size()), argv.data());
    EXPECT_EQ(!why.empty(), c.missing) << c.platform.value_or("(unset)") << " " << c.display.value_or("(unset)") << " "
                                       << c.wayland.value_or("(unset)") << " " << c.args.size();
    if (c.missing) {
      EXPECT_NE(why.find("no display"), std::string::npos) << why;
    }
  }
}

// Throws from its event handler for the first `throws` events it gets.
class Thrower : public QObject {
 public:
  int handled = 0;
  int throws = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    ++handled;
    if (throws > 0) {
      --throws;
      throw std::runtime_error("handler failed");
    }
    return true;
  }
};

TEST(TApplicationTest, AnExceptionInAnEventHandlerIsShownAndTheLoopGoesOn) {
  ASSERT_NE(dynamic_cast<TApplication*>(QCoreApplication::instance()), nullptr);
  MessageRecorder messages;
  Thrower thrower;
  thrower.throws = 1;
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  ASSERT_TRUE(testing::WaitUntil([&] { return thrower.handled == 2; }));
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text, "handler failed");
}

TEST(TApplicationTest, MessageBoxButtonsFollowTheLanguageOfTheUsersLocale) {
  auto* app = dynamic_cast<TApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  using Env = std::optional<std::string>;
  const struct {
    Env lc_all;
    Env lang;
    const char* yes;
    const char* no;
    const char* ok;
  } cases[] = {
      {std::nullopt, "zh_CN.UTF-8", "是(&Y)", "否(&N)", "确定"},
      {std::nullopt, "zh_TW.UTF-8", "是(&Y)", "否(&N)", "確定"},
      {"zh_CN.UTF-8", "en_US.UTF-8", "是(&Y)", "否(&N)", "确定"},  // LC_ALL comes first
      {std::nullopt, "en_US.UTF-8", "&Yes", "&No", "OK"},
      {"C", "zh_CN.UTF-8", "&Yes", "&No", "OK"},
  };
  for (const auto& c : cases) {
    {
      qv::testing::ScopedEnv env({{"LC_ALL", c.lc_all}, {"LC_MESSAGES", std::nullopt}, {"LANG", c.lang}});
      app->LoadQtTranslation();
    }
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    const std::string locale = c.lc_all.value_or(c.lang.value_or(""));
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().toStdString(), c.yes) << locale;
    EXPECT_EQ(box.button(QMessageBox::No)->text().toStdString(), c.no) << locale;
    EXPECT_EQ(box.button(QMessageBox::Ok)->text().toStdString(), c.ok) << locale;
  }
  // Back to the texts of the test's own locale.
  app->LoadQtTranslation();
}

}  // namespace
}  // namespace qv::desk
