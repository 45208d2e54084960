/*
 * Runs the link code against SerialLine and Network in virtual time. Write and Read move the
 * VirtualClock to the times bytes finish on the line, then run the network's due actions. Time
 * passes only through these calls, Sleep and the clock itself.
 */
#include "sim/sim_transport.h"

#include <algorithm>
#include <mutex>

namespace norvane {

SimTransport::SimTransport(sim::Network& network, VirtualClock& clock, sim::LineTiming timing)
    : network_(network), clock_(clock), line_(network, timing) {}

OpenStatus SimTransport::Open() {
  // openCount_ counts only opens from the closed state, so reopening an open transport adds
  // nothing.
  if (failOpen_) return failure_;
  if (!open_) ++openCount_;
  open_ = true;
  return {};
}

void SimTransport::Close() { open_ = false; }

void SimTransport::FailOpen(OpenResult result, std::string reason) {
  failOpen_ = true;
  failure_ = OpenStatus{result, std::move(reason)};
}

void SimTransport::Purge() {
  std::lock_guard lock(network_.Mutex());
  ++purgeCount_;
  line_.DropArrived(clock_.NowUs());
}

bool SimTransport::Write(const std::uint8_t* data, std::size_t n) {
  if (!open_) return false;
  std::lock_guard lock(network_.Mutex());
  const sim::Micros byteTime = line_.Timing().byteTimeUs;
  // The line is free again when our previous bytes have left.
  const sim::Micros start = std::max(clock_.NowUs(), line_.ReceiveBusyUntil());
  line_.Receive(data, n, start + byteTime);
  // Written means drained: the call returns when the last byte has left.
  clock_.AdvanceToUs(start + static_cast<sim::Micros>(n) * byteTime);
  network_.RunUntil(clock_.NowUs());
  return true;
}

std::size_t SimTransport::Read(std::uint8_t* buffer, std::size_t n, int intervalMs, int totalMs) {
  if (!open_ || n == 0) return 0;
  std::lock_guard lock(network_.Mutex());
  const sim::Micros start = clock_.NowUs();
  const sim::Micros totalDeadline = start + std::max(0, totalMs) * sim::Micros{1000};
  const sim::Micros interval = std::max(0, intervalMs) * sim::Micros{1000};
  sim::Micros last = start;
  std::size_t got = 0;
  while (got < n) {
    // Before the first byte only the total time-out applies; after it also the interval.
    const sim::Micros limit = got == 0 ? totalDeadline : std::min(last + interval, totalDeadline);
    // When no byte arrives by the limit, the clock still moves to the limit, so a timed-out read
    // uses up its whole time-out.
    if (!line_.HasPending() || line_.Front().at > limit) {
      clock_.AdvanceToUs(limit);
      break;
    }
    const sim::Micros at = line_.Front().at;
    buffer[got++] = line_.Front().value;
    line_.PopFront();
    clock_.AdvanceToUs(at);
    last = std::max(at, start);
  }
  network_.RunUntil(clock_.NowUs());
  return got;
}

void SimTransport::Sleep(int ms) {
  // A value of 0 or less only runs the actions already due.
  if (ms > 0) clock_.AdvanceUs(ms * sim::Micros{1000});
  network_.RunUntil(clock_.NowUs());
}

}  // namespace norvane
