#include "service/data_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "platform/data_protection.h"
#include "service/router_file.h"
#include "service/task_file.h"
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

// 2 MiB of damaged lines ended by lone CRs (and of such lines mixed with
// every other line end, zero bytes and readable tasks) load in a small share
// of a second: each byte is looked at a few times, not once for every line
// before it (which took about 20 s). The bound leaves room for a busy
// machine.
TEST(DataFileLinesTest, DamagedFilesLoadInTimeLinearInTheirSize) {
  constexpr auto kBound = std::chrono::seconds(3);
  struct Shape {
    const char* name;
    std::vector<std::string> cycle;  // repeated to 2 MiB
    std::size_t lines;               // lines of a cycle that are not blank
    std::size_t readable_tasks;      // task lines of a cycle that load
  };
  const Shape shapes[] = {
      {"lone CRs", {"x\r"}, 1, 0},
      {"a mix", {"1,3\r", "0,3,1,2010,1,1,4,0,1,ok,\r", "\0\r"s, "\n", "x\r\n", "y\r\r\n"}, 5, 1},
  };
  TempDir dir;
  DataProtector protector(dir.File("machine.key"));
  std::string sealed, error;
  ASSERT_TRUE(protector.Protect("x", &sealed, &error)) << error;  // a key: the task file is read in parts
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::string text;
    std::size_t cycles = 0;
    while (text.size() < (2u << 20)) {
      for (const std::string& line : shape.cycle) text += line;
      ++cycles;
    }
    const std::size_t lines = cycles * shape.lines;
    WriteFile(dir.File("Task.qvt"), text);
    WriteFile(dir.File("Router.qvi"), text);
    for (const std::size_t parts : {1, 4}) {
      std::vector<QVTaskRecord> tasks;
      std::vector<UnreadableLine> unreadable;
      TaskFileParts load_parts;
      load_parts.parts = parts;
      const auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(LoadTaskFile(dir.File("Task.qvt"), protector, &tasks, nullptr, &error, nullptr, &unreadable,
                               &load_parts)) << error;
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_LT(took, kBound) << parts << " parts";
      EXPECT_EQ(load_parts.read_on_threads, parts > 1 ? parts : 0) << "a file of lone CRs is read in parts too";
      EXPECT_EQ(tasks.size(), cycles * shape.readable_tasks);
      EXPECT_EQ(unreadable.size(), lines - tasks.size());
    }
    std::vector<std::string> routers;
    std::vector<UnreadableLine> unreadable;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(LoadRouterFile(dir.File("Router.qvi"), "kd7wq4ne", &routers, &error, &unreadable));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound) << "Router.qvi";
  }
}

}  // namespace
}  // namespace qv
