/*
 * Checks how BuildNetworkTree turns a system record into a flat list of tree items, each naming
 * its parent by index. Alongside the list it builds expanderItem, which maps each expander number
 * to its item or -1, and strays, which lists expanders that could not hang at their own address.
 * The fixture gives every test the same reset record from seed 5, and Place marks an expander
 * present with a tree address and model. Addresses read as five two-bit digits, most significant
 * first, so 0x1A0 is 1.2.2.0.0 and its path runs through 0x100 and 0x180. Item values are the
 * expander number times 4096 plus the address, and siblings sort by that value taken as signed.
 */
#include "model/network_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "model/catalogue.h"
#include "model/random.h"
#include "model/system_model.h"
#include "model/topology.h"

namespace norvane {
namespace {

class NetworkTreeTest : public ::testing::Test {
 protected:
  // The fixed seed makes ResetSystem produce the same record before every test, so the expected
  // items do not depend on the run.
  void SetUp() override {
    sys = std::make_unique<SystemConfig>();
    SystemRandom random(5);
    ResetSystem(*sys, random, {});
  }

  // The model defaults to kModelLodm, which is why most expander labels below read "ЛОДМ n".
  void Place(int n, std::uint32_t address, int model = kModelLodm) {
    ExpanderConfig& e = sys->expander(n);
    e.setPresent(true);
    e.setTreeAddress(address);
    e.setModel(model);
  }

  // Scans the whole item list, so children come back in the order the builder emitted them; parent
  // -1 selects the top-level items.
  static std::vector<int> Children(const NetworkTree& tree, int parent) {
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(tree.items.size()); ++i)
      if (tree.items[i].parent == parent) out.push_back(i);
    return out;
  }

  // Expander numbers of the children of an item, -1 for placeholders.
  static std::vector<int> ChildNumbers(const NetworkTree& tree, int parent) {
    std::vector<int> out;
    for (int i : Children(tree, parent)) out.push_back(tree.items[i].expander);
    return out;
  }

