// Clearing an expander (kind 3) with its access-code reset, and restarting
// expanders (kind 6), in process against the simulated network.
#include "ops/clear_restart.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ops_test_support.h"
#include "link/memory_map.h"
#include "model/system_model.h"

namespace norvane {
namespace {

using test::SimRig;
using test::UnitStart;

using test::RequestLog;

// Each test gets a populated record with one simulated unit for every populated expander, started
// as programmed, and a log of the requests on the link.
class ClearTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*sys);
    // Tests that need a unit started differently, or a separate record, build their own SimRig
    // instead of using this one.
    for (int n : test::kPopulatedExpanders) rig.AddUnit(*sys, n, UnitStart::Programmed);
    rig.link.SetLogSink(&log);
  }

  // This dereferences rig.units[n], so it only works for expander numbers a unit was added for.
  sim::ExpanderUnit& Unit(int n) { return *rig.units[n]; }

  // The record's bytes, to show that a run left them alone.
  std::vector<std::uint8_t> Snapshot() const { return {sys->bytes(), sys->bytes() + sizeof(SystemConfig)}; }

  std::unique_ptr<SystemConfig> sys;
  SimRig rig;
  RequestLog log;
};

TEST(EmptyImageTest, LayoutOfTheClearedMemory) {
  const EmptyImage lodm = BuildEmptyImage(kModelLodm);
  const EmptyImage gart = BuildEmptyImage(kModelGart);
  // Identity byte 7 depends on the model: 0x08 for kModelLodm and 0x0C for kModelGart.
  EXPECT_EQ(lodm[0], 0xFF);
  EXPECT_EQ(lodm[1], 0x00);
  EXPECT_EQ(lodm[7], 0x08);
  EXPECT_EQ(gart[7], 0x0C);
  // Each 8-byte entry from 1 to 63 starts with 0xFF.
  for (int d = 1; d < 64; ++d) EXPECT_EQ(lodm[8 * d], 0xFF) << d;
  // Partition p arms only itself; the interference criterion is 40 / 10 s.
  EXPECT_EQ(lodm[0x642], 0x01);
  // Partition entries are four bytes apart. Partition 0 holds the bytes 01 00, a mask of 0x0001.
  // Partition 9 holds 00 02, a mask of 0x0200, which is bit 9.
  EXPECT_EQ(lodm[0x643], 0x00);
  EXPECT_EQ(lodm[0x642 + 4 * 9], 0x00);
  EXPECT_EQ(lodm[0x643 + 4 * 9], 0x02);
  EXPECT_EQ(lodm[0x7A4], 40);
  EXPECT_EQ(lodm[0x7A5], 10);
  EXPECT_EQ(lodm[0x7FF], 0x00);
  // Everything from 0x800 to the end of the image is 0xFF.
  for (int i = 0x800; i < kEmptyImageSize; ++i) ASSERT_EQ(lodm[i], 0xFF) << i;
  EXPECT_EQ(lodm[0x640], 0x00);

  // These model bytes are the same ones AddressTablesOnlyForTheirModels uses on a live unit: 0x11
  // and 0x53 have no tables, while 0x21, 0x35, 0x47 and 0x63 have them.
  EXPECT_FALSE(HasAddressTables(0x11));
  EXPECT_TRUE(HasAddressTables(0x21));
  EXPECT_TRUE(HasAddressTables(0x35));
  EXPECT_TRUE(HasAddressTables(0x47));
  EXPECT_FALSE(HasAddressTables(0x53));
  EXPECT_TRUE(HasAddressTables(0x63));
}

