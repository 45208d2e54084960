/*
 * Tree addresses are 10-bit values made of 2-bit digits, with level 1 in the highest pair; the
 * first zero digit ends the path. Helpers built on these digits place new expanders and check
 * programming order and device capacity. Each Plan or Find function computes a refusal without
 * side effects. The Check wrappers turn a refusal into an error message through MessagePort, and
 * Add or Delete make the change and mark the record unsaved.
 */
#include "model/topology.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "model/catalogue.h"

namespace norvane {
namespace {

constexpr std::uint32_t kAddressMask = 0x3FF;
// paramIndex of the copies of a global device: only the coordinator's copy owns a block.
constexpr int kCopyParamIndex = 31;

bool ValidExpander(int n) { return n >= 0 && n < kExpanderCount; }

void ShowError(MessagePort& messages, std::string_view text, std::string_view caption) {
  messages.Show(std::string(text), std::string(caption), MessageIcon::Error, MessageButtons::Ok);
}

// The child-device codes the add dialog can hand over (global forms excluded).
bool IsOfferedLocalCode(int code) {
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 11:
    case 13:
    case 14:
      return true;
    default:
      return false;
  }
}

bool IsOfferedGlobalCode(int code) {
  // A global add code is kGlobalCodeFlag plus a 5-bit value. It is offered only when the type it
  // maps to may be global.
  if (code < kGlobalCodeFlag || code > kGlobalCodeFlag + 0x1F) return false;
  return MayBeGlobalType(TypeOfAddCode(code));
}

}  // namespace

// --- Tree addresses -----------------------------------------------------------

int Digit(std::uint32_t address, int level) {
  // A level outside 1..kMaxDepth reads as 0, so the loops in Depth and IsWellFormedAddress stop
  // there.
  if (level < 1 || level > kMaxDepth) return 0;
  return static_cast<int>((address >> (2 * (kMaxDepth - level))) & 3u);
}

std::uint32_t WithDigit(std::uint32_t address, int level, int digit) {
  // Bits above the 10 address bits are always dropped. An out-of-range level only masks the
  // address.
  if (level < 1 || level > kMaxDepth) return address & kAddressMask;
  return SetBits(address & kAddressMask, static_cast<unsigned>(2 * (kMaxDepth - level)), 2,
                 static_cast<std::uint32_t>(digit));
}

int Depth(std::uint32_t address) {
  int depth = 0;
  while (depth < kMaxDepth && Digit(address, depth + 1) != 0) ++depth;
  return depth;
}

std::uint32_t ParentAddress(std::uint32_t address) {
  // Clears the deepest non-zero digit, so 1.2.0.0.0 gives 1.0.0.0.0. The root gives 0.
  for (int level = kMaxDepth; level >= 1; --level)
    if (Digit(address, level) != 0) return WithDigit(address, level, 0);
  return 0;
}

std::uint32_t ChildAddress(std::uint32_t address, int branch) {
  const int depth = Depth(address);
  // At full depth no child exists, and the address itself is returned. Example: 1.2.0.0.0 with
  // branch 3 gives 1.2.3.0.0.
  if (depth >= kMaxDepth) return address & kAddressMask;
  return WithDigit(address, depth + 1, branch);
}

int BranchOf(std::uint32_t address) { return Digit(address, Depth(address)); }

// Well formed means the address fits 10 bits and has no non-zero digit after the first zero.
bool IsWellFormedAddress(std::uint32_t address) {
  if (address > kAddressMask) return false;
  for (int level = Depth(address) + 1; level <= kMaxDepth; ++level)
    if (Digit(address, level) != 0) return false;
  return true;
}

// True for any descendant, not only direct children, and never for the address itself. The root,
// at depth 0, is an ancestor of every non-zero address.
bool IsBelow(std::uint32_t address, std::uint32_t ancestor) {
  const int k = Depth(ancestor);
  if (k >= kMaxDepth) return false;
  for (int level = 1; level <= k; ++level)
    if (Digit(address, level) != Digit(ancestor, level)) return false;
  return Digit(address, k + 1) != 0;
}

