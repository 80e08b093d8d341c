// The one hand-over from a worker thread to the program's main thread (the
// thread of the QCoreApplication): the caller blocks until the main thread
// has run the call. Called on the main thread itself, the call runs at once.
#pragma once

#include <functional>

namespace qv {

// Runs `call` on the main thread and waits for it. Returns false, without
// running it, when there is no QCoreApplication, or when the application is
// being torn down before the call could run. The main thread must be running
// its event loop (or processing events) for the call to happen; `call` must
// not throw.
bool RunOnMainThread(const std::function<void()>& call);

}  // namespace qv
