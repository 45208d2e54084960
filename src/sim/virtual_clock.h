#pragma once
// Clocks for the simulator. The virtual clock only moves when someone sleeps
// or waits on the simulated line, so tests of the link and the operations run
// in a few milliseconds of real time and always the same way.
#include <atomic>
#include <cstdint>

#include "model/ports.h"
#include "sim/memory_map.h"

namespace norvane {

class VirtualClock : public Clock {
 public:
  explicit VirtualClock(std::int64_t startMs = 0) : nowUs_(startMs * 1000) {}

  std::int64_t NowMs() override { return nowUs_.load() / 1000; }
  void SleepMs(std::int64_t ms) override {
    if (ms > 0) AdvanceUs(ms * 1000);
  }

  sim::Micros NowUs() const { return nowUs_.load(); }
  void AdvanceUs(sim::Micros us) {
    if (us > 0) nowUs_.fetch_add(us);
  }
  // Moves the clock forward to t; never backwards.
  void AdvanceToUs(sim::Micros t) {
    sim::Micros cur = nowUs_.load();
    while (t > cur && !nowUs_.compare_exchange_weak(cur, t)) {
    }
  }

 private:
  std::atomic<sim::Micros> nowUs_;
};

// The host's monotonic clock in microseconds (the pseudo-terminal server runs on it).
sim::Micros MonotonicMicros();

// The monotonic clock behind the Clock port.
class MonotonicClock : public Clock {
 public:
  std::int64_t NowMs() override { return MonotonicMicros() / 1000; }
  void SleepMs(std::int64_t ms) override;
};

}  // namespace norvane
