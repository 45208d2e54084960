// The radio network behind the coordinator: request and answer buffers with
// radio delays, the remote window, the on-link mask, remote commands, the
// coordinator's collected state tables and the remote fault modes.
#include "sim/network.h"

#include <gtest/gtest.h>

#include "sim_test_support.h"

namespace norvane::sim::test {
namespace {

// Shared system code of the fixture's units; a unit with another code stays off link, as
// NetworkForeign shows.
constexpr std::uint16_t kSystem = 0x1234;
constexpr std::uint16_t kAt1 = 0x100;   // 1.0.0.0.0
// Expander 2's address; it is the child of kAt1, so it drops off link when expander 1 goes off
// air.
constexpr std::uint16_t kAt11 = 0x140;  // 1.1.0.0.0
constexpr std::uint16_t kAt2 = 0x200;   // 2.0.0.0.0

using Block = std::array<std::uint8_t, 16>;

// Setup for a programmed unit: not clean, with the given number, tree address and system code; a
// clean unit is not on link.
ExpanderSetup Programmed(int number, std::uint16_t tree, std::uint16_t system = kSystem) {
  ExpanderSetup s;
  s.number = number;
  s.treeAddress = tree;
  s.clean = false;
  s.systemCode = system;
  return s;
}

// A memory block (kind 0x0A) for the request buffer.
Block MemoryBlock(std::uint16_t tree, std::uint16_t offset, bool ram, const Bytes& data) {
  Block b{};
  b[0] = kRemoteKindMemory;
  // Tree address split over two bytes: tree >> 2 in byte 1 and the low two bits at the top of byte
  // 2; for kAt11 = 0x140 that gives 0x50 and 0x00.
  b[1] = static_cast<std::uint8_t>(tree >> 2);
  b[2] = static_cast<std::uint8_t>((tree & 3) << 6);
  b[3] = static_cast<std::uint8_t>(offset);
  // Offset bits 8–11 in the low nibble, bit 4 as the RAM flag, bits 5–7 as length minus 1, so 1 to
  // 8 data bytes from byte 5; offset 0x7A2 in ROM with 3 bytes gives 0x07 | 0 | 2 << 5 = 0x47.
  b[4] = static_cast<std::uint8_t>(((offset >> 8) & 0x0F) | (ram ? 0x10 : 0) | ((data.size() - 1) << 5));
  std::copy(data.begin(), data.end(), b.begin() + 5);
  return b;
}

// Same address bytes as a memory block, the command code in byte 3 and up to 12 parameter bytes
// from byte 4.
Block Command(std::uint16_t tree, std::uint8_t code, const Bytes& params) {
  Block b{};
  b[0] = kRemoteKindCommand;
  b[1] = static_cast<std::uint8_t>(tree >> 2);
  b[2] = static_cast<std::uint8_t>((tree & 3) << 6);
  b[3] = code;
  std::copy(params.begin(), params.end(), b.begin() + 4);
  return b;
}

// The offset parameters use the same split as bytes 3–4 of a memory block, without a length field.
Block ReadCommand(std::uint16_t tree, std::uint16_t offset, bool ram) {
  return Command(tree, kRemoteReadMemory,
                 {static_cast<std::uint8_t>(offset),
                  static_cast<std::uint8_t>(((offset >> 8) & 0x0F) | (ram ? 0x10 : 0))});
}

// Coordinator at tree 0, expander 1 at kAt1, its child expander 2 at kAt11 and expander 3 at kAt2,
// logged in on the coordinator.
class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coord = &bench.Add(Programmed(0, 0));
    e1 = &bench.Add(Programmed(1, kAt1));
    e2 = &bench.Add(Programmed(2, kAt11));
    e3 = &bench.Add(Programmed(3, kAt2));
    // Must come after all Add calls so the coordinator's tree table lists all three expanders.
    bench.net.WriteCoordinatorTreeTable();
    bench.Open();
    bench.Login();
  }
  // Sends a command and lets the radio carry it out.
  void Send(const Block& command) {
    // The 300 ms wait covers the take delay and the two-hop write seen in the next test, though
    // not the answer.
    Bytes data(command.begin(), command.end());
    ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRam, kRamRequestBuffer, data)), kStatusOk);
    bench.Sleep(300);
  }
  SimBench bench;
  ExpanderUnit* coord = nullptr;
  ExpanderUnit* e1 = nullptr;
  ExpanderUnit* e2 = nullptr;
  ExpanderUnit* e3 = nullptr;
};

