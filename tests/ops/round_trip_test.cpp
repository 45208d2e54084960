// The round trip: a populated system is programmed into the simulated network
// (the coordinator and its neighbour locally, the rest through the
// coordinator, then every device with its radio search), read back into a
// fresh record as the configuration page collects a network, and every field
// that programming carries comes back equal. Also end to end through
// norvane-sim on a pseudo-terminal and the norvane-cli verbs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/ops_test_support.h"
#include "common/test_files.h"
#include "model/device_fields.h"
#include "model/fields.h"
#include "ops/program_expander.h"
#include "ops/read_back.h"
#include "storage/system_file.h"

extern char** environ;

namespace norvane {
namespace {

using test::BuildPopulatedSystem;
using test::PopulatedLayout;
using test::SimRig;
using test::UnitStart;

PopulatedLayout LayoutFor(int coordinatorModel) {
  PopulatedLayout layout;
  layout.coordinatorModel = coordinatorModel;
  layout.lodmModelByte = 0x57;
  layout.gartModelByte = 0x67;
  layout.coordinatorModelByte = coordinatorModel == kModelLodm   ? 0x57
                                : coordinatorModel == kModelGart ? 0x67
                                                                 : 0x47;
  return layout;
}

// The marks of a configuration that was never written into the hardware.
void MarkNothingProgrammed(SystemConfig& sys) {
  for (int n = 0; n < kExpanderCount; ++n) {
    ExpanderConfig& e = sys.expander(n);
    e.setProgrammed(false);
    e.setNotProgrammed(true);
    for (DeviceSlot& slot : e.slots) {
      slot.setStored(false);
      slot.setRadioPending(true);
      slot.setNotProgrammed(true);
    }
  }
}

bool IsCopy(int n, int d) { return n != 0 && d >= kFirstGlobalSlot; }

// Every field that programming an expander and its devices carries, compared
// between the programmed record and the one read back.
void ExpectCarriedFieldsEqual(const SystemConfig& want, const SystemConfig& got) {
  EXPECT_EQ(got.systemCode.get(), want.systemCode.get());
  EXPECT_EQ(got.radioChannel(), want.radioChannel());
  for (unsigned bit : {7u, 14u, 15u})
    EXPECT_EQ(got.radioSettings.bit(bit), want.radioSettings.bit(bit)) << bit;
  EXPECT_EQ(got.radioSettings.bits(8, 6), want.radioSettings.bits(8, 6));
  EXPECT_EQ(got.systemOptions.bits(0, 2), want.systemOptions.bits(0, 2));
  EXPECT_EQ(got.interferenceLevel, want.interferenceLevel);
  EXPECT_EQ(got.interferenceDuration, want.interferenceDuration);

  const int coordinatorModel = want.expander(0).model();
  if (coordinatorModel == kModelLodm) {
    EXPECT_EQ(std::memcmp(got.globalPartitionCodes, want.globalPartitionCodes, 32), 0);
    EXPECT_EQ(std::memcmp(got.panelPartitionOfGlobal, want.panelPartitionOfGlobal, 16), 0);
    EXPECT_EQ(got.coordinatorRelayDuplicate, want.coordinatorRelayDuplicate);
  }
  if (coordinatorModel == kModelGart) {
    EXPECT_EQ(std::memcmp(got.coordinatorData, want.coordinatorData, 64), 0);
    EXPECT_EQ(got.systemFlags.bits(0, 4), want.systemFlags.bits(0, 4));
  }
  if (coordinatorModel == kModelGart240) {
    for (int a = 0; a < 255; ++a)
      EXPECT_EQ(got.lineAddressTable[a].get(), want.lineAddressTable[a].get()) << a;
    EXPECT_EQ(got.lineAddressOption.get(), want.lineAddressOption.get());
  }
  for (int s = 0; s < kSystemDeviceSlots; ++s) {
    EXPECT_EQ(got.systemDevices[s].kind, want.systemDevices[s].kind) << "system device " << s;
    EXPECT_EQ(got.systemDevices[s].blocks, want.systemDevices[s].blocks) << "system device " << s;
  }
  // The blocks of the system devices (free blocks are never written).
  for (int s = 0; s < kSystemDeviceSlots; ++s) {
    const SystemDeviceSlot& slot = want.systemDevices[s];
    if (!slot.occupied()) continue;
    for (int b = slot.firstBlock(); b < slot.firstBlock() + slot.blockCount(); ++b)
      EXPECT_EQ(std::memcmp(got.systemDeviceBlocks[b], want.systemDeviceBlocks[b], 64), 0) << "block " << b;
  }

  for (int n = 0; n < kExpanderCount; ++n) {
    SCOPED_TRACE("expander " + std::to_string(n));
    const ExpanderConfig& w = want.expander(n);
    const ExpanderConfig& g = got.expander(n);
    ASSERT_EQ(g.present(), w.present());
    if (!w.present()) continue;
    const int model = w.model();
    const std::uint32_t wd = w.descriptor.get();
    const std::uint32_t gd = g.descriptor.get();
    EXPECT_EQ(g.treeAddress(), w.treeAddress());
    EXPECT_EQ(g.model(), model);
    EXPECT_EQ(got.modelBytes[n], want.modelBytes[n]);
    EXPECT_TRUE(g.programmed());
    EXPECT_FALSE(g.notProgrammed());
    EXPECT_EQ(GetBits(gd, 11, 4), GetBits(wd, 11, 4)) << "report interval and child supervision";
    EXPECT_EQ(GetBits(gd, 17, 2), GetBits(wd, 17, 2));
    if (model == kModelLodm) {
      EXPECT_EQ(GetBits(gd, 15, 2), GetBits(wd, 15, 2)) << "power supervision";
      EXPECT_EQ(GetBits(gd, 21, 10), GetBits(wd, 21, 10)) << "relays of the expander's events";
    }
    EXPECT_EQ(got.bypassForced.bit(static_cast<unsigned>(n)),
              want.bypassForced.bit(static_cast<unsigned>(n)));
    EXPECT_EQ(got.bypassManual.bit(static_cast<unsigned>(n)),
              want.bypassManual.bit(static_cast<unsigned>(n)));
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(std::memcmp(g.linkKeys[k], w.linkKeys[k], 4), 0) << "link key " << k;

    if (model != kModelGart240) {
      for (int p = 0; p < kLocalPartitions; ++p) {
        const std::uint32_t mask = model == kModelLodm ? 0x7FFFFFFFu : 0x7FFFFC00u;
        EXPECT_EQ(g.localPartitions[p].links.get() & mask, w.localPartitions[p].links.get() & mask)
            << "partition " << p;
        EXPECT_EQ(g.localPartitions[p].settings.bits(0, 10), w.localPartitions[p].settings.bits(0, 10)) << p;
      }
    }
    if (model == kModelLodm) {
      for (int u = 0; u < kUsers; ++u) {
        EXPECT_EQ(g.users[u].code.get(), w.users[u].code.get()) << "user " << u;
        EXPECT_EQ(g.users[u].partitions.get(), w.users[u].partitions.get()) << "user " << u;
        EXPECT_EQ(g.users[u].registered(), w.users[u].registered()) << "user " << u;
      }
      for (int r = 0; r < kRelays; ++r) {
        EXPECT_EQ(g.relays[r].word.bits(0, 15), w.relays[r].word.bits(0, 15)) << "relay " << r;
        EXPECT_EQ(g.relays[r].delay, w.relays[r].delay) << "relay " << r;
      }
      EXPECT_EQ(got.relayTimeLimitOn[n], want.relayTimeLimitOn[n] & 0x1F);
      EXPECT_EQ(got.relayLimit[n].get() & 0xFFFF, want.relayLimit[n].get() & 0xFFFF);
      EXPECT_EQ(got.relayGroup[n].get() & 0xFFFFFF, want.relayGroup[n].get() & 0xFFFFFF);
      EXPECT_EQ(got.autoRearmMask[n].get(), want.autoRearmMask[n].get());
      EXPECT_EQ(std::memcmp(got.autoRearmTime[n], want.autoRearmTime[n], 16), 0);
    }

    for (int d = 1; d < kSlotsPerExpander; ++d) {
      SCOPED_TRACE("device " + std::to_string(d));
      const DeviceSlot& ws = w.slots[d];
      const DeviceSlot& gs = g.slots[d];
      ASSERT_EQ(gs.present(), ws.present());
      if (!ws.present()) continue;
      EXPECT_TRUE(gs.stored());
      EXPECT_FALSE(gs.radioPending());
      EXPECT_FALSE(gs.notProgrammed());
      EXPECT_EQ(gs.type(), ws.type());
      EXPECT_EQ(gs.supervisionPeriod(), ws.supervisionPeriod());
      EXPECT_EQ(gs.supervisionOn(), ws.supervisionOn());
      EXPECT_EQ(gs.typeFlags, ws.typeFlags);
      EXPECT_EQ(gs.paramIndex(), ws.paramIndex());
      if (IsCopy(n, d)) continue;  // a copy carries no partition, variant, radio parameters or block
      EXPECT_EQ(gs.partition(), ws.partition());
      EXPECT_EQ(got.variant(n, d), want.variant(n, d));
      EXPECT_EQ(std::memcmp(gs.radioParams, ws.radioParams, 3), 0);
      if (IsControlType(ws.type())) {
        EXPECT_EQ(std::memcmp(g.controlParams[gs.paramIndex()], w.controlParams[ws.paramIndex()], 32), 0);
      }
      if (ws.type() == kTypeControlUnit) {
        EXPECT_EQ(got.tmKeyMask[n * 64 + d].get(), want.tmKeyMask[n * 64 + d].get());
      }
      if (n == 0 && d >= kFirstGlobalSlot) {
        EXPECT_EQ(std::memcmp(got.globalDeviceExtra[d - kFirstGlobalSlot],
                              want.globalDeviceExtra[d - kFirstGlobalSlot], 4),
                  0);
      }
    }
  }
}

class RoundTrip : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    BuildPopulatedSystem(*sys, LayoutFor(GetParam()));
    MarkNothingProgrammed(*sys);
    rig.messages.defaultQuestionAnswer = MessageAnswer::Yes;
    // The coordinator and its neighbour are fresh from the factory; the others
    // were programmed once over their serial line (identity and link keys in place).
    for (int n : test::kPopulatedExpanders) {
      if (n <= 1) {
        rig.AddUnit(*sys, n, UnitStart::Clean);
        continue;
      }
      sim::ExpanderUnit& unit = rig.AddUnit(*sys, n, UnitStart::Identity);
      for (const RomBlock& b : BuildExpanderImage(*sys, n, true).blocks)
        if (b.address == rom::kLinkKeys) unit.WriteRom(b.address, b.data.data(), b.size);
      sys->expander(n).setProgrammed(true);
    }
    // A radio device for every device of the system, found when it transmits.
    for (int n : test::kPopulatedExpanders) {
      for (int d = 1; d < kSlotsPerExpander; ++d) {
        const DeviceSlot& s = sys->slot(n, d);
        if (!s.present() || IsCopy(n, d)) continue;
        sim::RadioDevice device;
        device.type = static_cast<std::uint8_t>(s.type());
        device.variant = sys->variant(n, d);
        if (n == 0 && d >= kFirstGlobalSlot) {
          std::memcpy(device.identity.data(), sys->globalDeviceExtra[d - kFirstGlobalSlot], 4);
        } else {
          device.identity = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(d), 0x5A, 0xA5};
        }
        radio[{n, d}] = rig.net.AddRadioDevice(device);
      }
    }
    // The installer makes the wanted device transmit while the search waits.
    rig.host.onPump = [this] {
      if (transmitting < 0 || rig.host.text1.empty()) return;
      if (rig.host.text1.back().rfind("Поиск доступных устройств", 0) != 0) return;
      rig.net.Transmit(transmitting);
      transmitting = -1;
    };
  }

  void Expect(const OperationOutcome& out, const char* what, int n, int d = 0) {
    ASSERT_EQ(out.result, kOpOk) << what << " " << n << ":" << d << ": "
                                 << (rig.messages.shown.empty() ? "" : rig.messages.shown.back().text);
  }

  void ProgramDevice(int kind, int n, int d) {
    transmitting = radio.at({n, d});
    Expect(rig.Run(kind, *sys, n, d), "device", n, d);
    EXPECT_TRUE(sys->slot(n, d).stored());
  }

  void ProgramEverything() {
    rig.PlugIn(0);
    Expect(rig.Run(kOpProgram, *sys, 0), "expander", 0);
    rig.PlugIn(1);
    Expect(rig.Run(kOpProgram, *sys, 1), "expander", 1);
    rig.PlugIn(0);
    for (int n : {2, 3, 4, 5}) {
      ASSERT_EQ(CheckProgrammingOrder(*sys, n, rig.messages), kTopologyOk) << n;
      Expect(rig.Run(kOpProgram, *sys, n), "expander", n);
    }
    for (int n : test::kPopulatedExpanders) EXPECT_TRUE(sys->expander(n).programmed()) << n;

    for (int s = 0; s < kSystemDeviceSlots; ++s)
      if (sys->systemDevices[s].occupied())
        Expect(rig.Run(kOpProgramSystemDevice, *sys, 0, s), "system device", 0, s);

    // Devices: locally on the coordinator and its neighbour, through the coordinator elsewhere.
    for (int n : test::kPopulatedExpanders) {
      rig.PlugIn(n == 1 ? 1 : 0);
      for (int d = 1; d < kSlotsPerExpander; ++d) {
        if (!sys->slot(n, d).present() || IsCopy(n, d)) continue;
        ProgramDevice(n <= 1 ? kOpProgram : kOpProgramRemote, n, d);
      }
    }
  }

  std::unique_ptr<SystemConfig> ReadEverything() {
    // A fresh record, collected as the configuration page collects a network.
    auto fresh = std::make_unique<SystemConfig>();
    SystemRandom random(99);
    ResetSystem(*fresh, random, {});
    rig.PlugIn(0);
    fresh->expander(0).setPresent(true);
    OperationRequest req;
    req.kind = kOpReadBack;
    req.quiet = true;
    req.random = &random;
    Expect(rig.Run(req, *fresh), "read back", 0);
    for (int n = 1; n < kExpanderCount; ++n) {
      if (!fresh->expander(n).present()) continue;
      req.expander = n;
      Expect(rig.Run(req, *fresh), "read back", n);
    }
    return fresh;
  }

  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
  SimRig rig;
  std::map<std::pair<int, int>, int> radio;
  int transmitting = -1;
};

