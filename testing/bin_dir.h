// Test support: the build's bin folder (QVService, the restart libraries,
// the shipped Router.qvi), named by the environment variable QV_BIN_DIR,
// which ctest sets. A test that needs it starts with
// QV_SKIP_WITHOUT_BIN_DIR(), so that a test binary run by hand skips it with
// the reason instead of failing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace qv::testing {

inline bool HaveBinDir() {
  const char* dir = std::getenv("QV_BIN_DIR");
  return dir != nullptr && *dir != '\0';
}

inline std::string BinDir() {
  if (!HaveBinDir()) throw std::runtime_error("QV_BIN_DIR is not set");
  return std::getenv("QV_BIN_DIR");
}

}  // namespace qv::testing

#define QV_SKIP_WITHOUT_BIN_DIR()                                                       \
  if (!::qv::testing::HaveBinDir())                                                     \
  GTEST_SKIP() << "QV_BIN_DIR is not set: it names the build's bin folder (ctest sets " \
                  "it; run the test binary with QV_BIN_DIR=<build>/bin)"
