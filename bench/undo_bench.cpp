// The undo history on a full system (16 expanders, every local slot and the
// global slots used): the cost of recording one command (snapshot of the
// record and diff) and of undoing and redoing it, and the bytes a step keeps.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "model/editing.h"
#include "model/random.h"
#include "model/undo.h"

namespace {

using namespace norvane;

// Confirms every question; no hardware step is offered (no runner).
class YesPort : public MessagePort {
 public:
  MessageAnswer Show(const std::string&, const std::string&, MessageIcon, MessageButtons) override {
    return MessageAnswer::Yes;
  }
};

std::unique_ptr<SystemConfig> FullSystem() {
  auto sys = std::make_unique<SystemConfig>();
  FixedRandom random({0.4});
  ResetSystem(*sys, random, {});
  AddCoordinatorToSystem(*sys, kModelLodm);
  AddChildDevices(*sys, 0, {134, 0, 16});  // global actuators, copied everywhere
  // Fifteen expanders, each below the first expander that still has a free branch.
  for (int i = 1; i < kExpanderCount; ++i)
    for (int m = 0; m < i; ++m)
      if (AddExpanderToSystem(*sys, sys->expander(m).treeAddress(), kModelLodm, random, {}).done()) break;
  for (int n = 0; n < kExpanderCount; ++n) {
    AddChildDevices(*sys, n, {9, 0, 16});
    AddChildDevices(*sys, n, {1, 0, 31});
  }
  return sys;
}

// Begin + one command + Commit, then Undo and Redo, per iteration.
template <typename Command>
void RecordUndoRedo(benchmark::State& state, Command command) {
  auto sys = FullSystem();
  UndoHistory history;
  std::size_t bytes = 0;
  for (auto _ : state) {
    history.Begin(*sys);
    const EditOutcome o = command(*sys);
    RecordEdit(history, *sys, o);
    bytes = history.Bytes();
    history.Undo(*sys);
    history.Redo(*sys);
    history.Undo(*sys);  // back to the full system for the next round
    history.Clear();
  }
  state.counters["step_bytes"] = static_cast<double>(bytes);
  int expanders = 0;
  int devices = 0;
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!sys->expander(n).present()) continue;
    ++expanders;
    for (int a = 1; a < kSlotsPerExpander; ++a) devices += sys->slot(n, a).present() ? 1 : 0;
  }
  state.counters["expanders"] = expanders;
  state.counters["slots_used"] = devices;
}

void BM_Comment(benchmark::State& state) {
  RecordUndoRedo(state, [](SystemConfig& s) { return SetComment(s, 3, 5, "Склад, дверь 2"); });
}
void BM_RemoveGlobalDevice(benchmark::State& state) {
  YesPort port;
  RecordUndoRedo(state, [&](SystemConfig& s) { return RemoveChildDevice(s, 0, 50, port, {}); });
}
void BM_RemoveLeafExpander(benchmark::State& state) {
  YesPort port;
  FixedRandom random({0.7});
  RecordUndoRedo(state, [&](SystemConfig& s) { return RemoveExpander(s, 15, port, {}, random, {}); });
}

}  // namespace

BENCHMARK(BM_Comment)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoveGlobalDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoveLeafExpander)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
