/*
 * Turns the selected network-tree item into the rows of the device list. BuildDeviceList checks
 * the index and picks rows by item kind. ExpanderRow and SlotRow fill each row from the expander
 * and slot records of the SystemConfig, taking icons from DeviceIcon and texts from the catalogue
 * and text codec. Expander rows come first, in tree order, then the present slots of the selected
 * expander. DeviceAddressKey gives the address column a numeric sort key.
 */
#include "model/device_list.h"

#include <cstdlib>

#include "model/catalogue.h"
#include "model/text_codec.h"
#include "model/topology.h"

namespace norvane {

// Only the key fob, first actuator, keypad, voice and second actuator types have separate global
// icons; the other types ignore the global bit. Unknown types fall back to the root icon.
int DeviceIcon(int type, int variant, bool global) {
  switch (type) {
    case kTypeInfrared:
      return kIconInfrared;
    case kTypeFireDetector:
      return kIconFireDetector;
    case kTypeMagnetic:
      return kIconMagnetic;
    case kTypeKeyFob:
      return global ? kIconGlobalKeyFob : kIconKeyFob;
    case kTypeCallPoint:
      return kIconCallPoint;
    case kTypeActuator1:
      return global ? kIconGlobalActuator1 : kIconActuator1;
    case kTypeGlassBreak:
      return kIconGlassBreak;
    case kTypeKeypad:
      return global ? kIconGlobalKeypad : kIconKeypad;
    case kTypeActuator2:
      // The second actuator type splits by variant: 0 is the actuator, 1 the sounder, and any
      // other variant gets the root icon.
      if (variant == 0) return global ? kIconGlobalActuator2 : kIconActuator2;
      if (variant == 1) return global ? kIconGlobalSounder : kIconSounder;
      return kIconRoot;
    case kTypeVoice:
      return global ? kIconGlobalVoice : kIconVoice;
    case kTypeControlUnit:
      return kIconControlUnit;
    default:
      return kIconRoot;
  }
}

namespace {

// Comments are stored flat, kSlotsPerExpander entries per expander, and entry 0 of each expander
// is the expander's own comment. For example, expander 2, address 5 reads entry
// 2*kSlotsPerExpander+5 as a 32-byte text field.
std::string CommentText(const SystemConfig& sys, int n, int address) {
  return ReadTextField(sys.comments[n * kSlotsPerExpander + address], 32);
}

// Index 0 is the coordinator whatever its model. Other expanders get one icon for the two Gart
// models and another for every other model.
int ExpanderIcon(const ExpanderConfig& e, int n) {
  if (n == 0) return kIconCoordinator;
  return (e.model() == kModelGart || e.model() == kModelGart240) ? kIconGart : kIconLodm;
}

// The name is passed in because the coordinator and the other expanders take their labels from
// different functions. For expander rows the partition column stays empty and partitionKey stays
// 0.
DeviceListRow ExpanderRow(const SystemConfig& sys, int m, std::string name) {
  const ExpanderConfig& e = sys.expander(m);
  DeviceListRow row;
  row.expander = m;
  row.address = 0;
  row.treeAddress = e.treeAddress();
  row.isExpander = true;
  row.icon = ExpanderIcon(e, m);
  // Dimming follows programmed(), while the programmed column below follows notProgrammed().
  row.dimmed = !e.programmed();
  row.text[kColDevice] = std::move(name);
  // The coordinator's address shows as "0" instead of a formatted tree address.
  row.text[kColAddress] = m == 0 ? "0" : FormatAddress(e.treeAddress());
  row.text[kColType] = "Расширитель";
  row.text[kColProgrammed] = e.notProgrammed() ? "-" : "+";
  row.text[kColComment] = CommentText(sys, m, 0);
  return row;
}

// Row for slot a of expander n; BuildDeviceList passes only slots whose present() holds.
DeviceListRow SlotRow(const SystemConfig& sys, int n, int a) {
  const ExpanderConfig& e = sys.expander(n);
  const DeviceSlot& slot = sys.slot(n, a);
  const int variant = sys.variant(n, a);
  const bool global = slot.global();
  DeviceListRow row;
  row.expander = n;
  row.address = a;
  row.treeAddress = e.treeAddress();
  row.icon = DeviceIcon(slot.type(), variant, global);
  row.dimmed = !slot.stored();
  row.text[kColDevice] = DeviceListName(slot.type(), variant, global);
  row.text[kColAddress] = FormatDeviceAddress(e.treeAddress(), a);
  row.text[kColType] = DeviceListDescription(slot.type(), variant, global);
  // Partitions are stored zero-based and shown one-based: stored 0 shows as 1. partitionKey holds
  // the same number so the column sorts numerically.
  row.text[kColPartition] = std::to_string(slot.partition() + 1);
  row.partitionKey = slot.partition() + 1;
  // An unprogrammed slot shows "-", with an added note when a radio reprogram is pending; a
  // programmed slot shows "+".
  row.text[kColProgrammed] = slot.notProgrammed() ? (slot.radioPending() ? "- (радио!)" : "-") : "+";
  row.text[kColComment] = CommentText(sys, n, a);
  return row;
}

}  // namespace

std::vector<DeviceListRow> BuildDeviceList(const SystemConfig& sys, const NetworkTree& tree, int item) {
  std::vector<DeviceListRow> rows;
  // An out-of-range index, including -1 for no selection, yields an empty list.
  if (item < 0 || item >= static_cast<int>(tree.items.size())) return rows;
  const NetworkTreeItem& selected = tree.items[static_cast<std::size_t>(item)];
  switch (selected.kind) {
    case TreeItemKind::kRoot:
      // The root lists only the coordinator, and only when it is present.
      if (sys.expander(0).present())
        rows.push_back(ExpanderRow(sys, 0, CoordinatorTreeLabel(sys.expander(0).model())));
      return rows;
    case TreeItemKind::kSystemDeviceFolder:
    case TreeItemKind::kSystemDevice:
      return rows;
    case TreeItemKind::kCoordinator:
    case TreeItemKind::kExpander:
    case TreeItemKind::kPlaceholder:
      break;
  }
  // The expanders directly below the item, in tree order. Children follow
  // their parent in the flat list; a placeholder child has no number.
  for (std::size_t i = static_cast<std::size_t>(item) + 1; i < tree.items.size(); ++i) {
    const NetworkTreeItem& child = tree.items[i];
    // The scan starts just after the item because children follow their parent. It checks every
    // later item instead of stopping at the end of the subtree.
    if (child.parent != item) continue;
    const int m = child.expander;
    // Children without a valid expander number, such as placeholders, and children whose expander
    // is absent are skipped.
    if (m < 0 || m >= kExpanderCount || !sys.expander(m).present()) continue;
    rows.push_back(ExpanderRow(sys, m, ExpanderTreeLabel(sys.expander(m).model(), m)));
  }
  // A placeholder, or an item whose own expander is invalid or absent, ends the list after the
  // expander rows.
  const int n = selected.expander;
  if (selected.kind == TreeItemKind::kPlaceholder || n < 0 || n >= kExpanderCount ||
      !sys.expander(n).present())
    return rows;
  // Address 0 is the expander itself, so device slots start at 1.
  for (int a = 1; a < kSlotsPerExpander; ++a) {
    if (sys.slot(n, a).present()) rows.push_back(SlotRow(sys, n, a));
  }
  return rows;
}

// Given "1.2.0.0.0:17" the result is 17. atoi reads the leading digits after the colon and gives 0
// if there are none.
int DeviceAddressKey(const std::string& addressText) {
  const std::size_t colon = addressText.find(':');
  if (colon == std::string::npos) return 0;
  return std::atoi(addressText.c_str() + colon + 1);
}

}  // namespace norvane
