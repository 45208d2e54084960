#pragma once
// The configuration report of a system, for the installer to hand over: the
// system code, band and channel, the tree of expanders, and for each expander
// its partitions, relays, users (names only), devices and the system devices,
// with what is not yet written to the network, the date and the file name.
//
// Access codes and user codes are never part of it. Texts from the record
// (names, comments) are escaped for HTML and quoted for CSV.
#include <string>
#include <vector>

#include "model/system_config.h"

namespace norvane {

struct ReportInfo {
  std::string fileName;  // shown as given
  std::string date;      // shown as given ("15.12.2026 09:30")
};

// One device row of the report.
struct ReportDevice {
  int expander = 0;
  int address = 0;
  std::string expanderName;  // "КР (ЛОДМ 0)", "ГАРТ 3"
  std::string place;         // "1.2.0.0.0:5"
  std::string name;          // "ИК"
  std::string type;          // the description of the device list
  int partition = 0;         // 1..16
  std::string partitionName;
  bool global = false;
  std::string comment;
  std::string programmed;  // "записано", "не записано", "не записано (радио)"
};

// Every device of the system: the expanders in tree order, the devices in
// address order (a global device once, on the coordinator).
std::vector<ReportDevice> ReportDevices(const SystemConfig& sys);

// The whole report as an HTML document (UTF-8), for the print preview, PDF and HTML files.
std::string SystemReportHtml(const SystemConfig& sys, const ReportInfo& info);

// One row per device, with a header row, comma-separated, CRLF line ends.
std::string SystemReportCsv(const SystemConfig& sys);

// A field as CSV: quoted when it holds a comma, a quote or a line break, and
// with an apostrophe before a text a spreadsheet would take for a formula.
std::string CsvText(std::string s);

}  // namespace norvane
