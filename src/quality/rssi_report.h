#pragma once
// The commissioning report of a system's signal-level history: for every unit
// with samples (child expanders as their parents hear them, devices), the
// span of its samples, the low end and middle of its level, its expander's
// noise, how much of the time it spent in the red and orange bands, and its
// weakest stretch. Installers attach it to the commissioning record.
#include <optional>
#include <string>
#include <vector>

#include "quality/rssi_log.h"

namespace norvane {

struct RssiReportOptions {
  int periodSeconds = 5;            // the sampling period of the settings
  int lastSamples = 0;              // only the newest samples of each unit (0 = all)
  std::optional<int> unitExpander;  // only this expander's units
  std::optional<int> unitAddress;   // and only this address (0 = the expander's own link)
};

struct RssiUnitReport {
  int expander = 0;  // the unit's expander (the child itself for a child expander)
  int address = 0;   // 0 = the link of the expander `expander` to its parent
  int noiseExpander = 0;
  std::string addressText;  // the device address, or the expander's tree address
  std::string name;         // device name, or "ЛОДМ %d" / "ГАРТ %d"
  std::string comment;
  int samples = 0;
  long long spanSeconds = 0;
  double minDb = 0, p5Db = 0, medianDb = 0;
  int noiseSamples = 0;
  double noiseMedianDbm = 0;
  double redShare = 0, orangeShare = 0;  // 0..1: below 10 dB, 10 to 20 dB
  int weakWindow = 0;                    // samples in the weakest stretch
  int weakNewest = 0, weakOldest = 0;    // its samples back from the newest (0 = newest)
  double weakMedianDb = 0;
};

std::vector<RssiUnitReport> BuildRssiReport(const SystemConfig& sys, const RssiLog& log,
                                            const RssiReportOptions& options);

// The unit whose 5th percentile is lowest (nullptr for none).
const RssiUnitReport* WeakestUnit(const std::vector<RssiUnitReport>& units);

std::string FormatRssiReport(const std::vector<RssiUnitReport>& units, int periodSeconds);
std::string FormatRssiReportCsv(const std::vector<RssiUnitReport>& units, int periodSeconds);
// "2 h 05 min", "3 min 20 s", "15 s".
std::string FormatSpan(long long seconds);

// The lowest median of any window of `window` consecutive levels (0..63) and
// the first index where it is found (a sliding histogram of the 64 values).
struct WeakestWindow {
  int start = 0;
  int median = 0;
};
WeakestWindow FindWeakestWindow(const std::vector<std::uint8_t>& levels, int window);

}  // namespace norvane
