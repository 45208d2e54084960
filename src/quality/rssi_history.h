#pragma once
// The data of the history window's chart, without Qt: the series of one
// unit's signal-to-noise level, its expander's noise and the traffic, read
// from the log file, in decibels or in the expander's RSSI units; the axes,
// bands and captions of either unit; the hit test of the "dB" annotation;
// and the CSV of the shown samples.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quality/link_quality.h"
#include "quality/rssi_log.h"

namespace norvane {

struct ChartPoint {
  double x = 0;  // samples back from the newest (0, -1, ...)
  double y = 0;
};

// The raw samples of one unit, newest first.
struct HistorySamples {
  std::vector<std::uint8_t> noise;    // channel 1029 + noiseExpander
  std::vector<std::uint8_t> level;    // the unit's channel
  std::vector<std::uint8_t> traffic;  // channel 3
};
HistorySamples ReadHistorySamples(const RssiLog& log, const HistoryUnit& unit);

struct HistoryChart {
  std::string title;
  std::string leftAxisTitle;
  std::string annotation;           // "dB" or "RSSI"
  std::vector<ChartPoint> noise;    // series 0 "Шум"
  std::vector<ChartPoint> level;    // series 1 "С/Ш"
  std::vector<ChartPoint> traffic;  // series 2 "Трафик"
  std::vector<ChartPoint> level2;   // series 3 "С/Ш 2": samples of the other display form
};

// The series of a unit (the noise in dBm or RSSI units, the level in dB or
// RSSI units with its expander's noise added, the traffic in percent).
HistoryChart BuildHistoryChart(const SystemConfig& sys, const HistoryUnit& unit,
                               const HistorySamples& samples, bool showDb);
// "РР %d, адрес %d - %s %s" for a device, "РР %d (%s)" for an expander.
std::string HistoryTitle(const SystemConfig& sys, const HistoryUnit& unit);

// The fixed axes and the coloured bands for either unit.
struct HistoryAxes {
  double leftMin = -130, leftMax = 80;
  double rightMin = 0, rightMax = 20;
  std::array<std::array<double, 2>, 4> bands{};  // red, orange, yellow, lime: start and end
};
HistoryAxes HistoryAxesFor(bool showDb);
inline constexpr double kTrafficLimitPercent = 5;  // the dotted line on the right axis

inline constexpr const char* kLeftAxisTitleDb = "Шум,dBm,    С/Ш,dB";
inline constexpr const char* kLeftAxisTitleRssi = "Шум,Сигнал  (ед. RSSI)";
inline constexpr const char* kRightAxisTitle = "Трафик, %    (макс - 5%)";

// A click at (x, y) switches the units only inside the annotation's 40 x 25
// rectangle from its top-left corner.
bool AnnotationHit(double x, double y, double left, double top);

// The samples whose x lies in [fromX, toX] as CSV: "time,level,noise,traffic,mark",
// oldest first; time in seconds back from the newest sample (x times the
// sampling period), level and noise in the chart's units, traffic in
// percent, mark 1 for a sample of the other display form. Missing values stay empty.
std::string HistoryCsv(const HistorySamples& samples, bool showDb, int periodSeconds, double fromX,
                       double toX);

}  // namespace norvane
