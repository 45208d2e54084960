/*
 * Tests the system record that ResetSystem builds from a random source, and the helpers that edit
 * it: expander, slot and control-block resets, expander lookup, global-copy detection,
 * partition-use recomputation, the pool of system-device blocks and the packed phone field. Most
 * tests start from a fixture record reset with a seeded SystemRandom. Tests that need exact values
 * give ResetSystem a FixedRandom, whose draws are used in order: code, channel, then link keys.
 * Records live behind unique_ptr and are often compared byte for byte with memcmp, so a change to
 * any single field shows up.
 */
#include "model/system_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "model/build_config.h"
#include "model/random.h"

namespace norvane {
namespace {

// A draw u whose trunc(u * 2147483647) is exactly `value`.
double DrawFor(std::uint32_t value) { return (value + 0.5) / 2147483647.0; }

// Each test gets a fresh record reset with seed 7 and default options. TakeBlocks writes a
// system-device slot directly, without going through the allocator.
class SystemModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys = std::make_unique<SystemConfig>();
    SystemRandom random(7);
    ResetSystem(*sys, random, {});
  }

  // Packs the blocks byte the way the code reads it: the first block in bits 0..4 and the run
  // length in bits 5..7. For example, first 8 and count 3 give 8 | 96 = 0x68; a count above 7 is
  // lost in the uint8_t cast.
  void TakeBlocks(int slot, int kind, int first, int count) {
    sys->systemDevices[slot].kind = static_cast<std::uint8_t>(kind);
    sys->systemDevices[slot].blocks = static_cast<std::uint8_t>(first | (count << 5));
  }

  std::unique_ptr<SystemConfig> sys;
};

TEST_F(SystemModelTest, NewSystemHeaderAndTables) {
  EXPECT_EQ(sys->formatMarker, 0x20);
  // The channel comes from a draw, so only its range 1..6 is fixed here.
  EXPECT_GE(sys->radioChannel(), 1);
  EXPECT_LE(sys->radioChannel(), 6);
  EXPECT_EQ(sys->frequencyBand(), 2);
  EXPECT_TRUE(sys->radioSettings.bit(16));
  // Bits 2..6 are masked out before the compare; every other bit must match 0x10002 exactly, that
  // is only bits 1 and 16 set.
  EXPECT_EQ(sys->radioSettings.get() & ~(0x1Fu << 2), 0x10002u);
  EXPECT_EQ(sys->systemFlags.get(), 0u);
  EXPECT_EQ(sys->interferenceLevel, 30);
  EXPECT_EQ(sys->interferenceDuration, 5);
  EXPECT_EQ(sys->lineAddressOption.get(), 1);
  EXPECT_EQ(sys->bypassForced.get(), 0);
  EXPECT_EQ(sys->bypassManual.get(), 0);
  // The coordinator data and the line address table start as all-ones bytes.
  for (std::uint8_t b : sys->coordinatorData) EXPECT_EQ(b, 0xFF);
  for (const LeU16& w : sys->lineAddressTable) EXPECT_EQ(w.get(), 0xFFFF);
  // Global partition g maps to panel partition g + 1, giving 1..16, and both of its code bytes are
  // 0xFF.
  for (int g = 0; g < 16; ++g) {
    EXPECT_EQ(sys->panelPartitionOfGlobal[g], g + 1);
    EXPECT_EQ(sys->globalPartitionCodes[g][0], 0xFF);
    EXPECT_EQ(sys->globalPartitionCodes[g][1], 0xFF);
  }
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(sys->modelBytes[n], 0x11);
    EXPECT_EQ(sys->partitionUse[n].state.get(), 4u);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(sys->autoRearmTime[n][j], 120);
  }
  for (std::uint8_t v : sys->deviceVariant) EXPECT_EQ(v, 0);
}

