// The event page's poll thread at rest: the CPU time the thread spends per
// minute of idle polling (nothing new in the log) against norvane-sim --paced
// through the real serial port code, as CPollThread runs it (a cycle, then
// the idle pause), with the event poll alone and with the state and
// link-quality blocks the program's cycle reads as well. Target: under 2 % of
// one core.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <thread>

#include "bench_support.h"
#include "events/poller.h"

namespace {

using namespace norvane;
using namespace norvane::bench;

constexpr std::uint16_t kSystemCode = 0x4B1D;
constexpr int kIdlePauseMs = 60;  // the pause of the program's poll thread after an idle cycle

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_IdlePolling(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const bool blocks = state.range(1) != 0;
  const SimProcess sim({"--paced", "--no-panel", "--expander", "0:0:0x53:0x4B1D"});
  if (!sim.Error().empty()) {
    state.SkipWithError(sim.Error().c_str());
    return;
  }
  auto sys = OneExpanderSystem(kSystemCode, 0);
  SerialPort port(LinkSettings{"sim", sim.Path(), false});
  ScriptedMessagePort messages;
  SteadyClock clock;
  CSerialLink link(port, messages, clock);
  EventPoller poller(link);
  PollInputs in;
  std::memcpy(in.accessCode.data(), sys->expander(0).accessCode, 4);
  in.systemCode = kSystemCode;
  in.exchangeEnabled = true;
  if (blocks) {
    // The program's cycle: the state page's and the link-quality page's blocks as well.
    in.statePlan = [](const PollState&) { return StateBlockReads(0); };
    in.qualityPlan = LinkQualityReads;
  }
  poller.SetInputs(in);
  // Logged in and at the write index before the measurement.
  for (int i = 0; i < 3; ++i) poller.PollStep();

  double cpu = 0, wall = 0;
  std::int64_t cycles = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    double threadCpu = 0;
    std::int64_t n = 0;
    const auto t0 = std::chrono::steady_clock::now();
    std::thread polling([&] {
      const double c0 = ThreadCpuSeconds();
      while (!stop.load()) {
        const PollSnapshot s = poller.PollStep();
        ++n;
        if (s.idle) std::this_thread::sleep_for(std::chrono::milliseconds(kIdlePauseMs));
      }
      threadCpu = ThreadCpuSeconds() - c0;
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop.store(true);
    polling.join();
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += threadCpu;
    cycles += n;
    state.SetIterationTime(threadCpu);
  }
  link.Close();
  state.counters["cpu_ms_per_min"] = cpu * 1000.0 * 60.0 / wall;
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["cycles_per_s"] = static_cast<double>(cycles) / wall;
  state.counters["link_ok"] = poller.State().linkOk ? 1 : 0;
}

BENCHMARK(BM_IdlePolling)
    ->ArgNames({"seconds", "blocks"})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
