/*
 * Opens a library given by a Windows-style name with dlopen. SharedObjectName swaps a ".dll"
 * suffix for ".so". Load first tries that file in the given folder, or the one named by
 * /proc/self/exe, and then dlopen's own search. The handle closes the library when destroyed.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <system_error>

namespace qv {
namespace {

bool EndsWithDll(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  // OR-ing 0x20 lowercases ASCII letters, so ".DLL" and ".Dll" match as ".dll" does.
  return tail[0] == '.' && (tail[1] | 0x20) == 'd' && (tail[2] | 0x20) == 'l' && (tail[3] | 0x20) == 'l';
}

}  // namespace

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

std::string SharedObjectName(std::string_view file_name) {
  if (!EndsWithDll(file_name)) return std::string(file_name);
  std::string name(file_name.substr(0, file_name.size() - 4));
  name += ".so";
  return name;
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(std::string_view file_name,
                                                     const std::filesystem::path& first_folder) {
  const std::string so_name = SharedObjectName(file_name);
  if (so_name.empty()) return nullptr;
  // RTLD_LOCAL: libraries loaded side by side must not resolve each other's symbols.
  constexpr int kFlags = RTLD_NOW | RTLD_LOCAL;
  void* handle = nullptr;
  // A name with a folder in it is taken as it stands, like the system would.
  if (so_name.find('/') == std::string::npos) {
    const std::filesystem::path folder = first_folder.empty() ? ProgramFolder() : first_folder;
    if (!folder.empty()) {
      const std::filesystem::path beside = folder / so_name;
      std::error_code ec;
      // Only an existing regular file is tried here; otherwise the system search below still runs.
      if (std::filesystem::is_regular_file(beside, ec)) handle = dlopen(beside.c_str(), kFlags);
    }
  }
  // Also reached when the file beside the program exists but fails to load.
  if (handle == nullptr) handle = dlopen(so_name.c_str(), kFlags);
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle_); }

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace qv
