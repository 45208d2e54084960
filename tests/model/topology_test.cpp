/*
 * Tests tree addressing of expanders and the topology operations on a system record: adding the
 * coordinator and expanders, deleting them, checking programming order, counting what an expander
 * can still hold and finding room for system devices. An address is ten bits split into five 2-bit
 * digits from the top. The fixture resets a record with a seeded SystemRandom and default options,
 * and a ScriptedMessagePort collects the messages shown. Refusals are checked for their single
 * error message and, through a byte snapshot, for leaving the record untouched. Place writes an
 * expander directly, skipping AddExpander's checks, to build trees that AddExpander would refuse
 * or would not produce.
 */
#include "model/topology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "model/catalogue.h"
#include "model/random.h"
#include "model/scripted_ports.h"

namespace norvane {
namespace {

// Depth counts digits from the top until the first zero. 0x1E4 is 01 11 10 01 00, so its depth is
// 4; 0x040 is 00 01 00 00 00, so its depth is 0 even though a digit follows.
TEST(TreeAddress, DepthStopsAtTheFirstZeroDigit) {
  struct Case {
    std::uint32_t address;
    int depth;
  };
  const Case cases[] = {{0x000, 0}, {0x100, 1}, {0x1E4, 4}, {0x155, 5}, {0x040, 0},
                        {0x3FF, 5}, {0x104, 1}, {0x2C0, 2}, {0x3F0, 3}};
  for (const Case& c : cases) EXPECT_EQ(Depth(c.address), c.depth) << std::hex << c.address;
}

TEST(TreeAddress, DigitsParentsAndFormatting) {
  // 0x1E4 = 1.3.2.1.0
  EXPECT_EQ(Digit(0x1E4, 1), 1);
  // For levels 1..5, Digit reads bit pair 9..8, then 7..6 and so on. Levels 0 and 6 are out of
  // range and give 0.
  EXPECT_EQ(Digit(0x1E4, 2), 3);
  EXPECT_EQ(Digit(0x1E4, 3), 2);
  EXPECT_EQ(Digit(0x1E4, 4), 1);
  EXPECT_EQ(Digit(0x1E4, 5), 0);
  EXPECT_EQ(Digit(0x1E4, 0), 0);
  EXPECT_EQ(Digit(0x1E4, 6), 0);
  EXPECT_EQ(FormatAddress(0x1E4), "1.3.2.1.0");
  EXPECT_EQ(FormatAddress(0), "0.0.0.0.0");
  EXPECT_EQ(FormatAddress(0x155), "1.1.1.1.1");
  EXPECT_EQ(FormatDeviceAddress(0x1E4, 47), "1.3.2.1.0:47");

  // ParentAddress clears the deepest nonzero digit, so 0x1E4 becomes 0x1E0, and the root's parent
  // is itself. BranchOf returns that deepest digit: 0x2C0 is 2.3.0.0.0, so it gives 3.
  EXPECT_EQ(ParentAddress(0x1E4), 0x1E0u);
  EXPECT_EQ(ParentAddress(0x100), 0u);
  EXPECT_EQ(ParentAddress(0), 0u);
  EXPECT_EQ(ParentAddress(0x155), 0x154u);
  EXPECT_EQ(BranchOf(0x1E4), 1);
  EXPECT_EQ(BranchOf(0x2C0), 3);
  EXPECT_EQ(BranchOf(0), 0);
  // ChildAddress puts the branch into the first zero digit. 0x1E0 has depth 3, so 2 goes into bits
  // 3..2, giving 0x1E8.
  EXPECT_EQ(ChildAddress(0x1E0, 2), 0x1E8u);
  EXPECT_EQ(ChildAddress(0, 3), 0x300u);

  // A well-formed address fits in 10 bits and has no nonzero digit after a zero; 0x400 needs an
  // eleventh bit.
  EXPECT_TRUE(IsWellFormedAddress(0x1E4));
  EXPECT_TRUE(IsWellFormedAddress(0));
  EXPECT_FALSE(IsWellFormedAddress(0x040));
  EXPECT_FALSE(IsWellFormedAddress(0x104));
  EXPECT_FALSE(IsWellFormedAddress(0x400));

  // IsBelow is strict: an address is not below itself, and 0x200 lies on a different branch from
  // 0x100.
  EXPECT_TRUE(IsBelow(0x1E4, 0x100));
  EXPECT_TRUE(IsBelow(0x100, 0));
  EXPECT_FALSE(IsBelow(0x100, 0x100));
  EXPECT_FALSE(IsBelow(0x200, 0x100));
  EXPECT_FALSE(IsBelow(0x155, 0x155));
}

class TopologyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys = std::make_unique<SystemConfig>();
    ResetSystem(*sys, random, options);
  }

