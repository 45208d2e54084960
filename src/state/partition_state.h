#pragma once
// The partition state of the radio system as the connected expander reports
// it, without Qt: the raw tables a poll cycle read (ApplyStateBlock), the
// words of every partition computed from them (ComputePartitionState), the
// classes and colours the state page draws, its hover panel, tooltips, menus
// and command titles. The state page and the device state dialog are thin
// views over these functions; norvane-cli prints the same results.
//
// The poll thread only reads the raw blocks; everything here runs on the
// user-interface thread with the snapshot the thread delivered.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "events/poller.h"
#include "model/system_config.h"
#include "ops/control.h"
#include "ops/operation.h"

namespace norvane {

// The eight raw partition tables in the order of their RAM addresses; in
// each word bit j stands for local partition j of one expander.
enum class StateTable : int { FireAttention, Tamper, Violated, Fault, Armed, Fire, Alarm, Duress };
inline constexpr int kStateTableCount = 8;
inline constexpr std::uint16_t kStateTableAddress[kStateTableCount] = {0x01E0, 0x02A0, 0x02C0, 0x02E0,
                                                                       0x0380, 0x03A0, 0x04D0, 0x0840};
inline constexpr std::uint16_t kRamGlobalViolated = 0x0086;
inline constexpr std::uint16_t kRamExpanderFlags = 0x00B8;
inline constexpr std::uint16_t kRamBypassMask = 0x0890;

// Expander flag words at 0x00B8 (bit n = expander n), and the status bits they give.
inline constexpr int kFlagMainPower = 0;
inline constexpr int kFlagBackupPower = 1;
inline constexpr int kFlagLink = 2;
inline constexpr int kFlagTamper = 3;

// The raw state as the last cycles left it. Tables that a cycle could not
// read keep what they held.
struct RawPartitionState {
  std::array<std::array<std::uint16_t, kExpanderCount>, kStateTableCount> tables{};
  std::uint16_t globalViolated = 0;
  std::array<std::uint16_t, 4> expanderFlags{};
  std::uint16_t bypassMask = 0;
  // Expanders whose words the connected expander reported: every expander
  // when it is the coordinator, otherwise only its own.
  std::uint16_t filled = 0;

