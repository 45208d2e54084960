#include "model/network_tree.h"

#include <algorithm>

#include "model/catalogue.h"
#include "model/topology.h"

namespace norvane {
namespace {

constexpr const char* kPlaceholderLabel = "ЛОДМ XX";

struct Node {
  NetworkTreeItem item;
  std::vector<int> children;
  bool stray = false;
};

class TreeBuilder {
 public:
  explicit TreeBuilder(const SystemConfig& sys) : sys_(sys) {}

  NetworkTree Build();

 private:
  int AddNode(int parent, NetworkTreeItem item, bool stray = false);
  int Owner(std::uint32_t address) const;
  int FindOrAddPathItem(int parent, std::uint32_t address);
  void LabelExpander(NetworkTreeItem& item, int n) const;
  void Flatten(int node, int parentIndex, NetworkTree& tree) const;

  const SystemConfig& sys_;
  std::vector<Node> nodes_;
};

// The first `level` digits of an address, the rest cleared.
std::uint32_t Prefix(std::uint32_t address, int level) {
  return address & 0x3FF & ~BitMask(static_cast<unsigned>(2 * (kMaxDepth - level)));
}

int TreeBuilder::AddNode(int parent, NetworkTreeItem item, bool stray) {
  nodes_.push_back({std::move(item), {}, stray});
  const int index = static_cast<int>(nodes_.size()) - 1;
  if (parent >= 0) nodes_[parent].children.push_back(index);
  return index;
}

// The expander a well-formed address below the coordinator belongs to: the
// lowest present expander other than the coordinator with that address.
int TreeBuilder::Owner(std::uint32_t address) const {
  for (int n = 1; n < kExpanderCount; ++n) {
    const ExpanderConfig& e = sys_.expander(n);
    if (e.present() && e.treeAddress() == address) return n;
  }
  return -1;
}

// The child of `parent` that stands for `address`, created as a placeholder
// when missing. Stray items never stand for an address on a path.
int TreeBuilder::FindOrAddPathItem(int parent, std::uint32_t address) {
  for (int child : nodes_[parent].children) {
    const Node& node = nodes_[child];
    if (!node.stray && ItemValueAddress(node.item.value) == address) return child;
  }
  NetworkTreeItem item;
  item.kind = TreeItemKind::kPlaceholder;
  item.label = kPlaceholderLabel;
  const int owner = Owner(address);
  item.value = owner >= 0 ? ExpanderItemValue(owner, address) : PlaceholderItemValue(address);
  item.icon = kIconRoot;
  return AddNode(parent, std::move(item));
}

void TreeBuilder::LabelExpander(NetworkTreeItem& item, int n) const {
  const ExpanderConfig& e = sys_.expander(n);
  item.kind = TreeItemKind::kExpander;
  item.label = ExpanderTreeLabel(e.model(), n);
  if (e.notProgrammed()) item.label += " -";
  // Model 3 names no model and is shown like a ЛОДМ.
  item.icon = (e.model() == kModelGart || e.model() == kModelGart240) ? kIconGart : kIconLodm;
  item.dimmed = !e.programmed();
  item.expander = n;
}

void TreeBuilder::Flatten(int node, int parentIndex, NetworkTree& tree) const {
  const int index = static_cast<int>(tree.items.size());
  tree.items.push_back(nodes_[node].item);
  tree.items.back().parent = parentIndex;
  const int n = nodes_[node].item.expander;
  if (n >= 0 && n < kExpanderCount) tree.expanderItem[n] = index;
  std::vector<int> children = nodes_[node].children;
  // Siblings are kept sorted by item value (placeholders of no expander first).
  std::stable_sort(children.begin(), children.end(), [this](int a, int b) {
    return static_cast<std::int32_t>(nodes_[a].item.value) < static_cast<std::int32_t>(nodes_[b].item.value);
  });
  for (int child : children) Flatten(child, index, tree);
}

NetworkTree TreeBuilder::Build() {
  NetworkTree tree;
  tree.expanderItem.fill(-1);

  NetworkTreeItem rootItem;
  rootItem.kind = TreeItemKind::kRoot;
  rootItem.label = "Система";
  rootItem.value = kRootItemValue;
  rootItem.icon = kIconRoot;
  const int root = AddNode(-1, std::move(rootItem));
  std::vector<int> topLevel{root};

  const ExpanderConfig& coordinator = sys_.expander(0);
  if (!coordinator.present()) {
    Flatten(root, -1, tree);
    return tree;
  }

  // System devices: every slot that is not free (byte 0 neither 0x00 nor
  // 0xFF), also one of an unknown class, so that the user can delete it.
  int folder = -1;
  for (int s = 0; s < kSystemDeviceSlots; ++s) {
    const int kind = sys_.systemDevices[s].kind;
    if (!sys_.systemDevices[s].occupied()) continue;
    if (folder < 0) {
      NetworkTreeItem item;
      item.kind = TreeItemKind::kSystemDeviceFolder;
      item.label = "Системные устройства";
      item.value = kSystemDeviceFolderValue;
      item.icon = kIconSystemDeviceFolder;
      folder = AddNode(-1, std::move(item));
      topLevel.push_back(folder);
    }
    NetworkTreeItem item;
    item.kind = TreeItemKind::kSystemDevice;
    item.label = std::to_string(s + 1) + " " + SystemDeviceName(kind);
    item.value = SystemDeviceItemValue(s);
    item.icon = SystemDeviceIcon(kind);
    item.systemDeviceSlot = s;
    AddNode(folder, std::move(item));
  }

  NetworkTreeItem coordinatorItem;
  coordinatorItem.kind = TreeItemKind::kCoordinator;
  coordinatorItem.label = CoordinatorTreeLabel(coordinator.model());
  if (coordinator.notProgrammed()) coordinatorItem.label += " -";
  coordinatorItem.value = 0;
  coordinatorItem.icon = kIconCoordinator;
  coordinatorItem.bold = coordinator.programmed();
  coordinatorItem.dimmed = !coordinator.programmed();
  coordinatorItem.expander = 0;
  const int top = AddNode(root, std::move(coordinatorItem));

  for (int n = 1; n < kExpanderCount; ++n) {
    const ExpanderConfig& e = sys_.expander(n);
    if (!e.present()) continue;
    const std::uint32_t address = e.treeAddress();
    const int depth = Depth(address);

    StrayExpander stray{n, address, StrayReason::kMalformedAddress, -1};
    bool isStray = depth == 0 || !IsWellFormedAddress(address);
    if (!isStray) {
      const int owner = Owner(address);
      if (owner != n) {
        isStray = true;
        stray.reason = StrayReason::kDuplicateAddress;
        stray.owner = owner;
      }
    }

    // Walk down the digits, creating placeholders for missing nodes on the
    // path. A stray stops one level short and gets an item of its own there.
    int current = top;
    const int pathLevels = isStray ? std::max(depth - 1, 0) : depth;
    for (int level = 1; level <= pathLevels; ++level)
      current = FindOrAddPathItem(current, Prefix(address, level));

    if (isStray) {
      NetworkTreeItem item;
      item.value = ExpanderItemValue(n, address);
      LabelExpander(item, n);
      AddNode(current, std::move(item), true);
      tree.strays.push_back(stray);
    } else {
      LabelExpander(nodes_[current].item, n);
    }
  }

  for (int node : topLevel) Flatten(node, -1, tree);
  return tree;
}

}  // namespace

int SystemDeviceIcon(int kind) {
  const int deviceClass = SystemDeviceClass(kind);
  if (deviceClass == kClassControlPanel) return kIconControlPanel;
  if (deviceClass != kClassTerminalUnit) return kIconSystemDeviceFolder;
  switch (SystemDeviceSubtype(kind)) {
    case 0:
      return kIconAutoDialer;
    case 1:
      return kIconRfTransmitter;
    case 2:
      return kIconGsmModem;
    case 3:
      return kIconRemoteUnit;
    case 4:
      return kIconEthernet;
    default:
      return kIconSystemDeviceFolder;
  }
}

NetworkTree BuildNetworkTree(const SystemConfig& sys) { return TreeBuilder(sys).Build(); }

}  // namespace norvane
