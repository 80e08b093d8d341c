// Round trips over the local pipe: the bare cost of one Unix-socket connection
// carrying a request and its echo, beside one command through the pipe
// components (ready byte, send thread, hand-over to the main thread, reply
// event). Both use one connection per round trip, as the programs do.
//
// The baseline speaks to the socket directly, with no layer of ours between.
// The service's own round trip is one GetAllTask against the module with 10
// and with 10,000 tasks, through the same client component the desktop uses.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "components/pipe_client.h"
#include "components/pipe_frame.h"
#include "components/pipe_server.h"
#include "service/qv_service.h"
#include "testing/temp_dir.h"

namespace {

const std::string kRequest = "GetAllTask";

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

bool ReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads one frame from fd and writes the same bytes back.
void EchoOneFrame(int fd) {
  char length[4];
  if (!ReadAll(fd, length, 4)) return;
  std::string body(qv::PipeFrame::DecodeLength(length) + 1, '\0');
  if (!ReadAll(fd, body.data(), body.size())) return;
  const std::string frame = std::string(length, 4) + body;
  if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return;
}

void BM_RawUnixSocketEcho(benchmark::State& state) {
  qv::testing::TempDir dir;
  const sockaddr_un address = AddressOf(dir.File("echo"));
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 16) != 0) {
    state.SkipWithError("cannot listen");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread server([&] {
    while (!stop) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) break;
      EchoOneFrame(fd);
      ::close(fd);
    }
  });
  const std::string frame = qv::PipeFrame::Encode(kRequest);
  std::string reply(frame.size(), '\0');
  for (auto _ : state) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()) ||
        !ReadAll(fd, reply.data(), reply.size())) {
      state.SkipWithError("echo failed");
    }
    ::close(fd);
  }
  stop = true;
  ::shutdown(listener, SHUT_RDWR);  // wakes the accept
  server.join();
  ::close(listener);
}
BENCHMARK(BM_RawUnixSocketEcho)->UseRealTime();

void BM_PipeComponentsRoundTrip(benchmark::State& state) {
  qv::testing::TempDir dir;
  qv::QvConfig config;
  config.pipe_directory = dir.File("run");
  qv::TQLPipeServer server(config);
  server.SetPipeName("Quorvane");
  server.SetOnEventServerReceive(
      [](qv::TQLPipeServer*, const std::string& receive, std::string& reply) { reply = "re:" + receive; });
  server.StartListen();
  while (!std::filesystem::exists(server.PipePath())) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  qv::TQLPipeClient client(config);
  client.SetPipeName("Quorvane");
  int replies = 0;
  client.SetOnEventClientReceive(
      [&replies](qv::TQLPipeClient*, const std::string&, const std::string&, const std::string&) { ++replies; });
  for (auto _ : state) {
    const int before = replies;
    if (!client.SendString(kRequest)) {
      state.SkipWithError("SendString failed");
      break;
    }
    // The owner's thread runs the server's event and then receives the reply.
    while (replies == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  server.StopListen();
  // The stopped listener still serves one more client before it ends.
  client.SetOnEventClientReceive(nullptr);
  if (client.SendString(kRequest)) {
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}
BENCHMARK(BM_PipeComponentsRoundTrip)->UseRealTime();

void BM_GetAllTaskRoundTrip(benchmark::State& state) {
  qv::testing::TempDir dir;
  std::filesystem::create_directory(dir.File("app"));
  const auto tasks = static_cast<int>(state.range(0));
  std::string task_file;
  for (int i = 0; i < tasks; ++i) {
    // Network, serial and computer tasks in turn, as a real list mixes them.
    const std::string n = std::to_string(i);
    if (i % 3 == 0) {
      task_file += "1,1,1,2010,1,1,4,30,0,Router " + n + ",Any Router with DD-WRT Firmware,127.0.0.1,80,admin,secret";
    } else if (i % 3 == 1) {
      task_file += "1,2,2,0,0,1,4,30,0,Switch\\, rack " + n + ",0,9600,8,0,0,enable,reload";
    } else {
      task_file += "0,3,4,2010,12,31,23,59,0,Year end " + n + ",";
    }
    task_file += "\r\n";
  }
  qv::testing::WriteFile(dir.File("app/Task.qvt"), task_file);
  qv::QvConfig config;
  config.pipe_directory = dir.File("run");
  config.key_file = dir.File("key/machine.key");
  qv::TQVService service({dir.File("app"), config});
  std::string error;
  if (!service.ServiceCreate(&error) || !service.ServiceStart(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  while (!std::filesystem::exists(service.QLPipeServer1().PipePath())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  qv::TQLPipeClient client(config);
  client.SetPipeName("Quorvane");
  int replies = 0;
  std::size_t reply_bytes = 0;
  client.SetOnEventClientReceive(
      [&](qv::TQLPipeClient*, const std::string& reply, const std::string&, const std::string&) {
        ++replies;
        reply_bytes = reply.size();
      });
  for (auto _ : state) {
    const int before = replies;
    if (!client.SendString("GetAllTask")) {
      state.SkipWithError("SendString failed");
      break;
    }
    while (replies == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply_bytes));
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
  service.ServiceStop();
  // The stopped listener still serves one more client before it ends.
  client.SetOnEventClientReceive(nullptr);
  if (client.SendString("GetAllTask")) {
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}
BENCHMARK(BM_GetAllTaskRoundTrip)->Arg(10)->Arg(10000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  QCoreApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
