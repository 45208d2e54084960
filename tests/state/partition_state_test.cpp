// Partition state: the raw block of a cycle, the words computed from it, the
// classes the page draws and the texts of its panel, tooltips and commands.
#include "state/partition_state.h"

#include <gtest/gtest.h>

#include <memory>

#include "model/catalogue.h"
#include "model/text_codec.h"

namespace norvane {
namespace {

// Builds a heap configuration in which only the listed expanders are marked present.
std::unique_ptr<SystemConfig> System(std::initializer_list<int> present) {
  auto sys = std::make_unique<SystemConfig>();
  for (int n : present) sys->expander(n).setPresent(true);
  return sys;
}

// Builds one raw answer of a poll cycle from its table address, its success flag and its bytes. A
// failed read passes ok = false, and an empty vector is enough data for it.
RawBlock Block(std::uint16_t address, std::vector<std::uint8_t> data, bool ok = true) {
  return {address, ok, std::move(data)};
}

// Packs the words low byte first, so 0x8001 becomes the bytes 01 80.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint16_t> words) {
  std::vector<std::uint8_t> d;
  for (std::uint16_t w : words) {
    d.push_back(static_cast<std::uint8_t>(w));
    d.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return d;
}

// Connected to the coordinator (index 0), word k of each table belongs to expander k. For example,
// the armed table at 0x0380 gives expander 1 the word 0x0002 and expander 2 the word 0x0004. In
// the flag block the third word, 0x0007, is the link flags, and filled = 0xFFFF marks all sixteen
// expanders as updated.
TEST(StateBlock, CoordinatorFillsEveryExpanderOtherExpanderOnlyItsOwnWord) {
  RawPartitionState raw;
  const std::vector<RawBlock> fromCoordinator = {
      Block(0x0380, Words({0x0001, 0x0002, 0x0004})),  // armed
      Block(0x00B8, Words({0x0002, 0x0000, 0x0007, 0x0004})),
      Block(0x0086, Words({0x8001})),
      Block(0x0890, Words({0x0004})),
  };
  ASSERT_TRUE(ApplyStateBlock(raw, fromCoordinator, 0));
  EXPECT_EQ(raw.Word(StateTable::Armed, 1), 0x0002);
  EXPECT_EQ(raw.Word(StateTable::Armed, 2), 0x0004);
  EXPECT_EQ(raw.expanderFlags[kFlagLink], 0x0007);
  EXPECT_EQ(raw.globalViolated, 0x8001);
  EXPECT_EQ(raw.bypassMask, 0x0004);
  EXPECT_EQ(raw.filled, 0xFFFF);

  // Connected to expander 3: the answer's first word is its own; the flags are bit 0 of each word's first
  // byte.
  const std::vector<RawBlock> fromThree = {
      Block(0x0380, Words({0x0010, 0x7777})),
      Block(0x00B8, Words({0x0001, 0x0000, 0x0003, 0x0000})),
      Block(0x04D0, {}, false),
  };
  // Only the first word of each table counts, and it goes to expander 3. A flag word whose first
  // byte has bit 0 set, such as 0x0001 or 0x0003, becomes bit 3 of that flag. The failed 0x04D0
  // answer is skipped, yet the cycle still succeeds because other answers are good.
  ASSERT_TRUE(ApplyStateBlock(raw, fromThree, 3));
  EXPECT_EQ(raw.Word(StateTable::Armed, 3), 0x0010);
  // Expander 1's armed word, 0x0002 from the coordinator pass, is now 0. An answer from another
  // expander clears the words it does not carry instead of keeping the old values.
  EXPECT_EQ(raw.Word(StateTable::Armed, 1), 0);
  EXPECT_EQ(raw.expanderFlags[kFlagMainPower], 1u << 3);
  EXPECT_EQ(raw.expanderFlags[kFlagLink], 1u << 3);
  EXPECT_EQ(raw.filled, 1u << 3);

  // A cycle without one good answer changes nothing.
  EXPECT_FALSE(ApplyStateBlock(raw, {Block(0x0380, Words({0xFFFF}), false)}, 0));
  EXPECT_EQ(raw.Word(StateTable::Armed, 3), 0x0010);
}

// One row per rule of the square's colour, first match wins.
TEST(PartitionClass, PrecedenceTable) {
  // bits lists the nine state words in StateWords order, as described on the next line. The flag
  // sits at bit 5, so ClassOf for partition 5 sees it while partition 4 sees all zeros.
  struct Row {
    const char* rule;
    std::array<int, 9>
        bits;  // words with bit 0 set: in use, armed, violated, alarm, duress, fire, fire att., tamper, fault
    bool shown;
    StateClass expected;
  };
  const Row rows[] = {
      {"fire over everything", {1, 1, 1, 1, 1, 1, 1, 1, 1}, true, StateClass::Fire},
      {"alarm over fire attention", {1, 1, 1, 1, 0, 0, 1, 1, 1}, true, StateClass::Alarm},
      {"duress is red too", {1, 0, 0, 0, 1, 0, 1, 0, 0}, true, StateClass::Alarm},
      {"fire attention over fault", {1, 1, 0, 0, 0, 0, 1, 1, 1}, true, StateClass::FireAttention},
      {"fault over armed", {1, 1, 1, 0, 0, 0, 0, 0, 1}, true, StateClass::FaultTamper},
      {"tamper over armed", {1, 1, 0, 0, 0, 0, 0, 1, 0}, true, StateClass::FaultTamper},
      {"armed over violated", {1, 1, 1, 0, 0, 0, 0, 0, 0}, true, StateClass::ArmedNormal},
      {"violated and disarmed", {1, 0, 1, 0, 0, 0, 0, 0, 0}, true, StateClass::DisarmedViolated},
      {"otherwise disarmed", {1, 0, 0, 0, 0, 0, 0, 0, 0}, true, StateClass::Disarmed},
      {"not shown: no devices", {0, 1, 0, 1, 0, 1, 0, 0, 0}, false, StateClass::NoDevices},
  };
  for (const Row& r : rows) {
    StateWords w{};
    // Partition 4 sees nothing in any row. With shown true that yields Disarmed even though its
    // in-use bit is clear. NoDevices comes only from shown being false, and then it wins even over
    // fire.
    for (int k = 0; k < 9; ++k) w[k] = static_cast<std::uint16_t>(r.bits[k] << 5);
    EXPECT_EQ(ClassOf(w, 5, r.shown), r.expected) << r.rule;
    EXPECT_EQ(ClassOf(w, 4, true), StateClass::Disarmed) << r.rule;
  }
  EXPECT_EQ(ClassColour(StateClass::FaultTamper), (Rgb{255, 153, 0}));
  EXPECT_EQ(ClassColour(StateClass::DisarmedViolated), (Rgb{102, 204, 255}));
}

// Expander 2's raw violated word, 0x0003, is dropped from the local words because only expander 0
// keeps violated. It still feeds the alarm word: (0x0003 & armed 0x0002) | alarm 0x0004 = 0x0006.
// In-use comes from the configuration, not from the raw state.
TEST(ComputePartitionState, LocalWordsViolatedOnlyForTheCoordinatorAndStatusFromTheFlags) {
  auto sys = System({0, 2});
  sys->partitionUse[2].words[kWordInUse].set(static_cast<std::uint16_t>(0x0003));
  RawPartitionState raw;
  ApplyStateBlock(
      raw,
      {Block(0x02C0, Words({0x0001, 0x0000, 0x0003})), Block(0x0380, Words({0x0000, 0x0000, 0x0002})),
       Block(0x04D0, Words({0x0000, 0x0000, 0x0004})),
       Block(0x00B8, Words({0x0000, 0x0004, 0x0005, 0x0000}))},
      0);
  const ComputedState s = ComputePartitionState(*sys, raw);
  EXPECT_EQ(s.local[2][kWordInUse], 0x0003);
  EXPECT_EQ(s.local[2][kWordViolated], 0);  // only expander 0 keeps it
  EXPECT_EQ(s.local[0][kWordViolated], 0x0001);
  EXPECT_EQ(s.local[2][kWordAlarm], 0x0002 | 0x0004);  // violated and armed, or the alarm word
  // In the flag words {0x0000, 0x0004, 0x0005, 0x0000}, bit 2 of the second word gives expander 2
  // a backup power fault. Bits 0 and 2 of the third word, 0x0005, give expanders 0 and 2 their
  // link.
  EXPECT_EQ(s.status[2], kStatusBackupPowerFault | kStatusLink);
  EXPECT_EQ(s.status[0], kStatusLink);

  // Writes the computed words and the status back into each expander's partitionUse, and the
  // checks below read them from there.
  StorePartitionState(*sys, s);
  EXPECT_EQ(sys->partitionUse[2].words[kWordAlarm].get(), 0x0006);
  EXPECT_EQ(sys->partitionUse[2].words[kWordInUse].get(), 0x0003);
  EXPECT_EQ(sys->partitionUse[2].state.get(), kStatusBackupPowerFault | kStatusLink);
}

// Global 3 has two members: expander 1's partition 0 and expander 2's partition 4. The global
// numbers 17 and 31 count as none. Expander 1's armed word 0x0003 arms its member, but expander
// 2's word is 0, so global 3 stays disarmed. Expander 2's fire bit 0x0004 is in partition 2, which
// maps to 31, so it reaches no global.
TEST(ComputePartitionState, GlobalArmedOnlyWhenEveryMemberIsArmedOtherStatesFromAny) {
  auto sys = System({0, 1, 2});
  sys->expander(1).localPartitions[0].setGlobalPartition(3);
  sys->expander(2).localPartitions[4].setGlobalPartition(3);
  sys->expander(1).localPartitions[1].setGlobalPartition(17);  // above 16: none
  sys->expander(2).localPartitions[2].setGlobalPartition(31);
  sys->partitionUse[1].words[kWordInUse].set(static_cast<std::uint16_t>(0x0003));
  sys->partitionUse[2].words[kWordInUse].set(static_cast<std::uint16_t>(0x0014));
  RawPartitionState raw;
  ApplyStateBlock(raw, {Block(0x0380, Words({0, 0x0003, 0x0000})), Block(0x03A0, Words({0, 0, 0x0004}))}, 0);
  ComputedState s = ComputePartitionState(*sys, raw);
  const auto g3 = static_cast<std::uint16_t>(1u << 2);
  EXPECT_EQ(s.global[kWordInUse], g3);
  EXPECT_EQ(s.global[kWordArmed] & g3, 0);  // expander 2's member is disarmed
  EXPECT_EQ(s.global[kWordFire], 0);        // its fire is in partition 3, which is no member
  EXPECT_EQ(ClassOf(s.global, 2, true), StateClass::Disarmed);

  // The armed words 0x0001 for expander 1 and 0x0010 for expander 2 (bit 4) arm both members, so
  // global 3 is armed. Expander 1's alarm bit 0 lies in a member, so global 3 is in alarm. Global
  // 1 has no members at all; it counts as armed but not as in use.
  ApplyStateBlock(raw, {Block(0x0380, Words({0, 0x0001, 0x0010})), Block(0x04D0, Words({0, 0x0001, 0}))}, 0);
  s = ComputePartitionState(*sys, raw);
  EXPECT_EQ(s.global[kWordArmed] & g3, g3);
  EXPECT_EQ(s.global[kWordAlarm], g3);
  EXPECT_EQ(ClassOf(s.global, 2, true), StateClass::Alarm);
  // No member: stays marked armed, but not in use.
  EXPECT_EQ(s.global[kWordArmed] & 1u, 1u);
  EXPECT_EQ(s.global[kWordInUse] & 1u, 0u);
  EXPECT_EQ(GlobalPartitionOf(*sys, 1, 1), 0);
}

// Connected to expander 3, only its own words are known. Armed 0 reads "снят", but violated is "?"
// because violated is kept only for expander 0. Expander 2 was not reported, so its panel values
// are "?" too.
TEST(PartitionPanel, ExpandersTheConnectedExpanderDidNotReportShowQuestionMarks) {
  auto sys = System({0, 2, 3});
  RawPartitionState raw;
  ApplyStateBlock(raw, {Block(0x02C0, Words({0x0001})), Block(0x0380, Words({0x0000}))}, 3);
  const ComputedState s = ComputePartitionState(*sys, raw);
  EXPECT_EQ(LocalPartitionPanel(*sys, s, 3, 0).values[0], "снят");
  EXPECT_EQ(LocalPartitionPanel(*sys, s, 3, 0).values[1], "?");  // violated only known for expander 0
  EXPECT_EQ(LocalPartitionPanel(*sys, s, 2, 0).values[0], "?");
  EXPECT_EQ(ExpanderPanel(s, 0, 2).values[2], "?");

  // The coordinator pass now gives expander 0 the violated word 0x0001, shown as "наруш". Expander
  // 2's 0x0001 is still dropped, so expander 2 shows "?" and classes as Disarmed. A partition
  // name, once written, is appended to the line after " - ".
  ApplyStateBlock(raw, {Block(0x02C0, Words({0x0001, 0, 0x0001}))}, 0);
  const ComputedState c = ComputePartitionState(*sys, raw);
  const HoverPanel p0 = LocalPartitionPanel(*sys, c, 0, 0);
  EXPECT_EQ(p0.values[1], "наруш");
  EXPECT_EQ(p0.line, "Раздел 1");
  EXPECT_EQ(LocalPartitionPanel(*sys, c, 2, 0).values[1], "?");
  EXPECT_EQ(ClassOf(c.local[2], 0, true), StateClass::Disarmed);
  EXPECT_EQ(ClassOf(c.local[0], 0, true), StateClass::DisarmedViolated);
  WriteTextField(sys->partitionName(0, 0), 16, "Склад");
  EXPECT_EQ(LocalPartitionPanel(*sys, c, 0, 0).line, "Раздел 1 - Склад");
}

// The control unit's own slot is in partition 0. It is listed once for each of its loops that maps
// to local partition 2 (shown as "Раздел 3"), with the loop and its kind. ШС4 maps there as well,
// but it is left out because it is marked not processed. An ordinary device shows its comment in
// parentheses.
TEST(PartitionTooltip, DevicesAndTheControlUnitsFurtherLoopsOfThePartition) {
  auto sys = System({0, 1});
  DeviceSlot& ir = sys->slot(1, 5);
  ir.setPresent(true);
  ir.setType(kTypeInfrared);
  ir.setPartition(2);
  WriteTextField(sys->comment(1, 5), 32, "Холл");
  DeviceSlot& unit = sys->slot(1, 9);
  unit.setPresent(true);
  unit.setType(kTypeControlUnit);
  unit.setPartition(0);
  unit.setParamIndex(4);
  std::uint8_t* block = sys->expander(1).controlParams[4];
  block[3] = 0x20;                // ШС2 -> partition 3
  block[4] = 0x22;                // ШС3, ШС4 -> partition 3
  block[5] = 0x04 | 0x20 | 0xC0;  // ШС2 fire, ШС3 panic, ШС4 kind 3 (security)
  unit.radioParams[1] = 0x02;     // ШС4 not processed
  const Tooltip t = LocalPartitionTooltip(*sys, 1, 2);
  EXPECT_EQ(t.title, "РР 1, Раздел 3");
  EXPECT_EQ(t.text, "\n1.5 " + ShortName(kTypeInfrared, 0) +
                        " (Холл)\n1.9 ЖАРМ-Р (ШС2, пожарный)\n1.9 ЖАРМ-Р (ШС3, тревожный)");

  // The global tooltip groups the members by expander and lists the local numbers one-based:
  // expander 0's partition 1 becomes "2", and expander 1's partitions 0 and 6 become "1, 7".
  sys->expander(0).localPartitions[1].setGlobalPartition(2);
  sys->expander(1).localPartitions[0].setGlobalPartition(2);
  sys->expander(1).localPartitions[6].setGlobalPartition(2);
  EXPECT_EQ(GlobalPartitionTooltip(*sys, 2).text, "\nРР 0: 2\nРР 1: 1, 7");
}

TEST(PartitionCommands, MenusTitlesAndRequests) {
  auto sys = System({0, 4});
  sys->modelBytes[4] = 0x21;
  EXPECT_FALSE(LocalCommandsAllowed(*sys, 4));
  sys->modelBytes[4] = 0x53;
  EXPECT_TRUE(LocalCommandsAllowed(*sys, 4));
  // The menu text prints the partition number exactly as passed, 3 and 9. It names the expander
  // only for a local partition.
  EXPECT_EQ(PartitionMenuText(kCommandArm, true, 3, 0), "Взять глобальный раздел N 3");
  EXPECT_EQ(PartitionMenuText(kCommandResetPartition, false, 9, 4),
            "Сбросить пож. тревоги и неиспр. в лок. разделе N 9, РР 4");
  // Local index 8 appears as "N 9" in the title. The command code travels in the device field.
  const OperationRequest local = MakeLocalPartitionCommand(sys.get(), 4, 8, kCommandDisarm);
  EXPECT_EQ(local.parameter, 264);
  EXPECT_EQ(local.expander, 4);
  EXPECT_EQ(local.device, kCommandDisarm);
  EXPECT_EQ(local.title, "Прогресс выполнения снятия с охраны разд. N 9, РР 4");
  // Global number 16 is sent as parameter 15, one less than the number shown.
  const OperationRequest global = MakeGlobalPartitionCommand(sys.get(), 16, kCommandArm);
  EXPECT_EQ(global.parameter, 15);
  EXPECT_EQ(global.title, "Прогресс выполнения постановки под охрану глоб. разд. N 16");
  const OperationRequest group = MakeGroupCommand(sys.get(), 255, false);
  EXPECT_EQ(group.kind, kOpGroupCommand);
  EXPECT_EQ(group.title, "Прогресс выключения групп");
  EXPECT_EQ(ContactText(kNoLevel), " Нет связи с РР! ");
  EXPECT_EQ(ExpanderLabelOf(kStatusLink), ExpanderLabel::Normal);
  EXPECT_EQ(ExpanderLabelOf(kStatusLink | kStatusMainPowerFault), ExpanderLabel::Orange);
  EXPECT_EQ(ExpanderLabelOf(kStatusTamper), ExpanderLabel::Red);
}

}  // namespace
}  // namespace norvane
