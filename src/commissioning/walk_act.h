#pragma once
// The handover act of commissioning ("Акт пуско-наладки"): the system, the
// span of the walk, the installer and the customer, every device with what
// the walk found (untested and weak ones marked), the weakest links and the
// signature lines. Built from the record and the walk alone, as HTML for the
// report machinery (print preview, PDF, HTML file). No access codes.
#include <string>
#include <vector>

#include "commissioning/walk_test.h"
#include "model/system_config.h"

namespace norvane {

struct WalkActInfo {
  std::string fileName;      // the system file, as shown
  std::string installer;     // "Монтажник"
  std::string customer;      // "Заказчик"
  std::string date;          // the date of the act, as shown
  std::int64_t endedAt = 0;  // the end of the span (the time the act is made); 0: the walk's last change
};

// The devices of the walk's weakest links, weakest first (at most `limit`).
std::vector<WalkDevice> WeakestLinks(const WalkTest& walk, const std::vector<WalkDevice>& devices, int limit);

std::string WalkActHtml(const SystemConfig& sys, const WalkTest& walk, const WalkActInfo& info);

}  // namespace norvane
