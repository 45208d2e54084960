// The editing commands of the configuration page on a real record: defaults
// of new devices, capacity, global devices, removal order and questions,
// system devices, comments.
#include "model/editing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "model/catalogue.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/topology.h"

namespace norvane {
namespace {

class EditingTest : public ::testing::Test {
 protected:
  EditingTest() : sys_(std::make_unique<SystemConfig>()), random_({0.25, 0.5, 0.75}) {
    ResetSystem(*sys_, random_, options_);
  }

  SystemConfig& sys() { return *sys_; }

  // A coordinator of `model` and `more` expanders of `childModel` below it.
  void Build(int model = kModelLodm, int more = 0, int childModel = kModelLodm) {
    // done() is true only when the edit was applied, so a failed setup stops the test here.
    ASSERT_TRUE(AddCoordinatorToSystem(sys(), model).done());
    for (int i = 0; i < more; ++i)
      ASSERT_TRUE(AddExpanderToSystem(sys(), 0, childModel, random_, options_).done());
  }

  // Returns the slot numbers filled in order. A failed add is reported without stopping the test,
  // and the empty vector that comes back makes the checks that follow fail.
  std::vector<int> Add(int n, int code, int variant = 0, int quantity = 1) {
    const EditOutcome o = AddChildDevices(sys(), n, {code, variant, quantity});
    EXPECT_TRUE(o.done()) << o.message;
    return o.slots;
  }

  // A runner that records the steps and answers `ok`.
  HardwareRunner Runner(bool ok) {
    // The lambda captures this, so it writes into steps_ of the fixture it came from. Returning
    // false makes the hardware step count as failed.
    return [this, ok](const HardwareStep& step) {
      steps_.push_back(step);
      return ok;
    };
  }