TEST_F(NetworkTest, CoordinatorKnowsItsExpandersByTreeAddress) {
  auto table = bench.Ask(ReadRomRequest(kRomTreeTable, 8));
  ASSERT_TRUE(table);
  // Two bytes per unit: 0,0 for the coordinator, then tree >> 2 for each expander: 0x100 → 0x40,
  // 0x140 → 0x50, 0x200 → 0x80.
  EXPECT_EQ(Bytes(table->begin() + 1, table->end()), (Bytes{0, 0, 0x40, 0x00, 0x50, 0x00, 0x80, 0x00}));
  auto mask = bench.Ask(ReadRamRequest(kRamOnLinkMask, 2));
  // Index 1 is the first data byte because Ask's result begins with the status; 0x0F marks all
  // four units on link.
  EXPECT_EQ((*mask)[1], 0x0F);
  EXPECT_EQ((*mask)[2], 0x00);
}

TEST_F(NetworkTest, RemoteWriteIsTakenWrittenAndEchoed) {
  // Three bytes at ROM offset 0x7A2 of expander 2: byte 3 = 0xA2, byte 4 = 0x47.
  const Block request = MemoryBlock(kAt11, 0x7A2, false, {0xC4, 30, 5});
  EXPECT_EQ(request[3], 0xA2);
  EXPECT_EQ(request[4], 0x47);
  // The echo keeps the request but carries 0 in byte 1 and the answering unit's number, 2, in byte
  // 2.
  Block expected = request;
  expected[1] = 0;
  expected[2] = 2;
  auto echo = bench.Remote(request, [&](const Block& a) { return a == expected; });
  ASSERT_TRUE(echo);
  // ROM offsets below 0x800 map to 0x6000 + offset, so the three bytes land at 0x67A2..0x67A4.
  EXPECT_EQ(e2->RomByte(0x67A2), 0xC4);
  EXPECT_EQ(e2->RomByte(0x67A4), 5);
  // Expander 1 holds nothing there: the write went only to the unit at kAt11.
  EXPECT_EQ(e1->RomByte(0x67A2), 0x00);
  ASSERT_EQ(bench.net.RemoteLog().size(), 1u);
  EXPECT_EQ(bench.net.RemoteLog()[0].target, 2);
  EXPECT_TRUE(bench.net.RemoteLog()[0].answered);
}

TEST_F(NetworkTest, RequestIsTakenAfterTheTakeDelayAndAnsweredAfterTheRadio) {
  const Block request = MemoryBlock(kAt11, 0x0100, true, {0x77});
  Bytes data(request.begin(), request.end());
  ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRam, kRamRequestBuffer, data)), kStatusOk);
  EXPECT_EQ((*bench.Ask(ReadRamRequest(kRamRequestBuffer, 1)))[1], kRemoteKindMemory);
  // After 25 ms the coordinator has taken the request and zeroed the buffer's first byte.
  bench.Sleep(25);
  EXPECT_EQ((*bench.Ask(ReadRamRequest(kRamRequestBuffer, 1)))[1], 0);  // taken
  EXPECT_EQ((*bench.Ask(ReadRamRequest(kRamAnswerBuffer, 1)))[1], 0);   // no answer yet
  EXPECT_EQ(e2->RamByte(0x0100), 0);                                    // two hops away
  // About 155 ms after the write the data have reached expander 2.
  bench.Sleep(130);
  EXPECT_EQ(e2->RamByte(0x0100), 0x77);
  // The echo reaches the answer buffer about 405 ms after the write.
  bench.Sleep(250);
  EXPECT_EQ((*bench.Ask(ReadRamRequest(kRamAnswerBuffer, 1)))[1], kRemoteKindMemory);
}

struct WindowCase {
  const char* name;
  std::uint16_t offset;
  bool ram;
  std::uint16_t address;  // where the data come from
};