// All five digit positions are always printed, including trailing zeros.
std::string FormatAddress(std::uint32_t address) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d.%d", Digit(address, 1), Digit(address, 2), Digit(address, 3),
                Digit(address, 4), Digit(address, 5));
  return text;
}

std::string FormatDeviceAddress(std::uint32_t address, int device) {
  char text[48];
  std::snprintf(text, sizeof text, "%s:%d", FormatAddress(address).c_str(), device);
  return text;
}

// --- Adding and deleting expanders --------------------------------------------

int AddCoordinator(SystemConfig& sys, int model) {
  // Refuses when a coordinator already exists. The coordinator always sits at address 0.
  if (model < kModelLodm || model > kModelGart240) return kTopologyRefused;
  ExpanderConfig& e = sys.expander(0);
  if (e.present()) return kTopologyRefused;
  e.setPresent(true);
  e.setModel(model);
  e.setTreeAddress(0);
  sys.modelBytes[0] = ModelByteOnAdding(model);
  if (model != kModelLodm) e.setArmingRefusals(false, false);  // ТУЛВ-РС and ГАРТ-240 have none
  sys.setSaved(false);
  return kTopologyOk;
}

ExpanderPlace PlanNewExpander(const SystemConfig& sys, std::uint32_t parentAddress) {
  ExpanderPlace place;
  // The command lives on the item of a present expander; a placeholder or a
  // malformed address has no record to hang the child on.
  const int parent = IsWellFormedAddress(parentAddress) ? FindExpander(sys, parentAddress) : -1;
  // Refusals are checked in a fixed order: no parent, depth, capacity, the ГАРТ-240 limit, then
  // branches.
  if (parent < 0 || !sys.expander(0).present()) {
    place.refusal = ExpanderPlaceRefusal::kNoParent;
    return place;
  }
  place.parent = parent;

  const int depth = Depth(parentAddress);
  if (depth >= kMaxDepth) {
    place.refusal = ExpanderPlaceRefusal::kLayers;
    return place;
  }

  int number = 0;
  while (number < kExpanderCount && sys.expander(number).present()) ++number;
  if (number == kExpanderCount) {
    place.refusal = ExpanderPlaceRefusal::kCapacity;
    return place;
  }
  // A ГАРТ-240 coordinator serves numbers 0..7 only.
  if (number >= 8 && sys.expander(0).model() == kModelGart240) {
    place.refusal = ExpanderPlaceRefusal::kGart240;
    return place;
  }

  // Sized so that branch digits index it directly. Index 0 stays unused, because IsBelow requires
  // a non-zero digit at the next level.
  bool inUse[kBranches + 1] = {};
  for (int m = 0; m < kExpanderCount; ++m) {
    const ExpanderConfig& e = sys.expander(m);
    // A deeper descendant marks the branch it lies under, so that branch counts as taken.
    if (e.present() && IsBelow(e.treeAddress(), parentAddress))
      inUse[Digit(e.treeAddress(), depth + 1)] = true;
  }
  int branch = 1;
  while (branch <= kBranches && inUse[branch]) ++branch;
  if (branch > kBranches) {
    place.refusal = ExpanderPlaceRefusal::kBranches;
    return place;
  }

  place.number = number;
  place.branch = branch;
  place.address = WithDigit(parentAddress, depth + 1, branch);
  return place;
}

std::string_view ExpanderPlaceMessage(ExpanderPlaceRefusal refusal) {
  switch (refusal) {
    case ExpanderPlaceRefusal::kLayers:
      return kLayerLimitMessage;
    case ExpanderPlaceRefusal::kCapacity:
      return kExpanderLimitMessage;
    case ExpanderPlaceRefusal::kGart240:
      return kGart240LimitMessage;
    case ExpanderPlaceRefusal::kBranches:
      return kBranchLimitMessage;
    case ExpanderPlaceRefusal::kNone:
    case ExpanderPlaceRefusal::kNoParent:
      // kNone and kNoParent carry no text. The callers then refuse silently.
      return {};
  }
  return {};
}

