// Reading an expander back: decoding of the memory with its checks on values
// used as indexes, the questions and refusals, the two phases locally and
// remotely, and faults that must leave the record as it was.
#include "ops/read_back.h"

#include <gtest/gtest.h>

#include "model/device_fields.h"

#include <cstring>
#include <memory>

#include "common/ops_test_support.h"
#include "ops/program_expander.h"

namespace norvane {
namespace {

using test::BuildPopulatedSystem;
using test::SimRig;
using test::UnitStart;

// The memory a programmed expander n of sys holds.
std::unique_ptr<ReadBackMemory> MemoryOf(const SystemConfig& sys, int n) {
  // The image starts as all 0xFF, so every byte the programmed blocks leave out reads as erased.
  // Each block then lands at its ROM address minus kReadBackBase, which assumes every block lies
  // at or above that base and inside the buffer.
  auto memory = std::make_unique<ReadBackMemory>();
  memory->fill(0xFF);
  for (int d = 0; d < 64; ++d) (*memory)[8 * d] = 0xFF;
  for (const RomBlock& b : BuildProgrammedMemory(sys, n))
    std::memcpy(memory->data() + (b.address - kReadBackBase), b.data.data(), b.size);
  return memory;
}

TEST(ReadBackModelTest, ModelFromTheModelByte) {
  // Each case gives a model byte and the local and remote model numbers it should yield. Only the
  // high nibble varies: 0x31 and 0x41 give local 2 but remote 1, while 0x01, 0x71 and 0xF1 give 0
  // on both sides.
  struct Case {
    std::uint8_t modelByte;
    int local;
    int remote;
  } cases[] = {{0x11, 0, 0}, {0x51, 0, 0}, {0x21, 1, 1}, {0x61, 1, 1}, {0x31, 2, 1},
               {0x41, 2, 1}, {0x01, 0, 0}, {0x71, 0, 0}, {0xF1, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(LocalModelOfModelByte(c.modelByte), c.local) << int(c.modelByte);
    EXPECT_EQ(RemoteModelOfModelByte(c.modelByte), c.remote) << int(c.modelByte);
  }
}

class DecodeTest : public ::testing::Test {
 protected:
  // SetUp decodes as the coordinator by default. Tests that decode expander 1 replace
  // facts.modelByte with that expander's byte before calling Decode.
  void SetUp() override {
    BuildPopulatedSystem(*sys);
    facts.modelByte = sys->modelBytes[0];
  }
  void Decode(int n, const ReadBackMemory& memory) {
    // A FixedRandom built from the single value 0.5 is passed, so the decode gets the same random
    // source on every run.
    FixedRandom random({0.5});
    DecodeExpanderMemory(*sys, n, memory, facts, random, NewSystemOptions{});
  }
  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
  ReadBackFacts facts;
};

TEST_F(DecodeTest, AnEmptyEntryEmptiesTheSlot) {
  auto memory = MemoryOf(*sys, 1);
  // Slot 2 must start present, otherwise the checks below would pass without the decode doing
  // anything.
  ASSERT_TRUE(sys->slot(1, 2).present());
  (*memory)[8 * 2] = 0xFF;
  (*memory)[8 * 3] = 0x00;
  facts.modelByte = sys->modelBytes[1];
  Decode(1, *memory);
  // Entry 2 starts with 0xFF and entry 3 with 0x00, and both read as empty. The head keeps the
  // slot number in its low bits ORed with kEmptySlotBits, so slot 3's head becomes 3 |
  // kEmptySlotBits.
  for (int d : {2, 3}) {
    const DeviceSlot& s = sys->slot(1, d);
    EXPECT_FALSE(s.present()) << d;
    EXPECT_EQ(s.head.get(), static_cast<std::uint32_t>(d) | kEmptySlotBits) << d;
  }
  // Slot 1's entry was left as programmed, so it comes back present, stored and with no radio work
  // pending.
  EXPECT_TRUE(sys->slot(1, 1).present());
  EXPECT_TRUE(sys->slot(1, 1).stored());
  EXPECT_FALSE(sys->slot(1, 1).radioPending());
}

// Byte 3 of a device entry is the slot's byte +8: the parameter block in bits
// 0-4 and an actuator's group in bits 5-7; both come back.
TEST_F(DecodeTest, EntryByteThreeCarriesTheBlockAndTheActuatorGroup) {
  // The scan has no upper bound, so it relies on expander 1 of the populated system holding at
  // least one control-type device.
  int d = 1;
  while (!IsControlType(sys->slot(1, d).type())) ++d;
  auto memory = MemoryOf(*sys, 1);
  (*memory)[8 * d + 3] = 0x45;  // group code 2, block 5
  // Block 5 starts at 0x200 + 32 * 5 = 0x2A0. Filling its 32 bytes with 0xEE shows, through
  // controlParams[5][0] below, that the decode copies the block the entry names.
  std::memset(memory->data() + 0x200 + 32 * 5, 0xEE, 32);
  facts.modelByte = sys->modelBytes[1];
  Decode(1, *memory);
  const DeviceSlot& s = sys->slot(1, d);
  EXPECT_TRUE(s.present());
  EXPECT_FALSE(s.notProgrammed());
  EXPECT_EQ(s.paramIndex(), 5);
  EXPECT_EQ(ReadShown(*sys, fields::kActorGroup, 1, d), 2u);
  EXPECT_EQ(sys->expander(1).controlParams[5][0], 0xEE);
}

TEST_F(DecodeTest, TreeTableRemovesUnknownAndSkipsBrokenAddresses) {
  auto memory = MemoryOf(*sys, 0);
  std::uint8_t* table = memory->data() + 0x780;
  // Each tree entry is two bytes: the address shifted right by 2, then its low two bits in bits
  // 6-7. So 0x300 is stored as 0xC0, 0x00 and 0x0A0 as 0x28, 0x00.
  auto put = [&](int k, std::uint32_t address) {
    table[2 * k] = static_cast<std::uint8_t>(address >> 2);
    table[2 * k + 1] = static_cast<std::uint8_t>((address & 3) << 6);
  };
  ASSERT_TRUE(sys->expander(5).present());
  const std::uint32_t old2 = sys->expander(2).treeAddress();
  put(5, 0);                               // the coordinator no longer knows expander 5
  put(2, 0x0A0);                           // digits 0.2.2.0.0: not a node of the tree
  put(7, sys->expander(1).treeAddress());  // an address taken already
  put(9, 0x300);                           // a new expander at 3.0.0.0.0
  // Entry 11 has a second byte of 0x01. Its nonzero low bits make it broken, so expander 11 is not
  // created.
  table[2 * 11] = 0x80;
  table[2 * 11 + 1] = 0x01;  // low bits of the second byte must be zero
  Decode(0, *memory);
  // An address of 0 removes expander 5. A non-node address leaves expander 2 at its old address, a
  // duplicate address is not given to 7, and a valid new address creates 9.
  EXPECT_FALSE(sys->expander(5).present());
  EXPECT_TRUE(sys->expander(2).present());
  EXPECT_EQ(sys->expander(2).treeAddress(), old2);
  EXPECT_FALSE(sys->expander(7).present());
  EXPECT_TRUE(sys->expander(9).present());
  EXPECT_EQ(sys->expander(9).treeAddress(), 0x300u);
  EXPECT_FALSE(sys->expander(11).present());
  EXPECT_FALSE(sys->saved());
}

TEST_F(DecodeTest, SystemDeviceSlotsOutsideThePoolAreNotTaken) {
  auto memory = MemoryOf(*sys, 0);
  // System device entries start at 0x7D0, two bytes each. The second byte holds the first block in
  // bits 0-4 and the block count in bits 5-7, so 20 | (3 << 5) is 0x74.
  std::uint8_t* slots = memory->data() + 0x7D0;
  slots[2 * 5] = 0x0C;
  slots[2 * 5 + 1] = static_cast<std::uint8_t>(20 | (3 << 5));  // blocks 20..22
  slots[2 * 6] = 0x08;
  slots[2 * 6 + 1] = static_cast<std::uint8_t>(19 | (3 << 5));  // blocks 19..21: fits
  Decode(0, *memory);
  // With three blocks, a start of 20 would need block 22 and is refused. A start of 19 ends at 21
  // and is taken, so 21 is the last block the pool allows here.
  EXPECT_FALSE(sys->systemDevices[5].occupied());
  EXPECT_TRUE(sys->systemDevices[6].occupied());
  EXPECT_EQ(sys->systemDevices[6].firstBlock(), 19);
  // Slot 1 is not touched in the memory and keeps the kind the populated system gave it.
  EXPECT_EQ(sys->systemDevices[1].kind, kKindAutoDialer);
}

TEST_F(DecodeTest, ControlUnitKeysOutsideTheSetLoseTheirGroups) {
  int d = 1;
  while (sys->slot(1, d).type() != kTypeControlUnit) ++d;
  const int block = sys->slot(1, d).paramIndex();
  auto memory = MemoryOf(*sys, 1);
  // Within the control unit's 32-byte block, bytes 26-29 hold two group bits per key and bytes
  // 30-31 the registered-key mask, low byte first.
  std::uint8_t* cp = memory->data() + 0x200 + 32 * block;
  cp[26] = 0xFF;
  cp[27] = 0xFF;
  cp[28] = 0xFF;
  cp[29] = 0xFF;
  cp[30] = 0x05;  // keys 1 and 3
  cp[31] = 0x80;  // key 16
  facts.modelByte = sys->modelBytes[1];
  Decode(1, *memory);
  // Bytes 30 and 31 give the mask 0x8005. It is stored at index 64 + d, because expander 1's slots
  // follow the coordinator's 64.
  EXPECT_EQ(sys->tmKeyMask[64 + d].get(), 0x8005u);
  const std::uint8_t* got = sys->expander(1).controlParams[block];
  // Groups survive only for registered keys. Key 1 keeps bits 0-1 and key 3 bits 4-5 of byte 26
  // (0x33), and key 16 keeps bits 6-7 of byte 29 (0xC0). The all-ones groups of every other key
  // are cleared.
  EXPECT_EQ(got[26], 0x33);
  EXPECT_EQ(got[27], 0x00);
  EXPECT_EQ(got[28], 0x00);
  EXPECT_EQ(got[29], 0xC0);
}

// ---------------------------------------------------------------------------
// The operation against the simulated network

class ReadBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildPopulatedSystem(*sys);
    for (int n : test::kPopulatedExpanders) sys->expander(n).setProgrammed(true);
  }
  // How many ROM reads of `count` bytes started at or above `from`.
  int RomReads(std::uint16_t from, int count) {
    // Only logged requests of at least 7 bytes whose byte 2 is 0x01 count. Bytes 3 and 4 give the
    // address, high byte first, and byte 5 must equal count exactly.
    int reads = 0;
    for (const sim::LineExchange& ex : rig.line.Line().Log()) {
      if (ex.request.size() < 7 || ex.request[2] != 0x01) continue;
      const int address = (ex.request[3] << 8) | ex.request[4];
      if (address >= from && ex.request[5] == count) ++reads;
    }
    return reads;
  }
  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
  SimRig rig;
};

TEST_F(ReadBackTest, LocalReadingReadsBothPhasesThenDecodes) {
  rig.AddUnit(*sys, 1, UnitStart::Programmed);
  // The log limit is raised so that every read of both phases stays in the log for RomReads to
  // count.
  rig.line.Line().SetLogLimit(100000);
  auto fresh = std::make_unique<SystemConfig>(*sys);
  // The record forgot everything about expander 1 but where it is.
  for (int p = 0; p < 16; ++p) fresh->expander(1).localPartitions[p].links.set(0);
  fresh->slot(1, 1).setPresent(false);
  fresh->setSaved(true);
  const OperationOutcome out = rig.Run(kOpReadBack, *fresh, 1);
  ASSERT_EQ(out.result, kOpOk);
  EXPECT_EQ(out.window, WindowResult::Ok);
  ASSERT_EQ(rig.messages.shown.size(), 1u);
  EXPECT_EQ(rig.messages.shown[0].text, "Считывание свойств прошло успешно!");
  EXPECT_FALSE(fresh->saved());
  // Phase 1 covers 0x6000 up to 0x6800, which is 0x800 / 64 = 32 reads; subtracting the reads at
  // or above 0x6800 drops phase 2's. Phase 2 covers 0x7600..0x7FFF, which is 0xA00 = 2560 bytes,
  // or 40 reads.
  EXPECT_EQ(RomReads(0x6000, 64) - RomReads(0x6800, 64), 32);
  EXPECT_EQ(RomReads(0x7600, 64), 40) << "phase 2 reads 0x7600..0x7FFF";
  for (int p = 0; p < 16; ++p)
    EXPECT_EQ(fresh->expander(1).localPartitions[p].links.get(),
              sys->expander(1).localPartitions[p].links.get());
  EXPECT_TRUE(fresh->slot(1, 1).present());
  EXPECT_TRUE(rig.host.ShowedText1("Считывание свойств 1 ..."));
  EXPECT_TRUE(rig.host.ShowedText1("Считывание свойств 2 ..."));
}

TEST_F(ReadBackTest, NeverProgrammedCoordinatorTakesItsModelFromTheUnit) {
  struct Case {
    std::uint8_t modelByte;
    int model;
  } cases[] = {{0x21, kModelGart}, {0x31, kModelGart240}, {0x43, kModelGart240}, {0x53, kModelLodm}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.modelByte));
    // Each case gets its own rig, so units and logs from an earlier model byte don't carry over.
    SimRig r;
    sys->modelBytes[0] = c.modelByte;
    r.AddUnit(*sys, 0, UnitStart::Programmed);
    auto fresh = std::make_unique<SystemConfig>();
    SystemRandom random(3);
    // The fresh record's coordinator is set to kModelLodm. The 0x21 and 0x31 cases therefore show
    // that the model read back comes from the unit's byte.
    ResetSystem(*fresh, random, {});
    AddCoordinator(*fresh, kModelLodm);
    r.messages.defaultQuestionAnswer = MessageAnswer::Yes;  // the other system's code
    const OperationOutcome out = r.Run(kOpReadBack, *fresh, 0, 0, true);
    ASSERT_EQ(out.result, kOpOk);
    EXPECT_TRUE(r.Showed("принадлежит другой системе (4bXX), будем продолжать чтение?"));
    EXPECT_EQ(fresh->expander(0).model(), c.model);
    EXPECT_EQ(fresh->modelBytes[0], c.modelByte);
    EXPECT_EQ(fresh->systemCode.get(), 0x4B1D);
    EXPECT_TRUE(fresh->expander(0).programmed());
  }
}

