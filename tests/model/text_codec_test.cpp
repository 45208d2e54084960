/*
 * Checks conversion between UTF-8 and the single-byte Cyrillic code page 1251, and the fixed-size
 * text fields built on it. Reads stop at a zero byte or at the field's end. Writes keep at most
 * size - 1 bytes and zero-fill the rest.
 */
#include "model/text_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace norvane {
namespace {

TEST(TextCodec, RoundTripsCyrillic) {
  const std::string utf8 = "Расширитель №1 «Ёлка»";
  const std::string cp = Utf8ToCp1251(utf8);
  // Each of the 21 characters, including the Cyrillic letters, № and the « » quotes, takes one
  // byte.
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
  // Six bytes hold five characters plus a zero byte; the write returns false when the text is cut.
  EXPECT_FALSE(WriteTextField(field, sizeof field, "Привет!"));  // 7 bytes into 5
  EXPECT_EQ(ReadTextField(field, sizeof field), "Приве");
  EXPECT_EQ(field[5], 0);
  EXPECT_TRUE(WriteTextField(field, sizeof field, "ok"));
  EXPECT_EQ(field[2], 0);
  EXPECT_EQ(field[4], 0);
}

}  // namespace
}  // namespace norvane
