// norvane-cli rssi-report against a system file and a signal-level log
// written by hand, with the settings' period and file name.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/cli.h"
#include "common/test_files.h"
#include "quality/quality_test_support.h"
#include "quality/rssi_log.h"
#include "storage/settings.h"
#include "storage/system_file.h"

namespace norvane::cli {
namespace {

struct Result {
  int code;
  std::string out;
  std::string err;
};

// Calls cli::Run in this process with no standard input and captures both streams.
Result RunCli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = Run(args, out, err);
  return {code, out.str(), err.str()};
}

// Each rig writes a small quality system, settings with a 60-second sampling period, and a
// hand-made log with two channels.
struct ReportRig {
  testing::TempDir dir;
  std::string system = dir.File("site.sts");
  std::string settings = dir.File("norvane.ini");
  ReportRig() {
    auto sys = testing::SmallQualitySystem();
    ScriptedMessagePort quiet;
    EXPECT_EQ(WriteSystemFile(system, *sys, quiet), kWriteSaved);
    ProgramSettings s{};
    SetDefaults(s);
    // Thirty samples at this period give "every 60 s" and 30 × 60 = 1800 s, shown as 30 min 00 s.
    s.rssiPeriod.set(60);
    Save(s, quiet, settings);
    // Device 3 of the coordinator fades, device 40 of expander 1 is steady.
    testing::HandChannel weak{DeviceChannel(0, 3), 30, 30, {}};
    testing::HandChannel steady{DeviceChannel(1, 40), 30, 30, {}};
    // k runs from 0 to 29: the weak channel reads 3 for k from 10 to 19 and 25 otherwise, and the
    // steady channel always reads 30.
    for (int k = 0; k < 30; ++k) {
      weak.places.push_back({k, static_cast<std::uint8_t>(k >= 10 && k < 20 ? 3 : 25)});
      steady.places.push_back({k, 30});
    }
    // The run without --log finds this file by itself; renaming it below makes the same run fail.
    testing::WriteHandLog(dir.path() / "RSSI_LOG_3A.dat", kRssiLogSize, {weak, steady});
  }
};

TEST(RssiReportVerb, ReportsEveryUnitWithSamplesAndNamesTheWeakOne) {
  ReportRig r;
  const Result res = RunCli({"rssi-report", r.system, "--settings", r.settings});
  ASSERT_EQ(res.code, 0) << res.err;
  EXPECT_NE(res.out.find("\"Окно кухни\"\n  samples: 30 over 30 min 00 s (every 60 s)\n"), std::string::npos)
      << res.out;
  EXPECT_NE(res.out.find("РР 1, адрес 40,"), std::string::npos);
  EXPECT_NE(res.out.find("weakest unit: РР 0, адрес 3,"), std::string::npos);
  // Device 5 has no samples, so the report leaves it out.
  EXPECT_EQ(res.out.find("адрес 5,"), std::string::npos);  // no samples

  const Result csv = RunCli({"rssi-report", r.system, "--settings", r.settings, "--csv", "--unit", "1:40"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  // One unit in CSV gives exactly two newline-ended lines.
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 2) << csv.out;
  EXPECT_NE(csv.out.find("\n1,40,"), std::string::npos);

  // The newest ten samples only: the fade is older than that.
  const Result last =
      RunCli({"rssi-report", r.system, "--settings", r.settings, "--unit", "0", "--last", "10"});
  // The newest ten samples of unit 0:3 are those where k runs from 20 to 29, all at 25, so the
  // fade's 3 is excluded and the minimum comes from 25.
  EXPECT_NE(last.out.find("level: min 37.5 dB"), std::string::npos) << last.out;

  // Another log file named on the command line.
  std::filesystem::rename(r.dir.path() / "RSSI_LOG_3A.dat", r.dir.path() / "copy.dat");
  // With the default log gone, the run exits 1.
  EXPECT_EQ(RunCli({"rssi-report", r.system, "--settings", r.settings}).code, 1);
  EXPECT_EQ(RunCli({"rssi-report", r.system, "--settings", r.settings, "--log", r.dir.File("copy.dat")}).code,
            0);
}

TEST(RssiReportVerb, AFileShorterThanALogIsRefused) {
  ReportRig r;
  const auto log = r.dir.path() / "RSSI_LOG_3A.dat";
  // Empty, 8192 bytes, one byte short and one byte over all fail: only a file of exactly
  // kRssiLogSize is accepted.
  for (std::uintmax_t size : {std::uintmax_t{0}, std::uintmax_t{8192}, kRssiLogSize - 1, kRssiLogSize + 1}) {
    std::filesystem::resize_file(log, size);
    const Result res = RunCli({"rssi-report", r.system, "--settings", r.settings});
    EXPECT_EQ(res.code, 1) << size << "\n" << res.out;
    // A refused log leaves standard output empty; the reason goes only to standard error.
    EXPECT_TRUE(res.out.empty()) << size << "\n" << res.out;
    EXPECT_NE(res.err.find("not a signal-level log"), std::string::npos) << res.err;
  }
}

TEST(RssiReportVerb, RefusesBadArguments) {
  ReportRig r;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"rssi-report"},
                                             {"rssi-report", r.system, "--unit", "16"},
                                             {"rssi-report", r.system, "--unit", "1:64"},
                                             {"rssi-report", r.system, "--unit", "x"},
                                             {"rssi-report", r.system, "--last", "0"},
                                             {"rssi-report", r.system, "--last", "8188"}}) {
    // Each bad argument list exits 2 and prints a reason.
    const Result res = RunCli(args);
    EXPECT_EQ(res.code, 2) << args.back();
    EXPECT_FALSE(res.err.empty());
  }
  // A missing system file is a run failure, exit 1, not an argument error.
  const Result missing = RunCli({"rssi-report", r.dir.File("none.sts"), "--settings", r.settings});
  EXPECT_EQ(missing.code, 1);
}

}  // namespace
}  // namespace norvane::cli