TEST_F(ReadBackTest, RemoteReadingIsQuietWhenCollecting) {
  for (int n : {0, 1, 2}) rig.AddUnit(*sys, n, UnitStart::Programmed);
  rig.PlugIn(0);
  rig.units[2]->SetModelByte(0x31);  // a ГАРТ-240 code on another expander reads as a ГАРТ
  auto copy = std::make_unique<SystemConfig>(*sys);
  const OperationOutcome out = rig.Run(kOpReadBack, *copy, 2, 0, true);
  ASSERT_EQ(out.result, kOpOk) << (rig.messages.shown.empty() ? "" : rig.messages.shown.back().text);
  // In quiet mode no message may be shown at all, not even the remote question the next test
  // expects.
  EXPECT_TRUE(rig.messages.shown.empty()) << rig.messages.shown.front().text;
  EXPECT_EQ(copy->expander(2).model(), kModelGart);
  EXPECT_EQ(copy->modelBytes[2], 0x31);
  EXPECT_EQ(copy->modelBytes[0], rig.units[0]->ModelByte());

  // Phase 2 went through the coordinator as 24 reads of the radio parameters.
  int radioReads = 0;
  int phase1Reads = 0;
  for (const sim::RemoteRecord& r : rig.net.RemoteLog()) {
    // Only wrapped requests with 0x09 in byte 0 and command 0x01 in byte 3 count. The 12-bit
    // offset is byte 4 plus the low nibble of byte 5 shifted up by 8.
    if (r.request[0] != 0x09 || r.request[3] != 0x01) continue;
    const int offset = r.request[4] | ((r.request[5] & 0x0F) << 8);
    if (r.request[5] & 0x10) continue;  // the model byte in RAM
    (offset >= 0x800 ? radioReads : phase1Reads)++;
  }
  // Offsets from 0x800 up are phase 2's radio parameter reads and lower ones are phase 1's. The
  // counts must be exactly 24 and 256.
  EXPECT_EQ(radioReads, 24);
  EXPECT_EQ(phase1Reads, 256);
  const std::string last = rig.host.LastText1With("Считывание свойств 2 : ");
  // rfind at position 0 only matches at the start, so the last progress text must begin with the
  // 100% line.
  EXPECT_EQ(last.rfind("Считывание свойств 2 : 100%\nПрошло: ", 0), 0u) << last;
}