  // Owned by the fixture and rebuilt in SetUp, so no state carries over between tests.
  std::unique_ptr<SystemConfig> sys;
};

// Without a coordinator nothing is built below the root. A present expander and a control panel
// still leave a single item, and every expanderItem entry stays -1.
TEST_F(NetworkTreeTest, WithoutCoordinatorOnlyTheRoot) {
  Place(3, 0x100);
  sys->systemDevices[0].kind = static_cast<std::uint8_t>(kKindControlPanel);
  const NetworkTree tree = BuildNetworkTree(*sys);
  ASSERT_EQ(tree.items.size(), 1u);
  EXPECT_EQ(tree.items[0].label, "Система");
  EXPECT_EQ(tree.items[0].value, kRootItemValue);
  EXPECT_EQ(tree.items[0].kind, TreeItemKind::kRoot);
  EXPECT_EQ(tree.items[0].parent, -1);
  for (int n = 0; n < kExpanderCount; ++n) EXPECT_EQ(tree.expanderItem[n], -1);
}

// The coordinator hangs under the root. While unprogrammed its label ends in " -" and it is
// dimmed; once programmed the dash goes and it turns bold.
TEST_F(NetworkTreeTest, CoordinatorLabelMarksAndState) {
  AddCoordinator(*sys, kModelLodm);
  NetworkTree tree = BuildNetworkTree(*sys);
  ASSERT_EQ(tree.items.size(), 2u);
  const NetworkTreeItem& item = tree.items[1];
  EXPECT_EQ(item.parent, 0);
  EXPECT_EQ(item.label, "КР (ЛОДМ 0) -");
  EXPECT_EQ(item.value, 0u);
  EXPECT_EQ(item.icon, kIconCoordinator);
  EXPECT_TRUE(item.dimmed);
  EXPECT_FALSE(item.bold);
  EXPECT_EQ(tree.expanderItem[0], 1);

  struct Case {
    int model;
    const char* label;
  };
  // Model 3 gets the same name as model 0.
  for (const Case& c : {Case{0, "КР (ЛОДМ 0)"}, Case{1, "КР (ТУЛВ-РС 0)"}, Case{2, "КР (ГАРТ-240 0)"},
                        Case{3, "КР (ЛОДМ 0)"}}) {
    sys->expander(0).setModel(c.model);
    // Both flags are set, so the expander reads as programmed whichever flag the builder checks.
    sys->expander(0).setNotProgrammed(false);
    sys->expander(0).setProgrammed(true);
    tree = BuildNetworkTree(*sys);
    EXPECT_EQ(tree.items[1].label, c.label);
    EXPECT_TRUE(tree.items[1].bold);
    EXPECT_FALSE(tree.items[1].dimmed);
  }
}

// Slots holding 0x00 or 0xFF are free and skipped, so six of the eight appear. Each label is the
// 1-based slot and a name, or "Тип" and the class for kinds without a name. Each item value
// encodes kind 2 and the slot.
TEST_F(NetworkTreeTest, SystemDevicesFolder) {
  AddCoordinator(*sys, kModelLodm);
  sys->systemDevices[0].kind = static_cast<std::uint8_t>(kKindControlPanel);
  sys->systemDevices[1].kind = 0xFF;  // free
  sys->systemDevices[3].kind = static_cast<std::uint8_t>(kKindGsmModem);
  sys->systemDevices[2].kind = 0x00;  // free
  sys->systemDevices[4].kind = 0x20;  // class 0, subtype 1: listed, so it can be deleted
  sys->systemDevices[5].kind = 0x5F;  // class 31, subtype 2: listed too
  sys->systemDevices[6].kind = 5;     // a class without names
  // A kind built from class 12 and subtype 6; its label shows the subtype, "СПИ, тип 6".
  sys->systemDevices[7].kind = static_cast<std::uint8_t>(SystemDeviceKind(12, 6));
  const NetworkTree tree = BuildNetworkTree(*sys);

  // The folder is a second top-level item beside the root, not a child of it.
  const std::vector<int> top = Children(tree, -1);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(tree.items[top[0]].kind, TreeItemKind::kRoot);
  const NetworkTreeItem& folder = tree.items[top[1]];
  EXPECT_EQ(folder.label, "Системные устройства");
  EXPECT_EQ(folder.value, kSystemDeviceFolderValue);
  EXPECT_EQ(folder.icon, kIconSystemDeviceFolder);

  const std::vector<int> devices = Children(tree, top[1]);
  ASSERT_EQ(devices.size(), 6u);
  struct Expected {
    int slot;
    const char* label;
    int icon;
  };
  const Expected expected[] = {{0, "1 Пульт НОРК", kIconControlPanel},
                               {3, "4 ПЛЕС-GSM-С1 (GSM модем)", kIconGsmModem},
                               {4, "5 Тип 0", kIconSystemDeviceFolder},
                               {5, "6 Тип 31", kIconSystemDeviceFolder},
                               {6, "7 Тип 5", kIconSystemDeviceFolder},
                               {7, "8 СПИ, тип 6", kIconSystemDeviceFolder}};
  for (int i = 0; i < 6; ++i) {
    const NetworkTreeItem& item = tree.items[devices[i]];
    EXPECT_EQ(item.label, expected[i].label);
    EXPECT_EQ(item.icon, expected[i].icon);
    EXPECT_EQ(item.value, SystemDeviceItemValue(expected[i].slot));
    EXPECT_EQ(item.systemDeviceSlot, expected[i].slot);
    // ItemValueKind and ItemValueSystemDeviceSlot decode the value, so a device item can be told
    // from an expander item by its value alone.
    EXPECT_EQ(ItemValueKind(item.value), 2);
    EXPECT_EQ(ItemValueSystemDeviceSlot(item.value), expected[i].slot);
  }
  EXPECT_EQ(SystemDeviceIcon(kKindAutoDialer), kIconAutoDialer);
  EXPECT_EQ(SystemDeviceIcon(kKindRfTransmitter), kIconRfTransmitter);
  EXPECT_EQ(SystemDeviceIcon(kKindRemoteUnit), kIconRemoteUnit);
  EXPECT_EQ(SystemDeviceIcon(kKindEthernet), kIconEthernet);
  EXPECT_EQ(SystemDeviceIcon(kKindFirePanel), kIconControlPanel);
}

TEST_F(NetworkTreeTest, ExpandersHangByTheirDigitsSortedByItemValue) {
  AddCoordinator(*sys, kModelLodm);
  Place(3, 0x100);
  Place(1, 0x200, kModelGart);
  sys->expander(1).setProgrammed(true);
  sys->expander(1).setNotProgrammed(false);
  Place(2, 0x140);
  Place(4, 0x180, kModelGart240);
  Place(5, 0x150);
  Place(6, 0x154);
  Place(7, 0x155);
  // All addresses here are well formed and distinct, so no expander is a stray.
  const NetworkTree tree = BuildNetworkTree(*sys);
  EXPECT_TRUE(tree.strays.empty());

  const int top = tree.expanderItem[0];
  // Value number * 4096 + address: expander 1 (0x1200) before expander 3 (0x3100).
  EXPECT_EQ(ChildNumbers(tree, top), (std::vector<int>{1, 3}));
  // 0x100 is 1.0.0.0.0, and 0x140 (1.1.0.0.0) and 0x180 (1.2.0.0.0) are one digit deeper, so
  // expanders 2 and 4 hang under expander 3. 0x150, 0x154 and 0x155 each add one digit, which
  // makes the chain 2, 5, 6, 7.
  EXPECT_EQ(ChildNumbers(tree, tree.expanderItem[3]), (std::vector<int>{2, 4}));
  EXPECT_EQ(ChildNumbers(tree, tree.expanderItem[2]), (std::vector<int>{5}));
  EXPECT_EQ(ChildNumbers(tree, tree.expanderItem[5]), (std::vector<int>{6}));
  EXPECT_EQ(ChildNumbers(tree, tree.expanderItem[6]), (std::vector<int>{7}));
  EXPECT_TRUE(ChildNumbers(tree, tree.expanderItem[7]).empty());

  const NetworkTreeItem& gart = tree.items[tree.expanderItem[1]];
  EXPECT_EQ(gart.label, "ГАРТ 1");
  EXPECT_EQ(gart.icon, kIconGart);
  EXPECT_FALSE(gart.dimmed);
  EXPECT_FALSE(gart.bold);
  EXPECT_EQ(gart.value, ExpanderItemValue(1, 0x200));
  const NetworkTreeItem& lodm = tree.items[tree.expanderItem[3]];
  EXPECT_EQ(lodm.label, "ЛОДМ 3 -");
  EXPECT_EQ(lodm.icon, kIconLodm);
  EXPECT_TRUE(lodm.dimmed);
  // Expander 4 is not programmed, so its label keeps the trailing dash.
  EXPECT_EQ(tree.items[tree.expanderItem[4]].label, "ГАРТ 4 -");
  EXPECT_EQ(tree.items[tree.expanderItem[4]].icon, kIconGart);
  EXPECT_EQ(ItemValueNumber(tree.items[tree.expanderItem[7]].value), 7);
  EXPECT_EQ(ItemValueAddress(tree.items[tree.expanderItem[7]].value), 0x155u);
  // Expanders that were never placed stay at -1.
  for (int n = 8; n < 16; ++n) EXPECT_EQ(tree.expanderItem[n], -1);

  // Items come parents first, so the page can insert them in order.
  for (int i = 0; i < static_cast<int>(tree.items.size()); ++i) EXPECT_LT(tree.items[i].parent, i);
}

TEST_F(NetworkTreeTest, PlaceholdersStandForAbsentNodesOnAPath) {
  AddCoordinator(*sys, kModelLodm);
  Place(1, 0x1A0);  // 1.2.2.0.0 with 1.0.0.0.0 and 1.2.0.0.0 absent
  Place(2, 0x200);
  const NetworkTree tree = BuildNetworkTree(*sys);
  const int top = tree.expanderItem[0];
  // A placeholder of no expander has the number -1 and sorts first.
  const std::vector<int> level1 = Children(tree, top);
  // The placeholder's value is -1 * 4096 + 0x100 = 0xFFFFF100, which is negative as a signed
  // number. It therefore sorts before expander 2's 0x2200.
  ASSERT_EQ(level1.size(), 2u);
  const NetworkTreeItem& p1 = tree.items[level1[0]];
  EXPECT_EQ(p1.kind, TreeItemKind::kPlaceholder);
  EXPECT_EQ(p1.label, "ЛОДМ XX");
  EXPECT_EQ(p1.value, 0xFFFFF100u);
  EXPECT_EQ(ItemValueNumber(p1.value), -1);
  EXPECT_EQ(ItemValueKind(p1.value), 0);
  EXPECT_EQ(p1.expander, -1);
  EXPECT_EQ(tree.items[level1[1]].expander, 2);
  const std::vector<int> level2 = Children(tree, level1[0]);
  ASSERT_EQ(level2.size(), 1u);
  // The next path node, 0x180, is another placeholder, and expander 1 hangs below it.
  EXPECT_EQ(tree.items[level2[0]].value, PlaceholderItemValue(0x180));
  EXPECT_EQ(ChildNumbers(tree, level2[0]), (std::vector<int>{1}));
  EXPECT_EQ(tree.items[tree.expanderItem[1]].value, ExpanderItemValue(1, 0x1A0));
}

// When an expander's address equals a placeholder already made for an earlier path, that item
// becomes the expander's own item.
TEST_F(NetworkTreeTest, PathNodeOfALaterExpanderBecomesItsItem) {
  AddCoordinator(*sys, kModelLodm);
  Place(1, 0x140);
  Place(2, 0x100);  // walked through first as a placeholder for expander 1
  const NetworkTree tree = BuildNetworkTree(*sys);
  // The four items are the root, the coordinator and the two expanders; the placeholder made for
  // 0x100 was reused, not kept beside expander 2.
  ASSERT_EQ(tree.items.size(), 4u);
  const NetworkTreeItem& parent = tree.items[tree.expanderItem[2]];
  EXPECT_EQ(parent.label, "ЛОДМ 2 -");
  EXPECT_EQ(parent.kind, TreeItemKind::kExpander);
  EXPECT_EQ(parent.value, ExpanderItemValue(2, 0x100));
  EXPECT_EQ(tree.items[tree.expanderItem[1]].parent, tree.expanderItem[2]);
}

// Every expander gets an item even when its address cannot be used. Each such expander is recorded
// in strays with its reason, and where each one hangs is checked item by item below.
TEST_F(NetworkTreeTest, DuplicateAndMalformedAddressesGetItemsOfTheirOwn) {
  AddCoordinator(*sys, kModelLodm);
  Place(1, 0x100);
  Place(2, 0x100);  // duplicate of expander 1
  Place(3, 0x140);  // child of 0x100: hangs on expander 1
  Place(4, 0x040);  // 0.1.0.0.0
  // Address 0 has depth 0, the coordinator's own place, so expander 5 counts as malformed.
  Place(5, 0);      // the coordinator's place
  Place(6, 0x104);  // 1.0.0.1.0
  Place(7, 0x1C4);  // 1.3.0.1.0
  const NetworkTree tree = BuildNetworkTree(*sys);

  const int top = tree.expanderItem[0];
  EXPECT_EQ(tree.items[top].label, "КР (ЛОДМ 0) -");
  for (int n = 1; n <= 7; ++n) {
    ASSERT_GE(tree.expanderItem[n], 0) << n;
    const NetworkTreeItem& item = tree.items[tree.expanderItem[n]];
    EXPECT_EQ(item.expander, n);
    EXPECT_EQ(item.label, "ЛОДМ " + std::to_string(n) + " -");
    EXPECT_EQ(item.value, ExpanderItemValue(n, sys->expander(n).treeAddress()));
  }
  EXPECT_EQ(tree.items[tree.expanderItem[3]].parent, tree.expanderItem[1]);
  for (int n : {2, 4, 5, 6}) EXPECT_EQ(tree.items[tree.expanderItem[n]].parent, top) << n;
  // 1.3.0.1.0 hangs where 1.3.0.0.0 would: below expander 1, beside expander 3.
  EXPECT_EQ(tree.items[tree.expanderItem[7]].parent, tree.expanderItem[1]);

  // The duplicate comes first and names expander 1 as the owner of 0x100. Expanders 4 to 7 follow
  // as malformed, in number order.
  ASSERT_EQ(tree.strays.size(), 5u);
  EXPECT_EQ(tree.strays[0].number, 2);
  EXPECT_EQ(tree.strays[0].reason, StrayReason::kDuplicateAddress);
  EXPECT_EQ(tree.strays[0].owner, 1);
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(tree.strays[i].number, i + 3);
    EXPECT_EQ(tree.strays[i].reason, StrayReason::kMalformedAddress);
  }
}

