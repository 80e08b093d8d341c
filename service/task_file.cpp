#include "service/task_file.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include "components/record_line.h"
#include "platform/atomic_file.h"
#include "service/data_file.h"

namespace qv {
namespace {

// Appends the records of a task file's text to `*tasks`, the passwords this
// machine can unprotect made plain, each remembered with its protected form.
void AppendTaskFileRecords(std::string_view text, DataProtector& protector, std::vector<QVTaskRecord>* tasks) {
  std::string plain;
  ForEachDataFileLine(text, [&](std::string_view line) {
    QVTaskRecord record = ReadTaskRecord(line, 1);
    std::size_t begin = 0, end = 0;
    if (record.Action == 1 && FindField(record.Params, kPasswordParam, &begin, &end)) {
      const std::string_view raw = std::string_view(record.Params).substr(begin, end - begin);
      // A protected text is written without escapes: its raw field is itself.
      const bool escaped = raw.find('\\') != std::string_view::npos;
      std::string unescaped;
      if (escaped) unescaped = ExtractField(raw, 1);
      const std::string_view stored = escaped ? std::string_view(unescaped) : raw;
      if (DataProtector::IsProtected(stored) && protector.Unprotect(stored, &plain)) {
        SealedPassword sealed{EscapeField(plain), escaped ? EscapeField(stored) : std::string(raw)};
        record.Params.replace(begin, end - begin, sealed.plain_field);
        record.Sealed = std::move(sealed);
      }
    }
    tasks->push_back(std::move(record));
  });
}

// AppendTaskFileRecords over a long text, its parts on several threads: a
// start unseals every network task's password. Each part ends after a line
// break, so every line falls whole into one part, and the parts' records are
// joined in file order.
void AppendTaskFileRecordsInParts(std::string_view text, DataProtector& protector,
                                  std::vector<QVTaskRecord>* tasks) {
  constexpr std::size_t kPartBytes = 64 * 1024;
  constexpr unsigned kMaxParts = 4;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t parts =
      std::min<std::size_t>({text.size() / kPartBytes + 1, cores, kMaxParts});
  // Without a key nothing is unsealed, and nothing may be read on two threads.
  if (parts < 2 || !protector.ReadKey()) {
    AppendTaskFileRecords(text, protector, tasks);
    return;
  }
  // Lines end at the first zero byte, as ForEachDataFileLine reads them.
  const std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  for (std::size_t i = 1; i <= parts && begin < text.size(); ++i) {
    std::size_t end = text.size();
    if (i < parts) {
      end = text.find('\n', std::max(begin, text.size() * i / parts));
      end = end == std::string_view::npos ? text.size() : end + 1;
    }
    pieces.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  std::vector<std::vector<QVTaskRecord>> records(pieces.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    threads.emplace_back([&, i] { AppendTaskFileRecords(pieces[i], protector, &records[i]); });
  }
  AppendTaskFileRecords(pieces[0], protector, &records[0]);
  for (std::thread& thread : threads) thread.join();
  std::size_t count = tasks->size();
  for (const auto& part : records) count += part.size();
  tasks->reserve(count);
  for (auto& part : records) std::move(part.begin(), part.end(), std::back_inserter(*tasks));
}

// Whether the raw password field reads as a protected text.
bool FieldIsProtected(std::string_view raw_field) {
  if (raw_field.find('\\') == std::string_view::npos) return DataProtector::IsProtected(raw_field);
  return DataProtector::IsProtected(ExtractField(raw_field, 1));
}

}  // namespace

std::vector<QVTaskRecord> ParseTaskFile(std::string_view text, DataProtector& protector) {
  std::vector<QVTaskRecord> tasks;
  AppendTaskFileRecords(text, protector, &tasks);
  return tasks;
}

bool TaskFileText(const std::vector<QVTaskRecord>& tasks, DataProtector& protector,
                  std::string* text, std::string* error) {
  // Passwords first: each one sealed at most once per change, and the
  // text's size known before a byte of it is written. `sealed_at` keeps
  // where each task's password field stands when it is written sealed.
  struct FieldAt {
    bool sealed = false;
    std::size_t begin = 0, end = 0;
  };
  std::vector<FieldAt> sealed_at(tasks.size());
  std::size_t size = 0;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const QVTaskRecord& record = tasks[i];
    size += TaskLineSizeBound(record) + 2;
    std::size_t begin = 0, end = 0;
    if (record.Action != 1 || !FindField(record.Params, kPasswordParam, &begin, &end)) continue;
    const std::string_view field = std::string_view(record.Params).substr(begin, end - begin);
    // A field still protected is one this machine could not unprotect:
    // written back as it came, never sealed a second time.
    if (FieldIsProtected(field)) continue;
    SealedPassword& sealed = record.Sealed;
    if (sealed.sealed_field.empty() || sealed.plain_field != field) {
      std::string protected_text;
      if (!protector.Protect(ExtractField(field, 1), &protected_text, error)) return false;
      sealed.plain_field.assign(field);
      sealed.sealed_field = EscapeField(protected_text);
    }
    size += sealed.sealed_field.size();
    sealed_at[i] = {true, begin, end};
  }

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
  out.resize(static_cast<std::size_t>(at - out.data()));
  *text = std::move(out);
  return true;
}

bool LoadTaskFile(const std::string& path, DataProtector& protector,
                  std::vector<QVTaskRecord>* tasks, bool* any_active, std::string* error) {
  std::string text;
  switch (ReadDataFile(path, &text, error)) {
    case DataFileRead::kMissing: return true;
    case DataFileRead::kFailed: return false;
    case DataFileRead::kRead: break;
  }
  const std::size_t first = tasks->size();
  AppendTaskFileRecordsInParts(text, protector, tasks);
  if (any_active) {
    for (std::size_t i = first; i < tasks->size(); ++i) {
      if ((*tasks)[i].Active) *any_active = true;
    }
  }
  return true;
}

bool SaveTaskFile(const std::string& path, const std::vector<QVTaskRecord>& tasks,
                  DataProtector& protector, std::string* error) {
  std::string text;
  return TaskFileText(tasks, protector, &text, error) &&
         WriteFileAtomically(path, text, error, 0644);
}

}  // namespace qv
