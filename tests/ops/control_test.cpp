// Control commands through the coordinator, detector control, reading device
// states and the TouchMemory key operations, against the simulated network.
#include "ops/control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/ops_test_support.h"
#include "link/memory_map.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "sim/fault_injection.h"
#include "storage/system_file.h"

namespace norvane {
namespace {

using test::BuildPopulatedSystem;
using test::SimRig;
using test::UnitStart;

// --- Request bytes -----------------------------------------------------------------------

TEST(ControlRequestTest, BytesOfTheRemoteCommands) {
  // The expected tree address for remote requests comes from this record, and it must be non-zero
  // so it can be told apart from the coordinator's 0.
  auto sys = std::make_unique<SystemConfig>();
  BuildPopulatedSystem(*sys);
  const std::uint32_t tree3 = sys->expander(3).treeAddress();
  ASSERT_NE(tree3, 0u);

  OperationRequest req;
  req.expander = 3;
  req.device = kCommandArm;
  req.parameter = 256 + 9;  // local partition 9
  // The partition mask is spread over params[0..1] by partition bit (9 falls in params[1] as
  // 0x02), and params[2] is 1 for a local partition; kCommandArm becomes code 3.
  ControlRequest r = PartitionCommandRequest(*sys, req);
  EXPECT_EQ(r.treeAddress, tree3);
  EXPECT_EQ(r.code, 3);
  ASSERT_EQ(r.paramCount, 3);
  EXPECT_EQ(r.params[0], 0x00);
  EXPECT_EQ(r.params[1], 0x02) << "partition 9 is bit 1 of byte 5";
  EXPECT_EQ(r.params[2], 0x01);

  req.expander = 0;
  req.device = kCommandResetPartition;
  req.parameter = 2;  // global partition 3
  // On the coordinator a global partition p sets bit p of params[0] (2 gives 0x04), with tree
  // address 0 and params[2] 0; kCommandResetPartition becomes code 5.
  r = PartitionCommandRequest(*sys, req);
  EXPECT_EQ(r.treeAddress, 0u);
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.params[0], 0x04);
  EXPECT_EQ(r.params[1], 0x00);
  EXPECT_EQ(r.params[2], 0x00);

  struct Bypass {
    int device, parameter;
    std::uint8_t byte;
  } bypasses[] = {{12, 1, 0x8C}, {12, 0, 0x0C}, {0, 1, 0x80}, {63, 0, 0x3F}};
  for (const Bypass& b : bypasses) {
    req.expander = 3;
    req.device = b.device;
    req.parameter = b.parameter;
    r = BypassCommandRequest(*sys, req);
    EXPECT_EQ(r.treeAddress, tree3);
    EXPECT_EQ(r.code, 2);
    ASSERT_EQ(r.paramCount, 1);
    EXPECT_EQ(r.params[0], b.byte) << b.device << "/" << b.parameter;
  }

  req.parameter = 0x05;
  req.device = 1;
  // Group requests need no record and always carry tree address 0; the parameter is sent as is,
  // and device 1 gives 0x02 as the second byte.
  r = GroupCommandRequest(req);
  EXPECT_EQ(r.treeAddress, 0u);
  EXPECT_EQ(r.code, 0x0C);
  ASSERT_EQ(r.paramCount, 2);
  EXPECT_EQ(r.params[0], 0x05);
  EXPECT_EQ(r.params[1], 0x02);

  req.device = 3;
  // Mode requests also go out with tree address 0, code 0x0B and the device as their only
  // parameter byte.
  r = ModeCommandRequest(req);
  EXPECT_EQ(r.treeAddress, 0u);
  EXPECT_EQ(r.code, 0x0B);
  ASSERT_EQ(r.paramCount, 1);
  EXPECT_EQ(r.params[0], 0x03);
}

TEST(ControlRequestTest, DetectorControlBytesAndAllowedTimes) {
  // One control byte for each parameter 0..6; anything outside that range yields -1, which callers
  // treat as a refusal.
  const int expected[] = {0x88, 0x48, 0x08, 0x1C, 0x5C, 0x9C, 0xDC};
  for (int p = 0; p <= 6; ++p) EXPECT_EQ(DetectorControlByte(p), expected[p]) << p;
  EXPECT_EQ(DetectorControlByte(-1), -1);
  EXPECT_EQ(DetectorControlByte(7), -1);
  DeviceSlot slot{};
  // Control intervals 0..3 map to the allowed seconds 22, 42, 72 and 132.
  const int allowed[] = {22, 42, 72, 132};
  for (int i = 0; i < 4; ++i) {
    slot.setControlInterval(i);
    EXPECT_EQ(ControlUnitAllowedSeconds(slot), allowed[i]);
  }
}

// --- On the simulated network ------------------------------------------------------------

// A populated system whose coordinator, expanders 1 and 3 (3 below 1) and 2
// are programmed units; the PC is plugged into the coordinator.
class ControlTest : public ::testing::Test {
 protected:
  // The tree table is written into the coordinator after the units are added, so it knows where
  // expanders 1, 2 and 3 lie.
  void SetUp() override {
    sys_ = std::make_unique<SystemConfig>();
    BuildPopulatedSystem(*sys_);
    for (int n : {0, 1, 2, 3}) rig_.AddUnit(*sys_, n, UnitStart::Programmed);
    rig_.net.WriteCoordinatorTreeTable();
    rig_.PlugIn(0);
    // deviceStates is global and filled by state reads, so it is cleared here to stop one test's
    // values leaking into the next.
    deviceStates = {};
  }