TEST(ClearingUtilityTest, CodeTextAndFactoryBytes) {
  auto temp = std::make_unique<SystemConfig>();
  // The temporary record is filled with 0x5A so that every field PrepareClearingConfig sets
  // becomes visible.
  std::memset(temp->bytes(), 0x5A, sizeof(SystemConfig));
  const auto factory = FactoryAccessCode();
  // The text "12ab" fills the first two code bytes with 0x12 and 0xAB, and the last two come from
  // the factory code. It also clears the pending code change and zeroes the system code and the
  // model.
  ASSERT_TRUE(PrepareClearingConfig(*temp, "12ab"));
  EXPECT_EQ(temp->expander(0).accessCode[0], 0x12);
  EXPECT_EQ(temp->expander(0).accessCode[1], 0xAB);
  EXPECT_EQ(temp->expander(0).accessCode[2], factory[2]);
  EXPECT_EQ(temp->expander(0).accessCode[3], factory[3]);
  EXPECT_FALSE(temp->expander(0).codeChangePending());
  EXPECT_EQ(temp->systemCode.get(), 0);
  EXPECT_EQ(temp->expander(0).model(), 0);

  // Empty text gives the full factory code.
  ASSERT_TRUE(PrepareClearingConfig(*temp, ""));
  EXPECT_EQ(std::memcmp(temp->expander(0).accessCode, factory.data(), 4), 0);
  // Five digits, a non-hex digit, a leading space and a minus sign are each rejected.
  for (const char* bad : {"12345", "12g4", " 12", "-1"})
    EXPECT_FALSE(PrepareClearingConfig(*temp, bad)) << bad;
}

TEST_F(ClearTest, ClearsTheRequestedExpanderAndResetsItsCode) {
  const int n = 2;  // a ГАРТ: its model byte has the address tables
  // PlugIn puts this unit on the line the operation connects to.
  rig.PlugIn(n);
  // The custom code replaces only the first two bytes and keeps the last two. It is set in both
  // the record and the unit, so the login succeeds with it.
  AccessCode custom{0x47, 0x11, 0, 0};
  std::memcpy(custom.data() + 2, sys->expander(n).accessCode + 2, 2);
  std::memcpy(sys->expander(n).accessCode, custom.data(), 4);
  Unit(n).SetCode(custom);
  rig.messages.defaultQuestionAnswer = MessageAnswer::Yes;
  // The run must add exactly one restart to this count.
  const int restartsBefore = Unit(n).Stats().restarts;

  const OperationOutcome out = rig.Run(kOpClear, *sys, n);
  ASSERT_EQ(out.result, kOpOk);
  EXPECT_EQ(out.window, WindowResult::Ok);
  EXPECT_TRUE(rig.Showed("Очистка расширителя прошла успешно!"));
  EXPECT_TRUE(rig.Showed("Вы действительно хотите очистить расширитель,\nкоторый ранее имел номер 2?"));
  EXPECT_FALSE(rig.Showed("принадлежит другой системе"));

  // The unit: clean, empty image, tables erased, factory code, restarted.
  EXPECT_TRUE(Unit(n).IsClean());
  const EmptyImage image = BuildEmptyImage(sys->expander(n).model());
  EXPECT_EQ(std::memcmp(Unit(n).RomImage().data(), image.data(), image.size()), 0);
  // The address tables from 0x78C0 to 0x7ABF are erased to 0xFF, and the range from 0x7600 to
  // 0x77FF reads 0x00.
  for (int a = 0x78C0; a < 0x7AC0; ++a) ASSERT_EQ(Unit(n).RomByte(static_cast<std::uint16_t>(a)), 0xFF) << a;
  for (int a = 0x7600; a < 0x7800; ++a) ASSERT_EQ(Unit(n).RomByte(static_cast<std::uint16_t>(a)), 0x00) << a;
  EXPECT_EQ(Unit(n).Code(), sim::FactoryAccessCode());
  EXPECT_EQ(Unit(n).Stats().restarts, restartsBefore + 1);

  // The identity block is the last block written.
  const std::vector<int> writes = log.RomWrites();
  // The writes are 63 memory blocks, 8 address-table blocks, 16 partition-table blocks and the
  // identity block, 88 in total. The first write is at 0x6040, which is 0x40 past the identity
  // block at 0x6000.
  ASSERT_EQ(writes.size(), 63u + 8u + 16u + 1u);
  EXPECT_EQ(writes.back(), 0x6000);
  EXPECT_EQ(writes.front(), 0x6040);

  // The record: factory code, marks for programming everything again.
  const auto factory = FactoryAccessCode();
  EXPECT_EQ(std::memcmp(sys->expander(n).accessCode, factory.data(), 4), 0);
  EXPECT_FALSE(sys->expander(n).codeChangePending());
  // The expander stays programmed, and every present slot is marked for both radio and memory
  // programming.
  EXPECT_TRUE(sys->expander(n).programmed());
  EXPECT_FALSE(sys->saved());
  for (int d = 1; d < kSlotsPerExpander; ++d) {
    const DeviceSlot& s = sys->slot(n, d);
    if (!s.present()) continue;
    EXPECT_TRUE(s.radioPending()) << d;
    EXPECT_TRUE(s.notProgrammed()) << d;
  }

  // A cleared expander is refused by a second clearing.
  rig.messages.shown.clear();
  // The second run finds the unit clean and refuses without clearing.
  const OperationOutcome again = rig.Run(kOpClear, *sys, n);
  EXPECT_EQ(again.result, kOpRefused);
  EXPECT_TRUE(rig.Showed("Расширитель чист. \nПредварительно следует его запрограммировать."));
}

