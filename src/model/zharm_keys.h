#pragma once
// The TouchMemory keys of a ЖАРМ-Р at (expander n, address a): the key groups
// and the registration mask R of its block, the configured mask C (R | the
// tmKeyMask entry) and the owners' names in tmKeys. Key masks are 16 bits wide
// everywhere. The key page edits a KeyState and writes it back on OK; keys that
// an operation registered in or deleted from the unit are written into the live
// record at once (WriteKeys on the live record and the sheet's copy), so that a
// cancelled sheet never leaves the unit and the record disagreeing.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/sheet_rules.h"
#include "model/system_config.h"

namespace norvane {

inline constexpr int kTmKeys = 16;

struct KeyState {
  std::uint32_t groups = 0;      // bits 2k..2k+1: group of key k+1 (0..3)
  std::uint16_t registered = 0;  // R: keys held by the unit itself
  std::uint16_t configured = 0;  // C
  int group(int k) const { return static_cast<int>((groups >> (2 * k)) & 3); }
};
KeyState KeysOf(const SystemConfig& sys, int n, int a, std::span<const std::uint8_t> block);
// Groups into bytes 26-29, R into 30-31, C into the tmKeyMask entry.
void WriteKeys(SystemConfig& sys, int n, int a, std::span<std::uint8_t> block, const KeyState& keys);

std::string KeyOwner(const SystemConfig& sys, int n, int a, int k);
void SetKeyOwner(SystemConfig& sys, int n, int a, int k, std::string_view utf8);

// The key list's rows: keys in R or C.
struct KeyRow {
  int key = 0;  // 0..15
  std::string number, group, owner, registered;
};
std::vector<KeyRow> KeyRows(const SystemConfig& sys, int n, int a, const KeyState& keys);

// "Добавить ключ TM": the lowest key in neither mask, -1 with KeysFull() when all 16 are used.
int FirstFreeKey(const KeyState& keys);
Refusal KeysFull();
// The key dialog's OK for key k with number m (1..16), group and owner. A move
// onto a key the unit holds is refused (the dialog opens again).
struct KeyEntry {
  int number = 1;
  int group = 0;
  std::string owner;
};
Refusal StoreKey(KeyState& keys, SystemConfig& sys, int n, int a, int k, const KeyEntry& entry);
// Clears key k (masks, group, name) / all keys.
void ClearKey(KeyState& keys, SystemConfig& sys, int n, int a, int k);
void ClearAllKeys(KeyState& keys, SystemConfig& sys, int n, int a);
// The deletion questions.
std::string DeleteKeyQuestion(const SystemConfig& sys, int n, int a, const KeyState& keys, int k);
std::string DeleteAllQuestion(const KeyState& keys, int a);
// Register / read need the unit programmed into its expander (the slot's `stored` bit).
Refusal KeyUnitReady(const DeviceSlot& slot, int a);
// Parameters of operation kind 21.
inline constexpr int KeyRegisterParameter(int k) { return (k + 1) | 0xC0; }
inline constexpr int KeyDeleteParameter(int k) { return (k + 1) | 0xE0; }
inline constexpr int kKeyDeleteAllParameter = 0xE0;
// The mask read from the unit (kind 22): when it differs from R or C both
// become it and keys outside it are cleared; true when anything changed.
bool ApplyReadKeys(KeyState& keys, SystemConfig& sys, int n, int a, std::uint32_t mask);

}  // namespace norvane
