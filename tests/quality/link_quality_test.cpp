// The link-quality block as the poll cycle hands it over, and the texts of
// the page's rows and level panel.
#include "quality/link_quality.h"

#include <gtest/gtest.h>

#include <cstring>

#include "quality_test_support.h"

namespace norvane {
namespace {

// Builds a block as the poll cycle hands it over. ok false marks a read that got no answer.
RawBlock Block(std::uint16_t address, std::vector<std::uint8_t> data, bool ok = true) {
  RawBlock b;
  b.address = address;
  b.ok = ok;
  b.data = std::move(data);
  return b;
}

// Returns n bytes first, first + step, and so on, wrapping at 256. For example, Filled(64, 100)
// gives 100..163.
std::vector<std::uint8_t> Filled(std::size_t n, std::uint8_t first, std::uint8_t step = 1) {
  std::vector<std::uint8_t> d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(first + step * i);
  return d;
}

// A memory block of expander r in the coordinator's answer buffer.
std::vector<std::uint8_t> AnswerBuffer(std::uint8_t kind, std::uint8_t r, std::uint16_t address,
                                       std::uint8_t highNibble = 0xF0) {
  // Layout of the 16 bytes: kind at 0, expander r at 2, address low byte at 3, then byte 4 with
  // highNibble over the address's high nibble, then eight data bytes 0xA1..0xA8 at 5..12. For
  // example, 0x0508 gives bytes 0x08 and 0xF5.
  std::vector<std::uint8_t> b(16, 0);
  b[0] = kind;
  b[2] = r;
  b[3] = static_cast<std::uint8_t>(address);
  b[4] = static_cast<std::uint8_t>(highNibble | ((address >> 8) & 0x0F));
  for (int i = 0; i < 8; ++i) b[5 + i] = static_cast<std::uint8_t>(0xA1 + i);
  return b;
}

// The coordinator, expander 0 with model 0x53, gets nine reads. These include the roaming table at
// 0x06D0 and the answer buffer at 0x0550.
TEST(LinkQualityBlock, CoordinatorCycleFillsEveryTable) {
  PollState state;
  state.connectedExpander = 0;
  state.unitModelByte = 0x53;
  const auto reads = LinkQualityReads(state);
  ASSERT_EQ(reads.size(), 9u);

  // Filled(64, 100) at 0x05C0 covers smoke 0..31 (100..131) and then heat 0..31 (132..163).
  // Filled(64, 3) at 0x0180 gives deviceLinkAge[0][10] = 3 + 10 = 13.
  std::vector<RawBlock> block = {
      Block(0x0500, Filled(64, 1)),
      Block(0x0671, {30, 31, 0}),
      Block(0x0008, {0x20}),
      Block(0x00EE, {12, 25}),
      Block(0x05C0, Filled(64, 100)),
      Block(0x0180, Filled(64, 3)),
      Block(0x03C5, {7, 8, 9}),
      Block(0x06D0,
            [] {
              std::vector<std::uint8_t> d(32, 0);
              // Each roaming byte covers two addresses, so byte 24 holds 48 in its low nibble (0)
              // and 49 in its high nibble (3).
              d[24] = 0x30;  // address 49 is heard through expander 3, 48 directly
              return d;
            }()),
      Block(0x0550, AnswerBuffer(10, 2, 0x0508)),
  };
  // The blocks must come in the same order as the reads.
  for (std::size_t i = 0; i < reads.size(); ++i) ASSERT_EQ(block[i].address, reads[i].address);

  LinkQualityTables t;
  ASSERT_TRUE(ReadLinkQualityBlock(t, state, block));
  EXPECT_EQ(t.deviceLevels[0][0], 1);
  EXPECT_EQ(t.deviceLevels[0][63], 64);
  EXPECT_EQ(t.branchLevels[0][0], 30);
  EXPECT_EQ(t.branchLevels[0][1], 31);
  EXPECT_TRUE(t.powerControlOff);
  EXPECT_EQ(t.averageLevel, 12);
  EXPECT_EQ(t.expanderAverage[0], 12);
  EXPECT_EQ(t.trafficByte, 25);
  EXPECT_EQ(t.smokeValues[0][0], 100);
  EXPECT_EQ(t.smokeValues[0][31], 131);
  EXPECT_EQ(t.heatValues[0][0], 132);
  EXPECT_EQ(t.heatValues[0][31], 163);
  EXPECT_EQ(t.deviceLinkAge[0][10], 13);
  EXPECT_EQ(t.branchLinkAge[0][2], 9);
  EXPECT_EQ(t.roamingExpander[48], 0);
  EXPECT_EQ(t.roamingExpander[49], 3);
  // Expander 2's level report: its device levels 8..15.
  EXPECT_EQ(t.deviceLevels[2][8], 0xA1);
  EXPECT_EQ(t.deviceLevels[2][15], 0xA8);
  EXPECT_EQ(t.deviceLevels[2][16], 0);
  EXPECT_TRUE(t.levelExchangeOn);
}

// Expander 4 is not the coordinator, so it gets 7 reads. Neither the roaming table nor the answer
// buffer is among them.
TEST(LinkQualityBlock, OtherExpanderReadsNeitherRoamingNorAnswerBuffer) {
  PollState state;
  state.connectedExpander = 4;
  state.unitModelByte = 0x11;  // first generation: branch levels in nibbles at 0x03C1
  const auto reads = LinkQualityReads(state);
  ASSERT_EQ(reads.size(), 7u);
  for (const RamRead& r : reads) {
    EXPECT_NE(r.address, 0x06D0);
    EXPECT_NE(r.address, 0x0550);
  }
  EXPECT_EQ(reads[1].address, 0x03C1);

  LinkQualityTables t;
  t.averageLevel = 17;  // read by the previous cycle
  // Each old-model branch level is the byte's low nibble times four: 0x35 gives 5 × 4 = 20, 0x0A
  // gives 40, and 0xF2 gives 8. The average block {20, 4} then sets the average to 20.
  ASSERT_TRUE(ReadLinkQualityBlock(t, state, {Block(0x03C1, {0x35, 0x0A, 0xF2}), Block(0x00EE, {20, 4})}));
  EXPECT_EQ(t.branchLevels[4][0], 20);
  EXPECT_EQ(t.branchLevels[4][1], 40);
  EXPECT_EQ(t.branchLevels[4][2], 8);
  EXPECT_EQ(t.expanderAverage[4], 20);  // this cycle's average read afterwards wins
  EXPECT_EQ(t.averageLevel, 20);

  // Without the average read the old model keeps the previous cycle's.
  LinkQualityTables u;
  u.averageLevel = 17;
  // The failed average read leaves expanderAverage[4] at the 17 already held in averageLevel.
  ASSERT_TRUE(ReadLinkQualityBlock(u, state, {Block(0x03C1, {1, 2, 3}), Block(0x00EE, {}, false)}));
  EXPECT_EQ(u.expanderAverage[4], 17);
}

// With default tables, both a block of failed reads and an empty block return false. The table
// keeps its 9 and averageLevel stays at its default of 0.
TEST(LinkQualityBlock, NothingAnsweredChangesNothing) {
  PollState state;
  LinkQualityTables t;
  t.deviceLevels[0][5] = 9;
  EXPECT_FALSE(ReadLinkQualityBlock(t, state, {Block(0x0500, {}, false), Block(0x00EE, {}, false)}));
  EXPECT_FALSE(ReadLinkQualityBlock(t, state, {}));
  EXPECT_EQ(t.deviceLevels[0][5], 9);
  EXPECT_EQ(t.averageLevel, 0);
}

// Each case feeds one 16-byte buffer to TakeAnswerBuffer on fresh tables. unchanged compares four
// tables byte for byte with a default-constructed one and also requires levelExchangeOn to be
// false.
TEST(LinkQualityBlock, AnswerBufferCases) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> buffer;
    std::function<bool(const LinkQualityTables&)> check;
  };
  const LinkQualityTables empty;
  auto unchanged = [&empty](const LinkQualityTables& t) {
    return std::memcmp(&t.deviceLevels, &empty.deviceLevels, sizeof t.deviceLevels) == 0 &&
           std::memcmp(&t.branchLevels, &empty.branchLevels, sizeof t.branchLevels) == 0 &&
           std::memcmp(&t.heatValues, &empty.heatValues, sizeof t.heatValues) == 0 &&
           std::memcmp(&t.smokeValues, &empty.smokeValues, sizeof t.smokeValues) == 0 && !t.levelExchangeOn;
  };
  // The first five cases are rejected for kind 9, expander 0, expander 16, high nibble 0xE0 and
  // address 0x0540 in turn.
  const std::vector<Case> cases = {
      {"not a memory block", AnswerBuffer(9, 2, 0x0500), unchanged},
      {"from the coordinator itself", AnswerBuffer(10, 0, 0x0500), unchanged},
      {"from no expander", AnswerBuffer(10, 16, 0x0500), unchanged},
      {"not RAM", AnswerBuffer(10, 2, 0x0500, 0xE0), unchanged},
      {"another RAM address", AnswerBuffer(10, 2, 0x0540), unchanged},
      {"last device levels", AnswerBuffer(10, 5, 0x0538),
       [](const LinkQualityTables& t) {
         // Address 0x0538 is 0x0500 + 56, so the eight data bytes land in device levels 56..63.
         return t.deviceLevels[5][56] == 0xA1 && t.deviceLevels[5][63] == 0xA8 && t.levelExchangeOn;
       }},
      {"old branch levels", AnswerBuffer(10, 3, 0x03C0),
       [](const LinkQualityTables& t) {
         // data bytes 1..3 = A2 A3 A4: low nibbles times four
         return t.branchLevels[3][0] == 8 && t.branchLevels[3][1] == 12 && t.branchLevels[3][2] == 16 &&
                t.expanderAverage[3] == 0;
       }},
      {"branch levels and average", AnswerBuffer(10, 3, 0x0670),
       [](const LinkQualityTables& t) {
         // At 0x0670 the first data byte becomes the average and the next ones become branch
         // levels 0..2. Unlike device levels, this does not turn on level exchange.
         return t.branchLevels[3][0] == 0xA2 && t.branchLevels[3][2] == 0xA4 &&
                t.expanderAverage[3] == 0xA1 && !t.levelExchangeOn;
       }},
      {"heat", AnswerBuffer(10, 7, 0x05F8),
       [](const LinkQualityTables& t) { return t.heatValues[7][24] == 0xA1 && t.heatValues[7][31] == 0xA8; }},
      {"smoke", AnswerBuffer(10, 7, 0x05C8),
       [](const LinkQualityTables& t) {
         // 0x05C8 is smoke index 8. The heat case's 0x05F8 is 0x05C0 + 32 + 24, which is heat
         // index 24.
         return t.smokeValues[7][8] == 0xA1 && t.smokeValues[7][15] == 0xA8;
       }},
  };
  for (const Case& c : cases) {
    LinkQualityTables t;
    TakeAnswerBuffer(t, c.buffer.data());
    EXPECT_TRUE(c.check(t)) << c.what;
  }
}