TEST_F(ClearTest, AddressTablesOnlyForTheirModels) {
  struct Case {
    std::uint8_t modelByte;
    bool tables;
  } cases[] = {{0x11, false}, {0x21, true}, {0x53, false}, {0x63, true}};
  for (const Case& c : cases) {
    SimRig local;
    // The model byte is set in the record before the unit is added from it.
    sys->modelBytes[1] = c.modelByte;
    sim::ExpanderUnit& unit = local.AddUnit(*sys, 1, UnitStart::Identity);
    local.PlugIn(1);
    std::vector<std::uint8_t> pattern(512, 0x5A);
    // A 0x5A pattern covers the 512 bytes from 0x78C0 to 0x7ABF, so an erased table reads 0xFF and
    // an untouched one keeps 0x5A.
    unit.WriteRom(0x78C0, pattern.data(), pattern.size());
    local.messages.defaultQuestionAnswer = MessageAnswer::Yes;
    ASSERT_EQ(local.Run(kOpClear, *sys, 1).result, kOpOk) << int(c.modelByte);
    EXPECT_EQ(unit.RomByte(0x78C0), c.tables ? 0xFF : 0x5A) << int(c.modelByte);
    EXPECT_EQ(unit.RomByte(0x7ABF), c.tables ? 0xFF : 0x5A) << int(c.modelByte);
    EXPECT_EQ(local.host.ShowedText1("Очистка таблицы адресов"), c.tables);
  }
}

TEST_F(ClearTest, ModelOfTheConfiguredExpanderInIdentityByte7) {
  ASSERT_EQ(sys->expander(3).model(), kModelGart);
  rig.PlugIn(3);
  rig.messages.defaultQuestionAnswer = MessageAnswer::Yes;
  ASSERT_EQ(rig.Run(kOpClear, *sys, 3).result, kOpOk);
  // Expander 3 is a ГАРТ, so its identity byte 7 is 0x0C. Expander 1 gets 0x08, the value the
  // kModelLodm image carries.
  EXPECT_EQ(Unit(3).RomByte(0x6007), 0x0C);
  // Plugging in unit 1 moves the line to that unit for the second clearing.
  rig.PlugIn(1);
  ASSERT_EQ(rig.Run(kOpClear, *sys, 1).result, kOpOk);
  EXPECT_EQ(Unit(1).RomByte(0x6007), 0x08);
}