  OperationOutcome Run(int kind, int expander, int device, int parameter, int keyData = 0) {
    OperationRequest req;
    req.kind = kind;
    req.expander = expander;
    req.device = device;
    req.parameter = parameter;
    req.keyData = keyData;
    // The request is kept in last_ and handed to the rig by reference, so tests can read back
    // fields the operation writes, such as failed and parameter.
    last_ = req;
    const OperationOutcome out = rig_.Run(last_, *sys_);
    return out;
  }

  // The first slot of expander n holding a device of `type`.
  int SlotOf(int n, int type) const { return test::FirstSlotOfType(*sys_, n, type); }

  // Serial frames that wrote RAM at `address` (payload after the address bytes).
  std::vector<std::vector<std::uint8_t>> RamWrites(std::uint16_t address) {
    std::vector<std::vector<std::uint8_t>> writes;
    for (const sim::LineExchange& ex : rig_.line.Line().Log()) {
      const auto& q = ex.request;
      // This selects frames starting 0xDA with command byte 0x02 whose big-endian address in bytes
      // 3..4 matches; the payload runs from byte 5 up to, but not including, the last byte.
      if (q.size() >= 6 && q[0] == 0xDA && q[2] == 0x02 && (q[3] << 8 | q[4]) == address)
        writes.emplace_back(q.begin() + 5, q.end() - 1);
    }
    return writes;
  }

  std::unique_ptr<SystemConfig> sys_;
  SimRig rig_;
  OperationRequest last_;
};

struct RemoteCase {
  const char* what;
  int kind;
  int expander;
  int device;
  int parameter;
  // An empty success text means the operation must show no message at all.
  std::vector<std::uint8_t> request;  // bytes 3.. of what the coordinator takes
  const char* success;
};

class RemoteCommandTest : public ControlTest, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteCommandTest, TheCoordinatorTakesTheCommand) {
  const RemoteCase& c = GetParam();
  const OperationOutcome out = Run(c.kind, c.expander, c.device, c.parameter);
  ASSERT_EQ(out.result, kOpOk) << (rig_.messages.shown.empty() ? "" : rig_.messages.shown[0].text);
  EXPECT_EQ(out.window, WindowResult::Ok);
  ASSERT_EQ(rig_.net.RemoteLog().size(), 1u);
  const auto& taken = rig_.net.RemoteLog()[0].request;
  EXPECT_EQ(taken[0], 9);
  // Group and mode commands are broadcast with tree address 0; all other commands carry the
  // target's address.
  const std::uint32_t tree = c.kind == kOpGroupCommand || c.kind == kOpModeChange || c.kind == kOpModeChange2
                                 ? 0
                                 : sys_->expander(c.expander).treeAddress();
  // The tree address is packed as value >> 2 in byte 1 and its low two bits in the top of byte 2;
  // 0x0D, for example, gives 0x03 and 0x40.
  EXPECT_EQ(taken[1], static_cast<std::uint8_t>(tree >> 2));
  EXPECT_EQ(taken[2], static_cast<std::uint8_t>((tree & 3) << 6));
  EXPECT_EQ(std::vector<std::uint8_t>(taken.begin() + 3, taken.begin() + 3 + c.request.size()), c.request);
  if (*c.success) {
    ASSERT_FALSE(rig_.messages.shown.empty());
    EXPECT_EQ(rig_.messages.shown.back().text, c.success);
    EXPECT_EQ(rig_.messages.shown.back().caption, "Успех операции");
  } else {
    EXPECT_TRUE(rig_.messages.shown.empty());
  }
  EXPECT_FALSE(rig_.link.PortOpen());
  EXPECT_EQ(last_.failed, 0);
}

