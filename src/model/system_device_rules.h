#pragma once
// Rules of the system-device sheets (auto-dialer, RF transmitter, GSM modem,
// Ethernet unit): whether slot s opens a sheet, the phone-number and SIM PIN
// entries, and the RF transmitter's minute lists.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/sheet_rules.h"
#include "model/system_config.h"

namespace norvane {

// The kind (class | subtype << 5) whose sheet slot s opens; -1 for a kind
// without one (control panel, remote unit, free slot). A kind with a sheet
// opens only when its blocks lie within 0..21 and match the kind's size;
// otherwise the refusal says why.
struct SystemDeviceSheet {
  int kind = -1;
  Refusal refusal;
};
SystemDeviceSheet SystemDeviceSheetOf(const SystemConfig& sys, int s);

// Phone numbers take only the characters their hint names: the auto-dialer's
// digits, 't'/'т' (wait for the tone) and 'p'/'п' (pause), at most 16; the
// others' digits and '+', at most 14; the GSM modem's USSD balance request
// digits, '+', '*' and '#', at most 12.
enum class PhoneKind { Dialer, Gsm, Ussd };
Refusal CheckPhoneNumber(std::string_view utf8, PhoneKind kind);
// True when the text packs to no digit at all (it counts as no number).
bool PhoneIsEmpty(std::string_view utf8, int fieldSize);

// The GSM modem's SIM PIN: exactly four decimal digits (first digit in the
// high nibble of byte 34) or nothing (stored 0000); shown masked like access codes.
struct ParsedPin {
  std::uint16_t value = 0;
  Refusal refusal;
};
ParsedPin ParseSimPin(std::string_view text);

// An RF transmitter's stored minutes as a list entry: an exact match, else the
// nearer neighbour (the upper one on a tie); below the first or above the last
// entry: the last entry.
int NearestEntry(int value, std::span<const int> entries);
inline constexpr int kSelvakTestMinutes[8] = {10, 30, 60, 360, 720, 1440, 2880, 10080};
inline constexpr int kSelvakPowerDelayMinutes[8] = {1, 2, 5, 10, 30, 60, 120, 240};

// The question when "Передавать дату/время" of an RF transmitter is checked.
extern const char* const kSendDateTimeQuestion;

// An IPv4 address field that does not hold four numbers 0..255 separated by dots.
Refusal AddressRefusal(std::string_view caption);

// What a page writes on OK whatever the user did, given the device's blocks
// and kind (class | subtype << 5): the auto-dialer's protocol loses bit 1 and,
// under "Тимар-Т", forces the information transfer to local partitions /
// device addresses; the RF transmitter's test period is stored as the shown
// (nearest) entry and its start codes lose bits 3 and 7; the GSM modem's
// event-class byte keeps bit 5 set; the Ethernet unit's byte 48 loses bits 4-7.
void FinishSystemDevicePage(std::span<std::uint8_t> blocks, int kind);
// "Принять" of the additional settings: the auto-dialer sets bit 5 of its
// event-class byte; the RF transmitter stores the power delay as the shown
// entry, both supervision bits of each pair and its event-transfer rows
// without bits 3, 6 and 7.
void FinishSystemDeviceDialog(std::span<std::uint8_t> blocks, int kind);

}  // namespace norvane
