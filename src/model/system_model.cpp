/*
 * Builds and maintains the system configuration image. ResetSystem zeroes the whole image, draws a
 * system code, radio channel and link keys from the shared RandomSource, and resets every expander
 * through ResetExpander, which in turn calls ResetSlot and ResetControlParams.
 * RecomputePartitionUse rebuilds the local and global partition-use masks from the device slots.
 * FindSystemDeviceBlockUse and AllocateSystemDeviceBlocks manage the pool of system-device memory
 * blocks as a bit mask. PackPhone and UnpackPhone convert phone numbers to and from four-bit codes
 * stored two per byte.
 */
#include "model/system_model.h"

#include <cmath>
#include <cstring>

#include "model/build_config.h"
#include "model/text_codec.h"

namespace norvane {
namespace {

bool ValidExpander(int n) { return n >= 0 && n < kExpanderCount; }

// trunc(u * 2147483647) for a draw u in [0, 1). A source that strays outside
// its range is clamped rather than trusted.
std::uint32_t Draw31(RandomSource& random) {
  // A draw is clamped into [0, 1) so the product stays below 2147483647; for example, u = 0.5
  // gives 1073741823.
  double u = random.Next();
  if (!(u >= 0.0)) u = 0.0;  // also catches NaN
  if (u >= 1.0) u = std::nextafter(1.0, 0.0);
  return static_cast<std::uint32_t>(std::trunc(u * 2147483647.0));
}

// For limit 6, u = 0.99 gives 5. A draw of 1.0 or more would reach the limit, so it is clamped to
// limit - 1; a negative or NaN draw becomes 0.
int DrawBelow(RandomSource& random, int limit) {
  double u = random.Next();
  if (!(u >= 0.0)) u = 0.0;
  int v = static_cast<int>(std::trunc(limit * u));
  return v >= limit ? limit - 1 : v;
}

// System codes that the radio network cannot use.
bool ReservedSystemCode(std::uint32_t code) {
  return code == 0x0000 || code == 0x00FF || code == 0xFF00 || code == 0xFFFF;
}

// Event sets and modes of the relays Р1, Р2, Р3, СО, ЗО when every partition
// is linked to every relay.
constexpr std::uint32_t kLinkedRelayEvents[kRelays] = {0x29, 0x02, 0x04, 0x01, 0x03};
constexpr std::uint32_t kLinkedRelayModes[kRelays] = {0, 0, 0, 3, 1};
constexpr std::uint32_t kRelayModeNormallyOpen = 1;

// Only state bits 0..3 are set. The other state bits keep their value, so callers that need them
// cleared must zero the entry first.
void ResetPartitionUseEntry(PartitionUse& use) {
  for (LeU16& w : use.words) w.set(0);
  use.state.setBit(0, false);
  use.state.setBit(1, false);
  use.state.setBit(3, false);
  use.state.setBit(2, true);  // radio link present
}

// Blocks first..first+count-1 as a mask; false when the run leaves the pool.
// A device of no blocks names none, whatever its first-block field holds.
bool BlockRun(int first, int count, std::uint32_t* mask) {
  // Only counts other than zero are range checked, so a zero-block device with any first-block
  // value reserves nothing.
  if (count == 0) {
    *mask = 0;
    return true;
  }
  if (first < 0 || count < 0 || first + count > kSystemDeviceBlocks) return false;
  *mask = (BitMask(static_cast<unsigned>(count)) << first);
  return true;
}

// One bit for each block in the pool.
constexpr std::uint32_t kAllBlocks = (1u << kSystemDeviceBlocks) - 1;

bool BlockFree(std::uint32_t freeMask, int block) {
  return block >= 0 && block < kSystemDeviceBlocks && ((freeMask >> block) & 1u) != 0;
}

// Nibble code of one phone character (CP1251, lower case), 0 = skipped.
int PhoneNibble(unsigned char c) {
  // '0' maps to 10 rather than 0, because nibble 0 marks the end of a packed number.
  if (c >= '1' && c <= '9') return c - '0';
  switch (c) {
    case '0':
      return 10;
    case 't':
    case 0xE3:  // г
    case 0xF2:  // т
      return 11;
    case 'p':
    case 'w':
    case 0xEF:  // п
      return 12;
    case '+':
      return 13;
    case '*':
      return 14;
    case '#':
      return 15;
    default:
      return 0;
  }
}

// Shifts ASCII A..Z and CP1251 А..Я up by 32, so 'Т' (0xD2) becomes 'т' (0xF2) and maps to nibble
// 11.
unsigned char LowerCp1251(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 32);
  if (c == 0xA8) return 0xB8;  // Ё
  return c;
}

// This is the inverse of PhoneNibble, indexed by nibble. Index 0 is never read, since unpacking
// stops there. The Cyrillic т and п come back as the Latin 't' and 'p'.
constexpr char kPhoneChars[16] = {0,   '1', '2', '3', '4', '5', '6', '7',
                                  '8', '9', '0', 't', 'p', '+', '*', '#'};

}  // namespace