  // Puts an expander straight into the record, as a file or a read-back would.
  void Place(int n, std::uint32_t address, int model = kModelLodm) {
    ExpanderConfig& e = sys->expander(n);
    e.setPresent(true);
    e.setTreeAddress(address);
    e.setModel(model);
  }

  std::unique_ptr<SystemConfig> Snapshot() const { return std::make_unique<SystemConfig>(*sys); }
  bool Unchanged(const SystemConfig& before) const {
    return std::memcmp(&before, sys.get(), sizeof(SystemConfig)) == 0;
  }

  // Returns the new expander's number, or -1 when the add is refused.
  int Add(std::uint32_t parent, int model = kModelLodm) {
    return AddExpander(*sys, parent, model, random, options, messages);
  }

  // Requires exactly one error message with this text and caption, then clears the list so later
  // checks start empty.
  void ExpectOneMessage(std::string_view text, std::string_view caption) {
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, text);
    EXPECT_EQ(messages.shown[0].caption, caption);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    messages.shown.clear();
  }

  SystemRandom random{11};
  NewSystemOptions options;
  ScriptedMessagePort messages;
  std::unique_ptr<SystemConfig> sys;
};

TEST_F(TopologyTest, AddCoordinatorByModel) {
  struct Case {
    int model;
    std::uint8_t modelByte;
    bool armingRefusals;
  };
  // Model 0 gives model byte 0x11 and descriptor bit 17; models 1 and 2 give 0x21 and 0x31 without
  // it. Each time the coordinator sits at address 0 and the record is marked unsaved.
  for (const Case& c : {Case{0, 0x11, true}, Case{1, 0x21, false}, Case{2, 0x31, false}}) {
    ResetSystem(*sys, random, options);
    ASSERT_EQ(AddCoordinator(*sys, c.model), kTopologyOk);
    const ExpanderConfig& e = sys->expander(0);
    EXPECT_TRUE(e.present());
    EXPECT_EQ(e.model(), c.model);
    EXPECT_EQ(e.treeAddress(), 0u);
    EXPECT_EQ(sys->modelBytes[0], c.modelByte);
    EXPECT_TRUE(e.descriptor.bit(17) == c.armingRefusals);
    EXPECT_FALSE(e.descriptor.bit(18));
    EXPECT_FALSE(sys->saved());
  }
  // Only while there is none, and only the three models.
  auto before = Snapshot();
  EXPECT_EQ(AddCoordinator(*sys, 0), kTopologyRefused);
  ResetSystem(*sys, random, options);
  before = Snapshot();
  // Models 3 and -1 fall outside 0..2, and neither refusal writes anything to the fresh record.
  EXPECT_EQ(AddCoordinator(*sys, 3), kTopologyRefused);
  EXPECT_EQ(AddCoordinator(*sys, -1), kTopologyRefused);
  EXPECT_TRUE(Unchanged(*before));
}

// A new expander takes the lowest absent number and the lowest unused branch. Under the root,
// branch 1 is 0x100 and branch 2 is 0x200; under 0x100, branch 1 is 0x140.
TEST_F(TopologyTest, AddExpanderTakesTheLowestFreeNumberAndBranch) {
  AddCoordinator(*sys, kModelLodm);
  EXPECT_EQ(Add(0), 1);
  EXPECT_EQ(sys->expander(1).treeAddress(), 0x100u);
  EXPECT_EQ(Add(0, kModelGart), 2);
  EXPECT_EQ(sys->expander(2).treeAddress(), 0x200u);
  EXPECT_EQ(Add(0x100), 3);
  EXPECT_EQ(sys->expander(3).treeAddress(), 0x140u);
  // Numbers 0, 1, 2, 4 present: the new one is 3.
  Place(4, 0x300);
  // Deleting 3 while 4 is placed frees number 3 for the next add, which goes to branch 1 under
  // 0x200, that is 0x240.
  DeleteExpander(*sys, 3, random, options);
  EXPECT_EQ(Add(0x200), 3);
  EXPECT_EQ(sys->expander(3).treeAddress(), 0x240u);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TopologyTest, NewExpanderMarksModelByteAndUplinkKey) {
  AddCoordinator(*sys, kModelLodm);
  Place(1, 0x100);
  Place(2, 0x140);  // branch 1 of 0x100 in use
  sys->setSaved(true);
  const int n = Add(0x100, kModelGart);
  ASSERT_EQ(n, 3);
  const ExpanderConfig& e = sys->expander(3);
  EXPECT_EQ(e.treeAddress(), 0x180u);  // branch 2
  EXPECT_TRUE(e.present());
  EXPECT_TRUE(e.notProgrammed());
  EXPECT_FALSE(e.programmed());
  EXPECT_EQ(e.model(), kModelGart);
  EXPECT_FALSE(e.descriptor.bit(17));
  EXPECT_FALSE(e.descriptor.bit(18));
  EXPECT_EQ(sys->modelBytes[3], 0x21);
  // The child's row 0 of link keys is a copy of the parent's key row for the branch it took, here
  // row 2.
  EXPECT_EQ(std::memcmp(e.linkKeys[0], sys->expander(1).linkKeys[2], 8), 0);
  EXPECT_FALSE(sys->saved());

  // The next add under 0x100 takes branch 3 (0x1C0), and as the other model it gets byte 0x11 and
  // descriptor bit 17.
  EXPECT_EQ(Add(0x100, kModelLodm), 4);
  EXPECT_EQ(sys->modelBytes[4], 0x11);
  EXPECT_TRUE(sys->expander(4).descriptor.bit(17));
  EXPECT_EQ(sys->expander(4).treeAddress(), 0x1C0u);
}

