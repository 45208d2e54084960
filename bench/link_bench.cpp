// The serial link against norvane-sim --paced on a pseudo-terminal: 64
// WriteRom frames of 64 bytes and 64 ReadRom frames of 64 bytes, back to back
// as the programming and read-back runs send them, measured against their
// floor. The floor is the line time of every byte in both directions at 57600
// baud 8N1 (10 bits a byte); the frame transaction itself needs no pause
// between a good answer and the next request, so nothing else is added. The
// unit's processing time (the simulator's --processing-us, an argument here)
// is the unit's, not the line's, and is therefore part of the ratio.
//
// Counters: wall_s and floor_s for the 64 frames, ratio = wall / floor; per
// frame above its floor over_mean_us, over_min_us, over_med_us, over_max_us
// (the median shows the link's own cost, the mean also the machine's stalls);
// frames sent (retries included); write_us, the time a request takes to hand
// to the port; faster_than_line, frames done sooner than their bytes can
// cross the line (an answer of an earlier request taken). A summary line per
// run goes to stderr. ReadRom checks every block it read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "link/commands.h"
#include "link/port_names.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "model/catalogue.h"
#include "model/scripted_ports.h"
#include "model/system_config.h"
#include "model/system_model.h"

namespace {

using namespace norvane;
using namespace norvane::bench;

constexpr std::uint16_t kSystemCode = 0x4B1D;
constexpr int kFrames = 64;
constexpr int kBlockBytes = 64;
// The control-parameter blocks (0x6200..0x65FF, 16 blocks of 64 bytes): plain
// configuration data, away from the identity block, the tree table and the
// event log, so the unit stays connectable whatever is written. The 64 frames
// go round the area four times.
constexpr std::uint16_t kAreaStart = 0x6200;
constexpr int kAreaBlocks = 16;

// Request: address, n - 1, payload of n bytes, checksum. Answer: echo, m,
// payload of m + 1 bytes (status first), checksum.
constexpr int RequestBytes(int payload) { return payload + 3; }
constexpr int AnswerBytes(int payload) { return payload + 3; }
constexpr int kWriteFrameLineBytes = RequestBytes(3 + kBlockBytes) + AnswerBytes(1);  // 70 + 4
constexpr int kReadFrameLineBytes = RequestBytes(4) + AnswerBytes(1 + kBlockBytes);   // 7 + 68

std::uint16_t BlockAddress(int frame) {
  return static_cast<std::uint16_t>(kAreaStart + (frame % kAreaBlocks) * kBlockBytes);
}

// norvane-sim with one programmed expander.
std::vector<std::string> SimArgs(int processingUs) {
  char expander[64];
  std::snprintf(expander, sizeof expander, "0:0:0x53:0x%04X", kSystemCode);
  // The frames follow each other without the pause a unit needs after a ROM
  // write: the line is measured here, so the unit is never busy storing.
  return {
      "--paced",       "--no-panel", "--expander", expander, "--processing-us", std::to_string(processingUs),
      "--rom-busy-ms", "0"};
}

// The simulator, the port and a logged-in link, as an operation leaves them after Connect.
struct Session {
  explicit Session(int processingUs) : sim(SimArgs(processingUs)) {
    if (!sim.Error().empty()) {
      error = sim.Error();
      return;
    }
    system = OneExpanderSystem(kSystemCode, kModelLodm);

    port = std::make_unique<SerialPort>(LinkSettings{sim.Path(), sim.Path(), false});
    line = std::make_unique<CountingTransport>(*port);
    link = std::make_unique<CSerialLink>(*line, messages, clock);
    LinkOperation op(*link, *system, host, 0);
    std::uint8_t model = 0;
    const StepResult r = Connect(op, false, &model);
    if (r != kResultOk) error = messages.shown.empty() ? "Connect failed" : messages.shown.back().text;
  }
  ~Session() {
    if (link) link->Close();
  }