// Splits the build constant most significant byte first; for example, 0x12345678 gives {0x12,
// 0x34, 0x56, 0x78}.
std::array<std::uint8_t, 4> FactoryAccessCode() {
  const std::uint32_t hex = build::kFactoryAccessCodeHex;
  return {static_cast<std::uint8_t>(hex >> 24), static_cast<std::uint8_t>(hex >> 16),
          static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex)};
}

void ResetSystem(SystemConfig& sys, RandomSource& random, const NewSystemOptions& options) {
  std::memset(sys.bytes(), 0, sizeof(SystemConfig));
  sys.formatMarker = kFormatMarker;

  // Keeps the low 16 bits of the 31-bit draw.
  std::uint32_t code = Draw31(random) & 0xFFFF;
  // The XOR moves each of the four reserved codes to a code outside the set; for example, 0x00FF
  // becomes 0x577E.
  if (ReservedSystemCode(code)) code ^= 0x5781;
  sys.systemCode.set(static_cast<std::uint16_t>(code));

  sys.setFrequencyBand(2);
  // Gives a channel from 1 to 6.
  sys.setRadioChannel(1 + DrawBelow(random, 6));
  sys.radioSettings.setBit(16, true);
  sys.systemFlags.setBits(0, 4, 0);

  std::memset(sys.coordinatorData, 0xFF, sizeof sys.coordinatorData);

  for (LeU16& entry : sys.lineAddressTable) entry.set(0xFFFF);
  sys.systemFlags.setBit(4, false);
  sys.setSaved(false);
  sys.lineAddressOption.set(1);

  // The expanders are reset before the partition-use entries, and ResetExpander does not touch
  // those entries.
  for (int n = 0; n < kExpanderCount; ++n) ResetExpander(sys, n, random, options);

  for (LeU16& w : sys.globalPartitionUse) w.set(0);
  for (PartitionUse& use : sys.partitionUse) ResetPartitionUseEntry(use);

  sys.interferenceLevel = 30;
  sys.interferenceDuration = 5;

  std::memset(sys.relayTimeLimitOn, 0, sizeof sys.relayTimeLimitOn);
  for (LeU32& w : sys.relayLimit) w.set(0);
  for (LeU32& w : sys.relayGroup) w.set(0);

  std::memset(sys.globalPartitionCodes, 0xFF, sizeof sys.globalPartitionCodes);
  // Global partition g is mapped to panel partition g + 1.
  for (int g = 0; g < kGlobalPartitions; ++g)
    sys.panelPartitionOfGlobal[g] = static_cast<std::uint8_t>(g + 1);

  Set(sys.systemOptions, fields::kKeypadGlobalControl, 0);
  Set(sys.systemOptions, fields::kIncreasedRange, 0);
  sys.bypassForced.set(0);
  sys.bypassManual.set(0);

  std::memset(sys.modelBytes, 0x11, sizeof sys.modelBytes);
  std::memset(sys.deviceVariant, 0, sizeof sys.deviceVariant);
}

