// The action of a network task: one worker thread per due task restarts one
// router or switch through the restart library of its model.
//
// The scheduler creates it on the heap, fills every field, then calls
// Resume(); from then on nobody touches the object, which frees itself when
// the call is done. Nothing is reported: a missing library, a library without
// RestartRouter, or an error text from the library all end it silently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "components/worker_thread.h"

namespace qv {

class TRemoteRouterThread : public TWorkerThread {
 public:
  // Libraries are looked for in `library_folder` first; empty (the service's
  // case) means the program's own folder.
  explicit TRemoteRouterThread(std::filesystem::path library_folder = {});
  ~TRemoteRouterThread() override;

  std::string Model;        // chooses the library
  std::string LoginLink;    // for the generic library
  std::string RestartLink;  // for the generic library
  std::string Address;
  std::int32_t Port = 0;
  std::string UserName;
  std::string Password;

 protected:
  void Execute() override;

 private:
  std::filesystem::path library_folder_;
};

}  // namespace qv