TEST_F(SystemModelTest, NewSystemExpandersAreAbsentAndEmpty) {
  // FactoryAccessCode() is taken once; every expander's current and new access codes must match
  // its four bytes.
  const auto factory = FactoryAccessCode();
  for (int n = 0; n < kExpanderCount; ++n) {
    const ExpanderConfig& e = sys->expander(n);
    SCOPED_TRACE(n);
    EXPECT_FALSE(e.present());
    EXPECT_EQ(e.expanderFlags.get(), 4u);     // notProgrammed only
    EXPECT_EQ(e.descriptor.get(), 0x2E000u);  // bits 13, 14, 15, 17
    EXPECT_EQ(std::memcmp(e.accessCode, factory.data(), 4), 0);
    EXPECT_EQ(std::memcmp(e.newAccessCode, factory.data(), 4), 0);
    for (int a = 0; a < kSlotsPerExpander; ++a) {
      // Each slot is read as raw bytes. After the 4-byte head (slot number | 0x3C0100), bytes
      // 4..15 must all be zero.
      const std::uint8_t* raw = reinterpret_cast<const std::uint8_t*>(&e.slots[a]);
      EXPECT_EQ(e.slots[a].head.get(), static_cast<std::uint32_t>(a) | 0x3C0100u);
      for (int i = 4; i < 16; ++i) ASSERT_EQ(raw[i], 0) << "slot " << a << " byte " << i;
    }
    for (int j = 0; j < 16; ++j) {
      // Local partition j links only bit 10 + j; for example, j = 3 gives 1 << 13.
      EXPECT_EQ(e.localPartitions[j].links.get(), 1u << (10 + j));
      EXPECT_EQ(e.localPartitions[j].settings.get(), 1u << 9);
    }
    for (const Relay& r : e.relays) EXPECT_EQ(r.word.get(), 1u << 12);  // normally open, no events
    for (const User& u : e.users) {
      EXPECT_EQ(u.code.get(), 0xFFFF);
      EXPECT_FALSE(u.registered());
    }
    // Only the first six bytes of a reset control block are fixed. Blocks 0..15 are reset, while
    // 16..31 keep the zero bytes of the newly constructed record.
    static constexpr std::uint8_t kHead[6] = {0x10, 0x32, 0x10, 0xF2, 0xFF, 0xFF};
    for (int k = 0; k < 32; ++k) {
      if (k < 16) {
        EXPECT_EQ(std::memcmp(e.controlParams[k], kHead, 6), 0);
      } else {
        for (std::uint8_t b : e.controlParams[k]) EXPECT_EQ(b, 0);  // blocks 16..31 untouched
      }
    }
  }
}

// The access code is the build constant split big-endian, top byte first.
TEST_F(SystemModelTest, FactoryAccessCodeBytesFollowTheHexDigits) {
  const std::uint32_t hex = build::kFactoryAccessCodeHex;
  const auto code = FactoryAccessCode();
  EXPECT_EQ(code[0], hex >> 24);
  EXPECT_EQ(code[1], (hex >> 16) & 0xFF);
  EXPECT_EQ(code[2], (hex >> 8) & 0xFF);
  EXPECT_EQ(code[3], hex & 0xFF);
}

// The low 16 bits of a draw become the code. 0x0000, 0x00FF, 0xFF00 and 0xFFFF are replaced, each
// by the drawn code XOR 0x5781, while 0x1234 is kept. The second draw, 0.5, only feeds the
// channel.
TEST(SystemCode, ReservedCodesAreMoved) {
  struct Case {
    std::uint32_t drawn;
    std::uint16_t stored;
  };
  // 0x7FFF00FF is still below 2147483647, so its draw stays under 1 and keeps the low half 0x00FF.
  const Case cases[] = {
      {0x0000, 0x5781}, {0x00FF, 0x577E}, {0xFF00, 0xA881},
      {0xFFFF, 0xA87E}, {0x1234, 0x1234}, {0x7FFF00FF, 0x577E},  // only the low 16 bits count
  };
  auto sys = std::make_unique<SystemConfig>();
  for (const Case& c : cases) {
    FixedRandom random({DrawFor(c.drawn), 0.5});
    ResetSystem(*sys, random, {});
    EXPECT_EQ(sys->systemCode.get(), c.stored) << std::hex << c.drawn;
  }
  // The byte order of the stored code: 0x00FF gives 0x7E, 0x57.
  FixedRandom random({DrawFor(0x00FF), 0.5});
  ResetSystem(*sys, random, {});
  // The code is stored little-endian at bytes 76..77, so 0x577E puts 0x7E first.
  EXPECT_EQ(sys->bytes()[76], 0x7E);
  EXPECT_EQ(sys->bytes()[77], 0x57);
}