bool CheckAddExpander(const SystemConfig& sys, std::uint32_t parentAddress, MessagePort& messages) {
  const ExpanderPlaceRefusal refusal = PlanNewExpander(sys, parentAddress).refusal;
  if (refusal == ExpanderPlaceRefusal::kNone) return true;
  const std::string_view text = ExpanderPlaceMessage(refusal);
  if (!text.empty()) ShowError(messages, text, kCapacityCaption);
  return false;
}

int AddExpander(SystemConfig& sys, std::uint32_t parentAddress, int model, RandomSource& random,
                const NewSystemOptions& options, MessagePort& messages) {
  // Planning runs again here, so the result holds even when CheckAddExpander was not called first.
  const ExpanderPlace place = PlanNewExpander(sys, parentAddress);
  if (place.refusal != ExpanderPlaceRefusal::kNone) {
    const std::string_view text = ExpanderPlaceMessage(place.refusal);
    if (!text.empty()) ShowError(messages, text, kCapacityCaption);
    return -1;
  }
  // This refusal comes after planning and shows no message.
  if (model != kModelLodm && model != kModelGart) return -1;  // a ГАРТ-240 is only ever the coordinator
  const int n = place.number;

  // Both resets run before the fields are set, because ResetExpander leaves the expander absent.
  ResetExpander(sys, n, random, options);
  ResetExpanderEntries(sys, n);
  ExpanderConfig& e = sys.expander(n);
  e.setPresent(true);
  e.setModel(model);
  e.setTreeAddress(place.address);
  e.setNotProgrammed(true);
  sys.modelBytes[n] = ModelByteOnAdding(model);
  if (model == kModelGart) e.setArmingRefusals(false, false);

  // The child's uplink is the key its parent keeps for this branch.
  std::memcpy(e.linkKeys[0], sys.expander(place.parent).linkKeys[place.branch], sizeof e.linkKeys[0]);

  // The new expander carries copies of all global devices of the coordinator.
  const ExpanderConfig& coordinator = sys.expander(0);
  for (int a = kFirstGlobalSlot; a < kSlotsPerExpander; ++a) {
    if (!coordinator.slots[a].present()) continue;
    DeviceSlot& copy = e.slots[a];
    copy = coordinator.slots[a];
    // paramIndex 31 marks a copy, so only the coordinator's slot owns a parameter block.
    copy.setParamIndex(kCopyParamIndex);
    copy.setRadioPending(false);
    sys.variant(n, a) = sys.variant(0, a);
  }

  sys.setSaved(false);
  return n;
}

// True for any present expander below n at any depth. For the coordinator, every other present
// expander with a non-zero address counts.
bool HasChildExpanders(const SystemConfig& sys, int n) {
  if (!ValidExpander(n)) return false;
  const std::uint32_t address = sys.expander(n).treeAddress();
  for (int m = 0; m < kExpanderCount; ++m) {
    if (m == n || !sys.expander(m).present()) continue;
    if (IsBelow(sys.expander(m).treeAddress(), address)) return true;
  }
  return false;
}

bool CanDeleteExpander(const SystemConfig& sys, int n, MessagePort& messages) {
  if (!HasChildExpanders(sys, n)) return true;
  ShowError(messages, kHasChildrenMessage, kDeleteErrorCaption);
  return false;
}

int DeleteExpander(SystemConfig& sys, int n, RandomSource& random, const NewSystemOptions& options) {
  // The coordinator can be deleted only when no other present expander lies below it.
  if (!ValidExpander(n) || !sys.expander(n).present() || HasChildExpanders(sys, n)) return kTopologyRefused;
  // Everything of the expander goes back to what a new system holds, so that
  // an expander added later under this number starts clean.
  std::memset(&sys.expander(n), 0, sizeof(ExpanderConfig));
  ResetExpander(sys, n, random, options);
  ResetExpanderEntries(sys, n);
  sys.expander(n).setProgrammed(false);
  sys.modelBytes[n] = 0;
  sys.setSaved(false);
  return kTopologyOk;
}

// --- Programming order ----------------------------------------------------------

