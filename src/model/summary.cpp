/*
 * Turns a SystemConfig into device counts and a predicted radio traffic figure, then formats them
 * as the summary text. ComputeSummary walks each present expander and its present slots and adds
 * up a transmission rate. FormatThreeDigits renders the traffic for SummaryText.
 */
#include "model/summary.h"

#include <charconv>
#include <cstdlib>

#include "model/catalogue.h"
#include "model/editing.h"

namespace norvane {
namespace {

// Seconds between transmissions by a 2-bit interval index.
constexpr double kPeriods[4] = {12.5, 32.5, 62.5, 122.5};

}  // namespace

SystemSummary ComputeSummary(const SystemConfig& sys) {
  SystemSummary s;
  double rate = 0;
  for (int n = 0; n < kExpanderCount; ++n) {
    const ExpanderConfig& e = sys.expander(n);
    if (!e.present()) continue;
    ++s.expanders;
    ++s.devices;
    // Expander 0 adds no report rate of its own. For example, reportInterval 0 on expander 1 adds
    // 1/12.5 = 0.08 transmissions per second.
    if (n != 0) rate += 1 / kPeriods[e.reportInterval()];
    // Expander 0 is scanned through slot 63, global slots included, while the others stop at
    // kLastLocalSlot.
    const int last = n == 0 ? kSlotsPerExpander - 1 : kLastLocalSlot;
    for (int a = 1; a <= last; ++a) {
      const DeviceSlot& slot = e.slots[a];
      if (!slot.present()) continue;
      ++s.devices;
      if (IsSecurityDetector(slot.type(), slot.typeFlags)) ++s.security;
      if (IsFireDetector(slot.type(), slot.typeFlags)) ++s.fire;
      const int interval = slot.controlInterval();
      // A key fob that sends no control signals, and the copies of a global
      // key fob, add no traffic.
      if (slot.type() == kTypeKeyFob && (interval == 3 || (n != 0 && IsGlobalDevice(slot, a)))) continue;
      rate += 1 / kPeriods[interval];
    }
  }
  // For example, a rate of 0.08 gives 1.6 × 0.08 = 0.128, and each radio control panel adds 2.1 ×
  // 0.2 = 0.42.
  double traffic = 1.6 * rate;
  int panels = 0;
  for (const SystemDeviceSlot& d : sys.systemDevices)
    if (d.occupied() && d.deviceClass() == kClassControlPanel) ++panels;
  s.devices += panels;
  traffic += 2.1 * 0.2 * panels;
  if (sys.increasedRange()) traffic *= 2;
  s.traffic = traffic;
  return s;
}

std::string FormatThreeDigits(double value) {
  if (value == 0) return "0.00";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 2);
  std::string text(buf, r.ptr);  // [-]d.dde[+-]xx
  std::string sign;
  if (text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  // These are the three significant digits. For example, 0.128 becomes "1.28e-01", giving digits
  // "128" and exponent -1, then "0.128"; 12.5 gives "12.5".
  const std::string digits = text.substr(0, 1) + text.substr(2, 2);
  const int exponent = std::atoi(text.c_str() + text.find('e') + 1);
  // Outside 1e-4 ≤ |v| < 1000 the exponent form is kept with at least two exponent digits, so 1234
  // gives "1.23e+03".
  if (exponent < -4 || exponent >= 3) {
    const int e = std::abs(exponent);
    return sign + digits.substr(0, 1) + "." + digits.substr(1) + "e" + (exponent < 0 ? "-" : "+") +
           (e < 10 ? "0" : "") + std::to_string(e);
  }
  if (exponent >= 0)
    return sign + digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
           digits.substr(static_cast<std::size_t>(exponent) + 1);
  return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
}

std::string SummaryText(const SystemSummary& s) {
  return "Всего устройств: " + std::to_string(s.devices) +
         " \r\nРасширителей: " + std::to_string(s.expanders) +
         " \r\nОхранных извещ.: " + std::to_string(s.security) +
         " \r\nПожарных извещ.: " + std::to_string(s.fire) +
         " \r\n________________\r\nПрогнозир. трафик: " + FormatThreeDigits(s.traffic) + " %";
}

}  // namespace norvane
