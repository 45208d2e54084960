// The summary box: counts, predicted traffic and its locale-free text.
#include "model/summary.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

#include "model/editing.h"
#include "model/random.h"

namespace norvane {
namespace {

TEST(Summary, ThreeSignificantDigitsAsPrintfWouldInTheCLocale) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{0, "0.00"},           {0.128, "0.128"},  {0.256, "0.256"},   {0.42, "0.420"},
                        {12.8, "12.8"},        {128, "128."},     {1280, "1.28e+03"}, {0.0012, "0.00120"},
                        {0.00001, "1.00e-05"}, {0.99951, "1.00"}, {99.96, "100."},    {-0.5, "-0.500"}};
  for (const Case& c : cases) EXPECT_EQ(FormatThreeDigits(c.value), c.text) << c.value;
}

TEST(Summary, CountsAndTraffic) {
  auto sys = std::make_unique<SystemConfig>();
  FixedRandom random({0.5});
  ResetSystem(*sys, random, {});
  ASSERT_TRUE(AddCoordinatorToSystem(*sys, 0).done());
  SystemSummary s = ComputeSummary(*sys);
  EXPECT_EQ(s.devices, 1);
  EXPECT_EQ(s.expanders, 1);
  EXPECT_EQ(SummaryText(s),
            "Всего устройств: 1 \r\nРасширителей: 1 \r\nОхранных извещ.: 0 \r\nПожарных извещ.: 0 \r\n"
            "________________\r\nПрогнозир. трафик: 0.00 %");

  ASSERT_TRUE(AddExpanderToSystem(*sys, 0, 0, random, {}).done());  // report interval 0
  EXPECT_EQ(FormatThreeDigits(ComputeSummary(*sys).traffic), "0.128");
  sys->systemOptions.setBit(1, true);
  EXPECT_EQ(FormatThreeDigits(ComputeSummary(*sys).traffic), "0.256");
  sys->systemOptions.setBit(1, false);

  ASSERT_TRUE(AddSystemDevice(*sys, kKindControlPanel).done());
  s = ComputeSummary(*sys);
  EXPECT_EQ(s.devices, 3);
  EXPECT_NEAR(s.traffic, 0.128 + 0.42, 1e-9);

  // A key fob at interval index 3 counts as a device but adds no traffic;
  // detectors are counted by kind.
  ASSERT_TRUE(AddChildDevices(*sys, 1, {4, 0, 1}).done());
  sys->slot(1, 1).setControlInterval(3);
  ASSERT_TRUE(AddChildDevices(*sys, 1, {3, 0, 2}).done());  // МОЛТ, security
  sys->slot(1, 3).setGlobal(true);                          // МОЛТ as a fire input
  ASSERT_TRUE(AddChildDevices(*sys, 1, {2, 1, 1}).done());
  s = ComputeSummary(*sys);
  EXPECT_EQ(s.devices, 7);
  EXPECT_EQ(s.security, 1);
  EXPECT_EQ(s.fire, 2);
  // Interval indexes of the defaults: МОЛТ 1 (32.5 s), the fire detector 2 (62.5 s).
  EXPECT_NEAR(s.traffic, 1.6 * (1 / 12.5 + 2 / 32.5 + 1 / 62.5) + 0.42, 1e-9);

  // Under a locale with a decimal comma the text keeps its point.
  if (std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr) {
    EXPECT_NE(SummaryText(s).find("трафик: " + FormatThreeDigits(s.traffic)), std::string::npos);
    EXPECT_EQ(FormatThreeDigits(0.128), "0.128");
    std::setlocale(LC_NUMERIC, "C");
  }
}

}  // namespace
}  // namespace norvane
