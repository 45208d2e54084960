/*
 * Converts text between CP1251 and UTF-8 for the fixed-size text fields of records. Bytes below
 * 0x80 pass through both ways; the upper half goes through one 128-entry table, read directly when
 * decoding and searched when encoding, so the two directions agree. ReadTextField and
 * WriteTextField add field bounds, zero termination and truncation on top.
 */
#include "model/text_codec.h"

#include <cstring>

namespace norvane {
namespace {

// Unicode code points of CP1251 bytes 0x80..0xFF (0 = undefined).
constexpr char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// Emits one to three bytes, so it covers code points below 0x10000 only. Every caller passes a
// table value or U+FFFD, which fit.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Searches the table linearly and skips its zero entries. A code point with no CP1251 byte becomes
// '?'.
char EncodeCp1251(char32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  for (int i = 0; i < 128; ++i) {
    if (kHigh[i] != 0 && kHigh[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// Decodes one UTF-8 sequence at s[i]; advances i. Broken input yields U+FFFD.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = 0;
  char32_t cp = 0;
  // The lead byte decides how many continuation bytes follow and how many of its own bits start
  // the code point.
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    // A missing or wrong continuation byte ends the sequence as U+FFFD. The byte that broke it is
    // not consumed, so it is decoded again as the next character.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view cp1251) {
  std::string out;
  // Each upper-half byte grows to two or three UTF-8 bytes, so this reserve is only a size hint.
  out.reserve(cp1251.size() * 2);
  for (char ch : cp1251) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      const char16_t cp = kHigh[c - 0x80];
      AppendUtf8(out, cp != 0 ? cp : 0xFFFD);
    }
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) out += EncodeCp1251(DecodeUtf8(utf8, i));
  return out;
}

std::string ReadTextField(const std::uint8_t* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(field), n));
}

bool WriteTextField(std::uint8_t* field, std::size_t size, std::string_view utf8) {
  // A zero-size field takes nothing; the result is true only for empty text.
  if (size == 0) return utf8.empty();
  const std::string bytes = Utf8ToCp1251(utf8);
  // One byte is always kept for the terminator. For a 16-byte field and 20 bytes of text, 15 bytes
  // are copied and false is returned.
  const std::size_t n = bytes.size() < size - 1 ? bytes.size() : size - 1;
  std::memset(field, 0, size);
  std::memcpy(field, bytes.data(), n);
  return n == bytes.size();
}

// Counts after conversion, so each character CP1251 cannot hold still counts as one byte ('?').
std::size_t Cp1251Length(std::string_view utf8) { return Utf8ToCp1251(utf8).size(); }

}  // namespace norvane
