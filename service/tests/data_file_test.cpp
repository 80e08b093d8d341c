#include "service/data_file.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/data_protection.h"
#include "service/router_file.h"
#include "service/task_file.h"
#include "testing/address_sanitizer.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using testing::TempDir;
using testing::WriteFile;
using namespace std::string_literals;

// What ForEachDataFileLine gives, in order: each line it reads ("+" and the
// line) and each line it cannot read for a zero byte ("0" and the line).
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> out;
  ForEachDataFileLine(
      text, [&out](std::string_view line) { out.push_back("+" + std::string(line)); },
      [&out](std::string_view line) { out.push_back("0" + std::string(line)); });
  return out;
}

// The same read byte by byte, as the rule says: a line ends at CR LF, a lone
// CR or a lone LF; a line with a zero byte is given whole, any other trimmed
// and given unless empty.
std::vector<std::string> SplitByteByByte(std::string_view text) {
  std::vector<std::string> out;
  std::string line;
  const auto end_line = [&] {
    if (line.find('\0') != std::string::npos) {
      out.push_back("0" + line);
    } else if (const std::string_view trimmed = TrimDataFileLine(line); !trimmed.empty()) {
      out.push_back("+" + std::string(trimmed));
    }
    line.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      end_line();
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
    }
  }
  end_line();
  return out;
}

// The shapes a damaged disk leaves, and many short texts of line-end bytes,
// zero bytes and blanks at random: the lines are those a byte-by-byte read
// finds.
TEST(DataFileLinesTest, SplitsAsAByteByByteReadWould) {
  std::vector<std::string> texts = {
      "",
      "\n\n\n\n",
      "\r\r\r",
      "\r\n\r\n",
      "\n\r",
      "a\rb\rc\r",
      "a\r\nb\nc\rd",
      "a\r\r\nb\n\rc",
      "\0"s,
      "a\0b\rc\0\nd\r\n\0"s,
      "one giant line without any line end, and \0 a zero byte in it"s,
      "x\r",
      "x\r\n\r",
  };
  std::mt19937 random(24);
  const std::string bytes = "ab \r\n\0"s;
  for (int i = 0; i < 5000; ++i) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = bytes[random() % bytes.size()];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    ASSERT_EQ(Split(text), SplitByteByByte(text)) << ::testing::PrintToString(text);
  }
}

// A damaged disk may leave millions of unreadable lines: the first twenty are
// named, as before, and one more line counts the rest.
TEST(DataFileLinesTest, NamesTheFirstTwentyUnreadableLinesAndCountsTheRest) {
  const std::string path = "/data/Task.qvt";
  struct Case {
    std::size_t lines;
    std::string last;  // the last note
  };
  const Case cases[] = {
      {0, ""},
      {1, path + " line 1 cannot be read: it is left out of the list and kept in the file as it is"},
      {20, path + " line 20 cannot be read: it is left out of the list and kept in the file as it is"},
      {21, path + ": 1 more line cannot be read: it is left out of the list and kept in the file as it is"},
      {100'000, path + ": 99980 more lines cannot be read: they are left out of the list and kept in the file "
                       "as they are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::vector<UnreadableLine> lines;
    for (std::size_t i = 1; i <= c.lines; ++i) lines.push_back({i, "1,3"});
    const std::vector<std::string> notes = UnreadableLineNotes(path, lines);
    ASSERT_EQ(notes.size(), c.lines > 20 ? 21 : c.lines);
    for (std::size_t i = 0; i < std::min<std::size_t>(c.lines, 20); ++i) {
      EXPECT_EQ(notes[i], path + " line " + std::to_string(i + 1) +
                              " cannot be read: it is left out of the list and kept in the file as it is");
    }
    if (!notes.empty()) {
      EXPECT_EQ(notes.back(), c.last);
    }
  }
}

// The CPU time this process has spent: the loader's threads count, the
// other processes of a busy machine do not.
std::chrono::nanoseconds ProcessCpuTime() {
  timespec t{};
  EXPECT_EQ(::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t), 0);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// While it lives, memory the process frees stays with it for the next
// allocation. Otherwise a block above malloc's mmap threshold is taken
// fresh from the system on every load, a page fault for each of its pages,
// while a small load's blocks are all reused: a large load then costs ten
// times more per byte, whatever its loader does. Afterwards malloc works as
// before (its mmap threshold fixed at the default) and gives the memory back.
class KeptMemory {
 public:
  KeptMemory()
      : kept_(!testing::kAddressSanitizer && ::mallopt(M_MMAP_MAX, 0) == 1 &&
              ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max()) == 1) {}
  ~KeptMemory() {
    ::mallopt(M_MMAP_MAX, 65536);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 10);
    ::malloc_trim(0);
  }
  KeptMemory(const KeptMemory&) = delete;
  KeptMemory& operator=(const KeptMemory&) = delete;

  // False where malloc is not glibc's (AddressSanitizer has its own).
  bool kept() const { return kept_; }

 private:
  bool kept_;
};

