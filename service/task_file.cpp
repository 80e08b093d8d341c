#include "service/task_file.h"

#include "components/record_line.h"
#include "platform/atomic_file.h"
#include "service/data_file.h"

namespace qv {
std::vector<QVTaskRecord> ParseTaskFile(std::string_view text, DataProtector& protector) {
  std::vector<QVTaskRecord> tasks;
  for (const std::string& line : SplitDataFileLines(text)) {
    QVTaskRecord record = ReadTaskRecord(line, 1);
    if (record.Action == 1) {
      const std::string stored = ExtractField(record.Params, kPasswordParam);
      std::string plain;
      if (DataProtector::IsProtected(stored) && protector.Unprotect(stored, &plain)) {
        record.Params = ReplaceField(record.Params, kPasswordParam, EscapeField(plain));
      }
    }
    tasks.push_back(std::move(record));
  }
  return tasks;
}

bool TaskFileText(const std::vector<QVTaskRecord>& tasks, DataProtector& protector,
                  std::string* text, std::string* error) {
  std::string out;
  for (const QVTaskRecord& record : tasks) {
    QVTaskRecord stored = record;
    if (record.Action == 1 && CountFields(record.Params) >= kPasswordParam) {
      const std::string password = ExtractField(record.Params, kPasswordParam);
      // A field still protected is one this machine could not unprotect:
      // written back as it came, never sealed a second time.
      if (!DataProtector::IsProtected(password)) {
        std::string sealed;
        if (!protector.Protect(password, &sealed, error)) return false;
        stored.Params = ReplaceField(record.Params, kPasswordParam, EscapeField(sealed));
      }
    }
    out += TaskLine(stored);
    out += "\r\n";
  }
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
  for (QVTaskRecord& record : ParseTaskFile(text, protector)) {
    if (record.Active && any_active) *any_active = true;
    tasks->push_back(std::move(record));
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
