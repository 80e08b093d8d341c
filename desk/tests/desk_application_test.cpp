#include "desk/desk_application.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desk/tests/desk_test_support.h"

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
    if (c.missing) EXPECT_NE(why.find("no display"), std::string::npos) << why;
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

}  // namespace
}  // namespace qv::desk
