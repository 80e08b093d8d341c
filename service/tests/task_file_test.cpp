#include "service/task_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "components/record_line.h"
#include "service/task_record.h"
#include "testing/address_sanitizer.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"
#include "testing/unused_account.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using namespace std::string_literals;

TEST(ReadTaskRecordTest, NumbersDefaultsAndLow16Bits) {
  struct Case {
    std::string line;
    QVTaskRecord want;
  };
  const Case cases[] = {
      {"01,1,1,2010,1,1,1,1,1,d,", {true, 1, 1, 2010, 1, 1, 1, 1, true, "d", ""}},
      {"2,2,2,0,0,1,4,30,2,d,", {false, 2, 2, 0, 0, 1, 4, 30, false, "d", ""}},
      {"yes,word,x,y,z,,-,+,one,d,", {false, 1, 1, 2010, 1, 1, 1, 1, false, "d", ""}},
      {",3,4,65537,12,31,23,59,0,Year end,", {false, 3, 4, 1, 12, 31, 23, 59, false, "Year end", ""}},
      {"1,-1,+3,4294967297,1,1,1,1,0,d,", {true, 65535, 3, 2010, 1, 1, 1, 1, false, "d", ""}},
      {"1,3", {true, 3, 1, 2010, 1, 1, 1, 1, false, "", ""}},
      {"1,2,2,0,0,1,4,30,0,Switch\\, rack 2,0,9600,8,0,0,enable,reload",
       {true, 2, 2, 0, 0, 1, 4, 30, false, "Switch, rack 2", "0,9600,8,0,0,enable,reload"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadTaskRecord(c.line), c.want) << c.line;
  // The commands carry the task after a name (and an index).
  EXPECT_EQ(ReadTaskRecord("AddTask,1,3,4,2010,12,31,23,59,1,Year end,", 2),
            (QVTaskRecord{true, 3, 4, 2010, 12, 31, 23, 59, true, "Year end", ""}));
}

TEST(TaskLineTest, WritesSixteenBitValuesAndKeepsParamsUnchanged) {
  EXPECT_EQ(TaskLine(ReadTaskRecord(",3,4,65537,12,31,23,59,0,Year end,")),
            "0,3,4,1,12,31,23,59,0,Year end,");
  for (const std::string line : {"1,2,2,0,0,1,4,30,0,Switch\\, rack 2,0,9600,8,0,0,enable,,reload",
                                 "0,3,4,2010,12,31,23,59,0,Year end,",
                                 "1,1,1,2010,1,1,1,1,0,a\\\\b\\tc,M\\,1,h, 80 ,u,p\\,w"}) {
    EXPECT_EQ(TaskLine(ReadTaskRecord(line)), line);
  }
  EXPECT_EQ(TaskLine(ReadTaskRecord("0,3,4,2010,12,31,23,59,0,Year end")),
            "0,3,4,2010,12,31,23,59,0,Year end,")
      << "a ten-field line gets its empty tail";
}

TEST(ReplaceFieldTest, ReplacesOneFieldKeepingTheOthersExactly) {
  EXPECT_EQ(ReplaceField("a,b\\,c,d", 2, "X"), "a,X,d");
  EXPECT_EQ(ReplaceField("a,b,c,d,e", 5, "X"), "a,b,c,d,X");
  EXPECT_EQ(ReplaceField("a,b,c,d,e,f", 5, "X"), "a,b,c,d,X,f");
  EXPECT_EQ(ReplaceField("a,,,,", 5, "X"), "a,,,,X");
  EXPECT_EQ(ReplaceField("a,b,c", 5, "X"), "a,b,c");
  EXPECT_EQ(ReplaceField("", 1, "X"), "X");
}

// `count` tasks, network and computer in turn, each named by its number;
// long enough (6000) to be read in several parts. `password` (escaped as in
// a task line) and the number make each network task's password.
std::vector<QVTaskRecord> LongTaskList(int count, const std::string& password = "pass ") {
  std::vector<QVTaskRecord> tasks;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    tasks.push_back(ReadTaskRecord(i % 2 == 0 ? "1,1,1,2010,1,1,4,30,0,Router " + n +
                                                    ",Any Router,192.168.1.1,80,admin," + password + n
                                              : "0,3,1,2010,1,1,2,0,1,Computer " + n + ","));
  }
  return tasks;
}

// A task folder with its own machine key.
class TaskFileTest : public ::testing::Test {
 protected:
  std::string TaskFile() const { return dir_.File("Task.qvt"); }
  std::vector<QVTaskRecord> Load(bool* any_active = nullptr) {
    std::vector<QVTaskRecord> tasks;
    std::string error;
    EXPECT_TRUE(LoadTaskFile(TaskFile(), protector_, &tasks, any_active, &error)) << error;
    return tasks;
  }
  void Save(const std::vector<QVTaskRecord>& tasks) {
    std::string error;
    ASSERT_TRUE(SaveTaskFile(TaskFile(), tasks, protector_, &error)) << error;
  }

  TempDir dir_;
  DataProtector protector_{dir_.File("key/machine.key")};
};

TEST_F(TaskFileTest, ReadsTrimmedLinesSkipsBlankOnesAndReadsOnAfterAZeroByte) {
  WriteFile(TaskFile(),
            "\r\n  0,3,4,2010,12,31,23,59,0,Year end,  \r\n\t\r\n"
                        "1,2,2,0,0,1,4,30,0,Switch\\, rack 2,0,9600,8,0,0,enable,,reload\r"
                        "0,3,1,2010,1,1,2,0,1,lone lf\n\n"
                        "0,3,1,2010,1,1,3,0,1,after zero\0"
            "0,3,1,2010,1,1,4,0,1,hidden\r\n"
            "0,3,1,2010,1,1,5,0,1,next line\r\n"s);
  bool any_active = false;
  const std::vector<QVTaskRecord> tasks = Load(&any_active);
  ASSERT_EQ(tasks.size(), 4u);
  EXPECT_TRUE(any_active);
  EXPECT_EQ(tasks[0].Description, "Year end");
  EXPECT_EQ(tasks[0].Params, "");
  EXPECT_EQ(tasks[1].Description, "Switch, rack 2");
  EXPECT_EQ(tasks[1].Params, "0,9600,8,0,0,enable,,reload");
  EXPECT_EQ(tasks[2].Description, "lone lf");
  EXPECT_EQ(tasks[3].Description, "next line") << "a zero byte hides only its own line";

  Save(tasks);
  EXPECT_EQ(ReadFile(TaskFile()),
            "0,3,4,2010,12,31,23,59,0,Year end,\r\n"
            "1,2,2,0,0,1,4,30,0,Switch\\, rack 2,0,9600,8,0,0,enable,,reload\r\n"
            "0,3,1,2010,1,1,2,0,1,lone lf,\r\n"
            "0,3,1,2010,1,1,5,0,1,next line,\r\n");
}

TEST_F(TaskFileTest, LongFileLoadsEveryLineOnceInOrderWithItsPasswordOpened) {
  // Long enough to be read in several parts; mixed line breaks, a zero byte
  // near the end and passwords sealed by a save.
  const std::vector<QVTaskRecord> saved = LongTaskList(6000, "pass\\, ");
  Save(saved);
  std::string text = ReadFile(TaskFile());
  for (std::size_t at = text.find("\r\n"); at != std::string::npos && at < text.size() / 2;
       at = text.find("\r\n", at + 5000)) {
    text.erase(at + 1, 1);  // a lone CR here and there
  }
  WriteFile(TaskFile(), text + "\0"s + "0,3,1,2010,1,1,3,0,1,hidden\r\n");
  std::vector<QVTaskRecord> loaded;
  std::vector<std::string> list_parts;
  std::string error;
  TaskFileParts parts;
  parts.parts = 4;
  ASSERT_TRUE(LoadTaskFile(TaskFile(), protector_, &loaded, nullptr, &error, &list_parts, nullptr, &parts)) << error;
  EXPECT_EQ(parts.read_on_threads, 4u) << "read in parts, whatever the machine's processors";
  ASSERT_EQ(loaded.size(), saved.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    ASSERT_EQ(loaded[i], saved[i]) << "task " << i;
  }
  EXPECT_EQ(ExtractField(loaded[6].Params, kPasswordParam), "pass, 6");
  EXPECT_EQ(ParseTaskFile(text, protector_), loaded);
  // The list lines made as the file was read are those of the tasks read.
  std::string expected_lines;
  for (const QVTaskRecord& task : saved) AppendTaskListLine(task, &expected_lines);
  std::string lines;
  for (const std::string& part : list_parts) lines += part;
  EXPECT_EQ(lines, expected_lines);
}

// A line that cannot be read (cut short of the ten fields before Params, or
// holding a zero byte) is never run and never lost: it stays out of the
// list, and a save writes it back as it was, after the readable lines. The
// same whether the file is read on one thread or, long and with a key, in
// parts.
TEST_F(TaskFileTest, UnreadableLinesStayOutOfTheListAndEverySaveKeepsThem) {
  const std::string damaged[] = {
      "1,3",                                         // cut after its second field
      "1,3,1,2010,1,1,4,30,0",                       // nine fields
      "  1,3,1,2010,1,1,4,30,1,zero\0inside,  "s,    // kept untrimmed, as it was
      "0,3,1,2010,1,1,3,0,1,zero at the end,\0"s,
      "\0"s,
  };
  std::string created, error;
  ASSERT_TRUE(protector_.Protect("x", &created, &error)) << error;  // the key: long files load in parts
  for (const int filler : {3, 6000}) {
    SCOPED_TRACE(filler);
    std::string file;
    std::vector<std::string> kept_lines;  // as the save writes them
    std::vector<UnreadableLine> want_unreadable;
    std::size_t number = 0;
    const char* const ends[] = {"\r\n", "\n", "\r"};
    for (int i = 0; i < filler; ++i) {
      const std::string line = "0,3,1,2010,1,1,4,0,1,Task " + std::to_string(i) + ",";
      file += line + ends[i % 3];
      kept_lines.push_back(line);
      ++number;
      if (i % (filler / 3 + 1) == 0) {
        file += "\r\n";  // a blank line, skipped but counted
        ++number;
      }
      // The damaged lines spread over the file, in their order.
      for (std::size_t d = 0; d < std::size(damaged); ++d) {
        if (d * static_cast<std::size_t>(filler) / std::size(damaged) != static_cast<std::size_t>(i)) continue;
        file += damaged[d] + "\r\n";
        want_unreadable.push_back({++number, damaged[d]});
      }
    }
    ASSERT_EQ(want_unreadable.size(), std::size(damaged));
    file += "0,3,4,2010,12,31,23,59,0,ten fields";  // read leniently, no line end
    kept_lines.push_back("0,3,4,2010,12,31,23,59,0,ten fields,");
    WriteFile(TaskFile(), file);

    std::vector<QVTaskRecord> tasks;
    std::vector<UnreadableLine> unreadable;
    bool any_active = false;
    TaskFileParts parts;
    parts.parts = filler > 3 ? 4 : 1;
    ASSERT_TRUE(LoadTaskFile(TaskFile(), protector_, &tasks, &any_active, &error, nullptr, &unreadable, &parts))
        << error;
    EXPECT_EQ(parts.read_on_threads, filler > 3 ? 4u : 0u);
    EXPECT_FALSE(any_active) << "no line cut short reads as an active task";
    ASSERT_EQ(tasks.size(), kept_lines.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) ASSERT_EQ(TaskLine(tasks[i]), kept_lines[i]) << i;
    EXPECT_EQ(unreadable, want_unreadable);
    std::vector<UnreadableLine> parsed;
    EXPECT_EQ(ParseTaskFile(file, protector_, &parsed), tasks);
    EXPECT_EQ(parsed, want_unreadable);

    // Saved with one task fewer, then loaded and saved again: the damaged
    // lines follow the readable ones, in their order, byte for byte.
    tasks.erase(tasks.begin());
    kept_lines.erase(kept_lines.begin());
    std::string want_file;
    for (const std::string& line : kept_lines) want_file += line + "\r\n";
    for (const std::string& line : damaged) want_file += line + "\r\n";
    for (int save = 0; save < 2; ++save) {
      ASSERT_TRUE(SaveTaskFile(TaskFile(), tasks, protector_, &error, unreadable)) << error;
      ASSERT_EQ(ReadFile(TaskFile()), want_file) << "save " << save;
      tasks.clear();
      ASSERT_TRUE(LoadTaskFile(TaskFile(), protector_, &tasks, nullptr, &error, nullptr, &unreadable)) << error;
      ASSERT_EQ(tasks.size(), kept_lines.size());
      ASSERT_EQ(unreadable.size(), std::size(damaged));
      EXPECT_EQ(unreadable.front().number, kept_lines.size() + 1);
    }
  }
}

// Runs `body` in a child process, so that the limits it sets stay there;
// the child's exit code, or minus the signal that ended it.
int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);  // else the child's copy of the buffered output is written twice
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1000;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The address space this process takes now.
std::size_t AddressSpace() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Line breaks that hold no task take no room: a file of 8 MiB of them loads
// within a small share of the memory a record per line break would need
// (about 1.2 GB), however many threads read it.
TEST_F(TaskFileTest, LoadOfLineBreaksTakesNoRoomForThem) {
  if (testing::kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than a limit allows";
  }
  std::string created, error;
  ASSERT_TRUE(protector_.Protect("x", &created, &error)) << error;  // the key: read in parts
  for (const std::string unit : {"\n", "\r\n", " \r\n"}) {
    std::string text;
    while (text.size() < (8u << 20)) text += unit;
    WriteFile(TaskFile(), text + "0,3,1,2010,1,1,4,0,1,the one task,\r\n");
    const int code = InChild([&] {
      const rlimit limit{AddressSpace() + (256u << 20), RLIM_INFINITY};
      if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
      std::vector<QVTaskRecord> tasks;
      std::string load_error;
      TaskFileParts parts;
      parts.parts = 4;
      if (!LoadTaskFile(TaskFile(), protector_, &tasks, nullptr, &load_error, nullptr, nullptr, &parts)) return 3;
      if (parts.read_on_threads != 4) return 5;
      return tasks.size() == 1 && tasks[0].Description == "the one task" ? 0 : 4;
    });
    EXPECT_EQ(code, 0) << "line breaks of " << unit.size() << " bytes";
  }
}

