// Reading the service's line-based data files (Task.qvt, Router.qvi).
// Writing goes through WriteFileAtomically. Blocking; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Splits `text` into lines at CR LF, a lone CR or a lone LF, stopping at the
// first zero byte; every line is trimmed and empty lines are dropped.
std::vector<std::string> SplitDataFileLines(std::string_view text);

enum class DataFileRead { kRead, kMissing, kFailed };

// Reads the whole file at `path` into `*content`. kMissing when there is no
// such file (nothing is created); kFailed, with a reason in `*error`, when
// something is there but cannot be read as a file.
DataFileRead ReadDataFile(const std::string& path, std::string* content, std::string* error);

}  // namespace qv