TEST_F(TopologyTest, NewExpanderGetsCopiesOfTheGlobalDevices) {
  AddCoordinator(*sys, kModelLodm);
  // Two global key fobs on the coordinator at slots 48 and 55, with blocks 0 and 7, param bit 6
  // set, radio work pending and different variants.
  for (int a : {48, 55}) {
    DeviceSlot& s = sys->slot(0, a);
    s.setPresent(true);
    s.setType(kTypeKeyFob);
    s.setGlobal(true);
    s.setRadioPending(true);
    s.setParamIndex(a - 48);
    s.param |= 0x40;  // per-type bits above the block number travel along
    s.radioParams[0] = 0xCC;
    sys->variant(0, a) = static_cast<std::uint8_t>(a == 55 ? 1 : 0);
  }
  const int n = Add(0);
  ASSERT_EQ(n, 1);
  // Copies use block 31 rather than the coordinator's block and start with no radio work pending;
  // slot 49, which is empty on the coordinator, stays empty.
  for (int a : {48, 55}) {
    const DeviceSlot& copy = sys->slot(1, a);
    SCOPED_TRACE(a);
    EXPECT_TRUE(copy.present());
    EXPECT_TRUE(copy.global());
    EXPECT_EQ(copy.paramIndex(), 31);
    EXPECT_EQ(copy.param & 0xE0, 0x40);
    EXPECT_FALSE(copy.radioPending());
    EXPECT_EQ(copy.radioParams[0], 0xCC);
    EXPECT_EQ(sys->variant(1, a), sys->variant(0, a));
    EXPECT_TRUE(IsGlobalCopy(*sys, 1, a));
  }
  EXPECT_FALSE(sys->slot(1, 49).present());
  EXPECT_EQ(sys->slot(0, 55).paramIndex(), 7);  // the coordinator's own copy keeps its block
  EXPECT_TRUE(sys->slot(0, 55).radioPending());
}

TEST_F(TopologyTest, CapacityRefusalsShowTheirMessagesAndChangeNothing) {
  AddCoordinator(*sys, kModelLodm);
  // Depth 5 is refused even with few expanders.
  Place(1, 0x100);
  Place(2, 0x140);
  Place(3, 0x150);
  Place(4, 0x154);
  Place(5, 0x155);
  auto before = Snapshot();
  // 0x155 is already at depth 5, so it can take no child, and the layer-limit message is shown.
  EXPECT_EQ(Add(0x155), -1);
  ExpectOneMessage(kLayerLimitMessage, kCapacityCaption);
  EXPECT_TRUE(Unchanged(*before));

  // Three branches in use.
  Place(6, 0x200);
  Place(7, 0x300);
  before = Snapshot();
  // The root's branches 1..3 are all in use; CheckAddExpander shows the same message that
  // AddExpander shows.
  EXPECT_FALSE(CheckAddExpander(*sys, 0, messages));
  ExpectOneMessage(kBranchLimitMessage, kCapacityCaption);
  EXPECT_EQ(Add(0), -1);
  ExpectOneMessage(kBranchLimitMessage, kCapacityCaption);
  EXPECT_TRUE(Unchanged(*before));

  // Sixteen expanders.
  for (int n = 8; n < 16; ++n) Place(n, 0x180 + static_cast<std::uint32_t>(n - 8) % 2 * 0x40);
  // Numbers 0..15 are all present, so the expander-limit message is shown even though 0x200 still
  // has free branches.
  EXPECT_EQ(Add(0x200), -1);
  ExpectOneMessage(kExpanderLimitMessage, kCapacityCaption);
}

TEST_F(TopologyTest, BranchInUseCountsDescendantsToo) {
  AddCoordinator(*sys, kModelLodm);
  Place(1, 0x100);
  Place(2, 0x3C0);  // 3.3.0.0.0: its absent parent 3.0.0.0.0 still takes branch 3 of the root
  // Branch 3 of the root counts as used through its descendant 0x3C0, so the planner picks branch
  // 2.
  const ExpanderPlace place = PlanNewExpander(*sys, 0);
  EXPECT_EQ(place.refusal, ExpanderPlaceRefusal::kNone);
  EXPECT_EQ(place.branch, 2);
  Place(3, 0x200);
  EXPECT_EQ(PlanNewExpander(*sys, 0).refusal, ExpanderPlaceRefusal::kBranches);
}