// Each instance is named after its `what` field.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RemoteCommandTest,
    ::testing::Values(
        RemoteCase{"arm_local_9",
                   kOpPartitionCommand,
                   3,
                   3,
                   256 + 9,
                   {3, 0x00, 0x02, 0x01},
                   "Управление разделом прошло успешно!"},
        RemoteCase{"disarm_global_1",
                   kOpPartitionCommand,
                   0,
                   4,
                   0,
                   {4, 0x01, 0x00, 0x00},
                   "Управление разделом прошло успешно!"},
        RemoteCase{"groups_on", kOpGroupCommand, 0, 1, 0x05, {0x0C, 0x05, 0x02}, ""},
        RemoteCase{"all_groups_off", kOpGroupCommand, 0, 0, 255, {0x0C, 0xFF, 0x00}, ""},
        RemoteCase{"bypass_12", kOpBypass, 1, 12, 0, {0x02, 0x0C}, "Управление прошло успешно!"},
        RemoteCase{
            "power_control_off", kOpModeChange, 0, 1, 0, {0x0B, 0x01}, "Изменение режима прошло успешно!"},
        RemoteCase{"levels_on", kOpModeChange2, 0, 2, 0, {0x0B, 0x02}, "Изменение режима прошло успешно!"}),
    [](const ::testing::TestParamInfo<RemoteCase>& info) { return std::string(info.param.what); });

TEST_F(ControlTest, CommandsReachTheUnits) {
  ASSERT_EQ(Run(kOpPartitionCommand, 3, kCommandArm, 256 + 9).result, kOpOk);
  // After each batch, simulated time moves on one second and the network runs up to it, so the
  // units apply what they were sent before their state is checked.
  rig_.clock.SleepMs(1000);
  rig_.net.RunUntil(rig_.clock.NowUs());
  EXPECT_TRUE(rig_.units[3]->PartitionWord(sim::PartitionTable::Armed) & (1u << 9));

  ASSERT_EQ(Run(kOpBypass, 1, 12, 0).result, kOpOk);
  ASSERT_EQ(Run(kOpGroupCommand, 0, 1, 0x81).result, kOpOk);
  ASSERT_EQ(Run(kOpModeChange, 0, 1, 0).result, kOpOk);
  rig_.clock.SleepMs(1000);
  rig_.net.RunUntil(rig_.clock.NowUs());
  EXPECT_EQ(rig_.units[1]->BypassedDevices(), std::uint64_t{1} << 12);
  for (int n : {0, 1, 3}) {
    // Group 0x81 shows in RAM byte 0x004D and mode 1 in bit 0x20 of byte 0x0008, checked on units
    // 0, 1 and 3.
    EXPECT_EQ(rig_.units[n]->RamByte(0x004D) & 0x81, 0x81) << n;
    EXPECT_TRUE(rig_.units[n]->RamByte(0x0008) & 0x20) << n;
  }
}

TEST_F(ControlTest, RemoteCommandRefusals) {
  // Connected to an expander other than the coordinator: the identity check refuses.
  rig_.PlugIn(1);
  OperationOutcome out = Run(kOpModeChange, 0, 1, 0);
  EXPECT_EQ(out.result, kOpTransferFailed);
  EXPECT_EQ(out.window, WindowResult::Cancel);
  EXPECT_EQ(last_.failed, 1);
  EXPECT_TRUE(rig_.Showed("должен быть \nкоординатором радиосети"));
  EXPECT_TRUE(rig_.net.RemoteLog().empty());

  // A target off link: refused before anything is sent.
  rig_.PlugIn(0);
  // The coordinator sees expander 3 off link, so the command is refused before sending and the
  // result is kOpRefused.
  rig_.net.SetOnAir(*rig_.units[3], false);
  out = Run(kOpPartitionCommand, 3, kCommandDisarm, 256 + 1);
  EXPECT_EQ(out.result, kOpRefused);
  EXPECT_TRUE(rig_.Showed("Расширитель 3 не находится на связи с КР (РР 0)!"));
  EXPECT_TRUE(rig_.net.RemoteLog().empty());

  // The coordinator does not take the command.
  rig_.net.SetOnAir(*rig_.units[3], true);
  // The coordinator refuses the command; the operation must still close the port.
  sim::FaultRule notTaken;
  notTaken.mode = sim::FaultMode::RemoteNotTaken;
  rig_.net.Faults().Add(notTaken);
  out = Run(kOpBypass, 3, 5, 1);
  EXPECT_EQ(out.result, kOpNotTaken);
  EXPECT_EQ(rig_.messages.shown.back().text, "Расширитель не выполняет отправленную команду");
  EXPECT_FALSE(rig_.link.PortOpen());

  // A partition command with a code that is no partition command: nothing goes out.
  rig_.net.Faults().Clear();
  // An unchanged frame count shows that code 0x0A was turned down before any transaction started.
  const int frames = rig_.line.Line().FramesReceived();
  out = Run(kOpPartitionCommand, 0, 0x0A, 0);
  EXPECT_EQ(out.result, kOpNotTaken);
  EXPECT_EQ(rig_.line.Line().FramesReceived(), frames);
}

