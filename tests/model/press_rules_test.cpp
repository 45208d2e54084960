// Key presses of key fobs and keypads: block layout, cells, defaults, dialog input.
#include "model/press_rules.h"

#include <gtest/gtest.h>

#include <array>

#include "model/device_fields.h"
#include "model/sheet_rules.h"

namespace norvane {
namespace {

TEST(PressRules, PressesLiveInNibblesAndTwoDataBytes) {
  std::array<std::uint8_t, 32> block{};
  WritePress(block, 3, {4, 0x33, 0});
  WritePress(block, 2, {2, 4, 0});
  EXPECT_EQ(block[1], 0x42);
  EXPECT_EQ(block[6 + 3], 0x33);
  EXPECT_EQ(ReadPress(block, 3).code, 4);
  // Nothing is written past the twelve presses.
  WritePress(block, 12, {1, 0xFF, 0xFF});
  WritePress(block, 13, {1, 0xFF, 0xFF});
  EXPECT_EQ(block[18], 0);
  EXPECT_EQ(block[31], 0);
}

TEST(PressRules, CellsOfEachDataKind) {
  struct Case {
    Press press;
    std::string action;
    std::vector<int> marks;  // columns 1..16 with "+"
    std::string expander, relay;
  };
  const Case cases[] = {
      {{2, 4, 0}, "Паника", {5}, "", ""},                    // toggle 5: p0 = 4
      {{4, 0x33, 0}, "Старт реле", {}, "3", "СО"},           // expander 3, relay СО
      {{13, 0x05, 0x04}, "Стоп групп ИУ", {1, 3}, "", ""},   // groups 1 and 3, stop
      {{0, 0x01, 0x80}, "Постановка охр", {1, 16}, "", ""},  // partitions 1 and 16
      {{14, 0xFF, 0xFF}, "нет", {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const PressCells cells = PressCellsOf(c.press);
    EXPECT_EQ(cells.action, c.action);
    for (int k = 1; k <= 16; ++k)
      EXPECT_EQ(cells.marks[k - 1], std::find(c.marks.begin(), c.marks.end(), k) != c.marks.end()) << k;
    EXPECT_EQ(cells.expander, c.expander);
    EXPECT_EQ(cells.relay, c.relay);
  }
  // The dialog's input round trip: groups with a command, one partition.
  EXPECT_EQ(PressFromInput({13, 0x05, 0, 0, 0, 2}).p1, 0x04);
  EXPECT_EQ(PressFromInput({2, 0, 4}).p0, 4);
  EXPECT_EQ(PressFromInput({5, 0, 0, 5, 2}).p0, 0x52);
}

TEST(PressRules, DefaultsAndRows) {
  std::array<std::uint8_t, 32> block{};
  block.fill(0xAA);
  SetAllPressDefaults(block, 4);
  const std::array<std::uint8_t, 6> actions{0x10, 0x32, 0x10, 0xF2, 0xFF, 0xFF};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(block[i], actions[i]);
  for (int i = 6; i < 32; ++i) EXPECT_EQ(block[i], 0) << i;
  // "По умолчанию" on "Вз": all 16 partitions.
  EXPECT_EQ(DefaultPress(4, 0).p0, 0xFF);
  EXPECT_EQ(DefaultPress(4, 0).p1, 0xFF);
  SetAllPressDefaults(block, 9);
  EXPECT_EQ(ReadPress(block, 4).p0, 0x10);
  EXPECT_EQ(ReadPress(block, 8).p1, 0xFF);
  EXPECT_EQ(ReadPress(block, 9).code, 2);
  EXPECT_EQ(PressRows(4), 14);
  EXPECT_EQ(PressName(4, 13), "Автоматич");
  EXPECT_TRUE(PressRowCells(block, 4, 12, false).action.empty());
  block[18] = 0x01;
  block[31] = 0x80;
  const PressCells request = PressRowCells(block, 4, 13, true);
  EXPECT_EQ(request.action, "Глоб. запрос");
  EXPECT_TRUE(request.marks[0] && request.marks[15]);
  // An ordinary expander offers no global actions and no global request.
  EXPECT_EQ(ActionChoices(true, false).size(), 1u);
  for (const ActionChoice& c : ActionChoices(false, false)) EXPECT_TRUE(c.code <= 8 || c.code == 15);
  EXPECT_EQ(ActionChoices(false, true).size(), 15u);
}

TEST(PressRules, KeyFobSupervisionAndLocking) {
  EXPECT_FALSE(CheckFobSupervision(3, 2).ok());  // transmissions off need supervision off
  EXPECT_TRUE(CheckFobSupervision(3, 3).ok());
  EXPECT_FALSE(CheckFobSupervision(2, 0).ok());
  DeviceSlot s{};
  s.setType(4);
  s.radioParams[0] = 0x3D;  // bits 0, 2-5 set; locking (bit 6) off
  FinishKeyFobEdit(s);
  EXPECT_EQ(s.radioParams[0], 0xBC);  // bit 7 set, bit 0 cleared, bits 2-5 kept
}

}  // namespace
}  // namespace norvane
