// Test support: a temporary folder removed with everything in it when the
// object goes, and small file helpers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace qv::testing {

class TempDir {
 public:
  TempDir() {
    // mkdtemp fills the trailing XXXXXX in place and creates the folder under that unique name, so
    // the buffer must be writable and the finished name is what path_ keeps.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    // The error_code form never throws, so a folder that cannot be removed is left behind instead
    // of escaping the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Checks the stream after writing, so both a failed open and a failed write throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, not an error.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qv::testing
