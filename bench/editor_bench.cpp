// The configuration page's rebuild after a change: RebuildTree (tree model
// from the record), RebuildList (rows of the selected expander, sort applied
// again, selection found again) and UpdateSummary, for a full system of 16
// expanders with every device slot used and all 8 system devices. The views
// run on the offscreen platform; the "Painted" variant also paints the page
// once, as the screen would after the change. Target: under 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <memory>

#include "editor/config_page.h"
#include "editor/device_list_model.h"
#include "model/catalogue.h"
#include "model/device_list.h"
#include "model/editing.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/summary.h"
#include "model/system_model.h"
#include "model/topology.h"

namespace {

using namespace norvane;

// 16 expanders (three below the coordinator, nine below those, three more a
// layer down), each slot 1..47 used (32 detectors, 15 control devices), 16
// global devices copied everywhere, 8 system devices.
std::unique_ptr<SystemConfig> FullSystem() {
  auto sys = std::make_unique<SystemConfig>();
  SystemRandom random(9);
  ResetSystem(*sys, random, {});
  AddCoordinatorToSystem(*sys, kModelLodm);
  std::vector<int> parents{0};
  for (std::size_t i = 0; i < parents.size(); ++i) {
    for (int b = 0; b < kBranches; ++b) {
      const EditOutcome o =
          AddExpanderToSystem(*sys, sys->expander(parents[i]).treeAddress(), kModelLodm, random, {});
      if (!o.done()) break;
      parents.push_back(o.number);
    }
  }
  AddChildDevices(*sys, 0, {kTypeKeyFob | kGlobalCodeFlag, 0, 16});
  for (int n = 0; n < kExpanderCount; ++n) {
    AddChildDevices(*sys, n, {kTypeInfrared, 0, 16});
    AddChildDevices(*sys, n, {kTypeFireDetector, 2, 16});
    AddChildDevices(*sys, n, {kTypeActuator1, 0, 15});
  }
  for (int s = 0; s < kSystemDeviceSlots; ++s)
    AddSystemDevice(*sys, s % 2 ? kKindControlPanel : kKindAutoDialer);
  return sys;
}

struct Page {
  std::unique_ptr<SystemConfig> sys = FullSystem();
  ScriptedMessagePort messages;
  EditorContext context;
  std::unique_ptr<CConfig> page;
  Page() {
    context.system = sys.get();
    context.messages = &messages;
    page = std::make_unique<CConfig>(context);
    page->resize(1000, 700);
    page->show();
    page->SelectTreeItem(page->ExpanderItem(0));  // the coordinator: 3 expanders and 63 devices
    page->SelectRow(0, 40);
  }
};

void Check(benchmark::State& state, const Page& p) {
  int expanders = 0, devices = 0;
  for (int n = 0; n < kExpanderCount; ++n) {
    expanders += p.sys->expander(n).present() ? 1 : 0;
    for (int a = 1; a < kSlotsPerExpander; ++a) devices += p.sys->slot(n, a).present() ? 1 : 0;
  }
  state.counters["expanders"] = expanders;
  state.counters["slots"] = devices;
  state.counters["rows"] = p.page->listProxy()->rowCount();
  if (expanders != 16 || devices != 16 * 63 || p.page->listProxy()->rowCount() != 66)
    state.SkipWithError("the system is not full");
}

void BM_RebuildTreeListSummary(benchmark::State& state) {
  Page p;
  for (auto _ : state) p.page->RebuildTree();
  Check(state, p);
}
BENCHMARK(BM_RebuildTreeListSummary)->Unit(benchmark::kMillisecond);

void BM_RebuildTreeListSummaryPainted(benchmark::State& state) {
  Page p;
  for (auto _ : state) {
    p.page->RebuildTree();
    benchmark::DoNotOptimize(p.page->grab());
  }
  Check(state, p);
}
BENCHMARK(BM_RebuildTreeListSummaryPainted)->Unit(benchmark::kMillisecond);

// The core's share: tree, rows and summary without any view.
void BM_CoreTreeRowsSummary(benchmark::State& state) {
  const auto sys = FullSystem();
  for (auto _ : state) {
    const NetworkTree tree = BuildNetworkTree(*sys);
    benchmark::DoNotOptimize(BuildDeviceList(*sys, tree, tree.expanderItem[0]));
    benchmark::DoNotOptimize(SummaryText(ComputeSummary(*sys)));
  }
}
BENCHMARK(BM_CoreTreeRowsSummary)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