// An index outside the expander range does nothing. Apart from the expander's own descriptor,
// slots, partitions, relays and users, it also rewrites its auto-rearm entries and its bits in the
// bypass masks.
void ResetExpander(SystemConfig& sys, int n, RandomSource& random, const NewSystemOptions& options) {
  if (!ValidExpander(n)) return;
  ExpanderConfig& e = sys.expander(n);
  const bool linkRelays = options.linkAllPartitionsToAllRelays;

  e.setProgrammed(false);
  e.setNotProgrammed(true);

  // Absent, report interval 12 s, child supervision 15 min, main power
  // supervised, arming refused while tampered, model ЛОДМ.
  Set(e.descriptor, fields::kTreeAddress, 0);
  e.setPresent(false);
  e.setReportInterval(0);
  e.setChildSupervision(3);
  Set(e.descriptor, fields::kMainPowerSupervised, 1);
  Set(e.descriptor, fields::kBackupPowerSupervised, 0);
  e.setArmingRefusals(true, false);
  e.setModel(kModelLodm);

  for (auto& key : e.linkKeys)
    for (std::uint8_t& b : key) b = static_cast<std::uint8_t>(Draw31(random) & 0xFF);
  e.setCodeChangePending(false);

  const auto factory = FactoryAccessCode();
  std::memcpy(e.accessCode, factory.data(), 4);
  // The current and the new access codes are the same, which matches the cleared code-change flag.
  std::memcpy(e.newAccessCode, factory.data(), 4);

  for (int a = 0; a < kSlotsPerExpander; ++a) ResetSlot(e.slots[a], a);

  for (int j = 0; j < kLocalPartitions; ++j) {
    LocalPartition& p = e.localPartitions[j];
    Set(p.links, fields::kPartitionGlobal, options.allPartitionsInFirstGlobal ? 1 : 0);
    Set(p.links, fields::kPartitionOwnRelays, linkRelays ? 0x1F : 0);
    Set(p.links, fields::kPartitionCoordinatorRelays, linkRelays ? 0x1F : 0);
    // Each local partition's lobby mask names only itself.
    Set(p.links, fields::kPartitionLobby, 1u << j);
    Set(p.settings, fields::kArmingDelay, 0);
    Set(p.settings, fields::kDisarmingDelay, 0);
    Set(p.settings, fields::kFireAttentionOnOne, 0);
    Set(p.settings, fields::kDisarmResetsFire, 1);
  }

  // Linked: the expander's events switch Р3 of its own and of the coordinator.
  constexpr std::uint32_t kRelayP3 = 1u << 2;
  Set(e.descriptor, fields::kOwnRelayLinks, linkRelays ? kRelayP3 : 0);
  Set(e.descriptor, fields::kCoordinatorRelayLinks, linkRelays ? kRelayP3 : 0);

  for (int r = 0; r < kRelays; ++r) {
    Relay& relay = e.relays[r];
    // The relay word is read first, so bits above the 15 written here keep their contents.
    std::uint32_t w = relay.word.get();
    if (linkRelays) {
      // When linked, the same event set goes into both six-bit fields, and the mode comes from the
      // table.
      w = SetBits(w, 0, 6, kLinkedRelayEvents[r]);
      w = SetBits(w, 6, 6, kLinkedRelayEvents[r]);
      w = SetBits(w, 12, 3, kLinkedRelayModes[r]);
    } else {
      w = SetBits(w, 0, 12, 0);
      w = SetBits(w, 12, 3, kRelayModeNormallyOpen);
    }
    relay.word.set(w);
    relay.delay = 0;
  }

  for (User& u : e.users) {
    u.code.set(0xFFFF);
    u.partitions.set(0);
    u.flags.setBit(0, false);
  }

  // Blocks 16..31 keep their contents, as the expander itself does.
  for (int k = 0; k < 16; ++k) ResetControlParams(sys, n, k);

  sys.autoRearmMask[n].set(0);
  // Every byte of the expander's rearm times gets the default.
  std::memset(sys.autoRearmTime[n], kDefaultAutoRearmTime, sizeof sys.autoRearmTime[n]);
  sys.bypassManual.setBit(static_cast<unsigned>(n), true);
  sys.bypassForced.setBit(static_cast<unsigned>(n), false);
}

