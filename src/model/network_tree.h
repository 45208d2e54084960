#pragma once
// The network tree of the configuration page, built from the record: the
// system root, the coordinator with the other expanders placed by their tree
// addresses, and the folder of system devices.
//
// The builder is a pure function. It returns the items in an order the page
// can insert them in (every parent before its children, siblings in display
// order); the page keeps its own table from expander number to item and never
// stores anything in the record's treeItem bytes.
//
// Expanders whose addresses are malformed or taken by a lower-numbered
// expander cannot be placed by their digits. They still get an item of their
// own, so the user can see and delete them, and are listed in `strays`.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/system_config.h"

namespace norvane {

// --- Item values: the 32-bit data of each item; its kind is bits 10-11. -----

inline constexpr std::uint32_t kRootItemValue = 1024;            // kind 1
inline constexpr std::uint32_t kSystemDeviceFolderValue = 2048;  // kind 2, index 0

// An expander, or a placeholder on its path: number * 4096 + address. The
// coordinator's item has the value 0.
constexpr std::uint32_t ExpanderItemValue(int number, std::uint32_t address) {
  return (static_cast<std::uint32_t>(number) << 12) | (address & 0x3FF);
}
// A placeholder whose address belongs to no present expander: number -1.
constexpr std::uint32_t PlaceholderItemValue(std::uint32_t address) {
  return 0xFFFFF000u | (address & 0x3FF);
}
constexpr std::uint32_t SystemDeviceItemValue(int slot) {
  return kSystemDeviceFolderValue + static_cast<std::uint32_t>(slot) + 1;
}

constexpr int ItemValueKind(std::uint32_t value) { return static_cast<int>((value >> 10) & 3u); }
// Expander number of a kind-0 value; -1 for a placeholder of no expander.
constexpr int ItemValueNumber(std::uint32_t value) { return static_cast<std::int32_t>(value) >> 12; }
constexpr std::uint32_t ItemValueAddress(std::uint32_t value) { return value & 0x3FF; }
// System-device slot 0..7 of a kind-2 value; -1 for the folder.
constexpr int ItemValueSystemDeviceSlot(std::uint32_t value) { return static_cast<int>(value & 0xF) - 1; }

// --- Icons, in the order of the page's image list -----------------------------

inline constexpr int kIconRoot = 0;
inline constexpr int kIconCoordinator = 1;
inline constexpr int kIconLodm = 2;
inline constexpr int kIconGart = 3;
inline constexpr int kIconSystemDeviceFolder = 15;
inline constexpr int kIconControlPanel = 16;
inline constexpr int kIconAutoDialer = 17;
inline constexpr int kIconGsmModem = 20;
inline constexpr int kIconRemoteUnit = 21;
inline constexpr int kIconRfTransmitter = 22;
inline constexpr int kIconEthernet = 23;

// Icon of a system device by byte 0 of its slot.
int SystemDeviceIcon(int kind);

// --- The tree -------------------------------------------------------------------

enum class TreeItemKind { kRoot, kSystemDeviceFolder, kSystemDevice, kCoordinator, kExpander, kPlaceholder };

struct NetworkTreeItem {
  int parent = -1;  // index into NetworkTree::items; -1 for a top-level item
  TreeItemKind kind = TreeItemKind::kRoot;
  std::string label;  // UTF-8
  std::uint32_t value = 0;
  int icon = kIconRoot;
  bool bold = false;    // the coordinator, once programmed
  bool dimmed = false;  // an expander never programmed (the "cut" state)
  int expander = -1;    // number of the expander the item shows; -1 for other kinds and placeholders
  int systemDeviceSlot = -1;
};

enum class StrayReason {
  kMalformedAddress,  // a zero digit before a non-zero one, or no digit at all (the coordinator's place)
  kDuplicateAddress,  // a lower-numbered expander has the same address
};

struct StrayExpander {
  int number = 0;
  std::uint32_t address = 0;
  StrayReason reason = StrayReason::kMalformedAddress;
  int owner = -1;  // for a duplicate: the expander the address belongs to
};

struct NetworkTree {
  std::vector<NetworkTreeItem> items;
  std::array<int, kExpanderCount> expanderItem{};  // item index per expander number, -1 when absent
  std::vector<StrayExpander> strays;
};

// Builds the tree. Without a coordinator the tree holds the root alone.
NetworkTree BuildNetworkTree(const SystemConfig& sys);

}  // namespace norvane