// Damaged files (lines ended by lone CRs; such lines mixed with every other
// line end, zero bytes and readable tasks; one line without an end) load in time linear in their
// size: each byte is looked at a few times, not once for every line before
// it (which took 20 s for a file of lone CRs of 2 MiB). A file 16 times as
// large takes about 16 times as long to load, where a quadratic load takes
// about 256 times; the verdict falls at 64 times, a factor of 4 from both.
// What is compared is the CPU time of the loads, the least of a few loads of
// each size, so that neither a busy machine nor one slow load sways it.
TEST(DataFileLinesTest, DamagedFilesLoadInTimeLinearInTheirSize) {
  constexpr std::size_t kSmall = 128 << 10;
  constexpr std::size_t kScale = 16;
  constexpr double kMostRatio = 64;
  constexpr int kSmallTries = 5;
  constexpr int kLargeTries = 4;  // the first takes the memory: more only while the ratio is too high
  struct Shape {
    const char* name;
    std::vector<std::string> cycle;  // repeated to the file's size
    std::size_t lines;               // lines of a cycle that are not blank
    std::size_t readable_tasks;      // task lines of a cycle that load
    std::size_t more_lines = 0;      // lines beyond those: one that runs through every cycle
  };
  const Shape shapes[] = {
      {"lone CRs", {"x\r"}, 1, 0},
      {"a mix", {"1,3\r", "0,3,1,2010,1,1,4,0,1,ok,\r", "\0\r"s, "\n", "x\r\n", "y\r\r\n"}, 5, 1},
      {"one line without an end", {"x"}, 0, 0, 1},
  };
  TempDir dir;
  DataProtector protector(dir.File("machine.key"));
  std::string sealed, error;
  ASSERT_TRUE(protector.Protect("x", &sealed, &error)) << error;  // a key: the task file is read in parts
  // Each load checks what it read of a file of `cycles` cycles of `shape`.
  using Load = std::function<void(const std::string& file, const Shape& shape, std::size_t cycles)>;
  const auto load_tasks = [&](std::size_t parts) -> Load {
    return [&, parts](const std::string& file, const Shape& shape, std::size_t cycles) {
      std::vector<QVTaskRecord> tasks;
      std::vector<UnreadableLine> unreadable;
      TaskFileParts load_parts;
      load_parts.parts = parts;
      ASSERT_TRUE(LoadTaskFile(file, protector, &tasks, nullptr, &error, nullptr, &unreadable, &load_parts)) << error;
      if (shape.more_lines == 0) {
        EXPECT_EQ(load_parts.read_on_threads, parts > 1 ? parts : 0) << "a file of lone CRs is read in parts too";
      }
      EXPECT_EQ(tasks.size(), cycles * shape.readable_tasks);
      EXPECT_EQ(unreadable.size(), cycles * shape.lines + shape.more_lines - tasks.size());
    };
  };
  const std::pair<const char*, Load> loads[] = {
      {"Task.qvt in one part", load_tasks(1)},
      {"Task.qvt in 4 parts", load_tasks(4)},
      {"Router.qvi", [&](const std::string& file, const Shape&, std::size_t) {
         std::vector<std::string> routers;
         EXPECT_FALSE(LoadRouterFile(file, "kd7wq4ne", &routers, &error));
       }},
  };
  const KeptMemory memory;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const std::string files[2] = {dir.File("small"), dir.File("large")};
    std::size_t cycles[2] = {};
    for (const std::size_t i : {0, 1}) {
      std::string text;
      while (text.size() < (i == 0 ? kSmall : kSmall * kScale)) {
        for (const std::string& line : shape.cycle) text += line;
        ++cycles[i];
      }
      WriteFile(files[i], text);
    }
    for (const auto& [name, load] : loads) {
      SCOPED_TRACE(name);
      // The least CPU time of up to `tries` loads of file `i`, fewer once one
      // takes less than `enough`.
      const auto least_time = [&](std::size_t i, int tries, std::chrono::nanoseconds enough) {
        auto least = std::chrono::nanoseconds::max();
        for (int n = 0; n < tries && least >= enough && !HasFatalFailure(); ++n) {
          const auto start = ProcessCpuTime();
          load(files[i], shape, cycles[i]);
          least = std::min(least, ProcessCpuTime() - start);
        }
        return least;
      };
      const auto small = least_time(0, kSmallTries, std::chrono::nanoseconds::max());
      const auto large = least_time(1, kLargeTries, small * static_cast<std::int64_t>(kMostRatio));
      if (HasFatalFailure() || !memory.kept()) continue;
      ASSERT_GT(small.count(), 0);
      const double ratio = static_cast<double>(large.count()) / static_cast<double>(small.count());
      EXPECT_LT(ratio, kMostRatio) << "CPU time of a load of " << kSmall << " bytes: " << small.count() / 1000
                                   << " us, of " << kSmall * kScale << " bytes: " << large.count() / 1000 << " us";
    }
  }
}

}  // namespace
}  // namespace qv