ProgrammingOrderProblem FindProgrammingOrderProblem(const SystemConfig& sys, int n) {
  // The coordinator has no parent and is never refused.
  if (n == 0) return ProgrammingOrderProblem::kNone;
  if (!ValidExpander(n) || !sys.expander(n).present()) return ProgrammingOrderProblem::kLinkMismatch;
  const std::uint32_t address = sys.expander(n).treeAddress();
  // An address that is not a node of the tree cannot be tied to a parent.
  if (Depth(address) == 0 || !IsWellFormedAddress(address)) return ProgrammingOrderProblem::kLinkMismatch;
  const int parent = FindExpander(sys, ParentAddress(address));
  if (parent < 0 || !sys.expander(parent).programmed()) return ProgrammingOrderProblem::kParentNotProgrammed;
  const int branch = BranchOf(address);
  // Only the first 4 bytes of the link keys are compared.
  if (std::memcmp(sys.expander(n).linkKeys[0], sys.expander(parent).linkKeys[branch], 4) != 0)
    return ProgrammingOrderProblem::kLinkMismatch;
  return ProgrammingOrderProblem::kNone;
}

int CheckProgrammingOrder(const SystemConfig& sys, int n, MessagePort& messages) {
  switch (FindProgrammingOrderProblem(sys, n)) {
    case ProgrammingOrderProblem::kNone:
      return kTopologyOk;
    case ProgrammingOrderProblem::kParentNotProgrammed:
      ShowError(messages, kParentNotProgrammedMessage, kProgrammingErrorCaption);
      return kTopologyRefused;
    case ProgrammingOrderProblem::kLinkMismatch:
      ShowError(messages, kDesyncMessage, kDesyncCaption);
      return kTopologyRefused;
  }
  return kTopologyRefused;
}

// --- Capacity of an expander for child devices ----------------------------------

ChildDeviceCapacity CountChildDevices(const SystemConfig& sys, int n) {
  ChildDeviceCapacity c;
  if (!ValidExpander(n)) return c;
  const ExpanderConfig& e = sys.expander(n);
  bool blockUsed[kControlBlocks] = {};
  // Slot 0 is skipped. Empty slots are split into local and global by kLastLocalSlot.
  for (int a = 1; a < kSlotsPerExpander; ++a) {
    const DeviceSlot& slot = e.slots[a];
    if (!slot.present()) {
      (a <= kLastLocalSlot ? c.freeLocalSlots : c.freeGlobalSlots).push_back(a);
      continue;
    }
    const bool control = IsControlType(slot.type());
    // Each control device marks the parameter block named by its paramIndex as taken.
    if (control) blockUsed[slot.paramIndex()] = true;
    // Slots past kLastLocalSlot count as global whatever their type.
    if (a > kLastLocalSlot)
      ++c.global;
    else if (control)
      ++c.control;
    else
      ++c.detectors;
  }
  for (int k = 0; k < kControlBlocks; ++k)
    if (!blockUsed[k]) c.freeBlocks.push_back(k);
  return c;
}

ChildCapacityRefusal FindChildCapacityRefusal(const SystemConfig& sys, int n, int code) {
  if (!ValidExpander(n)) return ChildCapacityRefusal::kNotOffered;
  const ChildDeviceCapacity c = CountChildDevices(sys, n);
  if (IsOfferedGlobalCode(code)) {
    // Global codes are offered only on the coordinator.
    if (n != 0) return ChildCapacityRefusal::kNotOffered;  // global devices belong to the coordinator
    return c.global >= kMaxGlobalDevices ? ChildCapacityRefusal::kGlobal : ChildCapacityRefusal::kNone;
  }
  if (!IsOfferedLocalCode(code)) return ChildCapacityRefusal::kNotOffered;
  // The per-kind limit is checked before the combined local limit, so the more specific message
  // wins.
  if (IsControlType(code)) {
    if (c.control >= kMaxControlDevicesPerExpander) return ChildCapacityRefusal::kControl;
  } else if (c.detectors >= kMaxDetectorsPerExpander) {
    return ChildCapacityRefusal::kDetectors;
  }
  if (c.control + c.detectors >= kMaxLocalDevices) return ChildCapacityRefusal::kCluster;
  return ChildCapacityRefusal::kNone;
}

