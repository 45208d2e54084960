/*
 * Maps the ЖАРМ-Р loop-type list index onto three stored places: the not-processed bit in the
 * device slot, the two-bit loop kind in the unit's block, and the per-loop fire-with-reset bit in
 * the slot. LoopTypeOf decodes exactly what SetLoopType encodes. The slot is read and written as
 * raw bytes through the Field descriptors.
 */
#include "model/zharm_rules.h"

#include "model/device_fields.h"

namespace norvane {
namespace {
std::span<std::uint8_t> Bytes(DeviceSlot& s) { return {reinterpret_cast<std::uint8_t*>(&s), sizeof s}; }
std::span<const std::uint8_t> Bytes(const DeviceSlot& s) {
  return {reinterpret_cast<const std::uint8_t*>(&s), sizeof s};
}
// The not-processed bit of loop 0..3: +12 bit 6, +12 bit 7, +13 bit 0, +13 bit 1.
const Field& OffBit(int loop) {
  static const Field* const bits[4] = {&fields::kZharmLoop1Off, &fields::kUnitInput2Unused,
                                       &fields::kUnitInput3Unused, &fields::kUnitInput4Unused};
  return *bits[loop & 3];
}
// Code bits: 0-1 kind, 2 fire with reset, 3 not processed.
constexpr int kCodes[5] = {8, 0, 1, 5, 2};
}  // namespace

int LoopTypeOf(const DeviceSlot& slot, std::span<const std::uint8_t> block, int loop) {
  if (loop < 0 || loop > 3) return 0;
  // A loop marked not processed reads as 0 whatever kind its block holds.
  if (Read(Bytes(slot), OffBit(loop)) != 0) return 0;
  const std::uint32_t kind = Read(block, Located(fields::kZharmLoopKind, 0, loop));
  if (kind == 1) return ((Read(Bytes(slot), fields::kZharmFireReset) >> loop) & 1) ? 3 : 2;
  if (kind == 2) return 4;
  return 1;  // 0 and 3 read as security
}

void SetLoopType(DeviceSlot& slot, std::span<std::uint8_t> block, int loop, int index) {
  if (loop < 0 || loop > 3 || index < 0 || index > 4) return;
  // The index becomes a code through kCodes. Example: index 3 "Пожарный со сбросом" is 5, giving
  // kind 1 with the reset bit set and the loop processed; index 0 is 8, which sets only the
  // not-processed bit and kind 0.
  const int code = kCodes[index];
  Write(Bytes(slot), OffBit(loop), (code >> 3) & 1);
  Write(block, Located(fields::kZharmLoopKind, 0, loop), static_cast<std::uint32_t>(code & 3));
  const std::uint32_t reset = Read(Bytes(slot), fields::kZharmFireReset);
  Write(Bytes(slot), fields::kZharmFireReset, (code & 4) ? reset | (1u << loop) : reset & ~(1u << loop));
}

void FinishZharmEdit(DeviceSlot& slot) {
  if (slot.type() != 14) return;
  const std::uint32_t events = Read(Bytes(slot), fields::kActorEvents);
  Write(Bytes(slot), fields::kZharmTamperOrFault,
        (events & 0x0C) ? 1 : 0);  // tampers (+4 bit 3), faults (bit 4)
}

void SetZharmIndication(DeviceSlot& slot, int ownLoops) {
  Write(Bytes(slot), fields::kZharmIndication, ownLoops ? 1 : 0);
  if (ownLoops) Write(Bytes(slot), fields::kZharmHalf, 0);
}

}  // namespace norvane
