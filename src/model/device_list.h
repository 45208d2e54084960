#pragma once
// The device list of the configuration page, built from the record: the rows
// shown under a tree item. Pure functions, so that the page and the benchmark
// share them (the summary below the tree is model/summary.h).
#include <cstdint>
#include <string>
#include <vector>

#include "model/network_tree.h"
#include "model/system_config.h"

namespace norvane {

// --- Icon roles of device rows (continuing those of the network tree) -------

inline constexpr int kIconInfrared = 4;
inline constexpr int kIconFireDetector = 5;
inline constexpr int kIconMagnetic = 6;
inline constexpr int kIconKeyFob = 7;
inline constexpr int kIconGlobalKeyFob = 8;
inline constexpr int kIconCallPoint = 9;
inline constexpr int kIconActuator1 = 10;
inline constexpr int kIconGlassBreak = 11;
inline constexpr int kIconKeypad = 12;
inline constexpr int kIconGlobalKeypad = 13;
inline constexpr int kIconGlobalActuator1 = 14;
inline constexpr int kIconSounder = 18;
inline constexpr int kIconGlobalSounder = 19;
inline constexpr int kIconActuator2 = 24;
inline constexpr int kIconGlobalActuator2 = 25;
inline constexpr int kIconVoice = 26;
inline constexpr int kIconGlobalVoice = 27;
inline constexpr int kIconControlUnit = 28;
inline constexpr int kIconRoleCount = 29;

// Icon of a device row by type, variant and the global bit (bit 0 of typeFlags).
int DeviceIcon(int type, int variant, bool global);

// --- Rows ----------------------------------------------------------------------

inline constexpr int kDeviceListColumns = 6;
enum DeviceListColumn { kColDevice = 0, kColAddress, kColType, kColPartition, kColProgrammed, kColComment };

struct DeviceListRow {
  int expander = 0;  // the expander the row belongs to (the row's own expander for an expander row)
  int address = 0;   // device address 1..63; 0 for an expander row
  std::uint32_t treeAddress = 0;
  bool isExpander = false;
  int icon = kIconRoot;
  bool dimmed = false;                   // expander never programmed / device not stored
  std::string text[kDeviceListColumns];  // UTF-8, as shown
  int partitionKey = 0;                  // numeric key of "Раздел" (0 for expander rows)
};

// The rows under tree item `item` of `tree` (an index into tree.items; -1 for
// no selection): the coordinator for the root, nothing for the system-device
// folder and its devices, and for an expander item the expanders directly below
// it followed by the present slots 1..63 of that expander. A placeholder lists
// only the expanders below it; no row ever names an expander that is absent.
std::vector<DeviceListRow> BuildDeviceList(const SystemConfig& sys, const NetworkTree& tree, int item);

// Numeric key of an address text "%d.%d.%d.%d.%d:%d": the number after the
// colon (0 without one).
int DeviceAddressKey(const std::string& addressText);

}  // namespace norvane
