// The signal-level history over a full 10 MiB log: one unit's history read
// and turned into the chart's series (the window's part without Qt, target
// well under 300 ms), the commissioning report of a full system, and one
// sample of the whole network written.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "quality/rssi_history.h"
#include "quality/rssi_report.h"
#include "rssi_bench_support.h"

namespace {

using namespace norvane;
namespace fs = std::filesystem;

struct FullLog {
  fs::path path = fs::temp_directory_path() / ("norvane-bench-rssi-" + std::to_string(::getpid()) + ".dat");
  std::unique_ptr<SystemConfig> sys = bench::FullQualitySystem();
  FullLog() { bench::WriteFullLog(path); }
  ~FullLog() { fs::remove(path); }
};

FullLog& Log() {
  static FullLog log;
  return log;
}

void BM_OpenUnitHistory(benchmark::State& state) {
  FullLog& f = Log();
  const HistoryUnit unit{5, 5, 17};
  std::size_t points = 0;
  for (auto _ : state) {
    RssiLog log;
    if (log.Open(f.path, false) != RssiOpen::kOk) state.SkipWithError("no log");
    const HistoryChart chart = BuildHistoryChart(*f.sys, unit, ReadHistorySamples(log, unit), true);
    points = chart.noise.size() + chart.level.size() + chart.level2.size() + chart.traffic.size();
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_OpenUnitHistory)->Unit(benchmark::kMillisecond);

void BM_RssiReport(benchmark::State& state) {
  FullLog& f = Log();
  std::size_t units = 0;
  for (auto _ : state) {
    RssiLog log;
    if (log.Open(f.path, false) != RssiOpen::kOk) state.SkipWithError("no log");
    RssiReportOptions options;
    const auto report = BuildRssiReport(*f.sys, log, options);
    const std::string text = FormatRssiReport(report, 5);
    units = report.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["units"] = static_cast<double>(units);
}
BENCHMARK(BM_RssiReport)->Unit(benchmark::kMillisecond);

void BM_WriteNetworkSample(benchmark::State& state) {
  FullLog& f = Log();
  LinkQualityTables tables;
  const RssiSampleInputs in{30, 0x3A51, 2.0, true};
  for (auto _ : state) {
    if (WriteRssiSample(f.path, *f.sys, tables, in) != RssiWrite::kWritten)
      state.SkipWithError("not written");
  }
}
BENCHMARK(BM_WriteNetworkSample)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