std::string_view ChildCapacityMessage(ChildCapacityRefusal refusal) {
  switch (refusal) {
    case ChildCapacityRefusal::kControl:
      return kControlLimitMessage;
    case ChildCapacityRefusal::kCluster:
      return kClusterLimitMessage;
    case ChildCapacityRefusal::kGlobal:
      return kGlobalLimitMessage;
    case ChildCapacityRefusal::kDetectors:
      return kDetectorLimitMessage;
    case ChildCapacityRefusal::kNone:
    case ChildCapacityRefusal::kNotOffered:
      return {};
  }
  return {};
}

bool CheckChildCapacity(const SystemConfig& sys, int n, int code, MessagePort& messages) {
  const ChildCapacityRefusal refusal = FindChildCapacityRefusal(sys, n, code);
  if (refusal == ChildCapacityRefusal::kNone) return true;
  const std::string_view text = ChildCapacityMessage(refusal);
  if (!text.empty()) ShowError(messages, text, kExpanderCapacityCaption);
  return false;
}

int ChildDevicesThatFit(const SystemConfig& sys, int n, int code, int requested) {
  // Returns 0 whenever the first device alone would be refused.
  if (requested <= 0 || FindChildCapacityRefusal(sys, n, code) != ChildCapacityRefusal::kNone) return 0;
  const ChildDeviceCapacity c = CountChildDevices(sys, n);
  const int freeLocal = static_cast<int>(c.freeLocalSlots.size());
  const int freeBlocks = static_cast<int>(c.freeBlocks.size());
  // Every control or actuator device takes one parameter block; a record from
  // a file may hold fewer free blocks than free control places.
  if (IsOfferedGlobalCode(code))
    return std::min({requested, static_cast<int>(c.freeGlobalSlots.size()), freeBlocks});
  if (IsControlType(code))
    return std::max(0,
                    std::min({requested, freeLocal, kMaxControlDevicesPerExpander - c.control, freeBlocks}));
  return std::max(0, std::min({requested, freeLocal, kMaxDetectorsPerExpander - c.detectors}));
}

// --- Capacity for system devices --------------------------------------------------

int FirstFreeSystemDeviceSlot(const SystemConfig& sys) {
  // Returns the lowest unoccupied slot, or -1 when all are taken.
  for (int s = 0; s < kSystemDeviceSlots; ++s)
    if (!sys.systemDevices[s].occupied()) return s;
  return -1;
}

int CheckSystemDeviceSlot(const SystemConfig& sys, MessagePort& messages) {
  const int s = FirstFreeSystemDeviceSlot(sys);
  if (s < 0) ShowError(messages, kSystemDeviceLimitMessage, kCapacityCaption);
  return s;
}

std::string BadSystemDeviceBlocksMessage(const SystemConfig& sys, int slot) {
  if (slot < 0 || slot >= kSystemDeviceSlots) return {};
  const SystemDeviceSlot& s = sys.systemDevices[slot];
  char text[256];
  // The range runs from the first block to first plus count minus one: first 20 with 4 blocks
  // reads "20..23".
  std::snprintf(text, sizeof text,
                "Системное устройство %d ссылается на блоки памяти %d..%d вне памяти расширителя "
                "(0..21).\r\nЭти блоки не учитываются.",
                slot + 1, s.firstBlock(), s.firstBlock() + s.blockCount() - 1);
  return text;
}

int CheckSystemDeviceMemory(const SystemConfig& sys, int count, int slot, MessagePort& messages) {
  const SystemDeviceBlockUse use = FindSystemDeviceBlockUse(sys);
  // Each slot whose blocks fall outside the pool is reported first, one message per slot.
  for (int bad : use.badSlots)
    messages.Show(BadSystemDeviceBlocksMessage(sys, bad), "Ошибка", MessageIcon::Error, MessageButtons::Ok);
  // Allocation is skipped when no block is free. A -1 result always comes with the memory message.
  const int first = use.freeMask == 0 ? -1 : AllocateSystemDeviceBlocks(sys, count, slot);
  if (first < 0) ShowError(messages, kSystemDeviceMemoryMessage, kCapacityCaption);
  return first;
}

}  // namespace norvane
