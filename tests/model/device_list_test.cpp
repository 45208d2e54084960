/*
 * Checks the rows that BuildDeviceList makes for an item of the tree from BuildNetworkTree. The
 * root item gives one row for the coordinator. An expander's item gives a row for each child
 * expander and then one for each present slot. System-device items, the index -1 and a placeholder
 * item are checked as edge cases, and a placeholder lists only the present expanders below it.
 * Each test builds the system first, then the tree, then the lists, so the tree matches the record
 * it is read from.
 */
#include "model/device_list.h"

#include <gtest/gtest.h>

#include <memory>

#include "model/catalogue.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "model/text_codec.h"
#include "model/topology.h"

namespace norvane {
namespace {

// Each test starts from a record that ResetSystem has just cleared, with a coordinator of model
// kModelLodm at expander 0. The random source has a fixed seed, so the same setup gives the same
// record every run.
class DeviceListTest : public ::testing::Test {
 public:
  void SetUp() override {
    sys = std::make_unique<SystemConfig>();
    ResetSystem(*sys, random, {});
    AddCoordinator(*sys, kModelLodm);
  }
  // Returns the number that AddExpander gives the new expander; the tests check it is above 0
  // before they use it. The port has no scripted answers.
  int AddLodm(std::uint32_t parent) {
    ScriptedMessagePort quiet;
    return AddExpander(*sys, parent, kModelLodm, random, {}, quiet);
  }
  // ResetSlot runs first, so the slot keeps nothing from the reset record before its presence,
  // type and interval are set.
  void Place(int n, int a, int type, int interval = 0) {
    DeviceSlot& slot = sys->slot(n, a);
    ResetSlot(slot, a);
    slot.setPresent(true);
    slot.setType(type);
    slot.setControlInterval(interval);
  }
  // Maps an expander number to the index of its item in tree.items.
  int ItemOf(const NetworkTree& tree, int n) { return tree.expanderItem[static_cast<std::size_t>(n)]; }

  SystemRandom random{3};
  std::unique_ptr<SystemConfig> sys;
};

TEST_F(DeviceListTest, RowsOfRootExpanderAndFolder) {
  const int child = AddLodm(0);
  ASSERT_GT(child, 0);
  Place(0, 5, kTypeInfrared);
  sys->slot(0, 5).setNotProgrammed(true);
  sys->slot(0, 5).setRadioPending(true);
  WriteTextField(sys->comment(0, 5), 32, "Окно");
  sys->systemDevices[0].kind = static_cast<std::uint8_t>(kKindControlPanel);
  const NetworkTree tree = BuildNetworkTree(*sys);

  // The root item lists only the coordinator: address text "0", shown as an expander row.
  const std::vector<DeviceListRow> root = BuildDeviceList(*sys, tree, 0);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].text[kColAddress], "0");
  EXPECT_EQ(root[0].text[kColType], "Расширитель");
  EXPECT_TRUE(root[0].isExpander);

  // Under the coordinator the child expander comes first, with address 0, then slot 5. The
  // not-programmed and radio-pending flags set above together give the programmed text with the
  // radio mark. The address text is the full path plus ":5", and DeviceAddressKey reads 5 back
  // from it.
  const std::vector<DeviceListRow> rows = BuildDeviceList(*sys, tree, ItemOf(tree, 0));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].expander, child);
  EXPECT_EQ(rows[0].address, 0);
  EXPECT_EQ(rows[1].address, 5);
  EXPECT_EQ(rows[1].text[kColProgrammed], "- (радио!)");
  EXPECT_EQ(rows[1].text[kColComment], "Окно");
  EXPECT_EQ(rows[1].text[kColAddress], "0.0.0.0.0:5");
  EXPECT_EQ(DeviceAddressKey(rows[1].text[kColAddress]), 5);

  // System-device items give no rows, even with a control panel written into system device 0
  // above.
  for (std::size_t i = 0; i < tree.items.size(); ++i) {
    if (tree.items[i].kind == TreeItemKind::kSystemDeviceFolder ||
        tree.items[i].kind == TreeItemKind::kSystemDevice)
      EXPECT_TRUE(BuildDeviceList(*sys, tree, static_cast<int>(i)).empty());
  }
  EXPECT_TRUE(BuildDeviceList(*sys, tree, -1).empty());
}

TEST_F(DeviceListTest, PlaceholderListsOnlyPresentExpanders) {
  // An expander two layers down whose parent node is not present: the path
  // node is a placeholder.
  const int child = AddLodm(0);
  // The grandchild sits under the child's tree address. Marking the child absent afterwards is
  // what turns the child's node into a placeholder.
  const int grandchild = AddLodm(sys->expander(child).treeAddress());
  ASSERT_GT(grandchild, 0);
  sys->expander(child).setPresent(false);
  const NetworkTree tree = BuildNetworkTree(*sys);
  int placeholder = -1;
  for (std::size_t i = 0; i < tree.items.size(); ++i)
    if (tree.items[i].kind == TreeItemKind::kPlaceholder) placeholder = static_cast<int>(i);
  ASSERT_GE(placeholder, 0);
  // Only the present grandchild is listed, not the absent child.
  const std::vector<DeviceListRow> rows = BuildDeviceList(*sys, tree, placeholder);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].expander, grandchild);
}

}  // namespace
}  // namespace norvane
