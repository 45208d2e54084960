#pragma once
// The pages of the acting child devices: ЛУРК-Р (CLurkRCommonProps,
// CLurkREventProps), ЛУРК-Р2 (CLurkR2CommonProps), Гулен-Р
// (CGulenRCommonProps) with the relay/sounder event page, and Дорин-Р
// (CDorinRCommonProps, CDorinRStartProps). Layouts in .ui files, bind lines
// here, rules in model/actuator_rules.h.
#include "editor/device_sheet.h"

namespace norvane {

// Adds the pages of the target's type to the sheet; false when the type is not one of these.
bool AddActuatorPages(CPropertySheet& sheet, const DeviceSheetTarget& t);

}  // namespace norvane