  std::unique_ptr<SystemConfig> sys_;
  FixedRandom random_;
  NewSystemOptions options_;
  ScriptedMessagePort port_;
  std::vector<HardwareStep> steps_;
};

// --- Defaults --------------------------------------------------------------------

TEST_F(EditingTest, NewDevicesGetTheDefaultsOfTheirCode) {
  // b4 is the expected typeFlags and b12 to b14 are radioParams[0] to [2]. block lists bytes of
  // the parameter block that the template brings.
  struct Case {
    int code, variant, targetModel, coordinatorModel, band;
    int type;
    std::uint8_t b4, b12, b13, b14;
    std::vector<std::pair<int, std::uint8_t>> block;  // (index, value)
  };
  // band = ((frequencyBand + 1) AND 3) x 16: frequencyBand 2 gives 0x30, 3 gives 0.
  const Case cases[] = {
      {1, 1, 0, 0, 2, 1, 0, 0x47 + 0x30, 0, 0, {}},
      {2, 1, 0, 0, 2, 2, 0, 0x4B + 0x30, 0x15, 0x07, {}},
      {2, 2, 0, 2, 2, 2, 0, 0xCB + 0x30, 0x15, 0x07, {}},  // ГАРТ-240 coordinator
      {2, 3, 0, 2, 3, 2, 0, 0xCB, 0x15, 0x07, {}},         // band bits 0
      {3, 0, 0, 0, 2, 3, 0, 0x37, 0x02, 0, {}},            // МОЛТ on a ЛОДМ
      {3, 0, 1, 0, 2, 3, 1, 0x37, 0x02, 0, {}},            // МОЛТ on a ГАРТ
      {4, 0, 0, 0, 2, 4, 0, 0xCC + 0x30, 0, 0, {{0, 0x10}, {2, 0x70}, {8, 0x00}, {18, 0xFF}, {31, 0xFF}}},
      {5, 0, 1, 0, 2, 5, 1, 0x37, 0, 0, {}},
      {5, 0, 0, 0, 2, 5, 3, 0x37, 0, 0, {}},
      {6, 0, 0, 0, 2, 6, 0, 0x47, 0x05, 0x80, {}},
      {7, 0, 0, 0, 2, 7, 0, 0x7A, 0, 0, {}},
      {9,
       0,
       0,
       0,
       2,
       9,
       0,
       0x32,
       0,
       0,
       {{0, 0x33}, {3, 0x33}, {4, 0x23}, {5, 0}, {6, 0x01}, {13, 0x80}, {27, 0xFF}}},
      {11, 0, 0, 0, 2, 11, 0, 0xF6, 0x26, 0x88, {}},
      {11, 1, 0, 0, 2, 11, 0, 0x36, 0, 0, {}},
      {13, 0, 0, 0, 2, 13, 0x20, 0x36, 0, 0x80, {{0, 1}, {15, 1}, {16, 0}}},
      {13, 0, 2, 2, 2, 13, 0x20, 0x36, 0, 0x80, {{0, 0}, {15, 0}}},  // on a ГАРТ-240
      {14, 0, 0, 0, 2, 14, 0x68, 0x06, 0xAC, 0, {{5, 0}, {6, 0x01}, {7, 0xFF}, {13, 0xFF}, {14, 0}}},
      {132, 0, 0, 0, 2, 4, 1, 0xCC + 0x30, 0x04, 0, {{2, 0x10}, {5, 0xFF}, {6, 0}}},
      {134, 0, 0, 0, 2, 6, 1, 0x47, 0x44, 0x80, {}},
      {137, 0, 0, 0, 2, 9, 1, 0x32, 0x04, 0, {{4, 0x23}}},
      {139, 0, 0, 0, 2, 11, 1, 0xF6, 0x66, 0x88, {}},
      {139, 1, 0, 0, 2, 11, 1, 0x36, 0xC1, 0, {}},
  };
  // Each case starts from a new reset. Expander 0 is the coordinator of coordinatorModel and
  // expander 1 is the target of targetModel, both present, with the band set before the template
  // is made. For band 2 and code 1 the expected radioParams[0] is 0x47 + 0x30 = 0x77.
  for (const Case& c : cases) {
    ResetSystem(sys(), random_, options_);
    sys().setFrequencyBand(c.band);
    sys().expander(0).setPresent(true);
    sys().expander(0).setModel(c.coordinatorModel);
    sys().expander(1).setModel(c.targetModel);
    sys().expander(1).setPresent(true);
    // Codes above 128 are global devices and are built on the coordinator, so the coordinator's
    // model decides them. Every other code is built on expander 1.
    const int n = c.code > 128 ? 0 : 1;
    const ChildDeviceTemplate t = MakeChildDeviceTemplate(sys(), n, c.code, c.variant);
    SCOPED_TRACE(testing::Message() << "code " << c.code << " variant " << c.variant);
    EXPECT_EQ(t.code, c.code);
    EXPECT_TRUE(t.slot.present());
    EXPECT_EQ(t.slot.type(), c.type);
    EXPECT_EQ(t.slot.typeFlags, c.b4);
    EXPECT_EQ(t.slot.radioParams[0], c.b12);
    EXPECT_EQ(t.slot.radioParams[1], c.b13);
    EXPECT_EQ(t.slot.radioParams[2], c.b14);
    // Every template is radio pending, not programmed and not stored. Supervision is on for every
    // type but the key fob.
    EXPECT_TRUE(t.slot.radioPending() && t.slot.notProgrammed() && !t.slot.stored());
    EXPECT_EQ(t.slot.supervisionOn(), c.type != kTypeKeyFob);
    for (const auto& [i, v] : c.block)
      EXPECT_EQ(t.block[static_cast<std::size_t>(i)], v) << "block byte " << i;
  }
  EXPECT_EQ(MakeChildDeviceTemplate(sys(), 1, 8, 0).code, -1);    // a system-device class adds nothing
  EXPECT_EQ(MakeChildDeviceTemplate(sys(), 0, 141, 0).code, -1);  // no global voice annunciator
}

// The old comment and the TM key data at entry 64 + 2 are filled in beforehand, so the checks
// below can show that placing devices clears them. Setting the saved flag shows that an edit
// clears it.
TEST_F(EditingTest, PlacedDevicesTakeSlotVariantBlockAndLoseOldTexts) {
  Build(kModelLodm, 1);
  std::strcpy(reinterpret_cast<char*>(sys().comment(1, 1)), "old");
  sys().tmKeyMask[64 + 2].set(0xFFFF);
  sys().tmKeys[64 + 2][3][4] = 0x55;
  sys().setSaved(true);
  // Two devices of code 14 take the first free slots, 1 and 2.
  const std::vector<int> slots = Add(1, 14, 0, 2);
  ASSERT_EQ(slots, (std::vector<int>{1, 2}));
  EXPECT_FALSE(sys().saved());
  for (int s : slots) {
    EXPECT_EQ(sys().slot(1, s).address(), static_cast<std::uint32_t>(s));
    EXPECT_EQ(sys().slot(1, s).type(), kTypeControlUnit);
    EXPECT_EQ(sys().slot(1, s).paramIndex(), s - 1);  // the free blocks in increasing order
    // Byte 6 of each block is 0x01, the code 14 default from the table in the test above.
    EXPECT_EQ(sys().expander(1).controlParams[s - 1][6], 0x01);
    EXPECT_EQ(sys().comment(1, s)[0], 0);
    EXPECT_EQ(sys().tmKeyMask[64 + s].get(), 0u);
  }
  EXPECT_EQ(sys().tmKeys[64 + 2][3][4], 0);
  // The next add goes to slot 3, and its variant is recorded for that slot.
  EXPECT_EQ(Add(1, 2, 3), (std::vector<int>{3}));
  EXPECT_EQ(sys().variant(1, 3), 3);
}

// Slots 1 to 31 are filled first, so the three fire detectors land at 32, 33 and 34. Slot 32 keeps
// 0x4B, while 33 and 34 lose bit 0x40 and give 0x0B.
TEST_F(EditingTest, FireDetectorsAboveAddress32LoseTheAnalogueBit) {
  Build();
  sys().setFrequencyBand(3);  // band bits 0: byte +12 is 0x4B
  Add(0, 6, 0, 16);           // slots 1..16
  Add(0, 1, 0, 15);           // slots 17..31
  const std::vector<int> slots = Add(0, 2, 1, 3);
  ASSERT_EQ(slots, (std::vector<int>{32, 33, 34}));
  EXPECT_EQ(sys().slot(0, 32).radioParams[0], 0x4B);
  EXPECT_EQ(sys().slot(0, 33).radioParams[0], 0x0B);
  EXPECT_EQ(sys().slot(0, 34).radioParams[0], 0x0B);
}

// --- Capacity ----------------------------------------------------------------------

TEST_F(EditingTest, CapacityRefusalsAndPartialAdds) {
  // The counts are added to the coordinator before the tested add: detectors with code 1, control
  // devices with code 6, global devices with code 134.
  struct Case {
    const char* name;
    int detectors, control, global;  // already on the coordinator
    int code, quantity;
    std::string_view message;  // empty: accepted
    int added;
  };
  // The limits traced by these cases are 32 detectors, 16 control devices and 47 for the two
  // together. For example, 30 + 15 leaves 2 places, and 16 control still leave 31 for detectors. A
  // count of 10 control leaves 6, and 14 global devices leave 2 of the 16.
  const Case cases[] = {
      {"30 detectors and 15 control: 2 of 5 fit", 30, 15, 0, 1, 5, {}, 2},
      {"16 control refuse a key fob", 0, 16, 0, 4, 1, kControlLimitMessage, 0},
      {"16 control still take detectors", 0, 16, 0, 7, 40, {}, 31},
      {"32 detectors refuse a detector", 32, 0, 0, 3, 1, kDetectorLimitMessage, 0},
      {"32 detectors and 15 control are full", 32, 15, 0, 4, 1, kClusterLimitMessage, 0},
      {"31 detectors and 16 control are full", 31, 16, 0, 1, 1, kClusterLimitMessage, 0},
      {"control limited by 16 - C", 0, 10, 0, 9, 63, {}, 6},
      {"16 global devices refuse another", 0, 0, 16, 132, 1, kGlobalLimitMessage, 0},
      {"global devices limited by free global slots", 0, 0, 14, 139, 5, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSystem(sys(), random_, options_);
    Build();
    if (c.detectors) Add(0, 1, 0, c.detectors);
    if (c.control) Add(0, 6, 0, c.control);
    if (c.global) Add(0, 134, 0, c.global);
    const EditOutcome o = AddChildDevices(sys(), 0, {c.code, 0, c.quantity});
    // An empty message means accepted, and a partial add still counts as done. Every refusal has
    // kRefused status, the limit message and the capacity caption. added is checked in both cases.
    if (c.message.empty()) {
      EXPECT_TRUE(o.done()) << o.message;
    } else {
      EXPECT_EQ(o.status, EditStatus::kRefused);
      EXPECT_EQ(o.message, c.message);
      EXPECT_EQ(o.caption, kExpanderCapacityCaption);
    }
    EXPECT_EQ(static_cast<int>(o.slots.size()), c.added);
  }
}

TEST_F(EditingTest, OnlyWhatTheChooserOffersIsAdded) {
  // Coordinator and expander 1 are both of model kModelGart. The spin box stops at 32 while
  // quantityMax allows 63, and IsQuantityValid rejects 64.
  Build(kModelGart, 1, kModelGart);
  const ChildDeviceChooser chooser = ChildDeviceChoices(sys(), 1);
  EXPECT_FALSE(chooser.lists[0].enabled);  // no security detectors on a ГАРТ
  EXPECT_EQ(chooser.quantitySpinMax, 32);
  EXPECT_EQ(chooser.quantityMax, 63);
  EXPECT_FALSE(IsQuantityValid(64));
  EXPECT_TRUE(IsQuantityValid(40));

  struct Case {
    int n, code, variant;
    bool offered;
  };
  // Global code 132 is offered only on expander 0, code 141 nowhere, and code 11 only in variant
  // 1. Expander 2 does not exist.
  const Case cases[] = {{1, 1, 0, false},  {1, 2, 1, true},    {1, 132, 0, false},
                        {0, 132, 0, true}, {0, 141, 0, false}, {0, 11, 1, true},
                        {0, 11, 2, false}, {0, 10, 0, false},  {2, 2, 1, false} /* no expander 2 */};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << ": " << c.code << "/" << c.variant);
    EXPECT_EQ(IsChildDeviceOffered(sys(), c.n, c.code, c.variant), c.offered);
    const EditOutcome o = AddChildDevices(sys(), c.n, {c.code, c.variant, 1});
    // Adding follows IsChildDeviceOffered exactly, and every refusal carries a message.
    EXPECT_EQ(o.done(), c.offered) << o.message;
    if (!c.offered) {
      EXPECT_FALSE(o.message.empty());
    }
  }
  // Code -1 cancels rather than refuses.
  EXPECT_EQ(AddChildDevices(sys(), 1, {-1, 0, 1}).status, EditStatus::kCancelled);
}

// --- Global devices ------------------------------------------------------------------

TEST_F(EditingTest, GlobalDevicesAreCopiedIntoEveryExpanderAndRemovedWithTheirCopies) {
  Build(kModelLodm, 2);
  // With blocks 0 and 1 taken, the global devices get blocks 2, 3 and 4 on the coordinator and the
  // first global addresses, 48 to 50.
  Add(0, 4, 0, 2);  // two local key fobs take blocks 0 and 1
  const std::vector<int> slots = Add(0, 132, 0, 3);
  ASSERT_EQ(slots, (std::vector<int>{48, 49, 50}));
  for (int i = 0; i < 3; ++i) {
    const int s = slots[static_cast<std::size_t>(i)];
    EXPECT_EQ(sys().slot(0, s).paramIndex(), 2 + i);
    EXPECT_TRUE(sys().slot(0, s).radioPending());
    EXPECT_EQ(sys().expander(0).controlParams[2 + i][2], 0x10);
    // Each other expander, present or not, holds a copy. The copy is present and global at the
    // same address, uses paramIndex 31 and is not radio pending. Only the coordinator's slot is
    // pending.
    for (int e = 1; e < kExpanderCount; ++e) {  // present or not
      const DeviceSlot& copy = sys().slot(e, s);
      EXPECT_TRUE(copy.present() && copy.global());
      EXPECT_EQ(copy.address(), static_cast<std::uint32_t>(s));
      EXPECT_EQ(copy.paramIndex(), 31);
      EXPECT_FALSE(copy.radioPending());
      EXPECT_TRUE(IsGlobalDevice(copy, s));
    }
  }
  // A new expander gets the copies too.
  const EditOutcome third = AddExpanderToSystem(sys(), 0, kModelLodm, random_, options_);
  ASSERT_TRUE(third.done());
  EXPECT_TRUE(sys().slot(third.number, 49).present());

  // The comment on a copy is set to show that removing the global device clears it too. Removing
  // slot 49 from the coordinator takes every copy of 49 and leaves 48.
  std::strcpy(reinterpret_cast<char*>(sys().comment(2, 49)), "copy");
  ASSERT_TRUE(RemoveChildDevice(sys(), 0, 49, port_, {}).done());
  for (int e = 0; e < kExpanderCount; ++e) {
    EXPECT_FALSE(sys().slot(e, 49).present()) << e;
    EXPECT_TRUE(sys().slot(e, 48).present()) << e;
  }
  EXPECT_EQ(sys().comment(2, 49)[0], 0);
  EXPECT_TRUE(port_.shown.empty());  // never stored: nothing asked
}

// The global flag is set once, and only the type and the address change. Types 4 and 13 count at
// 50 and 63. Types 14 and 2 never count, and address 47 lies below the global addresses.
TEST_F(EditingTest, OnlyTheTypesThatMayBeGlobalAtGlobalAddressesAreGlobal) {
  DeviceSlot slot{};
  ResetSlot(slot, 50);
  slot.setPresent(true);
  slot.setGlobal(true);
  struct Case {
    int type, address;
    bool global;
  };
  const Case cases[] = {{4, 50, true}, {13, 63, true}, {14, 50, false}, {2, 50, false}, {4, 47, false}};
  for (const Case& c : cases) {
    slot.setType(c.type);
    EXPECT_EQ(IsGlobalDevice(slot, c.address), c.global) << c.type << "@" << c.address;
  }
}

// --- Removing ----------------------------------------------------------------------

TEST_F(EditingTest, ExpandersAreRemovedChildrenFirstAfterTheConfirmation) {
  Build(kModelLodm, 1);  // expander 1 at 1.0.0.0.0
  // Tree address 0x100 is expander 1's address, so the GART child gets number 2 and the address
  // shown in the question below.
  const EditOutcome child = AddExpanderToSystem(sys(), 0x100, kModelGart, random_, options_);
  ASSERT_TRUE(child.done());
  EXPECT_EQ(child.number, 2);

  // An expander with children is refused before any question is shown.
  const EditOutcome early = RemoveExpander(sys(), 1, port_, {}, random_, options_);
  EXPECT_EQ(early.message, kHasChildrenMessage);
  EXPECT_EQ(early.caption, kDeleteErrorCaption);
  EXPECT_TRUE(port_.shown.empty());  // refused before any question

  // The answer No cancels and leaves the expander. The question names the number and the tree
  // address.
  port_.answers = {MessageAnswer::No};
  EXPECT_EQ(RemoveExpander(sys(), 2, port_, {}, random_, options_).status, EditStatus::kCancelled);
  EXPECT_TRUE(sys().expander(2).present());
  EXPECT_EQ(port_.shown.back().text,
            "Вы уверены, что хотите удалить информацию о\n 2 расширителе с адресом 1.1.0.0.0?");
  EXPECT_EQ(port_.shown.back().caption, "Подтверждение удаления");

  // Once the child is gone its model byte is 0. The parent and then the coordinator can be
  // removed, after which a coordinator can be added again.
  port_.defaultQuestionAnswer = MessageAnswer::Yes;
  ASSERT_TRUE(RemoveExpander(sys(), 2, port_, {}, random_, options_).done());
  EXPECT_FALSE(sys().expander(2).present());
  EXPECT_EQ(sys().modelBytes[2], 0);
  ASSERT_TRUE(RemoveExpander(sys(), 1, port_, {}, random_, options_).done());
  ASSERT_TRUE(RemoveExpander(sys(), 0, port_, {}, random_, options_).done());
  EXPECT_TRUE(CanAddCoordinator(sys()));
}

TEST_F(EditingTest, AProgrammedExpanderIsClearedFirstWhenTheUserAsks) {
  Build(kModelLodm, 1);
  sys().expander(1).setProgrammed(true);
  struct Case {
    MessageAnswer clearAnswer;
    bool runnerOk;
    EditStatus status;
    std::size_t steps;
  };
  // The first answer confirms removal and the second answers the clearing question. Cancel stops
  // with no step. Yes with a failing runner runs one step and cancels. No removes without
  // hardware, which is why expander 1 is gone after the loop.
  const Case cases[] = {{MessageAnswer::Cancel, true, EditStatus::kCancelled, 0},
                        {MessageAnswer::Yes, false, EditStatus::kCancelled, 1},
                        {MessageAnswer::No, true, EditStatus::kDone, 0}};
  for (const Case& c : cases) {
    steps_.clear();
    port_.answers = {MessageAnswer::Yes, c.clearAnswer};
    const EditOutcome o = RemoveExpander(sys(), 1, port_, Runner(c.runnerOk), random_, options_);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(steps_.size(), c.steps);
    EXPECT_EQ(o.hardwareRan, c.steps > 0);
    EXPECT_EQ(port_.shown.back().caption, "Запрос необходимости очистки расширителя");
  }
  EXPECT_FALSE(sys().expander(1).present());

  // Yes with a clearing that ends with OK.
  ASSERT_TRUE(AddExpanderToSystem(sys(), 0, kModelLodm, random_, options_).done());
  sys().expander(1).setProgrammed(true);
  steps_.clear();
  port_.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
  const EditOutcome o = RemoveExpander(sys(), 1, port_, Runner(true), random_, options_);
  EXPECT_TRUE(o.done());
  EXPECT_TRUE(o.hardwareRan);
  ASSERT_EQ(steps_.size(), 1u);
  EXPECT_EQ(steps_[0].kind, 3);
  EXPECT_EQ(steps_[0].expander, 1);
  EXPECT_EQ(steps_[0].title, "Прогресс очистки памяти расширителя 1");
}

TEST_F(EditingTest, StoredDevicesAskWhetherToDeleteThemInTheExpander) {
  Build(kModelLodm, 1);
  // Byte 20 of block 0 is marked so the remote removal below can show whether the block is reset.
  Add(1, 6);  // slot 1, block 0
  sys().expander(1).controlParams[0][20] = 0x77;
  sys().slot(1, 1).setStored(true);

  // Cancel on the delete-from-expander question keeps the stored slot.
  port_.answers = {MessageAnswer::Cancel};
  EXPECT_EQ(RemoveChildDevice(sys(), 1, 1, port_, Runner(true)).status, EditStatus::kCancelled);
  EXPECT_TRUE(sys().slot(1, 1).present());
  EXPECT_EQ(port_.shown.back().caption, "Запрос необходимости удаления из расширителя");

  port_.answers = {MessageAnswer::Yes};
  // Yes with a failing runner runs one step of kind 2 and still keeps the slot.
  EXPECT_EQ(RemoveChildDevice(sys(), 1, 1, port_, Runner(false)).status, EditStatus::kCancelled);
  EXPECT_TRUE(sys().slot(1, 1).present());
  ASSERT_EQ(steps_.size(), 1u);
  EXPECT_EQ(steps_[0].kind, 2);
  EXPECT_EQ(steps_[0].title, "Прогресс удаления извещателя");

  port_.answers = {MessageAnswer::Yes, MessageAnswer::Yes};  // remote: confirmation, then the hardware
  const EditOutcome remote = RemoveChildDeviceRemotely(sys(), 1, 1, port_, Runner(true));
  EXPECT_TRUE(remote.done());
  // The remote removal runs a step of kind 8. The confirmation is the message before last, and the
  // slot is freed.
  EXPECT_EQ(steps_.back().kind, 8);
  EXPECT_EQ(steps_.back().title, "Удалённое стирание извещателя");
  EXPECT_EQ(port_.shown[port_.shown.size() - 2].text,
            "Вы уверены, что хотите удалить информацию о\n 1 дочернем устройстве 1 расширителя ?");
  EXPECT_FALSE(sys().slot(1, 1).present());
  EXPECT_EQ(sys().expander(1).controlParams[0][20], 0x77);  // remotely only a key fob's block is reset

  // Without a runner (no hardware) nothing is asked.
  Add(1, 4);
  sys().slot(1, 1).setStored(true);
  const std::size_t asked = port_.shown.size();
  // A key fob stored in slot 1 is removed with no question, and block 0 returns to the key fob
  // default 0x10. A remote removal without a runner is refused.
  EXPECT_TRUE(RemoveChildDevice(sys(), 1, 1, port_, {}).done());
  EXPECT_EQ(port_.shown.size(), asked);
  EXPECT_EQ(sys().expander(1).controlParams[0][0], 0x10);
  EXPECT_EQ(RemoveChildDeviceRemotely(sys(), 0, 1, port_, {}).status, EditStatus::kRefused);
}

// --- System devices ------------------------------------------------------------------

TEST_F(EditingTest, SystemDevicesGetTheirBlocksDefaultsAndClearedTexts) {
  Build();
  // Every text is set to 0x41, so each add can be seen to clear only its own slot's text, bytes 0
  // to 511.
  std::memset(sys().systemDeviceTexts, 0x41, sizeof sys().systemDeviceTexts);
  struct Case {
    int kind;
    int slot;
    // byte1 is the expected blocks byte of the slot. Offsets in bytes count from the slot's first
    // block.
    std::uint8_t byte1;
    std::vector<std::pair<int, std::uint8_t>> bytes;  // relative to the first block
  };
  const Case cases[] = {
      {kKindControlPanel, 0, 0x00, {}},
      {kKindAutoDialer, 1, 0x21, {{32, 0x6B}, {33, 0x6C}, {36, 0xFF}, {34, 0}}},
      {kKindGsmModem,
       2,
       0x68,
       {{30, 0xD6},
        {31, 0x03},
        {32, 0xFF},
        {36, 0x52},
        {37, 0x0C},
        {64, 0x00},
        {65, 0x01},
        {68, 0x27},
        {84, 0x26},
        {132, 0x26},
        {181, 0x01}}},
      {kKindRfTransmitter,
       3,
       0x23,
       {{0, 0x02},
        {1, 0x2B},
        {2, 0x40},
        {3, 0x01},
        {4, 0x0A},
        {5, 0},
        {6, 0x11},
        {7, 0x12},
        {15, 0x12},
        {16, 0}}},
      {kKindEthernet, 4, 0x24, {{4, 0xFF}, {7, 0xFF}, {12, 0x13}, {13, 0x89}, {15, 0x01}, {48, 0x09}}},
  };
  // The kinds are added in order and take the free slots 0 to 4 in turn.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const EditOutcome o = AddSystemDevice(sys(), c.kind);
    ASSERT_TRUE(o.done()) << o.message;
    EXPECT_EQ(o.number, c.slot);
    EXPECT_EQ(sys().systemDevices[c.slot].kind, c.kind);
    EXPECT_EQ(sys().systemDevices[c.slot].blocks, c.byte1);
    EXPECT_EQ(sys().systemDeviceTexts[c.slot][0], 0);
    EXPECT_EQ(sys().systemDeviceTexts[c.slot][511], 0);
    const std::uint8_t* p = sys().systemDeviceBlocks[sys().systemDevices[c.slot].firstBlock()];
    for (const auto& [i, v] : c.bytes) EXPECT_EQ(p[i], v) << "byte " << i;
  }
  EXPECT_EQ(sys().systemDeviceTexts[7][0], 0x41);  // other slots keep their texts

