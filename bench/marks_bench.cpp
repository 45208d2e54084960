// The programming marks of one change on a full system (16 expanders, every
// local slot and the global slots used): the images of every present expander
// before and after, compared. The sheets, the command line, undo and the
// topology commands pay this once per change. Target: under 2 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "model/edit_session.h"
#include "model/editing.h"
#include "model/random.h"
#include "model/unit_image.h"

namespace {

using namespace norvane;

std::unique_ptr<SystemConfig> FullSystem() {
  auto sys = std::make_unique<SystemConfig>();
  FixedRandom random({0.4});
  ResetSystem(*sys, random, {});
  AddCoordinatorToSystem(*sys, kModelLodm);
  AddChildDevices(*sys, 0, {134, 0, 16});  // global actuators, copied everywhere
  for (int i = 1; i < kExpanderCount; ++i)
    for (int m = 0; m < i; ++m)
      if (AddExpanderToSystem(*sys, sys->expander(m).treeAddress(), kModelLodm, random, {}).done()) break;
  for (int n = 0; n < kExpanderCount; ++n) {
    AddChildDevices(*sys, n, {9, 0, 16});
    AddChildDevices(*sys, n, {1, 0, 31});
  }
  return sys;
}

// The diff alone: one partition of expander 7 moved to another global partition.
void BM_MarksOfOneChange(benchmark::State& state) {
  auto before = FullSystem();
  auto after = std::make_unique<SystemConfig>(*before);
  LocalPartition& p = after->expander(7).localPartitions[3];
  p.links.setBits(26, 5, (p.globalPartition() % 16) + 1);
  int present = 0;
  for (int n = 0; n < kExpanderCount; ++n) present += before->expander(n).present() ? 1 : 0;
  std::size_t marked = 0;
  for (auto _ : state) {
    const UnitChanges changes = DiffUnitImages(*before, *after);
    marked = changes.expanders.count();
    benchmark::DoNotOptimize(marked);
  }
  state.counters["expanders"] = present;
  state.counters["marked"] = static_cast<double>(marked);
}
BENCHMARK(BM_MarksOfOneChange)->Unit(benchmark::kMillisecond);

// A whole sheet commit of one field, as the command line's `set` runs it:
// working copy, commit, marks.
void BM_SheetCommitWithMarks(benchmark::State& state) {
  auto live = FullSystem();
  int flip = 0;
  for (auto _ : state) {
    EditSession session(*live);
    session.copy().expander(3).relays[1].delay = static_cast<std::uint8_t>(++flip);
    benchmark::DoNotOptimize(CommitExpanderSheet(session, *live, 3, nullptr).reprogram);
  }
}
BENCHMARK(BM_SheetCommitWithMarks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