// The rssi text is the low bits, split by bit 7 into first/second: 0x15 gives 21/0 and 0x85 gives
// 0/5. The dB text is level × 1.5, rounded: 5 gives 7.5, printed as 8. Bit 6 turns the dB text
// into a '>' bound.
TEST(LinkQualityTexts, LevelColumns) {
  struct Case {
    std::uint8_t level;
    std::uint8_t average;
    const char* rssi;
    const char* db;
    const char* mark;
  };
  const Case cases[] = {
      {0x85, 10, "0/5", "  8 dB", "2"},   // 7.5 dB
      {0x15, 10, "21/0", " 32 dB", "5"},  // 31.5 dB
      {0x00, 10, "0/0", "-", "-"},
      {0x80, 10, "0/0", "-", "-"},
      {0x49, 50, "9/0", "> 14 dB", "3"},  // bit 6 is not part of the level
      {0x08, 50, "8/0", " 12 dB", "3"},
      {0x0D, 10, "13/0", " 20 dB", "3"},  // 19.5 dB: printed as 20, marked below 20
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LevelRssiText(c.level), c.rssi) << int(c.level);
    EXPECT_EQ(LevelDbText(c.level, c.average), c.db) << int(c.level);
    EXPECT_EQ(LevelMarkText(c.level), c.mark) << int(c.level);
  }
  // The mark goes by the unrounded dB value, so 19.5 dB gets 3 while 30 dB gets 5.
  EXPECT_EQ(LevelMarkText(0x14), "5");  // 30 dB
  EXPECT_EQ(LevelMarkText(0x07), "3");  // 10.5 dB
  EXPECT_EQ(LevelMarkText(0x00), "-");
}

