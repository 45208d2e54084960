// Export to and import from the radio control panel: the image layout, the
// round trip through the simulated panel, refused images, faults and cancel,
// and the file bookkeeping of an import.
#include "ops/panel_exchange.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/ops_test_support.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "model/text_codec.h"
#include "ops/operation.h"
#include "ops/program_expander.h"
#include "sim/fault_injection.h"
#include "sim/panel_unit.h"
#include "storage/file_commands.h"
#include "storage/settings.h"
#include "storage/system_file.h"

namespace norvane {
namespace {

using test::BuildPopulatedSystem;
using test::PopulatedLayout;
using test::SimRig;

// The seed fixes the reset's random parts, so two calls with the same seed give byte-identical
// records.
std::unique_ptr<SystemConfig> NewRecord(std::uint64_t seed = 99) {
  auto sys = std::make_unique<SystemConfig>();
  SystemRandom random(seed);
  ResetSystem(*sys, random, NewSystemOptions{});
  return sys;
}

// Names are stored as UTF-8 in the 16-byte name field of partition p of expander n.
void SetName(SystemConfig& sys, int n, int p, const std::string& utf8) {
  WriteTextField(sys.partitionName(n, p), 16, utf8);
}

// A populated system with the details the exchange has to carry besides the
// fixture's values: names of every length, a pending code change, expanders
// programmed and not.
std::unique_ptr<SystemConfig> ExchangeSystem(int coordinatorModel) {
  auto sys = std::make_unique<SystemConfig>();
  PopulatedLayout layout;
  layout.coordinatorModel = coordinatorModel;
  // The coordinator's model byte is chosen to match the requested model. Any model other than the
  // two named ones gets 0x43.
  layout.coordinatorModelByte = coordinatorModel == kModelLodm   ? 0x53
                                : coordinatorModel == kModelGart ? 0x63
                                                                 : 0x43;
  // The seed depends on the model, so each parameterised run carries different values.
  BuildPopulatedSystem(*sys, layout, 11 + coordinatorModel);
  for (int n : {0, 1, 2, 3}) sys->expander(n).setProgrammed(true);  // 4 and 5 never programmed
  sys->modelBytes[3] = 0x00;  // programmed, but no model byte kept: the configured model stands in
  SetName(*sys, 0, 0, "Холл");
  SetName(*sys, 0, 1, "Двенадцатьбу");  // 12 characters
  SetName(*sys, 1, 5, "Ровно10сим");
  SetName(*sys, 2, 15, "Склад 2");
  ExpanderConfig& e1 = sys->expander(1);
  // A pending code change with its new code must survive the round trip along with the current
  // code.
  e1.newAccessCode[0] = 0x98;
  e1.newAccessCode[1] = 0x76;
  e1.setCodeChangePending(true);
  // The record starts saved, so a test can see an operation clear the flag.
  sys->setSaved(true);
  return sys;
}

// Expected model byte after an import. A programmed expander whose byte has a high nibble of 1 to
// 6 keeps that byte. Any other expander gets 0x11 + 0x10 × model. Expander 3 keeps byte 0x00, so
// its nibble is 0 and it falls through to the default.
std::uint8_t ExpectedModelByte(const SystemConfig& sys, int n) {
  const ExpanderConfig& e = sys.expander(n);
  const int code = sys.modelBytes[n] >> 4;
  if (e.programmed() && code >= 1 && code <= 6) return sys.modelBytes[n];
  return static_cast<std::uint8_t>(0x11 + 0x10 * e.model());
}

// Field by field: everything the exchange carries comes back.
void ExpectCarried(const SystemConfig& a, const SystemConfig& b) {
  EXPECT_EQ(b.systemCode.get(), a.systemCode.get());
  EXPECT_EQ(b.radioChannel(), a.radioChannel());
  EXPECT_EQ(b.interferenceLevel, a.interferenceLevel);
  EXPECT_EQ(b.interferenceDuration, a.interferenceDuration);
  EXPECT_EQ(b.systemOptions.bits(0, 2), a.systemOptions.bits(0, 2));
  for (unsigned bit : {7u, 14u, 15u}) EXPECT_EQ(b.radioSettings.bit(bit), a.radioSettings.bit(bit)) << bit;
  const int model0 = a.expander(0).model();
  // The extra coordinator fields depend on model 0: radio bits 8..13 for ЛОДМ, and the coordinator
  // data and system flags for ГАРТ.
  if (model0 == kModelLodm) {
    EXPECT_EQ(b.radioSettings.bits(8, 6), a.radioSettings.bits(8, 6));
  }
  if (model0 == kModelGart) {
    EXPECT_EQ(0, std::memcmp(b.coordinatorData, a.coordinatorData, 64));
    EXPECT_EQ(b.systemFlags.bits(0, 4), a.systemFlags.bits(0, 4));
  }
  if (model0 == kModelGart240) {
    // The table travels converted, as programming writes it into the coordinator.
    const ExpanderImage image = BuildExpanderImage(a, 0, true);
    for (int i = 0; i < 256; ++i) {
      const std::uint16_t addr = static_cast<std::uint16_t>(0x78C0 + 2 * i);
      std::uint16_t written = 0;
      // The bound uses addr + 1, so a word split across a block end is not taken. A word no block
      // covers is expected as 0.
      for (const RomBlock& blk : image.blocks)
        if (addr >= blk.address && addr + 1 < blk.address + blk.size)
          written = static_cast<std::uint16_t>(blk.data[addr - blk.address] << 8 |
                                               blk.data[addr - blk.address + 1]);
      const std::uint16_t got = i < 255 ? b.lineAddressTable[i].get() : b.lineAddressOption.get();
      EXPECT_EQ(got, written) << "signal-line word " << i;
    }
  }
  EXPECT_EQ(0, std::memcmp(b.globalPartitionCodes, a.globalPartitionCodes, sizeof a.globalPartitionCodes));
  EXPECT_EQ(0, std::memcmp(b.panelPartitionOfGlobal, a.panelPartitionOfGlobal, 16));
  EXPECT_EQ(0, std::memcmp(b.globalDeviceExtra, a.globalDeviceExtra, sizeof a.globalDeviceExtra));
  EXPECT_EQ(0, std::memcmp(b.systemDevices, a.systemDevices, sizeof a.systemDevices));
  EXPECT_EQ(0, std::memcmp(b.systemDeviceBlocks, a.systemDeviceBlocks, sizeof a.systemDeviceBlocks));
  EXPECT_EQ(b.coordinatorRelayDuplicate, a.coordinatorRelayDuplicate);

  for (int n = 0; n < kExpanderCount; ++n) {
    SCOPED_TRACE("expander " + std::to_string(n));
    const ExpanderConfig& x = a.expander(n);
    const ExpanderConfig& y = b.expander(n);
    ASSERT_EQ(y.present(), x.present());
    EXPECT_EQ(b.autoRearmMask[n].get(), a.autoRearmMask[n].get());
    // The panel keeps only 5 bits of the time-limit flags, 16 of the relay limit and 24 of the
    // relay group.
    EXPECT_EQ(b.relayTimeLimitOn[n], a.relayTimeLimitOn[n] & 0x1F);
    EXPECT_EQ(b.relayLimit[n].get(), a.relayLimit[n].get() & 0xFFFF);
    EXPECT_EQ(b.relayGroup[n].get(), a.relayGroup[n].get() & 0xFFFFFF);
    EXPECT_EQ(0, std::memcmp(b.autoRearmTime[n], a.autoRearmTime[n], 16));
    // Absent expanders are checked only through the per-index arrays above. Their configs are not
    // compared.
    if (!x.present()) continue;
    EXPECT_EQ(y.treeAddress(), x.treeAddress());
    EXPECT_EQ(y.model(), x.model());
    // An import marks every present expander programmed and clears "not programmed", whatever the
    // source said.
    EXPECT_TRUE(y.programmed());
    EXPECT_FALSE(y.notProgrammed());
    EXPECT_EQ(b.modelBytes[n], ExpectedModelByte(a, n));
    EXPECT_EQ(y.reportInterval(), x.reportInterval());
    EXPECT_EQ(y.childSupervision(), x.childSupervision());
    for (unsigned bit : {17u, 18u}) EXPECT_EQ(y.descriptor.bit(bit), x.descriptor.bit(bit)) << bit;
    if (x.model() == kModelLodm) {
      for (unsigned bit : {15u, 16u}) EXPECT_EQ(y.descriptor.bit(bit), x.descriptor.bit(bit)) << bit;
    }
    EXPECT_EQ(y.descriptor.bits(21, 10), x.descriptor.bits(21, 10));
    EXPECT_EQ(b.bypassForced.bit(static_cast<unsigned>(n)), a.bypassForced.bit(static_cast<unsigned>(n)));
    EXPECT_EQ(b.bypassManual.bit(static_cast<unsigned>(n)), a.bypassManual.bit(static_cast<unsigned>(n)));
    EXPECT_EQ(0, std::memcmp(y.accessCode, x.accessCode, 4));
    EXPECT_EQ(y.codeChangePending(), x.codeChangePending());
    if (x.codeChangePending()) {
      EXPECT_EQ(0, std::memcmp(y.newAccessCode, x.newAccessCode, 4));
    }
    for (int j = 0; j < 4; ++j) EXPECT_EQ(0, std::memcmp(y.linkKeys[j], x.linkKeys[j], 4)) << "key " << j;
    EXPECT_EQ(0, std::memcmp(y.controlParams, x.controlParams, sizeof x.controlParams));

    for (int p = 0; p < kLocalPartitions; ++p) {
      EXPECT_EQ(y.localPartitions[p].links.bits(0, 31), x.localPartitions[p].links.bits(0, 31)) << "p" << p;
      EXPECT_EQ(y.localPartitions[p].settings.bits(0, 10), x.localPartitions[p].settings.bits(0, 10))
          << "p" << p;
    }
    for (int r = 0; r < kRelays; ++r) {
      const std::uint32_t carried = x.model() == kModelLodm ? 0x7FFF : 0x7FC0;  // own events only on ЛОДМ
      EXPECT_EQ(y.relays[r].word.get() & carried, x.relays[r].word.get() & carried) << "relay " << r;
      EXPECT_EQ(y.relays[r].delay, x.relays[r].delay);
    }
    for (int u = 0; u < kUsers; ++u) {
      // A code byte of 0xFF marks a record without a user (codes are decimal digits).
      const std::uint16_t code = x.users[u].code.get();
      // Users that are not registered, or have a 0xFF code byte, are skipped. The panel cannot
      // carry them as users.
      if (!x.users[u].registered() || (code >> 8) == 0xFF || (code & 0xFF) == 0xFF) continue;
      EXPECT_EQ(y.users[u].code.get(), x.users[u].code.get()) << "user " << u;
      EXPECT_EQ(y.users[u].partitions.get(), x.users[u].partitions.get()) << "user " << u;
      EXPECT_TRUE(y.users[u].registered());
    }
    for (int s = 0; s < kSlotsPerExpander; ++s) {
      const DeviceSlot& sx = x.slots[s];
      const DeviceSlot& sy = y.slots[s];
      ASSERT_EQ(sy.present(), sx.present()) << "slot " << s;
      if (!sx.present()) continue;
      // bits(start, count) picks head bits 6..21. The bits outside them are not carried.
      EXPECT_EQ(sy.head.bits(6, 16), sx.head.bits(6, 16)) << "slot " << s;
      EXPECT_EQ(sy.typeFlags, sx.typeFlags);
      EXPECT_EQ(sy.param, sx.param);
      EXPECT_EQ(0, std::memcmp(sy.radioParams, sx.radioParams, 3));
      EXPECT_EQ(b.variant(n, s), a.variant(n, s)) << "slot " << s;
    }
  }
}

// Decodes the stored UTF-8 partition name so it can be compared as text.
std::string Name(SystemConfig& sys, int n, int p) { return ReadTextField(sys.partitionName(n, p), 16); }

class PanelRoundTrip : public ::testing::TestWithParam<int> {};

// Export from one record, then import into a fresh record from the same simulated panel. The
// parameter is the coordinator model.
TEST_P(PanelRoundTrip, ExportThenImportGivesBackEveryCarriedField) {
  auto original = ExchangeSystem(GetParam());
  // A byte copy taken before the export lets memcmp prove that the export wrote nothing into the
  // record.
  const auto before = std::make_unique<SystemConfig>(*original);
  SimRig rig;
  sim::PanelUnit& panel = rig.net.AddPanel();

  OperationRequest out;
  out.kind = kOpExportPanel;
  const OperationOutcome exported = rig.Run(out, *original);
  ASSERT_EQ(exported.result, kOpOk) << (rig.messages.shown.empty() ? "" : rig.messages.shown.back().text);
  EXPECT_EQ(exported.window, WindowResult::Ok);
  EXPECT_TRUE(rig.Showed("Экспорт системы в пульт проведён успешно!"));
  EXPECT_EQ(0, std::memcmp(original.get(), before.get(), sizeof(SystemConfig)))
      << "export changed the record";
  // One exchange writes each panel block once. The panel leaves its synchronisation window once.
  EXPECT_EQ(panel.Stats().blocksWritten, kPanelBlocks);
  EXPECT_EQ(panel.Stats().syncEnds, 1);
  EXPECT_FALSE(rig.link.PortOpen());

  auto imported = NewRecord();
  // Saved is set so the import's clearing of it is visible.
  imported->setSaved(true);
  OperationRequest in;
  in.kind = kOpImportPanel;
  const std::size_t shownBefore = rig.messages.shown.size();
  const int readsBefore = panel.Stats().blocksRead;
  const OperationOutcome result = rig.Run(in, *imported);
  ASSERT_EQ(result.result, kOpOk);
  EXPECT_EQ(result.window, WindowResult::Ok);
  EXPECT_EQ(rig.messages.shown.size(), shownBefore) << "import shows no message";
  EXPECT_EQ(panel.Stats().blocksRead - readsBefore, kPanelBlocks + 1) << "the probe and the image";
  EXPECT_EQ(panel.Stats().syncEnds, 2);
  // An imported record is new data and must be unsaved.
  EXPECT_FALSE(imported->saved());
  ExpectCarried(*original, *imported);

  EXPECT_EQ(Name(*imported, 0, 0), "Холл");
  EXPECT_EQ(Name(*imported, 0, 1), "Двенадцать");  // cut to its first 10 characters
  EXPECT_EQ(Name(*imported, 1, 5), "Ровно10сим");
  EXPECT_EQ(Name(*imported, 2, 15), "Склад 2");
  // A partition never named reads back as empty text.
  EXPECT_EQ(Name(*imported, 2, 14), "");
}

// One round trip per coordinator model, since the carried coordinator fields differ by model.
INSTANTIATE_TEST_SUITE_P(CoordinatorModels, PanelRoundTrip,
                         ::testing::Values(kModelLodm, kModelGart, kModelGart240));

// --- The image -----------------------------------------------------------------------------

TEST(PanelImageTest, PartitionNameFields) {
  // Each exported name takes 11 bytes and ends with 0xDA. Longer names are cut to 10 characters.
  // An empty name is written as a fixed text that decodes back to empty in its own language.
  struct Case {
    const char* name;
    bool russian;
    std::vector<std::uint8_t> field;  // the 11 bytes exported (starting from 0xEE filler)
    const char* back;
  } cases[] = {
      {"Холл", true, {0xD5, 0xEE, 0xEB, 0xEB, 0xDA, 0, 0, 0, 0, 0, 0}, "Холл"},
      {"Двенадцатьбу",
       true,
       {0xC4, 0xE2, 0xE5, 0xED, 0xE0, 0xE4, 0xF6, 0xE0, 0xF2, 0xFC, 0xDA},
       "Двенадцать"},
      {"ABCDEFGHIJ", false, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 0xDA}, "ABCDEFGHIJ"},
      {"", true, {0xD0, 0xE0, 0xE7, 0xE4, 0xE5, 0xEB, 0xDA, 0xEE, 0xEE, 0xEE, 0xEE}, ""},
      {"", false, {'P', 'a', 'r', 't', 'i', 't', 'i', 'o', 'n', 0xDA, 0xEE}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The back buffer is prefilled with 0x55 and not zeros. The decoder must then end the text
    // itself for ReadTextField to stop in the right place.
    std::uint8_t name[16] = {};
    WriteTextField(name, 16, c.name);
    std::uint8_t field[11];
    // The 0xEE filler shows which bytes the encoder leaves alone: those after the end mark of a
    // short name.
    std::memset(field, 0xEE, sizeof field);
    EncodePartitionName(name, c.russian, field);
    EXPECT_EQ(std::vector<std::uint8_t>(field, field + 11), c.field);
    std::uint8_t back[16];
    std::memset(back, 0x55, sizeof back);
    DecodePartitionName(field, c.russian, back);
    EXPECT_EQ(ReadTextField(back, 16), c.back);
  }
  // The default text of the other language is a name like any other.
  std::uint8_t field[11] = {'P', 'a', 'r', 't', 'i', 't', 'i', 'o', 'n', 0xDA, 0xFF};
  std::uint8_t back[16];
  DecodePartitionName(field, true, back);
  EXPECT_EQ(ReadTextField(back, 16), "Partition");
}

TEST(PanelImageTest, LayoutDetails) {
  auto sys = ExchangeSystem(kModelLodm);
  ExpanderConfig& e2 = sys->expander(2);
  // Relays of expander 2 get modes 2 and 4, so their packing can be read at the record of expander
  // 2 below.
  e2.relays[1].setMode(4);
  e2.relays[4].setMode(4);
  e2.relays[0].setMode(2);
  PanelState panel;
  panel.identity = {0x02, 0x0B, 0, 0, 0, 0, 0, 0};  // own record 3, valid, Russian names
  panel.systemCode = 0x1234;                        // another system
  panel.ownRecord = {1, 2, 3, 4};
  // The buffer is sized for the whole panel image, and BuildPanelImage fills it in place.
  std::vector<std::uint8_t> image(kPanelImageSize);
  BuildPanelImage(*sys, panel, image.data());

  // Another system's panel: its record index is dropped and all eight records are zero.
  EXPECT_EQ(image[0x8100] & 0x08, 0);
  EXPECT_EQ(image[0x8101] & 0x0F, 0);
  EXPECT_EQ(image[0x8101] & 0x10, 0x10) << "increased range";
  // Eight 4-byte records, 32 bytes in all, start at 0x8118. For a foreign panel they are all zero.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(image[0x8118 + i], 0) << i;
  EXPECT_EQ(image[0x8173], 0xFF);
  for (int i = 0x8176; i < 0x8180; ++i) EXPECT_EQ(image[i], 0xFF) << std::hex << i;
  // The record's own system code is written high byte first, not the code the panel held.
  EXPECT_EQ(image[0x8170], 0x4B);
  EXPECT_EQ(image[0x8171], 0x1D);
  EXPECT_EQ(image[0x8104], 0x2D) << "radio bits 8..13 for a ЛОДМ coordinator";

  // Relay modes: 2 as it is, 4 as 3 plus its own bit.
  const std::uint8_t* relays = image.data() + 0x8A80 + 56 * 2;
  // Two bits per relay: byte 6 holds relays 0 to 3 and byte 7 holds relays 4 to 7. Relay 0 keeps
  // mode 2, and relay 1's mode 4 is written as 3.
  EXPECT_EQ(relays[6] & 0x03, 2);
  EXPECT_EQ((relays[6] >> 2) & 3, 3);
  EXPECT_EQ(relays[7] & 0x03, 3);
  // The mode-4 relays leave bits 3 and 6 of byte 7 set. Bit 2 stays clear.
  EXPECT_EQ(relays[7] & (1 << 3), 1 << 3);
  EXPECT_EQ(relays[7] & (1 << 6), 1 << 6);
  EXPECT_EQ(relays[7] & (1 << 2), 0);
  EXPECT_EQ(relays[22], 0);
  EXPECT_EQ(relays[23], 0);

  // Model bytes: as read when programmed; the configured model's default otherwise.
  EXPECT_EQ(image[0x8160 + 0], 0x53);
  EXPECT_EQ(image[0x8160 + 2], sys->modelBytes[2]);
  EXPECT_EQ(image[0x8160 + 3], 0x21) << "programmed ГАРТ without a model byte";
  EXPECT_EQ(image[0x8160 + 4], 0x11) << "never programmed ЛОДМ";
  // Expander 9 is absent. Its model byte and both address bytes at 0x8140 + 2 × 9 stay zero.
  EXPECT_EQ(image[0x8160 + 9], 0x00) << "absent";
  EXPECT_EQ(image[0x8140 + 18], 0);
  EXPECT_EQ(image[0x8141 + 18], 0);

  // A device entry: variant in bits 5..7 of byte 0, marks in byte 7.
  DeviceSlot& slot = sys->slot(1, 2);
  ASSERT_TRUE(slot.present());
  sys->variant(1, 2) = 6;
  slot.setStored(false);
  slot.setRadioPending(true);
  slot.setNotProgrammed(false);
  BuildPanelImage(*sys, panel, image.data());
  const std::uint8_t* entry = image.data() + 0x600 + 8 * 2;
  // Variant 6 shifted into bits 5..7 is 6 << 5 = 0xC0, and the slot type fills the low bits.
  EXPECT_EQ(entry[0], slot.type() | 0xC0);
  EXPECT_EQ(entry[7], 0x20 | 0x80);
  EXPECT_EQ(image[0x600 + 8 * 60], 0xFF) << "an empty slot keeps 0xFF";

  // The panel of this system keeps its own record.
  panel.systemCode = sys->systemCode.get();
  BuildPanelImage(*sys, panel, image.data());
  EXPECT_EQ(image[0x8101] & 0x0F, 0x0B);
  EXPECT_EQ(image[0x8118 + 12], 1);
  EXPECT_EQ(image[0x8118 + 15], 4);
}

// The places the panel shares with the expander's own memory hold what
// programming writes there.
TEST(PanelImageTest, SharedLayoutsMatchProgramming) {
  // All three expanders compared are ЛОДМ. Each of their shared regions is checked against the ROM
  // blocks that programming builds.
  auto sys = ExchangeSystem(kModelLodm);
  std::vector<std::uint8_t> image(kPanelImageSize);
  BuildPanelImage(*sys, PanelState{}, image.data());
  for (int n : {0, 1, 4}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(sys->expander(n).model(), kModelLodm);
    const ExpanderImage rom = BuildExpanderImage(*sys, n, true);
    // Finds a ROM block by its exact start address, or returns null, which the assert then
    // rejects.
    auto block = [&](std::uint16_t address) -> const RomBlock* {
      for (const RomBlock& b : rom.blocks)
        if (b.address == address) return &b;
      return nullptr;
    };
    const RomBlock* partitions = block(0x6640);
    const RomBlock* relays = block(0x6608);
    const RomBlock* partitionRelays = block(0x6620);
    const RomBlock* identity = block(0x6000);
    const RomBlock* supervision = block(0x67A2);
    const RomBlock* users = block(0x6684);
    ASSERT_TRUE(partitions && relays && partitionRelays && identity && supervision && users);
    // The panel keeps 256 bytes per expander from 0x7000, 16 per partition. The first 4 bytes of
    // each match the 4 bytes per partition in the ROM block.
    for (int p = 0; p < 16; ++p)
      EXPECT_EQ(0, std::memcmp(image.data() + 0x7000 + 256 * n + 16 * p, partitions->data.data() + 4 * p, 4))
          << p;
    const std::uint8_t* record = image.data() + 0x8A80 + 56 * n;
    // Bytes 14..15 and 21..23 of the relay record are not compared. Bytes 24..55 hold the 32 bytes
    // of partition relays.
    EXPECT_EQ(0, std::memcmp(record, relays->data.data(), 14));
    EXPECT_EQ(0, std::memcmp(record + 16, relays->data.data() + 16, 5));
    EXPECT_EQ(0, std::memcmp(record + 24, partitionRelays->data.data(), 32));
    // Each expander has 16 bytes from 0x8E00. Byte 0 copies identity byte 7 and byte 2 copies the
    // supervision byte.
    EXPECT_EQ(image[0x8E00 + 16 * n], identity->data[7]);
    EXPECT_EQ(image[0x8E00 + 16 * n + 2], supervision->data[0]);
    // Users take 120 bytes per expander from 0x8300, and the first 60 match the ROM user block.
    EXPECT_EQ(0, std::memcmp(image.data() + 0x8300 + 120 * n, users->data.data(), 60));
  }
}

// --- Refused images ----------------------------------------------------------------------

struct Corruption {
  const char* what;
  void (*apply)(std::uint8_t* image);
};

class RefusedImage : public ::testing::TestWithParam<Corruption> {};

// A valid image is corrupted before import. The import must refuse it with one error box and leave
// the record byte-identical to its reset state.
TEST_P(RefusedImage, LeavesTheRecordAsReset) {
  SimRig rig;
  sim::PanelUnit& panel = rig.net.AddPanel();
  {
    auto source = ExchangeSystem(kModelLodm);
    // The scope frees the source record once its image sits in the panel.
    BuildPanelImage(*source, PanelState{}, panel.Image().data());
  }
  GetParam().apply(panel.Image().data());
  auto sys = NewRecord();
  const auto reset = std::make_unique<SystemConfig>(*sys);

  OperationRequest in;
  in.kind = kOpImportPanel;
  const OperationOutcome r = rig.Run(in, *sys);
  EXPECT_EQ(r.result, kOpRefused);
  EXPECT_EQ(r.window, WindowResult::Cancel);
  ASSERT_EQ(rig.messages.shown.size(), 1u);
  EXPECT_NE(rig.messages.shown[0].text.find("нет конфигурации радиосистемы"), std::string::npos)
      << rig.messages.shown[0].text;
  EXPECT_EQ(rig.messages.shown[0].icon, MessageIcon::Error);
  EXPECT_EQ(0, std::memcmp(sys.get(), reset.get(), sizeof(SystemConfig)));
  EXPECT_EQ(panel.Stats().syncEnds, 1) << "the panel still leaves its synchronisation window";
  EXPECT_FALSE(rig.link.PortOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Images, RefusedImage,
    ::testing::Values(Corruption{"blank", [](std::uint8_t* img) { std::memset(img, 0xFF, kPanelImageSize); }},
                      Corruption{"zeroed",
                                 [](std::uint8_t* img) { std::memset(img, 0x00, kPanelImageSize); }},
                      Corruption{"unknown model", [](std::uint8_t* img) { img[0x8160 + 2] = 0x75; }},
                      Corruption{"no coordinator", [](std::uint8_t* img) { img[0x8160] = 0; }},
                      Corruption{"coordinator off the root", [](std::uint8_t* img) { img[0x8140] = 0x40; }},
                      Corruption{"shared address",
                                 [](std::uint8_t* img) {
                                   // Expander 2 takes expander 1's address, so two expanders share
                                   // one address.
                                   img[0x8140 + 2 * 2] = img[0x8140 + 2 * 1];
                                   img[0x8141 + 2 * 2] = img[0x8141 + 2 * 1];
                                 }},
                      Corruption{"malformed address",
                                 [](std::uint8_t* img) {
                                   img[0x8140 + 2 * 1] = 0x01;  // digit 1 zero, digit 4 set
                                   img[0x8141 + 2 * 1] = 0x00;
                                 }}),
    [](const ::testing::TestParamInfo<Corruption>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// The offset is 4 bytes per user within expander 1's 120 bytes, so this is user 7.
TEST(PanelImageTest, UserRecordsWithoutACodeLeaveTheUser) {
  auto source = ExchangeSystem(kModelLodm);
  std::vector<std::uint8_t> image(kPanelImageSize);
  BuildPanelImage(*source, PanelState{}, image.data());
  std::uint8_t* user = image.data() + 0x8300 + 120 * 1 + 4 * 7;
  user[0] = 0x12;
  user[1] = 0xFF;
  auto sys = NewRecord();
  // The changed user code does not make the whole image invalid.
  ASSERT_TRUE(CheckPanelImage(image.data(), nullptr));
  DecodePanelImage(image.data(), *sys);
  EXPECT_EQ(sys->expander(1).users[7].code.get(), 0xFFFF);
  EXPECT_FALSE(sys->expander(1).users[7].registered());
  // An entry of 0xFF bytes empties the slot; a zeroed one too.
  std::memset(image.data() + 0x600 + 8 * 3, 0xFF, 8);
  std::memset(image.data() + 0x600 + 8 * 4, 0x00, 8);
  auto again = NewRecord();
  DecodePanelImage(image.data(), *again);
  EXPECT_FALSE(again->slot(1, 3).present());
  EXPECT_FALSE(again->slot(1, 4).present());
  EXPECT_TRUE(again->slot(1, 5).present());
}

// --- The exchange on the line ------------------------------------------------------------

TEST(PanelExchangeTest, ExportWritesTheImageAndTheClockWhenAsked) {
  auto sys = ExchangeSystem(kModelGart);
  SimRig rig;
  sim::PanelUnit& panel = rig.net.AddPanel();
  // The panel is preset as belonging to this system with its own record 2. The clock bytes in RAM
  // are filled with 0xAA so writes can be seen.
  panel.Image()[0x8100] = 0x02;
  panel.Image()[0x8101] = 0x0A;  // own record 2, valid
  panel.Image()[0x8170] = 0x4B;  // this system
  panel.Image()[0x8171] = 0x1D;
  const std::uint8_t own[4] = {9, 8, 7, 6};
  std::memcpy(panel.Image().data() + 0x8118 + 8, own, 4);
  for (int i = 0; i < 8; ++i) panel.Ram()[0x32 + i] = 0xAA;

  // The image as the export builds it from what the panel holds.
  PanelState state;
  // The state is built from the same values the export reads from the panel, so the expected image
  // matches byte for byte.
  std::memcpy(state.identity.data(), panel.Image().data() + 0x8100, 8);
  state.systemCode = 0x4B1D;
  std::memcpy(state.ownRecord.data(), own, 4);
  std::vector<std::uint8_t> expected(kPanelImageSize);
  BuildPanelImage(*sys, state, expected.data());
  EXPECT_EQ(expected[0x8103], 5) << "systemFlags 6 gives 5 for a ТУЛВ-РС coordinator";

  // ExportToPanel is called here without the framework, so the port is opened by hand. The export
  // still leaves it closed.
  rig.link.Open();
  test::ScriptedProgressHost& host = rig.host;
  LinkOperation op(rig.link, *sys, host, 0);
  OperationRequest req;
  req.system = sys.get();
  req.kind = kOpExportPanel;
  PanelExportOptions options;
  options.syncClock = true;
  options.localTime = [] { return PanelClockTime{2026, 12, 31, 23, 59, 58}; };
  ASSERT_EQ(ExportToPanel(op, req, options), kOpOk);
  EXPECT_EQ(0, std::memcmp(panel.Image().data(), expected.data(), kPanelImageSize));
  EXPECT_EQ(panel.Stats().blocksWritten, kPanelBlocks);
  // The day and month are stored one less than given, and the year as its last two digits. Hours,
  // minutes and seconds pass as given: 31 becomes 30 and 12 becomes 11.
  const std::uint8_t clock[6] = {30, 11, 26, 23, 59, 58};
  EXPECT_EQ(0, std::memcmp(panel.Ram().data() + 0x32, clock, 6));
  // The byte after the six clock bytes keeps its filler.
  EXPECT_EQ(panel.Ram()[0x38], 0xAA);
  EXPECT_EQ(panel.Ram()[0x1A], 0x7F);
  // The progress text and bar both end at 100.
  EXPECT_EQ(host.text2.back(), "100%");
  EXPECT_EQ(host.positions.back(), 100);
  EXPECT_FALSE(rig.link.PortOpen());

  // Through the framework the clock follows the request's parameter: off here.
  for (int i = 0; i < 6; ++i) panel.Ram()[0x32 + i] = 0xAA;
  OperationRequest quiet;
  quiet.kind = kOpExportPanel;
  quiet.parameter = 0;
  ASSERT_EQ(rig.Run(quiet, *sys).result, kOpOk);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(panel.Ram()[0x32 + i], 0xAA) << i;
  // The second exchange is the second time the panel leaves its window.
  EXPECT_EQ(panel.Stats().syncEnds, 2);
}

// Counts the 7-byte frames to address 0xE5 with this fixed pattern. These are the probe the
// exchange repeats until the panel answers.
int ProbeFrames(SimRig& rig) {
  int probes = 0;
  for (const sim::LineExchange& ex : rig.line.Line().Log()) {
    const auto& q = ex.request;
    if (q.size() == 7 && q[0] == 0xE5 && q[2] == 0x01 && q[3] == 0x81 && q[4] == 0x00 && q[5] == 8) ++probes;
  }
  return probes;
}

TEST(PanelExchangeTest, WaitsUntilThePanelOpensItsSynchronisationWindow) {
  auto sys = ExchangeSystem(kModelLodm);
  SimRig rig;
  sim::PanelUnit& panel = rig.net.AddPanel();
  // The time is in virtual microseconds: 3'000'000 is 3 s, checked as at least 3000 ms below.
  panel.OpenSyncWindowAt(3'000'000);  // the installer opens the panel's window after 3 s
  OperationRequest out;
  out.kind = kOpExportPanel;
  ASSERT_EQ(rig.Run(out, *sys).result, kOpOk);
  EXPECT_GE(rig.clock.NowMs(), 3000);
  EXPECT_GT(ProbeFrames(rig), 10);
  EXPECT_TRUE(rig.host.ShowedText1("Синхронизация с ПК"));
  EXPECT_EQ(rig.host.text2.front(), "Ожидание...");
  // The bar walks in steps of 5 while waiting and wraps after 95.
  const std::vector<int>& bar = rig.host.positions;
  ASSERT_GE(bar.size(), 25u);
  // The expected positions are 5 × i mod 100. Step 19 shows 95 and step 20 returns to 0.
  for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(bar[i], static_cast<int>(5 * i % 100)) << i;
  EXPECT_EQ(panel.Stats().blocksWritten, kPanelBlocks);
}

TEST(PanelExchangeTest, TakesOnlyAWholeDoneAnswerAsThePanel) {
  auto sys = ExchangeSystem(kModelLodm);
  SimRig rig;
  sim::PanelUnit& panel = rig.net.AddPanel();
  // The first answers are not good enough: busy, short, a refusal, a bad checksum.
  auto add = [&](sim::FaultMode mode, int value = -1) {
    sim::FaultRule rule;
    rule.mode = mode;
    rule.count = 1;
    rule.address = 0xE5;
    rule.value = value;
    rig.net.Faults().Add(rule);
  };
  add(sim::FaultMode::BusyStatus);
  add(sim::FaultMode::ShortAnswer);
  add(sim::FaultMode::UnexpectedStatus, 0x40);
  add(sim::FaultMode::CorruptByte, 4);
  OperationRequest out;
  out.kind = kOpExportPanel;
  ASSERT_EQ(rig.Run(out, *sys).result, kOpOk);
  EXPECT_EQ(ProbeFrames(rig), 5);
  // Retried probes show nothing to the user.
  EXPECT_TRUE(rig.messages.shown.size() == 1) << "only the success text";
  EXPECT_EQ(panel.Stats().blocksWritten, kPanelBlocks);
}

// `text1` is the progress label at which the host cancels. `pumpsAfter` is either the pumps before
// that cancel or the answers before the panel goes mute.
struct Interruption {
  const char* what;
  int kind;
  bool cancel;  // else the panel stops answering
  const char* text1;
  int pumpsAfter;
};

class InterruptedExchange : public ::testing::TestWithParam<Interruption> {};

// In every case the exchange fails, closes the port and leaves the record byte-identical. The
// panel never leaves its window, and no information box is shown.
TEST_P(InterruptedExchange, FailsAndLeavesTheRecord) {
  const Interruption& c = GetParam();
  SimRig rig;
  sim::PanelUnit& panel = rig.net.AddPanel();
  auto source = ExchangeSystem(kModelLodm);
  BuildPanelImage(*source, PanelState{}, panel.Image().data());
  // An import writes into a fresh record, and an export reads from a populated one.
  auto sys = c.kind == kOpImportPanel ? NewRecord() : ExchangeSystem(kModelLodm);
  sys->setSaved(true);
  const auto before = std::make_unique<SystemConfig>(*sys);
  if (c.cancel) {
    rig.host.CancelOnText1(c.text1, 1, c.pumpsAfter);
  } else {
    sim::FaultRule mute;
    mute.mode = sim::FaultMode::NeverAnswers;
    mute.address = 0xE5;
    mute.after = c.pumpsAfter;
    rig.net.Faults().Add(mute);
  }
  // The window opens only after 1'000'000'000 µs. The cancel after 40 pumps in the synchronisation
  // stage then always comes first.
  if (std::string(c.what) == "never_in_sync") panel.OpenSyncWindowAt(1'000'000'000);

  OperationRequest req;
  req.kind = c.kind;
  const OperationOutcome r = rig.Run(req, *sys);
  EXPECT_EQ(r.result, kOpTransferFailed);
  EXPECT_EQ(r.window, WindowResult::Cancel);
  EXPECT_FALSE(rig.link.PortOpen());
  EXPECT_EQ(0, std::memcmp(sys.get(), before.get(), sizeof(SystemConfig))) << "the record is untouched";
  EXPECT_EQ(panel.Stats().syncEnds, 0);
  for (const auto& m : rig.messages.shown) EXPECT_NE(m.icon, MessageIcon::Information) << m.text;
  if (c.cancel) {
    // A cancel is silent. A mute panel ends with a box captioned "Ошибка связи".
    EXPECT_TRUE(rig.messages.shown.empty()) << rig.messages.shown[0].text;
  } else {
    ASSERT_FALSE(rig.messages.shown.empty());
    EXPECT_EQ(rig.messages.shown.back().caption, "Ошибка связи");
  }
  // An export cancelled in its transfer stage has written part of the image, but not all of it.
  if (c.kind == kOpExportPanel && std::string(c.text1) == "Экспорт") {
    EXPECT_GT(panel.Stats().blocksWritten, 0);
    EXPECT_LT(panel.Stats().blocksWritten, kPanelBlocks);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, InterruptedExchange,
    ::testing::Values(Interruption{"never_in_sync", kOpImportPanel, true, "Синхронизация", 40},
                      Interruption{"cancel_import", kOpImportPanel, true, "Импорт", 200},
                      Interruption{"cancel_export", kOpExportPanel, true, "Экспорт", 300},
                      Interruption{"mute_import", kOpImportPanel, false, "Импорт", 250},
                      Interruption{"mute_export", kOpExportPanel, false, "Экспорт", 400},
                      Interruption{"mute_before_code", kOpExportPanel, false, "", 1}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(info.param.what); });

TEST(PanelExchangeTest, NoPortNoExchange) {
  SimRig rig;
  rig.net.AddPanel();
  // The port refuses to open, so the exchange fails at connection before any panel traffic.
  rig.line.FailOpen(OpenResult::CannotOpen, "busy");
  auto sys = NewRecord();
  OperationRequest req;
  req.kind = kOpImportPanel;
  EXPECT_EQ(rig.Run(req, *sys).result, kOpConnectionFailed);
}

// --- The file bookkeeping of an import ---------------------------------------------------

class ImportBookkeeping : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the run's seed and the test name, so concurrent or repeated runs do
    // not share files.
    dir_ = std::filesystem::temp_directory_path() /
           ("norvane_import_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    SetDefaults(settings_);
    record_ = ExchangeSystem(kModelLodm);
    last_ = (dir_ / "last.sts").string();
    // A last file is remembered, so the tests can see an import forget it or keep it.
    ASSERT_TRUE(settings_.SetLastPath(last_));
    settings_.setLastFileKnown(true);
    record_->setSaved(true);
    files_ = std::make_unique<FileCommands>(*record_, settings_, messages_, dialogs_, random_,
                                            dir_ / "norvane.ini");
  }
  // The whole temporary directory is removed, settings file included.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  ProgramSettings settings_;
  std::unique_ptr<SystemConfig> record_;
  ScriptedMessagePort messages_;
  ScriptedFileDialogPort dialogs_;
  SystemRandom random_{5};
  std::string last_;
  std::unique_ptr<FileCommands> files_;
};

TEST_F(ImportBookkeeping, SuccessForgetsTheLastFileAndAsksToSaveLater) {
  SimRig rig;
  sim::PanelUnit& panel = rig.net.AddPanel();
  auto source = ExchangeSystem(kModelGart);
  BuildPanelImage(*source, PanelState{}, panel.Image().data());
  // ImportSystem runs the callback and takes true as a finished import.
  const ImportResult rc = files_->ImportSystem([&] {
    OperationRequest req;
    req.kind = kOpImportPanel;
    return rig.Run(req, *record_).result == kOpOk;
  });
  EXPECT_EQ(rc, ImportResult::kDone);
  // A successful import forgets the last file, leaves the record unsaved and unbound to any file,
  // and writes the settings file.
  EXPECT_FALSE(settings_.lastFileKnown());
  EXPECT_EQ(settings_.LastPath(), "");
  EXPECT_FALSE(record_->saved());
  EXPECT_FALSE(files_->untouched());
  EXPECT_FALSE(files_->bound());
  EXPECT_EQ(files_->currentPath(), kNewSystemPath);
  EXPECT_EQ(record_->systemCode.get(), source->systemCode.get());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "norvane.ini"));
}

TEST_F(ImportBookkeeping, FailureKeepsTheLastFileAndLeavesANewSystem) {
  SimRig rig;
  // A blank panel image is refused.
  rig.net.AddPanel();  // blank: refused
  const ImportResult rc = files_->ImportSystem([&] {
    OperationRequest req;
    req.kind = kOpImportPanel;
    return rig.Run(req, *record_).result == kOpOk;
  });
  EXPECT_EQ(rc, ImportResult::kFailed);
  EXPECT_TRUE(settings_.lastFileKnown());
  EXPECT_EQ(settings_.LastPath(), last_);
  // After a refused import the last file is still remembered. The record is the freshly reset
  // system, not the one loaded before.
  EXPECT_TRUE(files_->untouched());
  EXPECT_FALSE(files_->bound());
  EXPECT_FALSE(record_->expander(0).present()) << "the record is the new system of the reset";
}

// --- End to end: norvane-cli against norvane-sim on a pseudo-terminal ---------------------

namespace fs = std::filesystem;

TEST(PanelCliTest, ExportThenImportThroughNorvaneSim) {
  // The test is skipped, not failed, when the two programs are missing.
  if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-cli and norvane-sim are not built";
  testing::CliOnSim e2e("norvane-panel-e2e");
  const std::string file = e2e.File("system.sts");
  const std::string imported = e2e.File("imported.sts");

  auto original = ExchangeSystem(kModelGart);
  ScriptedMessagePort quiet;
  // The simulator starts from this file, and its panel is still blank.
  ASSERT_EQ(WriteSystemFile(file, *original, quiet), kWriteSaved);
  ASSERT_TRUE(e2e.StartSim({"--system", file})) << "norvane-sim did not start";

  // The lambda returns the program's exit code and passes back its captured output.
  auto cli = [&](std::vector<std::string> args, std::string* err) {
    const int code = e2e.Cli(std::move(args));
    *err = e2e.output;
    return code;
  };
  std::string err;
  // A refused import exits with 1 and writes no file.
  EXPECT_EQ(cli({"import-panel", imported}, &err), 1) << err;  // the panel is blank yet
  EXPECT_NE(err.find("нет конфигурации радиосистемы"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(imported));

  ASSERT_EQ(cli({"export-panel", file}, &err), 0) << err;
  EXPECT_NE(err.find("Экспорт системы в пульт проведён успешно!"), std::string::npos) << err;
  ASSERT_EQ(cli({"import-panel", imported}, &err), 0) << err;
  auto back = std::make_unique<SystemConfig>();
  SystemRandom random;
  // The file written by the command-line import is read back. It must carry the same fields as the
  // direct round trip.
  ASSERT_TRUE(ReadSystemFile(imported, *back, quiet, random, NewSystemOptions{}).loaded());
  ExpectCarried(*original, *back);

  // Exit code 2 comes from calling export-panel without its file argument.
  EXPECT_EQ(cli({"export-panel"}, &err), 2) << err;
}

}  // namespace
}  // namespace norvane
