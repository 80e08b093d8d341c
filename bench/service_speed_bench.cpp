// The service's speed beside the floor of the same work, measured in one run
// and printed as one table (the README's benchmark section shows it):
//
//   GetAllTask, 10 and 10,000 tasks   one client round trip (connect, ready
//       byte, request frame, reply frame, close) to the service, beside the
//       same round trip to a bare socket server that answers with a frame of
//       the same reply bytes; for 10,000 tasks also the first request after
//       a change, which builds the list's text anew.
//   AddTask with 10,000 tasks         the command's round trip, beside writing
//       the same file bytes (write, fsync, rename, folder fsync).
//   due task started after the minute the real QVService process with a task
//       due in the next minute: how long after the minute's start its command
//       wrote the time, beside a thread that sleeps to the minute on an
//       absolute clock and runs the same command.
//   start to first answer             QVService started with 10,000 tasks
//       until its answer to GetAllTask, beside start_floor (reads the file,
//       answers one request).
//
// Each row takes interleaved pairs (service, floor, in turn first) and prints
// the medians. The machine may be shared: the load average is printed before
// and after. Usage: service_speed_bench [--samples N] [--minutes M] [--starts S]
// Before Qt, whose `signals` keyword would rewrite its parameter names.
#include "testing/service_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "components/pipe_frame.h"
#include "platform/clock.h"
#include "platform/data_protection.h"
#include "service/qv_service.h"
#include "service/task_file.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;
using qv::testing::ReadFile;
using qv::testing::WriteFile;

double MicrosSince(Steady::time_point start) {
  return std::chrono::duration<double, std::micro>(Steady::now() - start).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string LoadAverage() {
  std::string text = ReadFile("/proc/loadavg");
  return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

bool ReadAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request as a client makes it: connect, wait for the ready byte, send
// the frame, read the reply frame, close. With `until_up`, a pipe that does
// not take connections yet is tried again every 100 µs.
bool RoundTrip(const std::string& path, const std::string& request, std::string* reply, bool until_up = false) {
  int fd = Connect(path);
  while (fd < 0 && until_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    fd = Connect(path);
  }
  if (fd < 0) return false;
  const std::string frame = qv::PipeFrame::Encode(request);
  char ready = 0;
  char length[4];
  bool ok = ReadAll(fd, &ready, 1) && ready == 0x06 && WriteAll(fd, frame.data(), frame.size()) &&
            ReadAll(fd, length, 4);
  if (ok) {
    reply->resize(qv::PipeFrame::DecodeLength(length) + 1);
    ok = ReadAll(fd, reply->data(), reply->size());
    reply->pop_back();
  }
  ::close(fd);
  return ok;
}

// The protocol with nothing of ours in it: the ready byte, the request read,
// a prepared frame written, the client's close awaited.
class FloorServer {
 public:
  FloorServer(const std::string& path, const std::string& reply)
      : path_(path), frame_(qv::PipeFrame::Encode(reply)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 16) != 0) {
      std::perror("floor server");
      std::exit(1);
    }
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        const char ready = 0x06;
        char length[4];
        if (WriteAll(fd, &ready, 1) && ReadAll(fd, length, 4)) {
          std::string body(qv::PipeFrame::DecodeLength(length) + 1, '\0');
          if (ReadAll(fd, body.data(), body.size()) && WriteAll(fd, frame_.data(), frame_.size())) {
            char sink[256];
            while (::read(fd, sink, sizeof sink) > 0) {
            }
          }
        }
        ::close(fd);
      }
    });
  }
  ~FloorServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }

 private:
  std::string path_;
  std::string frame_;
  int listener_ = -1;
  std::thread thread_;
};

// A task list of `count` tasks as users make them: network, serial and
// computer tasks in turn, the network passwords sealed with `key_file`.
std::string TaskFileOf(int count, const std::string& key_file) {
  std::vector<qv::QVTaskRecord> tasks;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    std::string line;
    if (i % 3 == 0) {
      line = "1,1,1,2010,1,1,4,30,0,Router " + n + ",Any Router with DD-WRT Firmware,192.168.1." +
             std::to_string(i % 250 + 1) + ",80,admin,secret" + n;
    } else if (i % 3 == 1) {
      line = "1,2,2,0,0,1,4,30,0,Switch\\, rack " + n + ",0,9600,8,0,0,enable,reload";
    } else {
      line = "0,3,4,2010,12,31,23,59,0,Year end " + n + ",";
    }
    tasks.push_back(qv::ReadTaskRecord(line));
  }
  qv::DataProtector protector(key_file);
  std::string text, error;
  if (!qv::TaskFileText(tasks, protector, &text, &error)) {
    std::fprintf(stderr, "cannot make the task file: %s\n", error.c_str());
    std::exit(1);
  }
  return text;
}

