// The device state dialog's tree and texts, and the detector control requests.
#include "state/device_state.h"

#include <gtest/gtest.h>

#include <memory>

#include "model/catalogue.h"
#include "model/text_codec.h"
#include "state/detector_control.h"

namespace norvane {
namespace {

// Holds one heap-allocated configuration and a device state table that starts all zero, for
// building devices one call at a time.
struct Fixture {
  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
  DeviceStateTable states{};
  // Marks the expander and the slot present, marks the slot stored, and ORs bit `partition` into
  // that expander's in-use word so tree and detail builders treat the partition as used. For
  // example, Add(2, 3, …, 1) followed by Add(2, 6, …, 5) leaves the in-use word at 0x0022. It
  // returns the slot so that setters such as setGlobal can be chained.
  DeviceSlot& Add(int n, int a, int type, int partition) {
    sys->expander(n).setPresent(true);
    DeviceSlot& s = sys->slot(n, a);
    s.setPresent(true);
    s.setStored(true);
    s.setType(type);
    s.setPartition(partition);
    sys->partitionUse[n].words[kWordInUse].set(static_cast<std::uint16_t>(
        static_cast<std::uint16_t>(sys->partitionUse[n].words[kWordInUse].get() | (1u << partition))));
    return s;
  }
};

// Partitions are counted from zero here and shown from one. The query {false, 2, 1, 0} names
// expander 2, local partition 1 and global number 0. With that query the root is the neutral "-"
// item without a menu, and the tree still lists every in-use partition of expander 2.
TEST(DeviceTree, LocalPartitionWithoutGlobalNumberHasTheDashRootWithoutMenu) {
  Fixture f;
  f.Add(2, 3, kTypeInfrared, 1);
  f.Add(2, 4, kTypeKeyFob, 1).setGlobal(true);
  f.Add(2, 6, kTypeActuator2, 5).setGlobal(true);
  f.sys->slot(2, 4).setStored(false);
  const DeviceTreeItem root = BuildDeviceTree(*f.sys, f.states, {false, 2, 1, 0});
  EXPECT_EQ(root.text, "-");
  EXPECT_EQ(root.icon, StateIcon::Neutral);
  EXPECT_FALSE(root.hasMenu);
  ASSERT_EQ(root.children.size(), 1u);
  const DeviceTreeItem& x = root.children[0];
  EXPECT_EQ(x.text, "РР 2");
  EXPECT_TRUE(x.greyed);             // not programmed
  ASSERT_EQ(x.children.size(), 2u);  // partitions 2 and 6 in use
  EXPECT_EQ(x.children[0].data, PartitionData(2, 1));
  ASSERT_EQ(x.children[0].children.size(), 2u);
  EXPECT_EQ(x.children[0].children[1].text, "2.4 " + ShortName(kTypeKeyFob, 0) + "-ГЛОБ");
  EXPECT_TRUE(x.children[0].children[1].greyed);
  // The two global suffixes differ by one space, for the key fob and for the actuator, and each is
  // checked exactly as built.
  EXPECT_EQ(x.children[1].children[0].text, "2.6 " + ShortName(kTypeActuator2, 0) + "- ГЛОБ");

  // A global number above 16 counts as none.
  EXPECT_EQ(BuildDeviceTree(*f.sys, f.states, {false, 2, 1, 17}).text, "-");
}

// Local partition 1 of expander 0 and local partition 7 of expander 5 both map to global 3.
// Expander 3's device sits in an unmapped partition, so expander 3 gets no item. Each expander
// item lists only its member partitions, shown one-based, so local partition 1 appears as "Раздел
// 2".
TEST(DeviceTree, GlobalPartitionListsOnlyItsMembersPerExpander) {
  Fixture f;
  f.Add(0, 1, kTypeInfrared, 0);
  f.Add(0, 2, kTypeInfrared, 1);
  f.Add(5, 1, kTypeMagnetic, 7);
  f.Add(5, 2, kTypeMagnetic, 8);
  f.Add(3, 1, kTypeMagnetic, 0);
  f.sys->expander(0).localPartitions[1].setGlobalPartition(3);
  f.sys->expander(5).localPartitions[7].setGlobalPartition(3);
  // Bit 2 stands for global partition 3 because global bits count from zero. A fault bit there is
  // what turns the root icon orange.
  f.sys->globalPartitionUse[kWordFault].set(static_cast<std::uint16_t>(1u << 2));
  const DeviceTreeItem root = BuildDeviceTree(*f.sys, f.states, {true, -1, -1, 3});
  EXPECT_EQ(root.text, "Глоб. 3");
  EXPECT_EQ(root.icon, StateIcon::Orange);
  EXPECT_EQ(root.data, GlobalRootData(3));
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].text, "РР 0");
  ASSERT_EQ(root.children[0].children.size(), 1u);
  EXPECT_EQ(root.children[0].children[0].text, "Раздел 2");
  EXPECT_EQ(root.children[1].text, "РР 5");
  EXPECT_EQ(root.children[1].children[0].data, PartitionData(5, 7));
}