  SimProcess sim;
  std::string error;
  std::unique_ptr<SystemConfig> system;
  std::unique_ptr<SerialPort> port;
  std::unique_ptr<CountingTransport> line;
  ScriptedMessagePort messages;
  SteadyClock clock;
  TimedHost host{clock};  // the connection's pauses are real
  std::unique_ptr<CSerialLink> link;
};

std::array<std::uint8_t, kBlockBytes> BlockData(int seed) {
  std::array<std::uint8_t, kBlockBytes> data{};
  for (int i = 0; i < kBlockBytes; ++i) data[i] = static_cast<std::uint8_t>(seed * 7 + i);
  return data;
}

enum class Direction { Write, Read };

// Times kFrames frames per iteration, one frame at a time, and reports the
// whole against the floor, with the spread of the single frames.
void RunFrames(benchmark::State& state, Direction direction) {
  const int processingUs = static_cast<int>(state.range(0));
  const bool write = direction == Direction::Write;
  const char* what = write ? "WriteRom" : "ReadRom";
  Session s(processingUs);
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  if (!write) {
    // Known contents, so that every read can be checked after the timing.
    for (int b = 0; b < kAreaBlocks; ++b) {
      const auto data = BlockData(b);
      if (WriteMemory(*s.link, Memory::Rom, BlockAddress(b), data.data(), kBlockBytes) != LinkResult::Ok) {
        state.SkipWithError("WriteRom failed");
        return;
      }
    }
  }
  const double frameFloor = (write ? kWriteFrameLineBytes : kReadFrameLineBytes) * kByteSeconds;
  double wall = 0;
  double writeSeconds = 0;
  std::uint64_t frames = 0;
  std::vector<double> frameSeconds;
  std::vector<std::array<std::uint8_t, kBlockBytes>> blocks(kFrames);
  int round = 0;
  for (auto _ : state) {
    ++round;
    if (write)
      for (int f = 0; f < kFrames; ++f) blocks[f] = BlockData(f + round);
    const std::uint64_t framesBefore = s.line->frames;
    const double writeBefore = s.line->writeSeconds;
    const auto t0 = std::chrono::steady_clock::now();
    auto last = t0;
    for (int f = 0; f < kFrames; ++f) {
      const LinkResult r =
          write ? WriteMemory(*s.link, Memory::Rom, BlockAddress(f), blocks[f].data(), kBlockBytes)
                : ReadMemory(*s.link, Memory::Rom, BlockAddress(f), kBlockBytes, blocks[f].data());
      if (r != LinkResult::Ok) {
        state.SkipWithError(write ? "WriteRom failed" : "ReadRom failed");
        return;
      }
      const auto now = std::chrono::steady_clock::now();
      frameSeconds.push_back(std::chrono::duration<double>(now - last).count());
      last = now;
    }
    const double seconds = std::chrono::duration<double>(last - t0).count();
    state.SetIterationTime(seconds);
    wall += seconds;
    writeSeconds += s.line->writeSeconds - writeBefore;
    frames += s.line->frames - framesBefore;
    if (!write) {
      for (int f = 0; f < kFrames; ++f) {
        if (blocks[f] != BlockData(f % kAreaBlocks)) {
          state.SkipWithError("ReadRom returned other bytes than were written");
          return;
        }
      }
    }
  }
  if (frameSeconds.empty()) return;

  const double n = static_cast<double>(state.iterations());
  const double floor = n * kFrames * frameFloor;
  std::sort(frameSeconds.begin(), frameSeconds.end());
  auto overFloorUs = [&](double q) {
    const auto i = static_cast<std::size_t>(q * static_cast<double>(frameSeconds.size() - 1));
    return (frameSeconds[i] - frameFloor) * 1e6;
  };
  state.counters["wall_s"] = wall / n;
  state.counters["floor_s"] = floor / n;
  state.counters["ratio"] = wall / floor;
  state.counters["frames"] = static_cast<double>(frames) / n;
  // Per frame above its floor: mean, best, median and worst, in microseconds.
  state.counters["over_mean_us"] = (wall - floor) / n / kFrames * 1e6;
  state.counters["over_min_us"] = overFloorUs(0.0);
  state.counters["over_med_us"] = overFloorUs(0.5);
  state.counters["over_max_us"] = overFloorUs(1.0);
  // Time in the port's write (write, wait for the queue, drain), per frame.
  state.counters["write_us"] = writeSeconds / static_cast<double>(frames) * 1e6;
  // A frame cannot be done sooner than its own bytes take on the line; one
  // that was took the late answer of an earlier request for its own.
  state.counters["faster_than_line"] = static_cast<double>(
      std::count_if(frameSeconds.begin(), frameSeconds.end(), [&](double t) { return t < frameFloor; }));
  std::fprintf(stderr,
               "link_bench: %d %s frames of %d bytes, unit processing %d us: wall %.3f s, floor %.3f s, "
               "ratio %.3f (per frame over the floor: median %.0f us, best %.0f us; retries %.0f)\n",
               kFrames, what, kBlockBytes, processingUs, wall / n, floor / n, wall / floor, overFloorUs(0.5),
               overFloorUs(0.0), static_cast<double>(frames) - n * kFrames);
}

void BM_WriteRom64(benchmark::State& state) { RunFrames(state, Direction::Write); }
void BM_ReadRom64(benchmark::State& state) { RunFrames(state, Direction::Read); }

// Argument: the unit's processing time in microseconds (500 is the simulator's default).
BENCHMARK(BM_WriteRom64)
    ->ArgName("processing_us")
    ->Arg(500)
    ->Arg(0)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRom64)
    ->ArgName("processing_us")
    ->Arg(500)
    ->Arg(0)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
