// The walk test's rules: which log records test which row, tamper, power and
// link levels, and the counting.
#include "commissioning/walk_test.h"

#include <gtest/gtest.h>

#include "common/ops_test_support.h"

namespace norvane {
namespace {

using test::BuildPopulatedSystem;
using test::FirstSlotOfType;

// A log record: code, occurred flag, address, parameter, source type, logging expander.
EventRecord Record(int code, bool occurred, int address, int parameter, int type, int expander) {
  // Byte 1 packs the occurred flag 0x80 with the address, and byte 4 carries the expander in its
  // high nibble. The last three bytes are fixed. For example, Record(0x10, true, 5, 1, t, 1)
  // starts 0x10, 0x85, 1, t, 0x10.
  return {static_cast<std::uint8_t>(code),
          static_cast<std::uint8_t>((occurred ? 0x80 : 0) | address),
          static_cast<std::uint8_t>(parameter),
          static_cast<std::uint8_t>(type),
          static_cast<std::uint8_t>(expander << 4),
          0x58,
          0x4E,
          0x1E};
}

// Each test gets the populated system and a walk started at time 1000. Times passed later are
// above 1000.
class WalkRules : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildPopulatedSystem(sys_);
    StartWalk(walk_, sys_, 1000);
  }
  // Uses a non-fatal expectation, so a missing type is reported but the test goes on with address
  // 0.
  int Slot(int n, int type) {
    const int a = FirstSlotOfType(sys_, n, type);
    EXPECT_GT(a, 0) << "no device of type " << type << " on expander " << n;
    return a;
  }
  SystemConfig sys_{};
  WalkTest walk_;
};

