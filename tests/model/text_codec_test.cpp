#include "model/text_codec.h"
#include "model/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace norvane {
namespace {

TEST(TextCodec, RoundTripsCyrillic) {
  const std::string utf8 = "Расширитель №1 «Ёлка»";
  const std::string cp = Utf8ToCp1251(utf8);
  EXPECT_EQ(cp.size(), 21u);
  EXPECT_EQ(static_cast<unsigned char>(cp[0]), 0xD0);  // Р
  EXPECT_EQ(Cp1251ToUtf8(cp), utf8);
}

TEST(TextCodec, UnencodableBecomesQuestionMark) {
  EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xAD" "b"), "a?b");  // a CJK character
  EXPECT_EQ(Utf8ToCp1251("\xFF"), "?");                 // broken UTF-8
}

TEST(TextCodec, FieldReadStopsAtFieldEndWithoutTerminator) {
  std::uint8_t field[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(ReadTextField(field, sizeof field), "abcd");
}

TEST(TextCodec, FieldWriteCountsCp1251BytesAndZeroFills) {
  std::uint8_t field[6];
  std::memset(field, 0x55, sizeof field);
  EXPECT_FALSE(WriteTextField(field, sizeof field, "Привет!"));  // 7 bytes into 5
  EXPECT_EQ(ReadTextField(field, sizeof field), "Приве");
  EXPECT_EQ(field[5], 0);
  EXPECT_TRUE(WriteTextField(field, sizeof field, "ok"));
  EXPECT_EQ(field[2], 0);
  EXPECT_EQ(field[4], 0);
}

}  // namespace
}  // namespace norvane

// The number's noun in its Russian form.
TEST(PluralFormTest, NounFollowsTheNumber) {
  struct Case {
    long long n;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0 различий"},   {1, "1 различие"},    {2, "2 различия"},    {4, "4 различия"},
      {5, "5 различий"},   {11, "11 различий"},  {12, "12 различий"},  {14, "14 различий"},
      {21, "21 различие"}, {22, "22 различия"},  {25, "25 различий"},  {101, "101 различие"},
      {111, "111 различий"}, {112, "112 различий"}, {1002, "1002 различия"}, {-1, "-1 различие"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(norvane::CountOf(c.n, "различие", "различия", "различий"), c.expected) << c.n;
}
