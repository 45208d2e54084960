// norvane-cli verify against norvane-sim on a pseudo-terminal: equal, one
// difference as JSON, and a comparison that cannot be made.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/child_process.h"
#include "common/ops_test_support.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "storage/system_file.h"

namespace norvane {
namespace {

// Fixture for the verify verb. It cuts the populated system down to the coordinator and saves it,
// so each test starts the simulator on a file whose contents the units already hold.
class VerifyEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-sim and norvane-cli are not built";
    // The coordinator alone: remote readings pause half a second between pieces.
    test::BuildPopulatedSystem(*sys);
    // A fixed seed makes the deletions repeatable from run to run.
    SystemRandom random(5);
    // Deletes expanders 5 down to 1, from the highest number down, leaving only expander 0.
    for (int n = 5; n >= 1; --n) DeleteExpander(*sys, n, random, {});
    sys->expander(0).setProgrammed(true);
    Save(file);
  }
  // Writes the current sys to a path. A failed write ends the calling test through the assertion.
  void Save(const std::string& path) {
    ScriptedMessagePort messages;
    ASSERT_EQ(WriteSystemFile(path, *sys, messages), kWriteSaved);
  }
  // run is declared before file because file's initializer calls run.File.
  testing::CliOnSim run{"verify"};
  std::string file = run.File("system.sts");
  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
};

TEST_F(VerifyEndToEnd, EqualThenOneDifferenceProgrammedThenNoUnit) {
  // The units hold what programming the file writes.
  ASSERT_TRUE(run.StartSim({"--system", file, "--no-panel"}));
  EXPECT_EQ(run.Cli({"verify", file, "--all"}), 0) << run.output;
  EXPECT_NE(run.output.find("совпадает с файлом"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Не сравниваются:"), std::string::npos);

  const int dev = test::FirstSlotOfType(*sys, 0, kTypeMagnetic);
  ASSERT_GT(dev, 0);
  // Moves the magnetic device to the next partition, wrapping 15 to 0, so the changed file differs
  // from the units in exactly one field.
  sys->slot(0, dev).setPartition((sys->slot(0, dev).partition() + 1) % 16);
  const std::string changed = run.File("changed.sts");
  Save(changed);
  EXPECT_EQ(run.Cli({"verify", changed, "--expander", "0", "--json"}), 1) << run.output;
  const std::string expected =
      "{\"expander\": 0, \"address\": " + std::to_string(dev) + ", \"field\": \"Раздел\"";
  EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
  // Searches for another "field" key after the expected entry. Finding none proves the JSON holds
  // a single difference.
  EXPECT_EQ(run.output.find("\"field\"", run.output.find(expected) + expected.size()), std::string::npos)
      << "exactly one difference";

  // Programming only the changes clears the difference.
  EXPECT_EQ(run.Cli({"program", changed, "--expander", "0", "--changes-only"}), 0) << run.output;
  EXPECT_EQ(run.Cli({"verify", changed, "--expander", "0", "--json"}), 0) << run.output;
  EXPECT_NE(run.output.find("[]"), std::string::npos) << run.output;

  run.StopSim();
  // With the simulator stopped there is no unit to compare against. The exit code is 2 or more,
  // and the "matches" text must be absent.
  EXPECT_GE(run.Cli({"verify", file, "--expander", "0"}), 2) << run.output;
  EXPECT_EQ(run.output.find("совпадает с файлом"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace norvane