// Each case sends one record from the first slot of its type on expander 1 and checks whether it
// marks that row as tested.
TEST_F(WalkRules, WhichRecordsTestARow) {
  struct Case {
    const char* what;
    int type;  // the device the record comes from (its first slot of this type on expander 1)
    int code;
    bool occurred;
    bool sourceMatches;  // byte 3 carries the device's type (else another type)
    bool tests;
  };
  const Case cases[] = {
      {"intrusion alarm", kTypeInfrared, 0x10, true, true, true},
      {"its restoral", kTypeInfrared, 0x10, false, true, false},
      {"fire alarm", kTypeFireDetector, 0x11, true, true, true},
      {"fire attention", kTypeFireDetector, 0x14, true, true, true},
      {"analogue fire alarm", kTypeFireDetector, 0x15, true, true, true},
      {"call point fire", kTypeCallPoint, 0x11, true, true, true},
      {"entry delay opened by a door contact", kTypeMagnetic, 0x13, true, true, true},
      {"exit delay", kTypeMagnetic, 0x13, false, true, false},
      {"panic", kTypeGlassBreak, 0x12, true, true, true},
      {"alarm with another source type", kTypeInfrared, 0x10, true, false, false},
      {"battery fault is no trigger", kTypeInfrared, 0x21, true, true, false},
      {"link loss is no trigger", kTypeInfrared, 0x23, true, true, false},
      {"tamper is no trigger", kTypeInfrared, 0x70, true, true, false},
      {"arming by a detector's address is no press", kTypeInfrared, 0x00, true, true, false},
      {"key fob arms", kTypeKeyFob, 0x00, true, true, true},
      {"key fob disarms", kTypeKeyFob, 0x00, false, true, true},
      {"key fob resets", kTypeKeyFob, 0x02, true, true, true},
      {"key fob switches a group", kTypeKeyFob, 0x62, false, true, true},
      {"key fob panic", kTypeKeyFob, 0x12, true, true, true},
      {"keypad disarms under duress", kTypeKeypad, 0x01, false, true, true},
      {"control unit's key arms", kTypeControlUnit, 0x00, true, true, true},
      {"key fob's battery is no press", kTypeKeyFob, 0x21, true, true, false},
      {"voice message is no press", kTypeKeyFob, 0x63, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restarting the walk for each case keeps one case's test from carrying over into the next.
    StartWalk(walk_, sys_, 1000);
    const int a = Slot(1, c.type);
    // A mismatched source type: infrared cases use magnetic, and every other type uses infrared.
    const int source = c.sourceMatches ? c.type : (c.type == kTypeInfrared ? kTypeMagnetic : kTypeInfrared);
    const WalkChange change = ApplyWalkEvent(walk_, sys_, Record(c.code, c.occurred, a, 1, source, 1), 1005);
    EXPECT_EQ(change.firstTest, c.tests);
    const WalkResult* r = walk_.Find(1, a);
    // The row must be tested exactly when the case says so. An untested case may have no row or an
    // untested one.
    EXPECT_EQ(r != nullptr && r->Tested(), c.tests);
    if (c.tests) {
      EXPECT_EQ(r->triggeredAt, 1005);
      EXPECT_EQ(r->triggerCode, c.code);
    }
  }
}

TEST_F(WalkRules, UnknownDevicesAndUsersAreIgnored) {
  // Finds the first empty slot on expander 1. It must lie below the global addresses so the record
  // names a local slot.
  int freeSlot = 1;
  while (sys_.slot(1, freeSlot).present()) ++freeSlot;
  ASSERT_LT(freeSlot, kFirstGlobalSlot);
  // The first expander number the system does not have.
  int absent = 0;
  while (sys_.expander(absent).present()) ++absent;
  const EventRecord ignored[] = {
      Record(0x10, true, freeSlot, 1, kTypeInfrared, 1),  // an empty slot
      Record(0x10, true, 5, 1, kTypeInfrared, absent),    // an expander the system does not have
      Record(0x10, true, 0, 1, kTypeInfrared, 1),         // address 0: the expander itself
      Record(0x00, true, 3, 1, 0, 1),                     // user 3 arms (source type 0)
      Record(0x10, true, 3, 1, 0, 1),                     // the expander's own alarm
  };
  for (const EventRecord& rec : ignored) {
    const WalkChange change = ApplyWalkEvent(walk_, sys_, rec, 1001);
    EXPECT_FALSE(change.changed);
  }
  // None of these records creates even an untested row.
  EXPECT_TRUE(walk_.results.empty());
}

TEST_F(WalkRules, GlobalCopiesReportForTheGlobalDevice) {
  // Searches from the first global address on the coordinator for a key fob, which expander 2
  // holds as a global copy.
  int g = kFirstGlobalSlot;
  while (!(sys_.slot(0, g).present() && sys_.slot(0, g).type() == kTypeKeyFob)) ++g;
  ASSERT_TRUE(IsGlobalCopy(sys_, 2, g));
  // A record from the copy on expander 2 is credited to the coordinator's row at the same address,
  // and no row is made for expander 2.
  const WalkChange change = ApplyWalkEvent(walk_, sys_, Record(0x00, true, g, 1, kTypeKeyFob, 2), 1010);
  EXPECT_TRUE(change.firstTest);
  EXPECT_EQ(change.expander, 0);
  ASSERT_NE(walk_.Find(0, g), nullptr);
  EXPECT_TRUE(walk_.Find(0, g)->Tested());
  EXPECT_EQ(walk_.Find(2, g), nullptr);
  // The copy is no row of its own; the global device is listed apart from the local ones.
  const std::vector<WalkDevice> devices = WalkDevices(sys_);
  int globals = 0, copies = 0, systemRows = 0;
  bool localAfterGlobal = false;
  for (const WalkDevice& d : devices) {
    if (d.group == WalkGroup::kGlobal) ++globals;
    if (d.group == WalkGroup::kLocal && globals > 0) localAfterGlobal = true;
    // Counts rows for global addresses on other expanders outside the system group. There must be
    // none, since copies have no rows.
    if (d.expander != 0 && d.address >= kFirstGlobalSlot && d.group != WalkGroup::kSystem) ++copies;
    if (d.group == WalkGroup::kSystem) ++systemRows;
  }
  // The populated system yields five global rows, and no local row follows them.
  EXPECT_EQ(globals, 5);
  EXPECT_EQ(copies, 0);
  EXPECT_FALSE(localAfterGlobal);
  EXPECT_GT(systemRows, 0);
}

TEST_F(WalkRules, NothingCountsBeforeTheStartOrTwice) {
  WalkTest idle;
  const int a = Slot(1, kTypeInfrared);
  // A walk never started ignores records completely.
  EXPECT_FALSE(ApplyWalkEvent(idle, sys_, Record(0x10, true, a, 1, kTypeInfrared, 1), 5).changed);
  EXPECT_TRUE(idle.results.empty());
  EXPECT_TRUE(ApplyWalkEvent(walk_, sys_, Record(0x10, true, a, 1, kTypeInfrared, 1), 1002).firstTest);
  // A second trigger with another code keeps the first time and code.
  const WalkChange again = ApplyWalkEvent(walk_, sys_, Record(0x11, true, a, 1, kTypeInfrared, 1), 1003);
  EXPECT_FALSE(again.firstTest);
  EXPECT_EQ(walk_.Find(1, a)->triggeredAt, 1002);
  EXPECT_EQ(walk_.Find(1, a)->triggerCode, 0x10);
}

TEST_F(WalkRules, TamperPowerAndLinkMakeTheirColumnsAndRemarks) {
  const int a = Slot(1, kTypeInfrared);
  // Tamper opening and closing fill the tamper column but do not count as a test.
  ApplyWalkEvent(walk_, sys_, Record(0x70, true, a, 1, kTypeInfrared, 1), 1001);
  EXPECT_EQ(WalkTamperText(walk_.Find(1, a)), "вскрыт");
  ApplyWalkEvent(walk_, sys_, Record(0x70, false, a, 1, kTypeInfrared, 1), 1002);
  EXPECT_EQ(WalkTamperText(walk_.Find(1, a)), "вскрыт, закрыт");
  EXPECT_EQ(WalkStateOf(walk_.Find(1, a)), WalkState::kNotTested);

  ApplyWalkEvent(walk_, sys_, Record(0x10, true, a, 1, kTypeInfrared, 1), 1003);
  EXPECT_EQ(WalkStateOf(walk_.Find(1, a)), WalkState::kTested);
  // A battery fault after the test adds a power remark.
  ApplyWalkEvent(walk_, sys_, Record(0x21, true, a, 1, kTypeInfrared, 1), 1004);
  EXPECT_EQ(WalkPowerText(walk_.Find(1, a)), "разряд основной батареи");
  EXPECT_EQ(WalkStateOf(walk_.Find(1, a)), WalkState::kTestedWithRemark);
  EXPECT_EQ(WalkStateText(walk_.Find(1, a)), "проверено: питание");
  // The battery's restoral takes nothing back: the fault was seen.
  ApplyWalkEvent(walk_, sys_, Record(0x21, false, a, 1, kTypeInfrared, 1), 1005);
  EXPECT_EQ(WalkStateOf(walk_.Find(1, a)), WalkState::kTestedWithRemark);

  const int b = Slot(1, kTypeMagnetic);
  // A link loss seen before the trigger still turns into a remark once the device is tested.
  ApplyWalkEvent(walk_, sys_, Record(0x23, true, b, 1, kTypeMagnetic, 1), 1006);
  ApplyWalkEvent(walk_, sys_, Record(0x10, true, b, 1, kTypeMagnetic, 1), 1007);
  EXPECT_EQ(WalkStateText(walk_.Find(1, b)), "проверено: потеря связи");
}

TEST_F(WalkRules, LevelsKeepTheLastAndTheWeakest) {
  const int a = Slot(0, kTypeInfrared);
  const int b = Slot(0, kTypeMagnetic);
  LinkQualityTables tables{};
  EXPECT_EQ(WalkLinkText(walk_.Find(0, a)), "нет измерений");
  // The high bit 0x80 is ignored: 0x80|30 reads as level 30.
  tables.deviceLevels[0][a] = 0x80 | 30;  // the other display form: still level 30
  ApplyWalkLevels(walk_, sys_, tables);
  tables.deviceLevels[0][a] = 12;
  ApplyWalkLevels(walk_, sys_, tables);
  // Zero means no measurement, so a keeps last and weakest at 12 while b gets its first level.
  tables.deviceLevels[0][a] = 0;  // no measurement in this cycle: nothing changes
  tables.deviceLevels[0][b] = 25;
  ApplyWalkLevels(walk_, sys_, tables);
  const WalkResult* r = walk_.Find(0, a);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->lastLevel, 12);
  EXPECT_EQ(r->weakestLevel, 12);
  // Level 12 times 1.5 dB is 18 dB, for both the last and the weakest reading.
  EXPECT_EQ(WalkLinkText(r), "18 dB, мин. 18 dB");
  EXPECT_EQ(walk_.Find(0, b)->weakestLevel, 25);
  // A slot without a device is never a row.
  int freeSlot = 1;
  while (sys_.slot(0, freeSlot).present()) ++freeSlot;
  tables.deviceLevels[0][freeSlot] = 40;
  ApplyWalkLevels(walk_, sys_, tables);
  // A level for an empty slot creates no row.
  EXPECT_EQ(walk_.Find(0, freeSlot), nullptr);

  ApplyWalkEvent(walk_, sys_, Record(0x10, true, a, 1, kTypeInfrared, 0), 1010);
  ApplyWalkEvent(walk_, sys_, Record(0x10, true, b, 1, kTypeMagnetic, 0), 1011);
  // Level 12 is weak, since 13 and below count as weak, so the test gets a weak-link remark. Level
  // 25 does not.
  EXPECT_EQ(WalkStateText(walk_.Find(0, a)), "проверено: слабая связь");
  EXPECT_EQ(WalkStateOf(walk_.Find(0, b)), WalkState::kTested);
}

