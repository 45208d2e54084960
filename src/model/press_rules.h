#pragma once
// Key presses of key fobs (type 4) and keypads (type 9): what each press does
// (an action nibble and two data bytes in the device's 32-byte block), the
// press list's rows, the defaults, and the choices of the key-press dialog.
// The control-and-monitoring unit's key-group rows use the same actions.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/system_config.h"

namespace norvane {

inline constexpr int kFobPresses = 12;
inline constexpr int kKeypadPresses = 10;
inline constexpr int kFobEmptyRow = 12;    // the key fob's list: an empty row 12
inline constexpr int kFobRequestRow = 13;  // and row 13, the automatic state request
inline constexpr int kActionNone = 15;

enum class PressData { Partitions, OnePartition, Relay, Groups, None };
PressData PressDataOf(int code);

struct Press {
  int code = kActionNone;
  std::uint8_t p0 = 0;
  std::uint8_t p1 = 0;
};
// The rows of the device's list (key fob: 14 rows, keypad: 10).
int PressRows(int type);
std::string PressName(int type, int row);
Press ReadPress(std::span<const std::uint8_t> block, int press);
// Writes the action nibble and the two data bytes (nothing past the block's presses).
void WritePress(std::span<std::uint8_t> block, int press, const Press& p);
// The key fob's row 13: the state-request partitions in bytes 18 and 31.
std::uint16_t FobRequestPartitions(std::span<const std::uint8_t> block);
void SetFobRequestPartitions(std::span<std::uint8_t> block, std::uint16_t partitions);

// "По умолчанию" of one press / "Все по умолчанию" (the whole block).
Press DefaultPress(int type, int press);
void SetAllPressDefaults(std::span<std::uint8_t> block, int type);
inline constexpr const char* kAllDefaultsQuestion =
    "Вы уверены, что хотите установить все настройки нажатий по умолчанию?";

// The cells of a row: action text, "+" per column 1..16, "РР" and "Реле".
struct PressCells {
  std::string name;
  std::string action;
  std::array<bool, 16> marks{};
  std::string expander;
  std::string relay;
};
PressCells PressCellsOf(const Press& p);
// Row r of a device's list (row 13 of a key fob from bytes 18, 31 and the global flag).
PressCells PressRowCells(std::span<const std::uint8_t> block, int type, int row, bool globalRequest);

// The key-press dialog's action list: (text, code) in list order.
struct ActionChoice {
  std::string text;
  int code;
};
std::vector<ActionChoice> ActionChoices(bool requestRow, bool coordinator);
// Expanders of model 0 (ЛОДМ) that are present: the dialog's "ЛОДМ" list.
std::vector<int> LodmExpanders(const SystemConfig& sys);
inline constexpr std::array<const char*, 3> kGroupCommands{"Выкл. группы", "Вкл. группы",
                                                           "Стоп реле в группах"};

// What closes the dialog: the press as the controls say.
struct PressInput {
  int code = kActionNone;
  std::uint16_t set = 0;  // partitions or groups (bit k = item k+1)
  int partition = 0;      // one partition 0..15
  int expander = 0;       // relay actions
  int relay = 0;
  int command = 0;  // group command 0..2
};
Press PressFromInput(const PressInput& in);

// The key fob's "Общие" on OK: supervision (0..3, 3 "выкл.") longer than two
// intervals, and an interval "выкл." (3) only with supervision "выкл.".
struct Refusal;
Refusal CheckFobSupervision(int interval, int supervision);
// Without "Использовать блокирование": +12 bit 6 = 0, bit 7 = 1, bit 0 = 0.
void FinishKeyFobEdit(DeviceSlot& slot);
PressInput InputFromPress(const Press& p);
// "Принять" of the key-press dialog: a relay action ("Старт/Стоп реле") needs
// a ЛОДМ in the system (the automatic-request row takes no action).
Refusal CheckPressInput(const SystemConfig& sys, bool requestRow, const PressInput& in);

}  // namespace norvane