TEST_F(ControlTest, RemoteCommandWithTheLineLost) {
  sim::FaultRule mute;
  mute.mode = sim::FaultMode::NeverAnswers;
  mute.after = 4;  // link test, login, model byte, identity; then the command is lost
  rig_.net.Faults().Add(mute);
  const OperationOutcome out = Run(kOpGroupCommand, 0, 1, 1);
  EXPECT_NE(out.result, kOpOk);
  EXPECT_EQ(out.window, WindowResult::Cancel);
  EXPECT_FALSE(rig_.link.PortOpen());
  // No information icon means no success message was shown after the line went quiet.
  for (const auto& m : rig_.messages.shown) EXPECT_NE(m.icon, MessageIcon::Information) << m.text;
}

// --- Detector control ---------------------------------------------------------------------

TEST_F(ControlTest, DetectorControlLocally) {
  rig_.PlugIn(1);
  const int d = SlotOf(1, kTypeInfrared);
  ASSERT_GT(d, 0);
  // Marked saved first, so the test can show that storing the new mode marks the record unsaved.
  sys_->setSaved(true);
  const OperationOutcome out = Run(kOpDetectorControl, 1, d, 4);
  ASSERT_EQ(out.result, kOpOk);
  EXPECT_EQ(out.window, WindowResult::Ok);
  // The control byte lands in RAM at 0x0240 + device; parameter 4 gives 0x5C, entry 4 of the table
  // tested above.
  const auto writes = RamWrites(static_cast<std::uint16_t>(0x0240 + d));
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], std::vector<std::uint8_t>{0x5C});
  // The top two bits of radioParams[0] keep the mode; parameter 4 stores 1 here, and the
  // command-line test stores 2 for parameter 5.
  EXPECT_EQ(sys_->slot(1, d).radioParams[0] >> 6, 1) << "the new mode is stored";
  EXPECT_FALSE(sys_->saved());
  EXPECT_EQ(rig_.messages.shown.back().text, "Управление прошло успешно!");
  EXPECT_TRUE(rig_.host.ShowedText1("Передача информации"));
}

TEST_F(ControlTest, DetectorControlThroughTheCoordinator) {
  const int d = SlotOf(3, kTypeFireDetector);
  ASSERT_GT(d, 0);
  const OperationOutcome out = Run(kOpDetectorControl, 3, d, 0);
  ASSERT_EQ(out.result, kOpOk);
  ASSERT_EQ(rig_.net.RemoteLog().size(), 1u);
  const auto& q = rig_.net.RemoteLog()[0].request;
  EXPECT_EQ(q[0], 0x0A);
  // Offset 0x40 + d combined with high nibble 2 in q[4] makes 0x240 + d, the same RAM address that
  // is written locally; q[5] 0x88 is the byte for parameter 0.
  EXPECT_EQ(q[3], static_cast<std::uint8_t>(0x40 + d));
  EXPECT_EQ(q[4], 0x12) << "RAM, offset high nibble 2, one byte";
  EXPECT_EQ(q[5], 0x88);
  EXPECT_TRUE(rig_.host.ShowedText1("Передача удалённой информации: 100%"));
}

TEST_F(ControlTest, DetectorControlRefusals) {
  // Parameter outside 0..6.
  OperationOutcome out = Run(kOpDetectorControl, 0, 3, 7);
  EXPECT_EQ(out.result, kOpBadParameter);
  EXPECT_TRUE(RamWrites(0x0243).empty());

  // Connected to expander 1, target 3.
  rig_.PlugIn(1);
  // Expander 1 is neither the target nor the coordinator, so the operation is refused with an
  // error naming both expanders.
  out = Run(kOpDetectorControl, 3, 2, 1);
  EXPECT_EQ(out.result, kOpTransferFailed);
  EXPECT_EQ(rig_.messages.shown.back().text,
            "Компьютер должен быть подключен к РР 3 или к КР(РР0)\nдля проведения удалённого "
            "управления.\nВместо этого компьютер подключён к РР 1");
  EXPECT_EQ(rig_.messages.shown.back().caption, "Ошибка");

  // Device 0: closed at once without any transaction.
  const int frames = rig_.line.Line().FramesReceived();
  out = Run(kOpDetectorControl, 1, 0, 1);
  EXPECT_EQ(out.window, WindowResult::Cancel);
  EXPECT_EQ(rig_.line.Line().FramesReceived(), frames);
}

