/*
 * Turns the history's ring channels into per-unit statistics and text or CSV reports.
 * BuildRssiReport walks the present expanders in the order the writer fills their channels and
 * reads each child-link and device channel newest first. Fill reduces each channel to a sample
 * count, span, low percentiles, band shares, noise median and the weakest stretch found by
 * FindWeakestWindow. WeakestUnit picks the worst unit of the finished list. The two formatters
 * print that list as text or CSV, using the sampling period to turn sample positions into seconds.
 */
#include "quality/rssi_report.h"

#include <algorithm>
#include <array>

#include "model/catalogue.h"
#include "model/system_model.h"
#include "model/system_report.h"
#include "model/text_codec.h"
#include "model/text_format.h"
#include "model/topology.h"

namespace norvane {

namespace {

using Histogram = std::array<int, 64>;

// The value at rank r (0-based) of the histogram's sorted values.
int ValueAtRank(const Histogram& h, int rank) {
  // Walks the cumulative counts and returns the first value whose total passes rank. With counts
  // of 2 at value 3 and 1 at value 7, ranks 0 and 1 give 3 and rank 2 gives 7. A rank beyond the
  // total yields 63.
  int seen = 0;
  for (int v = 0; v < 64; ++v) {
    seen += h[static_cast<std::size_t>(v)];
    if (seen > rank) return v;
  }
  return 63;
}

std::string CommentOf(const SystemConfig& sys, int n, int a) {
  // Comments sit in one flat array of 64 entries per expander, with entry 0 for the expander
  // itself.
  return ReadTextField(sys.comments[n * 64 + a], sizeof sys.comments[0]);
}

std::string ExpanderName(const SystemConfig& sys, int n) {
  // Model 0 gets the first label and any other model the second, each followed by the expander
  // number.
  return sys.expander(n).model() == 0 ? Printf("ЛОДМ %d", n) : Printf("ГАРТ %d", n);
}

void Fill(RssiUnitReport& r, std::vector<std::uint8_t> levels, std::vector<std::uint8_t> noise,
          const RssiReportOptions& o) {
  // Channels come newest first, so truncating keeps the newest lastSamples values.
  if (o.lastSamples > 0 && static_cast<int>(levels.size()) > o.lastSamples)
    levels.resize(static_cast<std::size_t>(o.lastSamples));
  if (o.lastSamples > 0 && static_cast<int>(noise.size()) > o.lastSamples)
    noise.resize(static_cast<std::size_t>(o.lastSamples));
  // The span counts every kept sample, unmeasured zeros included, so it covers the whole time the
  // samples stretch over.
  r.spanSeconds = static_cast<long long>(levels.size()) * o.periodSeconds;
  // Level 0 is what the writer stores for a unit the PC could not hear: no
  // measurement, so it is neither a sample nor the weakest link. The
  // positions of the measured ones are kept for the weakest stretch's times.
  std::vector<std::uint8_t> measured;
  std::vector<int> position;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const int v = LevelOf(levels[i]);
    if (v == 0) continue;
    measured.push_back(static_cast<std::uint8_t>(v));
    position.push_back(static_cast<int>(i));
  }
  const int n = static_cast<int>(measured.size());
  r.samples = n;
  // The noise as the chart shows it: any sample but 0 (not heard), 1.5 * z - 140 dBm.
  std::array<int, 256> z{};
  for (std::uint8_t v : noise)
    if (v != 0) ++z[v], ++r.noiseSamples;
  if (r.noiseSamples > 0) {
    // This is the lower median: with 4 noise samples, rank 1 picks the second smallest.
    const int rank = (r.noiseSamples - 1) / 2;
    int seen = 0, median = 0;
    for (int v = 0; v < 256; ++v) {
      seen += z[static_cast<std::size_t>(v)];
      if (seen > rank) {
        median = v;
        break;
      }
    }
    r.noiseMedianDbm = NoiseDbm(median);
  }
  // Without measured levels, only the span and noise are filled and every level figure stays zero.
  if (n == 0) return;
  Histogram h{};
  for (std::uint8_t v : measured) ++h[v];
  r.minDb = 1.5 * ValueAtRank(h, 0);
  // The rank is ceil(5 % of n) - 1: n = 100 gives rank 4, the fifth lowest, and n = 10 gives rank
  // 0, the minimum.
  r.p5Db = 1.5 * ValueAtRank(h, std::max(0, (n * 5 + 99) / 100 - 1));
  // Lower median again: n = 6 gives rank 2.
  r.medianDb = 1.5 * ValueAtRank(h, (n - 1) / 2);
  int red = 0, orange = 0;
  for (int v = 0; v < 64; ++v) {
    const double db = 1.5 * v;
    // With 1.5 dB steps, values 0..6 (up to 9 dB) count as red and 7..13 (10.5 to 19.5 dB) as
    // orange.
    if (db < 10)
      red += h[static_cast<std::size_t>(v)];
    else if (db < 20)
      orange += h[static_cast<std::size_t>(v)];
  }
  r.redShare = static_cast<double>(red) / n;
  r.orangeShare = static_cast<double>(orange) / n;
  // The stretch is one twenty-fourth of the measured samples, at least one: 480 samples give a
  // 20-sample window.
  r.weakWindow = std::max(1, n / 24);
  const WeakestWindow weak = FindWeakestWindow(measured, r.weakWindow);
  // Measured index 0 is the newest, so the window's start is its newest end. Positions map back to
  // indices in the unfiltered channel, so the times include unheard samples.
  r.weakNewest = position[static_cast<std::size_t>(weak.start)];
  // This is the window's last index, held within the measured samples.
  r.weakOldest = position[static_cast<std::size_t>(std::min(weak.start + r.weakWindow, n) - 1)];
  r.weakMedianDb = 1.5 * weak.median;
}

}  // namespace

