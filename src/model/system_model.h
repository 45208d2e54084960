#pragma once
// Operations on the configuration record as a whole: a new system, resetting
// expanders, slots and parameter blocks, looking expanders up by tree address,
// the partition-use sets, the parameter memory of system devices and the
// packed phone numbers inside it.
//
// Every operation works on one SystemConfig passed by reference. Values that
// come from files and are used as indexes are bounded where they are used.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"  // IsControlType lives with the other type roles
#include "model/ports.h"
#include "model/system_config.h"

namespace norvane {

// The two new-system options of the program settings. They decide how a
// freshly reset expander links its partitions and relays.
struct NewSystemOptions {
  bool allPartitionsInFirstGlobal = false;  // "Добавлять все разделы в 1-ый глобальный раздел"
  bool linkAllPartitionsToAllRelays = false;  // "Связывать все разделы со всеми реле"
};

// Value of the first uint32 of an empty slot besides its address:
// radioPending, supervisionPeriod 3, supervisionOn, notProgrammed.
inline constexpr std::uint32_t kEmptySlotBits = 0x3C0100;
// Re-arming time of a new system, in units of 4 s.
inline constexpr std::uint8_t kDefaultAutoRearmTime = 120;

// The factory-default access code of expanders as the four bytes of the code
// field (the build setting's first two hex digits are byte 0).
std::array<std::uint8_t, 4> FactoryAccessCode();

// Turns the record into a new, empty system.
void ResetSystem(SystemConfig& sys, RandomSource& random, const NewSystemOptions& options);

// Puts expander n and its per-expander system-wide entries (re-arming, bypass
// bits) into the default state; the expander becomes absent. Draws 32 values
// for the link identifiers. n outside 0..15 is ignored.
void ResetExpander(SystemConfig& sys, int n, RandomSource& random, const NewSystemOptions& options);

// Returns every entry of the system-wide tables that belongs to expander n to
// its new-system value: comments, variants, partition and user names, relay
// time limits and groups, TouchMemory keys of its slots, its partition-use
// entry. Used when an expander leaves the system, so that an expander added
// later under the same number inherits nothing.
void ResetExpanderEntries(SystemConfig& sys, int n);

// Puts one slot into the empty state for the given address.
void ResetSlot(DeviceSlot& slot, int address);

// Puts parameter block k of expander n into its default state (bytes 6..12
// keep their value). Out-of-range n or k is ignored.
void ResetControlParams(SystemConfig& sys, int n, int k);

// The lowest present expander whose treeAddress equals the 10-bit address, or -1.
int FindExpander(const SystemConfig& sys, std::uint32_t treeAddress);

// True when slot 48..63 holds a device that may be global (4, 6, 9, 11, 13)
// with its global bit set: on expanders other than the coordinator, the copy
// of a global device.
bool IsGlobalCopy(const SystemConfig& sys, int n, int address);

// Recomputes word 0 of every PartitionUse and of globalPartitionUse.
void RecomputePartitionUse(SystemConfig& sys);

// --- Parameter memory of system devices -------------------------------------

// Which of the 22 blocks are taken by the occupied system-device slots. A slot
// whose run of blocks falls outside 0..21 is not followed: its blocks are not
// counted and the slot is listed in badSlots for the caller to report.
struct SystemDeviceBlockUse {
  std::uint32_t freeMask = 0;  // bit i = block i is free
  std::vector<int> badSlots;   // slots 0..7 whose blocks lie outside the pool
};
SystemDeviceBlockUse FindSystemDeviceBlockUse(const SystemConfig& sys);

// "Cannot be added": no block of the pool is free.
bool SystemDeviceMemoryFull(const SystemConfig& sys);

// First block for a device of `count` blocks added in slot s, or -1.
// Single-block devices (and those of no blocks) prefer block s among 0..7,
// multi-block devices take a run inside 8..21.
int AllocateSystemDeviceBlocks(const SystemConfig& sys, int count, int slot);

// --- Phone numbers -----------------------------------------------------------

// Packs a phone number typed by the user (UTF-8) into a field of `size` bytes
// (7 or 8), two characters per byte, first character in the low nibble. At most
// 2 * size characters are taken; characters that name no digit are skipped.
void PackPhone(std::string_view text, std::uint8_t* field, int size);
// Unpacks a field of `size` bytes up to the first zero nibble.
std::string UnpackPhone(const std::uint8_t* field, int size);

}  // namespace norvane
