#pragma once
// The rules of the actuator, sounder and voice-annunciator pages: which rows
// the partition lists show and what a click on them does to the 32-byte
// parameter block. Pages and tests call these; nothing here shows anything.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/system_config.h"

namespace norvane {

// --- Actuators and sounder ("Срабатывание реле", "Срабатывание оповещателя") ---------

// One row of the partition list: the expander it names and the item of
// actor.partitions that holds its partitions.
struct ActuatorRow {
  int expander = 0;
  int item = 0;
};
// Expander n other than the coordinator: one row (n, item 0). On the
// coordinator: one row per present expander m, item m.
std::vector<ActuatorRow> ActuatorRows(const SystemConfig& sys, int n);
// A click in the row's first column: all 16 partitions when the row's first
// byte is not 0xFF, none otherwise.
void ToggleActuatorRow(std::span<std::uint8_t> block, int item);
// A click in column 1..16: that partition's bit flips.
void FlipActuatorPartition(std::span<std::uint8_t> block, int item, int partition);
bool ActuatorPartitionSet(std::span<const std::uint8_t> block, int item, int partition);

// --- Voice annunciator ("Запуск оповещения") ----------------------------------------
inline constexpr int kVoiceGlobalItem = 16;  // items 16..31: global partitions 1..16
// Choosing a message for an item (0 = "-" also clears its delay) / a delay.
void SetVoiceMessage(std::span<std::uint8_t> block, int item, int message);
void SetVoiceDelay(std::span<std::uint8_t> block, int item, int delay);
// The header clicks of one list (first = 0 local, 16 global): every message
// of the list's 16 items becomes (first item's message + 1) mod 4; every
// delay of an item with a message becomes (first item's delay + 1) mod 8.
void CycleVoiceMessages(std::span<std::uint8_t> block, int first);
void CycleVoiceDelays(std::span<std::uint8_t> block, int first);
// The cells of an item: message ("-" or "1".."3") and delay ("" without a message).
struct VoiceCells {
  std::string message;
  std::string delay;
};
VoiceCells VoiceCellsOf(std::span<const std::uint8_t> block, int item);
// The global partitions the right list shows: word 0 of globalPartitionUse, 1-based numbers.
std::vector<int> VoiceGlobalRows(const SystemConfig& sys);

// --- ЛУРК-Р2 ---------------------------------------------------------------------------
// Switching the voltage output off also stops the line check.
void FinishActuatorEdit(DeviceSlot& slot, int variant);

}  // namespace norvane
