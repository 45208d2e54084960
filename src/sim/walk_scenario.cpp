/*
 * Simulates a walk through the programmed units. WalkOrder lists present devices unit by unit.
 * PlanWalk marks the silent, weak and battery devices and lays out timed events, one device per
 * period. StartWalkScenario sets every present device's level and link age, then schedules the
 * events shifted by startUs.
 */
#include "sim/walk_scenario.h"

#include "sim/memory_map.h"

namespace norvane::sim {

namespace {

constexpr std::uint8_t kOccurred = 0x80;
constexpr int kFirstGlobal = 48;

struct Walked {
  int expander;
  int address;
  std::uint8_t type;
  int partition;  // 0..15
};

// The devices in walking order: each programmed unit's local devices, the
// coordinator's global devices after its own (copies are the same device).
std::vector<Walked> WalkOrder(Network& network) {
  std::vector<Walked> out;
  for (std::size_t i = 0; i < network.UnitCount(); ++i) {
    ExpanderUnit& u = network.Unit(i);
    if (u.IsClean()) continue;
    // Only the coordinator is scanned past address 47, up to 63, so each global device appears
    // once, after its local ones.
    const int last = &u == network.Coordinator() ? 63 : kFirstGlobal - 1;
    for (int d = 1; d <= last; ++d) {
      if (!u.DevicePresent(d)) continue;
      out.push_back({u.Number(), d, u.DeviceType(d), u.DevicePartition(d)});
    }
  }
  return out;
}

bool PressDevice(int type) { return type == 4 || type == 9 || type == 14; }
bool FireDevice(int type) { return type == 2 || type == 5; }

}  // namespace

WalkPlan PlanWalk(Network& network, Micros periodUs) {
  WalkPlan plan;
  const std::vector<Walked> order = WalkOrder(network);
  if (order.empty()) return plan;
  // The silent device is picked first, so it is left out of the weak and battery picks and gets no
  // events.
  plan.silent = {order.back().expander, order.back().address};
  const int coordinator = network.Coordinator() ? network.Coordinator()->Number() : -1;
  std::vector<WalkStand> own;
  for (const Walked& w : order)
    if (w.expander == coordinator && w.address < kFirstGlobal &&
        !(w.expander == plan.silent.expander && w.address == plan.silent.address))
      own.push_back({w.expander, w.address});
  if (!own.empty()) plan.weak = own[0];
  if (own.size() > 1) plan.battery = own[1];

  Micros at = 0;
  int k = 0;
  for (const Walked& w : order) {
    if (w.expander == plan.silent.expander && w.address == plan.silent.address) continue;
    // A device at address 5 in partition 10 gets byte 0x45 (bank bit 0x40) and partition mask 1 <<
    // 2 = 0x04.
    const std::uint8_t bank = w.partition >= 8 ? 0x40 : 0x00;
    const auto a = static_cast<std::uint8_t>(bank | w.address);
    const auto p = static_cast<std::uint8_t>(1u << (w.partition & 7));
    const auto step = [&](Micros offset, std::uint8_t code, std::uint8_t byte1) {
      plan.events.push_back({w.expander, code, byte1, p, w.type, at + offset});
    };
    // k counts only walked devices, so the cover step falls on every third of them; a press device
    // whose turn it is gets no cover step.
    if (k % 3 == 0 && !PressDevice(w.type)) {
      step(0, 0x70, static_cast<std::uint8_t>(kOccurred | a));  // the cover opened
      step(periodUs / 8, 0x70, a);                              // and closed
    }
    if (PressDevice(w.type)) {
      step(periodUs / 4, 0x00, static_cast<std::uint8_t>(kOccurred | a));  // arms with a press
      step(periodUs / 2, 0x00, a);                                         // disarms
    } else {
      const std::uint8_t code = FireDevice(w.type) ? 0x11 : 0x10;
      step(periodUs / 4, code, static_cast<std::uint8_t>(kOccurred | a));
      step(periodUs / 2, code, a);  // restored
    }
    // With a period of 8 s, a device's steps fall at 0, 1, 2 and 4 s of its turn, and at 6 s for
    // the battery device. A battery stand of -1 matches nothing.
    if (w.expander == plan.battery.expander && w.address == plan.battery.address)
      step(3 * periodUs / 4, 0x21, static_cast<std::uint8_t>(kOccurred | a));
    at += periodUs;
    ++k;
  }
  return plan;
}

void StartWalkScenario(Network& network, Micros periodUs, Micros startUs) {
  const WalkPlan plan = PlanWalk(network, periodUs);
  for (std::size_t i = 0; i < network.UnitCount(); ++i) {
    ExpanderUnit& u = network.Unit(i);
    if (u.IsClean()) continue;
    for (int d = 1; d < 64; ++d) {
      if (!u.DevicePresent(d)) continue;
      const bool weak = u.Number() == plan.weak.expander && d == plan.weak.address;
      // Healthy levels spread from 30 to 37 by address: address 13 gets 35.
      u.SetDeviceLevel(d, weak ? kWalkWeakLevel : static_cast<std::uint8_t>(kWalkHealthyLevel + d % 8));
      u.SetRamByte(static_cast<std::uint16_t>(kRamDeviceLinkAge + d), 1);
    }
  }
  for (LoggedEvent e : plan.events) {
    e.atUs += startUs;
    ScheduleEvent(network, e);
  }
}

}  // namespace norvane::sim
