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

}  // namespace norvane