// A kModelGart240 coordinator stops at numbers 0..7: with 1..7 placed, the add is refused with its
// own message.
TEST_F(TopologyTest, Gart240CoordinatorServesEightExpanders) {
  AddCoordinator(*sys, kModelGart240);
  const std::uint32_t addresses[] = {0x100, 0x200, 0x300, 0x140, 0x180, 0x1C0, 0x240};
  for (int n = 1; n <= 7; ++n) Place(n, addresses[n - 1]);
  auto before = Snapshot();
  EXPECT_EQ(Add(0x240), -1);
  ExpectOneMessage(kGart240LimitMessage, kCapacityCaption);
  EXPECT_TRUE(Unchanged(*before));

  // A file can hold numbers above 8 already: none of 8..15 is given out.
  Place(8, 0x280);
  Place(9, 0x2C0);
  EXPECT_EQ(PlanNewExpander(*sys, 0x300).refusal, ExpanderPlaceRefusal::kGart240);

  // The same system with a ЛОДМ coordinator gives out number 10.
  sys->expander(0).setModel(kModelLodm);
  // Numbers 0..9 are taken, so the lowest free number is 10.
  EXPECT_EQ(Add(0x300), 10);
}

TEST_F(TopologyTest, LodmCoordinatorGivesOutNumberEight) {
  AddCoordinator(*sys, kModelLodm);
  const std::uint32_t addresses[] = {0x100, 0x200, 0x300, 0x140, 0x180, 0x1C0, 0x240};
  for (int n = 1; n <= 7; ++n) Place(n, addresses[n - 1]);
  // Branch 1 under 0x200 (0x240) is taken, so number 8 goes to branch 2, 0x280.
  EXPECT_EQ(Add(0x200), 8);
  EXPECT_EQ(sys->expander(8).treeAddress(), 0x280u);
}

TEST_F(TopologyTest, AddExpanderNeedsAPresentParentAndAPlainModel) {
  auto before = Snapshot();
  EXPECT_EQ(Add(0), -1);  // no coordinator yet
  AddCoordinator(*sys, kModelLodm);
  Place(1, 0x140);  // its parent 0x100 is absent: a placeholder in the tree
  before = Snapshot();
  // 0x100 has a placed child but is itself absent, so it cannot be a parent.
  EXPECT_EQ(Add(0x100), -1);
  EXPECT_EQ(Add(0x040), -1);  // malformed
  EXPECT_EQ(Add(0x500), -1);  // more than 10 bits
  // kModelGart240 and code 3 are not accepted as models for a new expander; all these refusals are
  // silent.
  EXPECT_EQ(Add(0, kModelGart240), -1);
  EXPECT_EQ(Add(0, 3), -1);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(Unchanged(*before));
}

TEST_F(TopologyTest, ChildrenGoBeforeTheirParent) {
  AddCoordinator(*sys, kModelLodm);
  const int parent = Add(0);
  const int child = Add(0x100);
  ASSERT_EQ(parent, 1);
  ASSERT_EQ(child, 2);

  auto before = Snapshot();
  EXPECT_FALSE(CanDeleteExpander(*sys, parent, messages));
  ExpectOneMessage(kHasChildrenMessage, kDeleteErrorCaption);
  // DeleteExpander refuses without showing anything: the next ExpectOneMessage sees only
  // CanDeleteExpander's message.
  EXPECT_EQ(DeleteExpander(*sys, parent, random, options), kTopologyRefused);
  EXPECT_FALSE(CanDeleteExpander(*sys, 0, messages));
  ExpectOneMessage(kHasChildrenMessage, kDeleteErrorCaption);
  EXPECT_TRUE(Unchanged(*before));

  EXPECT_TRUE(CanDeleteExpander(*sys, child, messages));
  EXPECT_EQ(DeleteExpander(*sys, child, random, options), kTopologyOk);
  EXPECT_TRUE(CanDeleteExpander(*sys, parent, messages));
  EXPECT_EQ(DeleteExpander(*sys, parent, random, options), kTopologyOk);
  // The coordinator goes too once it has no children.
  EXPECT_EQ(DeleteExpander(*sys, 0, random, options), kTopologyOk);
  EXPECT_FALSE(sys->expander(0).present());
  EXPECT_TRUE(messages.shown.empty());
  // With no coordinator left, deleting 0 again is refused, and so is the out-of-range 16.
  EXPECT_EQ(DeleteExpander(*sys, 0, random, options), kTopologyRefused);  // nothing left to delete
  EXPECT_EQ(DeleteExpander(*sys, 16, random, options), kTopologyRefused);
}

