// norvane-cli report: HTML, CSV and PDF of a system file, as the built program
// writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/child_process.h"
#include "model/scripted_ports.h"
#include "model/system_report.h"
#include "common/ops_test_support.h"
#include "storage/system_file.h"

namespace norvane {
namespace {

TEST(ReportVerb, WritesHtmlCsvAndPdf) {
  if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-cli is not built";
  testing::TempDir dir("report");
  auto sys = std::make_unique<SystemConfig>();
  test::BuildPopulatedSystem(*sys);
  const std::string file = dir.File("system.sts");
  ScriptedMessagePort messages;
  ASSERT_EQ(WriteSystemFile(file, *sys, messages), kWriteSaved);

  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), testing::BuiltProgram("norvane-cli").string());
    return testing::WaitForExit(testing::Spawn(args, dir.path() / "cli.log"));
  };
  ASSERT_EQ(run({"report", file, "-o", dir.File("r.html")}), 0) << testing::ReadText(dir.path() / "cli.log");
  const std::string html = testing::ReadText(dir.File("r.html"));
  EXPECT_NE(html.find("<h1>Отчёт о конфигурации радиосистемы</h1>"), std::string::npos);
  EXPECT_NE(html.find("system.sts"), std::string::npos);

  ASSERT_EQ(run({"report", file, "--format", "csv", "-o", dir.File("r.csv")}), 0);
  const std::string csv = testing::ReadText(dir.File("r.csv"));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), static_cast<long>(ReportDevices(*sys).size()) + 1);

  ASSERT_EQ(run({"report", file, "--format", "pdf", "-o", dir.File("r.pdf")}), 0)
      << testing::ReadText(dir.path() / "cli.log");
  EXPECT_EQ(testing::ReadText(dir.File("r.pdf")).rfind("%PDF-", 0), 0u);

  EXPECT_EQ(run({"report", file, "--format", "doc"}), 2);
  EXPECT_EQ(run({"report", file, "--format", "pdf"}), 2) << "a PDF needs -o";
}

}  // namespace
}  // namespace norvane
