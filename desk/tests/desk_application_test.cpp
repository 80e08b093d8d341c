/*
 * Tests the QVDesk application layer. RunShowingExceptions must turn any escaped throw into one
 * error message box and return 0. MissingDisplay decides, from QT_QPA_PLATFORM, DISPLAY,
 * WAYLAND_DISPLAY, the session and desktop variables and Qt's own arguments, which display servers
 * to probe and why none can be used. The probes are callbacks, so the test can script which
 * servers answer. The TApplication tests need the running application object to be a TApplication:
 * they check that a throwing event handler shows its message while the loop goes on, and that Qt's
 * message box buttons follow the locale from LC_ALL or LANG.
 */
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
  // An std::exception shows its what() text, and any other thrown value shows empty text. A call
  // that throws nothing shows no box. All three return 0.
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

TEST(MissingDisplayTest, APlatformThatDrawsOnADisplayServerNeedsOneThatAnswers) {
  // The display servers of this test: X at ":1" and "localhost:2", Wayland at "wayland-1".
  std::vector<std::string> asked;
  // The first callback probes X displays and the second probes Wayland; both record each name
  // asked, in order.
  const DisplayServers servers{[&asked](const std::string& name) {
                                 asked.push_back("x " + name);
                                 return name == ":1" || name == "localhost:2";
                               },
                               [&asked](const std::string& name) {
                                 asked.push_back("wayland " + name);
                                 return name == "wayland-1";
                               }};
  // unset removes the variable, while "" sets it empty. The first two cases show both give
  // "DISPLAY is not set".
  const std::optional<std::string> unset;
  const struct {
    std::optional<std::string> platform;  // QT_QPA_PLATFORM
    std::optional<std::string> display;
    std::optional<std::string> wayland;
    std::optional<std::string> session;  // XDG_SESSION_TYPE
    std::vector<std::string> args;
    std::vector<std::string> asks;  // the servers asked, in order
    // The cases show the rules. A platform list split by ';' reports every entry's reason joined
    // by "; ", and text after ':' is ignored. offscreen or minimal in the list needs no server. A
    // Wayland session asks Wayland first, then X. -display and --display replace DISPLAY, and
    // -platform replaces QT_QPA_PLATFORM; -display with no name after it is ignored.
    std::string missing;            // why, after "no display can be reached: "; empty: none missing
  } cases[] = {
      {unset, unset, unset, unset, {}, {}, "DISPLAY is not set"},
      {"", "", "", "", {}, {}, "DISPLAY is not set"},
      {"xcb", unset, unset, unset, {}, {}, "DISPLAY is not set"},
      {"wayland", unset, unset, unset, {}, {}, "WAYLAND_DISPLAY is not set"},
      {"xcb;wayland-egl", unset, unset, unset, {}, {}, "DISPLAY is not set; WAYLAND_DISPLAY is not set"},
      {"xcb:nograb", unset, unset, unset, {}, {}, "DISPLAY is not set"},
      {unset, ":1", unset, unset, {}, {"x :1"}, ""},
      {"xcb", ":1", unset, unset, {}, {"x :1"}, ""},
      {unset, "localhost:2", unset, unset, {}, {"x localhost:2"}, ""},
      // Named, but nobody answers there.
      {unset, ":99", unset, unset, {}, {"x :99"}, "the X display \":99\" does not answer"},
      {unset, "127.0.0.1:99.0", unset, unset, {}, {"x 127.0.0.1:99.0"},
       "the X display \"127.0.0.1:99.0\" does not answer"},
      // Qt starts on X11 unless told otherwise: WAYLAND_DISPLAY alone is not enough.
      {unset, unset, "wayland-1", unset, {}, {}, "DISPLAY is not set"},
      {"wayland", unset, "wayland-1", unset, {}, {"wayland wayland-1"}, ""},
      {"wayland", unset, "wayland-9", unset, {}, {"wayland wayland-9"},
       "the Wayland display \"wayland-9\" does not answer, or Qt has no Wayland platform"},
      {unset, unset, "wayland-1", "wayland", {}, {"wayland wayland-1"}, ""},
      {unset, ":1", "wayland-9", "wayland", {}, {"wayland wayland-9", "x :1"}, ""},
      {unset, ":99", "wayland-9", "wayland", {}, {"wayland wayland-9", "x :99"},
       "the Wayland display \"wayland-9\" does not answer, or Qt has no Wayland platform; the X display \":99\" "
       "does not answer"},
      {unset, ":1", "wayland-1", "x11", {}, {"x :1"}, ""},
      // Platforms without a display server.
      {"offscreen", unset, unset, unset, {}, {}, ""},
      {"minimal:enable_fonts", unset, unset, unset, {}, {}, ""},
      {"xcb;offscreen", unset, unset, unset, {}, {}, ""},
      {"xcb;offscreen", ":99", unset, unset, {}, {"x :99"}, ""},
      // Qt's own options.
      {unset, unset, unset, unset, {"-platform", "offscreen"}, {}, ""},
      {unset, unset, unset, unset, {"--platform", "offscreen"}, {}, ""},
      {"offscreen", unset, unset, unset, {"-platform", "xcb"}, {}, "DISPLAY is not set"},
      {unset, unset, unset, unset, {"-display", ":1"}, {"x :1"}, ""},
      {unset, ":99", unset, unset, {"--display", ":1"}, {"x :1"}, ""},
      {unset, ":1", unset, unset, {"-display", ":77"}, {"x :77"}, "the X display \":77\" does not answer"},
      {unset, unset, unset, unset, {"-display"}, {}, "DISPLAY is not set"},  // no name follows
  };
  for (const auto& c : cases) {
    // The two desktop variables are unset in every case, so the machine's own desktop cannot
    // change the outcome. The desktop case after the loop shows that they do matter.
    qv::testing::ScopedEnv env{{"QT_QPA_PLATFORM", c.platform},
                               {"DISPLAY", c.display},
                               {"WAYLAND_DISPLAY", c.wayland},
                               {"XDG_SESSION_TYPE", c.session},
                               {"XDG_CURRENT_DESKTOP", unset},
                               {"XDG_SESSION_DESKTOP", unset}};
    // argv is built as main receives it: the program name first and a null pointer last. The char
    // pointers stay valid while args lives.
    std::vector<std::string> args = {"QVDesk"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // asked is shared by both callbacks and must be emptied per case, because each case compares
    // the full sequence.
    asked.clear();
    const std::string why = MissingDisplay(static_cast<int>(args.size()), argv.data(), servers);
    const std::string trace = c.platform.value_or("(unset)") + " " + c.display.value_or("(unset)") + " " +
                              c.wayland.value_or("(unset)") + " " + c.session.value_or("(unset)") + " " +
                              std::to_string(c.args.size());
    EXPECT_EQ(why, c.missing.empty() ? "" : "no display can be reached: " + c.missing) << trace;
    EXPECT_EQ(asked, c.asks) << trace;
  }
  // GNOME's Wayland session starts Qt on X11.
  qv::testing::ScopedEnv gnome{{"QT_QPA_PLATFORM", unset},    {"DISPLAY", ":1"},
                               {"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_SESSION_TYPE", "wayland"},
                               {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}, {"XDG_SESSION_DESKTOP", unset}};
  char program[] = "QVDesk";
  char* argv[] = {program, nullptr};
  asked.clear();
  // With this desktop value, only X is asked even though the session is Wayland.
  EXPECT_EQ(MissingDisplay(1, argv, servers), "");
  EXPECT_EQ(asked, std::vector<std::string>{"x :1"});
}

// Throws from its event handler for the first `throws` events it gets.
class Thrower : public QObject {
 public:
  int handled = 0;
  int throws = 0;

 protected:
  // Only QEvent::User events are counted and may throw; every other event goes to QObject so the
  // object works normally.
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
  // The exception handling under test belongs to TApplication, so the test stops if the
  // application object is of another type.
  ASSERT_NE(dynamic_cast<TApplication*>(QCoreApplication::instance()), nullptr);
  MessageRecorder messages;
  Thrower thrower;
  thrower.throws = 1;
  // Two events are posted and only the first throws. handled reaching 2 proves the loop went on
  // after the exception.
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  ASSERT_TRUE(testing::WaitUntil([&] { return thrower.handled == 2; }));
  // Exactly one box is expected, for the one throw.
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
      // The environment is restored when this inner block ends. The translation loaded while it
      // was set stays loaded for the message box built below.
      qv::testing::ScopedEnv env({{"LC_ALL", c.lc_all}, {"LC_MESSAGES", std::nullopt}, {"LANG", c.lang}});
      app->LoadQtTranslation();
    }
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    // Only used to label a failing case.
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
