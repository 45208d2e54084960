// The handover act: what it holds.
#include "commissioning/walk_act.h"

#include <gtest/gtest.h>

#include "common/ops_test_support.h"
#include "model/text_codec.h"

namespace norvane {
namespace {

// Builds an alarm log record: code 0x10, the occurred flag 0x80 OR'd with the address, parameter
// 1, the source type, and the expander in the high nibble of byte 4. For example, address 5 on
// expander 0 gives 0x85 and 0x00.
EventRecord Alarm(int address, int type, int expander) {
  return {0x10,
          static_cast<std::uint8_t>(0x80 | address),
          1,
          static_cast<std::uint8_t>(type),
          static_cast<std::uint8_t>(expander << 4),
          0,
          0,
          0};
}

// Counts occurrences, resuming the search one character after each match, so overlapping matches
// count too: "aa" in "aaa" gives 2.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(WalkAct, HoldsTheWalkTheNamesAndTheSignatures) {
  SystemConfig sys{};
  test::BuildPopulatedSystem(sys);
  const int ir = test::FirstSlotOfType(sys, 0, kTypeInfrared);
  const int door = test::FirstSlotOfType(sys, 0, kTypeMagnetic);
  // The angle brackets let the test check that comments are HTML-escaped in the act.
  WriteTextField(sys.comment(0, door), 32, "Дверь <склад>");
  WalkTest walk;
  StartWalk(walk, sys, 1'765'800'000);
  ApplyWalkEvent(walk, sys, Alarm(ir, kTypeInfrared, 0), 1'765'800'060);
  ApplyWalkEvent(walk, sys, Alarm(door, kTypeMagnetic, 0), 1'765'800'120);
  LinkQualityTables tables{};
  // Levels are 1.5 dB per unit: 5 is 7.5 dB, which the act prints as "8 dB" further down, and 40
  // is 60 dB.
  tables.deviceLevels[0][ir] = 5;     // 7.5 dB: weak
  tables.deviceLevels[0][door] = 40;  // 60 dB
  ApplyWalkLevels(walk, sys, tables);

  WalkActInfo info;
  info.fileName = "office.sts";
  info.installer = "Петров П. П.";
  info.customer = "ООО «Склад» & Co";
  info.date = "15.12.2026";
  const std::string html = WalkActHtml(sys, walk, info);

  EXPECT_NE(html.find("Акт пуско-наладки"), std::string::npos);
  EXPECT_NE(html.find("код 4B1D"), std::string::npos);
  EXPECT_NE(html.find("office.sts"), std::string::npos);
  EXPECT_NE(html.find("с " + WalkTimeText(1'765'800'000) + " по " + WalkTimeText(1'765'800'120)),
            std::string::npos);
  // Names appear in the header and at the signature lines, escaped.
  EXPECT_EQ(Count(html, "Петров П. П."), 2u);
  // The ampersand must appear escaped as &amp;, once in the header and once at the signatures.
  EXPECT_EQ(Count(html, "ООО «Склад» &amp; Co"), 2u);
  EXPECT_EQ(Count(html, "(подпись)"), 2u);
  EXPECT_NE(html.find("Дверь &lt;склад&gt;"), std::string::npos);

  // Every walked device is a row; the untested ones are marked and listed.
  const std::vector<WalkDevice> devices = WalkDevices(sys);
  const WalkCount count = CountWalk(walk, devices);
  EXPECT_EQ(count.tested, 2);
  // Every walked device except the two alarmed ones gets the untested row class.
  EXPECT_EQ(Count(html, "<tr class=\"untested\">"), static_cast<std::size_t>(count.total - 2));
  EXPECT_NE(html.find(WalkCountText(count)), std::string::npos);
  EXPECT_NE(html.find("<h2>Не проверены</h2>"), std::string::npos);
  EXPECT_NE(html.find("<h2>Глобальные устройства</h2>"), std::string::npos);
  EXPECT_NE(html.find("Системные устройства"), std::string::npos);
  // The weak one is marked in its row and leads the weakest links.
  EXPECT_EQ(Count(html, "<tr class=\"remark\">"), 2u);  // its row, and its line among the weakest
  const std::size_t weakest = html.find("Самые слабые каналы связи");
  ASSERT_NE(weakest, std::string::npos);
  const std::size_t first = html.find("8 dB", weakest);
  const std::size_t second = html.find("60 dB", weakest);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  // The 8 dB link must come before the 60 dB one, so the list runs from weakest to strongest.
  EXPECT_LT(first, second);
  // No access codes or user codes.
  EXPECT_EQ(html.find("Код доступа"), std::string::npos);
  EXPECT_EQ(html.find("Код</th>"), std::string::npos);
}

TEST(WalkAct, AWalkNeverStartedSaysSo) {
  SystemConfig sys{};
  test::BuildPopulatedSystem(sys);
  // A default walk and empty info still produce an act, which states that no walk took place and
  // that there are no measurements.
  const std::string html = WalkActHtml(sys, WalkTest{}, WalkActInfo{});
  EXPECT_NE(html.find("не проводилась"), std::string::npos);
  EXPECT_NE(html.find("нет измерений"), std::string::npos);
}

}  // namespace
}  // namespace norvane
