// Local clearing of an expander against norvane-sim --paced on a
// pseudo-terminal (57600 baud, real pauses), measured against its floor: the
// bytes on the line at 57600 baud plus the pauses the clearing must make
// (120 ms twice in every connection, 120 ms after every block written, 1 s
// after the restart). Reported counters: seconds taken, floor seconds, ratio.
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
#include "model/system_model.h"
#include "ops/clear_restart.h"
#include "ops/operation.h"

namespace {

namespace fs = std::filesystem;
using namespace norvane;

constexpr std::uint16_t kSystemCode = 0x4B1D;
constexpr double kByteSeconds = 10.0 / 57600.0;
constexpr int kConnectPauseMs = 2 * 120;  // before the link test and before the login
constexpr int kBlockPauseMs = 120;
constexpr int kRestartWaitMs = 1000;

fs::path SimBinary() {
#if defined(NORVANE_SIM_PATH)
  return NORVANE_SIM_PATH;
#elif defined(NORVANE_BINARY_DIR)
  return fs::path(NORVANE_BINARY_DIR) / "src" / "norvane-sim";
#else
  // The build tree: bench/<this program> and src/norvane-sim.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "norvane-sim";
#endif
}

// norvane-sim as its own process, serving one programmed expander.
class SimProcess {
 public:
  SimProcess(std::uint8_t modelByte) {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("norvane-clear-bench-" + std::to_string(rd()));
    fs::create_directories(dir_);
    link_ = dir_ / "tty";
    char expander[64];
    std::snprintf(expander, sizeof expander, "0:0:0x%02X:0x%04X", modelByte, kSystemCode);
    const std::string binary = SimBinary().string();
    std::vector<std::string> args = {binary,   "--paced", "--no-panel",  "--expander",
                                     expander, "--link",  link_.string()};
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
    fs::remove_all(dir_, ec);
  }
  bool Ready() const { return pid_ > 0 && fs::exists(link_); }
  std::string Path() const { return link_.string(); }

 private:
  pid_t pid_ = -1;
  fs::path dir_;
  fs::path link_;
};

// Counts the bytes that cross the line in both directions.
class CountingTransport : public ByteTransport {
 public:
  explicit CountingTransport(ByteTransport& inner) : inner_(inner) {}
  OpenStatus Open() override { return inner_.Open(); }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  void Purge() override { inner_.Purge(); }
  bool Write(const std::uint8_t* data, std::size_t n) override {
    bytes += n;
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
    SimProcess sim(modelByte);
    if (!sim.Ready()) {
      state.SkipWithError("norvane-sim did not start (build the norvane-sim target first)");
      return;
    }
    auto sys = std::make_unique<SystemConfig>();
    std::memset(sys->bytes(), 0, sizeof(SystemConfig));
    sys->systemCode.set(kSystemCode);
    ExpanderConfig& e = sys->expander(0);
    e.setPresent(true);
    e.setModel(model);
    const auto code = FactoryAccessCode();
    std::memcpy(e.accessCode, code.data(), 4);
    std::memcpy(e.newAccessCode, code.data(), 4);

    SerialPort port(LinkSettings{"COM1", sim.Path(), false});
    CountingTransport line(port);
    SteadyClock clock;
    ScriptedMessagePort messages;
    messages.defaultQuestionAnswer = MessageAnswer::Yes;
    CSerialLink link(line, messages, clock);
    TimedHost host(clock);
    OperationRequest req;
    req.system = sys.get();
    req.kind = kOpClear;
    req.expander = 0;
    OperationContext ctx{link, host};

    const auto t0 = std::chrono::steady_clock::now();
    const OperationOutcome out = RunOperation(req, ctx);
    const auto t1 = std::chrono::steady_clock::now();
    if (out.result != kOpOk) {
      state.SkipWithError(messages.shown.empty() ? "clearing failed" : messages.shown.back().text.c_str());
      return;
    }
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(seconds);
    taken += seconds;
    const int pausesMs = 2 * kConnectPauseMs + ClearingBlocks(modelByte) * kBlockPauseMs + kRestartWaitMs;
    floor += static_cast<double>(line.bytes) * kByteSeconds + pausesMs / 1000.0;
    slept += host.sleptMs;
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