TEST_F(NetworkTest, RemoteReadGoesThroughTheWindow) {
  // ROM offsets below 0x800 read from 0x6000 + offset, those from 0x800 up from 0x7000 + offset;
  // RAM offsets map one to one.
  const WindowCase cases[] = {
      {"identity", 0x000, false, 0x6000},         {"tree table", 0x780, false, 0x6780},
      {"radio parameters", 0x800, false, 0x7800}, {"top of ROM", 0xFF8, false, 0x7FF8},
      {"RAM model byte", 0x04C, true, 0x004C},    {"RAM state bytes", 0x200, true, 0x0200},
  };
  // A pattern everywhere but in the identity block, which keeps the unit on link.
  for (std::uint16_t a = 8; a < 0x2000; ++a) e3->RomImage()[a] = static_cast<std::uint8_t>(a * 7 + (a >> 8));
  // Gives each of the 64 devices a distinct state.
  for (std::uint16_t d = 0; d < 64; ++d) e3->SetDeviceState(d, static_cast<std::uint8_t>(0x40 + d));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Picks the memory answer for this offset, so other blocks in the answer buffer are skipped.
    auto a = bench.Remote(ReadCommand(kAt2, c.offset, c.ram), [&](const Block& b) {
      return b[0] == kRemoteKindMemory && b[3] == static_cast<std::uint8_t>(c.offset);
    });
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)[1], 0);
    // The low nibble of byte 2 is the answering unit's number, 3.
    EXPECT_EQ((*a)[2] & 0x0F, 3);
    EXPECT_EQ((*a)[4] & 0x0F, (c.offset >> 8) & 0x0F);
    EXPECT_EQ(((*a)[4] >> 4) & 1, c.ram ? 1 : 0);
    EXPECT_EQ((*a)[4] >> 5, 7);  // always 8 bytes
    std::uint8_t want[8];
    if (c.ram) {
      e3->ReadRam(c.address, want, 8);
    } else {
      e3->ReadRom(c.address, want, 8);
    }
    // Data bytes 5..12 must equal what the unit holds at the mapped address.
    EXPECT_EQ(Bytes(a->begin() + 5, a->begin() + 13), Bytes(want, want + 8));
  }
}

TEST_F(NetworkTest, EventLogIsOutOfTheWindow) {
  // Offsets 0x800.. land on the radio parameters, never on the log at 0x6800.
  EXPECT_EQ(RemoteRomAddress(0x7FF), 0x67FF);
  EXPECT_EQ(RemoteRomAddress(0x800), 0x7800);
  EXPECT_EQ(RemoteRomAddress(0xFFF), 0x7FFF);
  auto a =
      bench.Remote(MemoryBlock(kAt1, 0x800, false, {0xAA, 0xBB, 0xCC}), [](const Block&) { return true; });
  ASSERT_TRUE(a);
  EXPECT_EQ(e1->RomByte(0x7800), 0xAA);
  // The byte at 0x6800 keeps its value: offset 0x800 was written at 0x7800 instead.
  EXPECT_EQ(e1->RomByte(0x6800), 0xFF);
}

TEST_F(NetworkTest, OnLinkMaskFollowsAirSystemAndPath) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::uint16_t mask;
  };
  // The cases run in order, each on top of the state the previous ones left; mask bit n stands for
  // unit n.
  const Case cases[] = {
      {"all on link", [] {}, 0x000F},
      {"expander 3 off air", [&] { bench.net.SetOnAir(*e3, false); }, 0x0007},
      {"parent 1 off air takes its child 2 along", [&] { bench.net.SetOnAir(*e1, false); }, 0x0001},
      {"back on air",
       [&] {
         bench.net.SetOnAir(*e1, true);
         bench.net.SetOnAir(*e3, true);
       },
       0x000F},
      {"expander 3 cleared", [&] { e3->MakeClean(); }, 0x0007},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    auto m = bench.Ask(ReadRamRequest(kRamOnLinkMask, 2));
    ASSERT_TRUE(m);
    // The mask is read low byte first.
    EXPECT_EQ((*m)[1] | (*m)[2] << 8, c.mask);
  }
}

TEST(NetworkForeign, ExpanderOfAnotherSystemIsNotOnLink) {
  SimBench bench;
  bench.Add(Programmed(0, 0));
  ExpanderUnit& foreign = bench.Add(Programmed(9, kAt1, 0x5678));
  bench.Open();
  bench.Login();
  auto m = bench.Ask(ReadRamRequest(kRamOnLinkMask, 2));
  EXPECT_EQ((*m)[1] | (*m)[2] << 8, 0x0001);
  // No route leads to the foreign unit's tree address.
  EXPECT_EQ(bench.net.Route(kAt1), nullptr);
  EXPECT_FALSE(bench.net.OnLink(foreign));
}