WeakestWindow FindWeakestWindow(const std::vector<std::uint8_t>& levels, int window) {
  WeakestWindow best;
  const int n = static_cast<int>(levels.size());
  // An empty list or a non-positive window returns start 0 and median 0.
  if (n == 0 || window <= 0) return best;
  window = std::min(window, n);
  const int rank = (window - 1) / 2;  // the lower median
  Histogram h{};
  // Masking to 0..63 keeps every value a valid histogram index.
  for (int i = 0; i < window; ++i) ++h[levels[static_cast<std::size_t>(i)] & 63];
  // m is the median and below the count of values under it; both follow the
  // window in a few steps as one value leaves and one comes in.
  int m = ValueAtRank(h, rank);
  int below = 0;
  for (int v = 0; v < m; ++v) below += h[static_cast<std::size_t>(v)];
  best = {0, m};
  // Each step drops the sample at start - 1 and adds the one at start + window - 1, adjusting
  // `below` only for values under the current median.
  for (int start = 1; start + window <= n; ++start) {
    const int out = levels[static_cast<std::size_t>(start - 1)] & 63;
    const int in = levels[static_cast<std::size_t>(start + window - 1)] & 63;
    --h[static_cast<std::size_t>(out)];
    if (out < m) --below;
    ++h[static_cast<std::size_t>(in)];
    if (in < m) ++below;
    // Too many values lie below m, so the median is lower: m steps down and the new m's count
    // leaves `below`.
    while (below > rank) {
      --m;
      below -= h[static_cast<std::size_t>(m)];
    }
    // Too few values lie at or below m to reach rank, so the median is higher and m steps up.
    while (below + h[static_cast<std::size_t>(m)] <= rank) {
      below += h[static_cast<std::size_t>(m)];
      ++m;
    }
    // Only a strictly lower median replaces the best, so among equal medians the earliest window
    // wins, which with newest-first input is the newest stretch. For example, levels {10, 3, 3,
    // 10} with window 2 give medians 3, 3, 3, so the result is {0, 3}.
    if (m < best.median) best = {start, m};
  }
  return best;
}

