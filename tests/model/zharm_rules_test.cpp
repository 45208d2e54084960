// ЖАРМ-Р loop types and what OK derives.
#include "model/zharm_rules.h"

#include <gtest/gtest.h>

#include <array>

#include "model/device_fields.h"

namespace norvane {
namespace {

TEST(ZharmRules, LoopTypesOverTheirThreePlaces) {
  DeviceSlot s{};
  s.setType(14);
  std::array<std::uint8_t, 32> block{};
  SetLoopType(s, block, 2, 3);  // ШС3 "Пожарный со сбросом"
  EXPECT_EQ((block[5] >> 4) & 3, 1);
  EXPECT_EQ(s.radioParams[2] & 0x0F, 0x04);
  EXPECT_EQ(LoopTypeOf(s, block, 2), 3);
  SetLoopType(s, block, 1, 0);  // ШС2 "Не обрабатывать"
  EXPECT_EQ(s.radioParams[0] & 0x80, 0x80);
  EXPECT_EQ((block[5] >> 2) & 3, 0);
  EXPECT_EQ(LoopTypeOf(s, block, 1), 0);
  SetLoopType(s, block, 2, 4);  // "Тревожный": the reset bit goes
  EXPECT_EQ(s.radioParams[2] & 0x0F, 0);
  EXPECT_EQ(LoopTypeOf(s, block, 2), 4);
  block[5] = 3;  // kind 3 reads as security
  EXPECT_EQ(LoopTypeOf(s, block, 0), 1);
}

TEST(ZharmRules, FaultsAloneSetBitSeven) {
  DeviceSlot s{};
  s.setType(14);
  s.typeFlags = 1u << 4;  // "Неисправности"
  FinishZharmEdit(s);
  EXPECT_EQ(s.typeFlags, (1u << 4) | (1u << 7));
  s.typeFlags = 1u << 6;  // "Тревоги" only
  FinishZharmEdit(s);
  EXPECT_EQ(s.typeFlags, 1u << 6);
  s.radioParams[0] = 0;
  s.typeFlags = 1;  // "С 9 по 16"
  SetZharmIndication(s, 1);
  EXPECT_EQ(s.typeFlags, 0);
  EXPECT_EQ(s.radioParams[0] & 1, 1);
}

}  // namespace
}  // namespace norvane