// What an atomic replacement of a file costs at least.
bool FloorWrite(const std::string& folder, const std::string& bytes) {
  const std::string temp = folder + "/.floor.tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !WriteAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) return false;
  ::close(fd);
  if (::rename(temp.c_str(), (folder + "/floor.qvt").c_str()) != 0) return false;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir);
  ::close(dir);
  return true;
}

struct Row {
  std::string work;
  double service_us;
  std::string floor_text;
  double floor_us;
  double goal;  // the ratio to stay within; 0: none set
};

struct Settings {
  int samples = 41;
  int minutes = 3;
  int starts = 15;
};

// Runs `service` and `floor` `samples` times in pairs, each first in turn.
void Pairs(int samples, const std::function<double()>& service, const std::function<double()>& floor,
           std::vector<double>* service_us, std::vector<double>* floor_us) {
  for (int i = 0; i < samples; ++i) {
    if (i % 2 == 0) {
      service_us->push_back(service());
      floor_us->push_back(floor());
    } else {
      floor_us->push_back(floor());
      service_us->push_back(service());
    }
  }
}

double Timed(const std::function<bool()>& work) {
  const auto start = Steady::now();
  if (!work()) {
    std::fprintf(stderr, "a measured step failed\n");
    std::exit(1);
  }
  return MicrosSince(start);
}

