// One minute tick of the service over many active tasks none of which is due:
// the cost the scheduler pays every minute.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>

#include "service/qv_service.h"
#include "testing/fake_clock.h"
#include "testing/fake_shutdown.h"
#include "testing/temp_dir.h"

namespace {

void BM_TickOverTasksNoneDue(benchmark::State& state) {
  const auto tick_time = qv::FromLocal(2026, 3, 2, 7, 15, 0);
  qv::testing::FakeClock clock(tick_time - std::chrono::seconds(30));
  qv::testing::FakeShutdown shutdown;
  qv::testing::TempDir dir;
  qv::ServiceOptions options;
  options.app_path = dir.path().string();
  options.config.key_file = dir.File("machine.key");
  options.config.pipe_directory = dir.File("pipe");  // a start without its pipe fails
  options.clock = &clock;
  options.shutdown = &shutdown;
  qv::TQVService service(std::move(options));
  std::string error;
  service.ServiceCreate(&error);
  service.ServiceStart(&error);
  // Daily, weekly, monthly and dated tasks, all at other times than 07:15.
  for (int i = 0; i < state.range(0); ++i) {
    qv::QVTaskRecord task;
    task.Active = true;
    task.Action = static_cast<std::uint16_t>(1 + i % 3);
    task.Period = static_cast<std::uint16_t>(1 + i % 4);
    task.Hour = static_cast<std::uint16_t>(i % 24 == 7 ? 8 : i % 24);
    task.Minute = static_cast<std::uint16_t>(i % 60);
    task.Params = "Model,127.0.0.1,80,admin,secret";
    service.EditTasks().push_back(task);
  }
  service.TaskTimerOnWhenTaskActive();
  auto minute = tick_time;
  for (auto _ : state) {
    minute += std::chrono::hours(24);  // a fresh, unchecked minute every tick
    clock.Set(minute);
    service.TaskTimerOnTimer();
  }
  if (!shutdown.calls().empty()) state.SkipWithError("a task ran");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TickOverTasksNoneDue)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
