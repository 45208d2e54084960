// norvane-cli report: HTML, CSV and PDF of a system file, as the built program
// writes them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/child_process.h"
#include "common/ops_test_support.h"
#include "model/scripted_ports.h"
#include "model/system_report.h"
#include "storage/system_file.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

// Writes a populated system to a file, then runs the built norvane-cli as a child process once per
// output format and checks each exit code and the start of each output file.
TEST(ReportVerb, WritesHtmlCsvAndPdf) {
  // The runs below spawn the built program, so without it the test cannot run at all.
  if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-cli is not built";
  testing::TempDir dir("report");
  auto sys = std::make_unique<SystemConfig>();
  test::BuildPopulatedSystem(*sys);
  const std::string file = dir.File("system.sts");
  ScriptedMessagePort messages;
  ASSERT_EQ(WriteSystemFile(file, *sys, messages), kWriteSaved);

  // Puts the program's path in front so that the arguments form a full argv; each run's output
  // goes to cli.log in the folder, and the lambda returns the exit code.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), testing::BuiltProgram("norvane-cli").string());
    return testing::WaitForExit(testing::Spawn(args, dir.path() / "cli.log"));
  };
  // The log is read and printed only when the assertion fails.
  ASSERT_EQ(run({"report", file, "-o", dir.File("r.html")}), 0) << testing::ReadText(dir.path() / "cli.log");
  const std::string html = testing::ReadText(dir.File("r.html"));
  EXPECT_NE(html.find("<h1>Отчёт о конфигурации радиосистемы</h1>"), std::string::npos);
  // The report names the system file it was made from.
  EXPECT_NE(html.find("system.sts"), std::string::npos);

  ASSERT_EQ(run({"report", file, "--format", "csv", "-o", dir.File("r.csv")}), 0);
  const std::string csv = testing::ReadText(dir.File("r.csv"));
  // The CSV has one more line than ReportDevices returns devices; for example, 12 devices give 13
  // newlines.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), static_cast<long>(ReportDevices(*sys).size()) + 1);

  ASSERT_EQ(run({"report", file, "--format", "pdf", "-o", dir.File("r.pdf")}), 0)
      << testing::ReadText(dir.path() / "cli.log");
  // rfind with position 0 yields 0 only when the text begins with the prefix, so this checks that
  // the file starts with the PDF signature.
  EXPECT_EQ(testing::ReadText(dir.File("r.pdf")).rfind("%PDF-", 0), 0u);

  // An unknown format exits 2, the same code as the usage error of a PDF with no output path.
  EXPECT_EQ(run({"report", file, "--format", "doc"}), 2);
  EXPECT_EQ(run({"report", file, "--format", "pdf"}), 2) << "a PDF needs -o";
}

// A system file in a temporary folder and norvane-cli run on it.
struct ReportRig {
  // The folder is declared before file, so it is built first, because member initialisers run in
  // declaration order and file is taken from it.
  testing::TempDir dir{"report"};
  std::string file = dir.File("system.sts");
  // A constructor cannot return early, so a failed write is recorded with EXPECT and the test
  // continues.
  ReportRig() {
    auto sys = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*sys);
    ScriptedMessagePort messages;
    EXPECT_EQ(WriteSystemFile(file, *sys, messages), kWriteSaved);
  }
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), testing::BuiltProgram("norvane-cli").string());
    return testing::WaitForExit(testing::Spawn(args, dir.path() / "cli.log"));
  }
  // Reads back what the spawned runs wrote to cli.log.
  std::string Log() { return testing::ReadText(dir.path() / "cli.log"); }
};

TEST(ReportVerb, NeverWritesOverTheSystemFileOrAnyNodeThatIsNoFile) {
  if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-cli is not built";
  // `report F --format csv -o F` replaced the system file, its codes and marks
  // with it, and exited 0; a pipe or device took a plain file's place.
  struct Case {
    const char* name;
    std::string out;  // in the rig's folder
    std::string format;
    int exit;
    const char* message;
  };
  // A refused output that would replace a system file exits 2; a FIFO exits 1. The other.STS case
  // names a file that does not exist, and the loop checks that it is not created.
  const Case cases[] = {
      {"the input itself", "system.sts", "csv", 2, "would replace a system file"},
      {"the input, pdf", "system.sts", "pdf", 2, "would replace a system file"},
      {"another system file", "other.STS", "html", 2, "would replace a system file"},
      {"a hard link to the input", "hard.csv", "csv", 2, "would replace a system file"},
      {"a symbolic link to the input", "soft.html", "html", 2, "would replace a system file"},
      {"a pipe", "pipe.csv", "csv", 1, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportRig rig;
    const fs::path folder = rig.dir.path();
    // A hard link shares the input's inode, so comparing paths alone would not show that it is the
    // input.
    ASSERT_EQ(::link(rig.file.c_str(), (folder / "hard.csv").c_str()), 0);
    // The relative target resolves against the link's own folder, so soft.html points at
    // system.sts beside it.
    fs::create_symlink("system.sts", folder / "soft.html");
    // A plain open of a FIFO for writing waits for a reader, so the run must refuse it before
    // opening.
    ASSERT_EQ(::mkfifo((folder / "pipe.csv").c_str(), 0600), 0);
    // The input's bytes are taken before the run and compared afterwards.
    const std::vector<std::uint8_t> before = testing::ReadAll(rig.file);
    EXPECT_EQ(rig.Run({"report", rig.file, "--format", c.format, "-o", (folder / c.out).string()}), c.exit);
    EXPECT_NE(rig.Log().find(c.message), std::string::npos) << rig.Log();
    EXPECT_EQ(testing::ReadAll(rig.file), before);
    // The FIFO must still be a FIFO and not a regular file put in its place.
    EXPECT_TRUE(fs::is_fifo(folder / "pipe.csv"));
    EXPECT_FALSE(fs::exists(folder / "other.STS"));
  }
}

TEST(ReportVerb, PdfIsWrittenWhateverDisplayPlatformTheEnvironmentNames) {
  if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-cli is not built";
  // Over ssh QT_QPA_PLATFORM may name xcb without a display, or be empty: the
  // batch writer shows nothing and must not abort with the platform.
  const char* saved = std::getenv("QT_QPA_PLATFORM");
  // The value is copied, because a later setenv of the same name may overwrite the memory that
  // getenv returned.
  const std::string old = saved ? saved : "";
  const char* display = std::getenv("DISPLAY");
  const std::string oldDisplay = display ? display : "";
  ::unsetenv("DISPLAY");
  for (const char* platform : {"xcb", "", "no-such-platform"}) {
    SCOPED_TRACE(platform);
    ::setenv("QT_QPA_PLATFORM", platform, 1);
    ReportRig rig;
    // Every platform value, including an empty one, must still produce a PDF and exit 0.
    EXPECT_EQ(rig.Run({"report", rig.file, "--format", "pdf", "-o", rig.dir.File("r.pdf")}), 0) << rig.Log();
    EXPECT_EQ(testing::ReadText(rig.dir.File("r.pdf")).rfind("%PDF-", 0), 0u);
  }
  // A variable that was set but empty counts as set here, because saved is non-null.
  if (saved)
    ::setenv("QT_QPA_PLATFORM", old.c_str(), 1);
  else
    ::unsetenv("QT_QPA_PLATFORM");
  // DISPLAY is restored only if it existed; otherwise it stays unset.
  if (display) ::setenv("DISPLAY", oldDisplay.c_str(), 1);
}

}  // namespace
}  // namespace norvane