// A device's icon and its state lines by type, state byte and arming.
TEST(DeviceState, IconsAndDetailsTable) {
  // typeFlags goes into the slot. The state byte goes both into the states table and into
  // DeviceIcon. armed sets bit 2 of expander 1's armed word, bit 2 being the partition that Add
  // uses below. The lines field is the text expected after the underline.
  struct Row {
    int type;
    int typeFlags;
    std::uint8_t state;
    bool armed;
    StateIcon icon;
    const char* lines;
  };
  // A magnetic contact with typeFlags 1 reads as a fire detector. A key fob in state 0x02 has an
  // orange icon but no state line. In state 0xD7 the six lines follow one another in the fixed
  // order given.
  const Row rows[] = {
      {kTypeInfrared, 0, 0x08, false, StateIcon::DisarmedViolated, "\r\nНарушен"},
      {kTypeInfrared, 0, 0x08, true, StateIcon::Red, "\r\nТРЕВОГА!"},
      {kTypeFireDetector, 0, 0x08, false, StateIcon::Red, "\r\nПОЖАР!"},
      {kTypeMagnetic, 1, 0x08, false, StateIcon::Red, "\r\nПОЖАР!"},
      {kTypeMagnetic, 0, 0x00, false, StateIcon::Own, "\r\nНорма"},
      {kTypeKeyFob, 0, 0x02, false, StateIcon::Orange, ""},
      {kTypeKeyFob, 0, 0x08, true, StateIcon::Own, "\r\nНорма"},
      {kTypeInfrared, 0, 0xD7, false, StateIcon::Orange,
       "\r\nВскрыт корпус!\r\nПопытка подмены!\r\nОбобщённая неисправность!\r\nОтсутствует связь!"
       "\r\nНарушено основное питание!\r\nРазряд резервной батареи!"},
  };
  for (const Row& r : rows) {
    Fixture f;
    DeviceSlot& s = f.Add(1, 7, r.type, 2);
    s.typeFlags = static_cast<std::uint8_t>(r.typeFlags);
    if (r.armed) f.sys->partitionUse[1].words[kWordArmed].set(static_cast<std::uint16_t>(1u << 2));
    f.states[1][7] = r.state;
    EXPECT_EQ(DeviceIcon(s, r.state, r.armed), r.icon) << r.type << " " << int(r.state);
    // The underline has one dash per character of the header, counted in CP1251, so each Cyrillic
    // letter counts once rather than as its two UTF-8 bytes.
    const std::string first = "1.7 " + ShortName(r.type, 0) + " ";
    const std::string details = DeviceDetails(*f.sys, f.states, DeviceData(1, 2, 7));
    EXPECT_EQ(details, first + "\r\n" + std::string(Cp1251Length(first), '-') + r.lines)
        << r.type << " " << int(r.state);
  }
}