TEST_F(TopologyTest, DeletedExpanderLeavesNothingForItsSuccessor) {
  AddCoordinator(*sys, kModelLodm);
  const int n = Add(0, kModelGart);
  ASSERT_EQ(n, 1);
  ExpanderConfig& e = sys->expander(n);
  // Gives the expander and its entries in the per-expander tables non-default values, so the
  // compares below catch any entry DeleteExpander misses.
  e.setProgrammed(true);
  e.slots[5].setPresent(true);
  e.slots[5].setType(kTypeInfrared);
  std::memset(e.controlParams[20], 0x5A, 32);
  std::memset(sys->comment(n, 0), 'c', 31);
  std::memset(sys->comment(n, 5), 'd', 31);
  sys->variant(n, 5) = 2;
  std::memset(sys->partitionName(n, 3), 'p', 15);
  std::memset(sys->userName(n, 29), 'u', 15);
  sys->relayLimit[n].set(0x3FF);
  sys->relayGroup[n].set(0x77777);
  sys->relayTimeLimitOn[n] = 0x1F;
  sys->tmKeyMask[n * 64 + 5].set(0xFFFF);
  std::memset(sys->tmKeys[n * 64 + 5], 0x42, sizeof sys->tmKeys[0]);
  sys->partitionUse[n].words[3].set(0xFFFF);
  sys->setSaved(true);

  ASSERT_EQ(DeleteExpander(*sys, n, random, options), kTopologyOk);
  EXPECT_FALSE(e.present());
  EXPECT_FALSE(e.programmed());
  EXPECT_TRUE(e.notProgrammed());
  // Deletion zeroes the model byte, whereas a fresh record has 0x11 there.
  EXPECT_EQ(sys->modelBytes[n], 0);
  EXPECT_FALSE(sys->saved());

  // Against a brand-new system, apart from the random link keys and the model byte.
  auto fresh = std::make_unique<SystemConfig>();
  ResetSystem(*fresh, random, options);
  ExpanderConfig expected = fresh->expander(n);
  // Link keys are drawn again on reset, so they are copied across before the byte compare.
  std::memcpy(expected.linkKeys, e.linkKeys, sizeof e.linkKeys);
  EXPECT_EQ(std::memcmp(&expected, &e, sizeof e), 0);
  // Per-expander tables start at n times their per-expander count: 64 comments of 32 bytes, 64
  // variants, 16 partition names and 30 user names of 16 bytes, and 64 * 256 bytes of tmKeys.
  EXPECT_EQ(std::memcmp(sys->comments[n * 64], fresh->comments[n * 64], 64 * 32), 0);
  EXPECT_EQ(std::memcmp(&sys->deviceVariant[n * 64], &fresh->deviceVariant[n * 64], 64), 0);
  EXPECT_EQ(std::memcmp(sys->partitionNames[n * 16], fresh->partitionNames[n * 16], 16 * 16), 0);
  EXPECT_EQ(std::memcmp(sys->userNames[n * 30], fresh->userNames[n * 30], 30 * 16), 0);
  EXPECT_EQ(sys->relayLimit[n].get(), 0u);
  EXPECT_EQ(sys->relayGroup[n].get(), 0u);
  EXPECT_EQ(sys->relayTimeLimitOn[n], 0);
  EXPECT_EQ(sys->tmKeyMask[n * 64 + 5].get(), 0u);
  EXPECT_EQ(std::memcmp(sys->tmKeys[n * 64], fresh->tmKeys[n * 64], 64 * 256), 0);
  EXPECT_EQ(std::memcmp(&sys->partitionUse[n], &fresh->partitionUse[n], sizeof(PartitionUse)), 0);
  // The bypass bits end up as after ResetExpander: manual set, forced clear.
  EXPECT_EQ(sys->bypassManual.bit(n), true);
  EXPECT_EQ(sys->bypassForced.bit(n), false);

  // The next expander under this number starts clean.
  EXPECT_EQ(Add(0), n);
  // Add(0) gives number n again and finds its tables clean.
  EXPECT_EQ(sys->comment(n, 0)[0], 0);
  EXPECT_EQ(sys->relayGroup[n].get(), 0u);
}

// AddExpander clears the leftover comment, relay limit and variant of an absent expander rather
// than inheriting them.
TEST_F(TopologyTest, NewExpanderClearsEntriesLeftInTheRecord) {
  AddCoordinator(*sys, kModelLodm);
  // An absent expander with leftovers, as a file or a read-back can leave it.
  std::memset(sys->comment(1, 0), 'x', 31);
  sys->relayLimit[1].set(0xFF);
  sys->variant(1, 10) = 3;
  ASSERT_EQ(Add(0), 1);
  EXPECT_EQ(sys->comment(1, 0)[0], 0);
  EXPECT_EQ(sys->relayLimit[1].get(), 0u);
  EXPECT_EQ(sys->variant(1, 10), 0);
}