TEST_F(NetworkTest, UnreachableTargetNeverAnswers) {
  bench.net.SetOnAir(*e3, false);
  auto a = bench.Remote(ReadCommand(kAt2, 0, false), [](const Block&) { return true; });
  EXPECT_FALSE(a);
  ASSERT_EQ(bench.net.RemoteLog().size(), 1u);
  // The log records a request that reached no unit with target -1.
  EXPECT_EQ(bench.net.RemoteLog()[0].target, -1);
}

TEST_F(NetworkTest, RemoteFaultModes) {
  {
    SCOPED_TRACE("not taken");
    FaultRule r;
    r.mode = FaultMode::RemoteNotTaken;
    r.count = 1;
    bench.net.Faults().Add(r);
    EXPECT_FALSE(bench.Remote(ReadCommand(kAt1, 0, false), [](const Block&) { return true; }));
    // The request stays in the buffer untaken: its first byte is still the command kind.
    EXPECT_EQ((*bench.Ask(ReadRamRequest(kRamRequestBuffer, 1)))[1], kRemoteKindCommand);
  }
  {
    SCOPED_TRACE("wrong expander");
    bench.net.Faults().Clear();
    FaultRule r;
    r.mode = FaultMode::RemoteWrongExpander;
    r.count = 1;
    bench.net.Faults().Add(r);
    auto a =
        bench.Remote(ReadCommand(kAt1, 0, false), [](const Block& b) { return b[0] == kRemoteKindMemory; });
    ASSERT_TRUE(a);
    // Byte 2 names expander 2, though the request went to kAt1.
    EXPECT_EQ((*a)[2], 2);
  }
  {
    SCOPED_TRACE("lost");
    bench.net.Faults().Clear();
    FaultRule r;
    r.mode = FaultMode::RemoteLost;
    r.count = 1;
    bench.net.Faults().Add(r);
    const Block request = MemoryBlock(kAt1, 0x100, true, {0x99});
    // No answer comes and the write is not carried out.
    EXPECT_FALSE(bench.Remote(request, [&](const Block& b) { return b[5] == 0x99; }));
    EXPECT_EQ(e1->RamByte(0x100), 0);
    // The count is used up: the next request goes through.
    EXPECT_TRUE(bench.Remote(request, [&](const Block& b) { return b[5] == 0x99; }));
    EXPECT_EQ(e1->RamByte(0x100), 0x99);
  }
}

TEST_F(NetworkTest, RemoteRestartGroupAndModeCommands) {
  Send(Command(kAt1, kRemoteRestart, {}));
  EXPECT_EQ(e1->Stats().restarts, 1);
  EXPECT_EQ(e2->Stats().restarts, 0);

  // Tree 0 addresses every unit, the coordinator included, which all end with the same group byte.
  Send(Command(0, kRemoteGroup, {0x05, 2}));  // groups 1 and 3 on
  for (ExpanderUnit* u : {coord, e1, e2, e3}) EXPECT_EQ(u->RamByte(kRamActuatorGroups), 0x05);
  Send(Command(0, kRemoteGroup, {0x01, 0}));  // group 1 off
  // Clearing bit 0 turns 0x05 into 0x04.
  EXPECT_EQ(e3->RamByte(kRamActuatorGroups), 0x04);

  Send(Command(0, kRemoteMode, {0x01}));  // automatic power control off
  for (ExpanderUnit* u : {coord, e1, e2, e3})
    EXPECT_EQ(u->RamByte(kRamPowerControl) & kPowerControlOffBit, 0x20);
  // Mode 0x01 leaves the level exchange off; mode 0x02 turns it on in a later test.
  EXPECT_FALSE(bench.net.LevelExchange());
}

