// Programming only the changes of an expander plugged into the PC: one changed
// device is one write, the end is that of a full programming, and a unit that
// cannot be read or is clean gets the whole list.
#include <gtest/gtest.h>

#include <memory>

#include "ops/compare.h"
#include "ops/program_expander.h"
#include "common/ops_test_support.h"

namespace norvane {
namespace {

using test::BuildPopulatedSystem;
using test::RequestLog;
using test::SimRig;
using test::UnitStart;

// The fixture holds a populated configuration in which every populated expander already counts as
// programmed, so a changes-only run has a programmed state to compare against.
class ProgramChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildPopulatedSystem(*sys);
    for (int n : test::kPopulatedExpanders) sys->expander(n).setProgrammed(true);
    // Every request on the link goes to the log, and the tests count these records by command byte
    // or by ROM write address.
    rig.link.SetLogSink(&log);
  }
  // This builds the same request as a full local programming, with only changesOnly set.
  OperationOutcome ProgramChanges(int n) {
    OperationRequest req;
    req.kind = kOpProgram;
    req.expander = n;
    req.changesOnly = true;
    return rig.Run(req, *sys);
  }
  // The writes a full local programming of n makes.
  std::size_t FullWrites(int n) {
    // A full local run writes each block of the local image and then each trailing block, so the
    // sum is the number of ROM writes to expect.
    const ExpanderImage image = BuildExpanderImage(*sys, n, true);
    return image.blocks.size() + image.trailing.size();
  }
  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
  SimRig rig;
  RequestLog log;
};

TEST_F(ProgramChangesTest, OneChangedDeviceIsOneWriteAndTheEndOfAFullProgramming) {
  rig.AddUnit(*sys, 1, UnitStart::Programmed);
  rig.PlugIn(1);
  const int d = test::FirstSlotOfType(*sys, 1, kTypeInfrared);
  DeviceSlot& slot = sys->slot(1, d);
  // Adding 5 modulo 16 keeps the partition within 0..15 and always changes it; for example, 12
  // becomes 1.
  slot.setPartition((slot.partition() + 5) % 16);
  slot.setNotProgrammed(true);
  sys->expander(1).setNotProgrammed(true);

  const OperationOutcome out = ProgramChanges(1);
  ASSERT_EQ(out.result, kOpOk) << (rig.messages.shown.empty() ? "" : rig.messages.shown.back().text);
  // The single ROM write is the changed slot's 8-byte entry; for slot 3 that is 0x6000 + 24 =
  // 0x6018.
  EXPECT_EQ(log.RomWrites(), std::vector<int>{0x6000 + 8 * d});
  EXPECT_EQ(log.Count(0x09), 1) << "the configuration event";
  EXPECT_EQ(log.Count(0x08), 1) << "the restart";
  EXPECT_TRUE(rig.Showed("Программирование прошло успешно!"));
  EXPECT_TRUE(sys->expander(1).programmed());
  EXPECT_FALSE(sys->expander(1).notProgrammed());
  EXPECT_FALSE(slot.notProgrammed());
  EXPECT_TRUE(slot.stored());

  CompareRequest req;
  req.expander = 1;
  OperationContext ctx{rig.link, rig.host};
  // A comparison after the run confirms that this one write was enough for the unit to match the
  // configuration.
  EXPECT_TRUE(CompareWithNetwork(*sys, req, ctx).Equal());
}

TEST_F(ProgramChangesTest, AnUnreadableOrCleanUnitIsProgrammedWhole) {
  struct Case {
    const char* name;
    bool clean;
    bool readsFail;
  } cases[] = {{"reads fail", false, true}, {"clean unit", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own rig and log so that counts from the first case cannot leak into the
    // second; the configuration is shared between them.
    SimRig r;
    RequestLog l;
    r.link.SetLogSink(&l);
    r.AddUnit(*sys, 1, c.clean ? UnitStart::Clean : UnitStart::Programmed);
    r.PlugIn(1);
    if (c.readsFail) {
      sim::FaultRule mute;
      mute.mode = sim::FaultMode::NeverAnswers;
      mute.command = 0x01;
      mute.after = 3;  // the identity is read; the comparison's reads are not answered
      r.net.Faults().Add(mute);
    }
    OperationRequest req;
    req.kind = kOpProgram;
    req.expander = 1;
    req.changesOnly = true;
    const OperationOutcome out = r.Run(req, *sys);
    ASSERT_EQ(out.result, kOpOk);
    // In both cases the write count equals that of a full local programming, so the changes-only
    // path fell back to the whole list.
    EXPECT_EQ(l.RomWrites().size(), FullWrites(1));
    EXPECT_EQ(l.Count(0x08), 1);
  }
}

TEST_F(ProgramChangesTest, RemotelyTheWholeListIsWritten) {
  rig.AddUnit(*sys, 0, UnitStart::Programmed);
  rig.AddUnit(*sys, 2, UnitStart::Programmed);
  rig.PlugIn(0);
  // This answers yes to the question that precedes remote programming.
  rig.messages.defaultQuestionAnswer = MessageAnswer::Yes;
  ASSERT_EQ(ProgramChanges(2).result, kOpOk);
  EXPECT_TRUE(log.RomWrites().empty()) << "remote writes go through the coordinator";
  // The remote log has more records than the remote image has blocks, which writing only the
  // changes could not produce.
  EXPECT_GT(rig.net.RemoteLog().size(), BuildExpanderImage(*sys, 2, false).blocks.size());
}

}  // namespace
}  // namespace norvane
