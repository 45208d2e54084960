#pragma once
// The summary box of the configuration page: device counts and the predicted
// radio traffic, and its text. The numbers are formatted without the user's
// locale ("0.128", never "0,128").
#include <string>

#include "model/system_config.h"

namespace norvane {

struct SystemSummary {
  int devices = 0;  // expanders, their devices and the radio control panels
  int expanders = 0;
  int security = 0;    // security detectors
  int fire = 0;        // fire detectors
  double traffic = 0;  // predicted radio traffic, per cent
};

SystemSummary ComputeSummary(const SystemConfig& sys);

// "Всего устройств: %d \r\n...Прогнозир. трафик: %#.3g %"
std::string SummaryText(const SystemSummary& summary);

// printf's "%#.3g" in the C locale: three significant digits, trailing zeros
// and the decimal point kept.
std::string FormatThreeDigits(double value);

}  // namespace norvane
