// Dynamic libraries (restart libraries and the like), loaded by a Windows-style
// file name. Loading "X.dll" loads the shared object "X.so" from a first folder
// (the program's own folder unless a caller names another) and, when it is not
// there or cannot be loaded, through the system's normal dlopen search.
//
// Failure is a null result, never an exception. A handle may be used from any
// thread; the library is freed (dlclose) when its handle goes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

// The folder of the running program (dirname of /proc/self/exe); empty when it
// cannot be read.
std::filesystem::path ProgramFolder();

// "Name.dll" (any case of ".dll") -> "Name.so"; any other name stays as it is.
std::string SharedObjectName(std::string_view file_name);

class DynamicLibrary {
 public:
  // Loads `file_name` as described above; null when it cannot be loaded.
  // An empty `first_folder` means the program's own folder.
  static std::unique_ptr<DynamicLibrary> Load(std::string_view file_name,
                                              const std::filesystem::path& first_folder = {});

  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The address of the export `name`, or null when the library has none.
  void* Symbol(const char* name) const;

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace qv