TEST_F(TopologyTest, ProgrammingOrder) {
  AddCoordinator(*sys, kModelLodm);
  const int a = Add(0);
  const int b = Add(0x100);
  ASSERT_EQ(a, 1);
  ASSERT_EQ(b, 2);

  EXPECT_EQ(CheckProgrammingOrder(*sys, 0, messages), kTopologyOk);  // the coordinator always passes
  // Expander 1 is refused while its parent, the coordinator, is not programmed;
  // FindProgrammingOrderProblem reports the same problem without a message.
  EXPECT_EQ(CheckProgrammingOrder(*sys, a, messages), kTopologyRefused);
  ExpectOneMessage(kParentNotProgrammedMessage, kProgrammingErrorCaption);

  sys->expander(0).setProgrammed(true);
  EXPECT_EQ(CheckProgrammingOrder(*sys, a, messages), kTopologyOk);
  EXPECT_EQ(FindProgrammingOrderProblem(*sys, b), ProgrammingOrderProblem::kParentNotProgrammed);
  sys->expander(a).setProgrammed(true);
  EXPECT_EQ(CheckProgrammingOrder(*sys, b, messages), kTopologyOk);
  EXPECT_TRUE(messages.shown.empty());

  // Only the first four bytes of the key are compared.
  sys->expander(b).linkKeys[0][7] ^= 0xFF;
  // The key check compares bytes 0..3 of the child's row 0 with the parent's branch row, so byte 7
  // lies outside it.
  EXPECT_EQ(CheckProgrammingOrder(*sys, b, messages), kTopologyOk);
  sys->expander(b).linkKeys[0][3] ^= 0xFF;
  EXPECT_EQ(CheckProgrammingOrder(*sys, b, messages), kTopologyRefused);
  ExpectOneMessage(kDesyncMessage, kDesyncCaption);
}

TEST_F(TopologyTest, ParentWithNewKeysDesynchronisesItsChild) {
  AddCoordinator(*sys, kModelLodm);
  sys->expander(0).setProgrammed(true);
  ASSERT_EQ(Add(0), 1);
  ASSERT_EQ(Add(0x100), 2);
  // The parent's record is reset and filled again (a cleared and re-read
  // parent): it has new keys for its branches.
  ResetExpander(*sys, 1, random, options);
  // ResetExpander drew new link keys for expander 1, and Place restores only its presence, address
  // and model, so expander 2's copied key no longer matches.
  Place(1, 0x100);
  sys->expander(1).setProgrammed(true);
  EXPECT_EQ(CheckProgrammingOrder(*sys, 2, messages), kTopologyRefused);
  ExpectOneMessage(kDesyncMessage, kDesyncCaption);
}

// Malformed 0x040, a non-coordinator at address 0 and malformed 0x104 have no valid parent link
// and are reported as a link mismatch; an absent number gets the same result.
TEST_F(TopologyTest, ProgrammingOrderOfAddressesOffTheTree) {
  AddCoordinator(*sys, kModelLodm);
  sys->expander(0).setProgrammed(true);
  Place(3, 0x040);  // no digit at level 1
  Place(4, 0);      // the coordinator's own place
  Place(5, 0x104);  // digit after a zero
  for (int n : {3, 4, 5}) {
    EXPECT_EQ(FindProgrammingOrderProblem(*sys, n), ProgrammingOrderProblem::kLinkMismatch) << n;
  }
  EXPECT_EQ(FindProgrammingOrderProblem(*sys, 6), ProgrammingOrderProblem::kLinkMismatch);  // absent
}

// Adds Fill, which marks a run of slots present with one type and gives control types the block
// index slot % 32, so their blocks count as used.
class ChildCapacityTest : public TopologyTest {
 protected:
  // Fills `count` slots from `first` on with devices of `type`.
  void Fill(int n, int first, int count, int type, bool global = false) {
    for (int i = 0; i < count; ++i) {
      DeviceSlot& s = sys->slot(n, first + i);
      s.setPresent(true);
      s.setType(type);
      s.setGlobal(global);
      if (IsControlType(type)) s.setParamIndex((first + i) % 32);
    }
  }
};

// An expander holds 16 control devices, 32 detectors and 47 local slots (1..47) in all. With 16
// key fobs, the control limit refuses both control types.
TEST_F(ChildCapacityTest, ControlDevicesFullStillAcceptsDetectorsUntil47) {
  Fill(1, 1, 16, kTypeKeyFob);
  EXPECT_FALSE(CheckChildCapacity(*sys, 1, kTypeKeyFob, messages));
  ExpectOneMessage(kControlLimitMessage, kExpanderCapacityCaption);
  EXPECT_FALSE(CheckChildCapacity(*sys, 1, kTypeControlUnit, messages));
  ExpectOneMessage(kControlLimitMessage, kExpanderCapacityCaption);

  // 16 control devices plus 30 detectors use 46 slots, so one more detector fits and a request for
  // five gives 1. Filling slot 47 then reaches the limit of 47.
  Fill(1, 17, 30, kTypeInfrared);
  EXPECT_TRUE(CheckChildCapacity(*sys, 1, kTypeFireDetector, messages));
  EXPECT_EQ(ChildDevicesThatFit(*sys, 1, kTypeFireDetector, 5), 1);
  Fill(1, 47, 1, kTypeMagnetic);
  EXPECT_FALSE(CheckChildCapacity(*sys, 1, kTypeInfrared, messages));
  ExpectOneMessage(kClusterLimitMessage, kExpanderCapacityCaption);
  EXPECT_EQ(ChildDevicesThatFit(*sys, 1, kTypeInfrared, 5), 0);
}

