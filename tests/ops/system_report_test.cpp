// The configuration report of a populated system: every expander and device
// listed, codes never shown, texts of the record escaped.
#include "model/system_report.h"

#include <gtest/gtest.h>

#include <memory>

#include "model/text_codec.h"
#include "model/topology.h"
#include "common/ops_test_support.h"

namespace norvane {
namespace {

// Fixture for the report tests. Every expander in kPopulatedExpanders is overwritten with codes
// the report must never print. The record's texts carry markup, quotes and a leading '=' so the
// escaping can be checked.
class SystemReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::BuildPopulatedSystem(*sys);
    // Codes with digits that nothing else in the report shows.
    for (int n : test::kPopulatedExpanders) {
      sys->expander(n).setProgrammed(true);
      for (User& u : sys->expander(n).users)
        if (u.code.get() != 0xFFFF) u.code.set(0x9731);
      sys->expander(n).accessCode[0] = 0x86;
      sys->expander(n).accessCode[1] = 0x42;
    }
    // Every global partition code gets the same two bytes, so one searched string covers all of
    // them.
    for (auto& g : sys->globalPartitionCodes) {
      g[0] = 0x57;
      g[1] = 0x39;
    }
    // Comments are written with width 32 and the user name with 16. The first text needs HTML
    // escaping of angle brackets, ampersand and double quotes; the second starts a CSV cell with
    // '='.
    WriteTextField(sys->comment(1, 1), 32, "<b>склад</b> & \"двор\"");
    WriteTextField(sys->comment(1, 2), 32, "=HYPERLINK(\"x\")");
    WriteTextField(sys->userName(1, 0), 16, "Иванов");
  }
  // Built in the member initializer, so SetUp can dereference it before any test body runs.
  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
  // File name and timestamp that the HTML output must show, as the first test checks.
  ReportInfo info{"объект.sts", "15.12.2026 09:30"};
};

TEST_F(SystemReportTest, ListsEveryExpanderAndDeviceAndNoCode) {
  const std::string html = SystemReportHtml(*sys, info);
  const std::string csv = SystemReportCsv(*sys);
  int devices = 0;
  // Absent expanders are skipped, so `devices` counts only devices on present expanders.
  for (int n = 0; n < kExpanderCount; ++n) {
    const ExpanderConfig& e = sys->expander(n);
    if (!e.present()) continue;
    EXPECT_NE(html.find(FormatAddress(e.treeAddress())), std::string::npos) << n;
    // Address 0 is never scanned. Expander 0 is checked for addresses 1..63 and every other
    // expander for 1..47.
    for (int a = 1; a < (n == 0 ? 64 : 48); ++a) {
      if (!e.slots[a].present()) continue;
      ++devices;
      const std::string place = FormatDeviceAddress(e.treeAddress(), a);
      // In HTML the address must open a table row. In CSV it must sit between two commas, so it is
      // neither the first nor the last field.
      EXPECT_NE(html.find("<tr><td>" + place + "</td>"), std::string::npos) << place;
      EXPECT_NE(csv.find("," + place + ","), std::string::npos) << place;
    }
  }
  // ReportDevices must list exactly the devices found by the scan above.
  EXPECT_EQ(static_cast<int>(ReportDevices(*sys).size()), devices);
  // One line per device plus one more: for 12 devices the CSV holds 13 newlines.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), devices + 1);
  // The hex digits of the user code, the access code bytes and the global partition code bytes
  // written in SetUp must appear in neither output.
  for (const char* code : {"9731", "8642", "5739"}) {
    EXPECT_EQ(html.find(code), std::string::npos) << code;
    EXPECT_EQ(csv.find(code), std::string::npos) << code;
  }
  EXPECT_NE(html.find("4B1D"), std::string::npos) << "the system code";
  EXPECT_NE(html.find("объект.sts"), std::string::npos);
  EXPECT_NE(html.find("15.12.2026 09:30"), std::string::npos);
  EXPECT_NE(html.find("Иванов"), std::string::npos);
}

TEST_F(SystemReportTest, TextsOfTheRecordAreEscaped) {
  const std::string html = SystemReportHtml(*sys, info);
  // The raw tag must not survive into the HTML.
  EXPECT_EQ(html.find("<b>склад"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;склад&lt;/b&gt; &amp; &quot;двор&quot;"), std::string::npos);
  const std::string csv = SystemReportCsv(*sys);
  // In CSV the text stays raw but the cell is quoted, with each inner double quote doubled.
  EXPECT_NE(csv.find(",\"<b>склад</b> & \"\"двор\"\"\","), std::string::npos) << csv.substr(0, 400);
  // A cell starting with '=' gets an apostrophe inside its quotes, so a spreadsheet shows it as
  // text and does not evaluate it.
  EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << "no formula";
}

TEST_F(SystemReportTest, MarksWhatIsNotWritten) {
  // Expander 2 and device 3 of expander 1 are marked as not written, and the device is also marked
  // radio pending. The HTML must show a notice for each, including the device's address.
  sys->expander(2).setNotProgrammed(true);
  sys->slot(1, 3).setNotProgrammed(true);
  sys->slot(1, 3).setRadioPending(true);
  const std::string html = SystemReportHtml(*sys, info);
  EXPECT_NE(html.find("ГАРТ 2: изменения не записаны"), std::string::npos);
  EXPECT_NE(html.find(", адрес 3 ("), std::string::npos);
  EXPECT_NE(html.find("не записано (радио)"), std::string::npos);
}

}  // namespace
}  // namespace norvane
