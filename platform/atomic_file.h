// Whole files: read at once, with every failure seen, and replaced so that
// a crash, a kill or a full disk cannot leave them half done: the new
// content goes to a temporary file in the same folder, is flushed to disk,
// and is then renamed over the old file. Readers see either the complete
// old file or the complete new one.
//
// Blocking; may be called from any thread (different paths at the same time
// are independent; one path from two threads at once ends with one of the two
// contents).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

enum class FileRead { kRead, kMissing, kFailed };

// Says whether a file of `size` bytes may be read; when not, why, in
// `*error` (when given).
using FileSizeCheck = std::function<bool(std::uint64_t size, std::string* error)>;

// Reads the whole regular file at `path` into `*content` and its permission
// bits into `*mode` (when given). kMissing when nothing is there (nor its
// folder); kFailed when what is there is not a regular file (a folder, a
// named pipe, a socket, a device: looked at before it is opened, so none is
// opened and none blocks) or cannot be opened or read to its end. For both,
// `*error` (when given) gets a reason naming the path. With `size_ok`, the
// size the file has once open is checked before a byte is read (kFailed,
// with its reason, when it says no), and one byte more than that size is
// read at most: a file that grew meanwhile reads longer than the size
// checked. Throws std::bad_alloc when the file does not fit in memory (room
// for all of it is taken before it is read).
FileRead ReadRegularFile(const std::string& path, std::string* content, std::string* error,
                         unsigned* mode = nullptr, const FileSizeCheck& size_ok = {});

// The reason a file at `path` cannot be read when it does not fit in the
// memory the process may use.
std::string NoRoomToRead(const std::string& path);

// Replaces the file at `path` with `content` and gives it the permission
// bits `mode`. On failure returns false, leaves any old file as it was,
// removes the temporary file and puts a readable reason in `*error` (when
// given). A killed writer may leave a temporary file named ".<name>.XXXXXX"
// beside the target (RemoveLeftoverTemporaryFiles clears them), never a
// damaged target.
bool WriteFileAtomically(const std::string& path, std::string_view content,
                         std::string* error, unsigned mode = 0644);

enum class FileCreate { kCreated, kExists, kFailed };

// Makes the file at `path` as WriteFileAtomically writes one (written whole
// and flushed before it can be seen there), but never in place of anything:
// kExists, leaving it as it is, when something is at `path` already or
// appears there meanwhile (a file, a folder, a link, one whose target is
// missing too). kExists and kFailed put a reason in `*error` (when given).
FileCreate CreateFileAtomically(const std::string& path, std::string_view content, std::string* error,
                                unsigned mode = 0644);

// Replaces whatever is at `path` (a file, a link) with a symbolic link whose
// target is `target`, as it is (it need not exist), in one rename: readers
// see the old entry or the link. On failure returns false, leaves the old
// entry as it was and puts a reason in `*error` (when given). A killed call
// may leave a link named ".<name>.XXXXXX" beside `path`.
bool LinkAtomically(const std::string& path, const std::string& target, std::string* error);

// Removes the temporary files that killed writers of `path` left beside it.
// Only for a caller that knows no writer of `path` runs now.
void RemoveLeftoverTemporaryFiles(const std::string& path);

}  // namespace qv
