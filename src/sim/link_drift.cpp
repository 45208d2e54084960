/*
 * Drives the link-quality RAM of every programmed expander over simulated time. Each value is a
 * slow sine wave of the scheduler time plus a hashed noise term that depends only on seed, step,
 * unit and item, so the same run gives the same levels. DriftLinksOnce writes the device levels
 * and ages, the branch levels of branches already marked as having a child, the current, average
 * and summary levels, and the traffic. StartLinkDrift repeats DriftLinksOnce on the network's
 * scheduler, counting steps in shared state. DemoLinkProfiles picks which coordinator devices fade
 * and which are noisy.
 */
#include "sim/link_drift.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace norvane::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr Micros kWanderPeriodUs = 1'200'000'000;  // the slow wander of every link: 20 minutes

// A value in -1..1 for (seed, step, unit, item): the same run gives the same levels.
double Noise(std::uint64_t seed, std::uint64_t step, int unit, int item) {
  // The result depends only on the four inputs. Items 64 and up are used for branches and
  // unit-wide values, so they never collide with devices 1..63 of the same unit.
  std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + step * 0xBF58476D1CE4E5B9ull +
                    static_cast<std::uint64_t>(unit * 64 + item) * 0x94D049BB133111EBull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 53 bits divided by 2^52 give 0 to just under 2; subtracting 1 gives -1 to just under
  // 1.
  return static_cast<double>(z >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

double Wave(Micros now, Micros period, double phase) {
  // Taking now modulo the period keeps the sine argument small for large times. The phase is in
  // radians.
  return std::sin(kTwoPi * static_cast<double>(now % period) / static_cast<double>(period) + phase);
}

// How deep a fading link is at this time: 0 most of the period, 1 at the bottom of the fade.
double FadeDepth(Micros now, Micros period) {
  if (period <= 0) return 0;
  const double f =
      (1 - std::cos(kTwoPi * static_cast<double>(now % period) / static_cast<double>(period))) / 2;
  // Cubing keeps the depth near 0 for most of the period. At a quarter period f is 0.5, giving a
  // depth of 0.125; at half the period f is 1, the bottom of the fade.
  return f * f * f;
}

std::uint8_t Clamp(double v, int lo, int hi) {
  // Rounds to the nearest integer before clamping, so with hi at 63 the level fits in the six bits
  // below the form bit.
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(v)), lo, hi));
}

const LinkProfile* ProfileOf(const LinkDriftOptions& o, int unit, int device) {
  for (const LinkProfile& p : o.profiles)
    if (p.expander == unit && p.device == device) return &p;
  return nullptr;
}

}  // namespace

int DriftedLevel(int base, LinkBehaviour behaviour, Micros periodUs, Micros now, double noise) {
  switch (behaviour) {
    case LinkBehaviour::kFading: {
      const int strong = std::max(base, 30);
      // With base 22 the strong level is 30. Outside the fade that gives 30±2; at the bottom it
      // gives 30 - 28 + 2·noise, about 0..4, which is clamped up to at least 1.
      return Clamp(strong + 2 * noise - (strong - 2) * FadeDepth(now, periodUs), 1, 63);
    }
    case LinkBehaviour::kNoisy:
      // Scattered, but seldom down in the red: the fading link is the weak one.
      return Clamp(std::max(base, 28) + 12 * noise, 1, 63);
    case LinkBehaviour::kSteady:
    default:
      // Using the base as the phase offsets each link's 20-minute wander from the others. Worked
      // out, the level stays within base±4.
      return Clamp(base + 3 * Wave(now, kWanderPeriodUs, base) + noise, 1, 63);
  }
}