TEST_F(ReadBackTest, WithoutQuietTheRemoteQuestionIsAsked) {
  for (int n : {0, 2}) rig.AddUnit(*sys, n, UnitStart::Programmed);
  rig.PlugIn(0);
  rig.messages.answers = {MessageAnswer::No};
  auto copy = std::make_unique<SystemConfig>(*sys);
  const OperationOutcome out = rig.Run(kOpReadBack, *copy, 2);
  EXPECT_NE(out.result, kOpOk);
  ASSERT_EQ(rig.messages.shown.size(), 1u);
  EXPECT_NE(rig.messages.shown[0].text.find("Будем продолжать удалённое чтение?"), std::string::npos);
  // After the No answer the record must equal sys byte for byte, and no remote request may have
  // been sent.
  EXPECT_EQ(std::memcmp(copy.get(), sys.get(), sizeof(SystemConfig)), 0);
  EXPECT_TRUE(rig.net.RemoteLog().empty());
}

TEST_F(ReadBackTest, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(SystemConfig&, SimRig&)> setup;
    int target;
    const char* text;
    const char* caption;
  } cases[] = {
      {"clean", [](SystemConfig& s, SimRig& r) { r.AddUnit(s, 1, UnitStart::Clean); }, 1,
       "Расширитель чист. \nПредварительно следует его запрограммировать.", "Ошибка программирования"},
      {"other number", [](SystemConfig& s, SimRig& r) { r.AddUnit(s, 3, UnitStart::Programmed); }, 1,
       "Расширитель, к которому подключен компьютер, имеет номер 3.",
       "Ошибка чтения (различные номера расширителей)"},
      {"coordinator wanted", [](SystemConfig& s, SimRig& r) { r.AddUnit(s, 3, UnitStart::Programmed); }, 0,
       "Расширитель, к которому подключен компьютер, имеет номер 3.",
       "Ошибка чтения (различные номера расширителей)"},
      {"other system, No",
       [](SystemConfig& s, SimRig& r) {
         // The unit is set up from the record, but with a system code of 0x77AA in place of the
         // record's.
         sim::ExpanderSetup setup = sim::SetupFromSystem(s, 1, false);
         setup.systemCode = 0x77AA;
         r.net.AddExpander(setup);
       },
       1, "принадлежит другой системе (77XX), будем продолжать чтение?",
       "Ошибка чтения (различные коды систем)"},
      {"model", [](SystemConfig& s, SimRig& r) { r.AddUnit(s, 2, UnitStart::Programmed).SetModelByte(0x53); },
       2, "К компьютеру подключено устройство: ''ЛОДМ 2-х антенный'',\nвместо ожидаемого: ''ТУЛВ-РС''",
       "Ошибка чтения."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig r;
    c.setup(*sys, r);
    auto copy = std::make_unique<SystemConfig>(*sys);
    const OperationOutcome out = r.Run(kOpReadBack, *copy, c.target);
    EXPECT_NE(out.result, kOpOk);
    // Every refusal ends with a Cancel window, a last message with the expected text and caption,
    // an unchanged record and a closed port.
    EXPECT_EQ(out.window, WindowResult::Cancel);
    ASSERT_FALSE(r.messages.shown.empty());
    EXPECT_NE(r.messages.shown.back().text.find(c.text), std::string::npos) << r.messages.shown.back().text;
    EXPECT_EQ(r.messages.shown.back().caption, c.caption);
    EXPECT_EQ(std::memcmp(copy.get(), sys.get(), sizeof(SystemConfig)), 0);
    EXPECT_FALSE(r.link.PortOpen());
  }
}

