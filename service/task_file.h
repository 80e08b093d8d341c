// The task file "Task.qvt": one task line per task, in list order, each
// ended by CR LF. A network task's password (Params field 5) is stored in
// protected form; in memory it is plain.
//
// Main thread only (the protector is not thread-safe).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/data_protection.h"
#include "service/data_file.h"
#include "service/task_record.h"

namespace qv {

// The records of a task file's text, in file order. A protected password
// that `protector` cannot unprotect (another machine's key, a damaged field)
// is kept as it stands, so saving the list again writes it back unchanged.
// A line that cannot be read (a zero byte in it, fewer than the ten fields
// before Params) is left out; with `unreadable`, it is given there.
std::vector<QVTaskRecord> ParseTaskFile(std::string_view text, DataProtector& protector,
                                        std::vector<UnreadableLine>* unreadable = nullptr);

// The file text for `tasks`, every password sealed whatever its text,
// followed by the `kept` lines as they are. False with a reason when a
// password cannot be protected (no usable key file): a password is never
// written in the clear.
bool TaskFileText(const std::vector<QVTaskRecord>& tasks, DataProtector& protector,
                  std::string* text, std::string* error, const std::vector<UnreadableLine>& kept = {});

// Appends the records of the file at `path` to `*tasks` and sets
// `*any_active` when one of them is active. A missing file appends nothing
// and is no error; a file that cannot be read is (false, reason in `*error`).
// With `list_parts`, the appended records' task list lines
// (AppendTaskListLine), made where each record is read, are appended there
// as texts that follow one another. The lines that cannot be read (as
// ParseTaskFile) are left out; with `unreadable`, they replace its content.
// A file too large for the memory this process may use fails the load too.
bool LoadTaskFile(const std::string& path, DataProtector& protector, std::vector<QVTaskRecord>* tasks,
                  bool* any_active, std::string* error, std::vector<std::string>* list_parts = nullptr,
                  std::vector<UnreadableLine>* unreadable = nullptr);

// Replaces the file at `path` with `tasks` and then the `kept` lines,
// atomically. On failure returns false with a reason and the old file is
// left whole.
bool SaveTaskFile(const std::string& path, const std::vector<QVTaskRecord>& tasks,
                  DataProtector& protector, std::string* error, const std::vector<UnreadableLine>& kept = {});

}  // namespace qv
