// The image of what each unit holds and its uses: units programmed through
// the operations compare equal, and every byte of the image flipped in the
// unit is a difference unless it is on the named list; every edit marks
// exactly the expanders and devices whose images changed; the faults that
// four separate answers to "what does unit n hold" used to let through.
#include "model/unit_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "common/ops_test_support.h"
#include "model/edit_session.h"
#include "model/editing.h"
#include "model/fields.h"
#include "model/random.h"
#include "model/text_format.h"
#include "model/undo.h"
#include "ops/compare.h"
#include "ops/program_expander.h"

namespace norvane {
namespace {

using test::BuildPopulatedSystem;
using test::PopulatedLayout;
using test::RequestLog;
using test::SimRig;
using test::UnitStart;

// --- Units programmed through the operations -------------------------------------------

// Drops the devices expander n's firmware refuses to search, as an installer
// would have to.
void DropRefusedDevices(SystemConfig& sys, int n) {
  // Slot 0 is never checked. Only devices that device programming writes are tested against the
  // firmware of the expander's model byte.
  for (int d = 1; d < kSlotsPerExpander; ++d) {
    if (!DeviceWrittenByDeviceProgramming(sys, n, d)) continue;
    const DeviceSlot& s = sys.slot(n, d);
    // Only the low three bits of the variant are passed, the same mask ProgramClean uses for the
    // simulated device.
    if (!CheckFirmware(sys.modelBytes[n], s.type(), sys.variant(n, d) & 7, s.typeFlags).accepted)
      RemoveChildDeviceFromRecord(sys, n, d, false);
  }
}

// Programs expander n of `sys` into a clean simulated unit plugged into the
// PC: ProgramExpander, then each of its devices with a radio search (the
// device transmits by itself; a global device answers with the identity the
// coordinator keeps for it).
sim::ExpanderUnit& ProgramClean(SimRig& rig, SystemConfig& sys, int n) {
  // The unit starts clean and is plugged into the PC, so the operations reach it without any other
  // unit relaying.
  sim::ExpanderUnit& unit = rig.AddUnit(sys, n, UnitStart::Clean);
  rig.PlugIn(n);
  rig.messages.defaultQuestionAnswer = MessageAnswer::No;  // no distribution of global devices
  // Whole-expander programming runs before any device search.
  EXPECT_EQ(rig.Run(kOpProgram, sys, n).result, kOpOk) << "programming " << n;
  for (int d = 1; d < kSlotsPerExpander; ++d) {
    if (!DeviceWrittenByDeviceProgramming(sys, n, d)) continue;
    sim::RadioDevice dev;
    // The simulated device carries the slot's type and the low three variant bits, as the file
    // holds them.
    dev.type = static_cast<std::uint8_t>(sys.slot(n, d).type());
    dev.variant = static_cast<std::uint8_t>(sys.variant(n, d) & 7);
    // On the coordinator, a global copy answers with the four identity bytes kept in
    // globalDeviceExtra, indexed from kFirstGlobalSlot. Every other device gets an identity made
    // of d, n and two fixed bytes, so no two devices in the rig share one.
    if (n == 0 && IsGlobalCopy(sys, 0, d)) {
      std::memcpy(dev.identity.data(), sys.globalDeviceExtra[d - kFirstGlobalSlot], 4);
    } else {
      dev.identity = {static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(n), 0x5A, 0xA5};
    }
    const int id = rig.net.AddRadioDevice(dev);
    // The installer makes the device transmit while the unit searches.
    rig.host.onPump = [&rig, id] { rig.net.Transmit(id); };
    EXPECT_EQ(rig.Run(kOpProgram, sys, n, d).result, kOpOk) << "device " << d << " of " << n;
    // Cleared so the next device's search does not set off this device's transmissions.
    rig.host.onPump = {};
  }
  // System devices are programmed only on the coordinator, after its child devices, and only for
  // occupied slots.
  if (n == 0)
    for (int slot = 0; slot < kSystemDeviceSlots; ++slot)
      if (sys.systemDevices[slot].occupied())
        EXPECT_EQ(rig.Run(kOpProgramSystemDevice, sys, 0, slot).result, kOpOk) << "system device " << slot;
  // The reference points into the rig, so it stays valid only as long as `rig` does.
  return unit;
}

// Copies the first m.size() bytes of the unit's ROM image, so that image must be at least that
// large.
ReadBackMemory MemoryOf(const sim::ExpanderUnit& unit) {
  ReadBackMemory m{};
  std::memcpy(m.data(), unit.RomImage().data(), m.size());
  return m;
}

// The comparison gets a fresh copy of the file as its scratch configuration. The facts describe a
// locally connected unit with the file's model byte, and the fixed random source makes any random
// choice repeatable.
std::vector<Difference> CompareInProcess(const SystemConfig& file, int n, const ReadBackMemory& memory) {
  auto scratch = std::make_unique<SystemConfig>(file);
  ReadBackFacts facts;
  facts.local = true;
  facts.modelByte = file.modelBytes[n];
  FixedRandom random({0.5});
  return CompareExpanderMemory(file, *scratch, n, memory, facts, random, NewSystemOptions{});
}

// One "expander/address field: file | network" line per difference. An empty string means equal,
// and an ASSERT_EQ against "" prints the whole list on failure.
std::string Listed(const std::vector<Difference>& diffs) {
  std::string out;
  for (const Difference& d : diffs)
    out += std::to_string(d.expander) + "/" + std::to_string(d.address) + " " + d.field + ": " + d.file +
           " | " + d.network + "\n";
  return out;
}

// A case gives the coordinator's model and model byte, the model bytes for the LODM and GART
// expanders, and the expander n that is programmed and flipped.
struct FlipCase {
  const char* name;
  int coordinatorModel;
  std::uint8_t coordinatorByte;
  std::uint8_t lodmByte;
  std::uint8_t gartByte;
  int n;
};

class ByteFlipTest : public ::testing::TestWithParam<FlipCase> {};

TEST_P(ByteFlipTest, EveryByteOfTheImageIsComparedUnlessNamed) {
  const FlipCase& c = GetParam();
  auto sys = std::make_unique<SystemConfig>();
  PopulatedLayout layout;
  layout.coordinatorModel = c.coordinatorModel;
  layout.coordinatorModelByte = c.coordinatorByte;
  layout.lodmModelByte = c.lodmByte;
  layout.gartModelByte = c.gartByte;
  BuildPopulatedSystem(*sys, layout);
  // The coordinator's model byte is set on the record as well as in the layout.
  sys->modelBytes[0] = c.coordinatorByte;
  // Devices the firmware would refuse are removed first, so each device programming in
  // ProgramClean can return kOpOk.
  DropRefusedDevices(*sys, c.n);
  SimRig rig;
  sim::ExpanderUnit& unit = ProgramClean(rig, *sys, c.n);

  // Freshly programmed through the operations: nothing differs.
  ReadBackMemory memory = MemoryOf(unit);
  // ASSERT, not EXPECT: a difference in the unflipped image would make every flip below
  // meaningless.
  ASSERT_EQ(Listed(CompareInProcess(*sys, c.n, memory)), "");

  const UnitImage image = BuildUnitImage(*sys, c.n);
  int flipped = 0;
  std::set<Uncompared> named;
  // Every byte of every range is visited. Bytes the range leaves uncompared only record their
  // reason and are not flipped.
  for (const UnitRange& r : image.ranges) {
    for (int i = 0; i < r.size; ++i) {
      const auto address = static_cast<std::uint16_t>(r.address + i);
      if (!r.Compared(i)) {
        named.insert(r.uncompared);
        continue;
      }
      // Bytes the compare does not read back cannot show a difference, so they are skipped too.
      if (!ReadByCompare(address, true)) continue;
      // The read-back memory starts at kReadBackBase: address kReadBackBase + 5 is memory[5].
      std::uint8_t& b = memory[static_cast<std::size_t>(address - kReadBackBase)];
      const std::uint8_t kept = b;
      // Flipping only the lowest bit, only the highest bit, and all bits must each produce a
      // difference on its own.
      for (const std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
        b = static_cast<std::uint8_t>(kept ^ mask);
        EXPECT_FALSE(CompareInProcess(*sys, c.n, memory).empty())
            << Printf("byte %04X (range %04X+%d) flipped by %02X says equal", address, r.address, i, mask);
      }
      // Restored before the next byte. Otherwise every later compare would already differ and
      // prove nothing about its own byte.
      b = kept;
      ++flipped;
    }
  }
  // Requires more than 300 flipped bytes, so an image with few or no compared bytes cannot pass.
  EXPECT_GT(flipped, 300);
  // Each reason actually used for an uncompared byte needs a non-empty text.
  for (Uncompared reason : named) EXPECT_FALSE(UncomparedReasonText(reason).empty());
}

// The case name becomes the test name suffix. n = 0 cases vary the coordinator's model and byte, n
// = 1 cases vary the LODM byte, and the last case programs expander 2.
INSTANTIATE_TEST_SUITE_P(
    Units, ByteFlipTest,
    ::testing::Values(FlipCase{"coordinator_lodm", kModelLodm, 0x57, 0x57, 0x67, 0},
                      FlipCase{"coordinator_gart", kModelGart, 0x67, 0x57, 0x67, 0},
                      FlipCase{"coordinator_gart240", kModelGart240, 0x47, 0x57, 0x67, 0},
                      FlipCase{"coordinator_older", kModelLodm, 0x17, 0x57, 0x67, 0},
                      FlipCase{"lodm_new", kModelLodm, 0x57, 0x57, 0x67, 1},
                      FlipCase{"lodm_older", kModelLodm, 0x57, 0x17, 0x67, 1},
                      FlipCase{"lodm_revision2", kModelLodm, 0x57, 0x52, 0x67, 1},
                      FlipCase{"lodm_fixed_block", kModelLodm, 0x57, 0x11, 0x67, 1},
                      FlipCase{"gart", kModelLodm, 0x57, 0x57, 0x67, 2}),
    [](const ::testing::TestParamInfo<FlipCase>& info) { return std::string(info.param.name); });

// --- Marks --------------------------------------------------------------------------------

// A populated system as after programming: every unit holds its image.
class MarksTest : public ::testing::Test {
 protected:
  // Marks are cleared after building, so every present unit counts as holding its image. Any mark
  // seen later comes from the edit under test.
  void SetUp() override {
    BuildPopulatedSystem(*sys);
    ClearMarks(*sys);
  }
  // Present expanders become programmed and absent ones not. Each slot is stored exactly when
  // present, and none is left not-programmed or radio pending.
  static void ClearMarks(SystemConfig& s) {
    for (int n = 0; n < kExpanderCount; ++n) {
      s.expander(n).setNotProgrammed(false);
      s.expander(n).setProgrammed(s.expander(n).present());
      for (DeviceSlot& slot : s.expander(n).slots) {
        slot.setNotProgrammed(false);
        slot.setRadioPending(false);
        slot.setStored(slot.present());
      }
    }
  }
  // Only present expanders count, so marks left on absent ones are ignored.
  static std::set<int> MarkedExpanders(const SystemConfig& s) {
    std::set<int> out;
    for (int n = 0; n < kExpanderCount; ++n)
      if (s.expander(n).present() && s.expander(n).notProgrammed()) out.insert(n);
    return out;
  }
  // Slot 0 is left out. A device counts only when both its expander and its slot are present.
  static std::set<std::pair<int, int>> MarkedDevices(const SystemConfig& s) {
    std::set<std::pair<int, int>> out;
    for (int n = 0; n < kExpanderCount; ++n)
      for (int d = 1; d < kSlotsPerExpander; ++d)
        if (s.expander(n).present() && s.slot(n, d).present() && s.slot(n, d).notProgrammed())
          out.insert({n, d});
    return out;
  }
  // What the images say must be marked, from their bytes alone: every range
  // compared by where it goes and who writes it.
  static void ExpectedFromImages(const SystemConfig& a, const SystemConfig& b, std::set<int>& expanders,
                                 std::set<std::pair<int, int>>& devices) {
    // Expanders absent after the edit are skipped, so a removed expander expects no marks of its
    // own.
    for (int n = 0; n < kExpanderCount; ++n) {
      if (!b.expander(n).present()) continue;
      using Key = std::tuple<int, int, int, int>;
      // Each range is keyed by writer, device, part and address. Its value is the first r.size
      // bytes, so data past the size never counts as a change.
      auto bytes = [](const UnitImage& img) {
        std::map<Key, std::vector<std::uint8_t>> m;
        for (const UnitRange& r : img.ranges)
          m[{static_cast<int>(r.writer), r.device, static_cast<int>(r.part), r.address}] =
              std::vector<std::uint8_t>(r.data.begin(), r.data.begin() + r.size);
        return m;
      };
      const auto x = bytes(BuildUnitImage(a, n));
      const auto y = bytes(BuildUnitImage(b, n));
      // The union of both key sets, so a range that appears or disappears counts as changed.
      std::set<Key> keys;
      for (const auto& [k, v] : x) keys.insert(k);
      for (const auto& [k, v] : y) keys.insert(k);
      for (const Key& k : keys) {
        const auto i = x.find(k);
        const auto j = y.find(k);
        if (i != x.end() && j != y.end() && i->second == j->second) continue;
        const auto writer = static_cast<UnitWriter>(std::get<0>(k));
        const int d = std::get<1>(k);
        // Any changed range written by programming marks the expander. A changed global-copy range
        // also marks its device, but only if that slot is still present after the edit.
        if (writer == UnitWriter::Programming || writer == UnitWriter::ProgrammingLocal) {
          expanders.insert(n);
          if (static_cast<UnitPart>(std::get<2>(k)) == UnitPart::GlobalCopy && b.slot(n, d).present())
            devices.insert({n, d});
        }
        // A changed device-written range marks its device only if the range exists after the edit.
        // A range that vanished with its device marks nothing.
        if (writer == UnitWriter::Device && j != y.end()) devices.insert({n, d});
      }
      // A new access code waiting for the unit marks its expander too.
      if (b.expander(n).codeChangePending() && !a.expander(n).codeChangePending()) expanders.insert(n);
      const UnitImage imageA = BuildUnitImage(a, n);
      const UnitImage imageB = BuildUnitImage(b, n);
      // The first range's bytes 0, 1 and 4 and bit 0x10 of byte 6 are compared directly. A change
      // in any of them marks every device on the expander that device programming writes. This
      // assumes both images have a first range at least seven bytes long.
      const UnitRange& ia = imageA.ranges.front();
      const UnitRange& ib = imageB.ranges.front();
      if (ia.data[0] != ib.data[0] || ia.data[1] != ib.data[1] || ia.data[4] != ib.data[4] ||
          ((ia.data[6] ^ ib.data[6]) & 0x10))
        for (int d = 1; d < kSlotsPerExpander; ++d)
          if (DeviceWrittenByDeviceProgramming(b, n, d)) devices.insert({n, d});
    }
  }

  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
};

// Where a field of each scope is changed: (expander, item) pairs.
std::vector<std::pair<int, int>> TargetsOf(const SystemConfig& sys, const Field& f) {
  // Gives one target for each of expanders 0, 1 and 2. A System field with neither expander stride
  // nor expander bits targets only expander 0. Item 2 is used where the field has items, else 0.
  std::vector<std::pair<int, int>> out;
  for (int n : {0, 1, 2}) {
    switch (f.scope) {
      case Scope::System:
        if (f.expanderStride == 0 && f.expanderBits == 0) {
          if (n == 0) out.push_back({0, f.items ? 2 : 0});
        } else {
          out.push_back({n, f.items ? 2 : 0});
        }
        break;
      case Scope::Expander:
        out.push_back({n, 0});
        break;
      case Scope::Partition:
      case Scope::Relay:
      case Scope::User:
        out.push_back({n, 2});
        break;
      case Scope::Slot:
      case Scope::ParamBlock:
        for (int d = 1; d < kSlotsPerExpander; ++d) {
          const DeviceSlot& s = sys.slot(n, d);
          // The first present slot whose type bit is set in f.types is used, and a zero mask
          // accepts any type. With f.types = 1u << 3, only type-3 slots qualify.
          if (!s.present() || (f.types && !(f.types & (1u << s.type())))) continue;
          // ParamBlock fields also need a slot that owns a control block; the break keeps one slot
          // per expander.
          if (f.scope == Scope::ParamBlock && !OwnsControlBlock(sys, n, d)) continue;
          out.push_back({n, d});
          break;
        }
        break;
      default:
        break;
    }
  }
  return out;
}

TEST_F(MarksTest, EveryFieldMarksExactlyTheUnitsWhoseImagesChanged) {
  int changedImages = 0;
  for (const Field* field : AllFields()) {
    const Field& f = *field;
    // Read-only and secret fields are not edited.
    if (f.readOnly || f.secret) continue;
    for (const auto& [n, item] : TargetsOf(*sys, f)) {
      SCOPED_TRACE(std::string(f.id) + " on " + std::to_string(n) + "/" + std::to_string(item));
      // Each target is edited on its own copy, so one edit's marks never leak into the next.
      auto live = std::make_unique<SystemConfig>(*sys);
      EditSession session(*live);
      // Only System fields are positioned at expander n and item. Other scopes are addressed
      // through ScopeBytes, so they are located at 0, 0.
      const Field g = Located(f, f.scope == Scope::System ? n : 0, f.scope == Scope::System ? item : 0);
      // ParamBlock bytes are indexed by the slot's paramIndex, not by the slot number.
      const int scopeItem = f.scope == Scope::ParamBlock ? live->slot(n, item).paramIndex() : item;
      std::span<std::uint8_t> bytes = ScopeBytes(session.copy(), f.scope, n, scopeItem);
      const std::uint32_t raw = Read(bytes, g);
      // Adding one and masking always changes the value: a 2-bit field holding 3 becomes 0, and
      // one holding 1 becomes 2.
      Write(bytes, g, (raw + 1) & g.Mask());
      // The system and expander sheets are always committed. The device sheet is committed only
      // for slot-level scopes.
      CommitSystemSheet(session, *live, nullptr);
      CommitExpanderSheet(session, *live, n, nullptr);
      if (f.scope == Scope::Slot || f.scope == Scope::ParamBlock)
        CommitDeviceSheet(session, *live, n, item, nullptr);
      std::set<int> expanders;
      std::set<std::pair<int, int>> devices;
      ExpectedFromImages(*sys, *live, expanders, devices);
      // Counts targets whose edit changed at least one image, for the check after the loop.
      changedImages += !expanders.empty() || !devices.empty();
      EXPECT_EQ(MarkedExpanders(*live), expanders);
      EXPECT_EQ(MarkedDevices(*live), devices);
    }
  }
  EXPECT_GT(changedImages, 100) << "the table must change images, not only texts";
}

TEST_F(MarksTest, TopologyCommandsMarkExactlyTheUnitsWhoseImagesChanged) {
  // The message port answers Yes to every question, so the removal commands go ahead instead of
  // stopping at a confirmation.
  FixedRandom random({0.2, 0.4, 0.6, 0.8});
  NewSystemOptions options;
  ScriptedMessagePort port;
  port.defaultQuestionAnswer = MessageAnswer::Yes;
  const std::vector<std::pair<const char*, std::function<EditOutcome(SystemConfig&)>>> commands = {
      {"add expander",
       [&](SystemConfig& s) { return AddExpanderToSystem(s, 0x100, kModelLodm, random, options); }},
      {"remove expander", [&](SystemConfig& s) { return RemoveExpander(s, 5, port, {}, random, options); }},
      {"add devices",
       [](SystemConfig& s) {
         return AddChildDevices(s, 1, {2, 1, 2});
       }},
      {"add global device",
       [](SystemConfig& s) {
         return AddChildDevices(s, 0, {132, 0, 1});
       }},
      {"remove device", [&](SystemConfig& s) { return RemoveChildDevice(s, 1, 1, port, {}); }},
      {"remove global device", [&](SystemConfig& s) { return RemoveChildDevice(s, 0, 48, port, {}); }},
      {"add system device", [](SystemConfig& s) { return AddSystemDevice(s, kKindGsmModem); }},
  };
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    auto live = std::make_unique<SystemConfig>(*sys);
    const EditOutcome o = command(*live);
    // ASSERT, because the marks of a command that did not run say nothing.
    ASSERT_TRUE(o.done()) << o.message;
    std::set<int> expanders;
    std::set<std::pair<int, int>> devices;
    ExpectedFromImages(*sys, *live, expanders, devices);
    EXPECT_EQ(MarkedExpanders(*live), expanders);
    EXPECT_EQ(MarkedDevices(*live), devices);
  }
}

// Faults 1..4: marks that never reached the unit that changed.
TEST_F(MarksTest, EditsReachTheUnitsTheyChange) {
  struct Case {
    const char* name;
    std::function<void(SystemConfig& live)> edit;
    std::set<int> marked;
  };
  // The returned edit captures f by reference, so the Field passed in must outlive the case array.
  // It commits only the expander sheet.
  const auto sheetEdit = [](int n, const Field& f, int item, std::uint32_t value) {
    return [n, &f, item, value](SystemConfig& live) {
      EditSession session(live);
      WriteShown(session.copy(), f, n, item, value);
      CommitExpanderSheet(session, live, n, nullptr);
    };
  };
  // Present LODM expanders; the relay-duplication edit on the coordinator must mark exactly these.
  const std::set<int> lodms = [&] {
    std::set<int> s;
    for (int n = 0; n < kExpanderCount; ++n)
      if (sys->expander(n).present() && sys->expander(n).model() == kModelLodm) s.insert(n);
    return s;
  }();
  // At least two, so the coordinator edit has to reach more than one unit.
  ASSERT_GE(lodms.size(), 2u);
  // The new value global % 16 + 1 always differs from the current one: 5 becomes 6 and 16 becomes
  // 1.
  const int global = sys->expander(1).localPartitions[2].globalPartition();
  const Case cases[] = {
      {"partition moved to another global partition",
       sheetEdit(1, fields::kPartitionGlobal, 2, global % 16 + 1),
       {0, 1}},
      {"relay duplication of the coordinator",
       [](SystemConfig& live) {
         EditSession session(live);
         // XOR with 0x03 toggles the two low bits, so the value always changes.
         session.copy().coordinatorRelayDuplicate ^= 0x03;
         CommitExpanderSheet(session, live, 0, nullptr);
       },
       lodms},
      {"global device re-copied unchanged", [](SystemConfig& live) { RecopyGlobalDevice(live, 48); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto live = std::make_unique<SystemConfig>(*sys);
    c.edit(*live);
    EXPECT_EQ(MarkedExpanders(*live), c.marked);

    // Undo marks the same units again.
    if (c.marked.empty()) continue;
    UndoHistory history;
    auto undone = std::make_unique<SystemConfig>(*sys);
    // The snapshot is taken before the edit and committed after it. ClearMarks then leaves only
    // what Undo itself marks.
    history.Begin(*undone);
    c.edit(*undone);
    history.Commit(*undone, c.name);
    ClearMarks(*undone);
    ASSERT_TRUE(history.Undo(*undone));
    EXPECT_EQ(MarkedExpanders(*undone), c.marked) << "undo";
  }
}

TEST_F(MarksTest, AddingOrRemovingAnExpanderMarksTheCoordinatorAndNewCopiesAreNotStored) {
  FixedRandom random({0.2, 0.4});
  NewSystemOptions options;
  ScriptedMessagePort port;
  port.defaultQuestionAnswer = MessageAnswer::Yes;
  // Adding an LODM must mark the coordinator and the new expander, whose number the outcome
  // reports.
  const EditOutcome added = AddExpanderToSystem(*sys, 0x100, kModelLodm, random, options);
  ASSERT_TRUE(added.done());
  EXPECT_EQ(MarkedExpanders(*sys), (std::set<int>{0, added.number}));
  // Global slots of the new expander are present but neither stored nor unmarked, since the unit
  // holds no copy yet.
  for (int a = kFirstGlobalSlot; a < kSlotsPerExpander; ++a) {
    if (!sys->slot(added.number, a).present()) continue;
    EXPECT_FALSE(sys->slot(added.number, a).stored()) << a << ": the new unit holds no copy yet";
    EXPECT_TRUE(sys->slot(added.number, a).notProgrammed()) << a;
  }
  // Marks are cleared so that only the removal's marks are checked: the coordinator alone.
  ClearMarks(*sys);
  ASSERT_TRUE(RemoveExpander(*sys, added.number, port, {}, random, options).done());
  EXPECT_EQ(MarkedExpanders(*sys), (std::set<int>{0}));
}

// --- Operations ---------------------------------------------------------------------------

class ImageOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PopulatedLayout layout;
    // LODM and coordinator share one model byte here; modelBytes[0] is also set on the record, as
    // in the flip test.
    layout.coordinatorModelByte = layout.lodmModelByte = 0x57;
    layout.gartModelByte = 0x67;
    BuildPopulatedSystem(*sys, layout);
    sys->modelBytes[0] = 0x57;
  }
  // Programs only the changes of expander n through the rig.
  OperationOutcome ProgramChanges(int n) {
    OperationRequest req;
    req.kind = kOpProgram;
    req.expander = n;
    req.changesOnly = true;
    return rig.Run(req, *sys);
  }
  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
  SimRig rig;
  RequestLog log;
};

// Fault 6: a clean unit whose programming broke off after its first write.
TEST_F(ImageOpsTest, ACleanUnitsDevicesAreMarkedFromItsFirstWrite) {
  rig.AddUnit(*sys, 1, UnitStart::Clean);
  rig.PlugIn(1);
  // Slots are recorded as stored and unmarked, as if already programmed, so only the broken-off
  // run can mark them.
  for (DeviceSlot& s : sys->expander(1).slots) {
    s.setStored(s.present());
    s.setNotProgrammed(false);
    s.setRadioPending(false);
  }
  sim::FaultRule mute;
  mute.mode = sim::FaultMode::NeverAnswers;
  mute.command = 0x03;  // ROM writes: the identity block is written, the next is not answered
  mute.after = 1;
  rig.net.Faults().Add(mute);
  // With the rule in place, programming must end without kOpOk.
  EXPECT_NE(rig.Run(kOpProgram, *sys, 1).result, kOpOk);
  // Each present local device below kFirstGlobalSlot must become unstored, radio pending and not
  // programmed.
  for (int d = 1; d < kFirstGlobalSlot; ++d) {
    const DeviceSlot& s = sys->slot(1, d);
    if (!s.present()) continue;
    EXPECT_FALSE(s.stored()) << d;
    EXPECT_TRUE(s.radioPending()) << d;
    EXPECT_TRUE(s.notProgrammed()) << d;
  }
}

// Faults 10 and 11: changes-only writes whole operation units.
TEST_F(ImageOpsTest, ChangesOnlyLeavesMissingDevicesToTheirSearchAndDeletesAsDeletionDoes) {
  sim::ExpanderUnit& unit = ProgramClean(rig, *sys, 1);
  // The log is attached only after ProgramClean, so the deletion-event search sees just the
  // changes-only run.
  rig.link.SetLogSink(&log);
  const int missing = test::FirstSlotOfType(*sys, 1, kTypeInfrared);
  const int removed = test::FirstSlotOfType(*sys, 1, kTypeActuator1);
  ASSERT_GT(missing, 0);
  ASSERT_GT(removed, 0);
  const int removedBlock = sys->slot(1, removed).paramIndex();
  // Deleted on site: the unit no longer holds `missing`.
  const std::uint8_t empty[8] = {0xFF, 0, 0, 0, 0, 0, 0, 0};
  unit.WriteRom(rom::DeviceEntry(missing), empty, 8);
  // The file no longer has `removed`.
  RemoveChildDeviceFromRecord(*sys, 1, removed, false);
  // Cleared so that Showed checks only messages from the changes-only run.
  rig.messages.shown.clear();

  ASSERT_EQ(ProgramChanges(1).result, kOpOk);
  const auto& rom = unit.RomImage();
  // The checks index a device's 8-byte entry at 8 * d in the ROM image; its first byte must still
  // read 0xFF.
  EXPECT_EQ(rom[8 * missing], 0xFF) << "nothing written for a device the unit does not hold";
  EXPECT_TRUE(sys->slot(1, missing).radioPending());
  EXPECT_TRUE(sys->slot(1, missing).notProgrammed());
  EXPECT_FALSE(sys->slot(1, missing).stored());
  EXPECT_TRUE(rig.Showed("нужен поиск")) << "the result says so";

  EXPECT_EQ(rom[8 * removed], 0xFF);
  // The removed device's three radio bytes at 0x1800 + 3 * d and its 32-byte control block at
  // 0x200 + 32 * block must be erased. For d = 5 and block 2, that is 0x180F..0x1811 and
  // 0x240..0x25F.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rom[0x1800 + 3 * removed + i], 0xFF) << "radio parameters";
  for (int i = 0; i < 32; ++i) EXPECT_EQ(rom[0x200 + 32 * removedBlock + i], 0) << "control block";
  bool deletionEvent = false;
  // A request with command 0x09 whose second payload byte is 0x45 must have been sent.
  for (const auto& r : log.requests)
    if (r.command == 0x09 && r.payload.size() > 1 && r.payload[1] == 0x45) deletionEvent = true;
  EXPECT_TRUE(deletionEvent);
}

// Fault 13: a pending access-code change is a difference, and taking the
// network's side keeps it.
TEST_F(ImageOpsTest, APendingCodeChangeIsADifferenceAndStaysPending) {
  DropRefusedDevices(*sys, 1);
  sim::ExpanderUnit& unit = ProgramClean(rig, *sys, 1);
  // The baseline must be equal before the pending change is added.
  ASSERT_EQ(Listed(CompareInProcess(*sys, 1, MemoryOf(unit))), "");
  sys->expander(1).setCodeChangePending(true);
  sys->expander(1).newAccessCode[0] = 0x42;
  const std::vector<Difference> diffs = CompareInProcess(*sys, 1, MemoryOf(unit));
  // The pending change with its new code byte must give exactly one difference, under
  // kPendingCodeField.
  ASSERT_EQ(diffs.size(), 1u) << Listed(diffs);
  EXPECT_EQ(diffs[0].field, kPendingCodeField);

  // A hand-built report whose network copy has no pending change and lists expander 1 as
  // differing. Taking the network side must still keep the pending flag and the new code byte.
  CompareReport report;
  report.started = true;
  report.network = std::make_unique<SystemConfig>(*sys);
  report.network->expander(1).setCodeChangePending(false);
  ExpanderComparison c;
  c.expander = 1;
  c.state = CompareState::Differs;
  c.differences = diffs;
  report.expanders.push_back(c);
  TakeNetworkSide(*sys, report);
  EXPECT_TRUE(sys->expander(1).codeChangePending());
  EXPECT_EQ(sys->expander(1).newAccessCode[0], 0x42);
}

// A device the file holds and the unit does not says that it needs a search.
TEST_F(ImageOpsTest, ADeviceMissingFromTheUnitNeedsASearch) {
  DropRefusedDevices(*sys, 1);
  sim::ExpanderUnit& unit = ProgramClean(rig, *sys, 1);
  const int d = test::FirstSlotOfType(*sys, 1, kTypeMagnetic);
  ReadBackMemory memory = MemoryOf(unit);
  // The device's entry gets 0xFF as its first byte, as a deletion on site leaves it. The first
  // difference must be at address d and report that it needs a search.
  memory[8 * static_cast<std::size_t>(d)] = 0xFF;
  const std::vector<Difference> diffs = CompareInProcess(*sys, 1, memory);
  ASSERT_FALSE(diffs.empty());
  EXPECT_EQ(diffs[0].address, d);
  EXPECT_EQ(diffs[0].network, kNeedsSearch) << Listed(diffs);
}

}  // namespace
}  // namespace norvane
