#pragma once
// Timed actions of the simulated units and radio network. Everything that
// happens later than the frame that caused it (the coordinator taking a
// request, a radio hop, a unit coming back after a restart) is an action at
// a point in simulated time; actions run in time order, never early.
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

#include "sim/memory_map.h"

namespace norvane::sim {

class Scheduler {
 public:
  // Runs fn at time t (or at the next RunUntil when t has already passed).
  void At(Micros t, std::function<void()> fn);
  // Runs every action due at or before now, in time order; actions may add more.
  void RunUntil(Micros now);
  // Time of the action being run, or of the last RunUntil.
  Micros Now() const { return now_; }
  std::optional<Micros> NextDue() const;
  bool Empty() const { return queue_.empty(); }
  void Clear();

 private:
  struct Entry {
    Micros at;
    std::uint64_t order;
    std::function<void()> fn;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.at != b.at ? a.at > b.at : a.order > b.order;
    }
  };
  std::priority_queue<Entry, std::vector<Entry>, Later> queue_;
  std::uint64_t nextOrder_ = 0;
  Micros now_ = 0;
};

}  // namespace norvane::sim