TEST_P(RoundTrip, EveryCarriedFieldComesBackEqual) {
  ProgramEverything();
  if (HasFatalFailure()) return;
  // The copies of the global devices are written into every other expander.
  for (int n : {1, 2, 3, 4, 5})
    for (int d = kFirstGlobalSlot; d < kSlotsPerExpander; ++d)
      if (sys->slot(n, d).present()) {
        EXPECT_TRUE(sys->slot(n, d).stored()) << n << ":" << d;
      }

  std::unique_ptr<SystemConfig> fresh = ReadEverything();
  if (HasFatalFailure()) return;
  ExpectCarriedFieldsEqual(*sys, *fresh);
  EXPECT_FALSE(fresh->saved());
  for (const auto& m : rig.messages.shown) EXPECT_NE(m.icon, MessageIcon::Error) << m.text;
}

// Every field of the acting devices, key fobs, keypads and control units that
// their pages edit, set to values other than the defaults on every such device
// of an expander, comes back from the hardware as it was set.
class RoundTripEdited : public RoundTrip {};

TEST_P(RoundTripEdited, ValuesOfThePagesComeBack) {
  constexpr int kEdited = 1;
  constexpr std::uint32_t kTypes = fields::TypeBit(kTypeKeyFob) | fields::TypeBit(kTypeActuator1) |
                                   fields::TypeBit(kTypeKeypad) | fields::TypeBit(kTypeActuator2) |
                                   fields::TypeBit(kTypeVoice) | fields::TypeBit(kTypeControlUnit);
  struct Edit {
    const Field* field;
    int d;
    int item;  // entry of a field with one per item (a control unit's keys), else 0
    std::uint32_t shown;
  };
  // The bytes a device field lives in: the slot, or the slot's parameter block.
  const auto bytesOf = [](SystemConfig& c, const Field& f, int d) {
    return ScopeBytes(c, f.scope, kEdited, f.scope == Scope::Slot ? d : c.slot(kEdited, d).paramIndex());
  };
  std::vector<Edit> edits;
  for (int d = 1; d < kFirstGlobalSlot; ++d) {
    const DeviceSlot& slot = sys->slot(kEdited, d);
    if (!slot.present() || (kTypes & fields::TypeBit(slot.type())) == 0) continue;
    // A control unit's keys are all registered, so that their groups stay.
    if (slot.type() == kTypeControlUnit) {
      sys->expander(kEdited).controlParams[slot.paramIndex()][30] = 0xFF;
      sys->expander(kEdited).controlParams[slot.paramIndex()][31] = 0xFF;
      sys->tmKeyMask[kEdited * kSlotsPerExpander + d].set(0xFFFF);
    }
    for (const Field* f : AllFields()) {
      if (f->scope != Scope::Slot && f->scope != Scope::ParamBlock) continue;
      if (f->alias || f->readOnly || f->mark == Mark::SaveOnly || f->types == 0) continue;
      if ((f->types & fields::TypeBit(slot.type())) == 0 || f == &fields::kSlotGlobal) continue;
      for (int k = 0; k < std::max(1, int{f->items}); ++k) {
        // The largest listed value (or the range's top) differs from every default.
        const Field at = Located(*f, 0, k);
        WriteShown(bytesOf(*sys, *f, d), at, static_cast<std::uint32_t>(f->Max()));
        edits.push_back({f, d, k, ReadShown(bytesOf(*sys, *f, d), at)});
      }
    }
  }
  ASSERT_GT(edits.size(), 20u);
  ProgramEverything();
  if (HasFatalFailure()) return;
  std::unique_ptr<SystemConfig> fresh = ReadEverything();
  if (HasFatalFailure()) return;
  ExpectCarriedFieldsEqual(*sys, *fresh);
  for (const Edit& e : edits)
    EXPECT_EQ(ReadShown(bytesOf(*fresh, *e.field, e.d), Located(*e.field, 0, e.item)), e.shown)
        << e.field->id << "[" << e.item << "] of device " << e.d;
}

