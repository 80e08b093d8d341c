#include "service/task_file.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <latch>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "components/record_line.h"
#include "platform/atomic_file.h"
#include "platform/posix_error.h"
#include "platform/shown_text.h"
#include "service/data_file.h"

namespace qv {
namespace {

// The shortest task line that is kept: its ten fields need nine separators.
constexpr std::size_t kShortestTaskLine = 9;

// At least the number of task lines in `text` that are kept, for reserving
// room: the runs between two LF bytes that are too short to hold a task line
// are not counted, so the room follows the lines kept, never the line
// breaks. (Lines ended by a lone CR are not counted: they are rare, and
// taken one by one.)
std::size_t KeptLinesBound(std::string_view text) {
  std::size_t count = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  // memchr scans a vector at a time; a plain count goes byte by byte.
  while (at != end) {
    const void* const found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    const char* const stop = found ? static_cast<const char*>(found) : end;
    if (static_cast<std::size_t>(stop - at) >= kShortestTaskLine) ++count;
    if (found == nullptr) break;
    at = stop + 1;
  }
  return count;
}

// Appends the records of a task file's text to `*tasks`, the passwords this
// machine can unprotect made plain, each remembered with its protected form;
// with `list_lines`, appends each record's task list line there too. The
// lines that cannot be read (a zero byte, fewer than ten fields) are left
// out; with `unreadable`, they are appended there.
void AppendTaskFileRecords(std::string_view text, DataProtector& protector, std::vector<QVTaskRecord>* tasks,
                           std::string* list_lines, std::vector<std::string_view>* unreadable) {
  // Room for a record a line, taken once: a list grown step by step would
  // touch about twice the memory, and fresh memory is most of a start's cost.
  tasks->reserve(tasks->size() + KeptLinesBound(text));
  // The plain lines are shorter than the stored ones, whose passwords are sealed.
  if (list_lines) list_lines->reserve(list_lines->size() + text.size());
  std::string plain;
  const auto skip = [unreadable](std::string_view line) {
    if (unreadable) unreadable->push_back(line);
  };
  ForEachDataFileLine(text, [&](std::string_view line) {
    // A line cut short would read as a task nobody wrote (the missing fields
    // take their defaults).
    bool whole = false;
    QVTaskRecord record = ReadTaskRecord(line, 1, &whole);
    if (!whole) return skip(line);
    std::size_t begin = 0, end = 0;
    if (record.Action == 1 && FindField(record.Params, kPasswordParam, &begin, &end)) {
      const std::string_view raw = std::string_view(record.Params).substr(begin, end - begin);
      // A protected text is written without escapes: its raw field is itself.
      const bool escaped = raw.find('\\') != std::string_view::npos;
      std::string unescaped;
      if (escaped) unescaped = ExtractField(raw, 1);
      const std::string_view stored = escaped ? std::string_view(unescaped) : raw;
      if (DataProtector::IsProtected(stored) && protector.Unprotect(stored, &plain)) {
        SealedPassword sealed{EscapeField(plain), escaped ? EscapeField(stored) : std::string(raw), false};
        record.Params.replace(begin, end - begin, sealed.plain_field);
        record.Sealed = std::move(sealed);
      } else if (DataProtector::IsProtected(stored)) {
        // Sealed under another key: written back as it stands.
        record.Sealed = {std::string(raw), std::string(raw), true};
      }
    }
    if (list_lines) AppendTaskListLine(record, list_lines);
    tasks->push_back(std::move(record));
  }, skip);
}

// How many threads read a task file of `size` bytes when the caller does not
// say: one for a short file.
std::size_t PartsFor(std::size_t size) {
  constexpr std::size_t kPartBytes = 64 * 1024;
  constexpr unsigned kMaxParts = 4;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min<std::size_t>({size / kPartBytes + 1, cores, kMaxParts});
}

// Where the line that holds byte `at` of `text` ends, its CR, LF or CR LF
// included; the size of `text` when it runs to the end.
std::size_t AfterLineEnd(std::string_view text, std::size_t at) {
  const char* const begin = text.data();
  const std::size_t left = text.size() - at;
  const void* const lf = std::memchr(begin + at, '\n', left);
  const std::size_t lf_at = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : text.size();
  const void* const cr = std::memchr(begin + at, '\r', lf_at - at);
  if (cr == nullptr) return lf ? lf_at + 1 : text.size();
  const std::size_t cr_at = static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
  return cr_at + 1 == lf_at ? lf_at + 1 : cr_at + 1;
}

// Cuts `text` into `pieces->size()` pieces, each but the last ending after a
// line end (CR, LF or CR LF), so that every line falls whole into one piece
// (the last pieces may be empty).
void CutIntoPieces(std::string_view text, std::vector<std::string_view>* pieces_out) {
  std::vector<std::string_view>& pieces = *pieces_out;
  const std::size_t parts = pieces.size();
  std::size_t begin = 0;
  for (std::size_t i = 1; i <= parts && begin < text.size(); ++i) {
    const std::size_t end = i < parts ? AfterLineEnd(text, std::max(begin, text.size() * i / parts)) : text.size();
    pieces[i - 1] = text.substr(begin, end - begin);
    begin = end;
  }
}

// Reads `size` bytes at `offset`; false on an error or when the file ends first.
bool ReadAt(int fd, char* data, std::size_t size, std::size_t offset) {
  while (size > 0) {
    const ssize_t n = RetryOnEintr([&] { return ::pread(fd, data, size, static_cast<off_t>(offset)); });
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the open task file `fd`, `size` bytes long, on `parts` threads of
// their own and appends its records as AppendTaskFileRecords does: a start
// unseals every network task's password. Each thread first reads its share
// of the bytes, so the fresh memory they land in is taken on all threads at
// once; once the whole text is in, each reads the records of one piece of it
// (CutIntoPieces). The records are joined in file order, the lines given
// piece by piece. Meanwhile this thread makes the room the records are joined
// into: at a start, fresh memory costs about as much as reading. A part whose
// thread cannot start (a limit on threads) is done on this thread;
// `*on_threads` is set to how many were done on threads of their own. False,
// appending nothing, when the file's size changed while it was read; throws
// std::bad_alloc when memory runs out, on any thread (the caller then drops
// what was appended).
bool ReadTaskFileInParts(int fd, std::size_t size, std::size_t parts, DataProtector& protector,
                         std::vector<QVTaskRecord>* tasks, std::vector<std::string>* list_parts,
                         std::vector<UnreadableLine>* unreadable, std::size_t* on_threads,
                         const std::function<void(std::size_t)>& on_thread) {
  const std::unique_ptr<char[]> bytes(new char[size]);  // left unset: the threads fill it
  std::atomic<bool> whole = true;
  std::atomic<bool> out_of_memory = false;
  std::vector<std::string_view> pieces(parts);
  std::vector<std::vector<QVTaskRecord>> records(parts);
  std::vector<std::string> lines(parts);
  std::vector<std::vector<std::string_view>> skipped(parts);
  std::latch read(static_cast<std::ptrdiff_t>(parts));
  std::latch split(1);
  const auto read_share = [&](std::size_t i) {
    const std::size_t begin = size * i / parts;
    if (!ReadAt(fd, bytes.get() + begin, size * (i + 1) / parts - begin, begin)) whole = false;
    read.count_down();
  };
  const auto read_piece = [&](std::size_t i, bool own_thread) {
    try {
      if (own_thread && on_thread) on_thread(i);
      AppendTaskFileRecords(pieces[i], protector, &records[i], list_parts ? &lines[i] : nullptr, &skipped[i]);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(parts);
  try {
    while (threads.size() < parts) {
      const std::size_t i = threads.size();
      threads.emplace_back([&, i] {
        read_share(i);
        split.wait();
        read_piece(i, true);
      });
    }
  } catch (const std::system_error&) {
    // No more threads (a process limit): this thread does the parts left.
  } catch (const std::bad_alloc&) {
    // Likewise when a thread's own memory cannot be had.
  }
  const std::size_t started = threads.size();
  for (std::size_t i = started; i < parts; ++i) read_share(i);
  read.wait();
  char more = 0;
  const bool same_size = whole && ::pread(fd, &more, 1, static_cast<off_t>(size)) == 0;
  const std::string_view text(bytes.get(), size);
  if (same_size) CutIntoPieces(text, &pieces);  // else every thread reads nothing
  split.count_down();
  // The room, touched now, while the pieces are read.
  const std::size_t first = tasks->size();
  try {
    if (same_size) tasks->resize(first + KeptLinesBound(text));
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  for (std::size_t i = started; i < parts; ++i) read_piece(i, false);
  for (std::thread& thread : threads) thread.join();
  if (out_of_memory) {
    tasks->resize(first);
    throw std::bad_alloc();
  }
  if (!same_size) return false;
  *on_threads = started;

  std::size_t at = first;
  for (auto& part : records) {
    for (QVTaskRecord& record : part) {
      if (at < tasks->size()) {
        (*tasks)[at] = std::move(record);
      } else {
        tasks->push_back(std::move(record));  // lines ended by a lone CR
      }
      ++at;
    }
  }
  tasks->resize(at);
  if (list_parts) std::move(lines.begin(), lines.end(), std::back_inserter(*list_parts));
  if (unreadable) {
    std::vector<std::string_view> all;
    for (const auto& part : skipped) all.insert(all.end(), part.begin(), part.end());
    *unreadable = NumberLines(text, all);
  }
  return true;
}

}  // namespace

std::vector<QVTaskRecord> ParseTaskFile(std::string_view text, DataProtector& protector,
                                        std::vector<UnreadableLine>* unreadable) {
  std::vector<QVTaskRecord> tasks;
  std::vector<std::string_view> skipped;
  AppendTaskFileRecords(text, protector, &tasks, nullptr, &skipped);
  if (unreadable) *unreadable = NumberLines(text, skipped);
  return tasks;
}

bool TaskFileText(const std::vector<QVTaskRecord>& tasks, DataProtector& protector,
                  std::string* text, std::string* error, const std::vector<UnreadableLine>& kept) {
  // Passwords first: each one sealed at most once per change, and the
  // text's size known before a byte of it is written. `sealed_at` keeps
  // where each task's password field stands when it is written sealed.
  struct FieldAt {
    bool sealed = false;
    std::size_t begin = 0, end = 0;
  };
  std::vector<FieldAt> sealed_at(tasks.size());
  // One key for the whole save, read when the first password is sealed.
  DataProtector::Sealing sealing(protector);
  std::size_t size = 0;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const QVTaskRecord& record = tasks[i];
    size += TaskLineSizeBound(record) + 2;
    std::size_t begin = 0, end = 0;
    if (record.Action != 1 || !FindField(record.Params, kPasswordParam, &begin, &end)) continue;
    const std::string_view field = std::string_view(record.Params).substr(begin, end - begin);
    // Every password is sealed, whatever its text; one that this machine
    // could not unseal at load is kept sealed as it was, until it is changed.
    SealedPassword& sealed = record.Sealed;
    const bool kept = sealed.cannot_unseal ? field == sealed.sealed_field
                                           : !sealed.sealed_field.empty() && field == sealed.plain_field;
    if (!kept) {
      std::string protected_text;
      if (!sealing.Protect(ExtractField(field, 1), &protected_text, error)) return false;
      sealed.plain_field.assign(field);
      sealed.sealed_field = EscapeField(protected_text);
      sealed.cannot_unseal = false;
    }
    size += sealed.sealed_field.size();
    sealed_at[i] = {true, begin, end};
  }
  for (const UnreadableLine& line : kept) size += line.text.size() + 2;

  std::string out(size, '\0');
  char* at = out.data();
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const QVTaskRecord& record = tasks[i];
    const std::string& params = record.Params;
    at = WriteTaskLineHead(record, at);
    const auto [sealed, begin, end] = sealed_at[i];
    if (sealed) {
      at = std::copy(params.begin(), params.begin() + begin, at);
      at = std::copy(record.Sealed.sealed_field.begin(), record.Sealed.sealed_field.end(), at);
      at = std::copy(params.begin() + end, params.end(), at);
    } else {
      at = std::copy(params.begin(), params.end(), at);
    }
    *at++ = '\r';
    *at++ = '\n';
  }
  for (const UnreadableLine& line : kept) {
    at = std::copy(line.text.begin(), line.text.end(), at);
    *at++ = '\r';
    *at++ = '\n';
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
  *text = std::move(out);
  return true;
}

bool LoadTaskFile(const std::string& path, DataProtector& protector, std::vector<QVTaskRecord>* tasks,
                  bool* any_active, std::string* error, std::vector<std::string>* list_parts,
                  std::vector<UnreadableLine>* unreadable, TaskFileParts* load_parts) {
  int fd = -1;
  std::size_t size = 0;
  switch (OpenDataFile(path, &fd, &size, error)) {
    case DataFileRead::kMissing: return true;
    case DataFileRead::kFailed: return false;
    case DataFileRead::kRead: break;
  }
  const std::size_t first = tasks->size();
  const std::size_t first_part = list_parts ? list_parts->size() : 0;
  const std::size_t parts = load_parts && load_parts->parts > 0 ? load_parts->parts : PartsFor(size);
  std::size_t on_threads = 0;
  bool read = false;
  // Without a key nothing is unsealed, and nothing may be read on two
  // threads; a file that changed while it was read in parts is read again.
  if (parts >= 2 && protector.ReadKey()) {
    try {
      read = ReadTaskFileInParts(fd, size, parts, protector, tasks, list_parts, unreadable, &on_threads,
                                 load_parts ? load_parts->on_thread : nullptr);
    } catch (const std::bad_alloc&) {
      // Each thread takes memory of its own (an allocator arena): what does
      // not fit in parts may still fit on this thread alone.
      tasks->resize(first);
      if (list_parts) list_parts->resize(first_part);
      on_threads = 0;
    }
  }
  try {
    if (!read) {
      std::string text;
      if (::lseek(fd, 0, SEEK_SET) != 0 || !ReadOpenDataFile(fd, size, path, &text, error)) {
        if (error && error->empty()) *error = "cannot read " + Shown(path);
        ::close(fd);
        return false;
      }
      std::string lines;
      std::vector<std::string_view> skipped;
      AppendTaskFileRecords(text, protector, tasks, list_parts ? &lines : nullptr, &skipped);
      if (list_parts) list_parts->push_back(std::move(lines));
      if (unreadable) *unreadable = NumberLines(text, skipped);
    }
  } catch (const std::bad_alloc&) {
    ::close(fd);
    tasks->resize(first);
    if (list_parts) list_parts->resize(first_part);
    if (error) *error = NoRoomToRead(path);
    return false;
  }
  if (load_parts) load_parts->read_on_threads = on_threads;
  ::close(fd);
  if (any_active) {
    for (std::size_t i = first; i < tasks->size(); ++i) {
      if ((*tasks)[i].Active) *any_active = true;
    }
  }
  return true;
}

bool SaveTaskFile(const std::string& path, const std::vector<QVTaskRecord>& tasks,
                  DataProtector& protector, std::string* error, const std::vector<UnreadableLine>& kept) {
  std::string text;
  return TaskFileText(tasks, protector, &text, error, kept) &&
         WriteFileAtomically(path, text, error, 0644);
}

}  // namespace qv
