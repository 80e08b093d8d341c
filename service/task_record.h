// One scheduled task and its text form, the task line, shared by the task
// file and the pipe commands:
//   Active,Action,Period,Year,Month,Day,Hour,Minute,ComputerRestart,Description,Params...
// Params is the action's own fields, already escaped and joined by ",", kept
// exactly as it came. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "components/record_line.h"  // ParamTail

namespace qv {

// The protected form of a network task's password, kept beside the record by
// the task file so that a save seals only a password that changed. It holds
// for as long as the password field of Params still reads `plain_field`.
// A password this machine could not unseal (sealed under another key) stays
// sealed in Params: the field is its sealed form, and it is written back as
// it stands. Never part of a record's value: records compare equal whatever
// it holds.
struct SealedPassword {
  std::string plain_field;   // the password field as it stood, escaped
  std::string sealed_field;  // its protected form, escaped; empty: none yet
  bool cannot_unseal = false;  // the field was left sealed: plain_field is sealed_field

  bool operator==(const SealedPassword&) const { return true; }
};

struct QVTaskRecord {
  bool Active = false;           // scheduled; an inactive task never runs
  std::uint16_t Action = 1;      // 1 network restart, 2 serial restart, other: computer
  std::uint16_t Period = 1;      // 1 daily, 2 weekly, 3 monthly, other: once on a date
  std::uint16_t Year = 2010;
  std::uint16_t Month = 1;
  std::uint16_t Day = 1;         // weekly: weekday 0 = Sunday .. 6; else day of month
  std::uint16_t Hour = 1;
  std::uint16_t Minute = 1;
  bool ComputerRestart = false;  // computer task: restart (true) or turn off
  std::string Description;       // plain
  std::string Params;            // escaped fields joined by ","; the password in plain
  mutable SealedPassword Sealed{};  // kept by the task file (see SealedPassword)

  bool operator==(const QVTaskRecord&) const = default;
};

// Field 5 of a network task's Params holds the device password.
inline constexpr int kPasswordParam = 5;

// The task line of `record`: the nine numbers, the escaped description and
// Params appended unchanged (so an empty Params leaves a final ",").
std::string TaskLine(const QVTaskRecord& record);

// Appends the task line of `record` up to and with the "," before Params
// (what TaskLine gives, less Params) to `*out`.
void AppendTaskLineHead(const QVTaskRecord& record, std::string* out);

// Appends the task line of `record` and CR LF to `*out`: one line of the
// task list as the pipe sends it.
void AppendTaskListLine(const QVTaskRecord& record, std::string* out);

// At least the length of the task line of `record`, for sizing a buffer.
std::size_t TaskLineSizeBound(const QVTaskRecord& record);

// Writes what AppendTaskLineHead appends at `out`, which has room for
// TaskLineSizeBound(record) bytes, and returns the end of what it wrote.
char* WriteTaskLineHead(const QVTaskRecord& record, char* out);

// `text` read as a signed 32-bit decimal number (an optional sign, then
// digits, nothing else); `fallback` when it is not one.
std::int32_t NumberOr(std::string_view text, std::int32_t fallback);

// A record read from `line` whose Active field is field `first` (1 for a task
// line; the commands that carry a name and an index before the task give 2
// or 3). Fields that are missing or not numbers take the defaults of
// QVTaskRecord; 16-bit fields keep the low 16 bits of the number read.
// Params is ParamTail(line, first + 10), except that a raw CR or LF in it
// (a command may carry one) is stored as its escape: the fields read the
// same and the task stays one line. With `whole`, sets it to whether the
// line holds all ten fields before Params.
QVTaskRecord ReadTaskRecord(std::string_view line, int first = 1, bool* whole = nullptr);

// `fields` with field n (from 1) replaced by `escaped_value`; the other
// fields keep their exact text. Unchanged when there is no field n.
std::string ReplaceField(std::string_view fields, int n, std::string_view escaped_value);

}  // namespace qv