TEST(SystemCode, ChannelAndLinkKeysComeFromTheDrawsInOrder) {
  auto sys = std::make_unique<SystemConfig>();
  // Code, channel, then 32 key bytes for each expander in turn.
  std::vector<double> draws{DrawFor(0x1234), 0.0};
  // Expander 0's 32 key bytes get draws 0x100 + i; only the low byte is kept, so key byte i equals
  // i.
  for (int i = 0; i < 32; ++i) draws.push_back(DrawFor(0x100 + i));
  // Once the list runs out, this last value keeps coming back for expander 1 and later.
  draws.push_back(0.9999999);
  FixedRandom random(draws);
  ResetSystem(*sys, random, {});
  // A draw of 0.0 maps to the lowest channel, 1.
  EXPECT_EQ(sys->radioChannel(), 1);
  // Keys are stored in rows of eight bytes as linkKeys[i / 8][i % 8]; for example, byte 10 lands
  // in row 1, column 2.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(sys->expander(0).linkKeys[i / 8][i % 8], i);
  // Expander 1 draws 0.9999999 throughout: the low byte of trunc(u * 2147483647).
  EXPECT_EQ(sys->expander(1).linkKeys[0][0], static_cast<std::uint32_t>(0.9999999 * 2147483647.0) & 0xFF);

  // The code draw 0.5 is not reserved, and 0.9999999 for the channel gives the top channel, 6.
  FixedRandom high({0.5, 0.9999999});
  ResetSystem(*sys, high, {});
  EXPECT_EQ(sys->radioChannel(), 6);
  // A source out of its range is clamped, not trusted.
  FixedRandom broken({-3.0, 7.0});
  // -3.0 and 7.0 are clamped to the ends of the range. The channel becomes 6, and the code becomes
  // 0, which is reserved and stored as 0x5781.
  ResetSystem(*sys, broken, {});
  EXPECT_EQ(sys->radioChannel(), 6);
  EXPECT_EQ(sys->systemCode.get(), 0x5781);
}

