// The sessions' user thread itself: a user whose actions throw, or who
// leaves a window that refuses to close, fails the test instead of hanging it.
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "desk/tests/x_session.h"

namespace qv::desk {
namespace {

using testing::UserThread;
using testing::XUser;

TEST(UserThreadTest, ActionsThatThrowFailTheTestWithWhatTheyThrew) {
  XUser user;
  // On the user's thread, and on the program's (through On).
  EXPECT_NONFATAL_FAILURE(
      {
        UserThread person(user, [] { throw std::runtime_error("the pointer is lost"); });
        person.Finish();
      },
      "the person's actions threw: the pointer is lost");
  EXPECT_NONFATAL_FAILURE(
      {
        UserThread person(user, [&user] { user.On([] { throw std::runtime_error("no such window"); }); });
        person.Finish();
      },
      "the person's actions threw: no such window");
}

TEST(UserThreadTest, AModalWindowThatRefusesToCloseIsHiddenAndFailsTheTest) {
  XUser user;
  // Two buttons and neither is the escape button: the box refuses to close.
  QMessageBox box(QMessageBox::Warning, "Quorvane", "Keep or drop?", QMessageBox::NoButton);
  box.addButton("Keep", QMessageBox::AcceptRole);
  box.addButton("Drop", QMessageBox::AcceptRole);
  EXPECT_NONFATAL_FAILURE(
      {
        UserThread person(user, [&] { EXPECT_TRUE(user.WaitFor([&box] { return box.isVisible(); })); });
        box.exec();  // ends once the user's thread has hidden the box
        person.Finish();
      },
      "QMessageBox \"Quorvane\" refused to close: Keep or drop?");
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace qv::desk
