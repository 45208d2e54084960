// The event list under load: 5000 log records added to the page's list (cell
// texts, the list model, scrolling to the newest row) on the offscreen
// platform. Target: under 200 ms for 5000 rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "events/event_list_model.h"
#include "events/event_page.h"
#include "model/system_config.h"

namespace {

using namespace norvane;

// Each iteration builds, sizes and shows a fresh page outside the timing, so only the additions
// and the events they cause are measured.
void BM_AddRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  auto sys = std::make_unique<SystemConfig>();
  sys->expander(0).setPresent(true);
  for (auto _ : state) {
    state.PauseTiming();
    CEventPage page(sys.get(), nullptr);
    page.resize(900, 600);
    page.show();
    QApplication::processEvents();
    state.ResumeTiming();
    for (int i = 0; i < rows; ++i) {
      // The fields vary with i: the second byte cycles 0x80..0xBF every 64 records, the sixth is i
      // with its low three bits cleared, the seventh is i mod 64; for example i = 70 gives 0x86,
      // 0x40 and 0x06.
      const EventRecord r = {0x10,
                             static_cast<std::uint8_t>(0x80 | (i & 63)),
                             0x01,
                             0x01,
                             0x00,
                             static_cast<std::uint8_t>(i & 0xF8),
                             static_cast<std::uint8_t>(i & 0x3F),
                             0x05};
      page.AddEventRecord(r, false, 0x4B1D);
    }
    // This runs inside the timing, so the view's work on the queued events for the new rows is
    // counted.
    QApplication::processEvents();
    state.PauseTiming();
    // The list holds at most kMaxEventRows rows, so above that cap the check expects the cap
    // rather than `rows`.
    if (page.Model()->rowCount() != std::min(rows, kMaxEventRows)) state.SkipWithError("rows missing");
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
}

BENCHMARK(BM_AddRows)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is set only when none is given in the environment, so a platform chosen
  // there still applies.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