TEST_F(NetworkTest, PartitionCommandsArmAndReachTheCoordinatorTables) {
  // Arm local partition 9 of expander 2 (bytes 4..5 = the set, byte 6 = local).
  Send(Command(kAt11, kRemoteArm, {0x00, 0x02, 0x01}));
  EXPECT_EQ(e2->PartitionWord(PartitionTable::Armed), 0x0200);
  // The coordinator collects the table at the RAM address named by the enum, two bytes per unit
  // number, so expander 2 sits at data bytes 4–5.
  auto table = bench.Ask(ReadRamRequest(static_cast<std::uint16_t>(PartitionTable::Armed), 8));
  ASSERT_TRUE(table);
  EXPECT_EQ((*table)[1 + 4] | (*table)[1 + 5] << 8, 0x0200);  // word of expander 2

  // Global partition 3 holds partitions 0 and 1 of expander 1 and partition 4 of expander 3.
  const std::uint8_t members1[2] = {0x03, 0x00};
  const std::uint8_t members3[2] = {0x10, 0x00};
  // 32 bytes per global partition and 2 per unit; index 2 counts from 0, matching bit 2 (0x04) in
  // the arm set below with local byte 0.
  coord->WriteRom(static_cast<std::uint16_t>(kRomGlobalMembership + 32 * 2 + 2 * 1), members1, 2);
  coord->WriteRom(static_cast<std::uint16_t>(kRomGlobalMembership + 32 * 2 + 2 * 3), members3, 2);
  Send(Command(0, kRemoteArm, {0x04, 0x00, 0x00}));
  EXPECT_EQ(e1->PartitionWord(PartitionTable::Armed), 0x0003);
  EXPECT_EQ(e3->PartitionWord(PartitionTable::Armed), 0x0010);
  Send(Command(0, kRemoteDisarm, {0x04, 0x00, 0x00}));
  EXPECT_EQ(e1->PartitionWord(PartitionTable::Armed), 0x0000);

  // A reset clears alarms and faults but not the armed state.
  e2->SetPartitionWord(PartitionTable::Fire, 0x0200);
  Send(Command(kAt11, kRemoteResetPartition, {0x00, 0x02, 0x01}));
  EXPECT_EQ(e2->PartitionWord(PartitionTable::Fire), 0);
  EXPECT_EQ(e2->PartitionWord(PartitionTable::Armed), 0x0200);
}

TEST_F(NetworkTest, BypassShowsInTheCoordinatorMask) {
  Send(Command(kAt2, kRemoteBypass, {0x0C}));  // "Игнорировать адрес" 12
  EXPECT_EQ(e3->BypassedDevices(), std::uint64_t{1} << 12);
  auto m = bench.Ask(ReadRamRequest(kRamBypassMask, 2));
  // Bit 3 stands for expander 3, the unit with a bypassed device.
  EXPECT_EQ((*m)[1] | (*m)[2] << 8, 1 << 3);
  // Parameter 0x80 clears every bypass of the unit.
  Send(Command(kAt2, kRemoteBypass, {0x80}));  // "Включить всё"
  EXPECT_EQ(e3->BypassedDevices(), 0u);
  m = bench.Ask(ReadRamRequest(kRamBypassMask, 2));
  EXPECT_EQ((*m)[1] | (*m)[2] << 8, 0);
}

TEST_F(NetworkTest, ExpanderStateReachesTheCoordinatorFlagsAndTables) {
  e2->SetPartitionWord(PartitionTable::Alarm, 0x8001);
  e3->SetFlag(ExpanderFlag::MainPowerFault, true);
  auto alarm = bench.Ask(ReadRamRequest(static_cast<std::uint16_t>(PartitionTable::Alarm), 8));
  EXPECT_EQ((*alarm)[1 + 4] | (*alarm)[1 + 5] << 8, 0x8001);
  auto flags = bench.Ask(ReadRamRequest(kRamExpanderFlags, 8));
  // Bytes 1–2 hold one bit per unit for the flag; bytes 5–6 hold the link-present bits for all
  // four units.
  EXPECT_EQ((*flags)[1] | (*flags)[2] << 8, 1 << 3);  // main power fault of expander 3
  EXPECT_EQ((*flags)[5] | (*flags)[6] << 8, 0x000F);  // link present
}

