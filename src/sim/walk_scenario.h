#pragma once
// The installer's walk through the site, simulated: every device of the
// programmed units reports in turn with its real address, type and
// partition (detectors an alarm, fire detectors and call points a fire
// alarm, key fobs, keypads and control units a press), every third one has
// its cover opened and closed first. Three devices stand out, as on a real
// site: one never reports, one hears its expander weakly, one reports a
// flat battery. The walk sets the device levels of every unit itself (healthy
// ones, and the weak one), so the link-quality reads show them.
#include <vector>

#include "sim/event_scenario.h"
#include "sim/network.h"

namespace norvane::sim {

struct WalkStand {
  int expander = -1;  // -1: no such device (too few devices in the network)
  int address = 0;
};

struct WalkPlan {
  std::vector<LoggedEvent> events;  // atUs relative to the start of the walk
  WalkStand silent;                 // never reports
  WalkStand weak;                   // level kWalkWeakLevel
  WalkStand battery;                // reports a flat main battery
};

// norvane-sim --walk starts this long after the start, so that a program
// connecting at once polls from before the first device.
inline constexpr Micros kWalkStartUs = 3'000'000;

inline constexpr std::uint8_t kWalkHealthyLevel = 30;  // 45 dB
inline constexpr std::uint8_t kWalkWeakLevel = 6;      // 9 dB

// The walk over the network's programmed units, one device every periodUs.
// The weak and the battery device are the coordinator's first two local
// devices (the coordinator is on the PC's line, so its levels are read);
// the silent one is the last device of the walk.
WalkPlan PlanWalk(Network& network, Micros periodUs);

// Sets the levels of the walk and schedules its events from startUs on.
// The caller holds the network's mutex when the network is being served.
void StartWalkScenario(Network& network, Micros periodUs, Micros startUs);

}  // namespace norvane::sim
