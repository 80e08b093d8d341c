// What every restart library shares at its one export: the C entry point's
// visibility and a guard so that no C++ exception crosses the C boundary.
#pragma once

#include <exception>
#include <string>

#include "restartlibs/router_http.h"

#define QV_RESTART_EXPORT extern "C" __attribute__((visibility("default")))

namespace qv::restartlibs {

// Runs `restart` (which returns "" for success or an error text) and stores
// its outcome in *result for the caller.
template <typename Restart>
void RunRestart(char** result, Restart restart) {
  try {
    StoreResult(result, restart());
  } catch (const std::exception& e) {
    StoreResult(result, std::string("The restart failed: ") + e.what());
  } catch (...) {
    StoreResult(result, "The restart failed.");
  }
}

}  // namespace qv::restartlibs
