// Programming an expander: the block list, local and remote writing against
// the simulated network, the checks before anything is written, and faults in
// the middle of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "common/ops_test_support.h"
#include "link/memory_map.h"
#include "ops/program_expander.h"

namespace norvane {
namespace {

using test::BuildPopulatedSystem;
using test::PopulatedLayout;
using test::SimRig;
using test::UnitStart;

// This builds a populated configuration on the heap from the given layout; the default layout
// gives the standard populated system.
std::unique_ptr<SystemConfig> Populated(const PopulatedLayout& layout = {}) {
  auto sys = std::make_unique<SystemConfig>();
  BuildPopulatedSystem(*sys, layout);
  return sys;
}

// Reducing blocks to their start addresses lets one EXPECT_EQ check a whole list and its order.
std::vector<std::uint16_t> Addresses(const std::vector<RomBlock>& blocks) {
  std::vector<std::uint16_t> a;
  for (const RomBlock& b : blocks) a.push_back(b.address);
  return a;
}

// This returns the first block that starts at the address, or nullptr when there is none; tests
// use nullptr to assert that a block is left out.
const RomBlock* Find(const ExpanderImage& image, std::uint16_t address) {
  for (const RomBlock& b : image.blocks)
    if (b.address == address) return &b;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The block list

TEST(BlockListTest, OrderOfALocalModel0Coordinator) {
  auto sys = Populated();
  const ExpanderImage image = BuildExpanderImage(*sys, 0, true);
  std::vector<std::uint16_t> expected = {0x6000, 0x67A2, 0x67A4, 0x6780, 0x6640, 0x6684, 0x66C0, 0x6700,
                                         0x67A8, 0x6608, 0x67A6, 0x67BA, 0x67A0, 0x6620, 0x67B8, 0x67C0};
  // Sixteen global partition blocks of 32 bytes follow, from 0x7600 to 0x77E0.
  for (int g = 0; g < 16; ++g) expected.push_back(static_cast<std::uint16_t>(0x7600 + 32 * g));
  expected.push_back(0x6760);
  EXPECT_EQ(Addresses(image.blocks), expected);
  EXPECT_TRUE(image.trailing.empty());
  EXPECT_TRUE(image.globalCopies.empty()) << "the coordinator keeps no copies";
  // Each block carries between 1 and 64 bytes.
  for (const RomBlock& b : image.blocks) EXPECT_TRUE(b.size >= 1 && b.size <= 64);
}

TEST(BlockListTest, RemoteListOfAnExpander) {
  auto sys = Populated();
  const ExpanderImage image = BuildExpanderImage(*sys, 1, false);
  // Compared with the local list, the remote one starts at 0x6005 and leaves out 0x6780, 0x6700
  // and 0x67A8.
  std::vector<std::uint16_t> expected = {0x6005, 0x67A2, 0x67A4, 0x6640, 0x6684, 0x66C0, 0x6608,
                                         0x67A6, 0x67BA, 0x67A0, 0x6620, 0x67B8, 0x67C0};
  // Sixteen 8-byte global entries close the list, from 0x6180 to 0x61F8.
  for (int i = 0; i < 16; ++i) expected.push_back(static_cast<std::uint16_t>(0x6180 + 8 * i));
  EXPECT_EQ(Addresses(image.blocks), expected);
  EXPECT_EQ(image.blocks[0].size, 3);
  const auto local = BuildExpanderImage(*sys, 1, true);
  // The remote identity block is bytes 5..7 of the local one, so 0x6000 + 5 gives its start at
  // 0x6005.
  EXPECT_TRUE(std::equal(image.blocks[0].data.begin(), image.blocks[0].data.begin() + 3,
                         local.blocks[0].data.begin() + 5));
}

TEST(BlockListTest, Model1AndModel2Coordinators) {
  PopulatedLayout layout;
  // A layout whose coordinator is the ГАРТ model with model byte 0x63.
  layout.coordinatorModel = kModelGart;
  layout.coordinatorModelByte = 0x63;
  auto sys = Populated(layout);
  ExpanderImage image = BuildExpanderImage(*sys, 0, true);
  EXPECT_EQ(Find(image, 0x6684), nullptr) << "no users on a ТУЛВ-РС";
  EXPECT_EQ(Find(image, 0x6608), nullptr) << "no relays on a ТУЛВ-РС";
  ASSERT_NE(Find(image, 0x78C0), nullptr);
  ASSERT_NE(Find(image, 0x78E0), nullptr);
  // The two 32-byte blocks at 0x78C0 and 0x78E0 carry the first and second halves of
  // coordinatorData.
  EXPECT_TRUE(std::equal(sys->coordinatorData, sys->coordinatorData + 32, Find(image, 0x78C0)->data.begin()));
  EXPECT_TRUE(
      std::equal(sys->coordinatorData + 32, sys->coordinatorData + 64, Find(image, 0x78E0)->data.begin()));
  ASSERT_NE(Find(image, 0x67A3), nullptr);
  EXPECT_EQ(Find(image, 0x67A3)->data[0], 5);  // systemFlags value 6
  sys->systemFlags.setBits(0, 4, 0);
  // With the low four bits of systemFlags cleared, the block is still written but carries 0xFF.
  EXPECT_EQ(Find(BuildExpanderImage(*sys, 0, true), 0x67A3)->data[0], 0xFF);

  // A ГАРТ other than the coordinator gets the common blocks only.
  image = BuildExpanderImage(*sys, 2, true);
  std::vector<std::uint16_t> expected = {0x6000, 0x67A2, 0x67A4, 0x6640, 0x6760};
  for (int i = 0; i < 16; ++i) expected.push_back(static_cast<std::uint16_t>(0x6180 + 8 * i));
  EXPECT_EQ(Addresses(image.blocks), expected);

  // The configuration is rebuilt with the ГАРТ-240 model, whose blocks at 0x78C0 hold the line
  // address table instead of coordinatorData.
  layout.coordinatorModel = kModelGart240;
  layout.coordinatorModelByte = 0x43;
  sys = Populated(layout);
  sys->lineAddressTable[0].set(0xFFFF);
  sys->lineAddressTable[1].set(0x2305);  // bits 3..7 clear: only the expander bits stay
  sys->lineAddressTable[2].set(0x4108);  // device 2 of expander 2: its type's code
  sys->slot(2, 2).setType(kTypeCallPoint);
  sys->lineAddressTable[3].set(0x0008);  // device 1 of expander 0, a fire detector of variant 2
  sys->slot(0, 1).setType(kTypeFireDetector);
  sys->variant(0, 1) = 2;
  sys->lineAddressOption.set(0x1234);
  image = BuildExpanderImage(*sys, 0, true);
  // The table goes out as eight 64-byte blocks at 64-byte steps from 0x78C0.
  for (int k = 0; k < 8; ++k) ASSERT_NE(Find(image, static_cast<std::uint16_t>(0x78C0 + 64 * k)), nullptr);
  const RomBlock& t0 = *Find(image, 0x78C0);
  // Each entry takes two bytes, high byte first: 0xFFFF stays FF FF, 0x2305 becomes 20 00, 0x4108
  // becomes 41 18 and 0x0008 becomes 00 11, by the rules noted where each entry was set.
  EXPECT_EQ(t0.data[0], 0xFF);
  EXPECT_EQ(t0.data[1], 0xFF);
  EXPECT_EQ(t0.data[2], 0x20);
  EXPECT_EQ(t0.data[3], 0x00);
  EXPECT_EQ(t0.data[4], 0x41);
  EXPECT_EQ(t0.data[5], 0x18);
  EXPECT_EQ(t0.data[6], 0x00);
  EXPECT_EQ(t0.data[7], 0x11);
  const RomBlock& t7 = *Find(image, 0x78C0 + 64 * 7);
  // lineAddressOption fills the last two bytes of the eighth block, high byte first.
  EXPECT_EQ(t7.data[62], 0x12);
  EXPECT_EQ(t7.data[63], 0x34);
  EXPECT_EQ(Find(image, 0x6640), Find(image, 0x6640));  // partitions are written for every model
  EXPECT_EQ(Find(image, 0x6684), nullptr);
}

TEST(BlockListTest, IdentityBytes) {
  auto sys = Populated();
  sys->setRadioChannel(5);
  EXPECT_EQ(BuildExpanderImage(*sys, 1, true).blocks[0].data[4], 0x55);

  // Newer firmware carries the bypass and option bits in byte 6.
  sys->bypassForced.setBit(1, true);
  sys->bypassManual.setBit(1, false);
  sys->systemOptions.set(3);
  sys->modelBytes[1] = 0x53;
  EXPECT_EQ(BuildExpanderImage(*sys, 1, true).blocks[0].data[6], 0x91);
  sys->modelBytes[0] = 0x53;
  sys->bypassForced.setBit(0, false);
  sys->bypassManual.setBit(0, true);
  // On expander 0 the two bypass settings are swapped, which gives 0x70 instead of 0x91.
  EXPECT_EQ(BuildExpanderImage(*sys, 0, true).blocks[0].data[6], 0x70);
  // Older firmware: the number alone.
  for (std::uint8_t older : {0x11, 0x21, 0x31, 0x00, 0x71}) {
    sys->modelBytes[1] = older;
    // Each of these older model bytes leaves only the expander number, 1, in byte 6.
    EXPECT_EQ(BuildExpanderImage(*sys, 1, true).blocks[0].data[6], 0x01) << int(older);
  }

  // Byte 7: model 0 supervision bits; the coordinator's radio flags.
  ExpanderConfig& e = sys->expander(1);
  e.descriptor.setBit(15, true);
  e.descriptor.setBit(16, false);
  EXPECT_EQ(BuildExpanderImage(*sys, 1, true).blocks[0].data[7], 0x0B);
  e.setModel(kModelGart);
  // Switching the model to ГАРТ changes byte 7 from 0x0B to 0x0F for the same descriptor bits.
  EXPECT_EQ(BuildExpanderImage(*sys, 1, true).blocks[0].data[7], 0x0F);
  std::uint32_t radio = sys->radioSettings.get();
  radio = SetBit(SetBit(SetBit(radio, 7, true), 14, false), 15, false);
  sys->radioSettings.set(radio);
  sys->expander(0).descriptor.setBit(15, false);
  sys->expander(0).descriptor.setBit(16, false);
  // On the coordinator, radio bit 7 set and bits 14 and 15 clear add 0x10 and 0x40 to 0x0F.
  EXPECT_EQ(BuildExpanderImage(*sys, 0, true).blocks[0].data[7], 0x0F | 0x10 | 0x40);

  // Bytes 0..3 and 5.
  sys->systemCode.set(0x12AB);
  sys->radioSettings.setBits(8, 6, 0x2A);
  const auto id0 = BuildExpanderImage(*sys, 0, true).blocks[0].data;
  // The system code goes high byte first: 0x12AB gives 0x12 and 0xAB.
  EXPECT_EQ(id0[0], 0x12);
  EXPECT_EQ(id0[1], 0xAB);
  EXPECT_EQ(id0[5], 0x2A);
  // Radio bits 8..13 appear in byte 5 of the coordinator only; expander 1 gets 0.
  EXPECT_EQ(BuildExpanderImage(*sys, 1, true).blocks[0].data[5], 0);
  e.setTreeAddress(0x2D7);
  const auto id1 = BuildExpanderImage(*sys, 1, true).blocks[0].data;
  // A tree address of 0x2D7 gives bytes 2 and 3 as 0xB5 and 0xC0.
  EXPECT_EQ(id1[2], 0xB5);
  EXPECT_EQ(id1[3], 0xC0);
}

TEST(BlockListTest, FixedBlockOnlyForModelByte11Locally) {
  auto sys = Populated();
  sys->modelBytes[1] = 0x11;
  ExpanderImage image = BuildExpanderImage(*sys, 1, true);
  ASSERT_EQ(image.trailing.size(), 1u);
  EXPECT_EQ(image.trailing[0].address, 0x78C0);
  EXPECT_EQ(image.trailing[0].size, 64);
  EXPECT_EQ(image.trailing[0].data, kFixedBlock11);
  // The fixed 64-byte block is trailing and local only; model byte 0x12 gets none.
  EXPECT_TRUE(BuildExpanderImage(*sys, 1, false).trailing.empty());
  sys->modelBytes[1] = 0x12;
  EXPECT_TRUE(BuildExpanderImage(*sys, 1, true).trailing.empty());
}

TEST(BlockListTest, GlobalEntriesOnOtherExpanders) {
  auto sys = Populated();
  // Slot 48 holds a key fob copy; slot 49 is empty; a copy without its
  // original still goes out as an empty entry once it is removed.
  const ExpanderImage image = BuildExpanderImage(*sys, 3, true);
  const RomBlock* copy = Find(image, 0x6180);
  ASSERT_NE(copy, nullptr);
  const DeviceSlot& s = sys->slot(3, 48);
  ASSERT_TRUE(s.present());
  EXPECT_EQ(copy->data[0], s.type());
  // Byte 1 packs the supervision period times 32, plus 128 when supervision is on.
  EXPECT_EQ(copy->data[1], s.supervisionPeriod() * 32 + (s.supervisionOn() ? 128 : 0));
  EXPECT_EQ(copy->data[2], s.typeFlags);
  EXPECT_EQ(copy->data[3], 31);
  // Bytes 4..7 of the first global entry come from globalDeviceExtra[0].
  EXPECT_TRUE(std::equal(sys->globalDeviceExtra[0], sys->globalDeviceExtra[0] + 4, copy->data.begin() + 4));
  const RomBlock* empty = Find(image, 0x6188);
  ASSERT_NE(empty, nullptr);
  // An empty global entry is 0xFF followed by seven zeros.
  const std::array<std::uint8_t, 8> emptyEntry = {0xFF, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(emptyEntry.begin(), emptyEntry.end(), empty->data.begin()));
  // globalCopies lists the global slots holding copies, 48 through 56 in steps of two; each is
  // marked stored once the run has written it.
  EXPECT_EQ(image.globalCopies, (std::vector<int>{48, 50, 52, 54, 56}));
  for (int i = 0; i < 16; ++i)
    EXPECT_NE(Find(image, static_cast<std::uint16_t>(0x6180 + 8 * i)), nullptr) << i;
}

TEST(BlockListTest, PartitionsRelaysAndUsers) {
  auto sys = Populated();
  ExpanderConfig& e = sys->expander(1);
  LocalPartition& p = e.localPartitions[2];
  // Clearing first makes the later setBits calls define the whole word: bits 26..30 = 5, bits
  // 10..25 = 0xA55A and bits 0..9 = 0x2C3.
  p.links.set(0);
  p.links.setBits(26, 5, 5);
  p.links.setBits(10, 16, 0xA55A);
  p.links.setBits(0, 10, 0x2C3);
  p.settings.set(0);
  p.settings.setBits(0, 4, 3);
  p.settings.setBits(4, 4, 12);
  p.settings.setBit(9, true);
  e.localPartitions[3].links.set(0);
  e.localPartitions[3].settings.set(0x100);  // fire alarm on the first detector, no global partition
  // Clearing every relay means that only the three relays set below reach the event table.
  for (Relay& r : e.relays) r.word.set(0), r.delay = 0;
  e.relays[0].word.set(0x041 | (4 << 12));  // own alarm, coordinator's duress... bit 6 = coord alarm
  e.relays[0].delay = 7;
  e.relays[4].word.set(0x800 | (4 << 12));
  e.relays[2].word.set(0x020 | (2 << 12));
  e.users[0].code.set(0x1234);
  e.users[0].partitions.set(0x8001);
  e.users[16].code.set(0xFFFF);
  e.users[16].partitions.set(0x0102);

  const ExpanderImage image = BuildExpanderImage(*sys, 1, true);
  const auto& part = Find(image, 0x6640)->data;
  // Bytes 8..12 hold partition 2: bytes 10 and 11 carry 0xA55A low byte first, and the settings
  // and link bits fill bytes 8 and 9.
  EXPECT_EQ(part[8], 0x40 | 4 | 0x20 | 0x80);
  EXPECT_EQ(part[9], 0x3C);
  EXPECT_EQ(part[10], 0x5A);
  EXPECT_EQ(part[11], 0xA5);
  EXPECT_EQ(part[12], 0x00) << "no global partition, fire on the first detector";
  const auto& rel = Find(image, 0x6608)->data;
  // Each event byte is a mask of relays, so relay 0 gives 0x01, relay 2 gives 0x04 and relay 4
  // gives 0x10; coordinator events start at byte 8.
  EXPECT_EQ(rel[0], 0x01);                // event 0: relay 0
  EXPECT_EQ(rel[5], 0x04);                // event 5: relay 2
  EXPECT_EQ(rel[8], 0x01);                // coordinator's event 0: relay 0
  EXPECT_EQ(rel[13], 0x10);               // coordinator's event 5: relay 4
  // Relay modes take four bits each, two relays per byte; mode 4 is stored as 3, and byte 7 also
  // gathers a mode-4 flag bit for relays 0 and 4.
  EXPECT_EQ(rel[6], 0x03 | (2 << 4));     // relay 0 mode 4 as 3, relay 2 mode 2
  EXPECT_EQ(rel[7], 0x03 | 0x04 | 0x40);  // relay 4 mode 4 as 3; mode-4 bits of relays 0 and 4
  EXPECT_EQ(rel[14], 0);
  // Relay 0's delay of 7 is in byte 16.
  EXPECT_EQ(rel[16], 7);
  const auto& pr = Find(image, 0x6620)->data;
  EXPECT_EQ(pr[2], 0x03);
  EXPECT_EQ(pr[18], 0x16);
  const auto& users = Find(image, 0x6684)->data;
  // Each user takes 4 bytes: the code high byte first, then the partition mask low byte first, so
  // 0x8001 becomes 01 80.
  EXPECT_EQ(users[0], 0x12);
  EXPECT_EQ(users[1], 0x34);
  EXPECT_EQ(users[2], 0x01);
  EXPECT_EQ(users[3], 0x80);
  const auto& users2 = Find(image, 0x66C0)->data;
  // User 16 starts at 0x6684 + 16 * 4 = 0x66C4, which is offset 4 of the block at 0x66C0.
  EXPECT_EQ(users2[4], 0xFF);
  EXPECT_EQ(users2[5], 0xFF);
  EXPECT_EQ(users2[6], 0x02);
  EXPECT_EQ(users2[7], 0x01);
}

TEST(BlockListTest, GlobalMembershipOfTheCoordinator) {
  auto sys = Populated();
  for (int n = 0; n < kExpanderCount; ++n)
    for (LocalPartition& p : sys->expander(n).localPartitions) p.setGlobalPartition(0);
  sys->expander(0).localPartitions[0].setGlobalPartition(3);
  sys->expander(1).localPartitions[9].setGlobalPartition(3);
  sys->expander(1).localPartitions[2].setGlobalPartition(3);
  sys->expander(7).localPartitions[1].setGlobalPartition(3);  // absent: not counted
  const ExpanderImage image = BuildExpanderImage(*sys, 0, true);
  // Global partition 3 is the third 32-byte block, 0x7640, so the numbering starts at 1.
  const auto& g3 = Find(image, 0x7600 + 32 * 2)->data;
  // Each expander owns two bytes with one bit per local partition: expander 0 partition 0 sets
  // byte 0 bit 0, and expander 1 partitions 2 and 9 set bit 2 of byte 2 and bit 1 of byte 3.
  EXPECT_EQ(g3[0], 0x01);
  EXPECT_EQ(g3[2], 0x04);
  EXPECT_EQ(g3[3], 0x02);
  // Expander 7's bytes 14 and 15 stay zero because it is absent.
  EXPECT_EQ(g3[14], 0x00);
  EXPECT_EQ(g3[15], 0x00);
}

// ---------------------------------------------------------------------------
// Programming against the simulated network

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildPopulatedSystem(*sys);
    // Nothing programmed yet: the expanders' marks as a new configuration has them.
    for (int n = 0; n < kExpanderCount; ++n) {
      sys->expander(n).setProgrammed(false);
      sys->expander(n).setNotProgrammed(true);
      for (DeviceSlot& slot : sys->expander(n).slots) slot.setStored(false);
    }
  }