// Clearing a unit that is not expander n of this system clears the unit but
// leaves the record as it was.
TEST_F(ClearTest, AnotherUnitLeavesTheRecordAlone) {
  struct Case {
    const char* name;
    int requested;
    int plugged;
    bool foreign;
  } cases[] = {{"other number", 1, 4, false}, {"other system", 1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*record);
    SimRig local;
    local.AddUnit(*record, c.plugged, UnitStart::Identity);
    if (c.foreign) {
      sim::Identity id;
      id.systemCode = 0x7E01;
      id.number = c.plugged;
      local.units[c.plugged]->WriteIdentity(id);
    }
    // The unit takes the requested expander's code.
    AccessCode code;
    // The plugged unit is given the requested expander's code, so the login passes even though the
    // unit is not that expander.
    std::memcpy(code.data(), record->expander(c.requested).accessCode, 4);
    local.units[c.plugged]->SetCode(code);
    local.PlugIn(c.plugged);
    local.messages.defaultQuestionAnswer = MessageAnswer::Yes;
    record->expander(c.requested).setProgrammed(false);
    // The snapshot is taken after the programmed flag is cleared, so the comparison below covers
    // every byte, including that flag.
    const auto before = std::vector<std::uint8_t>(record->bytes(), record->bytes() + sizeof(SystemConfig));

    const OperationOutcome out = local.Run(kOpClear, *record, c.requested);
    ASSERT_EQ(out.result, kOpOk);
    EXPECT_TRUE(local.units[c.plugged]->IsClean());
    EXPECT_EQ(local.units[c.plugged]->Code(), sim::FactoryAccessCode());
    // The unit is cleared, but the record stays byte-identical and still saved.
    EXPECT_EQ(std::memcmp(before.data(), record->bytes(), sizeof(SystemConfig)), 0);
    EXPECT_TRUE(record->saved());
    // The foreign-system question appears only when the identity carries another system code.
    EXPECT_EQ(local.Showed("принадлежит другой системе (7eXX), будем проводить очистку?"), c.foreign);
  }
}

TEST_F(ClearTest, NoToEitherQuestionWritesNothing) {
  for (int noAt : {0, 1}) {
    SCOPED_TRACE(noAt);
    auto record = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*record);
    SimRig local;
    sim::ExpanderUnit& unit = local.AddUnit(*record, 1, UnitStart::Programmed);
    local.PlugIn(1);
    // When noAt is 0, the record's system code is changed so the foreign-system question comes
    // first and gets the No. When noAt is 1, only the confirmation is asked, and it gets the No.
    if (noAt == 0) {
      // The foreign-system question comes first.
      record->systemCode.set(0x1111);
      local.messages.answers = {MessageAnswer::No};
    } else {
      local.messages.answers = {MessageAnswer::No};
    }
    const auto romBefore = unit.RomImage();
    const auto before = std::vector<std::uint8_t>(record->bytes(), record->bytes() + sizeof(SystemConfig));
    const OperationOutcome out = local.Run(kOpClear, *record, 1);
    // Either No gives a refusal with Cancel, an unchanged ROM and record, and a closed line.
    EXPECT_EQ(out.result, kOpRefused);
    EXPECT_EQ(out.window, WindowResult::Cancel);
    EXPECT_EQ(unit.RomImage(), romBefore);
    EXPECT_EQ(std::memcmp(before.data(), record->bytes(), sizeof(SystemConfig)), 0);
    EXPECT_FALSE(local.line.IsOpen());
    EXPECT_FALSE(local.Showed("успешно"));
  }
}