TEST_F(ControlTest, TargetCodeFirstThenTheCoordinators) {
  // Expander 3 has a code of its own; the PC is plugged into the coordinator.
  const std::uint8_t code[4] = {0x24, 0x68, sys_->expander(3).accessCode[2], sys_->expander(3).accessCode[3]};
  std::memcpy(sys_->expander(3).accessCode, code, 4);
  const OperationOutcome out = Run(kOpDetectorControl, 3, SlotOf(3, kTypeInfrared), 2);
  ASSERT_EQ(out.result, kOpOk);
  EXPECT_TRUE(rig_.Showed("Неверный код доступа!"));
  EXPECT_EQ(rig_.net.RemoteLog().size(), 1u);

  // Plugged into expander 3 itself, its own code logs in at once.
  rig_.units[3]->SetCode({code[0], code[1], code[2], code[3]});
  rig_.PlugIn(3);
  const std::size_t shown = rig_.messages.shown.size();
  ASSERT_EQ(Run(kOpDetectorControl, 3, SlotOf(3, kTypeInfrared), 2).result, kOpOk);
  EXPECT_EQ(rig_.messages.shown.size(), shown + 1) << "only the success text";
}

// --- Device states --------------------------------------------------------------------------

TEST_F(ControlTest, StatesOfTheConnectedExpander) {
  rig_.PlugIn(1);
  // d * 3 + 1 gives each slot a distinct value that fits in a byte; the largest, for slot 63, is
  // 190.
  for (int d = 0; d < 64; ++d) rig_.units[1]->SetDeviceState(d, static_cast<std::uint8_t>(d * 3 + 1));
  // The whole connected expander is read locally, so all 64 states arrive whatever the partition.
  const OperationOutcome out = Run(kOpReadExpanderState, 1, 0, 5);
  ASSERT_EQ(out.result, kOpOk);
  EXPECT_EQ(out.window, WindowResult::Ok);
  for (int d = 0; d < 64; ++d) EXPECT_EQ(deviceStates[1][d], d * 3 + 1) << d;
  EXPECT_TRUE(rig_.messages.shown.empty()) << "kind 17 shows no text";
  EXPECT_TRUE(rig_.host.ShowedText1("Считывание состояния: 100%"));
}

// Partition 12 of expander 3 gets devices at 2 and 20 (20 not stored) and
// 33; partition 13 none.
void ArrangePartitions(SystemConfig& sys) {
  // Every device in partition 12 or 13 moves to 11 first, so afterwards only the slots set below
  // belong to 12 and partition 13 is empty.
  ExpanderConfig& e = sys.expander(3);
  for (int d = 1; d < kSlotsPerExpander; ++d)
    if (e.slots[d].partition() == 12 || e.slots[d].partition() == 13) e.slots[d].setPartition(11);
  for (int d : {20, 33}) {
    // Slots 20 and 33 become copies of slot 2, with the slot number written into head bits 0..5.
    e.slots[d] = e.slots[2];
    e.slots[d].head.setBits(0, 6, static_cast<std::uint32_t>(d));
  }
  e.slots[2].setPartition(12);
  e.slots[20].setPartition(12);
  e.slots[20].setStored(false);
  e.slots[33].setPartition(12);
  ASSERT_TRUE(e.slots[2].present() && e.slots[2].stored());
}