TEST(WalkJudgement, WeakLinksAndBandsFollowTheDecibels) {
  struct Case {
    std::uint8_t level;
    bool weak;
    int band;
  };
  // 1.5 dB per unit: 6 = 9 dB (red), 7 = 10.5 (orange), 13 = 19.5 (orange, weak),
  // 14 = 21 (yellow), 20 = 30 (lime).
  const Case cases[] = {{0, false, -1}, {1, true, 0},   {6, true, 0},   {7, true, 1},
                        {13, true, 1},  {14, false, 2}, {19, false, 2}, {20, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    EXPECT_EQ(WeakLevel(c.level), c.weak);
    EXPECT_EQ(LevelBand(c.level), c.band);
  }
}

TEST_F(WalkRules, CountLeavesSystemDevicesOut) {
  const std::vector<WalkDevice> devices = WalkDevices(sys_);
  WalkCount count = CountWalk(walk_, devices);
  int walked = 0;
  // The expected total is every listed device outside the system group.
  for (const WalkDevice& d : devices) walked += d.group == WalkGroup::kSystem ? 0 : 1;
  EXPECT_EQ(count.total, walked);
  EXPECT_EQ(count.tested, 0);
  const int a = Slot(1, kTypeInfrared);
  ApplyWalkEvent(walk_, sys_, Record(0x10, true, a, 1, kTypeInfrared, 1), 1001);
  count = CountWalk(walk_, devices);
  EXPECT_EQ(count.tested, 1);
  // After one trigger the count text reads "Проверено 1 из" followed by that total.
  EXPECT_EQ(WalkCountText(count), "Проверено 1 из " + std::to_string(walked));
}

}  // namespace
}  // namespace norvane
