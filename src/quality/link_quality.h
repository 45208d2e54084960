#pragma once
// The link-quality tables of the radio network and their texts, without Qt.
//
// Every complete poll cycle reads the link-quality block of the connected
// expander (LinkQualityReads in events/poller.h); ReadLinkQualityBlock takes
// the raw answers of one cycle into the tables. The page "Качество связи"
// draws from the tables, and the signal-level history samples them.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "events/poller.h"
#include "model/system_config.h"

namespace norvane {

inline constexpr int kQualityExpanders = 16;

// What the poll cycles have read of the network's links (n = expander, a =
// device address). Cleared when the program starts, then only overwritten.
struct LinkQualityTables {
  std::array<std::array<std::uint8_t, 64>, 16> deviceLevels{};   // bit 7: display form, bits 5..0: level
  std::array<std::array<std::uint8_t, 3>, 16> branchLevels{};    // link to the child on branch 1..3
  std::array<std::uint8_t, 16> expanderAverage{};                // the expander's noise level
  std::array<std::array<std::uint8_t, 32>, 16> smokeValues{};    // fire detectors at 0..31
  std::array<std::array<std::uint8_t, 32>, 16> heatValues{};     // raw heat readings
  std::array<std::array<std::uint8_t, 64>, 16> deviceLinkAge{};  // units of 4 s (16 s with the option)
  std::array<std::array<std::uint8_t, 3>, 16> branchLinkAge{};
  std::array<std::uint8_t, 64> roamingExpander{};  // coordinator devices: heard through (0 = directly)

  std::uint8_t averageLevel = 0;  // of the connected expander (its noise level)
  std::uint8_t trafficByte = 0;   // percent = byte * 0.4
  bool powerControlOff = false;
  bool levelExchangeOn = false;
};

// Takes one cycle's answers to the link-quality reads into the tables; the
// connected expander is state.connectedExpander. False only when no read of
// the block succeeded (and then nothing changes).
bool ReadLinkQualityBlock(LinkQualityTables& tables, const PollState& state,
                          const std::vector<RawBlock>& block);

// The coordinator's answer buffer (16 bytes): a memory block another
// expander sent; its level reports land in that expander's rows. Anything
// else is left alone.
void TakeAnswerBuffer(LinkQualityTables& tables, const std::uint8_t* buffer);

// --- Texts of the rows ----------------------------------------------------------

// The level of a level byte: 0..63 in both display forms.
constexpr int LevelOf(std::uint8_t level) { return level & 0x3F; }
// A noise sample in dBm, as the chart and the report show it (1.5 dB a unit from -140 dBm).
constexpr double NoiseDbm(double level) { return 1.5 * level - 140; }
// "Качество, RSSI": "0/%d" for the bit-7 form, "%d/0" otherwise.
std::string LevelRssiText(std::uint8_t level);
// "Качество, dB": "-" for 0; "%3.0f dB", or ">%3.0f dB" once averageLevel + level reaches 59.
std::string LevelDbText(std::uint8_t level, std::uint8_t averageLevel);
// "Оценка": "-" for 0, else 2..5 by the decibels.
std::string LevelMarkText(std::uint8_t level);
int LevelMark(double decibels);
// Degrees from a raw heat reading (0.0 outside 3..230).
double HeatToCelsius(int raw);
// "Связь" of a link age byte: "%d''" below a minute, else "%d'%d''".
std::string LinkAgeText(std::uint8_t age, bool longUnits);

// One row of the right list for expander e.
struct NetRow {
  bool childExpander = false;
  int expander = 0;  // e, the expander selected on the left
  int child = -1;    // the child expander (child rows)
  int branch = 0;    // 1..3 (child rows)
  int address = 0;   // device address (device rows)
  std::string name;  // "Устройство"
};
// Child expanders on branches 1..3, then the present device slots 1..63.
std::vector<NetRow> BuildNetRows(const SystemConfig& sys, int e);
// Columns 1..7 of a row: "Адрес" .. "Связь".
std::array<std::string, 7> NetRowTexts(const SystemConfig& sys, const LinkQualityTables& tables,
                                       const NetRow& row);
// The left list: "ЛОДМ %d" or "ГАРТ %d", the coordinator as "КР(...)".
std::string ExpanderListText(const SystemConfig& sys, int n);
// The history's unit of a row: its expander and address (0 for a child expander).
struct HistoryUnit {
  int noiseExpander = 0;
  int unitExpander = 0;
  int unitAddress = 0;
};
HistoryUnit HistoryUnitOf(const NetRow& row);

// --- The level panel and the sampling -----------------------------------------

// The text of "Уровень, RSSI" (question marks without contact).
std::string LevelPanelText(std::uint8_t currentLevel, const LinkQualityTables& tables, double averageTraffic);
// The moving average of the traffic percent after one more tick.
double NextAverageTraffic(double averageTraffic, double percent);
// The average traffic as the history stores it: units of 0.2 %, at most 255.
std::uint8_t AverageTrafficByte(double averageTraffic);
// The sampling slot of a local time for a period in seconds (0 is taken as 1).
int SamplingSlot(const std::tm& local, int periodSeconds);

// The word of the two radio-mode commands: bit 0 power control off, bit 1 level exchange on.
int ModeWord(bool powerControlOff, bool levelExchangeOn);

}  // namespace norvane