void DriftLinksOnce(Network& network, const LinkDriftOptions& o, Micros now, std::uint64_t step) {
  for (std::size_t i = 0; i < network.UnitCount(); ++i) {
    ExpanderUnit& u = network.Unit(i);
    // Unprogrammed units are skipped, so their RAM keeps whatever it held.
    if (u.IsClean()) continue;
    const int n = u.Number();
    double fade = 0;  // a fading link of this unit raises its noise while it fades
    for (int d = 1; d < 64; ++d) {
      const std::uint16_t levelAt = static_cast<std::uint16_t>(kRamDeviceLevels + d);
      if (!u.DevicePresent(d)) continue;
      const LinkProfile* p = ProfileOf(o, n, d);
      // The base level lies in 8..40 and is fixed per unit and device. For example, n=2 and d=3
      // give 8 + (26+21)%33 = 8 + 14 = 22.
      const int base = 8 + (n * 13 + d * 7) % 33;
      const LinkBehaviour behaviour = p ? p->behaviour : LinkBehaviour::kSteady;
      const Micros period = p ? p->periodUs : 0;
      // The unit's fade is the deepest fade among its fading devices at this time. It later raises
      // the average (noise) level.
      if (behaviour == LinkBehaviour::kFading) fade = std::max(fade, FadeDepth(now, period));
      const int level = DriftedLevel(base, behaviour, period, now, Noise(o.seed, step, n, d));
      // Some devices report in the other display form.
      const std::uint8_t form = d % 5 == 0 ? 0x80 : 0x00;
      // The level is at most 63, so the 0x80 form bit never overlaps it.
      u.SetRamByte(levelAt, static_cast<std::uint8_t>(form | level));
      u.SetRamByte(static_cast<std::uint16_t>(kRamDeviceLinkAge + d),
                   static_cast<std::uint8_t>(1 + (step + static_cast<std::uint64_t>(d)) % 4));
    }
    for (int b = 0; b < 3; ++b) {
      const std::uint16_t at = static_cast<std::uint16_t>(kRamBranchLevels + b);
      // Only branches that RefreshBranchAreas has given a nonzero level are drifted. A branch
      // reset to zero stays zero.
      if (u.RamByte(at) == 0) continue;  // no child on this branch
      const int level =
          Clamp(36 - 3 * b + 2 * Wave(now, kWanderPeriodUs, n + b) + Noise(o.seed, step, n, 64 + b), 4, 63);
      u.SetRamByte(at, static_cast<std::uint8_t>(level));
      // The old-form copy is the level divided by 4, e.g. 34 becomes 8.
      u.SetRamByte(static_cast<std::uint16_t>(kRamBranchLevelsOld + b), static_cast<std::uint8_t>(level / 4));
      u.SetRamByte(static_cast<std::uint16_t>(kRamBranchLinkAge + b),
                   static_cast<std::uint8_t>(1 + step % 3));
    }
    u.SetCurrentLevel(Clamp(30 + 4 * Wave(now, kWanderPeriodUs, n) + 2 * Noise(o.seed, step, n, 70), 1, 63));
    const std::uint8_t average =
        Clamp(9 + 2 * Wave(now, kWanderPeriodUs * 3, n) + Noise(o.seed, step, n, 71) + 8 * fade, 1, 63);
    u.SetRamByte(kRamAverageLevel, average);
    u.SetRamByte(kRamLevelSummary, average);
    u.SetRamByte(kRamTraffic,
                 Clamp(11 + 6 * Wave(now, kWanderPeriodUs / 4, n) + 3 * Noise(o.seed, step, n, 72), 0, 100));
  }
}

namespace {

struct DriftState {
  Network* network;
  LinkDriftOptions options;
  std::uint64_t step = 0;
};

void RunDrift(const std::shared_ptr<DriftState>& s, Micros at) {
  // The step counter is post-incremented, so the first run uses step 0.
  DriftLinksOnce(*s->network, s->options, at, s->step++);
  const Micros next = at + s->options.stepUs;
  // The lambda captures the shared_ptr, and that copy keeps the state alive from one step to the
  // next.
  s->network->Sched().At(next, [s, next] { RunDrift(s, next); });
}

}  // namespace

void StartLinkDrift(Network& network, const LinkDriftOptions& options, Micros startUs) {
  // With a step of zero or less, nothing is scheduled.
  if (options.stepUs <= 0) return;
  auto state = std::make_shared<DriftState>(DriftState{&network, options});
  network.Sched().At(startUs, [state, startUs] { RunDrift(state, startUs); });
}

std::vector<LinkProfile> DemoLinkProfiles(Network& network, Micros fadePeriodUs) {
  std::vector<LinkProfile> profiles;
  ExpanderUnit* coordinator = network.Coordinator();
  if (!coordinator) return profiles;
  int first = -1, last = -1;
  // Only devices 1..47 are looked at.
  for (int d = 1; d < 48; ++d) {
    if (!coordinator->DevicePresent(d)) continue;
    if (first < 0) first = d;
    last = d;
  }
  // first > 0 means some device was found; last > first needs a second one. A coordinator with a
  // single device gets only the fading profile.
  if (first > 0) profiles.push_back({coordinator->Number(), first, LinkBehaviour::kFading, fadePeriodUs});
  if (last > first) profiles.push_back({coordinator->Number(), last, LinkBehaviour::kNoisy, 0});
  return profiles;
}

}  // namespace norvane::sim
