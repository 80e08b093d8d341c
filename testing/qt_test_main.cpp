// Test main for executables whose components use timers and queued calls:
// they need a QCoreApplication on the main thread, as both programs have.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
