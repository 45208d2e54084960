// Local programming of a fully populated expander and local reading back,
// against norvane-sim --paced on a pseudo-terminal (57600 baud, real pauses),
// each measured against its floor: the bytes on the line at 57600 baud 8N1
// (10 bits a byte, both directions) plus the pauses the operation must make.
//
// Programming: 120 ms twice in each of its two connections, 120 ms after every
// block written, 300 ms after the configuration event, 1 s after the restart.
// Reading back: the two connections, and 1 ms after each of the 72 reads.
//
// Counters: seconds taken, floor_s, ratio = seconds / floor, bytes on the
// line, frames sent. Arguments: the expander programmed or read (0 = the
// coordinator of the populated system, 1 = its neighbour, a ЛОДМ), and the
// simulated unit's processing time per request (norvane-sim --processing-us;
// the unit's time, not the line's, so it is not part of the floor).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/ops_test_support.h"
#include "model/scripted_ports.h"
#include "ops/operation.h"
#include "ops/program_expander.h"
#include "storage/system_file.h"

namespace {

namespace fs = std::filesystem;
using namespace norvane;
using namespace norvane::bench;

constexpr int kConnectPausesMs = 2 * 120;  // before the link test and before the login
constexpr int kConnections = 2;            // every run connects twice
constexpr int kBlockPauseMs = 120;
constexpr int kEventPauseMs = 300;
constexpr int kRestartWaitMs = 1000;
constexpr int kReadPauseMs = 1;
constexpr int kLocalReads = 32 + 40;

// A temporary folder with the populated system as a file.
class SystemFile {
 public:
  SystemFile() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("norvane-program-bench-" + std::to_string(rd()));
    fs::create_directories(dir_);
    PopulatedLayoutFile();
  }
  ~SystemFile() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path() const { return (dir_ / "system.sts").string(); }
  SystemConfig& Record() { return *record_; }

 private:
  void PopulatedLayoutFile() {
    test::PopulatedLayout layout;
    layout.coordinatorModelByte = 0x57;
    layout.lodmModelByte = 0x57;
    layout.gartModelByte = 0x67;
    test::BuildPopulatedSystem(*record_, layout);
    ScriptedMessagePort messages;
    ok_ = WriteSystemFile(Path(), *record_, messages) == kWriteSaved;
  }
  fs::path dir_;
  std::unique_ptr<SystemConfig> record_ = std::make_unique<SystemConfig>();
  bool ok_ = false;
};

// norvane-sim with the system's expanders, one of them on the line.
std::vector<std::string> SimArgs(const SystemFile& system, int line, bool clean, int processingUs) {
  std::vector<std::string> args = {"--paced",     "--no-panel", "--system",
                                   system.Path(), "--line",     std::to_string(line)};
  if (clean) args.push_back("--clean");
  args.push_back("--processing-us");
  args.push_back(std::to_string(processingUs));
  return args;
}

struct Totals {
  double taken = 0;
  double floor = 0;
  double bytes = 0;
  double frames = 0;
  double slept = 0;
};

// Runs one operation of `kind` on expander n of a fresh copy of the system;
// false (with the reason in the state) when it did not succeed.
bool RunOnce(benchmark::State& state, SystemFile& system, int kind, int n, bool clean, int pausesMs,
             Totals& totals) {
  SimProcess sim(SimArgs(system, n, clean, static_cast<int>(state.range(1))));
  if (!sim.Error().empty()) {
    state.SkipWithError(sim.Error().c_str());
    return false;
  }
  auto sys = std::make_unique<SystemConfig>(system.Record());
  OperationRequest req;
  req.system = sys.get();
  req.kind = kind;
  req.expander = n;
  req.quiet = true;
  const TimedOperation run = RunTimed(sim.Path(), req);
  if (run.outcome.result != kOpOk) {
    state.SkipWithError(run.lastMessage.empty() ? "the operation failed" : run.lastMessage.c_str());
    return false;
  }
  state.SetIterationTime(run.seconds);
  totals.taken += run.seconds;
  totals.floor += FloorSeconds(run.bytes, pausesMs);
  totals.bytes += static_cast<double>(run.bytes);
  totals.frames += static_cast<double>(run.frames);
  totals.slept += static_cast<double>(run.sleptMs) / 1000.0;
  return true;
}

void Report(benchmark::State& state, const Totals& t) {
  const double n = static_cast<double>(state.iterations());
  state.counters["seconds"] = t.taken / n;
  state.counters["floor_s"] = t.floor / n;
  state.counters["ratio"] = t.taken / t.floor;
  state.counters["bytes"] = t.bytes / n;
  state.counters["frames"] = t.frames / n;
  state.counters["slept_s"] = t.slept / n;
}

void BM_ProgramExpanderLocal(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SystemFile system;
  const ExpanderImage image = BuildExpanderImage(system.Record(), n, true);
  const int blocks = static_cast<int>(image.blocks.size() + image.trailing.size());
  const int pausesMs =
      kConnections * kConnectPausesMs + blocks * kBlockPauseMs + kEventPauseMs + kRestartWaitMs;
  Totals totals;
  for (auto _ : state)
    if (!RunOnce(state, system, kOpProgram, n, true, pausesMs, totals)) return;
  Report(state, totals);
  state.counters["blocks"] = blocks;
}

void BM_ReadBackLocal(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SystemFile system;
  const int pausesMs = kConnections * kConnectPausesMs + kLocalReads * kReadPauseMs;
  Totals totals;
  for (auto _ : state)
    if (!RunOnce(state, system, kOpReadBack, n, false, pausesMs, totals)) return;
  Report(state, totals);
}

BENCHMARK(BM_ProgramExpanderLocal)
    ->ArgNames({"expander", "processing_us"})
    ->Args({0, 500})
    ->Args({1, 500})
    ->Args({0, 0})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_ReadBackLocal)
    ->ArgNames({"expander", "processing_us"})
    ->Args({0, 500})
    ->Args({1, 500})
    ->Args({0, 0})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