// Under a limit on threads a long file still loads whole and in order, the
// parts whose threads cannot start read on the calling thread. The limit
// counts the threads of a user (root has none), so the child runs as a user
// of its own that owns no other process.
TEST_F(TaskFileTest, ThreadsThatCannotStartLeaveTheirPartsToTheCaller) {
  const std::vector<QVTaskRecord> saved = LongTaskList(6000);
  Save(saved);
  ASSERT_GT(fs::file_size(TaskFile()), 192u * 1024) << "long enough for four parts";
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(TaskFile(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
  ASSERT_TRUE(protector_.ReadKey());  // read as root; the child then leaves root
  const uid_t user = testing::UnusedUid();
  for (const rlim_t threads : {1, 2, 3, 4}) {
    const int code = InChild([&] {
      const rlimit limit{threads, threads};
      if (setrlimit(RLIMIT_NPROC, &limit) != 0) return 2;
      const bool own_user = getuid() == 0;  // else other processes of this user count too
      if (own_user && (setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)) return 3;
      std::vector<QVTaskRecord> tasks;
      std::string load_error;
      TaskFileParts parts;
      parts.parts = 4;
      if (!LoadTaskFile(TaskFile(), protector_, &tasks, nullptr, &load_error, nullptr, nullptr, &parts)) return 4;
      // The limit counts this process too: one thread fewer than it allows.
      if (own_user && parts.read_on_threads != static_cast<std::size_t>(threads) - 1) return 6;
      return tasks == saved ? 0 : 5;
    });
    EXPECT_EQ(code, 0) << "limit of " << threads << " threads";
  }
}

// Each thread takes memory of its own (an allocator arena), so parts may run
// out of memory where one thread would not: a part that cannot be allocated
// leaves the whole file to the calling thread, which loads it as ever. The
// failure is made on one part's thread, on each in turn, and on all.
TEST_F(TaskFileTest, PartThatRunsOutOfMemoryLeavesTheFileToTheCallingThread) {
  const std::vector<QVTaskRecord> saved = LongTaskList(6000);
  Save(saved);
  WriteFile(TaskFile(), ReadFile(TaskFile()) + "1,3\r\n");
  std::string expected_lines;
  for (const QVTaskRecord& task : saved) AppendTaskListLine(task, &expected_lines);
  const std::vector<UnreadableLine> expected_unreadable = {{saved.size() + 1, "1,3"}};
  for (const int failing : {-1, 0, 1, 2, 3, 4}) {  // -1: none; 4: every part
    SCOPED_TRACE(failing);
    std::vector<QVTaskRecord> tasks = {ReadTaskRecord("0,3,1,2010,1,1,2,0,1,already there,")};
    std::vector<std::string> list_parts = {"before"};
    std::vector<UnreadableLine> unreadable;
    std::string error;
    TaskFileParts parts;
    parts.parts = 4;
    parts.on_thread = [failing](std::size_t part) {
      if (failing == 4 || static_cast<int>(part) == failing) throw std::bad_alloc();
    };
    ASSERT_TRUE(LoadTaskFile(TaskFile(), protector_, &tasks, nullptr, &error, &list_parts, &unreadable, &parts))
        << error;
    EXPECT_EQ(parts.read_on_threads, failing < 0 ? 4u : 0u);
    ASSERT_EQ(tasks.size(), saved.size() + 1);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), tasks.begin() + 1)) << "each task once, in order";
    std::string lines;
    for (std::size_t i = 1; i < list_parts.size(); ++i) lines += list_parts[i];
    EXPECT_EQ(list_parts.front(), "before");
    EXPECT_EQ(lines, expected_lines);
    EXPECT_EQ(unreadable, expected_unreadable);
  }
}

