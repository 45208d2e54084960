// The history window over a full 10 MiB log: the window made, one unit's
// samples read, its four series filled and the chart painted once on the
// offscreen platform. Target: under 300 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QLineSeries>

#include "quality/rssi_history_window.h"
#include "rssi_bench_support.h"

namespace {

using namespace norvane;
namespace fs = std::filesystem;

void BM_ChartUnitHistory(benchmark::State& state) {
  const fs::path path =
      fs::temp_directory_path() / ("norvane-bench-history-" + std::to_string(::getpid()) + ".dat");
  bench::WriteFullLog(path);
  auto sys = bench::FullQualitySystem();
  ScriptedMessagePort messages;
  int points = 0;
  for (auto _ : state) {
    CRSSIHistory window(sys.get(), {5, 5, 17}, path, 5, messages);
    window.resize(1000, 560);
    if (!window.Open()) state.SkipWithError("no log");
    window.show();
    window.View()->viewport()->repaint();
    QApplication::processEvents();
    points = static_cast<int>(window.Line(0)->count() + window.Line(1)->count() + window.Line(2)->count());
  }
  state.counters["points"] = points;
  fs::remove(path);
}
BENCHMARK(BM_ChartUnitHistory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