// One coordinator model is enough for the devices' own values.
INSTANTIATE_TEST_SUITE_P(Lodm, RoundTripEdited, ::testing::Values(kModelLodm));

INSTANTIATE_TEST_SUITE_P(
    CoordinatorModels, RoundTrip, ::testing::Values(kModelLodm, kModelGart, kModelGart240),
    [](const ::testing::TestParamInfo<int>& info) {
      return std::string(info.param == 0 ? "Lodm" : info.param == 1 ? "TulvRs" : "Gart240");
    });

// A global device deleted from the system stops working on an expander at its
// next programming, also where its deletion was never sent.
TEST(RoundTripGlobals, ADeletedGlobalDeviceIsEmptiedAtTheNextProgramming) {
  auto sys = std::make_unique<SystemConfig>();
  BuildPopulatedSystem(*sys, LayoutFor(kModelLodm));
  SimRig rig;
  rig.AddUnit(*sys, 1, UnitStart::Programmed);
  ASSERT_EQ(rig.units[1]->RomByte(0x6180), sys->slot(1, 48).type());
  // Deleted on the coordinator and from this expander's copies in the record only.
  ResetSlot(sys->slot(0, 48), 48);
  ResetSlot(sys->slot(1, 48), 48);
  ASSERT_EQ(rig.Run(kOpProgram, *sys, 1).result, kOpOk);
  EXPECT_EQ(rig.units[1]->RomByte(0x6180), 0xFF);
  for (int i = 1; i < 8; ++i)
    EXPECT_EQ(rig.units[1]->RomByte(static_cast<std::uint16_t>(0x6180 + i)), 0) << i;
  EXPECT_EQ(rig.units[1]->RomByte(0x6190), sys->slot(1, 50).type()) << "the other copies stay";
}

