#pragma once
// Rules of the control-and-monitoring unit ЖАРМ-Р (type 14) pages: the loop
// type list over its three places (kind in block byte 5, fire with reset in
// +14, not processed in +12/+13) and what OK derives.
#include <cstdint>
#include <span>

#include "model/system_config.h"

namespace norvane {

// Loop type of ШС1..ШС4 (loop 0..3) as the list shows it: 0 "Не обрабатывать",
// 1 "Охранный", 2 "Пожарный", 3 "Пожарный со сбросом", 4 "Тревожный".
int LoopTypeOf(const DeviceSlot& slot, std::span<const std::uint8_t> block, int loop);
void SetLoopType(DeviceSlot& slot, std::span<std::uint8_t> block, int loop, int index);
// +4 bit 7 follows the ЗО output's "Взломы" and "Неисправности" boxes.
void FinishZharmEdit(DeviceSlot& slot);
// Choosing "Собственные ШС" selects "С 1 по 8".
void SetZharmIndication(DeviceSlot& slot, int ownLoops);

}  // namespace norvane