// A run that breaks off anywhere before the identity block leaves the unit
// not clean, fails, changes nothing in the record, and can be repeated.
TEST_F(ClearTest, BrokenRunsCanBeRepeated) {
  struct Case {
    const char* name;
    const char* cancelText;  // cancel once text 1 shows this ...
    int pumpsAfter;          // ... after this many further pumps
    int faultAfterWrites;    // or let the unit fall silent after this many ROM writes (-1: no)
  } cases[] = {
      {"cancel in the memory", "Очистка памяти", 5, -1},
      {"cancel in the address tables", "Очистка таблицы адресов", 3, -1},
      {"cancel in the partition tables", "Очистка таблицы разделов", 2, -1},
      {"silent unit in the memory", nullptr, 0, 10},
      {"silent unit in the partition tables", nullptr, 0, 63 + 8 + 4},
  };
  // Each case gets a fresh record and rig, so faults and cancels do not carry over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*record);
    SimRig local;
    // A code of its own, so that its reset shows.
    record->expander(2).accessCode[0] = 0x31;
    record->expander(2).accessCode[1] = 0x42;
    sim::ExpanderUnit& unit = local.AddUnit(*record, 2, UnitStart::Programmed);
    local.PlugIn(2);
    local.messages.defaultQuestionAnswer = MessageAnswer::Yes;
    if (c.cancelText) local.host.CancelOnText1(c.cancelText, 1, c.pumpsAfter);
    // The unit stops answering command 0x03 after faultAfterWrites of them. Ten writes stop the
    // run inside the 63 memory blocks, and 63 + 8 + 4 stop it inside the partition tables.
    if (c.faultAfterWrites >= 0) {
      sim::FaultRule rule;
      rule.mode = sim::FaultMode::NeverAnswers;
      rule.command = 0x03;
      rule.after = c.faultAfterWrites;
      local.net.Faults().Add(rule);
    }
    const auto before = std::vector<std::uint8_t>(record->bytes(), record->bytes() + sizeof(SystemConfig));
    const OperationOutcome out = local.Run(kOpClear, *record, 2);
    // A broken run fails with Cancel, leaves the unit not clean with its own code, leaves the
    // record unchanged and closes the line.
    EXPECT_EQ(out.result, kOpTransferFailed);
    EXPECT_EQ(out.window, WindowResult::Cancel);
    EXPECT_FALSE(local.Showed("успешно"));
    EXPECT_FALSE(unit.IsClean());
    EXPECT_NE(unit.Code(), sim::FactoryAccessCode());
    EXPECT_EQ(std::memcmp(before.data(), record->bytes(), sizeof(SystemConfig)), 0);
    EXPECT_FALSE(local.line.IsOpen());
    if (c.cancelText) {
      // Even after a cancel, command 0x06 still reaches the unit.
      EXPECT_GT(unit.Stats().commands[0x06], 0) << "EndProgramming after cancel";
    }

    // Again, without the fault or the cancel: the clearing completes.
    local.net.Faults().Clear();
    local.host.cancelWhen = nullptr;
    local.host.cancelled = false;
    local.clock.AdvanceUs(sim::kLoginPauseUs);
    // The repeat uses the same record, which the broken run left unchanged, and it completes.
    const OperationOutcome again = local.Run(kOpClear, *record, 2);
    EXPECT_EQ(again.result, kOpOk);
    EXPECT_TRUE(unit.IsClean());
  }
}

TEST_F(ClearTest, FailedCodeResetKeepsTheRecordsCode) {
  rig.PlugIn(1);
  rig.messages.defaultQuestionAnswer = MessageAnswer::Yes;
  // Two logins pass (the two connections); the third, the code reset, gets no answer.
  sim::FaultRule rule;
  rule.mode = sim::FaultMode::NeverAnswers;
  rule.command = 0x07;
  rule.after = 2;
  rig.net.Faults().Add(rule);
  // The snapshot is taken before the run, so the comparison shows the record keeps its code when
  // the code reset fails.
  const auto before = Snapshot();
  const OperationOutcome out = rig.Run(kOpClear, *sys, 1);
  EXPECT_EQ(out.result, kOpTransferFailed);
  EXPECT_EQ(std::memcmp(before.data(), sys->bytes(), sizeof(SystemConfig)), 0);
  EXPECT_TRUE(Unit(1).IsClean());  // the memory was cleared before the code reset
}

TEST_F(ClearTest, PendingCodeChangeIsSentFirstAndTheResetUsesTheNewCode) {
  rig.PlugIn(1);
  rig.messages.defaultQuestionAnswer = MessageAnswer::Yes;
  ExpanderConfig& e = sys->expander(1);
  // A pending change to the code 0x98 0x76 is set. After the clearing, both the unit and the
  // record hold the factory code, and the pending mark is gone.
  e.newAccessCode[0] = 0x98;
  e.newAccessCode[1] = 0x76;
  e.setCodeChangePending(true);
  ASSERT_EQ(rig.Run(kOpClear, *sys, 1).result, kOpOk);
  EXPECT_EQ(Unit(1).Code(), sim::FactoryAccessCode());
  const auto factory = FactoryAccessCode();
  EXPECT_EQ(std::memcmp(e.accessCode, factory.data(), 4), 0);
  EXPECT_FALSE(e.codeChangePending());
}