// Clears the expander's rows in the system-level tables, which are indexed as expander ×
// per-expander count.
void ResetExpanderEntries(SystemConfig& sys, int n) {
  if (!ValidExpander(n)) return;
  const int first = n * kSlotsPerExpander;
  std::memset(sys.comments[first], 0, sizeof(sys.comments[0]) * kSlotsPerExpander);
  std::memset(&sys.deviceVariant[first], 0, kSlotsPerExpander);
  std::memset(sys.partitionNames[n * kLocalPartitions], 0, sizeof(sys.partitionNames[0]) * kLocalPartitions);
  std::memset(sys.userNames[n * kUsers], 0, sizeof(sys.userNames[0]) * kUsers);
  sys.relayTimeLimitOn[n] = 0;
  sys.relayLimit[n].set(0);
  sys.relayGroup[n].set(0);
  for (int a = 0; a < kSlotsPerExpander; ++a) sys.tmKeyMask[first + a].set(0);
  std::memset(sys.tmKeys[first], 0, sizeof(sys.tmKeys[0]) * kSlotsPerExpander);
  PartitionUse& use = sys.partitionUse[n];
  // The entry is zeroed before ResetPartitionUseEntry, so state bits that the helper leaves alone
  // are cleared as well.
  std::memset(&use, 0, sizeof use);
  ResetPartitionUseEntry(use);
}

void ResetSlot(DeviceSlot& slot, int address) {
  std::memset(&slot, 0, sizeof slot);
  // The slot keeps its address in the low six bits (0..63) next to the empty-slot bits.
  slot.head.set((static_cast<std::uint32_t>(address) & 0x3F) | kEmptySlotBits);
}

void ResetControlParams(SystemConfig& sys, int n, int k) {
  // Only the 6-byte head and bytes 13..31 are written; bytes 6..12 keep their contents.
  if (!ValidExpander(n) || k < 0 || k >= kControlBlocks) return;
  static constexpr std::uint8_t kHead[6] = {0x10, 0x32, 0x10, 0xF2, 0xFF, 0xFF};
  std::uint8_t* block = sys.expander(n).controlParams[k];
  std::memcpy(block, kHead, sizeof kHead);
  std::memset(block + 13, 0, 32 - 13);
}

// Only the low 10 bits of the tree address are compared. The first present match is returned, or
// -1 when none matches.
int FindExpander(const SystemConfig& sys, std::uint32_t treeAddress) {
  for (int n = 0; n < kExpanderCount; ++n) {
    const ExpanderConfig& e = sys.expander(n);
    if (e.present() && e.treeAddress() == (treeAddress & 0x3FF)) return n;
  }
  return -1;
}

bool IsGlobalCopy(const SystemConfig& sys, int n, int address) {
  if (!ValidExpander(n) || address < 0 || address >= kSlotsPerExpander) return false;
  // Only 48..63 hold global devices; bit 0 of typeFlags elsewhere is the type's own.
  const DeviceSlot& slot = sys.slot(n, address);
  return address >= kFirstGlobalSlot && MayBeGlobalType(slot.type()) && slot.global();
}

void RecomputePartitionUse(SystemConfig& sys) {
  std::uint32_t global = 0;
  for (int n = 0; n < kExpanderCount; ++n) {
    const ExpanderConfig& e = sys.expander(n);
    // Global devices are counted once, on the coordinator.
    const int lastSlot = n == 0 ? kSlotsPerExpander - 1 : kFirstGlobalSlot - 1;
    std::uint32_t used = 0;
    for (int a = 0; a <= lastSlot; ++a) {
      const DeviceSlot& slot = e.slots[a];
      if (!slot.present()) continue;
      used |= 1u << slot.partition();
      if (slot.type() != kTypeControlUnit) continue;
      // A ЖАРМ-Р's further inputs lie in partitions of their own, kept in its
      // parameter block. Bits 5..7 of byte +8 carry the actuator group, so
      // only the low five bits name the block.
      const std::uint8_t* block = e.controlParams[slot.paramIndex()];
      const std::span<const std::uint8_t> bytes = SlotBytes(sys, n, a);
      // The second input's partition is the high nibble of byte 3, and the third and fourth inputs
      // are the low and high nibbles of byte 4. Each counts only when its "unused" field is 0.
      if (Read(bytes, fields::kUnitInput2Unused) == 0) used |= 1u << (block[3] >> 4);
      if (Read(bytes, fields::kUnitInput3Unused) == 0) used |= 1u << (block[4] & 0x0F);
      if (Read(bytes, fields::kUnitInput4Unused) == 0) used |= 1u << (block[4] >> 4);
    }
    sys.partitionUse[n].words[0].set(static_cast<std::uint16_t>(used));
    for (int j = 0; j < kLocalPartitions; ++j) {
      if (((used >> j) & 1u) == 0) continue;
      // For example, a used local partition linked to global 3 sets bit 2 of the global mask.
      const int g = e.localPartitions[j].globalPartition();
      // The five-bit field can hold numbers no global partition has.
      if (g >= 1 && g <= kGlobalPartitions) global |= 1u << (g - 1);
    }
  }
  sys.globalPartitionUse[0].set(static_cast<std::uint16_t>(global));
}