// ---------------------------------------------------------------------------
// Faults: nothing reaches the record before both phases are complete

TEST_F(ReadBackTest, CancelOrFailureInEitherPhaseLeavesTheRecordAlone) {
  struct Case {
    const char* name;
    bool remote;
    const char* cancelText;  // cancel once this text has shown ...
    int pumpsAfter;          // ... and this many pumps more
    int muteAfterFrames;     // or: the line goes mute after this many ROM reads (-1: no)
  } cases[] = {
      {"local, phase 1", false, "Считывание свойств 1 ...", 5, -1},
      {"local, phase 2", false, "Считывание свойств 2 ...", 20, -1},
      {"local, mute in phase 2", false, nullptr, 0, 50},
      {"remote, phase 1", true, "Считывание свойств 1 : ", 3, -1},
      {"remote, phase 2", true, "Считывание свойств 2 : ", 5, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig r;
    // Remote cases read expander 2 through the coordinator plugged in as unit 0. Local cases plug
    // expander 1 in directly.
    const int target = c.remote ? 2 : 1;
    if (c.remote) r.AddUnit(*sys, 0, UnitStart::Programmed);
    r.AddUnit(*sys, target, UnitStart::Programmed);
    r.PlugIn(c.remote ? 0 : target);
    // The units hold other values than the record: a decode would show.
    auto other = std::make_unique<SystemConfig>(*sys);
    other->interferenceLevel = 17;
    other->expander(target).localPartitions[0].links.set(
        0x00ABC000);  // the lobby set: carried by every model
    for (const RomBlock& b : BuildProgrammedMemory(*other, target))
      r.units[target]->WriteRom(b.address, b.data.data(), b.size);
    // Cancel cases stop the host once the given text shows, plus pumpsAfter pumps. The mute case
    // instead stops answers to command 0x01 after 50 of them, past phase 1's 32 reads.
    if (c.cancelText) r.host.CancelOnText1(c.cancelText, 1, c.pumpsAfter);
    if (c.muteAfterFrames >= 0) {
      sim::FaultRule mute;
      mute.mode = sim::FaultMode::NeverAnswers;
      mute.command = 0x01;
      mute.after = c.muteAfterFrames;
      r.net.Faults().Add(mute);
    }
    auto copy = std::make_unique<SystemConfig>(*sys);
    const OperationOutcome out = r.Run(kOpReadBack, *copy, target, 0, true);
    // Both a cancel and a mute line must give kOpTransferFailed and Cancel, and no success message
    // may appear.
    EXPECT_EQ(out.result, kOpTransferFailed);
    EXPECT_EQ(out.window, WindowResult::Cancel);
    EXPECT_EQ(std::memcmp(copy.get(), sys.get(), sizeof(SystemConfig)), 0) << "the record changed";
    EXPECT_FALSE(r.link.PortOpen());
    for (const auto& m : r.messages.shown) EXPECT_NE(m.caption, "Успех операции");

    // The same reading without the fault goes through.
    r.net.Faults().Clear();
    r.host.cancelWhen = nullptr;
    r.host.cancelled = false;
    ASSERT_EQ(r.Run(kOpReadBack, *copy, target, 0, true).result, kOpOk);
    EXPECT_EQ(copy->interferenceLevel, 17);
    EXPECT_EQ(copy->expander(target).localPartitions[0].links.get(), 0x00ABC000u);
  }
}

TEST_F(ReadBackTest, LostAnswersDuringTheReadsAreRetried) {
  rig.AddUnit(*sys, 1, UnitStart::Programmed);
  // About 30% of the answers to command 0x01 are dropped. More than three drops must have happened
  // and the read still succeeds with the links intact, so the dropped reads were retried.
  sim::FaultRule lost;
  lost.mode = sim::FaultMode::LostAnswer;
  lost.command = 0x01;
  lost.probability = 0.3;
  rig.net.Faults().Add(lost);
  auto copy = std::make_unique<SystemConfig>(*sys);
  ASSERT_EQ(rig.Run(kOpReadBack, *copy, 1, 0, true).result, kOpOk);
  EXPECT_GT(rig.net.Faults().Rules()[0].applied, 3);
  for (int p = 0; p < 16; ++p)
    EXPECT_EQ(copy->expander(1).localPartitions[p].links.get(),
              sys->expander(1).localPartitions[p].links.get());
}

}  // namespace
}  // namespace norvane
