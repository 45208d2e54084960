// The simulated walk of commissioning: every device reports once in turn
// with its own address, type and partition, except the silent one; one link
// is weak and one battery flat.
#include "sim/walk_scenario.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "sim/memory_map.h"
#include "sim/sim_rig.h"

namespace norvane::sim {
namespace {

// A device entry of the unit's device table: type in byte 0, partition in the low nibble of byte 1.
void PutDevice(ExpanderUnit& unit, int address, std::uint8_t type, int partition) {
  const std::uint8_t entry[2] = {type, static_cast<std::uint8_t>(partition)};
  ASSERT_TRUE(unit.WriteRom(static_cast<std::uint16_t>(kRomBase + 8 * address), entry, 2));
}

TEST(WalkScenario, EveryDeviceButOneReportsInTurn) {
  SimRig rig;
  ExpanderUnit& coordinator = rig.AddCoordinator(0x4A21);
  ExpanderUnit& child = rig.AddExpander(1, 0x100, 0x4A21);
  PutDevice(coordinator, 1, 1, 0);   // motion detector, partition 1
  PutDevice(coordinator, 2, 3, 9);   // door contact, partition 10 (second bank)
  PutDevice(coordinator, 5, 4, 2);   // key fob
  PutDevice(coordinator, 48, 9, 0);  // global keypad
  PutDevice(child, 3, 2, 4);         // fire detector
  PutDevice(child, 48, 9, 0);        // the keypad's copy: the same device
  PutDevice(child, 7, 5, 1);         // call point: the last one, silent

  const WalkPlan plan = PlanWalk(rig.net, 1'000'000);
  EXPECT_EQ(plan.silent.expander, 1);
  EXPECT_EQ(plan.silent.address, 7);
  EXPECT_EQ(plan.weak.expander, 0);
  EXPECT_EQ(plan.weak.address, 1);
  EXPECT_EQ(plan.battery.expander, 0);
  EXPECT_EQ(plan.battery.address, 2);

  // The first occurred trigger or press of each device, by (expander, address).
  std::map<std::pair<int, int>, LoggedEvent> first;
  bool battery = false;
  Micros last = -1;
  for (const LoggedEvent& e : plan.events) {
    EXPECT_GE(e.atUs, last);  // in time order
    last = e.atUs;
    const int a = e.byte1 & 0x3F;
    if (e.code == 0x21) battery = e.expander == 0 && a == 2 && (e.byte1 & 0x80);
    if (!(e.byte1 & 0x80) || e.code == 0x70 || e.code == 0x21) continue;
    first.emplace(std::make_pair(e.expander, a), e);
  }
  EXPECT_TRUE(battery);
  struct Want {
    int expander, address, code, type, bankBit, mask;
  };
  const Want want[] = {{0, 1, 0x10, 1, 0, 0x01},
                       {0, 2, 0x10, 3, 0x40, 0x02},
                       {0, 5, 0x00, 4, 0, 0x04},
                       {0, 48, 0x00, 9, 0, 0x01},
                       {1, 3, 0x11, 2, 0, 0x10}};
  ASSERT_EQ(first.size(), std::size(want));
  for (const Want& w : want) {
    SCOPED_TRACE(testing::Message() << w.expander << ":" << w.address);
    const auto it = first.find({w.expander, w.address});
    ASSERT_NE(it, first.end());
    EXPECT_EQ(it->second.code, w.code);
    EXPECT_EQ(it->second.byte3, w.type);
    EXPECT_EQ(it->second.byte1 & 0x40, w.bankBit);
    EXPECT_EQ(it->second.byte2, w.mask);
  }
  EXPECT_EQ(first.count({1, 48}), 0u);  // the copy does not report twice
  EXPECT_EQ(first.count({1, 7}), 0u);   // the silent one

  // Started, the levels are set and the events land in the rings over time.
  StartWalkScenario(rig.net, 1'000'000, 0);
  EXPECT_EQ(coordinator.RamByte(kRamDeviceLevels + 1), kWalkWeakLevel);
  EXPECT_GE(coordinator.RamByte(kRamDeviceLevels + 2), kWalkHealthyLevel);
  rig.net.RunUntil(10'000'000);
  EXPECT_EQ(child.WriteIndex(), 2);  // the fire detector's alarm and restoral
  EXPECT_EQ(static_cast<std::size_t>(coordinator.WriteIndex()), plan.events.size());
}

}  // namespace
}  // namespace norvane::sim