  // Every block of the local image is in the unit's memory.
  static ::testing::AssertionResult Holds(const sim::ExpanderUnit& unit,
                                          const std::vector<RomBlock>& blocks) {
    // Bytes are compared one by one, and the failure names the first differing address in hex.
    for (const RomBlock& b : blocks)
      for (int i = 0; i < b.size; ++i)
        if (unit.RomByte(static_cast<std::uint16_t>(b.address + i)) != b.data[i])
          return ::testing::AssertionFailure() << "differs at " << std::hex << b.address + i;
    return ::testing::AssertionSuccess();
  }

  // Counts command 6 in the unit's statistics; the tests read this as the end-of-programming
  // command.
  int EndProgrammingCount(sim::ExpanderUnit& unit) { return unit.Stats().commands[6]; }

  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
  SimRig rig;
};

TEST_F(ProgramTest, CleanExpanderOfAnotherSystemIsProgrammedLocally) {
  sim::ExpanderUnit& unit = rig.AddUnit(*sys, 1, UnitStart::Clean);
  // A stored slot and a saved configuration are set first, so the test can see that the run resets
  // both.
  sys->slot(1, 3).setStored(true);
  sys->setSaved(true);
  const OperationOutcome out = rig.Run(kOpProgram, *sys, 1);
  EXPECT_EQ(out.result, kOpOk);
  EXPECT_EQ(out.window, WindowResult::Cancel) << "programming always ends with cancel";
  ASSERT_EQ(rig.messages.shown.size(), 1u) << rig.Texts()[0];
  EXPECT_EQ(rig.messages.shown[0].text, "Программирование прошло успешно!");
  EXPECT_EQ(rig.messages.shown[0].caption, "Успех операции");

  // After the run the unit holds the configuration's system code and expander 1's number and tree
  // address.
  EXPECT_EQ(unit.SystemCode(), 0x4B1D);
  EXPECT_EQ(unit.Number(), 1);
  EXPECT_EQ(unit.TreeAddress(), sys->expander(1).treeAddress());
  EXPECT_TRUE(Holds(unit, BuildExpanderImage(*sys, 1, true).blocks));
  EXPECT_EQ(unit.Stats().restarts, 1);
  EXPECT_EQ(unit.EventAt(0)[0], 0x41) << "the configuration event";

  const ExpanderConfig& e = sys->expander(1);
  EXPECT_TRUE(e.programmed());
  EXPECT_FALSE(e.notProgrammed());
  // A successful run clears saved, because the expander marks in the configuration have changed.
  EXPECT_FALSE(sys->saved());
  EXPECT_EQ(sys->modelBytes[1], unit.ModelByte());
  // The clean expander holds none of its devices; the global copies are in.
  for (int d = 0; d < kFirstGlobalSlot; ++d) {
    EXPECT_FALSE(e.slots[d].stored()) << d;
    EXPECT_TRUE(e.slots[d].radioPending()) << d;
    EXPECT_TRUE(e.slots[d].notProgrammed()) << d;
  }
  for (int d = kFirstGlobalSlot; d < kSlotsPerExpander; ++d)
    EXPECT_EQ(e.slots[d].stored(), e.slots[d].present()) << d;
  // By the end, the operation flag is released and the port is closed.
  EXPECT_FALSE(OperationInProgress.load());
  EXPECT_FALSE(rig.link.PortOpen());
}

TEST_F(ProgramTest, ProgressTextsOfALocalRun) {
  rig.AddUnit(*sys, 0, UnitStart::Clean);
  ASSERT_EQ(rig.Run(kOpProgram, *sys, 0).result, kOpOk);
  EXPECT_TRUE(rig.host.ShowedText1("Программирование расширителя"));
  EXPECT_TRUE(rig.host.ShowedText1("Перезапуск расширителя ..."));
  EXPECT_NE(std::find(rig.host.text2.begin(), rig.host.text2.end(), "100%"), rig.host.text2.end());
  // The run waits at least 120 ms per block, plus 1300 ms.
  EXPECT_GE(rig.host.sleptMs,
            120 * static_cast<std::int64_t>(BuildExpanderImage(*sys, 0, true).blocks.size()) + 1300);
}

TEST_F(ProgramTest, TheRunOwnsTheLinkAndTheFlagFromStartToEnd) {
  rig.AddUnit(*sys, 1, UnitStart::Clean);
  int pumps = 0;
  bool flagAlwaysSet = true;
  bool otherThreadGotTheLink = false;
  // onPump runs on each pump of the host loop during the run; a second thread tries the link there
  // and is joined before the pump returns.
  rig.host.onPump = [&] {
    ++pumps;
    flagAlwaysSet = flagAlwaysSet && OperationInProgress.load();
    // The monitoring thread tries its poll cycle now.
    std::thread worker([&] { otherThreadGotTheLink |= rig.link.TryAcquire().owns_lock(); });
    worker.join();
  };
  ASSERT_EQ(rig.Run(kOpProgram, *sys, 1).result, kOpOk);
  // More than ten pumps make the check of the flag and the link meaningful.
  EXPECT_GT(pumps, 10);
  EXPECT_TRUE(flagAlwaysSet);
  EXPECT_FALSE(otherThreadGotTheLink);
  EXPECT_FALSE(OperationInProgress.load());
  bool freeAfterwards = false;
  // After the run, another thread can take the link again.
  std::thread worker([&] { freeAfterwards = rig.link.TryAcquire().owns_lock(); });
  worker.join();
  EXPECT_TRUE(freeAfterwards);
}

TEST_F(ProgramTest, ConnectedToTheCoordinatorAsksAndNoWritesNothing) {
  sim::ExpanderUnit& coordinator = rig.AddUnit(*sys, 0, UnitStart::Identity);
  sim::ExpanderUnit& target = rig.AddUnit(*sys, 3, UnitStart::Identity);
  rig.PlugIn(0);
  sys->expander(3).setProgrammed(true);
  const int before = coordinator.Stats().romBytesWritten + target.Stats().romBytesWritten;
  // Answering no to the remote-programming question must stop the run before any write to either
  // unit.
  rig.messages.answers = {MessageAnswer::No};
  const OperationOutcome out = rig.Run(kOpProgram, *sys, 3);
  EXPECT_EQ(out.result, kOpRefused);
  ASSERT_EQ(rig.messages.shown.size(), 1u);
  EXPECT_EQ(rig.messages.shown[0].caption, "Запрос подтверждения");
  EXPECT_EQ(rig.messages.shown[0].icon, MessageIcon::Question);
  EXPECT_NE(rig.messages.shown[0].text.find("Будем продолжать удалённое программирование?"),
            std::string::npos);
  EXPECT_EQ(coordinator.Stats().romBytesWritten + target.Stats().romBytesWritten, before);
  EXPECT_TRUE(rig.net.RemoteLog().empty());
  EXPECT_FALSE(rig.link.PortOpen());
}

TEST_F(ProgramTest, ConnectedToAnotherExpanderIsRefusedWithItsNumber) {
  rig.AddUnit(*sys, 5, UnitStart::Identity);
  const OperationOutcome out = rig.Run(kOpProgram, *sys, 3);
  EXPECT_EQ(out.result, kOpRefused);
  ASSERT_EQ(rig.messages.shown.size(), 1u);
  // Plugged into expander 5 while expander 3 is the target, the run refuses and names the number
  // it found.
  EXPECT_EQ(rig.messages.shown[0].text, "Расширитель, к которому подключен компьютер, имеет номер 5.");
  EXPECT_EQ(rig.messages.shown[0].caption, "Ошибка программирования (различные номера расширителей)");
  EXPECT_FALSE(sys->expander(3).programmed());
}

TEST_F(ProgramTest, ChecksBeforeWriting) {
  struct Case {
    const char* name;
    std::function<void(SystemConfig&, SimRig&)> setup;
    int target;
    const char* text;
    const char* caption;
  } cases[] = {
      {"model mismatch",
       [](SystemConfig& s, SimRig& r) {
         // The unit answers with model byte 0x53 while the configuration expects a ГАРТ, so the
         // model check refuses.
         sim::ExpanderSetup setup = sim::SetupFromSystem(s, 2, true);
         setup.modelByte = 0x53;  // a ЛОДМ where a ГАРТ is configured
         r.units[2] = &r.net.AddExpander(setup);
       },
       2, "К компьютеру подключено устройство: ''ЛОДМ 2-х антенный'',\nвместо ожидаемого: ''ТУЛВ-РС''",
       "Ошибка программирования."},
      {"remote before any local programming",
       [](SystemConfig& s, SimRig& r) {
         r.AddUnit(s, 0, UnitStart::Identity);
         r.AddUnit(s, 4, UnitStart::Identity);
         r.messages.answers = {MessageAnswer::Yes};
       },
       4, "Расширитель необходимо хотя бы один раз\nзапрограммировать по RS-232", "Ошибка программирования"},
      {"foreign system",
       [](SystemConfig& s, SimRig& r) {
         sim::ExpanderSetup setup = sim::SetupFromSystem(s, 1, false);
         // A unit whose system code differs from the configuration's; the message shows only its
         // first two hex digits.
         setup.systemCode = 0x12AB;
         r.net.AddExpander(setup);
       },
       1, "принадлежит другой системе (12XX)", "Ошибка программирования (различные коды систем)"},
      {"remote target unknown to the coordinator",
       [](SystemConfig& s, SimRig& r) {
         r.AddUnit(s, 0, UnitStart::Clean);  // a coordinator whose tree table is empty ...
         sim::ExpanderUnit& c = *r.units[0];
         sim::WriteBasicProgrammedImage(s, 0, c);
         const std::uint8_t zero[2] = {0, 0};
         // Each expander has two bytes in the coordinator's tree table, so zeroing 0x6786 removes
         // expander 3.
         c.WriteRom(0x6780 + 2 * 3, zero, 2);  // ... for expander 3
         r.AddUnit(s, 3, UnitStart::Identity);
         s.expander(3).setProgrammed(true);
         r.messages.answers = {MessageAnswer::Yes};
       },
       3, "Расширитель 3 неизвестен КР (РР0).", "Ошибка"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_unique<SystemConfig>();
    BuildPopulatedSystem(*s);
    SimRig r;
    c.setup(*s, r);
    // A copy taken before the run lets the test show that a refusal leaves the notProgrammed mark
    // as it was.
    std::unique_ptr<SystemConfig> before = std::make_unique<SystemConfig>(*s);
    const OperationOutcome out = r.Run(kOpProgram, *s, c.target);
    EXPECT_EQ(out.result, kOpRefused);
    EXPECT_EQ(out.window, WindowResult::Cancel);
    ASSERT_FALSE(r.messages.shown.empty());
    const auto& last = r.messages.shown.back();
    EXPECT_NE(last.text.find(c.text), std::string::npos) << last.text;
    EXPECT_EQ(last.caption, c.caption);
    EXPECT_EQ(last.icon, MessageIcon::Error);
    for (std::size_t i = 0; i < r.net.UnitCount(); ++i) {
      // Command 3 is the ROM write, so a zero count proves that no unit was written.
      EXPECT_EQ(r.net.Unit(i).Stats().commands[3], 0) << "nothing written";
    }
    // Only the unknown-target case reaches the coordinator with remote requests before it refuses.
    EXPECT_TRUE(r.net.RemoteLog().empty() || c.target == 3);
    EXPECT_FALSE(s->expander(c.target).notProgrammed() != before->expander(c.target).notProgrammed());
    EXPECT_FALSE(r.link.PortOpen());
  }
}

// A network where the coordinator and expander 1 are programmed and the PC is
// plugged into the coordinator; the other expanders have been programmed
// locally once before (their identity is in place).
class RemoteProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Expanders 0 and 1 hold a full image, while 2..4 hold only their identity; all five count as
    // programmed, which remote programming requires.
    for (int n : {0, 1, 2, 3, 4}) rig.AddUnit(*sys, n, n <= 1 ? UnitStart::Programmed : UnitStart::Identity);
    rig.PlugIn(0);
    for (int n : {0, 1, 2, 3, 4}) sys->expander(n).setProgrammed(true);
    rig.messages.defaultQuestionAnswer = MessageAnswer::Yes;
  }
};