TEST(LinkQualityTexts, HeatAndLinkAge) {
  const std::pair<int, double> heat[] = {{100, 30.0},  {2, 0.0},   {1, 0.0},  {231, 0.0},
                                         {230, 100.0}, {3, -35.0}, {29, 0.0}, {172, 57.0}};
  // Raw values 2 and 231, just outside 3 and 230, read 0.0 in the same way as 1 and 29.
  for (const auto& [raw, degrees] : heat) EXPECT_DOUBLE_EQ(HeatToCelsius(raw), degrees) << raw;
  // The age counts 4 s per unit, or 16 s when the flag is true. So 20 gives 80 s (1'20'') or 320 s
  // (5'20''), and 15 gives 60 s, printed as 1'0''.
  EXPECT_EQ(LinkAgeText(20, false), "1'20''");
  EXPECT_EQ(LinkAgeText(20, true), "5'20''");
  EXPECT_EQ(LinkAgeText(14, false), "56''");
  EXPECT_EQ(LinkAgeText(15, false), "1'0''");
}

TEST(LinkQualityRows, ChildExpandersThenDevicesWithTheirTexts) {
  auto sys = testing::SmallQualitySystem();
  EXPECT_EQ(ExpanderListText(*sys, 0), "КР(ЛОДМ 0)");
  EXPECT_EQ(ExpanderListText(*sys, 1), "ГАРТ 1");

  // The child expander row comes first, followed by devices in address order: 3, 5 and 48.
  const std::vector<NetRow> rows = BuildNetRows(*sys, 0);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[0].childExpander);
  EXPECT_EQ(rows[0].child, 1);
  EXPECT_EQ(rows[0].name, "ГАРТ 1");
  EXPECT_EQ(rows[1].address, 3);
  EXPECT_EQ(rows[1].name, ShortName(kTypeInfrared, sys->variant(0, 3)));
  EXPECT_EQ(rows[3].address, 48);
  EXPECT_EQ(rows[3].name, ShortName(kTypeKeyFob, sys->variant(0, 48)) + " - ГЛОБ");

  LinkQualityTables t;
  t.averageLevel = 10;
  t.branchLevels[0][0] = 0x14;
  t.branchLinkAge[0][0] = 2;
  t.deviceLevels[0][3] = 0x85;
  t.deviceLinkAge[0][3] = 20;
  t.deviceLevels[0][5] = 0x15;
  t.smokeValues[0][5] = 10;
  t.heatValues[0][5] = 100;
  t.roamingExpander[48] = 3;
  t.roamingExpander[3] = 2;  // an expander's roaming shows only on the coordinator, and here it is

  // The child expander's texts come from branch 0 of expander 0. Level 0x14 gives 20/0, and link
  // age 2 gives 2 × 4 = 8''.
  const auto child = NetRowTexts(*sys, t, rows[0]);
  EXPECT_EQ(child[0], "1.0.0.0.0");
  EXPECT_EQ(child[1], "20/0");
  EXPECT_EQ(child[4], "Склад");
  EXPECT_EQ(child[5], "");
  EXPECT_EQ(child[6], "8''");

  // Because roaming is set for address 3, column 6 shows the roaming expander instead of the link
  // age of 20.
  const auto ir = NetRowTexts(*sys, t, rows[1]);
  EXPECT_EQ(ir[0], "3");
  EXPECT_EQ(ir[1], "0/5");
  EXPECT_EQ(ir[2], "  8 dB");
  EXPECT_EQ(ir[3], "2");
  EXPECT_EQ(ir[4], "Окно кухни");
  EXPECT_EQ(ir[6], "РР 2 (роуминг)");

  // Smoke 10 and heat 100 are shown together with 100 converted to 30.0 °C.
  const auto fire = NetRowTexts(*sys, t, rows[2]);
  EXPECT_EQ(fire[5], "Дым-10, Тепло-100 ( 30.0 °C )");
  EXPECT_EQ(NetRowTexts(*sys, t, rows[3])[6], "РР 3 (роуминг)");

  // A fire detector beyond address 31 has no readings; on another expander no roaming.
  const std::vector<NetRow> rowsOf1 = BuildNetRows(*sys, 1);
  ASSERT_EQ(rowsOf1.size(), 3u);  // expander 2 below it, the fire detector at 40, the key fob copy
  t.deviceLinkAge[1][40] = 20;
  t.roamingExpander[40] = 5;
  // On expander 1 the roaming entry 5 is ignored, so the link age 20 shows as 1'20''.
  const auto far = NetRowTexts(*sys, t, rowsOf1[1]);
  EXPECT_EQ(far[5], "");
  EXPECT_EQ(far[6], "1'20''");

  // A child expander row maps to the parent's noise plus the child itself at address 0. A device
  // row maps to its expander and address.
  const HistoryUnit childUnit = HistoryUnitOf(rows[0]);
  EXPECT_EQ(childUnit.noiseExpander, 0);
  EXPECT_EQ(childUnit.unitExpander, 1);
  EXPECT_EQ(childUnit.unitAddress, 0);
  const HistoryUnit deviceUnit = HistoryUnitOf(rows[1]);
  EXPECT_EQ(deviceUnit.unitExpander, 0);
  EXPECT_EQ(deviceUnit.unitAddress, 3);
}

