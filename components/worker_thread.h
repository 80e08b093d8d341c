// A worker thread that frees itself. The creator makes it on the heap (it is
// suspended until started), fills its fields, then calls Resume(); from then
// on the thread owns the object and nobody else may touch it. The object
// deletes itself when Execute() returns.
#pragma once

#include <string>

namespace qv {

class TWorkerThread {
 public:
  TWorkerThread() = default;
  virtual ~TWorkerThread() = default;
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Runs Execute() on a detached thread of its own. When no thread can be
  // started, deletes the object at once and returns false.
  bool Resume();
  // As Resume, but when no thread can be started (a process limit) the object
  // stays the caller's, untouched, and false is returned with the reason in
  // `*error` (when given).
  bool TryResume(std::string* error = nullptr);

 protected:
  // The thread body. Exceptions that escape it are dropped.
  virtual void Execute() = 0;
};

}  // namespace qv