// With both options on, each local partition links global partition 1, relays 0..4 of its own and
// of the coordinator, and lobby bit j. The descriptor gains two bits, and each relay gets fixed
// events and a fixed mode.
TEST(NewSystemOptions, DecideRelayAndGlobalPartitionLinks) {
  auto sys = std::make_unique<SystemConfig>();
  SystemRandom random(1);
  ResetSystem(*sys, random, {true, true});
  const ExpanderConfig& e = sys->expander(3);
  for (int j = 0; j < 16; ++j) {
    EXPECT_EQ(e.localPartitions[j].globalPartition(), 1);
    EXPECT_EQ(e.localPartitions[j].ownRelays(), 0x1Fu);
    EXPECT_EQ(e.localPartitions[j].coordinatorRelays(), 0x1Fu);
    EXPECT_EQ(e.localPartitions[j].lobbySet(), 1u << j);
  }
  // bits(21, 10) reads ten bits from bit 21 up, so bits 2 and 7 of the result are the descriptor's
  // bits 23 and 28.
  EXPECT_EQ(e.descriptor.bits(21, 10), (1u << 2) | (1u << 7));  // bits 23 and 28
  const std::uint32_t events[5] = {0x29, 0x02, 0x04, 0x01, 0x03};
  const int modes[5] = {0, 0, 0, 3, 1};
  // The own and coordinator event masks match for each relay; only relays 3 and 4 have a nonzero
  // mode, 3 and 1.
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(e.relays[r].ownEvents(), events[r]);
    EXPECT_EQ(e.relays[r].coordinatorEvents(), events[r]);
    EXPECT_EQ(e.relays[r].mode(), modes[r]);
  }

  // Only one option: each decides its own part.
  ResetSystem(*sys, random, {true, false});
  // With the first option alone, partitions still link global partition 1. The relay links and
  // descriptor bits 23 and 28 stay clear, and relay 3 gets mode 1 instead of 3.
  EXPECT_EQ(sys->expander(0).localPartitions[5].globalPartition(), 1);
  EXPECT_EQ(sys->expander(0).localPartitions[5].ownRelays(), 0u);
  EXPECT_EQ(sys->expander(0).descriptor.bits(21, 10), 0u);
  EXPECT_EQ(sys->expander(0).relays[3].mode(), 1);
}

// ResetExpander(n) clears bit n of bypassForced and sets bit n of bypassManual. It also zeroes
// autoRearmMask[n] and restores every autoRearmTime[n] entry to 120, while another expander's
// presence stays as it was.
TEST_F(SystemModelTest, ResetExpanderSetsBypassBitsAndKeepsOtherExpanders) {
  sys->bypassForced.set(0xFFFF);
  sys->bypassManual.set(0);
  sys->autoRearmMask[4].set(0x1234);
  sys->autoRearmTime[4][7] = 3;
  sys->expander(5).setPresent(true);
  SystemRandom random(3);
  ResetExpander(*sys, 4, random, {});
  EXPECT_EQ(sys->bypassForced.get(), 0xFFFF & ~(1 << 4));
  EXPECT_EQ(sys->bypassManual.get(), 1 << 4);
  EXPECT_EQ(sys->autoRearmMask[4].get(), 0);
  EXPECT_EQ(sys->autoRearmTime[4][7], 120);
  EXPECT_TRUE(sys->expander(5).present());
  // Out-of-range numbers change nothing.
  auto before = std::make_unique<SystemConfig>(*sys);
  ResetExpander(*sys, 16, random, {});
  ResetExpander(*sys, -1, random, {});
  EXPECT_EQ(std::memcmp(before.get(), sys.get(), sizeof(SystemConfig)), 0);
}

TEST(ResetSlot, KeepsOnlyTheAddressAndTheEmptyBits) {
  DeviceSlot slot;
  // Every byte starts as 0xA5, so any field that ResetSlot leaves alone would fail the checks
  // below.
  std::memset(&slot, 0xA5, sizeof slot);
  // 70 & 0x3F = 6, which is the address the head compare expects.
  ResetSlot(slot, 70);  // only six bits of address fit
  EXPECT_EQ(slot.head.get(), 6u | 0x3C0100u);
  EXPECT_TRUE(slot.radioPending());
  EXPECT_TRUE(slot.notProgrammed());
  EXPECT_TRUE(slot.supervisionOn());
  EXPECT_EQ(slot.supervisionPeriod(), 3);
  EXPECT_FALSE(slot.present());
  EXPECT_EQ(slot.typeFlags, 0);
  EXPECT_EQ(slot.radioParams[2], 0);
}

