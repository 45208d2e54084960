#pragma once
// The device state dialog's contents without Qt: the tree of a partition
// ("Состав разделов": the global root, expanders, local partitions and their
// devices), the state icon of every item, the item data that finds an item
// again after a rebuild, and the details text of the selected item. The
// partition words come from the record (as the state page stored them), the
// device state bytes from ReadExpanderState.
#include <cstdint>
#include <string>
#include <vector>

#include "model/system_config.h"
#include "ops/control.h"
#include "state/partition_state.h"

namespace norvane {

// What the dialog was opened for.
struct DeviceStateTarget {
  bool globalMode = false;
  int expander = -1;     // -1 in global mode until a partition is chosen
  int partition = -1;    // 0..15, -1 as above
  int globalNumber = 0;  // 1..16, 0 = the local partition belongs to none
};

// State icons, in increasing priority, then the neutral icon of a root
// without a global partition and the icon of the item's own kind (an
// expander by its model, a device by its type).
enum class StateIcon { Disarmed, DisarmedViolated, Armed, Orange, Red, Neutral, Own };

// Item data (one 32-bit value per item).
inline constexpr std::uint32_t kItemGlobalRoot = 1u << 19;
inline constexpr std::uint32_t kItemPartition = 1u << 18;
inline constexpr std::uint32_t kItemExpander = 1u << 17;
inline constexpr std::uint32_t kItemDevice = 1u << 16;
constexpr std::uint32_t GlobalRootData(int g) {
  return kItemGlobalRoot | (static_cast<std::uint32_t>((g - 1) & 15) << 8);
}
constexpr std::uint32_t PartitionData(int n, int j) {
  return kItemPartition | (static_cast<std::uint32_t>(n & 15) << 12) |
         (static_cast<std::uint32_t>(j & 15) << 8);
}
constexpr std::uint32_t ExpanderData(int n) {
  return kItemExpander | (static_cast<std::uint32_t>(n & 15) << 12);
}
constexpr std::uint32_t DeviceData(int n, int j, int a) {
  return kItemDevice | (static_cast<std::uint32_t>(n & 15) << 12) |
         (static_cast<std::uint32_t>(j & 15) << 8) | static_cast<std::uint32_t>(a & 63);
}
constexpr int ItemExpander(std::uint32_t data) { return static_cast<int>((data >> 12) & 15); }
constexpr int ItemPartition(std::uint32_t data) { return static_cast<int>((data >> 8) & 15); }
constexpr int ItemAddress(std::uint32_t data) { return static_cast<int>(data & 63); }

struct DeviceTreeItem {
  std::uint32_t data = 0;
  std::string text;
  StateIcon icon = StateIcon::Own;
  int deviceType = -1;  // device items: the type code (its icon), expander items: the model
  bool globalIcon =
      false;  // device items: the global form of a key fob, actuator, keypad, sounder or voice unit
  bool greyed = false;
  bool hasMenu = false;  // the global root of a global partition and the partition items
  std::vector<DeviceTreeItem> children;
};

// The icon of a set of partition words for bit `bit`: red (alarm, fire,
// duress), orange (fault, tamper, fire attention), armed, disarmed-violated, disarmed.
StateIcon WordsIcon(const StateWords& words, int bit);

// The icon of a device item from its state byte.
StateIcon DeviceIcon(const DeviceSlot& slot, std::uint8_t state, bool partitionArmed);

// "%d.%d <short name>[-ГЛОБ| - ГЛОБ][ (comment)]".
std::string DeviceItemText(const SystemConfig& sys, int n, int a);

// The tree: the root ("Глоб. %d", or "-" for a local partition without a
// global one, which has no menu and the neutral icon), its expanders, their
// partitions in use and the devices of each.
DeviceTreeItem BuildDeviceTree(const SystemConfig& sys, const DeviceStateTable& states,
                               const DeviceStateTarget& target);

// The details text of the item with this data ("" for other items).
std::string DeviceDetails(const SystemConfig& sys, const DeviceStateTable& states, std::uint32_t data);
std::string PartitionDetails(const SystemConfig& sys, int n, int j);

// The read of device states: kind 17 for the target's expander with the
// partition as parameter, titled "Считывание свойств расширителя %d".
OperationRequest MakeReadExpanderState(SystemConfig* sys, int n, int j);

}  // namespace norvane