TEST_F(ControlTest, RemoteStatesOnlyForGroupsWithStoredDevicesOfThePartition) {
  ArrangePartitions(*sys_);
  for (int d = 0; d < 64; ++d) rig_.units[3]->SetDeviceState(d, static_cast<std::uint8_t>(0x80 | d));
  // Prefilled with 0xEE so the test can see which states a read actually overwrote.
  for (auto& b : deviceStates[3]) b = 0xEE;

  ASSERT_EQ(Run(kOpReadExpanderState, 3, 0, 12).result, kOpOk);
  std::vector<int> offsets;
  for (const auto& rec : rig_.net.RemoteLog()) {
    EXPECT_EQ(rec.request[3], 1) << "remote reads only";
    // The offset's low byte is request[4] and its high bits are the low nibble of request[5].
    offsets.push_back(rec.request[4] | (rec.request[5] & 0x0F) << 8);
  }
  // Reads go in groups of eight devices at 0x200 plus the group's first device: device 2 gives
  // 0x200 and device 33 gives 0x220, while group 16..23 is skipped because device 20 is not
  // stored.
  EXPECT_EQ(offsets, (std::vector<int>{0x200, 0x220}));
  for (int d = 0; d < 64; ++d) {
    const bool read = d < 8 || (d >= 32 && d < 40);
    EXPECT_EQ(deviceStates[3][d], read ? (0x80 | d) : 0xEE) << d;
  }
  // With two groups to read, progress reports 50% after the first and 100% after the second.
  EXPECT_TRUE(rig_.host.ShowedText1("Считывание удалённой информации: 50%"));
  EXPECT_TRUE(rig_.host.ShowedText1("Считывание удалённой информации: 100%"));

  // A partition without stored devices needs no remote read at all.
  const std::size_t before = rig_.net.RemoteLog().size();
  ASSERT_EQ(Run(kOpReadExpanderState, 3, 0, 13).result, kOpOk);
  EXPECT_EQ(rig_.net.RemoteLog().size(), before);
}