// ResetControlParams writes the 6-byte head, leaves bytes 6..12 as they were and zeroes bytes
// 13..31 of the 32-byte block.
TEST_F(SystemModelTest, ResetControlParamsKeepsBytes6To12) {
  std::uint8_t* block = sys->expander(2).controlParams[20];
  std::memset(block, 0x77, 32);
  ResetControlParams(*sys, 2, 20);
  const std::uint8_t head[6] = {0x10, 0x32, 0x10, 0xF2, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(block, head, 6), 0);
  for (int i = 6; i <= 12; ++i) EXPECT_EQ(block[i], 0x77);
  for (int i = 13; i < 32; ++i) EXPECT_EQ(block[i], 0);
  // Nothing is asserted after these two out-of-range calls; they must return without writing
  // outside the tables.
  ResetControlParams(*sys, 2, 32);  // ignored, no write past the table
  ResetControlParams(*sys, 16, 0);
}

// FindExpander returns the lowest-numbered present expander at the given tree address, or -1 when
// none matches.
TEST_F(SystemModelTest, FindExpanderTakesTheLowestPresentMatch) {
  sys->expander(2).setTreeAddress(0x100);  // absent: ignored
  EXPECT_EQ(FindExpander(*sys, 0x100), -1);
  sys->expander(5).setPresent(true);
  sys->expander(5).setTreeAddress(0x100);
  sys->expander(9).setPresent(true);
  sys->expander(9).setTreeAddress(0x100);
  EXPECT_EQ(FindExpander(*sys, 0x100), 5);
  sys->expander(2).setPresent(true);
  EXPECT_EQ(FindExpander(*sys, 0x100), 2);
  // 0x500 & 0x3FF = 0x100, so the lookup matches expander 2 again.
  EXPECT_EQ(FindExpander(*sys, 0x500), 2);  // the argument is 10 bits
  EXPECT_EQ(FindExpander(*sys, 0x200), -1);
}

// A slot counts as a copy only at 48..63, with type 4, 6, 9, 11 or 13 and the global bit set. Type
// 14, type 3 or a clear bit do not count.
TEST_F(SystemModelTest, IsGlobalCopyNeedsAGlobalCapableTypeAndTheBit) {
  struct Case {
    int type;
    bool globalBit;
    bool copy;
  };
  const Case cases[] = {{4, true, true},  {6, true, true},   {9, true, true},  {11, true, true},
                        {13, true, true}, {14, true, false}, {3, true, false}, {4, false, false}};
  for (const Case& c : cases) {
    DeviceSlot& slot = sys->slot(1, 50);
    slot.setType(c.type);
    slot.setGlobal(c.globalBit);
    EXPECT_EQ(IsGlobalCopy(*sys, 1, 50), c.copy) << c.type;
  }
  // Slot 64 and expander 16 are out of range and give false.
  EXPECT_FALSE(IsGlobalCopy(*sys, 1, 64));
  EXPECT_FALSE(IsGlobalCopy(*sys, 16, 1));
  // Below 48 the bit is the type's own: a local key fob is never a copy.
  sys->slot(1, 5).setType(4);
  sys->slot(1, 5).setGlobal(true);
  EXPECT_FALSE(IsGlobalCopy(*sys, 1, 5));
}