TEST_F(ClearTest, ClearingUtilityWithATemporaryRecord) {
  rig.PlugIn(3);
  auto temp = std::make_unique<SystemConfig>();
  // The temporary record is prepared from the first two bytes of expander 3's code written as four
  // hex digits. That text plus its terminator fits in the 8-byte buffer.
  std::uint8_t code[4];
  std::memcpy(code, sys->expander(3).accessCode, 4);
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x", code[0], code[1]);
  ASSERT_TRUE(PrepareClearingConfig(*temp, text));
  rig.messages.defaultQuestionAnswer = MessageAnswer::Yes;
  // The run targets expander 0 of the temporary record. The questions show that the unit belongs
  // to another system and previously had number 3.
  const OperationOutcome out = rig.Run(kOpClear, *temp, 0);
  ASSERT_EQ(out.result, kOpOk);
  EXPECT_TRUE(rig.Showed("принадлежит другой системе (4bXX), будем проводить очистку?"));
  EXPECT_TRUE(rig.Showed("который ранее имел номер 3?"));
  EXPECT_TRUE(Unit(3).IsClean());
}

// The temporary record has no model for the unit: identity byte 7 follows the
// model byte the unit reports.
TEST_F(ClearTest, ClearingUtilityTakesTheModelFromTheUnit) {
  struct Case {
    std::uint8_t modelByte;
    std::uint8_t byte7;
  } cases[] = {{0x13, 0x08}, {0x53, 0x08}, {0x21, 0x0C}, {0x63, 0x0C}, {0x31, 0x0C}, {0x43, 0x0C}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.modelByte));
    SimRig local;
    // The unit is set up from expander 0 with its model byte overridden. It gets the factory code,
    // which matches the record prepared from empty text.
    sim::ExpanderSetup setup = sim::SetupFromSystem(*sys, 0, false);
    setup.modelByte = c.modelByte;
    sim::ExpanderUnit& unit = local.net.AddExpander(setup);
    auto temp = std::make_unique<SystemConfig>();
    ASSERT_TRUE(PrepareClearingConfig(*temp, ""));
    unit.SetCode(sim::FactoryAccessCode());
    local.messages.defaultQuestionAnswer = MessageAnswer::Yes;
    ASSERT_EQ(local.Run(kOpClear, *temp, 0).result, kOpOk);
    EXPECT_TRUE(unit.IsClean());
    EXPECT_EQ(unit.RomByte(0x6007), c.byte7);
  }
}

TEST_F(ClearTest, WrongCodeFailsWithoutWriting) {
  rig.PlugIn(1);
  // The unit's code differs from the record's, so the connection fails, the wrong-code message
  // shows and the ROM keeps every byte.
  Unit(1).SetCode({0x99, 0x99, 0, 0});
  const auto romBefore = Unit(1).RomImage();
  const OperationOutcome out = rig.Run(kOpClear, *sys, 1);
  EXPECT_EQ(out.result, kOpConnectionFailed);
  EXPECT_TRUE(rig.Showed("Неверный код доступа!"));
  EXPECT_EQ(Unit(1).RomImage(), romBefore);
}

// ---------------------------------------------------------------------------
// Restart

class RestartTest : public ClearTest {};

TEST_F(RestartTest, CoordinatorGetsOneRestartAndNoRemoteCommand) {
  rig.PlugIn(0);
  OperationRequest req;
  req.kind = kOpRestart;
  req.expander = 0;
  // req.failed is preset to 1 so the test can show that a successful restart resets it to 0.
  req.failed = 1;
  const int before = Unit(0).Stats().restarts;
  const OperationOutcome out = rig.Run(req, *sys);
  EXPECT_EQ(out.result, kOpOk);
  EXPECT_EQ(out.window, WindowResult::Ok);
  EXPECT_EQ(req.failed, 0);
  EXPECT_EQ(Unit(0).Stats().restarts, before + 1);
  // The coordinator is restarted directly with one 0x08 request on the link, and the network
  // carries no remote command.
  EXPECT_EQ(log.Count(0x08), 1);
  EXPECT_TRUE(rig.net.RemoteLog().empty());
  EXPECT_TRUE(rig.Showed("Перезапуск расширителя прошёл успешно!"));
}

