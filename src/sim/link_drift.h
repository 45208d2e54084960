#pragma once
// Radio links that live: the simulated units' signal levels, noise levels,
// traffic and link ages drift over simulated time, so that the link-quality
// page and the signal-level history show something real. Every device link
// wanders slowly around its own level; chosen links fade deeply once a
// period (as a link that fades every evening) or jump around (a noisy one).
#include <cstdint>
#include <vector>

#include "sim/network.h"

namespace norvane::sim {

enum class LinkBehaviour { kSteady, kFading, kNoisy };

// A device link with a behaviour of its own.
struct LinkProfile {
  int expander = 0;  // the unit's number
  int device = 1;    // 1..63
  LinkBehaviour behaviour = LinkBehaviour::kFading;
  Micros periodUs = 360'000'000;  // fading: one fade per period
};

struct LinkDriftOptions {
  Micros stepUs = 1'000'000;  // the levels change this often
  std::vector<LinkProfile> profiles;
  std::uint64_t seed = 1;
};

// The level (0..63, without the form bit) of a device link at a time: its
// own base level, a slow wander, and the fade or the noise of its profile
// (noise is the value drawn for this step, -1..1).
int DriftedLevel(int base, LinkBehaviour behaviour, Micros periodUs, Micros now, double noise);

// Updates every programmed unit's link-quality RAM once, for the time now.
void DriftLinksOnce(Network& network, const LinkDriftOptions& options, Micros now, std::uint64_t step);

// Runs DriftLinksOnce every options.stepUs from startUs on.
void StartLinkDrift(Network& network, const LinkDriftOptions& options, Micros startUs = 0);

// One fade of the demo's fading link: short enough to be seen in a session.
inline constexpr Micros kDemoFadePeriodUs = 360'000'000;

// The demo's choice, on the coordinator (the unit plugged into the PC at
// first, so both show without further ado): its first local device fades,
// its last one is noisy.
std::vector<LinkProfile> DemoLinkProfiles(Network& network, Micros fadePeriodUs);

}  // namespace norvane::sim
