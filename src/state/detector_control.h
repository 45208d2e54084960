#pragma once
// Remote control of a detector without Qt: the four commands of the
// configuration page's "Удалённое управление" submenu, the sensitivity list of
// a detector type, the stored sensitivity that the dialog preselects and the
// operation request (kind 9) each command hands over.
#include <string>
#include <vector>

#include "model/system_config.h"
#include "ops/operation.h"

namespace norvane {

// Commands 0..3 of ControlDetector and their menu texts.
inline constexpr int kDetectorGreen = 0;
inline constexpr int kDetectorRed = 1;
inline constexpr int kDetectorOff = 2;
inline constexpr int kDetectorSensitivity = 3;
inline constexpr const char* kDetectorCommandTexts[4] = {"Включить зелёный индикатор",
                                                         "Включить красный индикатор", "Выключить индикацию",
                                                         "Изменить чувствительность"};
inline constexpr const char* kRemoteControlMenu = "Удалённое управление";

// Types whose sensitivity can be changed: 1 (infrared), 2 (fire) and 7 (glass break).
bool HasSensitivity(int type);
// "Повышенная, 3-6 м", ... for type 7; "Повышенная", "Нормальная", "Пониженная" otherwise.
std::vector<std::string> SensitivityList(int type);
// The stored sensitivity of the slot (types 1 and 7: byte +12 bits 6..7;
// type 2: byte +13 bits 0..1), clamped to the type's list.
int StoredSensitivity(const DeviceSlot& slot);
// The operation parameter of a command: 0, 1, 2, or 3 + the chosen index.
int DetectorControlParameter(int command, int index);
// Kind 9 for device a of expander n, titled "Управление извещателем %d РР %d".
OperationRequest MakeDetectorControl(SystemConfig* sys, int n, int a, int parameter);

}  // namespace norvane
