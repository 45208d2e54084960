// Remote programming and remote reading back of one expander through the
// coordinator, at depth 1 and at depth 3 of the tree, on norvane-sim --paced
// with its radio timing (the coordinator takes a request after 20 ms, a hop
// takes 60 ms each way), against the floor those imply.
//
// The floor of one remote exchange is the line time of the three frames it
// needs (the request written into the coordinator's buffer, one read of its
// first byte, one read of the answer buffer), the coordinator's take time and
// two radio hops per level of depth. To that come the pauses the operation
// must make (the acceptance pauses of 10 ms are waiting, not pauses, and are
// left out) and the line time of every other frame that is not a repeated
// poll. Counters: seconds, floor_s, ratio, exchanges, polls (answer-buffer
// reads), over_ms (time above the floor per exchange).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/ops_test_support.h"
#include "link/memory_map.h"
#include "model/scripted_ports.h"
#include "model/topology.h"
#include "ops/operation.h"
#include "storage/system_file.h"

namespace {

namespace fs = std::filesystem;
using namespace norvane;
using namespace norvane::bench;

constexpr double kTakeSeconds = 0.020;
constexpr double kHopSeconds = 0.060;
constexpr int kAcceptancePauseMs = 10;

// Frame sizes on the line (request and answer together).
constexpr int kRequestWriteBytes = (3 + 19) + 4;  // WriteRam of 16 bytes, status answer
constexpr int kByteReadBytes = (3 + 4) + 5;       // ReadRam of 1 byte
constexpr int kAnswerReadBytes = (3 + 4) + 20;    // ReadRam of 16 bytes

// Counts the remote envelope's frames among what crosses the line.
class RemoteCounting : public CountingTransport {
 public:
  using CountingTransport::CountingTransport;
  bool Write(const std::uint8_t* data, std::size_t n) override {
    if (n >= 7) {
      const int command = data[2];
      const int address = (data[3] << 8) | data[4];
      if (command == 0x02 && address == mem::kRemoteRequest && n >= 22) ++exchanges;
      if (command == 0x02 && address == mem::kRemoteAnswer) ++clears;
      if (command == 0x00 && address == mem::kRemoteRequest) ++acceptanceReads;
      if (command == 0x00 && address == mem::kRemoteAnswer) ++polls;
    }
    return CountingTransport::Write(data, n);
  }
  int exchanges = 0;
  int clears = 0;
  int acceptanceReads = 0;
  int polls = 0;
};

class CountingHost : public TimedHost {
 public:
  using TimedHost::TimedHost;
  void Sleep(int ms) override {
    if (ms == kAcceptancePauseMs) ++acceptancePauses;
    TimedHost::Sleep(ms);
  }
  int acceptancePauses = 0;
};

class PopulatedFile {
 public:
  PopulatedFile() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("norvane-remote-bench-" + std::to_string(rd()));
    fs::create_directories(dir_);
    test::BuildPopulatedSystem(*record_);
    for (int n : test::kPopulatedExpanders) record_->expander(n).setProgrammed(true);
    ScriptedMessagePort messages;
    ok_ = WriteSystemFile(Path(), *record_, messages) == kWriteSaved;
  }
  ~PopulatedFile() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool Ok() const { return ok_; }
  std::string Path() const { return (dir_ / "system.sts").string(); }
  const SystemConfig& Record() const { return *record_; }

 private:
  fs::path dir_;
  std::unique_ptr<SystemConfig> record_ = std::make_unique<SystemConfig>();
  bool ok_ = false;
};

// The populated system's ЛОДМ at depth 1 (expander 1) and at depth 3 (expander 4).
int ExpanderAtDepth(const SystemConfig& sys, int depth) {
  for (int n = 1; n < kExpanderCount; ++n)
    if (sys.expander(n).present() && sys.expander(n).model() == kModelLodm &&
        Depth(sys.expander(n).treeAddress()) == depth)
      return n;
  return -1;
}

void RunRemote(benchmark::State& state, int kind) {
  const int depth = static_cast<int>(state.range(0));
  PopulatedFile file;
  const int n = ExpanderAtDepth(file.Record(), depth);
  if (!file.Ok() || n < 0) {
    state.SkipWithError("no system file or no expander at that depth");
    return;
  }
  double taken = 0;
  double floor = 0;
  double exchanges = 0;
  double polls = 0;
  for (auto _ : state) {
    SimProcess sim({"--paced", "--no-panel", "--system", file.Path(), "--line", "0"});
    if (!sim.Error().empty()) {
      state.SkipWithError(sim.Error().c_str());
      return;
    }
    auto sys = std::make_unique<SystemConfig>(file.Record());
    OperationRequest req;
    req.system = sys.get();
    req.kind = kind;
    req.expander = n;
    req.quiet = true;

    SerialPort port(LinkSettings{"COM1", sim.Path(), false});
    RemoteCounting line(port);
    SteadyClock clock;
    ScriptedMessagePort messages;
    messages.defaultQuestionAnswer = MessageAnswer::Yes;
    CSerialLink link(line, messages, clock);
    CountingHost host(clock);
    OperationContext ctx{link, host};
    const auto t0 = std::chrono::steady_clock::now();
    const OperationOutcome outcome = RunOperation(req, ctx);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (outcome.result != kOpOk) {
      state.SkipWithError(messages.shown.empty() ? "the operation failed"
                                                 : messages.shown.back().text.c_str());
      return;
    }
    state.SetIterationTime(seconds);
    // Every exchange needs one acceptance read and one answer read; the rest are repeats.
    const std::uint64_t repeats =
        static_cast<std::uint64_t>(line.acceptanceReads - line.exchanges) * kByteReadBytes +
        static_cast<std::uint64_t>(line.polls - line.exchanges) * kAnswerReadBytes +
        static_cast<std::uint64_t>(line.clears) * ((3 + 4) + 4);
    const std::uint64_t needed = line.bytes - repeats;
    const int pausesMs = static_cast<int>(host.sleptMs) - host.acceptancePauses * kAcceptancePauseMs;
    floor += FloorSeconds(needed, pausesMs) + line.exchanges * (kTakeSeconds + 2 * kHopSeconds * depth);
    taken += seconds;
    exchanges += line.exchanges;
    polls += line.polls;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["seconds"] = taken / iterations;
  state.counters["floor_s"] = floor / iterations;
  state.counters["ratio"] = taken / floor;
  state.counters["exchanges"] = exchanges / iterations;
  state.counters["polls"] = polls / iterations;
  state.counters["over_ms"] = (taken - floor) * 1000.0 / exchanges;
  static_assert(kRequestWriteBytes == 26);
}

void BM_RemoteProgram(benchmark::State& state) { RunRemote(state, kOpProgram); }
void BM_RemoteReadBack(benchmark::State& state) { RunRemote(state, kOpReadBack); }

BENCHMARK(BM_RemoteProgram)
    ->ArgName("depth")
    ->Arg(1)
    ->Arg(3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_RemoteReadBack)
    ->ArgName("depth")
    ->Arg(1)
    ->Arg(3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
