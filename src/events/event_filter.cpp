/*
 * Decides which event rows pass the filter and reads the dialog's range texts. FilterMasksOf
 * gathers the four masks from the settings, joining the device mask from two 32-bit halves.
 * EventPasses tests each mask against a field of the row. ParseRangeText first checks every
 * character, then under "Диапазон" splits the text at commas and reads each item with ScanNumber.
 * It checks the numbers against the group's limit from TextsOf and ORs the bits into one mask,
 * refusing with the group's own texts.
 */
#include "events/event_filter.h"

#include <cstdint>
#include <cstdio>

#include "model/text_format.h"

namespace norvane {
namespace {

// The limit of one range group and its three refusal texts; `character` is a printf format that
// takes the offending character.
struct GroupTexts {
  int max;
  const char* character;
  const char* range;
  const char* entry;
};

// Devices, like any value not listed, reaches the final return: addresses go up to 63, while
// expanders and partitions stop at 15.
GroupTexts TextsOf(RangeGroup g) {
  switch (g) {
    case RangeGroup::Expanders:
      return {
          15,
          "Символ '%s' недопустим при наборе диапазона номеров расширителей.\nДопустимыми являются цифры, а "
          "также '','' и ''-'' ",
          "Номера расширителей должны находиться в диапазоне 0..15",
          "Недопустимая запись диапазона номеров расширителей"};
    case RangeGroup::Partitions:
      return {15,
              "Символ '%s' недопустим при наборе диапазона разделов.\nДопустимыми являются цифры, а также "
              "'','' и "
              "''-'' ",
              "Номера разделов должны находиться в диапазоне 0..15",
              "Недопустимая запись диапазона номеров разделов"};
    case RangeGroup::Devices:
      break;
  }
  return {63,
          "Символ '%s' недопустим при наборе диапазона адресов дочерних устройств.\nДопустимыми являются "
          "цифры, а "
          "также '','' и ''-'' ",
          "Адреса дочерних устройств должны находиться в диапазоне 0..63",
          "Недопустимая запись диапазона адресов дочерних устройств"};
}

// The UTF-8 sequence that starts at i (one character of the user's text).
std::string CharacterAt(const std::string& s, std::size_t i) {
  // Length from the lead byte: 0xD0 gives (0xD0 >> 5) == 6, so 2 bytes, as for a Cyrillic letter.
  // A continuation or invalid byte counts as 1, and substr clips at the end of the text.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return s.substr(i, n);
}

// Only A–Z change; digits, ',' and '-' are unaffected, so this only alters the character quoted in
// a refusal.
std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

EventFilterMasks FilterMasksOf(const ProgramSettings& s) {
  EventFilterMasks m;
  m.classes = s.filterClasses.get();
  m.expanders = s.filterExpanders.get();
  m.partitions = s.filterPartitions.get();
  // filterDevices[0] holds addresses 0..31 and filterDevices[1] holds 32..63.
  m.devices = static_cast<std::uint64_t>(s.filterDevices[0].get()) |
              (static_cast<std::uint64_t>(s.filterDevices[1].get()) << 32);
  return m;
}

// Class is the high nibble of byte 0, expander the high nibble of byte 4, address the low 6 bits
// of byte 1 and partition the low nibble of byte 2. For example, row[0] = 0x23 tests class bit 2.
bool EventPasses(const EventRecord& row, const EventFilterMasks& m) {
  return ((m.classes >> (row[0] >> 4)) & 1) && ((m.expanders >> (row[4] >> 4)) & 1) &&
         ((m.devices >> (row[1] & 0x3F)) & 1) && ((m.partitions >> (row[2] & 0x0F)) & 1);
}

// Reads [-]digits at pos into v (saturating far above any range); false
// without a digit.
static bool ScanNumber(const std::string& text, std::size_t& pos, std::int64_t& v) {
  bool negative = false;
  if (pos < text.size() && text[pos] == '-') {
    negative = true;
    ++pos;
  }
  const std::size_t first = pos;
  v = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    if (v < (std::int64_t{1} << 40)) v = v * 10 + (text[pos] - '0');
    ++pos;
  }
  if (negative) v = -v;
  return pos > first;
}

// Devices cover 64 addresses; the other groups cover 16 bits.
std::uint64_t AllOnes(RangeGroup g) { return g == RangeGroup::Devices ? ~0ull : 0xFFFFull; }

RangeParse ParseRangeText(const std::string& original, RangeGroup group, bool useRange) {
  const GroupTexts texts = TextsOf(group);
  const std::string text = LowerAscii(original);
  RangeParse out;
  // The character check runs before useRange is looked at, so a bad character is refused even
  // under "Все".
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || c == ',' || c == '-') {
      ++i;
      continue;
    }
    const std::string ch = CharacterAt(text, i);
    out.message = Printf(texts.character, ch.c_str());
    return out;
  }
  // Under "Все" the numbers are never read, so an out-of-range text is still accepted.
  if (!useRange) {
    out.ok = true;
    out.mask = AllOnes(group);
    return out;
  }
  // Every refusal past the character check carries "Ошибка ввода" and the error icon, and clears
  // any bits already gathered.
  auto refuse = [&](const char* message) {
    out.message = message;
    out.caption = "Ошибка ввода";
    out.errorIcon = true;
    out.mask = 0;
    return out;
  };
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // An empty item, as in "1,,2" or a trailing comma, has no digit and is refused with the entry
    // text.
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // "A" or "A-B"; a leading '-' belongs to the first number. Numbers are
    // read wide and saturate, so a long one is out of range, never wrapped.
    std::int64_t a = 0, b = 0;
    std::size_t pos = 0;
    // 0 means no first number, 2 means a '-' followed by a second number, 1 otherwise. For
    // example, "7" gives 1 and "5-12" gives 2.
    const int got = !ScanNumber(item, pos, a)                                               ? 0
                    : (pos < item.size() && item[pos] == '-' && ScanNumber(item, ++pos, b)) ? 2
                                                                                            : 1;
    if (got < 1) return refuse(texts.entry);
    // A leading '-' makes a negative, so "-3" is refused with the range text, not the entry text.
    if (a < 0 || a > texts.max || (got == 2 && (b < 0 || b > texts.max))) return refuse(texts.range);
    if (got == 1) {
      out.mask |= 1ull << a;
    } else {
      // "5-12" sets bits 5..12, which is 0x1FE0; with a > b the loop runs zero times.
      for (std::int64_t k = a; k <= b; ++k) out.mask |= 1ull << k;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  out.ok = true;
  return out;
}

}  // namespace norvane
