#include "desk/desk_application.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <stdexcept>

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
