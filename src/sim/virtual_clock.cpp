/*
 * Binds the Clock port to the host's steady clock, reading microseconds and sleeping really only
 * for positive durations.
 */
#include "sim/virtual_clock.h"

#include <chrono>
#include <thread>

namespace norvane {

sim::Micros MonotonicMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void MonotonicClock::SleepMs(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace norvane