// The service rows that run against the module in this process: its pipe is
// served by the main thread's event loop while this runs on another thread.
void MeasurePipeRows(const Settings& settings, qv::TQVService& small, qv::TQVService& large,
                     const std::string& large_folder, const qv::testing::TempDir& scratch, std::vector<Row>* rows) {
  for (qv::TQVService* service : {&small, &large}) {
    const std::string path = service->QLPipeServer1().PipePath();
    std::string reply;
    if (!RoundTrip(path, "GetAllTask", &reply, true)) std::exit(1);
    FloorServer floor(scratch.File("floor.sock"), reply);
    std::vector<double> service_us, floor_us;
    std::string got;
    Pairs(
        settings.samples, [&] { return Timed([&] { return RoundTrip(path, "GetAllTask", &got); }); },
        [&] { return Timed([&] { return RoundTrip(scratch.File("floor.sock"), "GetAllTask", &got); }); },
        &service_us, &floor_us);
    const std::size_t tasks = service->Tasks().size();
    rows->push_back({"`GetAllTask`, " + std::string(tasks > 10 ? "10,000" : "10") + " tasks (" +
                         std::to_string(reply.size() / 1000) + " KB)",
                     Median(service_us),
                     tasks > 10 ? "the same protocol with a reply of the same bytes"
                                : "protocol floor (connect, 0x06, frames, close)",
                     Median(floor_us), tasks > 10 ? 2.0 : 1.5});
    if (tasks <= 10) continue;
    // The first request after a change: the list's text is built anew.
    service_us.clear();
    floor_us.clear();
    Pairs(
        settings.samples,
        [&] {
          service->QLPipeServer1().WithdrawReplies();
          return Timed([&] { return RoundTrip(path, "GetAllTask", &got); });
        },
        [&] { return Timed([&] { return RoundTrip(scratch.File("floor.sock"), "GetAllTask", &got); }); },
        &service_us, &floor_us);
    rows->push_back({"`GetAllTask`, 10,000 tasks, the first after a change", Median(service_us),
                     "the same protocol with a reply of the same bytes", Median(floor_us), 0});
  }

  const std::string path = large.QLPipeServer1().PipePath();
  const std::string add = "AddTask,1,1,1,2010,1,1,4,30,0,Added,Any Router with DD-WRT Firmware,127.0.0.1,80,admin,new";
  const std::string remove = "DeleteTask," + std::to_string(large.Tasks().size());
  std::vector<double> service_us, floor_us;
  std::string reply;
  const std::string file = large_folder + "/Task.qvt";
  // The floor writes the bytes of the list with the task added.
  if (!RoundTrip(path, add, &reply)) std::exit(1);
  const std::string bytes = ReadFile(file);
  if (!RoundTrip(path, remove, &reply)) std::exit(1);
  Pairs(
      settings.samples,
      [&] {
        const double us = Timed([&] { return RoundTrip(path, add, &reply) && reply == "AddTask,01"; });
        if (!RoundTrip(path, remove, &reply)) std::exit(1);
        return us;
      },
      [&] { return Timed([&] { return FloorWrite(large_folder, bytes); }); }, &service_us, &floor_us);
  rows->push_back({"`AddTask` with 10,000 tasks (" + std::to_string(fs::file_size(file) / 1000) + " KB file)",
                   Median(service_us), "write + fsync + rename + folder fsync of the same bytes", Median(floor_us),
                   2.0});
}

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The number a recorder wrote, once its line is whole; 0 when none came.
long long WaitForStamp(const std::string& file, std::chrono::seconds timeout) {
  const auto deadline = Steady::now() + timeout;
  while (Steady::now() < deadline) {
    const std::string text = ReadFile(file);
    if (!text.empty() && text.back() == '\n') return std::atoll(text.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

void MeasureMinuteRow(const Settings& settings, const qv::testing::TempDir& scratch, std::vector<Row>* rows) {
  const std::string recorder = scratch.File("stamp.sh");
  WriteFile(recorder, "#!/bin/sh\ndate +%s%N > \"$1\"\n");
  fs::permissions(recorder, fs::perms::owner_all);
  std::vector<double> service_us, floor_us;
  for (int m = 0; m < settings.minutes; ++m) {
    // Start a little after a minute begins, so the task waits out a whole one.
    const long long now = NowNs();
    const long long minute_ns = 60'000'000'000LL;
    long long boundary = (now / minute_ns + 1) * minute_ns;
    if (boundary - now < 50'000'000'000LL) {
      std::this_thread::sleep_for(std::chrono::nanoseconds(boundary - now + 300'000'000LL));
      boundary += minute_ns;
    }
    const std::string service_stamp = scratch.File("service" + std::to_string(m) + ".stamp");
    const std::string floor_stamp = scratch.File("floor" + std::to_string(m) + ".stamp");
    qv::testing::ServiceProcess::Options options;
    options.reboot_command = recorder + " " + service_stamp;
    qv::testing::ServiceProcess service(options);
    const auto due = qv::ToLocal(qv::Clock::TimePoint(std::chrono::nanoseconds(boundary)));
    WriteFile(service.AppFile("Task.qvt"), "1,3,1,2010,1,1," + std::to_string(due.hour) + "," +
                                               std::to_string(due.minute) + ",1,bench,\r\n");
    service.Start();
    std::thread floor([&] {
      const timespec at{static_cast<time_t>(boundary / 1'000'000'000LL), static_cast<long>(boundary % 1'000'000'000LL)};
      while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) != 0) {
      }
      const pid_t pid = Spawn({recorder, floor_stamp});
      int status = 0;
      if (pid > 0) ::waitpid(pid, &status, 0);
    });
    floor.join();
    const long long service_at = WaitForStamp(service_stamp, std::chrono::seconds(10));
    const long long floor_at = WaitForStamp(floor_stamp, std::chrono::seconds(10));
    if (service_at == 0 || floor_at == 0) {
      std::fprintf(stderr, "no stamp in minute %d: %s\n", m, service.Stderr().c_str());
      std::exit(1);
    }
    service_us.push_back(static_cast<double>(service_at - boundary) / 1000);
    floor_us.push_back(static_cast<double>(floor_at - boundary) / 1000);
    std::fprintf(stderr, "minute %d: service %.1f ms, floor %.1f ms\n", m, service_us.back() / 1000,
                 floor_us.back() / 1000);
  }
  rows->push_back({"due task started after the minute", Median(service_us),
                   "sleeping to the minute (`clock_nanosleep`, absolute) and running the same command",
                   Median(floor_us), 2.0});
}

void MeasureStartRow(const Settings& settings, const qv::testing::TempDir& scratch, std::vector<Row>* rows) {
  const std::string key = scratch.File("start/machine.key");
  const std::string tasks = scratch.File("start/Task.qvt");
  fs::create_directories(scratch.File("start"));
  WriteFile(tasks, TaskFileOf(10000, key));
  std::vector<double> service_us, floor_us;
  int round = 0;
  const auto service_start = [&] {
    qv::testing::ServiceProcess service;
    fs::create_directories(fs::path(service.KeyFile()).parent_path());
    fs::copy_file(key, service.KeyFile());
    fs::copy_file(tasks, service.AppFile("Task.qvt"));
    std::string reply;
    const auto start = Steady::now();
    service.Start();
    if (!RoundTrip(service.PipeDirectory() + "/Quorvane", "GetAllTask", &reply, true) ||
        !reply.starts_with("GetAllTask,10000\r\n")) {
      std::fprintf(stderr, "no answer from the started service: %s\n", service.Stderr().c_str());
      std::exit(1);
    }
    return MicrosSince(start);
  };
  const auto floor_start = [&] {
    const std::string socket = scratch.File("start/floor" + std::to_string(round++) + ".sock");
    std::string reply;
    const auto start = Steady::now();
    const pid_t pid = Spawn({std::string(QV_BENCH_DIR) + "/start_floor", tasks, socket});
    if (pid < 0 || !RoundTrip(socket, "GetAllTask", &reply, true)) std::exit(1);
    const double us = MicrosSince(start);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return us;
  };
  Pairs(settings.starts, service_start, floor_start, &service_us, &floor_us);
  rows->push_back({"start to first answer, 10,000 tasks", Median(service_us),
                   "read the file and answer one request (`start_floor`)", Median(floor_us), 3.0});
}

std::string Figure(double us) {
  char text[32];
  if (us >= 1000) {
    std::snprintf(text, sizeof text, "%.2f ms", us / 1000);
  } else {
    std::snprintf(text, sizeof text, "%.0f µs", us);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--samples") settings.samples = value;
    if (name == "--minutes") settings.minutes = value;
    if (name == "--starts") settings.starts = value;
  }
  setenv("QV_BIN_DIR", QV_BENCH_BIN_DIR, 0);
  QCoreApplication app(argc, argv);
  const std::string load_before = LoadAverage();

  qv::testing::TempDir scratch;
  std::vector<std::unique_ptr<qv::TQVService>> services;
  for (int count : {10, 10000}) {
    const std::string folder = scratch.File("app" + std::to_string(count));
    fs::create_directories(folder);
    qv::QvConfig config;
    config.pipe_directory = scratch.File("pipe" + std::to_string(count));
    config.key_file = scratch.File("key/machine.key");
    WriteFile(folder + "/Task.qvt", TaskFileOf(count, config.key_file));
    qv::ServiceOptions options;
    options.app_path = folder;
    options.config = config;
    auto service = std::make_unique<qv::TQVService>(options);
    std::string error;
    if (!service->ServiceCreate(&error) || !service->ServiceStart(&error)) {
      std::fprintf(stderr, "cannot start the service: %s\n", error.c_str());
      return 1;
    }
    services.push_back(std::move(service));
  }

  std::vector<Row> rows;
  std::thread driver([&] {
    MeasurePipeRows(settings, *services[0], *services[1], scratch.File("app10000"), scratch, &rows);
    QMetaObject::invokeMethod(&app, [&app] { app.quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  driver.join();
  for (auto& service : services) service->ServiceStop();
  MeasureStartRow(settings, scratch, &rows);
  MeasureMinuteRow(settings, scratch, &rows);

  std::printf("| work | QVService | floor, same run | ratio | goal |\n|---|---|---|---|---|\n");
  for (const Row& row : rows) {
    const double ratio = row.service_us / row.floor_us;
    char goal[32] = "none set";
    if (row.goal > 0) std::snprintf(goal, sizeof goal, "≤ %.1fx%s", row.goal, ratio <= row.goal ? "" : " (missed)");
    std::printf("| %s | %s | %s, %s | %.2fx | %s |\n", row.work.c_str(), Figure(row.service_us).c_str(),
                row.floor_text.c_str(), Figure(row.floor_us).c_str(), ratio, goal);
  }
  std::printf("\nmedians of %d pairs (pipe rows), %d starts, %d minutes; load average before %s, after %s\n",
              settings.samples, settings.starts, settings.minutes, load_before.c_str(), LoadAverage().c_str());
  return 0;
}