TEST(LinkQualityPanel, TextsTrafficAndSampling) {
  LinkQualityTables t;
  // With kNoLevel and default tables, every value is shown as '?'.
  EXPECT_EQ(LevelPanelText(kNoLevel, t, 0),
            "Текущий - ?\nСредний - ?\nТрафик - ?\nСр. траф. - ?\n\nУпр. мощн. - ?\nОтпр. ур-ней - ?");
  t.averageLevel = 11;
  t.trafficByte = 25;
  t.powerControlOff = true;
  t.levelExchangeOn = true;
  // Traffic byte 25 is shown as 10%, and the average traffic 9.5 is printed as given. Power
  // control off shows '-' and level exchange on shows '+'.
  EXPECT_EQ(LevelPanelText(40, t, 9.5),
            "Текущий - 40\nСредний - 11\nТрафик - 10%\nСр. траф. - 9.5%\n\nУпр. мощн: -\nОтпр. ур-ней: +");

  // A zero average starts at the sample. Otherwise the old average keeps 127/128 of its weight and
  // the sample adds 1/128.
  EXPECT_DOUBLE_EQ(NextAverageTraffic(0, 10), 10);
  EXPECT_DOUBLE_EQ(NextAverageTraffic(10, 138), 10 * 127.0 / 128 + 138.0 / 128);
  // The average is scaled by 5 and truncated: 2.0 gives 10, 0.19 gives 0, and 51.0 gives 255.
  EXPECT_EQ(AverageTrafficByte(2.0), 10);
  EXPECT_EQ(AverageTrafficByte(51.0), 255);
  EXPECT_EQ(AverageTrafficByte(60.0), 255);  // saturates instead of wrapping to 44
  EXPECT_EQ(AverageTrafficByte(0.19), 0);

  std::tm local{};
  local.tm_min = 2;
  local.tm_sec = 7;
  // 2 min 7 s is 127 s. With 5 the slot is 127 / 5 = 25, and with 0 the slot is 127 itself.
  EXPECT_EQ(SamplingSlot(local, 5), 25);
  EXPECT_EQ(SamplingSlot(local, 0), 127);
  // The first flag gives bit 0 and the second gives bit 1.
  EXPECT_EQ(ModeWord(true, false), 1);
  EXPECT_EQ(ModeWord(false, true), 2);
}

}  // namespace
}  // namespace norvane