// Random configurations check what must hold for any input. Every present expander appears exactly
// once with its own value, and the strays match an independent count. Parents come before
// children, and siblings sort by signed value.
TEST_F(NetworkTreeTest, RandomAddressesNeverBreakTheTree) {
  // The fixed seed makes every run see the same 3000 configurations.
  std::mt19937 gen(2024);
  AddCoordinator(*sys, kModelLodm);
  for (int round = 0; round < 3000; ++round) {
    // Mostly well-formed addresses from a small set, so that duplicates and
    // deep paths turn up, plus arbitrary 10-bit values.
    static constexpr std::uint32_t kCommon[] = {0x100, 0x140, 0x150, 0x154, 0x155,
                                                0x200, 0x2C0, 0x300, 0x3F0};
    for (int n = 1; n < kExpanderCount; ++n) {
      ExpanderConfig& e = sys->expander(n);
      e.setPresent(gen() % 3 != 0);
      e.setTreeAddress(gen() % 2 ? kCommon[gen() % std::size(kCommon)] : gen() & 0x3FF);
      e.setModel(static_cast<int>(gen() % 4));
    }
    // The coordinator's address is usually 0 but sometimes random, which checks that it stays at
    // the top whatever the address.
    sys->expander(0).setTreeAddress(gen() % 4 == 0 ? gen() & 0x3FF : 0);
    const NetworkTree tree = BuildNetworkTree(*sys);
    const int count = static_cast<int>(tree.items.size());
    // The bound allows the root and the folder, plus for each expander its own item and up to
    // kMaxDepth placeholders.
    ASSERT_LE(count, 2 + kExpanderCount * (kMaxDepth + 1));
    int strays = 0;
    for (int n = 1; n < kExpanderCount; ++n) {
      const ExpanderConfig& e = sys->expander(n);
      if (!e.present()) {
        ASSERT_EQ(tree.expanderItem[n], -1);
        continue;
      }
      const std::uint32_t a = e.treeAddress();
      // The coordinator stands at the top whatever its address says.
      int owner = 1;
      while (!(sys->expander(owner).present() && sys->expander(owner).treeAddress() == a)) ++owner;
      // The scan above stops at the lowest-numbered present expander with the same address, at
      // worst n itself. An expander is a stray when its address has depth 0, is malformed or
      // belongs to an earlier expander.
      const bool stray = Depth(a) == 0 || !IsWellFormedAddress(a) || owner != n;
      strays += stray;
      ASSERT_GE(tree.expanderItem[n], 0);
      ASSERT_LT(tree.expanderItem[n], count);
      ASSERT_EQ(tree.items[tree.expanderItem[n]].expander, n);
      ASSERT_EQ(tree.items[tree.expanderItem[n]].value, ExpanderItemValue(n, a));
    }
    ASSERT_EQ(static_cast<int>(tree.strays.size()), strays);
    std::vector<int> shown(kExpanderCount, 0);
    for (int i = 0; i < count; ++i) {
      const NetworkTreeItem& item = tree.items[i];
      ASSERT_LT(item.parent, i);
      if (item.expander >= 0) ++shown[item.expander];
      if (item.kind == TreeItemKind::kPlaceholder) {
        ASSERT_EQ(item.label, "ЛОДМ XX");
      }
      // Siblings in order of their signed item values.
      if (i > 0 && item.parent == tree.items[i - 1].parent && item.parent > 0 &&
          item.kind != TreeItemKind::kSystemDevice) {
        // The order check skips children of the root and top-level items, and it also skips system
        // devices, which are listed by slot.
        ASSERT_LT(static_cast<std::int32_t>(tree.items[i - 1].value), static_cast<std::int32_t>(item.value));
      }
    }
    // Each present expander, the coordinator included, is shown exactly once, and absent ones are
    // never shown.
    for (int n = 0; n < kExpanderCount; ++n) ASSERT_EQ(shown[n], sys->expander(n).present() ? 1 : 0) << n;
  }
}

}  // namespace
}  // namespace norvane
