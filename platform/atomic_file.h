// Whole-file replacement that a crash, a kill or a full disk cannot leave
// half done: the new content goes to a temporary file in the same folder,
// is flushed to disk, and is then renamed over the old file. Readers see
// either the complete old file or the complete new one.
//
// Blocking; may be called from any thread (different paths at the same time
// are independent; one path from two threads at once ends with one of the two
// contents).
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Replaces the file at `path` with `content` and gives it the permission
// bits `mode`. On failure returns false, leaves any old file as it was,
// removes the temporary file and puts a readable reason in `*error` (when
// given). A killed writer may leave a temporary file named ".<name>.XXXXXX"
// beside the target (RemoveLeftoverTemporaryFiles clears them), never a
// damaged target.
bool WriteFileAtomically(const std::string& path, std::string_view content,
                         std::string* error, unsigned mode = 0644);

// Removes the temporary files that killed writers of `path` left beside it.
// Only for a caller that knows no writer of `path` runs now.
void RemoveLeftoverTemporaryFiles(const std::string& path);

}  // namespace qv