TEST_F(RestartTest, RemoteExpanderThroughTheCoordinator) {
  rig.PlugIn(0);
  const int before = Unit(3).Stats().restarts;
  const OperationOutcome out = rig.Run(kOpRestart, *sys, 3);
  ASSERT_EQ(out.result, kOpOk);
  // The network runs on for 2 s of simulated time before unit 3's restart count is checked.
  rig.net.RunUntil(rig.clock.NowUs() + 2'000'000);
  EXPECT_EQ(Unit(3).Stats().restarts, before + 1);
  EXPECT_EQ(log.Count(0x08), 0);
  ASSERT_EQ(rig.net.RemoteLog().size(), 1u);
  // Exactly one remote request goes to target 3, with bytes 0 and 3 set to 9 and 0x0A; no 0x08
  // appears on the link.
  EXPECT_EQ(rig.net.RemoteLog()[0].request[0], 9);
  EXPECT_EQ(rig.net.RemoteLog()[0].request[3], 0x0A);
  EXPECT_EQ(rig.net.RemoteLog()[0].target, 3);
  EXPECT_GT(Unit(0).Stats().commands[0x06], 0);  // FinishProgramming
}

TEST_F(RestartTest, RefusalsAndFailures) {
  struct Case {
    const char* name;
    int plugged;
    int target;
    std::function<void(SimRig&)> setup;
    OpResult result;
    const char* message;
  } cases[] = {
      {"connected to another expander", 2, 0, nullptr, kOpRefused, "должен быть \nкоординатором радиосети"},
      {"target off link", 0, 4, [](SimRig& r) { r.net.SetOnAir(*r.units[4], false); }, kOpRefused,
       "не находится на связи"},
      {"target unknown to the coordinator", 0, 5,
       [](SimRig& r) {
         // Zeroing the two bytes at ExpanderTreeAddress(5) in the coordinator's ROM makes expander
         // 5 unknown to it.
         const std::uint8_t zero[2] = {0, 0};
         r.units[0]->WriteRom(mem::ExpanderTreeAddress(5), zero, 2);
       },
       kOpRefused, "неизвестен КР"},
      {"coordinator does not take it", 0, 3,
       [](SimRig& r) {
         sim::FaultRule rule;
         rule.mode = sim::FaultMode::RemoteNotTaken;
         r.net.Faults().Add(rule);
       },
       kOpNotTaken, "Расширитель не выполняет отправленную команду"},
      {"coordinator silent", 0, 0,
       [](SimRig& r) {
         sim::FaultRule rule;
         rule.mode = sim::FaultMode::NeverAnswers;
         rule.command = 0x08;
         r.net.Faults().Add(rule);
       },
       kOpTransferFailed, nullptr},
  };
  // Each case builds its own rig with every populated unit, then applies its own setup.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig local;
    for (int n : test::kPopulatedExpanders) local.AddUnit(*sys, n, UnitStart::Programmed);
    local.PlugIn(c.plugged);
    if (c.setup) c.setup(local);
    const int restarts = local.units[c.target]->Stats().restarts;
    OperationRequest req;
    req.kind = kOpRestart;
    req.expander = c.target;
    const OperationOutcome out = local.Run(req, *sys);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.window, WindowResult::Cancel);
    // Every case ends with Cancel, req.failed set to 1, no success text and a closed line.
    EXPECT_EQ(req.failed, 1);
    if (c.message) {
      EXPECT_TRUE(local.Showed(c.message));
    }
    EXPECT_FALSE(local.Showed("успешно"));
    EXPECT_FALSE(local.line.IsOpen());
    // After 2 s of simulated time, the target must not have restarted. This is not checked in the
    // transfer-failure case.
    local.net.RunUntil(local.clock.NowUs() + 2'000'000);
    if (c.result != kOpTransferFailed) {
      EXPECT_EQ(local.units[c.target]->Stats().restarts, restarts);
    }
  }
}

}  // namespace
}  // namespace norvane
