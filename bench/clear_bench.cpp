// Local clearing of an expander against norvane-sim --paced on a
// pseudo-terminal (57600 baud, real pauses), measured against its floor: the
// bytes on the line at 57600 baud plus the pauses the clearing must make
// (120 ms twice in every connection, 120 ms after every block written, 1 s
// after the restart). Reported counters: seconds taken, floor seconds, ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_support.h"
#include "model/system_model.h"
#include "ops/clear_restart.h"
#include "ops/operation.h"

namespace {

using namespace norvane;
using namespace norvane::bench;

constexpr std::uint16_t kSystemCode = 0x4B1D;
constexpr int kConnectPauseMs = 2 * 120;  // before the link test and before the login
constexpr int kBlockPauseMs = 120;
constexpr int kRestartWaitMs = 1000;

// norvane-sim serving one programmed expander of the model byte.
SimProcess StartSim(std::uint8_t modelByte) {
  char expander[64];
  std::snprintf(expander, sizeof expander, "0:0:0x%02X:0x%04X", modelByte, kSystemCode);
  return SimProcess({"--paced", "--no-panel", "--expander", expander});
}

// The blocks clearing writes: the empty image, the address tables of the
// models that have them, the global-partition tables.
int ClearingBlocks(std::uint8_t modelByte) { return 64 + (HasAddressTables(modelByte) ? 8 : 0) + 16; }

void BM_ClearLocal(benchmark::State& state) {
  const auto modelByte = static_cast<std::uint8_t>(state.range(0));
  const int model = HasAddressTables(modelByte) ? kModelGart : kModelLodm;
  double taken = 0;
  double floor = 0;
  std::int64_t slept = 0;
  for (auto _ : state) {
    const SimProcess sim = StartSim(modelByte);
    if (!sim.Error().empty()) {
      state.SkipWithError(sim.Error().c_str());
      return;
    }
    auto sys = OneExpanderSystem(kSystemCode, model);

    OperationRequest req;
    req.system = sys.get();
    req.kind = kOpClear;
    req.expander = 0;
    const TimedOperation run = RunTimed(sim.Path(), req);
    if (run.outcome.result != kOpOk) {
      state.SkipWithError(run.lastMessage.empty() ? "clearing failed" : run.lastMessage.c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
    taken += run.seconds;
    const int pausesMs = 2 * kConnectPauseMs + ClearingBlocks(modelByte) * kBlockPauseMs + kRestartWaitMs;
    floor += FloorSeconds(run.bytes, pausesMs);
    slept += run.sleptMs;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["seconds"] = taken / n;
  state.counters["floor_s"] = floor / n;
  state.counters["ratio"] = taken / floor;
  state.counters["slept_s"] = static_cast<double>(slept) / 1000.0 / n;
}

BENCHMARK(BM_ClearLocal)
    ->ArgName("model_byte")
    ->Arg(0x53)
    ->Arg(0x63)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
