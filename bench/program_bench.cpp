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
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/port_names.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "model/scripted_ports.h"
#include "ops/operation.h"
#include "ops/program_expander.h"
#include "ops/test_support.h"
#include "storage/system_file.h"

namespace {

namespace fs = std::filesystem;
using namespace norvane;

constexpr double kByteSeconds = 10.0 / 57600.0;
constexpr int kConnectPausesMs = 2 * 120;  // before the link test and before the login
constexpr int kConnections = 2;            // every run connects twice
constexpr int kBlockPauseMs = 120;
constexpr int kEventPauseMs = 300;
constexpr int kRestartWaitMs = 1000;
constexpr int kReadPauseMs = 1;
constexpr int kLocalReads = 32 + 40;

fs::path SimBinary() { return fs::path(NORVANE_BINARY_DIR) / "src" / "norvane-sim"; }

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
  const fs::path& Dir() const { return dir_; }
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

// norvane-sim as its own process with the system's expanders, one of them on the line.
class SimProcess {
 public:
  SimProcess(const SystemFile& system, int line, bool clean, int processingUs) {
    link_ = system.Dir() / ("tty" + std::to_string(counter_++));
    const std::string binary = SimBinary().string();
    std::vector<std::string> args = {binary,        "--paced", "--no-panel",         "--system",
                                     system.Path(), "--line",  std::to_string(line), "--link",
                                     link_.string()};
    if (clean) args.push_back("--clean");
    args.push_back("--processing-us");
    args.push_back(std::to_string(processingUs));
    pid_ = fork();
    if (pid_ == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    for (int i = 0; i < 500 && !fs::exists(link_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    fs::remove(link_, ec);
  }
  bool Ready() const { return pid_ > 0 && fs::exists(link_); }
  std::string Path() const { return link_.string(); }

 private:
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  fs::path link_;
};

// Counts the bytes and frames that cross the line.
class CountingTransport : public ByteTransport {
 public:
  explicit CountingTransport(ByteTransport& inner) : inner_(inner) {}
  OpenStatus Open() override { return inner_.Open(); }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  void Purge() override { inner_.Purge(); }
  bool Write(const std::uint8_t* data, std::size_t n) override {
    bytes += n;
    ++frames;
    return inner_.Write(data, n);
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t n, int intervalMs, int totalMs) override {
    const std::size_t got = inner_.Read(buffer, n, intervalMs, totalMs);
    bytes += got;
    return got;
  }
  void Sleep(int ms) override { inner_.Sleep(ms); }
  std::string PortName() const override { return inner_.PortName(); }

  std::uint64_t bytes = 0;
  int frames = 0;

 private:
  ByteTransport& inner_;
};

// A window nobody looks at: sleeps for real and counts what it slept.
class TimedHost : public ProgressHost {
 public:
  explicit TimedHost(Clock& clock) : clock_(clock) {}
  void SetText1(const std::string&) override {}
  void SetText2(const std::string&) override {}
  void SetRange(int, int) override {}
  void SetPos(int) override {}
  void Pump() override {}
  bool Cancelled() override { return false; }
  void Sleep(int ms) override {
    sleptMs += ms;
    clock_.SleepMs(ms);
  }
  std::int64_t sleptMs = 0;

 private:
  Clock& clock_;
};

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
  SimProcess sim(system, n, clean, static_cast<int>(state.range(1)));
  if (!sim.Ready()) {
    state.SkipWithError("norvane-sim did not start (build the norvane-sim target first)");
    return false;
  }
  auto sys = std::make_unique<SystemConfig>(system.Record());
  SerialPort port(LinkSettings{"COM1", sim.Path(), false});
  CountingTransport line(port);
  SteadyClock clock;
  ScriptedMessagePort messages;
  messages.defaultQuestionAnswer = MessageAnswer::Yes;
  CSerialLink link(line, messages, clock);
  TimedHost host(clock);
  OperationRequest req;
  req.system = sys.get();
  req.kind = kind;
  req.expander = n;
  req.quiet = true;
  OperationContext ctx{link, host};

  const auto t0 = std::chrono::steady_clock::now();
  const OperationOutcome out = RunOperation(req, ctx);
  const auto t1 = std::chrono::steady_clock::now();
  if (out.result != kOpOk) {
    state.SkipWithError(messages.shown.empty() ? "the operation failed" : messages.shown.back().text.c_str());
    return false;
  }
  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  state.SetIterationTime(seconds);
  totals.taken += seconds;
  totals.floor += static_cast<double>(line.bytes) * kByteSeconds + pausesMs / 1000.0;
  totals.bytes += static_cast<double>(line.bytes);
  totals.frames += line.frames;
  totals.slept += static_cast<double>(host.sleptMs) / 1000.0;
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