// ---------------------------------------------------------------------------
// End to end: norvane-sim on a pseudo-terminal, driven by norvane-cli

using testing::ReadText;
using testing::SimProcess;
using testing::TempDir;

// Runs norvane-cli; returns its exit code (-1 when it could not run).
int RunCli(std::vector<std::string> args, const std::string& errFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  args.insert(args.begin(), testing::BuiltProgram("norvane-cli").string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  return testing::WaitForExit(pid);
}

class CliEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-sim and norvane-cli are not built";
    // A system of the coordinator alone keeps the runs short.
    BuildPopulatedSystem(*sys, LayoutFor(kModelLodm));
    SystemRandom random(5);
    for (int n = 5; n >= 1; --n) DeleteExpander(*sys, n, random, {});
    ScriptedMessagePort messages;
    ASSERT_EQ(WriteSystemFile(file, *sys, messages), kWriteSaved);
  }
  std::unique_ptr<SystemConfig> Load(const std::string& path) {
    auto record = std::make_unique<SystemConfig>();
    ScriptedMessagePort messages;
    SystemRandom random(1);
    EXPECT_TRUE(ReadSystemFile(path, *record, messages, random, {}).loaded());
    return record;
  }

  TempDir dir;
  std::string file = dir.File("system.sts");
  std::string err = dir.File("stderr.txt");
  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
};