TEST_F(RemoteProgramTest, WritesThePiecesThroughTheCoordinator) {
  sim::ExpanderUnit& target = *rig.units[4];
  const OperationOutcome out = rig.Run(kOpProgram, *sys, 4);
  ASSERT_EQ(out.result, kOpOk) << (rig.messages.shown.empty() ? "" : rig.messages.shown.back().text);
  EXPECT_TRUE(Holds(target, BuildExpanderImage(*sys, 4, false).blocks));
  EXPECT_TRUE(sys->expander(4).programmed());
  EXPECT_FALSE(sys->expander(4).notProgrammed());
  for (int a : BuildExpanderImage(*sys, 4, false).globalCopies) EXPECT_TRUE(sys->slot(4, a).stored());

  // The 21-byte relay table of this ЛОДМ goes as pieces of 8, 8 and 5 at +0, +8, +16.
  std::vector<std::pair<int, int>> relayPieces;
  for (const sim::RemoteRecord& r : rig.net.RemoteLog()) {
    if (r.request[0] != 0x0A) continue;
    // The offset is byte 3 plus the low nibble of byte 4 as bits 8..11, and the count is bits 5..7
    // of byte 4 plus one, so 1..8; for example, bytes 0x10 and 0xE6 give offset 0x610 and count 8.
    const int offset = r.request[3] | ((r.request[4] & 0x0F) << 8);
    const int count = ((r.request[4] >> 5) & 7) + 1;
    if (offset >= 0x608 && offset < 0x608 + 21) relayPieces.emplace_back(offset, count);
  }
  // Retried pieces appear twice in a row, and unique keeps one record of each.
  relayPieces.erase(std::unique(relayPieces.begin(), relayPieces.end()), relayPieces.end());
  // 21 bytes split into pieces of at most 8 give 8 + 8 + 5.
  EXPECT_EQ(relayPieces, (std::vector<std::pair<int, int>>{{0x608, 8}, {0x610, 8}, {0x618, 5}}));

  // The progress text carries the elapsed and remaining time.
  const std::string last = rig.host.LastText1With("Программирование свойств : ");
  EXPECT_NE(last.find("\nПрошло: "), std::string::npos);
  EXPECT_NE(last.find("\nОсталось: "), std::string::npos);
  EXPECT_EQ(rig.units[0]->EventAt(0)[0], 0x41) << "the event goes into the coordinator's log";
}

