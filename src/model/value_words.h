#pragma once
// Record values in the installer's words: lists of numbers, relays and
// events, relay modes. The compare list and the system report say them the
// same way and differ only in what they write for an empty list.
#include <cstdint>
#include <string>

namespace norvane {

std::string YesNo(bool v);
// Set bits as "1, 3, 5" (numbered from `first`), `none` when no bit is set.
std::string NumberListText(std::uint32_t bits, int count, const char* none, int first = 1);
// "Р1", "Р2", "Р3", "СО", "ЗО" for relays 0..4.
const char* RelayName(int r);
// Relay bits 0..4 as "Р1, СО".
std::string RelayListText(std::uint32_t bits, const char* none);
// Event bits 0..5 as "тревога, пожар".
std::string EventListText(std::uint32_t bits, const char* none);
std::string RelayModeText(int mode);

}  // namespace norvane