TEST_F(CliEndToEnd, ProgramThenReadTheCoordinator) {
  SimProcess sim({"--system", file, "--clean", "--no-panel"});
  ASSERT_FALSE(sim.Path().empty());
  ASSERT_EQ(RunCli({"program", file, "--expander", "0", "--port", sim.Path()}, err), 0) << ReadText(err);
  const std::string log = ReadText(err);
  EXPECT_NE(log.find("Программирование расширителя"), std::string::npos) << log;
  EXPECT_NE(log.find("Успех операции: Программирование прошло успешно!"), std::string::npos) << log;
  auto programmed = Load(file);
  EXPECT_TRUE(programmed->expander(0).programmed());
  EXPECT_FALSE(programmed->expander(0).notProgrammed());

  ASSERT_EQ(RunCli({"read", file, "--expander", "0", "--port", sim.Path()}, err), 0) << ReadText(err);
  EXPECT_NE(ReadText(err).find("Считывание свойств прошло успешно!"), std::string::npos);
  auto read = Load(file);
  EXPECT_EQ(read->interferenceLevel, sys->interferenceLevel);
  EXPECT_EQ(read->expander(0).localPartitions[3].links.get(),
            sys->expander(0).localPartitions[3].links.get());
}

TEST_F(CliEndToEnd, CollectTheNetworkIntoAFreshFile) {
  // The simulator starts with the programming image of the system.
  SimProcess sim({"--system", file, "--no-panel"});
  ASSERT_FALSE(sim.Path().empty());
  const std::string fresh = dir.File("fresh.sts");
  ASSERT_EQ(RunCli({"new", fresh}, err), 0) << ReadText(err);
  ASSERT_EQ(RunCli({"read", fresh, "--all", "--yes", "--port", sim.Path()}, err), 0) << ReadText(err);
  EXPECT_NE(ReadText(err).find("Считывание свойств сети выполнено успешно!"), std::string::npos)
      << ReadText(err);
  auto read = Load(fresh);
  EXPECT_EQ(read->systemCode.get(), sys->systemCode.get());
  EXPECT_TRUE(read->expander(0).present());
  EXPECT_EQ(read->expander(0).model(), kModelLodm);
  for (int d = 1; d < kSlotsPerExpander; ++d)
    EXPECT_EQ(read->slot(0, d).present(), sys->slot(0, d).present()) << d;
}

