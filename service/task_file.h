// The task file "Task.qvt": one task line per task, in list order, each
// ended by CR LF. A network task's password (Params field 5) is stored in
// protected form; in memory it is plain.
//
// Main thread only (the protector is not thread-safe).
#pragma once

#include <functional>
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

// The file text for `tasks`, every password sealed whatever its text (those
// sealed now, under the key the key file holds when the first is sealed),
// followed by the `kept` lines as they are. False with a reason when a
// password cannot be protected (no usable key file): a password is never
// written in the clear.
bool TaskFileText(const std::vector<QVTaskRecord>& tasks, DataProtector& protector,
                  std::string* text, std::string* error, const std::vector<UnreadableLine>& kept = {});

// How LoadTaskFile reads a long file: in parts, each on a thread of its own,
// when a key is there to unseal the passwords with.
struct TaskFileParts {
  // How many parts; 0: as the machine gives (its processors, at most four,
  // and one for a short file).
  std::size_t parts = 0;
  // Set by the load: how many parts were read on threads of their own (none
  // when the file was read on the calling thread alone).
  std::size_t read_on_threads = 0;
  // Called on a part's own thread before it reads its lines, with the part's
  // number; an exception it throws is that part's (tests make one run out
  // of memory with it).
  std::function<void(std::size_t part)> on_thread;
};

// Appends the records of the file at `path` to `*tasks` and sets
// `*any_active` when one of them is active. A missing file appends nothing
// and is no error; a file that cannot be read is (false, reason in `*error`).
// With `list_parts`, the appended records' task list lines
// (AppendTaskListLine), made where each record is read, are appended there
// as texts that follow one another. The lines that cannot be read (as
// ParseTaskFile) are left out; with `unreadable`, they replace its content.
// A part that cannot be given its memory, or its thread, is read on the
// calling thread; a file too large for the memory this process may use on
// that thread alone fails the load too. With `parts`, the file is read in
// the parts it says, and it is told how many of them ran on other threads.
bool LoadTaskFile(const std::string& path, DataProtector& protector, std::vector<QVTaskRecord>* tasks,
                  bool* any_active, std::string* error, std::vector<std::string>* list_parts = nullptr,
                  std::vector<UnreadableLine>* unreadable = nullptr, TaskFileParts* parts = nullptr);

// Replaces the file at `path` with `tasks` and then the `kept` lines,
// atomically. On failure returns false with a reason and the old file is
// left whole.
bool SaveTaskFile(const std::string& path, const std::vector<QVTaskRecord>& tasks,
                  DataProtector& protector, std::string* error, const std::vector<UnreadableLine>& kept = {});

}  // namespace qv
