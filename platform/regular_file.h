// Reading a short file whose path comes from a setting (the configuration,
// the machine key). Only a regular file is read: a named pipe would hold
// open() and read() for as long as no writer comes, and a device is no
// setting. The path is looked at before it is opened, so no device is
// opened, and again once it is open, in case it changed in between.
//
// Blocking only on the disk; any thread. Never throws but std::bad_alloc.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace qv {

enum class RegularFileRead { kRead, kMissing, kFailed };

// Reads the file at `path` into `*text`, at most `limit` bytes of it.
// kMissing when nothing is there (nor is a folder on its path); kFailed
// with the reason in `*error` when something is there that is not a regular file
// ("<path> is not a regular file (a folder)") or cannot be opened or read.
RegularFileRead ReadRegularFile(const std::string& path, std::string* text, std::string* error,
                                std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace qv