// A run that fails half-way keeps in the file only what it learnt: the
// expander is marked for programming; nothing else changes.
TEST_F(CliEndToEnd, AFailedOperationKeepsOnlyTheInterruptionMark) {
  sys->expander(0).setNotProgrammed(false);
  ScriptedMessagePort quiet;
  ASSERT_EQ(WriteSystemFile(file, *sys, quiet), kWriteSaved);
  SimProcess sim({"--system", file, "--clean", "--no-panel", "--fault", "never-answers:after=12,command=3"});
  ASSERT_FALSE(sim.Path().empty());
  const auto before = Load(file);
  EXPECT_EQ(RunCli({"program", file, "--expander", "0", "--port", sim.Path()}, err), 1) << ReadText(err);
  EXPECT_NE(ReadText(err).find("Ошибка связи"), std::string::npos) << ReadText(err);
  const auto after = Load(file);
  EXPECT_TRUE(after->expander(0).notProgrammed());
  after->expander(0).setNotProgrammed(false);
  after->setSaved(before->saved());
  EXPECT_EQ(std::memcmp(after.get(), before.get(), sizeof(SystemConfig)), 0);
  // Bad arguments are refused before the port is touched.
  EXPECT_EQ(RunCli({"program", file, "--expander", "16", "--port", sim.Path()}, err), 2);
  EXPECT_EQ(RunCli({"read", file, "--expander", "0"}, err), 2);
  EXPECT_EQ(RunCli({"program", file, "--expander", "3", "--port", sim.Path()}, err), 1)
      << "not in the system";
}

}  // namespace
}  // namespace norvane
