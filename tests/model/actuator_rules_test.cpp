// The actuator, sounder and voice-annunciator fields and rules.
#include "model/actuator_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "model/device_fields.h"
#include "model/system_model.h"

namespace norvane {
namespace {

std::span<std::uint8_t> Bytes(DeviceSlot& s) { return {reinterpret_cast<std::uint8_t*>(&s), sizeof s}; }

TEST(ActuatorFields, TimeLimitsAcrossTwoBytes) {
  DeviceSlot s{};
  const auto slot = Bytes(s);
  // "2 мин": +13 bit 5 set, +14 bits 4-5 = 2.
  WriteShown(slot, fields::kActorLimit, 3);
  EXPECT_EQ(s.radioParams[1], 0x20);
  EXPECT_EQ(s.radioParams[2], 0x20);
  // "Нет" clears the switch and keeps the stored limit; a limit again overwrites it.
  WriteShown(slot, fields::kActorLimit, 0);
  EXPECT_EQ(s.radioParams[1], 0x00);
  EXPECT_EQ(s.radioParams[2], 0x20);
  EXPECT_EQ(ReadShown(slot, fields::kActorLimit), 0u);
  WriteShown(slot, fields::kActorLimit, 1);
  EXPECT_EQ(s.radioParams[2], 0x00);
  EXPECT_EQ(ReadShown(slot, fields::kActorLimit), 1u);

  // Voice annunciator, every entry: the stored bits and the entry read back.
  struct Case {
    std::uint32_t shown;
    std::uint8_t b13, b14;
  };
  const Case cases[] = {{0, 0x00, 0x00}, {1, 0x20, 0x00}, {4, 0x20, 0x30},
                        {5, 0x00, 0x0C}, {6, 0x00, 0x08}, {7, 0x00, 0x04}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    DeviceSlot v{};
    v.radioParams[1] = 0x20;  // a limit on before
    v.radioParams[2] = 0xC3;  // bits outside the field stay
    WriteShown(Bytes(v), fields::kDorinLimit, c.shown);
    EXPECT_EQ(v.radioParams[1], c.b13);
    EXPECT_EQ(v.radioParams[2] & 0x3C, c.b14);
    EXPECT_EQ(v.radioParams[2] & 0xC3, 0xC3);
    EXPECT_EQ(ReadShown(Bytes(v), fields::kDorinLimit), c.shown);
  }
}

TEST(ActuatorRules, PartitionRowsAndClicks) {
  auto sys = std::make_unique<SystemConfig>();
  std::memset(sys.get(), 0, sizeof(SystemConfig));
  for (int m : {0, 2, 5}) Write(ExpanderBytes(*sys, m), fields::kPresent, 1);
  // An ordinary expander: one row, bytes 0-1; the coordinator: a row per present expander.
  ASSERT_EQ(ActuatorRows(*sys, 2).size(), 1u);
  EXPECT_EQ(ActuatorRows(*sys, 2)[0].item, 0);
  const std::vector<ActuatorRow> rows = ActuatorRows(*sys, 0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].expander, 5);
  EXPECT_EQ(rows[2].item, 5);

  std::array<std::uint8_t, 32> block{};
  FlipActuatorPartition(block, 0, 0);
  FlipActuatorPartition(block, 0, 8);
  EXPECT_EQ(block[0], 0x01);
  EXPECT_EQ(block[1], 0x01);
  FlipActuatorPartition(block, 5, 15);
  EXPECT_EQ(block[11], 0x80);
  EXPECT_TRUE(ActuatorPartitionSet(block, 5, 15));
  // First column: all when the first byte is not 0xFF (0x7F too), none otherwise.
  block[4] = 0x7F;
  ToggleActuatorRow(block, 2);
  EXPECT_EQ(block[4], 0xFF);
  EXPECT_EQ(block[5], 0xFF);
  ToggleActuatorRow(block, 2);
  EXPECT_EQ(block[4], 0x00);
  EXPECT_EQ(block[5], 0x00);
}

TEST(ActuatorRules, VoiceMessagesAndDelays) {
  std::array<std::uint8_t, 32> block{};
  SetVoiceMessage(block, 3, 2);
  SetVoiceDelay(block, 3, 5);
  EXPECT_EQ(block[3], 2 | (5 << 2));
  EXPECT_EQ(VoiceCellsOf(block, 3).message, "2");
  EXPECT_EQ(VoiceCellsOf(block, 3).delay, "1 мин");
  // Back to "-": the delay goes too, and the cell shows no delay.
  SetVoiceMessage(block, 3, 0);
  EXPECT_EQ(block[3], 0);
  EXPECT_EQ(VoiceCellsOf(block, 3).message, "-");
  EXPECT_EQ(VoiceCellsOf(block, 3).delay, "");

  // Header clicks of the global list touch bytes 16..31 only.
  block[16] = 1;
  block[20] = 3 | (7 << 2);
  CycleVoiceMessages(block, kVoiceGlobalItem);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(block[i] & 3, 2) << i;
  EXPECT_EQ(block[20] >> 2, 7);
  EXPECT_EQ(block[0], 0);
  CycleVoiceDelays(block, kVoiceGlobalItem);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(block[i] >> 2, 1) << i;
  block[16] = 0;  // the first item's message "-": every message becomes "1"
  CycleVoiceMessages(block, kVoiceGlobalItem);
  EXPECT_EQ(block[17] & 3, 1);

  auto sys = std::make_unique<SystemConfig>();
  std::memset(sys.get(), 0, sizeof(SystemConfig));
  EXPECT_TRUE(VoiceGlobalRows(*sys).empty());
  sys->globalPartitionUse[0].set(0x0005);
  EXPECT_EQ(VoiceGlobalRows(*sys), (std::vector<int>{1, 3}));
}

TEST(ActuatorRules, OutputOffStopsTheLineCheckOfTheActuatorOnly) {
  DeviceSlot s{};
  s.setType(11);
  Write(Bytes(s), fields::kLurk2LineCheck, 1);
  FinishActuatorEdit(s, 1);  // Гулен-Р: the same bit is not the line check
  EXPECT_EQ(Read(Bytes(s), fields::kLurk2LineCheck), 1u);
  FinishActuatorEdit(s, 0);
  EXPECT_EQ(Read(Bytes(s), fields::kLurk2LineCheck), 0u);
}

}  // namespace
}  // namespace norvane
