/*
 * Reads, edits and writes back the TouchMemory key state of one ЖАРМ-Р, addressed by expander n
 * and address a, which index the flat tables at n*64+a. The groups and the registered mask live in
 * the unit's block, the rest of the configured mask in the tmKeyMask entry, and the owners in
 * 16-byte text fields of tmKeys. KeysOf builds a KeyState; StoreKey, ClearKey and ApplyReadKeys
 * change it together with the owner names; WriteKeys stores it back.
 */
#include "model/zharm_keys.h"

#include "model/text_codec.h"
#include "model/text_format.h"

namespace norvane {
namespace {
constexpr std::size_t kOwnerSize = 16;
std::uint8_t* OwnerBytes(SystemConfig& sys, int n, int a, int k) { return sys.tmKeys[n * 64 + a][k]; }
std::string Suffix(const SystemConfig& sys, int n, int a, int k) {
  const std::string owner = KeyOwner(sys, n, a, k);
  return owner.empty() ? std::string() : " (" + owner + ")";
}
std::uint16_t Bit(int k) { return static_cast<std::uint16_t>(1u << k); }
}  // namespace

KeyState KeysOf(const SystemConfig& sys, int n, int a, std::span<const std::uint8_t> block) {
  KeyState s;
  // A block shorter than 32 bytes cannot hold bytes 26..31, so it yields the empty state with no
  // keys.
  if (block.size() < 32) return s;
  s.groups = GetU32(block.data() + 26);
  s.registered = GetU16(block.data() + 30);
  // C always contains R, so a registered key counts as configured even when the tmKeyMask entry
  // lacks its bit. Only the low 16 bits of the entry are used.
  s.configured = static_cast<std::uint16_t>(s.registered | (sys.tmKeyMask[n * 64 + a].get() & 0xFFFF));
  return s;
}

void WriteKeys(SystemConfig& sys, int n, int a, std::span<std::uint8_t> block, const KeyState& keys) {
  if (block.size() < 32) return;
  SetU32(block.data() + 26, keys.groups);
  SetU16(block.data() + 30, keys.registered);
  sys.tmKeyMask[n * 64 + a].set(keys.configured);
}

std::string KeyOwner(const SystemConfig& sys, int n, int a, int k) {
  return ReadTextField(sys.tmKeys[n * 64 + a][k], kOwnerSize);
}
void SetKeyOwner(SystemConfig& sys, int n, int a, int k, std::string_view utf8) {
  WriteTextField(OwnerBytes(sys, n, a, k), kOwnerSize, utf8);
}

std::vector<KeyRow> KeyRows(const SystemConfig& sys, int n, int a, const KeyState& keys) {
  std::vector<KeyRow> rows;
  for (int k = 0; k < kTmKeys; ++k) {
    // Only keys in R or C get a row. The last column is "+" for keys the unit holds and "-" for
    // keys only configured.
    if (!((keys.registered | keys.configured) & Bit(k))) continue;
    rows.push_back({k, std::to_string(k + 1), std::to_string(keys.group(k) + 1), KeyOwner(sys, n, a, k),
                    (keys.registered & Bit(k)) ? "+" : "-"});
  }
  return rows;
}

int FirstFreeKey(const KeyState& keys) {
  for (int k = 0; k < kTmKeys; ++k)
    if (!((keys.registered | keys.configured) & Bit(k))) return k;
  return -1;
}

Refusal KeysFull() {
  return {"Максимальное количество ключей TouchMemory в ЖАРМ-Р - 16 !", "Предельная ёмкость",
          MessageIcon::Information};
}

Refusal StoreKey(KeyState& keys, SystemConfig& sys, int n, int a, int k, const KeyEntry& entry) {
  const int m = entry.number - 1;
  // m and k are 0-based here. A number outside 1..16 or a k outside 0..15 is refused with the
  // 1..16 range message.
  if (m < 0 || m >= kTmKeys || k < 0 || k >= kTmKeys) return RangeRefusal(1, kTmKeys);
  // When the number changes, key k loses its configured bit and group so the entry moves to m.
  // This is refused if the unit already holds m. Example: giving key 3 (k=2) number 5 clears bit 2
  // and sets bit 4.
  if (m != k) {
    if (keys.registered & Bit(m))
      return {Printf("Ключ TM №%d%s уже запрограммирован в устройство!\nУдалите его прежде.", m + 1,
                     Suffix(sys, n, a, m).c_str()),
              "Ошибка"};
    keys.configured = static_cast<std::uint16_t>(keys.configured & ~Bit(k));
    keys.groups &= ~(3u << (2 * k));
    SetKeyOwner(sys, n, a, m, "");
  }
  keys.configured = static_cast<std::uint16_t>(keys.configured | Bit(m));
  // Only the low two bits of the entered group are kept, placed in bits 2m..2m+1.
  keys.groups = (keys.groups & ~(3u << (2 * m))) | (static_cast<std::uint32_t>(entry.group & 3) << (2 * m));
  SetKeyOwner(sys, n, a, m, entry.owner);
  return Accepted();
}

void ClearKey(KeyState& keys, SystemConfig& sys, int n, int a, int k) {
  if (k < 0 || k >= kTmKeys) return;
  keys.configured = static_cast<std::uint16_t>(keys.configured & ~Bit(k));
  keys.registered = static_cast<std::uint16_t>(keys.registered & ~Bit(k));
  keys.groups &= ~(3u << (2 * k));
  SetKeyOwner(sys, n, a, k, "");
}

void ClearAllKeys(KeyState& keys, SystemConfig& sys, int n, int a) {
  for (int k = 0; k < kTmKeys; ++k) ClearKey(keys, sys, n, a, k);
  keys.groups = 0;  // the groups of every key, shown or not
}

std::string DeleteKeyQuestion(const SystemConfig& sys, int n, int a, const KeyState& keys, int k) {
  const std::string suffix = Suffix(sys, n, a, k);
  if (keys.registered & Bit(k))
    return Printf(
        "Ключ TM №%d%s был занесён в память ЖАРМ-Р.\r\nДля выполнения операции удаления должны быть включены "
        "ЖАРМ-Р и его родительский РР.\r\nУдалять ключ TM ?",
        k + 1, suffix.c_str());
  return Printf("Вы уверены, что желаете удалить ключ TM №%d%s ?", k + 1, suffix.c_str());
}

std::string DeleteAllQuestion(const KeyState& keys, int a) {
  if (keys.registered)
    return Printf(
        "Ключи TM были занесены в память ЖАРМ-Р.\r\nДля выполнения операции удаления должны быть включены "
        "ЖАРМ-Р "
        "и его родительский РР.\r\nУдалять все ключи TM из ЖАРМ-Р № %d ?",
        a);
  return "Вы уверены, что желаете удалить все ключи TM ?";
}

Refusal KeyUnitReady(const DeviceSlot& slot, int a) {
  if (slot.stored()) return Accepted();
  return {Printf("Устройство ЖАРМ-Р %d не запрограммировано в РР!\r\nЗапрограммируйте его в РР!", a),
          "Ошибка"};
}

bool ApplyReadKeys(KeyState& keys, SystemConfig& sys, int n, int a, std::uint32_t mask) {
  const std::uint16_t read = static_cast<std::uint16_t>(mask & 0xFFFF);
  // Nothing changes when both R and C already equal the read mask. Only the low 16 bits of the
  // mask count.
  if (read == keys.registered && read == keys.configured) return false;
  // Keys outside the read mask lose their bits, group and owner name. Keys inside it keep their
  // group and name.
  for (int k = 0; k < kTmKeys; ++k)
    if (!(read & Bit(k))) ClearKey(keys, sys, n, a, k);
  keys.registered = read;
  keys.configured = read;
  return true;
}

}  // namespace norvane
