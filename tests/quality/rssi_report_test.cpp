// The commissioning report: the weakest stretch against a plain search, and
// the figures of a unit against a log written by hand.
#include "quality/rssi_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/test_files.h"
#include "model/topology.h"
#include "quality_test_support.h"

namespace norvane {
namespace {

int PlainLowerMedian(std::vector<std::uint8_t> v) {
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 2];
}

TEST(RssiReport, WeakestWindowMatchesAPlainSearch) {
  std::mt19937 random(5);
  for (int round = 0; round < 40; ++round) {
    const int n = 1 + static_cast<int>(random() % 400);
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(n));
    const int spread = 1 + static_cast<int>(random() % 63);
    for (auto& v : levels) v = static_cast<std::uint8_t>(random() % spread);
    const int window = 1 + static_cast<int>(random() % n);
    int bestStart = 0, best = 64;
    for (int s = 0; s + window <= n; ++s) {
      const int m = PlainLowerMedian({levels.begin() + s, levels.begin() + s + window});
      if (m < best) best = m, bestStart = s;
    }
    const WeakestWindow w = FindWeakestWindow(levels, window);
    ASSERT_EQ(w.median, best) << round;
    ASSERT_EQ(w.start, bestStart) << round;
  }
}

TEST(RssiReport, FiguresOfAUnitWithAFade) {
  testing::TempDir dir;
  const auto file = dir.path() / "RSSI_LOG_3A.dat";
  // 48 samples of device 3 on the coordinator, newest first: 40 strong ones
  // (level 30, 45 dB) but samples 10..13 back are at level 2 (3 dB) and 20..23
  // at level 10 (15 dB); noise 20 (-110 dBm); a child expander with no samples.
  testing::HandChannel device{DeviceChannel(0, 3), 48, 48, {}};
  for (int k = 0; k < 48; ++k) {
    std::uint8_t level = 30;
    if (k >= 10 && k <= 13) level = 2;
    if (k >= 20 && k <= 23) level = 10 | 0x80;  // the other form counts the same
    device.places.push_back({47 - k, level});
  }
  testing::HandChannel noise{NoiseChannel(0), 48, 48, {}};
  for (int k = 0; k < 48; ++k) noise.places.push_back({k, 20});
  testing::HandChannel fire{DeviceChannel(0, 5), 3, 3, {{0, 40}, {1, 41}, {2, 42}}};
  testing::WriteHandLog(file, kRssiLogSize, {device, noise, fire});
  auto sys = testing::SmallQualitySystem();
  RssiLog log;
  ASSERT_EQ(log.Open(file, false), RssiOpen::kOk);

  RssiReportOptions options;
  options.periodSeconds = 5;
  const auto units = BuildRssiReport(*sys, log, options);
  ASSERT_EQ(units.size(), 2u);  // the units without samples are left out
  const RssiUnitReport& u = units[0];
  EXPECT_EQ(u.expander, 0);
  EXPECT_EQ(u.address, 3);
  EXPECT_EQ(u.comment, "Окно кухни");
  EXPECT_EQ(u.samples, 48);
  EXPECT_EQ(u.spanSeconds, 240);
  EXPECT_DOUBLE_EQ(u.minDb, 3);
  EXPECT_DOUBLE_EQ(u.p5Db, 3);  // rank 3 of 48
  EXPECT_DOUBLE_EQ(u.medianDb, 45);
  EXPECT_DOUBLE_EQ(u.noiseMedianDbm, -110);
  EXPECT_DOUBLE_EQ(u.redShare, 4.0 / 48);
  EXPECT_DOUBLE_EQ(u.orangeShare, 4.0 / 48);
  EXPECT_EQ(u.weakWindow, 2);
  EXPECT_EQ(u.weakNewest, 9);  // the lower median of {30, 2} is already 2
  EXPECT_EQ(u.weakOldest, 10);
  EXPECT_DOUBLE_EQ(u.weakMedianDb, 3);
  EXPECT_EQ(WeakestUnit(units), &units[0]);

  // Only the newest 10 samples: the fade is older.
  options.lastSamples = 10;
  const auto recent = BuildRssiReport(*sys, log, options);
  EXPECT_EQ(recent[0].samples, 10);
  EXPECT_DOUBLE_EQ(recent[0].minDb, 45);

  // One unit only.
  options = {};
  options.unitExpander = 0;
  options.unitAddress = 5;
  const auto one = BuildRssiReport(*sys, log, options);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].address, 5);

  const std::string text = FormatRssiReport(units, 5);
  EXPECT_NE(text.find("РР 0, адрес 3, " + ShortName(kTypeInfrared, sys->variant(0, 3)) +
                      ", \"Окно кухни\"\n"
                      "  samples: 48 over 4 min 00 s (every 5 s)\n"
                      "  level: min 3.0 dB, 5% 3.0 dB, median 45.0 dB\n"
                      "  noise of РР 0: median -110.0 dBm\n"
                      "  red band (below 10 dB): 8.3 %, orange band (10-20 dB): 8.3 %\n"
                      "  weakest stretch: 50 s to 45 s ago, median 3.0 dB\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("weakest unit: РР 0, адрес 3,"), std::string::npos);
  const std::string csv = FormatRssiReportCsv(units, 5);
  EXPECT_EQ(
      csv.substr(0, csv.find('\n')),
      "expander,address,name,comment,samples,span_s,min_db,p5_db,median_db,noise_expander,noise_median_dbm,"
      "red_pct,orange_pct,weak_from_s,weak_to_s,weak_median_db");
  EXPECT_NE(csv.find(",Окно кухни,48,240,3.0,3.0,45.0,0,-110.0,8.3,8.3,-50,-45,3.0\n"), std::string::npos)
      << csv;
}

TEST(RssiReport, UnitsNeverMeasuredAreNotSamplesNorTheWeakest) {
  testing::TempDir dir;
  const auto file = dir.path() / "RSSI_LOG_3A.dat";
  // Child expander 1 as the coordinator hears it: never (level 0, as written
  // when it could not be heard). Device 3: a real weak link, level 8 (12 dB),
  // among a few zero samples. Device 5: strong. The coordinator's noise: 0
  // (not heard) and 70 (above the level range the expanders' levels use).
  testing::HandChannel child{ChildExpanderChannel(1), 20, 20, {}};
  for (int k = 0; k < 20; ++k) child.places.push_back({k, 0});
  testing::HandChannel weak{DeviceChannel(0, 3), 20, 20, {}};
  for (int k = 0; k < 20; ++k) weak.places.push_back({k, static_cast<std::uint8_t>(k % 5 == 0 ? 0 : 8)});
  testing::HandChannel strong{DeviceChannel(0, 5), 20, 20, {}};
  for (int k = 0; k < 20; ++k) strong.places.push_back({k, 40});
  testing::HandChannel noise{NoiseChannel(0), 20, 20, {}};
  for (int k = 0; k < 20; ++k) noise.places.push_back({k, static_cast<std::uint8_t>(k < 5 ? 0 : 70)});
  testing::WriteHandLog(file, kRssiLogSize, {child, weak, strong, noise});
  auto sys = testing::SmallQualitySystem();
  RssiLog log;
  ASSERT_EQ(log.Open(file, false), RssiOpen::kOk);
  RssiReportOptions options;
  const auto units = BuildRssiReport(*sys, log, options);
  const RssiUnitReport* never = nullptr;
  const RssiUnitReport* device3 = nullptr;
  for (const RssiUnitReport& u : units) {
    if (u.expander == 1 && u.address == 0) never = &u;
    if (u.expander == 0 && u.address == 3) device3 = &u;
  }
  ASSERT_NE(never, nullptr);
  ASSERT_NE(device3, nullptr);
  EXPECT_EQ(never->samples, 0);
  EXPECT_EQ(device3->samples, 16);  // the four zero samples are no measurements
  EXPECT_DOUBLE_EQ(device3->minDb, 12);
  EXPECT_DOUBLE_EQ(device3->redShare, 0);
  // The noise median as the chart draws it: 1.5 * 70 - 140, the zeros left out.
  EXPECT_EQ(device3->noiseSamples, 15);
  EXPECT_DOUBLE_EQ(device3->noiseMedianDbm, NoiseDbm(70));
  EXPECT_DOUBLE_EQ(device3->noiseMedianDbm, -35);
  ASSERT_NE(WeakestUnit(units), nullptr);
  EXPECT_EQ(WeakestUnit(units), device3);

  const std::string text = FormatRssiReport(units, 5);
  EXPECT_NE(text.find("РР 0, адрес " + FormatAddress(sys->expander(1).treeAddress()) +
                      ", ГАРТ 1, \"Склад\"\n  нет измерений"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("weakest unit: РР 0, адрес 3,"), std::string::npos) << text;
  EXPECT_EQ(text.find(" 0.0 dB"), std::string::npos) << text;
}

TEST(RssiReport, CsvFieldsAreNotTakenForFormulas) {
  RssiUnitReport u;
  u.samples = 1;
  u.addressText = "3";
  u.name = "+ИК";
  u.comment = "=HYPERLINK(\"http://x\",\"a\")";
  const std::string csv = FormatRssiReportCsv({u}, 5);
  EXPECT_NE(csv.find(",'+ИК,\"'=HYPERLINK(\"\"http://x\"\",\"\"a\"\")\","), std::string::npos) << csv;
  for (const char* bad : {",+", ",="}) EXPECT_EQ(csv.find(bad), std::string::npos) << bad << "\n" << csv;
}

}  // namespace
}  // namespace norvane