TEST_F(ChildCapacityTest, DetectorLimitAndClusterLimitForControlDevices) {
  // 32 detectors reach the detector limit, but control devices still fit up to 47 - 32 = 15.
  Fill(2, 1, 32, kTypeMagnetic);
  EXPECT_FALSE(CheckChildCapacity(*sys, 2, kTypeCallPoint, messages));
  ExpectOneMessage(kDetectorLimitMessage, kExpanderCapacityCaption);
  EXPECT_TRUE(CheckChildCapacity(*sys, 2, kTypeActuator1, messages));
  EXPECT_EQ(ChildDevicesThatFit(*sys, 2, kTypeActuator1, 20), 15);
  Fill(2, 33, 15, kTypeVoice);
  EXPECT_FALSE(CheckChildCapacity(*sys, 2, kTypeKeypad, messages));
  ExpectOneMessage(kClusterLimitMessage, kExpanderCapacityCaption);
}

TEST_F(ChildCapacityTest, SeveralDevicesAddAsManyAsFit) {
  // 30 detectors and 15 control devices: 5 more detectors give 2.
  Fill(3, 1, 30, kTypeInfrared);
  Fill(3, 31, 15, kTypeActuator2);
  EXPECT_EQ(ChildDevicesThatFit(*sys, 3, kTypeInfrared, 5), 2);
  EXPECT_EQ(ChildDevicesThatFit(*sys, 3, kTypeKeyFob, 5), 1);
  EXPECT_EQ(ChildDevicesThatFit(*sys, 3, kTypeInfrared, 0), 0);
  EXPECT_EQ(ChildDevicesThatFit(*sys, 3, kTypeInfrared, -4), 0);
  const ChildDeviceCapacity c = CountChildDevices(*sys, 3);
  EXPECT_EQ(c.detectors, 30);
  EXPECT_EQ(c.control, 15);
  EXPECT_EQ(c.freeLocalSlots, (std::vector<int>{46, 47}));
  EXPECT_EQ(c.freeGlobalSlots.size(), 16u);
  EXPECT_EQ(c.freeBlocks.size(), 32u - 15u);
}

// Adding kGlobalCodeFlag to a type asks for a global device, which only the coordinator's slots
// 48..63 take; with 14 used, 2 remain.
TEST_F(ChildCapacityTest, GlobalFormsOnTheCoordinatorOnly) {
  const int globalFob = kTypeKeyFob + kGlobalCodeFlag;
  Fill(0, 48, 14, kTypeKeyFob, true);
  EXPECT_TRUE(CheckChildCapacity(*sys, 0, globalFob, messages));
  EXPECT_EQ(ChildDevicesThatFit(*sys, 0, globalFob, 5), 2);
  // Slots 62 and 63 fill all 16 global slots.
  Fill(0, 62, 2, kTypeActuator1, true);
  EXPECT_FALSE(CheckChildCapacity(*sys, 0, kTypeActuator2 + kGlobalCodeFlag, messages));
  ExpectOneMessage(kGlobalLimitMessage, kExpanderCapacityCaption);
  // Local devices of the coordinator are not limited by the global ones.
  EXPECT_TRUE(CheckChildCapacity(*sys, 0, kTypeKeyFob, messages));

  // Off the coordinator, and for codes the add dialog never offers: refused silently.
  for (int code : {globalFob, 0, 8, 10, 12, 15, 31, kTypeInfrared + kGlobalCodeFlag,
                   kTypeControlUnit + kGlobalCodeFlag, 0x1FF, -1}) {
    // The global fob is tried on expander 1 and the other codes on the coordinator. Each is
    // refused as not offered, shows no message and fits 0.
    const int n = code == globalFob ? 1 : 0;
    EXPECT_EQ(FindChildCapacityRefusal(*sys, n, code), ChildCapacityRefusal::kNotOffered) << code;
    EXPECT_FALSE(CheckChildCapacity(*sys, n, code, messages));
    EXPECT_EQ(ChildDevicesThatFit(*sys, n, code, 3), 0);
  }
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(FindChildCapacityRefusal(*sys, 16, kTypeInfrared), ChildCapacityRefusal::kNotOffered);
}

