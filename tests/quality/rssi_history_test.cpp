// The history chart's data: the series of a unit in either unit, the axes
// and bands, the hit test of the "dB" annotation and the CSV of the shown samples.
#include "quality/rssi_history.h"

#include <gtest/gtest.h>

#include "common/test_files.h"
#include "quality_test_support.h"

namespace norvane {
namespace {

using testing::HandChannel;
using testing::WriteHandLog;

// The chart's x value counts back from the newest sample at 0. In this hand log that is place 2 of
// each ring, just before writePos.
TEST(RssiHistoryChart, SeriesFromTheFileInDecibelsAndRssiUnits) {
  testing::TempDir dir;
  const auto file = dir.path() / "RSSI_LOG_3A.dat";
  // Device 3 of the coordinator: newest 0x85 (other form), then 0x15, 0x00;
  // the coordinator's noise: newest 60, then 20 (two samples only); traffic 10, 0.
  WriteHandLog(file, kRssiLogSize,
               {HandChannel{DeviceChannel(0, 3), 3, 3, {{2, 0x85}, {1, 0x15}, {0, 0x00}}},
                HandChannel{NoiseChannel(0), 2, 2, {{1, 60}, {0, 20}}},
                HandChannel{kChannelAverageTraffic, 2, 2, {{1, 10}, {0, 0}}}});
  auto sys = testing::SmallQualitySystem();
  const HistoryUnit unit{0, 0, 3};
  RssiLog log;
  ASSERT_EQ(log.Open(file, false), RssiOpen::kOk);
  // One set of samples, read from the unit's device, noise and traffic channels, feeds both charts
  // below: first in dB, then in RSSI units.
  const HistorySamples samples = ReadHistorySamples(log, unit);

  const HistoryChart db = BuildHistoryChart(*sys, unit, samples, true);
  EXPECT_EQ(db.title, "РР 0, адрес 3 - " + ShortName(kTypeInfrared, sys->variant(0, 3)) + " (Окно кухни)");
  EXPECT_EQ(db.leftAxisTitle, "Шум,dBm,    С/Ш,dB");
  EXPECT_EQ(db.annotation, "dB");
  ASSERT_EQ(db.level2.size(), 1u);
  // Samples with the high bit set go to level2 and plain ones to level. With x at minus the
  // sample's age, 0x85 sits at 0 and 0x15 and 0x00 at -1 and -2.
  EXPECT_DOUBLE_EQ(db.level2[0].x, 0);
  // In dB a level is 1.5 per unit of its low seven bits. 0x85 gives 5 * 1.5 = 7.5, and 0x15 = 21
  // gives 31.5 below.
  EXPECT_DOUBLE_EQ(db.level2[0].y, 7.5);
  ASSERT_EQ(db.level.size(), 2u);
  EXPECT_DOUBLE_EQ(db.level[0].x, -1);
  EXPECT_DOUBLE_EQ(db.level[0].y, 31.5);
  EXPECT_DOUBLE_EQ(db.level[1].x, -2);
  EXPECT_DOUBLE_EQ(db.level[1].y, 0);
  ASSERT_EQ(db.noise.size(), 2u);
  // Noise in dBm is 1.5 * n - 140, so 60 gives -50 and 20 gives -110.
  EXPECT_DOUBLE_EQ(db.noise[0].y, -50);
  EXPECT_DOUBLE_EQ(db.noise[1].y, -110);
  ASSERT_EQ(db.traffic.size(), 2u);
  // Traffic is drawn as the byte divided by 5, so 10 gives 2.
  EXPECT_DOUBLE_EQ(db.traffic[0].y, 2);

  const HistoryChart rssi = BuildHistoryChart(*sys, unit, samples, false);
  EXPECT_EQ(rssi.leftAxisTitle, "Шум,Сигнал  (ед. RSSI)");
  EXPECT_EQ(rssi.annotation, "RSSI");
  EXPECT_DOUBLE_EQ(rssi.level2[0].y, 65);  // 5 above a noise of 60
  EXPECT_DOUBLE_EQ(rssi.level[0].y, 41);   // 21 above 20
  EXPECT_DOUBLE_EQ(rssi.level[1].y, 0);    // no noise sample that far back
  EXPECT_DOUBLE_EQ(rssi.noise[0].y, 60);

  // A new file: empty series.
  const auto fresh = dir.path() / "RSSI_LOG.dat";
  ASSERT_TRUE(CreateRssiLog(fresh));
  RssiLog empty;
  ASSERT_EQ(empty.Open(fresh, false), RssiOpen::kOk);
  const HistoryChart none = BuildHistoryChart(*sys, unit, ReadHistorySamples(empty, unit), true);
  // A freshly created log has all-zero headers, so every channel reads empty and all four series
  // stay empty.
  EXPECT_TRUE(none.noise.empty() && none.level.empty() && none.level2.empty() && none.traffic.empty());
}

TEST(RssiHistoryChart, TitlesAxesBandsAndTheAnnotation) {
  auto sys = testing::SmallQualitySystem();
  // Address 0 stands for the expander itself and takes the expander's comment in parentheses. A
  // device without a comment keeps the trailing space but gets no parentheses.
  EXPECT_EQ(HistoryTitle(*sys, {0, 1, 0}), "РР 1 (Склад)");
  EXPECT_EQ(HistoryTitle(*sys, {0, 0, 5}),
            "РР 0, адрес 5 - " + ShortName(kTypeFireDetector, sys->variant(0, 5)) + " ");

  const HistoryAxes db = HistoryAxesFor(true);
  EXPECT_EQ(db.leftMin, -130);
  EXPECT_EQ(db.leftMax, 80);
  EXPECT_EQ(db.rightMin, 0);
  EXPECT_EQ(db.rightMax, 20);
  EXPECT_EQ(db.bands[0][1], 10);
  EXPECT_EQ(db.bands[3][0], 30);
  const HistoryAxes rssi = HistoryAxesFor(false);
  EXPECT_EQ(rssi.leftMin, 0);
  // In RSSI units the dB band edges are divided by 1.5: 10 dB becomes 6.667, 20 dB becomes 13.333
  // and 30 dB becomes 20.
  EXPECT_NEAR(rssi.bands[0][1], 6.667, 0.001);
  EXPECT_NEAR(rssi.bands[1][1], 13.333, 0.001);
  EXPECT_EQ(rssi.bands[3][0], 20);

  // The annotation box starts at the given left and top (100, 20) and reaches 40 pixels across and
  // 25 down, ends included. So x 140 and y 45 hit, while x 141, y 46 and x 99 miss.
  EXPECT_TRUE(AnnotationHit(140, 30, 100, 20));
  EXPECT_TRUE(AnnotationHit(100, 45, 100, 20));
  EXPECT_FALSE(AnnotationHit(141, 30, 100, 20));  // 41 pixels right of the left edge
  EXPECT_FALSE(AnnotationHit(120, 46, 100, 20));
  EXPECT_FALSE(AnnotationHit(99, 30, 100, 20));
}

TEST(RssiHistoryChart, CsvOfTheShownSamples) {
  HistorySamples s;
  s.level = {0x85, 0x15, 0x02};
  s.noise = {60, 20};
  s.traffic = {10, 0, 5, 7};
  // There is one row per sample position, oldest first, with time at minus the position times the
  // 5 s period (traffic index 3 gives -15). Cells are empty where a series has no sample, traffic
  // is divided by 5, and mark is 1 for a level with the high bit set and 0 for a plain one.
  EXPECT_EQ(HistoryCsv(s, true, 5, -1000, 0),
            "time,level,noise,traffic,mark\n"
            "-15,,,1.4,\n"
            "-10,3.0,,1.0,0\n"
            "-5,31.5,-110.0,0.0,0\n"
            "0,7.5,-50.0,2.0,1\n");
  // The last two arguments bound the x values (sample positions, newest at 0), so -1.5..-0.5 keeps
  // only the sample one step back. Without dB its level is 21 + 20 = 41 and the noise stays raw.
  EXPECT_EQ(HistoryCsv(s, false, 5, -1.5, -0.5),
            "time,level,noise,traffic,mark\n"
            "-5,41,20,0.0,0\n");
}

}  // namespace
}  // namespace norvane