TEST_F(SystemModelTest, PartitionUseCountsGlobalDevicesOnceAndBoundsIndexes) {
  // Marks slot a of expander n present with the given type and partition, and returns it for
  // further edits.
  auto place = [&](int n, int a, int type, int partition) -> DeviceSlot& {
    DeviceSlot& s = sys->slot(n, a);
    s.setPresent(true);
    s.setType(type);
    s.setPartition(partition);
    return s;
  };
  place(0, 50, 4, 2);  // a global device on the coordinator counts
  place(1, 50, 4, 9);  // its copy on expander 1 does not
  place(1, 3, 1, 5);
  place(1, 47, 2, 6);
  // A ЖАРМ-Р whose byte +8 carries the actuator group in bits 5..7: the block
  // is numbered by the low five bits only.
  DeviceSlot& unit = place(2, 10, 14, 0);
  // Param 0xE3 names block 0xE3 & 0x1F = 3, so the unit's inputs are read from controlParams[3];
  // bits 5..7 (0xE0) do not change the block.
  unit.param = 0xE3;
  std::uint8_t* block = sys->expander(2).controlParams[3];
  block[3] = 0x70;             // input 2 in partition 7
  block[4] = 0xB4;             // input 3 in partition 4, input 4 in partition 11
  unit.radioParams[1] = 0x02;  // input 4 switched off

  // Local 5 of expander 1 mapped to 16 sets bit 15, and local 4 of expander 2 mapped to 1 sets bit
  // 0. The values 17 and 31 are outside 1..16, and local 9 is unused on expander 1, so none of
  // those count.
  sys->expander(1).localPartitions[5].setGlobalPartition(16);
  sys->expander(1).localPartitions[6].setGlobalPartition(17);  // no such global partition
  sys->expander(1).localPartitions[9].setGlobalPartition(3);   // unused: copy does not count
  sys->expander(2).localPartitions[7].setGlobalPartition(31);
  sys->expander(2).localPartitions[4].setGlobalPartition(1);

  RecomputePartitionUse(*sys);
  // Expander 0 uses partition 2. Expander 1 uses 5 and 6 but not the copy's 9. Expander 2 uses the
  // unit's own 0 and the input partitions 7 and 4; input 4's partition 11 is left out because that
  // input is switched off.
  EXPECT_EQ(sys->partitionUse[0].words[0].get(), 1u << 2);
  EXPECT_EQ(sys->partitionUse[1].words[0].get(), (1u << 5) | (1u << 6));
  EXPECT_EQ(sys->partitionUse[2].words[0].get(), (1u << 0) | (1u << 7) | (1u << 4));
  EXPECT_EQ(sys->globalPartitionUse[0].get(), (1u << 15) | (1u << 0));

  // The unit's input 2 switched off as well.
  unit.radioParams[0] = 0x80;
  RecomputePartitionUse(*sys);
  // radioParams[0] = 0x80 switches input 2 off, so partition 7 drops out and only 0 and 4 remain.
  EXPECT_EQ(sys->partitionUse[2].words[0].get(), (1u << 0) | (1u << 4));
}

// Slots 0 and 1 hold blocks 0 and 1. A request for slot s returns block s when no slot holds it;
// even a zero-block request for slot 3 gives 3. Slot 1's own block counts as held, so slot 1 gets
// the lowest free block, 2.
TEST_F(SystemModelTest, AllocatorPrefersTheSlotsOwnBlockOnlyWhenFree) {
  TakeBlocks(0, 12, 0, 1);
  TakeBlocks(1, 12, 1, 1);
  EXPECT_EQ(AllocateSystemDeviceBlocks(*sys, 1, 3), 3);
  EXPECT_EQ(AllocateSystemDeviceBlocks(*sys, 0, 3), 3);
  EXPECT_EQ(AllocateSystemDeviceBlocks(*sys, 1, 2), 2);  // j = s
  EXPECT_EQ(AllocateSystemDeviceBlocks(*sys, 1, 1), 2);  // j > s
  // With block 3 held by another slot, slot 3 falls back to the lowest free block, 2.
  TakeBlocks(4, 12, 3, 1);                               // block 3 taken by another slot
  EXPECT_EQ(AllocateSystemDeviceBlocks(*sys, 1, 3), 2);
}

