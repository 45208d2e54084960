// The simulated units' partition, device and actuator-group state: it follows
// the remote commands the coordinator takes and the events the units log.
#include <gtest/gtest.h>

#include "sim/event_scenario.h"
#include "sim/sim_rig.h"

namespace norvane::sim {
namespace {

constexpr std::uint16_t kSystem = 0x4A21;

// A device table entry: type in bits 0..4 of byte 0, partition in the low nibble of byte 1.
void PutDevice(ExpanderUnit& u, int d, int type, int partition) {
  const std::uint8_t entry[8] = {
      static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(partition), 0, 0, 1, 2, 3, 4};
  u.WriteRom(static_cast<std::uint16_t>(0x6000 + 8 * d), entry, 8);
}

// A remote command as the PC writes it into the coordinator's request buffer.
void Command(SimRig& rig, std::uint16_t tree, std::uint8_t code, std::vector<std::uint8_t> params) {
  std::uint8_t req[16] = {0x09, static_cast<std::uint8_t>(tree >> 2),
                          static_cast<std::uint8_t>((tree & 3) << 6), code};
  for (std::size_t i = 0; i < params.size(); ++i) req[4 + i] = params[i];
  rig.net.Coordinator()->WriteRam(0x03E0, req, 16);
  rig.net.RunUntil(rig.net.Sched().Now() + 1'000'000);
}

TEST(UnitState, ScenarioAlarmSetsDeviceAndPartitionAResetClearsThem) {
  SimRig rig;
  ExpanderUnit& c = rig.AddCoordinator(kSystem);
  ExpanderUnit& child = rig.AddExpander(1, 0x100, kSystem);
  PutDevice(child, 4, 1, 9);  // infrared detector in partition 10
  const std::vector<LoggedEvent> steps = ScenarioSteps(child, rig.net);
  EXPECT_EQ(steps[1].byte1, 0x80 | 0x40 | 4);  // bank 9..16, device 4
  EXPECT_EQ(steps[1].byte2, 1 << 1);

  const std::uint16_t p10 = 1u << 9;
  LogNetworkEvent(rig.net, steps[0]);  // armed
  EXPECT_EQ(child.PartitionWord(PartitionTable::Armed), p10);
  LogNetworkEvent(rig.net, steps[1]);  // intrusion alarm
  EXPECT_EQ(child.DeviceState(4), 0x08);
  EXPECT_EQ(child.PartitionWord(PartitionTable::Violated), p10);
  EXPECT_EQ(child.PartitionWord(PartitionTable::Alarm), p10);
  LogNetworkEvent(rig.net, steps[2]);  // restored: the zone, not the alarm
  EXPECT_EQ(child.DeviceState(4), 0x00);
  EXPECT_EQ(child.PartitionWord(PartitionTable::Violated), 0);
  EXPECT_EQ(child.PartitionWord(PartitionTable::Alarm), p10);
  LogNetworkEvent(rig.net, steps[4]);  // radio link lost
  EXPECT_EQ(child.DeviceState(4), 0x80);
  EXPECT_EQ(child.PartitionWord(PartitionTable::Fault), p10);

  // The coordinator collects the child's words at index 1.
  rig.net.SyncCoordinator();
  EXPECT_EQ(c.PartitionWord(PartitionTable::Alarm, 1), p10);

  // A remote reset of partition 10 of expander 1 (local: byte 6 bit 0).
  Command(rig, 0x100, 0x05, {0x00, 0x02, 0x01});
  EXPECT_EQ(child.PartitionWord(PartitionTable::Alarm), 0);
  EXPECT_EQ(child.PartitionWord(PartitionTable::Fault), 0);
  EXPECT_EQ(child.DeviceState(4), 0x00);
  EXPECT_EQ(child.PartitionWord(PartitionTable::Armed), p10);

  Command(rig, 0x100, 0x04, {0x00, 0x02, 0x01});  // disarm
  EXPECT_EQ(child.PartitionWord(PartitionTable::Armed), 0);
}

TEST(UnitState, GroupsFollowTheCommandAndDeliveredControlBytesAreKept) {
  SimRig rig;
  ExpanderUnit& c = rig.AddCoordinator(kSystem);
  ExpanderUnit& child = rig.AddExpander(1, 0x100, kSystem);
  Command(rig, 0, 0x0C, {0x05, 0x02});  // groups 1 and 3 on
  EXPECT_EQ(c.RamByte(0x004D), 0x05);
  EXPECT_EQ(child.RamByte(0x004D), 0x05);
  Command(rig, 0, 0x0C, {0x01, 0x00});  // group 1 off
  EXPECT_EQ(c.RamByte(0x004D), 0x04);

  PutDevice(c, 7, 7, 0);
  const std::uint8_t green = 0x88;
  c.WriteRam(0x0240 + 7, &green, 1);
  rig.net.RunUntil(rig.net.Sched().Now() + 1'000'000);
  EXPECT_EQ(c.DeliveredControl(7), 0x88);
  EXPECT_EQ(c.RamByte(0x0247), 0);
}

TEST(UnitState, GlobalViolatedFromTheMembersAndMainsFlag) {
  SimRig rig;
  ExpanderUnit& c = rig.AddCoordinator(kSystem);
  ExpanderUnit& child = rig.AddExpander(1, 0x100, kSystem);
  PutDevice(child, 2, 3, 4);
  // Global partition 2 holds partition 5 of expander 1.
  const std::uint8_t members[2] = {0x10, 0x00};
  c.WriteRom(static_cast<std::uint16_t>(0x7600 + 32 * 1 + 2 * 1), members, 2);
  LogNetworkEvent(rig.net, {1, 0x10, 0x82, 0x10, 3});
  LogNetworkEvent(rig.net, {1, 0x33, 0x80, 0, 0});
  rig.net.SyncCoordinator();
  EXPECT_EQ(c.RamWord(0x0086), 1u << 1);
  EXPECT_TRUE(c.Flag(ExpanderFlag::MainPowerFault, 1));
  EXPECT_EQ(child.PartitionWord(PartitionTable::Alarm), 0);  // disarmed: no alarm
}

}  // namespace
}  // namespace norvane::sim
