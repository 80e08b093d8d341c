#include "service/remote_router_thread.h"

#include <utility>

#include "components/restart_library.h"

namespace qv {

TRemoteRouterThread::TRemoteRouterThread(std::filesystem::path library_folder)
    : library_folder_(std::move(library_folder)) {}

TRemoteRouterThread::~TRemoteRouterThread() = default;

void TRemoteRouterThread::Execute() {
  RestartRouterArgs args;
  args.Address = Address;
  args.Port = Port;
  args.UserName = UserName;
  args.Password = Password;
  args.LoginLink = LoginLink;
  args.RestartLink = RestartLink;
  // The outcome is dropped on purpose: the task simply runs again when next due.
  CallRestartLibrary(Model, args, nullptr, library_folder_);
}

}  // namespace qv
