/*
 * Turns one unit's log channels into chart data and CSV text, all without Qt. ReadHistorySamples
 * reads the unit's level, its expander's noise and the traffic channel separately, so the three
 * vectors can differ in length. BuildHistoryChart and HistoryCsv then pair them by index k, newest
 * first, using 0 for noise that is missing. The showDb flag selects the units for both, and
 * HistoryAxesFor gives the matching fixed axes and bands.
 */
#include "quality/rssi_history.h"

#include <algorithm>
#include <cmath>

#include "model/catalogue.h"
#include "model/text_codec.h"
#include "model/text_format.h"

namespace norvane {

HistorySamples ReadHistorySamples(const RssiLog& log, const HistoryUnit& unit) {
  HistorySamples s;
  s.noise = log.ReadChannel(NoiseChannel(unit.noiseExpander));
  s.level = log.ReadChannel(UnitChannel(unit.unitExpander, unit.unitAddress));
  s.traffic = log.ReadChannel(kChannelAverageTraffic);
  return s;
}

std::string HistoryTitle(const SystemConfig& sys, const HistoryUnit& unit) {
  // The masks keep the expander within 0..15 and the address within 0..63, so n * 64 + a always
  // falls inside a 16 × 64 comment table; for example, expander 3 at address 5 reads
  // comments[197].
  const int n = unit.unitExpander & 0x0F;
  const int a = unit.unitAddress & 0x3F;
  const std::string comment = ReadTextField(sys.comments[n * 64 + a], sizeof sys.comments[0]);
  // Address 0 means the expander itself, which has no device type to name.
  if (a == 0) return Printf("РР %d (%s)", n, comment.c_str());
  const std::string name = ShortName(sys.slot(n, a).type(), sys.variant(n, a));
  const std::string note = comment.empty() ? std::string() : "(" + comment + ")";
  return Printf("РР %d, адрес %d - %s %s", n, a, name.c_str(), note.c_str());
}

HistoryChart BuildHistoryChart(const SystemConfig& sys, const HistoryUnit& unit, const HistorySamples& s,
                               bool showDb) {
  HistoryChart c;
  c.title = HistoryTitle(sys, unit);
  c.leftAxisTitle = showDb ? kLeftAxisTitleDb : kLeftAxisTitleRssi;
  c.annotation = showDb ? "dB" : "RSSI";
  c.noise.reserve(s.noise.size());
  for (std::size_t k = 0; k < s.noise.size(); ++k) {
    const double z = s.noise[k];
    c.noise.push_back({-static_cast<double>(k), showDb ? NoiseDbm(z) : z});
  }
  c.level.reserve(s.level.size());
  for (std::size_t k = 0; k < s.level.size(); ++k) {
    // Bit 0x80 of a level sample marks the other display form; such samples go to level2, shown as
    // the "С/Ш 2" marks, not the line.
    const std::uint8_t sample = s.level[k];
    const int v = LevelOf(sample);
    const double z = k < s.noise.size() ? s.noise[k] : 0;
    // With LevelOf giving 20 and noise 40, the point is 30 in dB (1.5 × 20) or 60 in RSSI units
    // (20 + 40).
    const ChartPoint p{-static_cast<double>(k), showDb ? 1.5 * v : v + z};
    ((sample & 0x80) != 0 ? c.level2 : c.level).push_back(p);
  }
  c.traffic.reserve(s.traffic.size());
  for (std::size_t k = 0; k < s.traffic.size(); ++k)
    c.traffic.push_back({-static_cast<double>(k), 0.2 * s.traffic[k]});
  return c;
}

HistoryAxes HistoryAxesFor(bool showDb) {
  HistoryAxes a;
  if (showDb) {
    a.leftMin = -130;
    a.bands = {{{0, 10}, {10, 20}, {20, 30}, {30, 80}}};
  } else {
    a.leftMin = 0;
    // The first three RSSI bounds are the dB bounds divided by 1.5, matching the level's dB scale;
    // the top bound stays 80.
    a.bands = {{{0, 20.0 / 3}, {20.0 / 3, 40.0 / 3}, {40.0 / 3, 20}, {20, 80}}};
  }
  return a;
}

bool AnnotationHit(double x, double y, double left, double top) {
  // The edges count as hits.
  return left <= x && x <= left + 40 && top <= y && y <= top + 25;
}

std::string HistoryCsv(const HistorySamples& s, bool showDb, int periodSeconds, double fromX, double toX) {
  // A period of zero or less is treated as 1 s, so times are still spread out.
  const int period = periodSeconds <= 0 ? 1 : periodSeconds;
  const std::size_t total = std::max({s.noise.size(), s.level.size(), s.traffic.size()});
  std::string csv = "time,level,noise,traffic,mark\n";
  // The loop counts down so rows come out oldest first; with period 2, the sample at back = 3 has
  // x = -3 and time -6.
  for (std::size_t back = total; back-- > 0;) {
    const double x = -static_cast<double>(back);
    if (x < fromX || x > toX) continue;
    std::string line = Printf("%lld,", -static_cast<long long>(back) * period);
    const double z = back < s.noise.size() ? s.noise[back] : 0;
    if (back < s.level.size()) {
      const int v = LevelOf(s.level[back]);
      line += showDb ? Printf("%.1f", 1.5 * v) : Printf("%g", v + z);
    }
    line += ",";
    if (back < s.noise.size()) line += showDb ? Printf("%.1f", NoiseDbm(z)) : Printf("%g", z);
    line += ",";
    if (back < s.traffic.size()) line += Printf("%.1f", 0.2 * s.traffic[back]);
    line += ",";
    if (back < s.level.size()) line += (s.level[back] & 0x80) != 0 ? "1" : "0";
    csv += line + "\n";
  }
  return csv;
}

}  // namespace norvane