// The pool is blocks 0..21, and runs of two or three blocks start at 8 or above. A three can start
// at 8 and 11 and a pair at 19, but a three never starts at 19 and a pair never at 20. Counts of
// -1, 22 and 23 all give -1.
TEST_F(SystemModelTest, AllocatorTable) {
  struct Case {
    std::vector<std::pair<int, int>> taken;  // (first, count) runs
    int count;
    int slot;
    int result;
  };
  const Case cases[] = {
      {{}, 3, 0, 8},
      {{}, 2, 5, 8},
      {{{8, 3}}, 3, 0, 11},
      {{{8, 3}, {11, 3}, {14, 3}, {17, 2}}, 3, 0, -1},  // only 19..21 free: never starts at 19
      {{{8, 3}, {11, 3}, {14, 3}, {17, 2}}, 2, 0, 19},
      {{{8, 3}, {11, 3}, {14, 3}, {17, 3}}, 2, 0, -1},  // a pair never starts at 20
      {{{8, 3}, {11, 3}, {14, 3}, {17, 2}}, 1, 0, 0},
      {{}, 23, 0, -1},
      {{}, -1, 0, -1},
      {{}, 22, 0, -1},
      {{{0, 7}, {7, 7}, {14, 7}, {21, 1}}, 1, 2, -1},  // all 22 taken
      {{{0, 7}, {7, 1}}, 1, 5, 8},                     // blocks 0..7 taken: the lowest free
  };
  for (const Case& c : cases) {
    // Each case works on its own copy of the fixture record, with its runs written to slots 0, 1,
    // 2 and so on, each of kind 12.
    auto s = std::make_unique<SystemConfig>(*sys);
    int slot = 0;
    for (auto [first, count] : c.taken) {
      s->systemDevices[slot].kind = 12;
      s->systemDevices[slot].blocks = static_cast<std::uint8_t>(first | (count << 5));
      ++slot;
    }
    EXPECT_EQ(AllocateSystemDeviceBlocks(*s, c.count, c.slot), c.result)
        << "count " << c.count << " slot " << c.slot << " runs " << c.taken.size();
  }
}

// Kinds 0x00 and 0xFF mark free slots, so their blocks bytes are ignored (0x68 would be 8..10,
// 0x60 three blocks from 0). A kind-8 slot with count 0 holds nothing, so all 22 bits of freeMask
// stay set.
TEST_F(SystemModelTest, FreeSlotsAndUnoccupiedKindsNameNoBlocks) {
  sys->systemDevices[0].kind = 0x00;
  sys->systemDevices[0].blocks = 0x68;  // free slot: its byte 1 is not followed
  sys->systemDevices[1].kind = 0xFF;
  sys->systemDevices[1].blocks = 0x60;
  TakeBlocks(2, 8, 9, 0);  // a control panel takes no block
  const SystemDeviceBlockUse use = FindSystemDeviceBlockUse(*sys);
  EXPECT_EQ(use.freeMask, (1u << 22) - 1);
  EXPECT_TRUE(use.badSlots.empty());
}

// Runs that end past block 21 (20..22) or start past it (31) are not marked as used, and their
// slot numbers go into badSlots. Slot 5's blocks 8..10 still count, so three blocks go to 11.
TEST_F(SystemModelTest, SlotsWithBlocksOutsideThePoolAreIgnoredAndReported) {
  TakeBlocks(1, 12, 20, 3);  // 20..22: leaves the pool
  TakeBlocks(3, 12, 31, 1);
  TakeBlocks(5, 12, 8, 3);
  const SystemDeviceBlockUse use = FindSystemDeviceBlockUse(*sys);
  EXPECT_EQ(use.badSlots, (std::vector<int>{1, 3}));
  EXPECT_EQ(use.freeMask, ((1u << 22) - 1) & ~(7u << 8));
  EXPECT_EQ(AllocateSystemDeviceBlocks(*sys, 3, 0), 11);
}

// 7 + 7 + 7 blocks still leave block 21 free; only the last single block fills the pool.
TEST_F(SystemModelTest, MemoryFullOnlyWhenNoBlockIsFree) {
  EXPECT_FALSE(SystemDeviceMemoryFull(*sys));
  TakeBlocks(0, 12, 0, 7);
  TakeBlocks(1, 12, 7, 7);
  TakeBlocks(2, 12, 14, 7);
  EXPECT_FALSE(SystemDeviceMemoryFull(*sys));
  TakeBlocks(3, 12, 21, 1);
  EXPECT_TRUE(SystemDeviceMemoryFull(*sys));
}