// The header "РР0, Раздел 4 (Офис)" is 20 characters, hence 20 dashes. Local partition 3 is shown
// as 4. Violated while disarmed gives a single combined line, and then the fire line and the fault
// line follow. An expander item has empty details.
TEST(DeviceState, PartitionDetails) {
  Fixture f;
  f.Add(0, 1, kTypeInfrared, 3);
  WriteTextField(f.sys->partitionName(0, 3), 16, "Офис");
  f.sys->partitionUse[0].words[kWordViolated].set(static_cast<std::uint16_t>(1u << 3));
  f.sys->partitionUse[0].words[kWordFire].set(static_cast<std::uint16_t>(1u << 3));
  f.sys->partitionUse[0].words[kWordFault].set(static_cast<std::uint16_t>(1u << 3));
  EXPECT_EQ(
      DeviceDetails(*f.sys, f.states, PartitionData(0, 3)),
      "РР0, Раздел 4 (Офис)\r\n--------------------\r\nСнят с охраны, нарушен\r\nПОЖАР!\r\nНеисправность!");
  EXPECT_EQ(DeviceDetails(*f.sys, f.states, ExpanderData(0)), "");
  EXPECT_EQ(MakeReadExpanderState(f.sys.get(), 0, 3).title, "Считывание свойств расширителя 0");
}

// For glass-break and infrared detectors the sensitivity is stored in bits 6..7 of radioParams[0],
// so 0x80 gives 2. An infrared value of 3 is clamped to 2, the last index of its three-entry list.
// A fire detector reads its sensitivity from radioParams[1] instead.
TEST(DetectorControl, SensitivityPreselectionAndParameters) {
  DeviceSlot glass{};
  glass.setType(kTypeGlassBreak);
  glass.radioParams[0] = 0x80;  // bits 6..7 = 2
  EXPECT_EQ(StoredSensitivity(glass), 2);
  EXPECT_EQ(SensitivityList(kTypeGlassBreak)[2], "Повышенная, 0-3 м");
  EXPECT_EQ(DetectorControlParameter(kDetectorSensitivity, 1), 4);
  DeviceSlot ir{};
  ir.setType(kTypeInfrared);
  ir.radioParams[0] = 0xC0;  // 3: past the end of a three-entry list
  EXPECT_EQ(StoredSensitivity(ir), 2);
  DeviceSlot fire{};
  fire.setType(kTypeFireDetector);
  fire.radioParams[1] = 0x01;
  EXPECT_EQ(StoredSensitivity(fire), 1);
  EXPECT_FALSE(HasSensitivity(kTypeMagnetic));
  EXPECT_EQ(DetectorControlParameter(kDetectorRed, 0), 1);
  auto sys = std::make_unique<SystemConfig>();
  // The arguments are expander 3 and detector 12, and the title names them in the opposite order.
  const OperationRequest r = MakeDetectorControl(sys.get(), 3, 12, 5);
  EXPECT_EQ(r.kind, kOpDetectorControl);
  EXPECT_EQ(r.title, "Управление извещателем 12 РР 3");
}

// For every model byte, the partition item's menu must agree with LocalCommandsAllowed for the
// same expander, so the tree and the command check cannot drift apart.
TEST(DeviceTree, PartitionCommandsOnlyWhereTheUnitTakesThem) {
  // First-generation units (model bytes 0, 0x11, 0x21) take no local
  // partition commands: their partition items offer none, as on the state page.
  const struct {
    std::uint8_t model;
    bool menu;
  } cases[] = {{0x00, false}, {0x11, false}, {0x21, false}, {0x12, true}, {0x23, true}, {0x53, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.model));
    Fixture f;
    f.Add(1, 3, kTypeInfrared, 2);
    f.sys->modelBytes[1] = c.model;
    const DeviceTreeItem root = BuildDeviceTree(*f.sys, f.states, {false, 1, 2, 0});
    ASSERT_EQ(root.children.size(), 1u);
    ASSERT_EQ(root.children[0].children.size(), 1u);
    EXPECT_EQ(root.children[0].children[0].hasMenu, c.menu);
    EXPECT_EQ(root.children[0].children[0].hasMenu, LocalCommandsAllowed(*f.sys, 1));
  }
}

}  // namespace
}  // namespace norvane
