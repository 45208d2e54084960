/*
 * Turns bit masks and small codes into the Russian words shown to the installer. Each list
 * function passes JoinSetBits the mask, the number of bits to look at, the text for an empty list
 * and a lambda that names bit i.
 */
#include "model/value_words.h"

#include "model/system_config.h"
#include "model/text_format.h"

namespace norvane {

namespace {

// Walks bits 0..count-1 upward and joins the names of the set bits with ", ". Bits at or above
// count are ignored. Example: bits 0b101 with count 3 and names i+1 give "1, 3"; bits 0 give
// `none`.
template <typename Name>
std::string JoinSetBits(std::uint32_t bits, int count, const char* none, Name name) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (!((bits >> i) & 1)) continue;
    if (!s.empty()) s += ", ";
    s += name(i);
  }
  return s.empty() ? none : s;
}

}  // namespace

std::string YesNo(bool v) { return v ? "да" : "нет"; }

std::string NumberListText(std::uint32_t bits, int count, const char* none, int first) {
  return JoinSetBits(bits, count, none, [first](int i) { return std::to_string(i + first); });
}

const char* RelayName(int r) {
  static const char* const kRelayNames[kRelays] = {"Р1", "Р2", "Р3", "СО", "ЗО"};
  return r >= 0 && r < kRelays ? kRelayNames[r] : "?";
}

std::string RelayListText(std::uint32_t bits, const char* none) {
  return JoinSetBits(bits, kRelays, none, [](int i) { return std::string(RelayName(i)); });
}

std::string EventListText(std::uint32_t bits, const char* none) {
  static const char* const kEvents[6] = {"тревога",  "пожар",  "неисправность",
                                         "вскрытие", "снятие", "принуждение"};
  // Only bits 0..5 are looked at, so higher event bits never reach kEvents.
  return JoinSetBits(bits, 6, none, [](int i) { return std::string(kEvents[i]); });
}

std::string RelayModeText(int mode) {
  static const char* const kModes[5] = {"нормально замкнуто", "нормально разомкнуто", "импульсный",
                                        "переключаемый", "переключаемый, нормально замкнуто"};
  // A code outside 0..4 is printed as "режим N" rather than indexing past the table.
  return mode >= 0 && mode < 5 ? kModes[mode] : Printf("режим %d", mode);
}

}  // namespace norvane