  // With every slot taken, both AddSystemDevice and CanAddSystemDevice report the limit message.
  for (int s = 5; s < kSystemDeviceSlots; ++s) ASSERT_TRUE(AddSystemDevice(sys(), kKindControlPanel).done());
  const EditOutcome full = AddSystemDevice(sys(), kKindAutoDialer);
  EXPECT_EQ(full.message, kSystemDeviceLimitMessage);
  EXPECT_EQ(CanAddSystemDevice(sys()).message, kSystemDeviceLimitMessage);

  // Yes confirms removing slot 2, shown as device 3 in the text. No to the memory question means
  // no hardware step runs. The freed slot becomes the first free one, and a kind of 0xFF counts as
  // free too.
  port_.answers = {MessageAnswer::Yes, MessageAnswer::No};
  ASSERT_TRUE(RemoveSystemDevice(sys(), 2, port_, Runner(true)).done());
  EXPECT_TRUE(steps_.empty());
  EXPECT_EQ(
      port_.shown[0].text,
      "Вы уверены, что хотите удалить информацию \nо системном устройстве 3 :\n'ПЛЕС-GSM-С1 (GSM модем)'?");
  EXPECT_EQ(port_.shown[1].text, "Удалить из памяти расширителя?");
  EXPECT_FALSE(sys().systemDevices[2].occupied());
  EXPECT_EQ(CanAddSystemDevice(sys()).number, 2);
  sys().systemDevices[2].kind = 0xFF;  // 0xFF is free too
  EXPECT_EQ(CanAddSystemDevice(sys()).number, 2);
}

