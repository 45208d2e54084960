/*
 * Pure helpers for remote detector control: which types take a sensitivity, each type's list, the
 * stored value the dialog preselects (clamped to that list) and the request a command becomes.
 */
#include "state/detector_control.h"

#include <algorithm>

#include "model/catalogue.h"
#include "model/text_format.h"

namespace norvane {

bool HasSensitivity(int type) {
  return type == kTypeInfrared || type == kTypeFireDetector || type == kTypeGlassBreak;
}

std::vector<std::string> SensitivityList(int type) {
  if (type == kTypeGlassBreak)
    return {"Повышенная, 3-6 м", "Нормальная, 3-6 м", "Повышенная, 0-3 м", "Нормальная, 0-3 м"};
  return {"Повышенная", "Нормальная", "Пониженная"};
}

int StoredSensitivity(const DeviceSlot& slot) {
  const int type = slot.type();
  const int stored = type == kTypeFireDetector ? (slot.radioParams[1] & 3) : (slot.radioParams[0] >> 6) & 3;
  const int last = static_cast<int>(SensitivityList(type).size()) - 1;
  // Example: radioParams[0] = 0xC0 gives 3, and a three-entry list clamps it to 2.
  return std::clamp(stored, 0, last);
}

int DetectorControlParameter(int command, int index) {
  // Sensitivity index 2 becomes parameter 5; the other commands pass through unchanged.
  return command == kDetectorSensitivity ? 3 + index : command;
}

OperationRequest MakeDetectorControl(SystemConfig* sys, int n, int a, int parameter) {
  OperationRequest r;
  r.system = sys;
  r.kind = kOpDetectorControl;
  r.expander = n;
  r.device = a;
  r.parameter = parameter;
  r.title = Printf("Управление извещателем %d РР %d", a, n);
  return r;
}

}  // namespace norvane
