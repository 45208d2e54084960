#pragma once
// The control-and-monitoring unit ЖАРМ-Р: "Общие" (CZharmCommonProps) and
// "Шлейфы/Выходы" (CZharmInOutProps) and
// "Ключи TouchMemory (TM) / Карты Proximity" (CZharmUsersProps, CAddTouchMemory). Rules in
// model/zharm_rules.h.
#include "editor/device_sheet.h"

namespace norvane {

// The pages of a ЖАРМ-Р; key editing is disabled in the add-time form.
bool AddZharmPages(CPropertySheet& sheet, const DeviceSheetTarget& t, EditorContext& context,
                   bool templateForm);
// The key page's commands: 0 add, 1 delete key, 2 delete all, 3 register key,
// 4 read the unit's keys, 5 properties of a key (the context menu's entries).
void ZharmKeyCommand(QWidget* keyPage, int command, int key);

}  // namespace norvane