TEST_F(EditingTest, SystemDevicesNeedFreeParameterMemory) {
  Build();
  // Blocks 8..21 taken by a foreign slot: a GSM modem (3 blocks) cannot go in.
  sys().systemDevices[7].kind = static_cast<std::uint8_t>(kKindRemoteUnit);
  // The blocks byte packs the first block in its low bits and 3 from bit 5 up. Slot 7 starts at
  // block 8, and the loop gives slots 4, 5 and 6 first blocks 11, 14 and 17.
  sys().systemDevices[7].blocks = static_cast<std::uint8_t>(8 | (3 << 5));
  for (int first = 11; first + 3 <= 22; first += 3) {
    sys().systemDevices[first / 3 + 1].kind = static_cast<std::uint8_t>(kKindRemoteUnit);
    sys().systemDevices[first / 3 + 1].blocks = static_cast<std::uint8_t>(first | (3 << 5));
  }
  const EditOutcome o = AddSystemDevice(sys(), kKindGsmModem);
  EXPECT_EQ(o.message, kSystemDeviceMemoryMessage);
  // The error has the plain capacity caption, not the expander one.
  EXPECT_EQ(o.caption, kCapacityCaption);
}

// --- Comments ----------------------------------------------------------------------

TEST_F(EditingTest, CommentsHoldAtMost31Characters) {
  Build();
  const std::string ok31(31, 'x');
  sys().setSaved(true);
  // A 31-character comment is stored and clears the saved flag. The 32-character text is refused
  // with the message and leaves the stored comment as it was.
  ASSERT_TRUE(SetComment(sys(), 0, 5, ok31).done());
  EXPECT_EQ(CommentText(sys(), 0, 5), ok31);
  EXPECT_FALSE(sys().saved());
  const EditOutcome longer = SetComment(sys(), 0, 5, "Комментарий длиной в 32 символа!");
  EXPECT_EQ(longer.message, "Введите не более 31 символов.");
  EXPECT_EQ(CommentText(sys(), 0, 5), ok31);
  ASSERT_TRUE(SetComment(sys(), 0, 0, "Коридор").done());
  EXPECT_EQ(CommentText(sys(), 0, 0), "Коридор");
}

}  // namespace
}  // namespace norvane