// A run that leaves the pool puts its slot in badSlots and reserves nothing; the blocks of every
// valid run are cleared from freeMask.
SystemDeviceBlockUse FindSystemDeviceBlockUse(const SystemConfig& sys) {
  SystemDeviceBlockUse use;
  use.freeMask = kAllBlocks;
  for (int s = 0; s < kSystemDeviceSlots; ++s) {
    const SystemDeviceSlot& slot = sys.systemDevices[s];
    if (!slot.occupied()) continue;
    std::uint32_t run = 0;
    if (!BlockRun(slot.firstBlock(), slot.blockCount(), &run)) {
      use.badSlots.push_back(s);
      continue;
    }
    use.freeMask &= ~run;
  }
  return use;
}

bool SystemDeviceMemoryFull(const SystemConfig& sys) { return FindSystemDeviceBlockUse(sys).freeMask == 0; }

// A count outside 0..pool size returns -1. Runs of two or more are placed first-fit from block 8
// upward. A count of 0 or 1 takes the lowest free block.
int AllocateSystemDeviceBlocks(const SystemConfig& sys, int count, int slot) {
  if (count > kSystemDeviceBlocks || count < 0) return -1;
  const std::uint32_t freeMask = FindSystemDeviceBlockUse(sys).freeMask;
  if (count >= 2) {
    // Multi-block devices live in blocks 8..21; a run never starts at 22 - count.
    const std::uint32_t run = BitMask(static_cast<unsigned>(count));
    for (int i = 8; i < kSystemDeviceBlocks - count; ++i)
      if (((freeMask >> i) & run) == run) return i;
    return -1;
  }
  int lowest = -1;
  for (int j = 0; j < kSystemDeviceBlocks; ++j) {
    if (BlockFree(freeMask, j)) {
      lowest = j;
      break;
    }
  }
  if (lowest < 0) return -1;
  // A single block preferably carries the number of its own slot, but only
  // when that block is free.
  if (lowest < 8 && lowest < slot && BlockFree(freeMask, slot)) return slot;
  return lowest;
}

// Writes at most 2 × size nibbles, low nibble first. Unmapped characters are skipped without using
// a nibble, and characters past the limit are dropped. For example, "8(912)" packs to bytes 0x98
// and 0x21.
void PackPhone(std::string_view text, std::uint8_t* field, int size) {
  if (size <= 0) return;
  std::memset(field, 0, static_cast<std::size_t>(size));
  const std::string cp = Utf8ToCp1251(text);
  const int maxChars = 2 * size;
  int count = 0;
  for (char ch : cp) {
    if (count == maxChars) break;
    const int nibble = PhoneNibble(LowerCp1251(static_cast<unsigned char>(ch)));
    if (nibble == 0) continue;
    std::uint8_t& b = field[count / 2];
    b = static_cast<std::uint8_t>(count % 2 == 0 ? (b & 0xF0) | nibble : (b & 0x0F) | (nibble << 4));
    ++count;
  }
}

// Reads nibbles low-first and stops at the first 0 nibble or after 2 × size nibbles.
std::string UnpackPhone(const std::uint8_t* field, int size) {
  std::string out;
  for (int i = 0; i < 2 * size; ++i) {
    const int nibble = i % 2 == 0 ? (field[i / 2] & 0x0F) : (field[i / 2] >> 4);
    if (nibble == 0) break;
    out += kPhoneChars[nibble];
  }
  return out;
}

}  // namespace norvane
