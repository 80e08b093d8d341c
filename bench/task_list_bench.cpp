// The desktop's side of a task list: one GetAllTask reply of 10 and of
// 10,000 tasks handled by the main window (rows emptied, built, counted),
// beside the row texts alone, built without a window. The model-list
// request that follows finds no service and is answered at once.
#include <QApplication>

#include <benchmark/benchmark.h>

#include <string>

#include "desk/desk_forms.h"
#include "desk/message_box.h"
#include "desk/task_row.h"
#include "platform/profile_ini.h"
#include "testing/temp_dir.h"

namespace {

// A week of mixed tasks, repeated: network, serial and computer tasks.
std::string TaskLine(int i) {
  switch (i % 3) {
    case 0:
      return "1,1,2,0,0," + std::to_string(i % 7) + ",7,5,1,Router " + std::to_string(i) +
             ",Varnel,127.0.0.1,80,admin,secret";
    case 1:
      return "0,2,3,0,0," + std::to_string(i % 28 + 1) + ",12,0,1,Switch\\, rack " + std::to_string(i) +
             ",0,9600,8,0,0,enable,reload";
    default:
      return "1,3,4,2011,1,5,23,59,0,Computer " + std::to_string(i) + ",";
  }
}

std::string TaskListReply(int tasks) {
  std::string reply = "GetAllTask," + std::to_string(tasks) + "\r\n";
  for (int i = 0; i < tasks; ++i) reply += TaskLine(i) + "\r\n";
  return reply;
}

void BM_TaskRowTexts(benchmark::State& state) {
  const qv::ProfileIni language = qv::ProfileIni::FromText(
      "[ListView]\nAction1=Network\nAction2=Serial\nAction3=Computer\n"
      "Period1=Every day\nPeriod2=Every week\nPeriod3=Every month\nPeriod4=Once\nWeek3=Wednesday\n");
  const std::string line = TaskLine(1);
  for (auto _ : state) benchmark::DoNotOptimize(qv::desk::TaskRowFromLine(language, line));
}
BENCHMARK(BM_TaskRowTexts);

void BM_TaskListReply(benchmark::State& state) {
  qv::testing::TempDir dir;
  qv::QvConfig config;
  config.pipe_directory = dir.File("pipe");
  config.registry_file = dir.File("registry.ini");
  qv::desk::ScopedMessageBox no_boxes([](const QString&, const QString&, unsigned) { return qv::desk::kIdOk; });
  qv::desk::DeskForms forms({dir.File("app") + "/", config});
  qv::desk::MainForm->LoadLanguage();
  const std::string reply = TaskListReply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    qv::desk::MainForm->QLPipeClient1EventClientReceive(qv::desk::MainForm->QLPipeClient1, reply, "GetAllTask", "");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TaskListReply)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
