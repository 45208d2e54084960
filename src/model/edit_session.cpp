/*
 * Commits edits made on a private copy of the configuration back into the live record, region by
 * region. An EditSession holds two snapshots taken from the live record at construction: copy_,
 * which the sheets edit, and before_, the untouched baseline. Commit compares the two over a
 * sheet's list of Regions and copies only the differing ones into live. It then applies each
 * region's reprogram mark, runs an optional finish step and clears the saved flag, all inside one
 * undo step when a history is given. The *SheetRegions functions describe which byte ranges and
 * bit masks each sheet owns and what a change to them requires.
 */
#include "model/edit_session.h"

#include <cstddef>
#include <cstring>

#include "model/catalogue.h"
#include "model/editing.h"
#include "model/system_device_fields.h"
#include "model/system_model.h"
#include "model/undo.h"

namespace norvane {
namespace {

// Reads a masked region as one little word of its size. Valid allows masks only on 1-, 2- or
// 4-byte regions, so the default case reads 4 bytes.
std::uint32_t WordAt(const SystemConfig& sys, const Region& r) {
  const std::uint8_t* p = sys.bytes() + r.offset;
  switch (r.size) {
    case 1:
      return p[0];
    case 2:
      return GetU16(p);
    default:
      return GetU32(p);
  }
}

// Writes v back with the same width rule as WordAt, truncating to 8 or 16 bits for the narrower
// sizes.
void SetWordAt(SystemConfig& sys, const Region& r, std::uint32_t v) {
  std::uint8_t* p = sys.bytes() + r.offset;
  switch (r.size) {
    case 1:
      p[0] = static_cast<std::uint8_t>(v);
      break;
    case 2:
      SetU16(p, static_cast<std::uint16_t>(v));
      break;
    default:
      SetU32(p, v);
      break;
  }
}

// A region must be non-empty and lie inside the record, and a masked region must also be 1, 2 or 4
// bytes wide. Regions that fail are treated as unchanged and are never copied.
bool Valid(const Region& r) {
  if (r.offset + r.size > sizeof(SystemConfig) || r.size == 0) return false;
  return r.mask == 0 || r.size == 1 || r.size == 2 || r.size == 4;
}

// With a mask only the masked bits are compared, so other bits sharing the word may differ freely.
// Without a mask the whole byte range is compared.
bool RegionDiffers(const SystemConfig& a, const SystemConfig& b, const Region& r) {
  if (!Valid(r)) return false;
  if (r.mask != 0) return ((WordAt(a, r) ^ WordAt(b, r)) & r.mask) != 0;
  return std::memcmp(a.bytes() + r.offset, b.bytes() + r.offset, r.size) != 0;
}

// A masked copy keeps the target's bits outside the mask. For example, with mask 1, a target word
// 0x6 and a source word 0x1 give (0x6 & ~1) | (0x1 & 1) = 0x7.
void CopyRegion(SystemConfig& to, const SystemConfig& from, const Region& r) {
  if (!Valid(r)) return;
  if (r.mask != 0) {
    SetWordAt(to, r, (WordAt(to, r) & ~r.mask) | (WordAt(from, r) & r.mask));
  } else {
    std::memcpy(to.bytes() + r.offset, from.bytes() + r.offset, r.size);
  }
}

// SaveOnly regions mark nothing, and Expander and Device targets ignore out-of-range indices. A
// Network target marks every expander. With a radio mark it also marks every slot of every
// expander, slot 0 included, as unprogrammed and radio-pending.
void ApplyMark(SystemConfig& sys, const Region& r, int n, int a) {
  if (r.mark == Mark::SaveOnly) return;
  const bool radio = r.mark == Mark::RadioReprogram;
  switch (r.target) {
    case MarkTarget::Expander:
      if (n >= 0 && n < kExpanderCount) sys.expander(n).setNotProgrammed(true);
      break;
    case MarkTarget::Device:
      if (n >= 0 && n < kExpanderCount && a >= 0 && a < kSlotsPerExpander) {
        sys.slot(n, a).setNotProgrammed(true);
        if (radio) sys.slot(n, a).setRadioPending(true);
      }
      break;
    case MarkTarget::Network:
      for (int e = 0; e < kExpanderCount; ++e) {
        sys.expander(e).setNotProgrammed(true);
        if (!radio) continue;
        for (int s = 0; s < kSlotsPerExpander; ++s) {
          sys.slot(e, s).setNotProgrammed(true);
          sys.slot(e, s).setRadioPending(true);
        }
      }
      break;
  }
}

// Copies of a global device on the other expanders use this block index.
constexpr int kCopyParamIndex = 31;

// Byte offset of expander n's record inside SystemConfig, the base of every per-expander region.
constexpr std::uint32_t ExpanderOffset(int n) {
  return static_cast<std::uint32_t>(offsetof(SystemConfig, expanders) + n * sizeof(ExpanderConfig));
}

}  // namespace

// Both snapshots start equal to live, so nothing differs until the copy is edited.
EditSession::EditSession(const SystemConfig& live)
    : copy_(std::make_unique<SystemConfig>(live)), before_(std::make_unique<SystemConfig>(live)) {}

EditSession::~EditSession() = default;

// Compares the edited copy with the baseline, not with live, so changes made to live after the
// session began do not count as edits.
bool EditSession::Differs(const Region& region) const { return RegionDiffers(*copy_, *before_, region); }

// An unchanged sheet returns a default result without touching live or opening an undo step. All
// differing regions are copied before any mark is applied, so no later copy overwrites a mark.
// finish runs after the marks, so derived data is recomputed from the new values before the undo
// step closes.
CommitResult EditSession::Commit(SystemConfig& live, std::span<const Region> regions, int n, int a,
                                 UndoHistory* history, const std::string& stepName,
                                 const std::function<void(SystemConfig&)>& finish) {
  CommitResult result;
  std::vector<const Region*> differing;
  for (const Region& r : regions)
    if (Differs(r)) differing.push_back(&r);
  if (differing.empty()) return result;
  // Begin sees live before any copy, so the undo step starts from the pre-commit state.
  if (history) history->Begin(live);
  for (const Region* r : differing) CopyRegion(live, *copy_, *r);
  for (const Region* r : differing) {
    ApplyMark(live, *r, n, a);
    // reprogram becomes true if any differing region carries a mark other than SaveOnly.
    if (r->mark != Mark::SaveOnly) result.reprogram = true;
  }
  if (finish) finish(live);
  live.setSaved(false);
  result.changed = true;
  if (history) history->Commit(live, stepName);
  return result;
}

// --- Regions -------------------------------------------------------------------------

std::vector<Region> ExpanderSheetRegions(int n) {
  // Offsets relative to e are inside expander n's record: +4..+11 hold the codes, +12 the flags
  // word and +16 onward the rest. The 1u << n masks select only expander n's bit in the shared
  // 2-byte bypass words. The name tables are indexed by n, with 256 and 480 bytes per expander.
  const std::uint32_t e = ExpanderOffset(n);
  const auto at = [](std::size_t off) { return static_cast<std::uint32_t>(off); };
  std::vector<Region> r{
      // Codes (+4..+11), then the flags word: only codeChangePending is edited here.
      {e + 4, 8, Mark::Reprogram, MarkTarget::Expander},
      {e + 12, 4, Mark::Reprogram, MarkTarget::Expander, 1u},
      // Slots, partitions, relays, users, parameter blocks, link keys, descriptor.
      {e + 16, static_cast<std::uint32_t>(sizeof(ExpanderConfig)) - 16, Mark::Reprogram,
       MarkTarget::Expander},
      {at(offsetof(SystemConfig, relayTimeLimitOn)), 16, Mark::Reprogram, MarkTarget::Expander},
      {at(offsetof(SystemConfig, relayLimit)), 64, Mark::Reprogram, MarkTarget::Expander},
      {at(offsetof(SystemConfig, relayGroup)), 64, Mark::Reprogram, MarkTarget::Expander},
      {at(offsetof(SystemConfig, autoRearmMask)), 32, Mark::Reprogram, MarkTarget::Expander},
      {at(offsetof(SystemConfig, autoRearmTime)), 256, Mark::Reprogram, MarkTarget::Expander},
      {at(offsetof(SystemConfig, bypassForced)), 2, Mark::Reprogram, MarkTarget::Expander, 1u << n},
      {at(offsetof(SystemConfig, bypassManual)), 2, Mark::Reprogram, MarkTarget::Expander, 1u << n},
      {at(offsetof(SystemConfig, partitionNames) + 256u * static_cast<unsigned>(n)), 256, Mark::SaveOnly,
       MarkTarget::Expander},
      {at(offsetof(SystemConfig, userNames) + 480u * static_cast<unsigned>(n)), 480, Mark::SaveOnly,
       MarkTarget::Expander},
  };
  // Only the coordinator's sheet also owns bit 0 of the system options word and the relay
  // duplicate byte.
  if (n == 0) {
    // System-wide options shown on the coordinator's pages only.
    r.push_back({at(offsetof(SystemConfig, systemOptions)), 4, Mark::Reprogram, MarkTarget::Expander, 1u});
    r.push_back(
        {at(offsetof(SystemConfig, coordinatorRelayDuplicate)), 1, Mark::Reprogram, MarkTarget::Expander});
  }
  return r;
}

// Slot a starts at +16 + 16*a in the expander record; for example, a = 3 starts at +64. Bytes
// +12..+14 appear in both regions, so a change there sets both the plain and the radio mark.
std::vector<Region> DeviceSheetRegions(const SystemConfig& sys, int n, int a) {
  const std::uint32_t slot = ExpanderOffset(n) + static_cast<std::uint32_t>(16 + 16 * a);
  std::vector<Region> r{
      {slot, 16, Mark::Reprogram, MarkTarget::Device},
      {slot + 12, 3, Mark::RadioReprogram, MarkTarget::Device},
  };
  const DeviceSlot& s = sys.slot(n, a);
  // Control-type devices also own the 32-byte parameter block chosen by the slot's paramIndex. For
  // a control unit the block is split so that its last 2 bytes are SaveOnly.
  if (IsControlType(s.type())) {
    const std::uint32_t block =
        ExpanderOffset(n) + static_cast<std::uint32_t>(offsetof(ExpanderConfig, controlParams) +
                                                       32 * static_cast<unsigned>(s.paramIndex()));
    r.push_back({block, s.type() == kTypeControlUnit ? 30u : 32u, Mark::Reprogram, MarkTarget::Device});
    if (s.type() == kTypeControlUnit) {
      // The keys registered in the unit, the configured keys and their owners' names: saved, never
      // reprogrammed.
      const std::size_t entry = static_cast<std::size_t>(n) * 64 + static_cast<std::size_t>(a);
      // The key tables are indexed by n*64+a, with 4 mask bytes and 256 key bytes per entry.
      r.push_back({block + 30, 2, Mark::SaveOnly, MarkTarget::Device});
      r.push_back({static_cast<std::uint32_t>(offsetof(SystemConfig, tmKeyMask) + 4 * entry), 4,
                   Mark::SaveOnly, MarkTarget::Device});
      r.push_back({static_cast<std::uint32_t>(offsetof(SystemConfig, tmKeys) + 256 * entry), 256,
                   Mark::SaveOnly, MarkTarget::Device});
    }
  }
  return r;
}

// The radio settings word is split by mask: the channel bits reprogram the whole network over
// radio, and the complement bits mark only the coordinator. The second byte of systemCode and the
// increased-range option bit also reprogram the whole network over radio.
std::vector<Region> SystemSheetRegions() {
  const auto at = [](std::size_t off) { return static_cast<std::uint32_t>(off); };
  const std::uint32_t radio = at(offsetof(SystemConfig, radioSettings));
  const Field& ch = fields::kRadioChannel;
  return {
      // Radio settings of the whole network: every expander and every device.
      {radio, 4, Mark::RadioReprogram, MarkTarget::Network, ch.Mask() << ch.lo},
      {at(offsetof(SystemConfig, systemCode)) + 1, 1, Mark::RadioReprogram, MarkTarget::Network},
      {at(offsetof(SystemConfig, systemOptions)), 4, Mark::RadioReprogram, MarkTarget::Network,
       fields::kIncreasedRange.Mask() << fields::kIncreasedRange.lo},
      // The interference criterion: every expander.
      {at(offsetof(SystemConfig, interferenceLevel)), 2, Mark::Reprogram, MarkTarget::Network},
      // Everything else: the coordinator.
      {radio, 4, Mark::Reprogram, MarkTarget::Expander, ~(ch.Mask() << ch.lo)},
      {at(offsetof(SystemConfig, coordinatorData)), 64, Mark::Reprogram, MarkTarget::Expander},
      {at(offsetof(SystemConfig, systemFlags)), 4, Mark::Reprogram, MarkTarget::Expander,
       fields::kLineControlAddress.Mask()},
      {at(offsetof(SystemConfig, lineAddressTable)), 512, Mark::Reprogram, MarkTarget::Expander},
      {at(offsetof(SystemConfig, globalPartitionCodes)), 32, Mark::Reprogram, MarkTarget::Expander},
      {at(offsetof(SystemConfig, panelPartitionOfGlobal)), 16, Mark::Reprogram, MarkTarget::Expander},
  };
}

// --- Commits -------------------------------------------------------------------------

CommitResult CommitExpanderSheet(EditSession& session, SystemConfig& live, int n, UndoHistory* history) {
  // An invalid expander index returns a default result and commits nothing. After the copy,
  // partition use is recomputed from the committed data.
  if (n < 0 || n >= kExpanderCount) return {};
  const std::vector<Region> regions = ExpanderSheetRegions(n);
  return session.Commit(live, regions, n, 0, history, kStepExpanderSheet,
                        [](SystemConfig& sys) { RecomputePartitionUse(sys); });
}

CommitResult CommitDeviceSheet(EditSession& session, SystemConfig& live, int n, int a, UndoHistory* history) {
  if (n < 0 || n >= kExpanderCount || a < 1 || a >= kSlotsPerExpander) return {};
  // Regions come from the edited copy, so a type changed on this sheet decides whether a parameter
  // block is committed.
  const std::vector<Region> regions = DeviceSheetRegions(session.copy(), n, a);
  // Only a coordinator slot can count as global, as IsGlobalDevice decides from the edited slot.
  // When it does, the slot is recopied to every other expander before partition use is recomputed.
  const bool global = n == 0 && IsGlobalDevice(session.copy().slot(0, a), a);
  return session.Commit(live, regions, n, a, history, kStepDeviceSheet, [global, a](SystemConfig& sys) {
    if (global) RecopyGlobalDevice(sys, a);
    RecomputePartitionUse(sys);
  });
}

// n and a are 0, so the Expander-target regions mark the coordinator, while Network targets ignore
// both indices.
CommitResult CommitSystemSheet(EditSession& session, SystemConfig& live, UndoHistory* history) {
  const std::vector<Region> regions = SystemSheetRegions();
  return session.Commit(live, regions, 0, 0, history, kStepSystemSheet);
}

// Every region here is SaveOnly and has no mask. The block span from SystemDeviceBytes is turned
// into an offset from the start of sys, so the same offset also applies to live. An out-of-range s
// gives no regions, and an empty span leaves only the 512-byte text region.
std::vector<Region> SystemDeviceSheetRegions(const SystemConfig& sys, int s) {
  std::vector<Region> regions;
  if (s < 0 || s >= kSystemDeviceSlots) return regions;
  const std::span<const std::uint8_t> blocks = SystemDeviceBytes(sys, s);
  if (!blocks.empty())
    regions.push_back(
        {static_cast<std::uint32_t>(blocks.data() - reinterpret_cast<const std::uint8_t*>(&sys)),
         static_cast<std::uint32_t>(blocks.size()), Mark::SaveOnly});
  regions.push_back(
      {static_cast<std::uint32_t>(offsetof(SystemConfig, systemDeviceTexts) + 512 * s), 512, Mark::SaveOnly});
  return regions;
}

// All regions are SaveOnly, so this commit never asks for reprogramming.
CommitResult CommitSystemDeviceSheet(EditSession& session, SystemConfig& live, int s, UndoHistory* history) {
  const std::vector<Region> regions = SystemDeviceSheetRegions(session.copy(), s);
  return session.Commit(live, regions, 0, 0, history, kStepDeviceSheet);
}

// Slots below kFirstGlobalSlot are ignored. Each copy takes the coordinator's slot and variant but
// uses parameter block 31 and clears radio-pending, and its expander is marked unprogrammed.
// Expander 0 itself is left as it is.
void RecopyGlobalDevice(SystemConfig& sys, int a) {
  if (a < kFirstGlobalSlot || a >= kSlotsPerExpander) return;
  const DeviceSlot& source = sys.slot(0, a);
  for (int e = 1; e < kExpanderCount; ++e) {
    DeviceSlot& copy = sys.slot(e, a);
    copy = source;
    copy.setParamIndex(kCopyParamIndex);
    copy.setRadioPending(false);
    sys.variant(e, a) = sys.variant(0, a);
    sys.expander(e).setNotProgrammed(true);
  }
}

}  // namespace norvane