TEST_F(ChildCapacityTest, FreeBlocksUseOnlyTheLowFiveBitsAndCountCopies) {
  DeviceSlot& unit = sys->slot(4, 1);
  unit.setPresent(true);
  unit.setType(kTypeControlUnit);
  unit.param = 0xE3;  // actuator group in bits 5..7, block 3
  DeviceSlot& copy = sys->slot(4, 50);
  copy.setPresent(true);
  copy.setType(kTypeKeyFob);
  copy.setGlobal(true);
  copy.setParamIndex(31);
  DeviceSlot& detector = sys->slot(4, 2);
  detector.setPresent(true);
  detector.setType(kTypeInfrared);
  detector.param = 0x05;  // not a control type: names no block
  // Blocks 3 (the unit's, 0xE3 & 0x1F) and 31 (the copy's) are taken, so 30 of 0..31 remain, the
  // last being 30; the detector's 0x05 holds no block. The copy counts as global, not as control.
  const ChildDeviceCapacity c = CountChildDevices(*sys, 4);
  EXPECT_EQ(c.freeBlocks.size(), 30u);
  EXPECT_EQ(c.freeBlocks.front(), 0);
  EXPECT_EQ(std::count(c.freeBlocks.begin(), c.freeBlocks.end(), 3), 0);
  EXPECT_EQ(std::count(c.freeBlocks.begin(), c.freeBlocks.end(), 5), 1);
  EXPECT_EQ(c.freeBlocks.back(), 30);
  EXPECT_EQ(c.global, 1);
  EXPECT_EQ(c.control, 1);
  EXPECT_EQ(c.detectors, 1);
}

// There are eight system-device slots. CheckSystemDeviceSlot returns the first free one, or -1
// with a message, and kind 0xFF counts as free.
TEST_F(TopologyTest, SystemDeviceSlots) {
  EXPECT_EQ(CheckSystemDeviceSlot(*sys, messages), 0);
  for (int s = 0; s < 8; ++s) sys->systemDevices[s].kind = static_cast<std::uint8_t>(kKindControlPanel);
  EXPECT_EQ(FirstFreeSystemDeviceSlot(*sys), -1);
  EXPECT_EQ(CheckSystemDeviceSlot(*sys, messages), -1);
  ExpectOneMessage(kSystemDeviceLimitMessage, kCapacityCaption);
  sys->systemDevices[5].kind = 0xFF;
  EXPECT_EQ(CheckSystemDeviceSlot(*sys, messages), 5);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TopologyTest, SystemDeviceMemory) {
  auto take = [&](int slot, int first, int count) {
    sys->systemDevices[slot].kind = static_cast<std::uint8_t>(kKindAutoDialer);
    sys->systemDevices[slot].blocks = static_cast<std::uint8_t>(first | (count << 5));
  };
  // A three-block request in an empty pool gets 8, as in the allocator table.
  EXPECT_EQ(CheckSystemDeviceMemory(*sys, 3, 0, messages), 8);
  take(0, 8, 7);
  take(1, 15, 7);
  // Blocks 0..7 are free, but a GSM modem needs a run inside 8..21.
  EXPECT_EQ(CheckSystemDeviceMemory(*sys, 3, 2, messages), -1);
  ExpectOneMessage(kSystemDeviceMemoryMessage, kCapacityCaption);
  // A one-block request is still served below 8, giving 2.
  EXPECT_EQ(CheckSystemDeviceMemory(*sys, 1, 2, messages), 2);
  EXPECT_EQ(CheckSystemDeviceMemory(*sys, DeviceBlocks(0x7F), 2, messages), -1);  // kind not in the table
  ExpectOneMessage(kSystemDeviceMemoryMessage, kCapacityCaption);
  // Blocks 0..6 and 7 fill the rest, so all 22 blocks are now held.
  take(2, 0, 7);
  take(3, 7, 1);
  // No block free at all: even a device of no blocks cannot be added.
  EXPECT_EQ(CheckSystemDeviceMemory(*sys, 0, 4, messages), -1);
  ExpectOneMessage(kSystemDeviceMemoryMessage, kCapacityCaption);
}

// Slot 6 holds 20..22, which runs past the pool. The check still returns 8, but shows an error
// naming the slot 1-based (7) and the bad range.
TEST_F(TopologyTest, SystemDeviceWithBlocksOutsideThePoolIsReported) {
  sys->systemDevices[6].kind = static_cast<std::uint8_t>(kKindGsmModem);
  sys->systemDevices[6].blocks = static_cast<std::uint8_t>(20 | (3 << 5));
  EXPECT_EQ(CheckSystemDeviceMemory(*sys, 3, 0, messages), 8);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
  EXPECT_EQ(messages.shown[0].caption, "Ошибка");
  EXPECT_NE(messages.shown[0].text.find("Системное устройство 7"), std::string::npos);
  EXPECT_NE(messages.shown[0].text.find("20..22"), std::string::npos);
}

}  // namespace
}  // namespace norvane
