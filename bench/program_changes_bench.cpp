// Programming only the changes against a full programming, locally, after one
// device of the expander on the line changed its partition, on norvane-sim
// --paced (57600 baud, real pauses). Both runs end alike (event, 300 ms,
// restart, 1 s); the full one writes every block with 120 ms after each, the
// changes-only one reads the unit's memory under its blocks and writes the
// one entry that differs.
//
// Counters: seconds taken, bytes on the line, frames sent, ROM writes; the
// changes-only benchmark also gives `of_full`, its time as a share of the full
// programming's time measured in the same run. Argument: the expander on the
// line (0 = the coordinator of the populated system, 1 = its neighbour, a ЛОДМ).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "model/scripted_ports.h"
#include "ops/operation.h"
#include "common/ops_test_support.h"
#include "storage/system_file.h"

namespace {

namespace fs = std::filesystem;
using namespace norvane;
using namespace norvane::bench;

// The populated system as a file (what the units hold), and the record with
// one device's partition changed.
class ChangedSystem {
 public:
  ChangedSystem() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("norvane-changes-bench-" + std::to_string(rd()));
    fs::create_directories(dir_);
    test::BuildPopulatedSystem(*record_);
    for (int n : test::kPopulatedExpanders) record_->expander(n).setProgrammed(true);
    ScriptedMessagePort messages;
    ok_ = WriteSystemFile(Path(), *record_, messages) == kWriteSaved;
  }
  ~ChangedSystem() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool Ok() const { return ok_; }
  std::string Path() const { return (dir_ / "system.sts").string(); }
  // A copy of the record with one device of expander n in another partition.
  std::unique_ptr<SystemConfig> Changed(int n) const {
    auto sys = std::make_unique<SystemConfig>(*record_);
    const int d = test::FirstSlotOfType(*sys, n, kTypeMagnetic);
    if (d > 0) sys->slot(n, d).setPartition((sys->slot(n, d).partition() + 1) % 16);
    return sys;
  }

 private:
  fs::path dir_;
  std::unique_ptr<SystemConfig> record_ = std::make_unique<SystemConfig>();
  bool ok_ = false;
};

double gFullSeconds[16] = {};

bool RunProgramming(benchmark::State& state, bool changesOnly, double& seconds, TimedOperation& last) {
  const int n = static_cast<int>(state.range(0));
  ChangedSystem system;
  if (!system.Ok()) {
    state.SkipWithError("the system file could not be written");
    return false;
  }
  SimProcess sim({"--paced", "--no-panel", "--system", system.Path(), "--line", std::to_string(n)});
  if (!sim.Error().empty()) {
    state.SkipWithError(sim.Error().c_str());
    return false;
  }
  auto sys = system.Changed(n);
  OperationRequest req;
  req.system = sys.get();
  req.kind = kOpProgram;
  req.expander = n;
  req.changesOnly = changesOnly;
  last = RunTimed(sim.Path(), req);
  if (last.outcome.result != kOpOk) {
    state.SkipWithError(last.lastMessage.empty() ? "the programming failed" : last.lastMessage.c_str());
    return false;
  }
  state.SetIterationTime(last.seconds);
  seconds += last.seconds;
  return true;
}

void Report(benchmark::State& state, double seconds, const TimedOperation& last) {
  const double n = static_cast<double>(state.iterations());
  state.counters["seconds"] = seconds / n;
  state.counters["bytes"] = static_cast<double>(last.bytes);
  state.counters["frames"] = static_cast<double>(last.frames);
  state.counters["slept_s"] = static_cast<double>(last.sleptMs) / 1000.0;
}

void BM_ProgramFull(benchmark::State& state) {
  double seconds = 0;
  TimedOperation last;
  for (auto _ : state)
    if (!RunProgramming(state, false, seconds, last)) return;
  Report(state, seconds, last);
  gFullSeconds[state.range(0)] = seconds / static_cast<double>(state.iterations());
}

void BM_ProgramChangesOnly(benchmark::State& state) {
  double seconds = 0;
  TimedOperation last;
  for (auto _ : state)
    if (!RunProgramming(state, true, seconds, last)) return;
  Report(state, seconds, last);
  const double full = gFullSeconds[state.range(0)];
  if (full > 0) state.counters["of_full"] = seconds / static_cast<double>(state.iterations()) / full;
}

BENCHMARK(BM_ProgramFull)
    ->ArgName("expander")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramChangesOnly)
    ->ArgName("expander")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
