#include "components/worker_thread.h"

#include <system_error>
#include <thread>

namespace qv {

bool TWorkerThread::Resume() {
  if (TryResume()) return true;
  delete this;
  return false;
}

bool TWorkerThread::TryResume(std::string* error) {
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
  } catch (const std::system_error& e) {
    if (error) *error = e.code().message();
    return false;
  }
}

}  // namespace qv