TEST_F(TaskFileTest, MissingFileIsAnEmptyListAndIsNotCreated) {
  bool any_active = false;
  EXPECT_TRUE(Load(&any_active).empty());
  EXPECT_FALSE(any_active);
  EXPECT_FALSE(fs::exists(TaskFile()));
}

TEST_F(TaskFileTest, OnlyInactiveTasksReportNoneActive) {
  WriteFile(TaskFile(), "0,3,4,2010,12,31,23,59,0,a,\r\n2,3,4,2010,12,31,23,59,0,b,\r\n");
  bool any_active = false;
  EXPECT_EQ(Load(&any_active).size(), 2u);
  EXPECT_FALSE(any_active);
}

TEST_F(TaskFileTest, UnreadableFileFailsTheLoad) {
  fs::create_directory(TaskFile());
  std::vector<QVTaskRecord> tasks;
  std::string error;
  EXPECT_FALSE(LoadTaskFile(TaskFile(), protector_, &tasks, nullptr, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(TaskFileTest, EmptyListGivesAnEmptyFileThatLoadsEmpty) {
  WriteFile(TaskFile(), "0,3,4,2010,12,31,23,59,0,old,\r\n");
  Save({});
  ASSERT_TRUE(fs::exists(TaskFile()));
  EXPECT_EQ(fs::file_size(TaskFile()), 0u);
  EXPECT_TRUE(Load().empty());
}

TEST_F(TaskFileTest, NetworkPasswordIsStoredProtectedAndReadBackPlain) {
  // A file written without protection: the password is plain.
  const std::string plain_line = "1,1,1,2010,1,1,4,0,0,Gateway,Office\\, 2F,127.0.0.1,80,admin,p\\,w\\\\rd";
  WriteFile(TaskFile(), plain_line + "\r\n0,3,4,2010,12,31,23,59,0,Computer,\r\n");
  std::vector<QVTaskRecord> tasks = Load();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(ExtractField(tasks[0].Params, 5), "p,w\\rd");

  Save(tasks);
  const std::string file = ReadFile(TaskFile());
  EXPECT_EQ(file.find("p\\,w"), std::string::npos) << "password in the clear: " << file;
  const std::string saved_line = file.substr(0, file.find("\r\n"));
  const std::string saved_params = ParamTail(saved_line, 11);
  EXPECT_TRUE(saved_params.starts_with("Office\\, 2F,127.0.0.1,80,admin,qvp1:")) << saved_params;
  EXPECT_NE(file.find("\r\n0,3,4,2010,12,31,23,59,0,Computer,\r\n"), std::string::npos);

  const std::vector<QVTaskRecord> again = Load();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(TaskLine(again[0]), plain_line) << "in memory the line is as it was, password plain";
  EXPECT_EQ(again[1], tasks[1]);
}

// A password is sealed whatever its text, the marker of the sealed form
// included, and reads back as it was typed.
TEST_F(TaskFileTest, PasswordThatLooksSealedIsSealedToo) {
  for (const std::string password : {"qvp1:plain-text", "qvp1:", "qvp1:00", "qvp1:a\\,b"}) {
    Save({ReadTaskRecord("1,1,1,2010,1,1,4,0,0,Gateway,M,127.0.0.1,80,admin," + password)});
    const std::string file = ReadFile(TaskFile());
    const std::string field = ExtractField(ParamTail(file.substr(0, file.find("\r\n")), 11), 5);
    std::string plain;
    ASSERT_TRUE(protector_.Unprotect(field, &plain)) << "stored as typed: " << file;
    EXPECT_EQ(EscapeField(plain), password);
    const std::vector<QVTaskRecord> loaded = Load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(ExtractField(loaded[0].Params, 5), plain);
  }
}

// The protected password field of the first line of the file.
std::string SavedPasswordField(const std::string& file) {
  return ExtractField(ParamTail(file.substr(0, file.find("\r\n")), 11), 5);
}

TEST_F(TaskFileTest, UnchangedPasswordKeepsItsSealAndAChangedOneIsSealedAgain) {
  WriteFile(TaskFile(), "1,1,1,2010,1,1,4,0,0,Gateway,Office,127.0.0.1,80,admin,first\\,pw\\r\\n\r\n");
  std::vector<QVTaskRecord> tasks = Load();
  Save(tasks);
  const std::string sealed = SavedPasswordField(ReadFile(TaskFile()));
  ASSERT_TRUE(DataProtector::IsProtected(sealed)) << sealed;

  // Saved twice (the second time with another field changed, then after a
  // reload): the same sealed text, which still opens with the machine key.
  tasks[0].Active = false;
  Save(tasks);
  EXPECT_EQ(SavedPasswordField(ReadFile(TaskFile())), sealed);
  Save(Load());
  EXPECT_EQ(SavedPasswordField(ReadFile(TaskFile())), sealed);
  DataProtector fresh(dir_.File("key/machine.key"));
  std::string plain;
  ASSERT_TRUE(fresh.Unprotect(sealed, &plain));
  EXPECT_EQ(plain, "first,pw\r\n");

  // A new password is sealed afresh and opens as the new one; going back to
  // the old password seals it again too, under a new nonce.
  tasks = Load();
  for (const char* password : {"second", "first\\,pw\\r\\n"}) {
    tasks[0].Params = ReplaceField(tasks[0].Params, kPasswordParam, password);
    Save(tasks);
    const std::string resealed = SavedPasswordField(ReadFile(TaskFile()));
    EXPECT_NE(resealed, sealed);
    ASSERT_TRUE(fresh.Unprotect(resealed, &plain));
    EXPECT_EQ(EscapeField(plain), password);
  }
}

// The file text byte for byte, against lines put together field by field:
// every kind of task, escapes in every place, numbers at their limits.
TEST_F(TaskFileTest, FileTextIsTheTaskLinesByteForByte) {
  const std::vector<std::string> lines = {
      "1,2,2,0,0,1,4,30,0,Switch\\, rack\\\\2\\t,0,9600,8,0,0,enable,,reload",
      "0,3,4,65535,12,31,23,59,1,,",
      "1,65535,0,2010,1,1,0,0,0,odd action,a,b\\,c",
      "1,1,3,2010,1,31,7,5,0,no password,Model,127.0.0.1,80",
      "1,1,3,2010,1,31,7,5,0,protected elsewhere,Model,127.0.0.1,80,admin,qvp1:00",
  };
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  WriteFile(TaskFile(), file);
  const std::vector<QVTaskRecord> tasks = Load();
  std::string text, error;
  ASSERT_TRUE(TaskFileText(tasks, protector_, &text, &error)) << error;
  EXPECT_EQ(text, file);
  std::string expected;
  for (const QVTaskRecord& t : tasks) {
    expected += std::to_string(t.Active ? 1 : 0);
    for (int n : {t.Action, t.Period, t.Year, t.Month, t.Day, t.Hour, t.Minute}) expected += "," + std::to_string(n);
    expected += std::string(",") + (t.ComputerRestart ? "1" : "0") + "," + EscapeField(t.Description) + "," + t.Params;
    EXPECT_EQ(TaskLine(t), expected);
    expected.clear();
  }
}

TEST_F(TaskFileTest, ProtectedFieldOfAnotherKeyIsKeptAsItStands) {
  DataProtector other(dir_.File("other.key"));
  std::string foreign, error;
  ASSERT_TRUE(other.Protect("theirs", &foreign, &error));
  const std::string line = "1,1,1,2010,1,1,4,0,0,Moved,M,127.0.0.1,80,admin," + foreign + ",extra";
  WriteFile(TaskFile(), line + "\r\n");

  const std::vector<QVTaskRecord> tasks = Load();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(ExtractField(tasks[0].Params, 5), foreign);
  EXPECT_TRUE(tasks[0].Sealed.cannot_unseal);
  Save(tasks);
  EXPECT_EQ(ReadFile(TaskFile()), line + "\r\n");

  // Given a password of its own, the task's password is sealed under this machine's key.
  std::vector<QVTaskRecord> changed = tasks;
  changed[0].Params = ReplaceField(changed[0].Params, 5, "mine");
  Save(changed);
  const std::vector<QVTaskRecord> reloaded = Load();
  ASSERT_EQ(reloaded.size(), 1u);
  EXPECT_EQ(ExtractField(reloaded[0].Params, 5), "mine");
  EXPECT_FALSE(reloaded[0].Sealed.cannot_unseal);
  EXPECT_EQ(ReadFile(TaskFile()).find(foreign), std::string::npos);
}

TEST_F(TaskFileTest, OnlyTheNetworkTasksPasswordFieldIsProtected) {
  const std::vector<QVTaskRecord> tasks = {
      ReadTaskRecord("1,2,2,0,0,1,4,30,0,serial,0,9600,8,0,0,enable,reload"),
      ReadTaskRecord("1,1,1,2010,1,1,4,0,0,no password field,M,127.0.0.1,80"),
  };
  Save(tasks);
  EXPECT_EQ(ReadFile(TaskFile()),
            "1,2,2,0,0,1,4,30,0,serial,0,9600,8,0,0,enable,reload\r\n"
            "1,1,1,2010,1,1,4,0,0,no password field,M,127.0.0.1,80\r\n");
  EXPECT_FALSE(fs::exists(dir_.File("key/machine.key"))) << "no secret, no key needed";
}

TEST_F(TaskFileTest, SaveFailuresLeaveTheOldFileWhole) {
  const std::string old_content = "0,3,4,2010,12,31,23,59,0,old,\r\n";
  WriteFile(TaskFile(), old_content);
  std::vector<QVTaskRecord> many(2000, ReadTaskRecord("1,3,1,2010,1,1,4,0,1,a long description,"));
  std::string error;
  bool saved = true;
  {
    testing::FileSizeLimit limit(4096);
    saved = SaveTaskFile(TaskFile(), many, protector_, &error);
  }
  EXPECT_FALSE(saved);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFile(TaskFile()), old_content);

  // No usable key: the password is never written in the clear, nothing is written.
  WriteFile(dir_.File("blocker"), "");
  DataProtector no_key(dir_.File("blocker/machine.key"));
  error.clear();
  EXPECT_FALSE(SaveTaskFile(TaskFile(), {ReadTaskRecord("1,1,1,2010,1,1,4,0,0,d,M,h,80,u,pw")},
                            no_key, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFile(TaskFile()), old_content);
}

// Reads one byte from `fd`; false at end of stream.
bool ReadOneByte(int fd) {
  char byte = 0;
  for (;;) {
    const ssize_t n = read(fd, &byte, 1);
    if (n == 1) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// A writer killed at any moment leaves the complete old or the complete new
// file, never a truncated one. The writer reports each finished save through
// a pipe, so the kill moments follow its own pace however busy the machine.
TEST_F(TaskFileTest, KilledWriterNeverLeavesATruncatedFile) {
  const auto make = [](const std::string& name, int count) {
    std::vector<QVTaskRecord> tasks;
    for (int i = 0; i < count; ++i) {
      tasks.push_back(ReadTaskRecord("1,3,1,2010,1,1,4,0,1," + name + " " + std::to_string(i) + ","));
    }
    return tasks;
  };
  const std::vector<QVTaskRecord> list_a = make("first list", 3000);
  const std::vector<QVTaskRecord> list_b = make("second", 1700);
  std::string text_a, text_b, error;
  ASSERT_TRUE(TaskFileText(list_a, protector_, &text_a, &error));
  ASSERT_TRUE(TaskFileText(list_b, protector_, &text_b, &error));
  Save(list_a);
  // Save n of a writer (from 1) writes list B when n is odd.
  const auto text_after = [&](long saves) { return saves == 0 || saves % 2 == 0 ? text_a : text_b; };

  std::mt19937_64 random(12345);
  for (int round = 0; round < 25; ++round) {
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(done[0]);
      for (bool b = true;; b = !b) {
        SaveTaskFile(TaskFile(), b ? list_b : list_a, protector_, nullptr);
        if (write(done[1], "s", 1) != 1) _exit(1);
      }
    }
    close(done[1]);
    // Let it finish one or two saves, time the next one, then kill it at a
    // random moment within about two of its saves.
    long saves = 0;
    for (int warm = 0; warm < 1 + round % 2; ++warm) {
      ASSERT_TRUE(ReadOneByte(done[0]));
      ++saves;
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ReadOneByte(done[0]));
    ++saves;
    const auto one_save = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<long long>(random() % (2 * one_save.count() + 1))));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    while (ReadOneByte(done[0])) ++saves;
    close(done[0]);

    // The file is the one of the last reported save, or of the next one when
    // the kill came between its rename and its report.
    const std::string now = ReadFile(TaskFile());
    ASSERT_TRUE(now == text_after(saves) || now == text_after(saves + 1))
        << "round " << round << " after " << saves << " saves: a file of " << now.size() << " bytes";
    // The next round starts from list A again.
    Save(list_a);
  }
}

}  // namespace
}  // namespace qv