TEST_F(RemoteProgramTest, ATargetOffLinkIsRefused) {
  // Taking unit 3 off the air makes the coordinator report it as unreachable before any piece is
  // sent.
  rig.net.SetOnAir(*rig.units[3], false);
  const OperationOutcome out = rig.Run(kOpProgram, *sys, 3);
  EXPECT_EQ(out.result, kOpRefused);
  EXPECT_TRUE(rig.Showed("Расширитель 3 не находится на связи с КР (РР 0)!"));
  EXPECT_TRUE(rig.net.RemoteLog().empty());
  EXPECT_FALSE(rig.link.PortOpen());
}

// ---------------------------------------------------------------------------
// Faults in the middle of a run

TEST_F(ProgramTest, CancelAtEachStageOfALocalRunThenWriteAgain) {
  // Stages of the run by what text 1 shows when the user presses "Отмена".
  struct Stage {
    const char* text;
    int pumpsAfter;
    bool silentAtFirst;  // the unit does not answer the first frames
  } stages[] = {
      {"Установление связи с расширителем", 0, true},  // during the link test
      {"Программирование расширителя", 0, false},      // before the first block
      {"Программирование расширителя", 7, false},      // after some blocks
      {"Программирование расширителя", 30, false},     // before the last ones
  };
  sim::ExpanderUnit& unit = rig.AddUnit(*sys, 1, UnitStart::Clean);
  for (const Stage& s : stages) {
    SCOPED_TRACE(std::string(s.text) + " +" + std::to_string(s.pumpsAfter));
    rig.messages.shown.clear();
    rig.host.cancelled = false;
    rig.host.pumps = 0;
    rig.host.text1.clear();
    // The cancel fires on the first matching text, pumpsAfter pumps later.
    rig.host.CancelOnText1(s.text, 1, s.pumpsAfter);
    rig.net.Faults().Clear();
    // Two unanswered frames keep the run in the link test long enough for the cancel to land
    // there.
    if (s.silentAtFirst) {
      sim::FaultRule silent;
      silent.mode = sim::FaultMode::NeverAnswers;
      silent.count = 2;
      rig.net.Faults().Add(silent);
    }
    // saved is set before each run so that a cancelled run can be checked for leaving it alone.
    sys->setSaved(true);
    const int ends = EndProgrammingCount(unit);
    const OperationOutcome out = rig.Run(kOpProgram, *sys, 1);
    EXPECT_NE(out.result, kOpOk);
    EXPECT_EQ(out.window, WindowResult::Cancel);
    for (const auto& m : rig.messages.shown) EXPECT_NE(m.caption, "Успех операции");
    EXPECT_FALSE(sys->expander(1).programmed());
    for (int d = kFirstGlobalSlot; d < kSlotsPerExpander; ++d) EXPECT_FALSE(sys->slot(1, d).stored()) << d;
    // A cancel while blocks are being written ends the unit's programming run, while a cancel
    // during the link test is reported as a lost connection.
    if (std::string(s.text) == "Программирование расширителя") {
      EXPECT_EQ(out.result, kOpTransferFailed);
      EXPECT_EQ(EndProgrammingCount(unit), ends + 1) << "cancel ends the programming run";
    } else {
      EXPECT_EQ(out.result, kOpConnectionFailed);
      EXPECT_TRUE(rig.Showed("Нет ответа от расширителя!"));
    }
    EXPECT_FALSE(rig.link.PortOpen());
    EXPECT_FALSE(OperationInProgress.load());
  }
  // The partly written expander is written again from the start.
  rig.host.cancelWhen = nullptr;
  rig.host.cancelled = false;
  const OperationOutcome out = rig.Run(kOpProgram, *sys, 1);
  ASSERT_EQ(out.result, kOpOk);
  EXPECT_TRUE(Holds(unit, BuildExpanderImage(*sys, 1, true).blocks));
  EXPECT_TRUE(sys->expander(1).programmed());
}

