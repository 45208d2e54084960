#pragma once
// The control-and-monitoring unit ЖАРМ-Р: "Общие" (CZharmCommonProps) and
// "Шлейфы/Выходы" (CZharmInOutProps). Rules in model/zharm_rules.h.
#include "editor/device_sheet.h"

namespace norvane {

bool AddZharmPages(CPropertySheet& sheet, const DeviceSheetTarget& t);

}  // namespace norvane