std::vector<RssiUnitReport> BuildRssiReport(const SystemConfig& sys, const RssiLog& log,
                                            const RssiReportOptions& o) {
  std::vector<RssiUnitReport> units;
  // Empty options match every unit; unitAddress 0 selects child-expander links.
  auto wanted = [&o](int n, int a) {
    return (!o.unitExpander || *o.unitExpander == n) && (!o.unitAddress || *o.unitAddress == a);
  };
  for (int n = 0; n < kQualityExpanders; ++n) {
    const ExpanderConfig& x = sys.expander(n);
    if (!x.present()) continue;
    std::vector<std::uint8_t> noise;
    bool noiseRead = false;
    // The expander's noise channel is read at most once, and only when one of its units has
    // levels.
    auto noiseOf = [&]() -> const std::vector<std::uint8_t>& {
      if (!noiseRead) noise = log.ReadChannel(NoiseChannel(n)), noiseRead = true;
      return noise;
    };
    // Child links are reported in the parent's pass because the parent's noise applies to what it
    // hears; the child's own pass later reports its devices.
    if (Depth(x.treeAddress()) < 5) {
      for (int b = 1; b <= 3; ++b) {
        const int c = FindExpander(sys, ChildAddress(x.treeAddress(), b));
        // Filtered-out units are skipped before their channel is read.
        if (c < 0 || c == n || !wanted(c, 0)) continue;
        std::vector<std::uint8_t> levels = log.ReadChannel(ChildExpanderChannel(c));
        // A channel with count 0 is left out of the report; a unit with only zero levels stays in
        // with samples 0.
        if (levels.empty()) continue;
        RssiUnitReport r;
        r.expander = c;
        r.address = 0;
        r.noiseExpander = n;
        r.addressText = FormatAddress(sys.expander(c).treeAddress());
        r.name = ExpanderName(sys, c);
        r.comment = CommentOf(sys, c, 0);
        // noiseOf() returns a const reference, so Fill's by-value parameter gets a copy and the
        // cached noise stays intact for the next unit.
        Fill(r, std::move(levels), noiseOf(), o);
        units.push_back(std::move(r));
      }
    }
    for (int a = 1; a < 64; ++a) {
      if (!sys.slot(n, a).present() || !wanted(n, a)) continue;
      std::vector<std::uint8_t> levels = log.ReadChannel(DeviceChannel(n, a));
      if (levels.empty()) continue;
      RssiUnitReport r;
      r.expander = n;
      r.address = a;
      r.noiseExpander = n;
      r.addressText = Printf("%d", a);
      r.name = ShortName(sys.slot(n, a).type(), sys.variant(n, a));
      r.comment = CommentOf(sys, n, a);
      Fill(r, std::move(levels), noiseOf(), o);
      units.push_back(std::move(r));
    }
  }
  return units;
}

const RssiUnitReport* WeakestUnit(const std::vector<RssiUnitReport>& units) {
  const RssiUnitReport* weakest = nullptr;
  // Units without measured samples are ignored. Ties on the 5th percentile go to the lower
  // weakest-stretch median, and full ties keep the earlier unit.
  for (const RssiUnitReport& u : units)
    if (u.samples > 0 && (!weakest || u.p5Db < weakest->p5Db ||
                          (u.p5Db == weakest->p5Db && u.weakMedianDb < weakest->weakMedianDb)))
      weakest = &u;
  return weakest;
}

std::string FormatSpan(long long s) {
  // For example, 45 gives "45 s", 125 gives "2 min 05 s" and 7530 gives "2 h 05 min"; from an hour
  // up the seconds are dropped.
  if (s < 60) return Printf("%lld s", s);
  if (s < 3600) return Printf("%lld min %02lld s", s / 60, s % 60);
  return Printf("%lld h %02lld min", s / 3600, s % 3600 / 60);
}

namespace {

std::string UnitLine(const RssiUnitReport& u) {
  // A child link is labelled with its parent's number and the child's tree address; a device is
  // labelled with its own expander.
  std::string line = Printf("РР %d, адрес %s, %s", u.address == 0 ? u.noiseExpander : u.expander,
                            u.addressText.c_str(), u.name.c_str());
  if (!u.comment.empty()) line += ", \"" + u.comment + "\"";
  return line;
}

std::string CsvField(const std::string& s) { return CsvText(s); }

}  // namespace