  std::uint16_t Word(StateTable t, int n) const { return tables[static_cast<int>(t)][n & 15]; }
};

// Takes one cycle's answers to the state block (StateBlockReads) into raw.
// Connected to the coordinator, a table holds the words of all expanders;
// connected to expander n, it is cleared and holds only word n, and each flag
// word only bit n. False when no answer of the block was well formed.
bool ApplyStateBlock(RawPartitionState& raw, const std::vector<RawBlock>& block, int connectedExpander);

// The nine words of a partition set, as PartitionUse and globalPartitionUse keep them.
enum PartitionWord : int {
  kWordInUse = 0,
  kWordArmed,
  kWordViolated,
  kWordAlarm,
  kWordDuress,
  kWordFire,
  kWordFireAttention,
  kWordTamper,
  kWordFault,
};
using StateWords = std::array<std::uint16_t, 9>;

// Expander status bits (PartitionUse::state).
inline constexpr std::uint32_t kStatusMainPowerFault = 1u << 0;
inline constexpr std::uint32_t kStatusBackupPowerFault = 1u << 1;
inline constexpr std::uint32_t kStatusLink = 1u << 2;
inline constexpr std::uint32_t kStatusTamper = 1u << 3;

struct ComputedState {
  std::array<StateWords, kExpanderCount> local{};
  std::array<std::uint32_t, kExpanderCount> status{};
  StateWords global{};
  std::uint16_t known = 0;        // expanders whose words were reported
  std::uint16_t globalKnown = 0;  // global partitions whose members all lie in known expanders
};

// The global partition of local partition j of expander n, 1..16, or 0 for
// none (a stored number above 16 counts as none).
int GlobalPartitionOf(const SystemConfig& sys, int n, int j);

// The words of every partition from the raw state: word 0 (in use) as the
// record holds it; for present expanders words 1..8 and the status from the
// raw tables (violated only for expander 0); the global words from the
// member partitions (armed only when every member is armed, every other
// state from any member, violated from the global violated word). Expanders
// that are not present keep the record's words.
ComputedState ComputePartitionState(const SystemConfig& sys, const RawPartitionState& raw);

// Writes the computed words into the record's partitionUse (words 1..8 and
// the status of present expanders) and globalPartitionUse (words 0..8).
void StorePartitionState(SystemConfig& sys, const ComputedState& state);

// The words of the record, and whether an expander's are known.
ComputedState RecordedPartitionState(const SystemConfig& sys, std::uint16_t known);

// ---------------------------------------------------------------------------
// Classes, colours and the legend

// In increasing priority.
enum class StateClass {
  NoDevices,
  Disarmed,
  DisarmedViolated,
  ArmedNormal,
  FaultTamper,
  FireAttention,
  Alarm,
  Fire
};

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

struct LegendEntry {
  StateClass cls;
  const char* text;
  Rgb colour;
};
// "Легенда (по возрастанию приоритета)", in its order.
inline constexpr const char* kLegendTitle = "Легенда (по возрастанию приоритета)";
inline constexpr LegendEntry kLegend[] = {
    {StateClass::NoDevices, "Нет устройств", {224, 224, 224}},
    {StateClass::Disarmed, "Снят с охраны", {127, 127, 127}},
    {StateClass::DisarmedViolated, "Снят с охраны, нарушен", {102, 204, 255}},
    {StateClass::ArmedNormal, "Под охраной, норма", {0, 204, 0}},
    {StateClass::FaultTamper, "Неисправность/взлом", {255, 153, 0}},
    {StateClass::FireAttention, "Пожарное внимание", {255, 204, 0}},
    {StateClass::Alarm, "Тревога", {255, 0, 0}},
    {StateClass::Fire, "Пожар", {255, 0, 0}},
};
Rgb ClassColour(StateClass cls);

// The class of partition bit `bit` of a word set: the first matching rule of
// fire/alarm/duress, fire attention, fault/tamper, armed, violated, else
// disarmed. `shown` false (not in use, and empty partitions not shown) gives
// no devices.
StateClass ClassOf(const StateWords& words, int bit, bool shown);

// The background of the label "РР %d".
enum class ExpanderLabel { Normal, Orange, Red };
ExpanderLabel ExpanderLabelOf(std::uint32_t status);

// ---------------------------------------------------------------------------
// Hover panel and tooltips

struct HoverPanel {
  std::array<std::string, 8> labels;
  std::array<std::string, 8> values;
  std::string line;
};

// Cursor on nothing: the partition labels, empty values and line.
HoverPanel EmptyPanel();
// A local square: "взят"/"снят", "норма"/"наруш" (expander 0) or "?", "+"/"-"
// of fault, tamper, duress, alarm, fire attention, fire; every value "?" when
// the expander's words were not reported.
HoverPanel LocalPartitionPanel(const SystemConfig& sys, const ComputedState& state, int n, int j);
HoverPanel GlobalPartitionPanel(const ComputedState& state, int g);
HoverPanel ExpanderPanel(const ComputedState& state, std::uint16_t bypassMask, int n);

struct Tooltip {
  std::string title;
  std::string text;
};
// "РР %d, Раздел %d[ - name]" and the devices of the partition, with the
// further inputs of control units that lie in it.
Tooltip LocalPartitionTooltip(const SystemConfig& sys, int n, int j);
// "Состав глоб. раздела %d" and, per expander, its member partitions.
Tooltip GlobalPartitionTooltip(const SystemConfig& sys, int g);
inline constexpr const char* kTooltipToolText = "Состояние разделов системы";

// "Раздел %d[ - name]".
std::string PartitionLine(const SystemConfig& sys, int n, int j);

// The further loops 2..4 of a control unit (type 14) and where they go: the
// partition from its parameter block (paramIndex, byte +8 AND 0x1F), the
// kind 0 security, 1 fire, 2 panic. Loops marked "Не обрабатывать" are left out.
struct ControlUnitInput {
  int loop = 2;  // 2..4
  int partition = 0;
  int kind = 0;
};
std::vector<ControlUnitInput> ControlUnitInputs(const SystemConfig& sys, int n, int a);
// "%d.%d ЖАРМ-Р (ШС%d, <kind>)".
std::string ControlUnitInputText(int n, int a, const ControlUnitInput& input);

// ---------------------------------------------------------------------------
// Commands

// Commands are kCommandArm, kCommandDisarm and kCommandResetPartition (ops/control.h).

// Whether expander n offers the local partition commands (its model byte is
// not 0, 0x11 or 0x21).
bool LocalCommandsAllowed(const SystemConfig& sys, int n);

// Menu texts ("Взять глобальный раздел N %d", ...); number is g or j + 1.
std::string PartitionMenuText(int command, bool global, int number, int n);
// Window titles ("Прогресс выполнения постановки под охрану глоб. разд. N %d", ...).
std::string PartitionCommandTitle(int command, bool global, int number, int n);

// The request of a partition command: for a global partition g (1..16) the
// parameter g - 1 on expander 0; for local partition j of expander n the
// parameter j + 256.
OperationRequest MakeGlobalPartitionCommand(SystemConfig* sys, int g, int command);
OperationRequest MakeLocalPartitionCommand(SystemConfig* sys, int n, int j, int command);
// The group command: mask (bit g = group g + 1, 255 = all), on or off,
// titled "Прогресс включения групп" / "Прогресс выключения групп".
OperationRequest MakeGroupCommand(SystemConfig* sys, int mask, bool on);

// The contact field.
std::string ContactText(std::uint8_t currentLevel);

}  // namespace norvane