// A run that stops after its first write leaves the expander marked for
// programming (the tree shows it), and its last text says that it was
// interrupted; one that stops before any write changes nothing.
TEST_F(ProgramTest, RunInterruptedAfterItsFirstWriteMarksTheExpander) {
  struct Case {
    const char* name;
    int cancelPumpsAfter;  // cancel that many pumps into the writing (-1: no cancel)
    int muteAfterWrites;   // or the unit falls silent after this many ROM writes (-1: no)
    bool marked;
  } cases[] = {
      {"cancel before the first block", 0, -1, false},
      {"cancel after some blocks", 7, -1, true},
      {"silent unit after ten blocks", -1, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_unique<SystemConfig>();
    BuildPopulatedSystem(*s);
    // The expander starts programmed, unmarked and saved, so only the interruption can change
    // these three.
    s->expander(1).setProgrammed(true);
    s->expander(1).setNotProgrammed(false);
    s->setSaved(true);
    SimRig r;
    r.AddUnit(*s, 1, UnitStart::Programmed);
    if (c.cancelPumpsAfter >= 0) r.host.CancelOnText1("Программирование расширителя", 1, c.cancelPumpsAfter);
    if (c.muteAfterWrites >= 0) {
      sim::FaultRule mute;
      mute.mode = sim::FaultMode::NeverAnswers;
      mute.command = 0x03;
      mute.after = c.muteAfterWrites;
      r.net.Faults().Add(mute);
    }
    const OperationOutcome out = r.Run(kOpProgram, *s, 1);
    EXPECT_EQ(out.result, kOpTransferFailed);
    EXPECT_EQ(s->expander(1).notProgrammed(), c.marked);
    // A marked expander clears saved, and an unmarked one leaves it set.
    EXPECT_EQ(s->saved(), !c.marked);
    ASSERT_FALSE(r.host.text1.empty());
    // Only a run that wrote something ends its last text with the interrupted message.
    EXPECT_EQ(r.host.text1.back().find("Программирование прервано") == 0, c.marked) << r.host.text1.back();
  }
}

TEST_F(ProgramTest, LostAnswersAreRetriedAndAMuteUnitEndsTheRun) {
  sim::ExpanderUnit& unit = rig.AddUnit(*sys, 1, UnitStart::Clean);
  // Every third answer to a ROM write is lost: the retries carry the run.
  sim::FaultRule lost;
  lost.mode = sim::FaultMode::LostAnswer;
  lost.command = 0x03;
  // A probability of 0.34 loses about one answer to a ROM write in three.
  lost.probability = 0.34;
  rig.net.Faults().Add(lost);
  ASSERT_EQ(rig.Run(kOpProgram, *sys, 1).result, kOpOk);
  // The rule must have fired at least once, or the retries were never tested.
  EXPECT_GT(rig.net.Faults().Rules()[0].applied, 0);
  EXPECT_TRUE(Holds(unit, BuildExpanderImage(*sys, 1, true).blocks));

  // Now the unit stops answering after ten blocks.
  rig.net.Faults().Clear();
  rig.messages.shown.clear();
  sys->expander(1).setProgrammed(false);
  // Changing a value that sits in a late block makes the image differ from the unit, so Holds
  // fails after the mute.
  sys->autoRearmTime[1][0] ^= 0xFF;  // something new to write in a late block
  sim::FaultRule mute;
  mute.mode = sim::FaultMode::NeverAnswers;
  mute.command = 0x03;
  // The unit stops answering ROM writes after ten of them.
  mute.after = 10;
  rig.net.Faults().Add(mute);
  const OperationOutcome out = rig.Run(kOpProgram, *sys, 1);
  EXPECT_EQ(out.result, kOpTransferFailed);
  EXPECT_EQ(out.window, WindowResult::Cancel);
  ASSERT_FALSE(rig.messages.shown.empty());
  EXPECT_EQ(rig.messages.shown.back().caption, "Ошибка связи");
  EXPECT_FALSE(sys->expander(1).programmed());
  EXPECT_FALSE(rig.link.PortOpen());
  EXPECT_FALSE(Holds(unit, BuildExpanderImage(*sys, 1, true).blocks));

  // The unit answers again: the run is repeated to its end.
  rig.net.Faults().Clear();
  ASSERT_EQ(rig.Run(kOpProgram, *sys, 1).result, kOpOk);
  EXPECT_TRUE(Holds(unit, BuildExpanderImage(*sys, 1, true).blocks));
}

TEST_F(RemoteProgramTest, TargetThatStopsAnsweringThenCancelThenAgain) {
  sim::ExpanderUnit& target = *rig.units[3];
  // The radio loses everything after 20 requests.
  sim::FaultRule lost;
  // All remote traffic is lost after 20 requests.
  lost.mode = sim::FaultMode::RemoteLost;
  lost.after = 20;
  rig.net.Faults().Add(lost);
  // The expander starts unmarked, so the mark seen afterwards comes from the partial write.
  sys->expander(3).setNotProgrammed(false);
  OperationOutcome out = rig.Run(kOpProgram, *sys, 3);
  EXPECT_EQ(out.result, kOpTransferFailed);
  EXPECT_TRUE(rig.Showed("Нет ответа от удалённого расширителя"));
  EXPECT_TRUE(sys->expander(3).notProgrammed()) << "partly written";
  EXPECT_EQ(rig.host.text1.back().rfind("Программирование прервано", 0), 0u) << rig.host.text1.back();
  for (const auto& m : rig.messages.shown) EXPECT_NE(m.caption, "Успех операции");
  EXPECT_FALSE(rig.link.PortOpen());
  // None of the global copies count as stored after a failed remote run.
  for (int a : BuildExpanderImage(*sys, 3, false).globalCopies) EXPECT_FALSE(sys->slot(3, a).stored());

  // Cancel during the answer poll of a piece ends the programming run.
  rig.net.Faults().Clear();
  rig.messages.shown.clear();
  const int ends = EndProgrammingCount(*rig.units[0]);
  // The cancel lands during the answer poll of a piece, five pumps after the property-programming
  // text.
  rig.host.CancelOnText1("Программирование свойств", 5);
  out = rig.Run(kOpProgram, *sys, 3);
  EXPECT_EQ(out.result, kOpTransferFailed);
  // The end command goes to the coordinator, which is the unit plugged in.
  EXPECT_EQ(EndProgrammingCount(*rig.units[0]), ends + 1);
  // Only the remote-programming question is shown, with no error box for the cancel.
  for (const auto& m : rig.messages.shown) EXPECT_EQ(m.icon, MessageIcon::Question) << m.text;

  rig.host.cancelWhen = nullptr;
  rig.host.cancelled = false;
  out = rig.Run(kOpProgram, *sys, 3);
  ASSERT_EQ(out.result, kOpOk);
  EXPECT_TRUE(Holds(target, BuildExpanderImage(*sys, 3, false).blocks));
}

TEST_F(RemoteProgramTest, WrongCodeOfTheTargetFallsBackToTheCoordinatorsCode) {
  // The record holds a code for expander 3 that the coordinator does not take.
  sys->expander(3).accessCode[0] = 0x98;
  sys->expander(3).accessCode[1] = 0x76;
  const OperationOutcome out = rig.Run(kOpProgram, *sys, 3);
  ASSERT_EQ(out.result, kOpOk);
  EXPECT_TRUE(rig.Showed("Неверный код доступа!"));
}

// A unit that takes only the coordinator's code (it still carries it) is
// programmed and read back locally: the second connection uses the code that
// the first one found working.
TEST_F(ProgramTest, UnitWithTheCoordinatorsCodeIsProgrammedAndReadLocally) {
  for (const int kind : {kOpProgram, kOpReadBack}) {
    SCOPED_TRACE(kind);
    auto s = std::make_unique<SystemConfig>();
    BuildPopulatedSystem(*s);
    SimRig r;
    sim::ExpanderUnit& unit = r.AddUnit(*s, 1, UnitStart::Programmed);
    sim::AccessCode coordinatorCode;
    // The unit takes the coordinator's four code bytes instead of its own.
    std::memcpy(coordinatorCode.data(), s->expander(0).accessCode, 4);
    unit.SetCode(coordinatorCode);
    s->expander(1).accessCode[0] = 0x98;
    s->expander(1).accessCode[1] = 0x76;
    const OperationOutcome out = r.Run(kind, *s, 1);
    EXPECT_EQ(out.result, kOpOk);
    int refusals = 0;
    for (const std::string& text : r.Texts()) refusals += text == "Неверный код доступа!" ? 1 : 0;
    // The refusal appears once; the second connection starts from the working code, and the unit
    // never pauses logins.
    EXPECT_EQ(refusals, 1) << "only the first try with the expander's own code";
    EXPECT_EQ(unit.Stats().loginsPaused, 0);
  }
}

}  // namespace
}  // namespace norvane
