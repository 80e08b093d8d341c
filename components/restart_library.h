// The restart libraries: which one serves a device model, and the one way both
// programs call it. A restart library is a shared object exporting
//   extern "C" void RestartRouter(char** result, const char* address, int port,
//                                 const char* userName, const char* password
//                                 /*, const char* loginLink, const char* restartLink */);
// where the two paths are passed to the generic library only. Empty texts go as
// null pointers. The library leaves *result null for success or stores a
// malloc'ed error text, which the caller frees.
//
// Thread: any; calls for different devices may run at the same time. A call
// blocks until the library is done (up to its own HTTP time-outs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

struct RestartLibraryChoice {
  const char* file_name;  // e.g. "Seldra.dll"
  bool generic;           // takes the login and restart paths as well
};

// The library for `model`: the table's names compared whole, ignoring case, in
// order; any other name (the empty one included) gets the generic library.
RestartLibraryChoice ChooseRestartLibrary(std::string_view model);

// What a restart library is told; the two paths matter to the generic one only.
struct RestartRouterArgs {
  std::string Address;
  std::int32_t Port = 0;
  std::string UserName;
  std::string Password;
  std::string LoginLink;
  std::string RestartLink;
};

enum class RestartCallStatus {
  kCalled,          // the library ran; its result text says how it went
  kLibraryMissing,  // the library could not be loaded; nothing was called
  kExportMissing,   // the library has no RestartRouter; nothing was called
};

// Chooses the library for `model`, loads it (from `library_folder` first, the
// program's own folder when empty, then the system's search), calls its
// RestartRouter once and frees it. On kCalled, *result_text (when given)
// receives the library's text: empty for success, else an error message; on
// the other outcomes it is left empty.
RestartCallStatus CallRestartLibrary(std::string_view model, const RestartRouterArgs& args,
                                     std::string* result_text = nullptr,
                                     const std::filesystem::path& library_folder = {});

}  // namespace qv
