// Test main of the desktop tests: the program's own application object, on
// Qt's offscreen platform, so windows need no display and show nothing.
#include <gtest/gtest.h>

#include "desk/desk_application.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qv::desk::TApplication app(argc, argv);
  app.setApplicationName("QVDesk");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