std::string FormatRssiReport(const std::vector<RssiUnitReport>& units, int period) {
  std::string out;
  for (const RssiUnitReport& u : units) {
    out += UnitLine(u) + "\n";
    if (u.samples == 0) {
      // Units with samples 0 had channel entries that were all unmeasured zeros.
      out += Printf("  нет измерений over %s (every %d s)\n", FormatSpan(u.spanSeconds).c_str(), period);
      continue;
    }
    out +=
        Printf("  samples: %d over %s (every %d s)\n", u.samples, FormatSpan(u.spanSeconds).c_str(), period);
    out += Printf("  level: min %.1f dB, 5%% %.1f dB, median %.1f dB\n", u.minDb, u.p5Db, u.medianDb);
    if (u.noiseSamples > 0)
      out += Printf("  noise of РР %d: median %.1f dBm\n", u.noiseExpander, u.noiseMedianDbm);
    out += Printf("  red band (below 10 dB): %.1f %%, orange band (10-20 dB): %.1f %%\n", 100 * u.redShare,
                  100 * u.orangeShare);
    // weakOldest is the larger position, so the stretch prints older end first. Positions 40 and
    // 21 with a 5 s period give "3 min 20 s to 1 min 45 s ago".
    out += Printf("  weakest stretch: %s to %s ago, median %.1f dB\n",
                  FormatSpan(static_cast<long long>(u.weakOldest) * period).c_str(),
                  FormatSpan(static_cast<long long>(u.weakNewest) * period).c_str(), u.weakMedianDb);
  }
  // When no unit has measured samples, the report ends with the "no unit has samples" line
  // instead.
  if (const RssiUnitReport* w = WeakestUnit(units))
    out += "weakest unit: " + UnitLine(*w) + Printf(" (5%% %.1f dB)\n", w->p5Db);
  else
    out += "no unit has samples\n";
  return out;
}

std::string FormatRssiReportCsv(const std::vector<RssiUnitReport>& units, int period) {
  // There are 16 columns, and both the unmeasured and measured rows fill all of them.
  std::string out =
      "expander,address,name,comment,samples,span_s,min_db,p5_db,median_db,noise_expander,noise_median_dbm,"
      "red_pct,orange_pct,weak_from_s,weak_to_s,weak_median_db\n";
  for (const RssiUnitReport& u : units) {
    if (u.samples == 0) {
      // Never measured: the unit is named, its figures stay empty.
      out += Printf("%d,%s,%s,%s,0,%lld,,,,%d,,,,,,\n", u.address == 0 ? u.noiseExpander : u.expander,
                    CsvField(u.addressText).c_str(), CsvField(u.name).c_str(), CsvField(u.comment).c_str(),
                    u.spanSeconds, u.noiseExpander);
      continue;
    }
    out += Printf("%d,%s,%s,%s,%d,%lld,%.1f,%.1f,%.1f,%d,", u.address == 0 ? u.noiseExpander : u.expander,
                  CsvField(u.addressText).c_str(), CsvField(u.name).c_str(), CsvField(u.comment).c_str(),
                  u.samples, u.spanSeconds, u.minDb, u.p5Db, u.medianDb, u.noiseExpander);
    // The noise median stays empty when the expander's noise was never heard.
    out += u.noiseSamples > 0 ? Printf("%.1f", u.noiseMedianDbm) : std::string();
    // The weak stretch's times are negative seconds from the newest sample, older end first:
    // positions 40 and 21 with a 5 s period give -200 and -105.
    out += Printf(",%.1f,%.1f,%lld,%lld,%.1f\n", 100 * u.redShare, 100 * u.orangeShare,
                  -static_cast<long long>(u.weakOldest) * period,
                  -static_cast<long long>(u.weakNewest) * period, u.weakMedianDb);
  }
  return out;
}

}  // namespace norvane
