#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <random>

#include "platform/posix_error.h"
#include "platform/shown_text.h"

namespace qv {
namespace {

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of a temporary file of `path`: mkostemp fills the last six bytes.
std::string TemporaryPattern(const std::string& path) {
  std::string pattern = ".";
  pattern += NameOf(path);
  pattern += ".XXXXXX";
  return pattern;
}

// Whether `name` is one that mkostemp made of `pattern`: its six bytes
// letters or digits.
bool MadeOfPattern(std::string_view name, std::string_view pattern) {
  constexpr std::size_t kFilled = 6;
  if (name.size() != pattern.size() || !name.starts_with(pattern.substr(0, pattern.size() - kFilled))) return false;
  const std::string_view filled = name.substr(name.size() - kFilled);
  return std::all_of(filled.begin(), filled.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = RetryOnEintr([&] { return ::write(fd, content.data(), content.size()); });
    if (n < 0) return false;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The rename of an entry of `folder` must reach the disk too; a folder that
// cannot be synced (some file systems refuse) still holds the new entry, so
// this is not a failure. Takes no memory: once the entry is in place,
// nothing may throw.
void SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

std::string NoRoomToRead(const std::string& path) {
  return "cannot read " + Shown(path) + ": it does not fit in the memory this process may use";
}

FileRead ReadRegularFile(const std::string& path, std::string* content, std::string* error, unsigned* mode,
                         const FileSizeCheck& size_ok) {
  const std::string shown = Shown(path);
  const auto not_regular = [&](mode_t file_mode) {
    if (S_ISREG(file_mode)) return false;
    SetError(error, shown + " is not a regular file (" +
                        (S_ISDIR(file_mode)    ? "a folder"
                         : S_ISFIFO(file_mode) ? "a named pipe"
                         : S_ISSOCK(file_mode) ? "a socket"
                                               : "a device") +
                        ")");
    return true;
  };
  // Looked at before it is opened, so that no device is opened, and again
  // once open, in case it changed in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int stat_error = errno;
    SetError(error, PosixError("cannot open " + shown, stat_error));
    return stat_error == ENOENT || stat_error == ENOTDIR ? FileRead::kMissing : FileRead::kFailed;
  }
  if (not_regular(st.st_mode)) return FileRead::kFailed;
  const int fd = RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
  if (fd < 0) {
    SetError(error, PosixError("cannot open " + shown, errno));
    return FileRead::kFailed;
  }
  if (::fstat(fd, &st) != 0 || not_regular(st.st_mode)) {
    if (S_ISREG(st.st_mode)) SetError(error, PosixError("cannot look at " + shown, errno));
    ::close(fd);
    return FileRead::kFailed;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size_ok && !size_ok(size, error)) {
    ::close(fd);
    return FileRead::kFailed;
  }
  const std::uint64_t most = size_ok ? size + 1 : UINT64_MAX;
  std::string text;
  char buffer[8192];
  ssize_t n = 0;
  try {
    // Room for the whole file at once: one that cannot fit is known before it is read.
    text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, most)));
    while (text.size() < most &&
           (n = RetryOnEintr([&] {
              return ::read(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, most - text.size())));
            })) > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  const int read_error = errno;
  ::close(fd);
  if (n < 0) {
    SetError(error, PosixError("cannot read " + shown, read_error));
    return FileRead::kFailed;
  }
  *content = std::move(text);
  if (mode) *mode = st.st_mode & 07777;
  return FileRead::kRead;
}

namespace {

// Writes `content` with the permission bits `mode` to a new temporary file
// beside `path` and flushes it to disk; its name goes to `*temp`. On failure
// nothing is left behind.
bool WriteTemporaryFile(const std::string& path, std::string_view content, unsigned mode, std::string* temp,
                        std::string* error) {
  *temp = FolderOf(path) + "/" + TemporaryPattern(path);
  const int fd = ::mkostemp(temp->data(), O_CLOEXEC);
  if (fd < 0) {
    SetError(error, PosixError("cannot create a temporary file beside " + Shown(path), errno));
    return false;
  }
  const auto fail = [&](const std::string& what) {
    const int saved = errno;
    ::close(fd);
    ::unlink(temp->c_str());
    SetError(error, PosixError(what + " " + Shown(path), saved));
    return false;
  };
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail("cannot set the mode of");
  if (!WriteAll(fd, content)) return fail("cannot write");
  if (::fsync(fd) != 0) return fail("cannot flush");
  if (::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temp->c_str());
    SetError(error, PosixError("cannot write " + Shown(path), saved));
    return false;
  }
  return true;
}

// Puts the entry `temp` (beside `path`) in place of whatever is at `path`, in
// one rename; on failure removes `temp` and leaves `path` as it was. Takes
// no memory once the rename is done.
bool ReplaceWith(const std::string& temp, const std::string& path, std::string* error) {
  const std::string folder = FolderOf(path);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    SetError(error, PosixError("cannot replace " + Shown(path), saved));
    return false;
  }
  SyncFolder(folder);
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view content,
                         std::string* error, unsigned mode) {
  std::string temp;
  if (!WriteTemporaryFile(path, content, mode, &temp, error)) return false;
  return ReplaceWith(temp, path, error);
}

bool LinkAtomically(const std::string& path, const std::string& target, std::string* error) {
  // symlink() has no mkostemp: six letters or digits drawn at random, drawn
  // again while the name is taken.
  static constexpr char kNameBytes[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  const std::string folder = FolderOf(path);
  std::string temp;
  int link_error = EEXIST;
  for (int attempt = 0; attempt < 100 && link_error == EEXIST; ++attempt) {
    temp = folder + "/" + TemporaryPattern(path);
    for (std::size_t i = temp.size() - 6; i < temp.size(); ++i) temp[i] = kNameBytes[random() % (sizeof kNameBytes - 1)];
    link_error = ::symlink(target.c_str(), temp.c_str()) == 0 ? 0 : errno;
  }
  if (link_error != 0) {
    SetError(error, PosixError("cannot make a link beside " + Shown(path), link_error));
    return false;
  }
  return ReplaceWith(temp, path, error);
}

FileCreate CreateFileAtomically(const std::string& path, std::string_view content, std::string* error,
                                unsigned mode) {
  const std::string folder = FolderOf(path);
  std::string temp;
  if (!WriteTemporaryFile(path, content, mode, &temp, error)) return FileCreate::kFailed;
  // Both fail with EEXIST when anything has a name at `path`, a link whose
  // target is missing too; a file system that cannot rename so takes the link.
  int failed = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  if (failed == EINVAL || failed == ENOSYS || failed == ENOTSUP) {
    failed = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    ::unlink(temp.c_str());
  } else if (failed != 0) {
    ::unlink(temp.c_str());
  }
  if (failed == EEXIST) {
    SetError(error, Shown(path) + " is there already; it is left as it is");
    return FileCreate::kExists;
  }
  if (failed != 0) {
    SetError(error, PosixError("cannot create " + Shown(path), failed));
    return FileCreate::kFailed;
  }
  SyncFolder(folder);
  return FileCreate::kCreated;
}

void RemoveLeftoverTemporaryFiles(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string pattern = TemporaryPattern(path);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!MadeOfPattern(entry->d_name, pattern)) continue;
    struct stat st {};
    const std::string file = folder + "/" + entry->d_name;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
  }
}

}  // namespace qv
