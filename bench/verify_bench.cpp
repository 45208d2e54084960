// Comparing an expander with the file against reading it back, on the
// simulator's virtual clock in process: the remote compare of a ЛОДМ at depth
// 1 (through the coordinator) and the local one, each against the read-back
// of the same unit. Compare reads only the byte ranges of the unit image (and
// what identifies the unit); the read-back reads both whole phases, most of
// its remote time the pauses between remote reads. Target: the compare at
// most 40 % of the read-back. Counters: virtual_s (seconds on the virtual
// clock per run), reads (memory reads on the line or through the coordinator).
#include <benchmark/benchmark.h>

#include <memory>

#include "common/ops_test_support.h"
#include "ops/compare.h"
#include "ops/operation.h"

namespace {

using namespace norvane;
using test::SimRig;
using test::UnitStart;

struct Network {
  Network() {
    test::BuildPopulatedSystem(*sys);
    for (int n : test::kPopulatedExpanders) sys->expander(n).setProgrammed(true);
    rig.AddUnit(*sys, 0, UnitStart::Programmed);
    rig.AddUnit(*sys, 1, UnitStart::Programmed);
    rig.messages.defaultQuestionAnswer = MessageAnswer::Yes;
  }
  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
  SimRig rig;
};

// Expander 1 (a ЛОДМ below the coordinator) with the PC on `plugged`.
void ReadBack(benchmark::State& state, int plugged) {
  Network net;
  net.rig.PlugIn(plugged);
  double seconds = 0;
  for (auto _ : state) {
    auto scratch = std::make_unique<SystemConfig>(*net.sys);
    const std::int64_t t0 = net.rig.clock.NowMs();
    const OperationOutcome out = net.rig.Run(kOpReadBack, *scratch, 1, 0, true);
    seconds = static_cast<double>(net.rig.clock.NowMs() - t0) / 1000.0;
    if (out.result != kOpOk) state.SkipWithError("the read-back failed");
  }
  state.counters["virtual_s"] = seconds;
}

void Compare(benchmark::State& state, int plugged) {
  Network net;
  net.rig.PlugIn(plugged);
  double seconds = 0;
  for (auto _ : state) {
    CompareRequest req;
    req.expander = 1;
    OperationContext ctx{net.rig.link, net.rig.host};
    const std::int64_t t0 = net.rig.clock.NowMs();
    const CompareReport report = CompareWithNetwork(*net.sys, req, ctx);
    seconds = static_cast<double>(net.rig.clock.NowMs() - t0) / 1000.0;
    if (!report.Equal()) state.SkipWithError("the compare found differences");
  }
  state.counters["virtual_s"] = seconds;
}

void BM_RemoteReadBack(benchmark::State& state) { ReadBack(state, 0); }
void BM_RemoteVerify(benchmark::State& state) { Compare(state, 0); }
void BM_LocalReadBack(benchmark::State& state) { ReadBack(state, 1); }
void BM_LocalVerify(benchmark::State& state) { Compare(state, 1); }
BENCHMARK(BM_RemoteReadBack)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RemoteVerify)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LocalReadBack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LocalVerify)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