TEST_F(ControlTest, RemoteStatesWithoutAnAnswer) {
  sim::FaultRule lost;
  lost.mode = sim::FaultMode::RemoteLost;
  rig_.net.Faults().Add(lost);
  const OperationOutcome out = Run(kOpReadExpanderState, 3, 0, sys_->slot(3, 1).partition());
  EXPECT_EQ(out.result, kOpTransferFailed);
  EXPECT_TRUE(rig_.Showed("Нет ответа от удалённого расширителя"));
  // With no remote answer, the read gives up only after at least 60 seconds of simulated time.
  EXPECT_GE(rig_.clock.NowMs(), 60'000);
  EXPECT_FALSE(rig_.link.PortOpen());
}

TEST_F(ControlTest, RemoteStatesCancelledBetweenGroups) {
  ArrangePartitions(*sys_);
  for (auto& b : deviceStates[3]) b = 0xEE;
  // Cancelling at 50% stops the read before the second group, and no message is shown.
  rig_.host.CancelOnText1("Считывание удалённой информации: 50%");
  const OperationOutcome out = Run(kOpReadExpanderState, 3, 0, 12);
  EXPECT_EQ(out.result, kOpTransferFailed);
  EXPECT_EQ(out.window, WindowResult::Cancel);
  EXPECT_TRUE(rig_.messages.shown.empty());
  EXPECT_FALSE(rig_.link.PortOpen());
  EXPECT_EQ(deviceStates[3][33], 0xEE) << "the second group was not read";
}

// --- TouchMemory keys -------------------------------------------------------------------------

class KeyTest : public ControlTest {
 protected:
  // The group byte of key k (1..16) in the unit's control block, as the unit keeps it.
  std::uint8_t GroupByte(int n, int d, int k) {
    const int index = sys_->slot(n, d).paramIndex();
    return rig_.units[n]->RomByte(static_cast<std::uint16_t>(0x621A + 32 * index + (k - 1) / 4));
  }
};

TEST_F(KeyTest, RegisterAndDeleteAKeyLocallyAndRemotely) {
  // The same key run is done locally, plugged into expander 1, and then through the coordinator.
  for (int connected : {1, 0}) {
    SCOPED_TRACE(connected == 1 ? "local" : "through the coordinator");
    rig_.PlugIn(connected);
    const int d = SlotOf(1, kTypeControlUnit);
    ASSERT_GT(d, 0);
    // Key 7 in group code 2: bits 12..13 of the key data.
    OperationOutcome out = Run(kOpRegisterKeys, 1, d, kKeyAdd + 7, 2 << 12);
    ASSERT_EQ(out.result, kOpOk) << (rig_.messages.shown.empty() ? "" : rig_.messages.shown.back().text);
    EXPECT_EQ(out.window, WindowResult::Ok);
    EXPECT_EQ(rig_.messages.shown.back().text, "Конфигурирование прошло успешно!");
    EXPECT_EQ((GroupByte(1, d, 7) >> 4) & 3, 2);
    EXPECT_TRUE(rig_.host.ShowedText1("Поднесите ключ TM"));
    EXPECT_TRUE(rig_.host.ShowedText1(connected ? "Передача команды" : "Удалённая передача команды:"));

    // Deleting key 7 must clear its two group bits back to 0.
    out = Run(kOpRegisterKeys, 1, d, kKeyDelete + 7);
    ASSERT_EQ(out.result, kOpOk);
    EXPECT_EQ((GroupByte(1, d, 7) >> 4) & 3, 0);
    EXPECT_FALSE(rig_.link.PortOpen());
  }
}

// No control unit answers from an infrared slot, so the wait runs out between 100 and 110 seconds
// of simulated time.
TEST_F(KeyTest, AUnitThatNeverReportsFailsAfter100Seconds) {
  rig_.PlugIn(1);
  const int d = SlotOf(1, kTypeInfrared);  // no control unit there: nothing is logged
  const std::int64_t start = rig_.clock.NowMs();
  const OperationOutcome out = Run(kOpRegisterKeys, 1, d, kKeyAdd + 1, 0);
  EXPECT_EQ(out.result, kOpTransferFailed);
  EXPECT_EQ(out.window, WindowResult::Cancel);
  EXPECT_EQ(rig_.messages.shown.back().text,
            "Добавление ключа TM в ЖАРМ-Р " + std::to_string(d) + " не было выполнено!");
  EXPECT_GE(rig_.clock.NowMs() - start, 100'000);
  EXPECT_LT(rig_.clock.NowMs() - start, 110'000);
  EXPECT_TRUE(rig_.host.ShowedText1("Ожидание выполнения команды"));
}

TEST_F(KeyTest, CancelWhileWaiting) {
  rig_.PlugIn(1);
  const int d = SlotOf(1, kTypeInfrared);
  // The cancel fires 20 pumps after the waiting text first appears; the run must then be ended on
  // the unit, with the port closed and no message shown.
  rig_.host.CancelOnText1("Ожидание выполнения команды", 1, 20);
  const std::int64_t start = rig_.clock.NowMs();
  const OperationOutcome out = Run(kOpRegisterKeys, 1, d, kKeyDelete, 0);
  EXPECT_EQ(out.result, kOpTransferFailed);
  EXPECT_LT(rig_.clock.NowMs() - start, 20'000);
  EXPECT_TRUE(rig_.messages.shown.empty());
  EXPECT_TRUE(rig_.host.ShowedText1("Завершение программирования")) << "the run is ended on the unit";
  EXPECT_FALSE(rig_.link.PortOpen());
}

TEST_F(KeyTest, ParametersThatAreNoKeyCommand) {
  const int frames = rig_.line.Line().FramesReceived();
  // None of these parameters is accepted as a key command; each is refused as kOpNotTaken before
  // any frame is sent.
  for (int p : {0xC0, 0xC0 + 17, 0x35, 0xE0 + 20, 0x1C1}) {
    EXPECT_EQ(Run(kOpRegisterKeys, 1, 5, p).result, kOpNotTaken) << p;
  }
  EXPECT_EQ(rig_.line.Line().FramesReceived(), frames);
}

TEST_F(KeyTest, ReadTheUnitsKeys) {
  for (int connected : {1, 0}) {
    SCOPED_TRACE(connected);
    rig_.PlugIn(connected);
    const int d = SlotOf(1, kTypeControlUnit);
    // Keys 1 and 3 (mask 0b101): byte 1 carries them from bit 1 on.
    rig_.units[1]->SetControlUnitAnswer(d, {0x0A, 0x00, 0x00});
    OperationOutcome out = Run(kOpReadControlUnit, 1, d, 0);
    ASSERT_EQ(out.result, kOpOk);
    EXPECT_EQ(last_.parameter, 0b101);
    EXPECT_EQ(rig_.messages.shown.back().text, "Конфигурирование прошло успешно!");
    rig_.units[1]->SetControlUnitAnswer(d, {0x01, 0x02, 0x01});
    out = Run(kOpReadControlUnit, 1, d, 0);
    ASSERT_EQ(out.result, kOpOk);
    EXPECT_EQ(last_.parameter, (0x0102 * 128) + 0);
  }
}

TEST_F(KeyTest, ReadingAUnitThatDoesNotAnswerEndsWithCancel) {
  rig_.PlugIn(1);
  // The cancel fires while waiting for the unit's answer; the run is still ended on the unit and
  // the port closed.
  rig_.host.CancelOnText1("Ожидание ответа от ЖАРМ-Р", 1, 30);
  const OperationOutcome out = Run(kOpReadControlUnit, 1, SlotOf(1, kTypeInfrared), 0);
  EXPECT_EQ(out.result, kOpTransferFailed);
  EXPECT_EQ(out.window, WindowResult::Cancel);
  EXPECT_TRUE(rig_.messages.shown.empty());
  EXPECT_TRUE(rig_.host.ShowedText1("Завершение программирования")) << "the run is ended on the unit";
  EXPECT_FALSE(rig_.link.PortOpen());
}

TEST_F(KeyTest, KeysFromAnotherExpanderAreRefused) {
  // With the PC on expander 3, keys of expander 1 are refused, since the PC is neither on that
  // expander nor on the coordinator.
  rig_.PlugIn(3);
  const OperationOutcome out = Run(kOpRegisterKeys, 1, SlotOf(1, kTypeControlUnit), kKeyAdd + 1);
  EXPECT_EQ(out.result, kOpTransferFailed);
  EXPECT_EQ(
      rig_.messages.shown.back().text,
      "Компьютер должен быть подключен к РР 1 или к КР(РР0)\nдля проведения удалённого программирования "
      "ключей.\nВместо этого компьютер подключён к РР 3");
}

// --- End to end: norvane-cli control against norvane-sim on a pseudo-terminal -------------

namespace fs = std::filesystem;

class ControlCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These end-to-end tests need both programs built and are skipped otherwise.
    if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-cli and norvane-sim are not built";
  }

  void StartSim() { ASSERT_TRUE(e2e_.StartSim({"--system", file_})) << "norvane-sim did not start"; }

  // norvane-cli control FILE ARGS --port TTY; its output (both streams) goes into out_.
  int Control(std::vector<std::string> args) {
    // Each call runs "control" on the shared system file with the given arguments; the exit code
    // is returned and the output kept in out_.
    args.insert(args.begin(), {"control", file_});
    const int code = e2e_.Cli(args);
    out_ = e2e_.output;
    return code;
  }

  testing::CliOnSim e2e_{"norvane-control-e2e"};
  std::string file_ = e2e_.File("system.sts");
  std::string out_;
};

TEST_F(ControlCliTest, CommandsAndTheirArguments) {
  auto sys = std::make_unique<SystemConfig>();
  BuildPopulatedSystem(*sys);
  ScriptedMessagePort quiet;
  // The file is written before the simulator starts from it, so the simulated units match the
  // record.
  ASSERT_EQ(WriteSystemFile(file_, *sys, quiet), kWriteSaved);
  StartSim();
  // The file's time stamp is kept, to show that commands which change nothing leave the file
  // unwritten.
  const auto written = fs::last_write_time(file_);

  // Parameter 258 is 256 + 2, local partition 2 of expander 1; device 3 is the code used for
  // arming in the remote cases above.
  ASSERT_EQ(Control({"--kind", "4", "--expander", "1", "--device", "3", "--parameter", "258"}), 0) << out_;
  EXPECT_NE(out_.find("Управление разделом прошло успешно!"), std::string::npos) << out_;
  ASSERT_EQ(Control({"--kind", "20", "--device", "1", "--parameter", "3"}), 0) << out_;
  ASSERT_EQ(Control({"--kind", "11", "--device", "2"}), 0) << out_;
  EXPECT_EQ(fs::last_write_time(file_), written) << "commands that change nothing leave the file";

  ASSERT_EQ(Control({"--kind", "17", "--expander", "0", "--parameter",
                     std::to_string(sys->slot(0, 1).partition())}),
            0)
      << out_;
  // The state listing prints one line per device, from " 0: " through at least "56: ".
  EXPECT_NE(out_.find(" 0: "), std::string::npos) << out_;
  EXPECT_NE(out_.find("56: "), std::string::npos) << out_;

  const int d = test::FirstSlotOfType(*sys, 1, kTypeGlassBreak);
  ASSERT_GT(d, 0);
  ASSERT_EQ(Control({"--kind", "9", "--expander", "1", "--device", std::to_string(d), "--parameter", "5"}), 0)
      << out_;
  auto back = std::make_unique<SystemConfig>();
  SystemRandom random;
  // Reading the file back shows that detector control with parameter 5 kept the new mode, 2, in
  // the file.
  ASSERT_TRUE(ReadSystemFile(file_, *back, quiet, random, NewSystemOptions{}).loaded());
  EXPECT_EQ(back->slot(1, d).radioParams[0] >> 6, 2) << "the new mode is kept in the file";

  // Arguments the command line refuses before anything is sent.
  EXPECT_EQ(Control({"--kind", "6"}), 2) << out_;
  EXPECT_EQ(Control({"--kind", "4", "--expander", "1", "--device", "10", "--parameter", "257"}), 2) << out_;
  EXPECT_EQ(Control({"--kind", "4", "--expander", "1", "--device", "3", "--parameter", "2"}), 2) << out_;
  EXPECT_EQ(Control({"--kind", "9", "--expander", "1", "--device", std::to_string(d), "--parameter", "7"}), 2)
      << out_;
  EXPECT_EQ(Control({"--kind", "14", "--expander", "9", "--device", "3", "--parameter", "1"}), 2) << out_;
}

}  // namespace
}  // namespace norvane