TEST_F(NetworkTest, BranchLinkAreasFollowTheChildExpanders) {
  // One level byte per branch, read after the status byte.
  auto levels = bench.Ask(ReadRamRequest(kRamBranchLevels, 3));
  ASSERT_TRUE(levels);
  EXPECT_NE((*levels)[1], 0);  // branch 1: expander 1
  EXPECT_NE((*levels)[2], 0);  // branch 2: expander 3
  EXPECT_EQ((*levels)[3], 0);  // branch 3: nobody
  auto ages = bench.Ask(ReadRamRequest(kRamBranchLinkAge, 3));
  EXPECT_EQ((*ages)[1], 1);
  EXPECT_EQ((*ages)[3], 0);
  bench.net.SetOnAir(*e3, false);
  levels = bench.Ask(ReadRamRequest(kRamBranchLevels, 3));
  EXPECT_EQ((*levels)[2], 0);
  // Expander 1 hears its child 2 on its branch 1.
  bench.net.SyncCoordinator();
  EXPECT_NE(e1->RamByte(kRamBranchLevels), 0);
  EXPECT_EQ(e2->RamByte(kRamBranchLevels), 0);
}

TEST_F(NetworkTest, LevelExchangeSendsLevelBlocksToTheAnswerBuffer) {
  e1->SetDeviceLevel(3, 33);
  Send(Command(0, kRemoteMode, {0x02}));
  EXPECT_TRUE(bench.net.LevelExchange());
  bench.Sleep(2100);
  auto a = bench.Ask(ReadRamRequest(kRamAnswerBuffer, 16));
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)[1], kRemoteKindMemory);
  // Data byte 5 is block byte 4: 0xF0 and up means length field 7 and the RAM bit set.
  EXPECT_GE((*a)[5], 0xF0);  // 8 bytes of RAM
  // The address is rebuilt from block bytes 3–4, one index later because of the status byte.
  const int address = ((*a)[5] & 0x0F) << 8 | (*a)[4];
  EXPECT_GE(address, 0x0500);
  EXPECT_LE(address, 0x0538);
  Send(Command(0, kRemoteMode, {0x00}));
  EXPECT_FALSE(bench.net.LevelExchange());
}

TEST_F(NetworkTest, LevelReportsAlsoCarryTheAverageAndTheBranchLevels) {
  e1->SetRamByte(kRamLevelSummary, 17);
  e1->SetRamByte(kRamBranchLevels, 29);
  Send(Command(0, kRemoteMode, {0x02}));
  bool summaryOfE1 = false;
  // Up to 60 rounds of 2 s until a summary block from expander 1 shows up; block byte 2 carries
  // the unit number.
  for (int i = 0; i < 60 && !summaryOfE1; ++i) {
    bench.Sleep(2000);
    auto a = bench.Ask(ReadRamRequest(kRamAnswerBuffer, 16));
    ASSERT_TRUE(a);
    const int address = ((*a)[5] & 0x0F) << 8 | (*a)[4];
    if (address != kRamLevelSummary || (*a)[3] != 1) continue;
    summaryOfE1 = true;
    EXPECT_EQ((*a)[6], 17);  // the average, then the branch levels
    EXPECT_EQ((*a)[7], 29);
  }
  EXPECT_TRUE(summaryOfE1);
}

TEST_F(NetworkTest, RemoteAccessNeedsNoLoginOfTheTarget) {
  EXPECT_FALSE(e1->LoggedIn());
  // 0x6A0 is below 0x800, so it maps to ROM 0x66A0.
  auto a = bench.Remote(MemoryBlock(kAt1, 0x6A0 & 0xFFF, false, {1, 2}), [](const Block&) { return true; });
  ASSERT_TRUE(a);
  EXPECT_EQ(e1->RomByte(0x66A0), 1);
}

TEST(NetworkLine, OnlyTheCoordinatorServesTheRequestBuffer) {
  SimBench bench;
  bench.Add(Programmed(0, 0));
  ExpanderUnit& e1 = bench.Add(Programmed(1, kAt1));
  // Puts expander 1 on the serial line in place of the coordinator.
  bench.net.PlugIn(&e1);
  bench.Open();
  bench.Login();
  const Block request = MemoryBlock(0, 0x100, true, {0x42});
  ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRam, kRamRequestBuffer, Bytes(request.begin(), request.end()))),
            kStatusOk);
  bench.Sleep(500);
  // The block stays in expander 1's request buffer, and no remote request is logged.
  EXPECT_EQ(e1.RamByte(kRamRequestBuffer), kRemoteKindMemory);  // nobody takes it
  EXPECT_TRUE(bench.net.RemoteLog().empty());
}

}  // namespace
}  // namespace norvane::sim::test
