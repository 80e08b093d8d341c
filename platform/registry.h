// The desktop program's registry: each key is a section of one INI file
// (the file of [Desk] RegistryFile), each value a line Name=Value in it.
// Opening a key "with full access, creating it" means that the file's
// folder and the file can be created and written. Values have no type.
//
// Writing rewrites the whole file atomically and keeps every other line as
// it was. Blocking file I/O on the calling thread; one writer at a time.
// Failure: Open and WriteString return false and say why in `*error`.
#pragma once

#include <string>
#include <string_view>

namespace qv {

class RegistryKey {
 public:
  RegistryKey(std::string file, std::string key) : file_(std::move(file)), key_(std::move(key)) {}

  // Creates the folder and the file when missing; true when the file can
  // then be written.
  bool Open(std::string* error);

  // The value, or the empty text when the file, key or value is missing.
  std::string ReadString(std::string_view name) const;

  // Sets the value, adding the key's section or the line when missing.
  bool WriteString(std::string_view name, std::string_view value, std::string* error);

 private:
  std::string file_;
  std::string key_;
};

}  // namespace qv