// Digits pack two per byte, the first in the low nibble. '0' is stored as 0xA, so that a zero
// nibble can end the number, and the rest of the field is zero-filled. Spaces, brackets and dashes
// are dropped, letters map to nibbles as the cases show, and other letters disappear.
TEST(Phone, PackDropsSeparatorsAndMapsLetters) {
  struct Case {
    const char* text;
    int size;
    std::vector<std::uint8_t> bytes;
  };
  // "+7 (495) 1-2" keeps + 7 4 9 5 1 2. '+' is 0xD in the low nibble with 7 above it, giving 0x7D,
  // then 0x94 and 0x15; the lone 2 leaves 0x02.
  const Case cases[] = {
      {"+7 (495) 1-2", 7, {0x7D, 0x94, 0x15, 0x02, 0, 0, 0}},
      {"0", 7, {0x0A, 0, 0, 0, 0, 0, 0}},
      {"*#", 8, {0xFE, 0, 0, 0, 0, 0, 0, 0}},
      {"1p2w", 7, {0xC1, 0xC2, 0, 0, 0, 0, 0}},
      {"1P2W3T", 7, {0xC1, 0xC2, 0xB3, 0, 0, 0, 0}},
      {"1п2П3г4Г5т6Т", 7, {0xC1, 0xC2, 0xB3, 0xB4, 0xB5, 0xB6, 0}},
      {"abc-xyz", 7, {0, 0, 0, 0, 0, 0, 0}},
      {"123456789012345678", 7, {0x21, 0x43, 0x65, 0x87, 0xA9, 0x21, 0x43}},        // 14 characters
      {"123456789012345678", 8, {0x21, 0x43, 0x65, 0x87, 0xA9, 0x21, 0x43, 0x65}},  // 16 characters
  };
  // A 7-byte field holds 14 digits and an 8-byte field holds 16; longer input is cut off with no
  // terminator nibble.
  for (const Case& c : cases) {
    std::uint8_t field[8];
    std::memset(field, 0xEE, sizeof field);
    PackPhone(c.text, field, c.size);
    EXPECT_EQ(std::vector<std::uint8_t>(field, field + c.size), c.bytes) << c.text;
    if (c.size == 7) {
      EXPECT_EQ(field[7], 0xEE) << "wrote past a 7-byte field";
    }
  }
}

// Reading takes the low nibble and then the high nibble of each byte. It stops at the first zero
// nibble or at the field's end, and reads 0xA as '0'.
TEST(Phone, UnpackStopsAtTheFirstZeroNibble) {
  const std::uint8_t a[7] = {0x21, 0x0A};
  EXPECT_EQ(UnpackPhone(a, 7), "120");
  const std::uint8_t b[7] = {0x21, 0x03, 0x45};
  EXPECT_EQ(UnpackPhone(b, 7), "123");
  const std::uint8_t c[8] = {0xDB, 0xEC, 0xAF, 0x11, 0x11, 0x11, 0x11, 0x11};
  // 0xDB gives 't' then '+', 0xEC gives 'p' then '*', and 0xAF gives '#' then '0'.
  EXPECT_EQ(UnpackPhone(c, 8), "t+p*#01111111111");
  const std::uint8_t full[7] = {0x21, 0x43, 0x65, 0x87, 0xA9, 0x21, 0x43};
  EXPECT_EQ(UnpackPhone(full, 7), "12345678901234");  // no terminator: stops at the field's end
}

// The inputs use only characters that read back as themselves; 'w' and upper-case or Cyrillic
// letters would come back as 'p' or 't'.
TEST(Phone, RoundTrip) {
  for (const char* number : {"+74951234567", "8p123#", "*100#", "t0", "+7916123456789"}) {
    std::uint8_t field[8];
    PackPhone(number, field, 8);
    EXPECT_EQ(UnpackPhone(field, 8), number);
  }
}

}  // namespace
}  // namespace norvane
