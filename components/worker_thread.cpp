#include "components/worker_thread.h"

#include <system_error>
#include <thread>

namespace qv {

bool TWorkerThread::Resume() {
  if (TryResume()) return true;
  delete this;
  return false;
}

bool TWorkerThread::TryResume() {
  try {
    std::thread([this] {
      try {
        Execute();
      } catch (...) {
        // A worker reports nothing; its failure must not end the process.
      }
      delete this;
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace qv
