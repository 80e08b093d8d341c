// Test main of the desktop sessions on a real X display: a private Xvfb
// server, the program's own application object on Qt's X11 platform.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "desk/desk_application.h"
#include "desk/tests/x_session.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  std::unique_ptr<qv::desk::testing::XvfbServer> display;
  try {
    display = std::make_unique<qv::desk::testing::XvfbServer>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  qv::desk::TApplication app(argc, argv);
  app.setApplicationName("QVDesk");
  return RUN_ALL_TESTS();
}
