/*
 * Runs timed callbacks from a priority queue; RunUntil moves now_ forward to each entry's time,
 * then to the requested time.
 */
#include "sim/scheduler.h"

namespace norvane::sim {

void Scheduler::At(Micros t, std::function<void()> fn) { queue_.push(Entry{t, nextOrder_++, std::move(fn)}); }

void Scheduler::RunUntil(Micros now) {
  while (!queue_.empty() && queue_.top().at <= now) {
    // Copied before pop, since fn may call At.
    Entry e = queue_.top();
    queue_.pop();
    if (e.at > now_) now_ = e.at;
    e.fn();
  }
  if (now > now_) now_ = now;
}

std::optional<Micros> Scheduler::NextDue() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.top().at;
}

void Scheduler::Clear() {
  while (!queue_.empty()) queue_.pop();
}

}  // namespace norvane::sim
