#include "model/device_list.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

#include "model/catalogue.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "model/text_codec.h"
#include "model/topology.h"

namespace norvane {
namespace {

class DeviceListTest : public ::testing::Test {
 public:
  void SetUp() override {
    sys = std::make_unique<SystemConfig>();
    ResetSystem(*sys, random, {});
    AddCoordinator(*sys, kModelLodm);
  }
  int AddLodm(std::uint32_t parent) {
    ScriptedMessagePort quiet;
    return AddExpander(*sys, parent, kModelLodm, random, {}, quiet);
  }
  void Place(int n, int a, int type, int interval = 0) {
    DeviceSlot& slot = sys->slot(n, a);
    ResetSlot(slot, a);
    slot.setPresent(true);
    slot.setType(type);
    slot.setControlInterval(interval);
  }
  int ItemOf(const NetworkTree& tree, int n) { return tree.expanderItem[static_cast<std::size_t>(n)]; }

  SystemRandom random{3};
  std::unique_ptr<SystemConfig> sys;
};

TEST_F(DeviceListTest, SummaryEdgeCases) {
  struct Case {
    const char* what;
    void (*edit)(DeviceListTest&);
    int devices, expanders;
    const char* traffic;
  };
  const Case cases[] = {
      {"coordinator only", [](DeviceListTest&) {}, 1, 1, "0.00"},
      {"one expander, interval 0", [](DeviceListTest& t) { t.AddLodm(0); }, 2, 2, "0.128"},
      {"doubled by the increased range",
       [](DeviceListTest& t) {
         t.AddLodm(0);
         t.sys->systemOptions.setBit(1, true);
       },
       2, 2, "0.256"},
      {"a radio control panel",
       [](DeviceListTest& t) { t.sys->systemDevices[0].kind = static_cast<std::uint8_t>(kKindControlPanel); },
       2, 1, "0.420"},
      {"a key fob that never reports", [](DeviceListTest& t) { t.Place(0, 1, kTypeKeyFob, 3); }, 2, 1,
       "0.00"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.edit(*this);
    const SystemSummary s = ComputeSummary(*sys);
    EXPECT_EQ(s.devices, c.devices) << c.what;
    EXPECT_EQ(s.expanders, c.expanders) << c.what;
    EXPECT_EQ(FormatThreeSignificant(s.traffic), c.traffic) << c.what;
  }
}

TEST_F(DeviceListTest, SummaryNumbersIgnoreTheLocale) {
  AddLodm(0);
  // A locale with a decimal comma, where the system has one.
  std::setlocale(LC_ALL, "ru_RU.UTF-8");
  const std::string text = SummaryText(ComputeSummary(*sys));
  std::setlocale(LC_ALL, "C");
  EXPECT_NE(text.find("Прогнозир. трафик: 0.128 %"), std::string::npos) << text;
  EXPECT_EQ(FormatThreeSignificant(123.4), "123.");
  EXPECT_EQ(FormatThreeSignificant(1.6), "1.60");
  EXPECT_EQ(FormatThreeSignificant(1234.0), "1.23e+03");
}

TEST_F(DeviceListTest, CountsDetectorsByKind) {
  Place(0, 1, kTypeInfrared);
  Place(0, 2, kTypeFireDetector);
  Place(0, 3, kTypeMagnetic);
  Place(0, 4, kTypeMagnetic);
  sys->slot(0, 4).typeFlags = 1;  // a fire loop
  Place(0, 5, kTypeCallPoint);
  const SystemSummary s = ComputeSummary(*sys);
  EXPECT_EQ(s.security, 2);
  EXPECT_EQ(s.fire, 3);
  EXPECT_EQ(s.devices, 6);
}

TEST_F(DeviceListTest, RowsOfRootExpanderAndFolder) {
  const int child = AddLodm(0);
  ASSERT_GT(child, 0);
  Place(0, 5, kTypeInfrared);
  sys->slot(0, 5).setNotProgrammed(true);
  sys->slot(0, 5).setRadioPending(true);
  WriteTextField(sys->comment(0, 5), 32, "Окно");
  sys->systemDevices[0].kind = static_cast<std::uint8_t>(kKindControlPanel);
  const NetworkTree tree = BuildNetworkTree(*sys);

  const std::vector<DeviceListRow> root = BuildDeviceList(*sys, tree, 0);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].text[kColAddress], "0");
  EXPECT_EQ(root[0].text[kColType], "Расширитель");
  EXPECT_TRUE(root[0].isExpander);

  const std::vector<DeviceListRow> rows = BuildDeviceList(*sys, tree, ItemOf(tree, 0));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].expander, child);
  EXPECT_EQ(rows[0].address, 0);
  EXPECT_EQ(rows[1].address, 5);
  EXPECT_EQ(rows[1].text[kColProgrammed], "- (радио!)");
  EXPECT_EQ(rows[1].text[kColComment], "Окно");
  EXPECT_EQ(rows[1].text[kColAddress], "0.0.0.0.0:5");
  EXPECT_EQ(DeviceAddressKey(rows[1].text[kColAddress]), 5);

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
  const int grandchild = AddLodm(sys->expander(child).treeAddress());
  ASSERT_GT(grandchild, 0);
  sys->expander(child).setPresent(false);
  const NetworkTree tree = BuildNetworkTree(*sys);
  int placeholder = -1;
  for (std::size_t i = 0; i < tree.items.size(); ++i)
    if (tree.items[i].kind == TreeItemKind::kPlaceholder) placeholder = static_cast<int>(i);
  ASSERT_GE(placeholder, 0);
  const std::vector<DeviceListRow> rows = BuildDeviceList(*sys, tree, placeholder);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].expander, grandchild);
}

}  // namespace
}  // namespace norvane
