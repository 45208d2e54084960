// norvane-cli events against norvane-sim on a pseudo-terminal: the full
// reading, polling for a while, and the filter of a settings file.
#include <gtest/gtest.h>

#include <memory>

#include "common/child_process.h"
#include "common/ops_test_support.h"
#include "model/scripted_ports.h"
#include "storage/settings.h"
#include "storage/system_file.h"

namespace norvane {
namespace {

// Each test gets a fresh populated system written to a file in the simulator's work area. The
// simulator is started with that file and the cli reads the same file, so both sides share one
// system code.
class EventsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without both binaries the end-to-end run cannot happen, so the test is skipped rather than
    // failed.
    if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-cli and norvane-sim are not built";
    auto sys = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*sys);
    // Only the high byte of the system code is kept. For a code 0x12AB, code_ is 0x12, and the
    // protocol lines are expected to start "Код:12 ".
    code_ = sys->systemCode.get() >> 8;
    ScriptedMessagePort quiet;
    ASSERT_EQ(WriteSystemFile(file_, *sys, quiet), kWriteSaved);
  }
  int Events(std::vector<std::string> args) {
    args.insert(args.begin(), {"events", file_});
    const int rc = e2e_.Cli(args);
    out_ = e2e_.output;
    return rc;
  }
  int Count(const std::string& text) const {
    int n = 0;
    // The search restarts one character past each hit, so overlapping occurrences are each
    // counted.
    for (std::size_t at = out_.find(text); at != std::string::npos; at = out_.find(text, at + 1)) ++n;
    return n;
  }

  // Must stay declared before file_: members are initialised in declaration order, and file_'s
  // initialiser calls e2e_.File.
  testing::CliOnSim e2e_{"norvane-events-e2e"};
  std::string file_ = e2e_.File("system.sts");
  int code_ = 0;
  std::string out_;
};

TEST_F(EventsCliTest, FullReadingPrintsTheRingAsProtocolLines) {
  // An alarm in partitions 1 and 2 of the coordinator, logged before we come.
  ASSERT_TRUE(e2e_.StartSim({"--system", file_, "--no-panel", "--event", "0:0x10:0x95:3:1"}));
  ASSERT_EQ(Events({"--all"}), 0) << out_;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "Код:%02x ", code_);
  // One alarm over two partitions is expected to give two lines, each carrying the system prefix.
  EXPECT_EQ(Count(std::string(prefix)), 2) << out_;
  EXPECT_EQ(Count("Охранная тревога "), 2) << out_;
  EXPECT_EQ(Count("РР:0\tРаздел:1\tАдрес:21"), 1) << out_;
  EXPECT_EQ(Count("РР:0\tРаздел:2\tАдрес:21"), 1) << out_;

  // The filter of a settings file that leaves out the alarms.
  ProgramSettings settings{};
  SetDefaults(settings);
  // 0xFFFD sets every bit of the mask except bit 1. With this mask the alarm lines are expected to
  // vanish from the filtered reading.
  settings.filterClasses.set(0xFFFD);
  ScriptedMessagePort quiet;
  const std::string settingsFile = e2e_.File("norvane.ini");
  ASSERT_EQ(Save(settings, quiet, settingsFile), 0);
  ASSERT_EQ(Events({"--all", "--filter", "--settings", settingsFile}), 0) << out_;
  EXPECT_EQ(Count("Охранная тревога"), 0) << out_;
}

// There are two --event entries, and only the second has an "@2000" suffix. Only the suffixed one
// is expected in the output, so records already in the ring when polling starts are not printed.
TEST_F(EventsCliTest, FollowPrintsOnlyWhatIsLoggedWhilePolling) {
  ASSERT_TRUE(e2e_.StartSim(
      {"--system", file_, "--no-panel", "--event", "0:0x10:0x95:1:1", "--event", "0:0x74:0x80:0:0@2000"}));
  ASSERT_EQ(Events({"--follow", "4"}), 0) << out_;
  EXPECT_EQ(Count("Попытка несанкционированного управления"), 1) << out_;
  EXPECT_EQ(Count("Охранная тревога"), 0) << out_;
}

TEST_F(EventsCliTest, FailuresAndArguments) {
  // With only the verb and the file, exit code 2 is expected, before any simulator is running.
  EXPECT_EQ(Events({}), 2);
  ASSERT_TRUE(e2e_.StartSim({"--system", file_, "--no-panel", "--fault", "never-answers"}));
  EXPECT_NE(Events({"--all"}), 0);
  EXPECT_NE(out_.find("Нет ответа от расширителя!"), std::string::npos) << out_;
}

TEST_F(EventsCliTest, FollowExitsZeroOnlyWhenItReadUpToTheWriteIndex) {
  // The unit falls silent while records keep coming.
  ASSERT_TRUE(e2e_.StartSim(
      {"--system", file_, "--no-panel", "--events-every", "100", "--fault", "never-answers:after=120"}));
  EXPECT_NE(Events({"--follow", "4"}), 0) << out_;
  EXPECT_NE(out_.find("norvane-cli: events:"), std::string::npos) << out_;
  e2e_.StopSim();
  // Records come faster than one a cycle: time runs out with some unread.
  ASSERT_TRUE(e2e_.StartSim({"--system", file_, "--no-panel", "--events-every", "5"}));
  EXPECT_NE(Events({"--follow", "2"}), 0) << out_;
  EXPECT_NE(out_.find("not read"), std::string::npos) << out_;
}

TEST_F(EventsCliTest, AnotherSystemsLogIsNotListed) {
  ASSERT_TRUE(e2e_.StartSim({"--system", file_, "--no-panel", "--event", "0:0x10:0x95:3:1"}));
  auto sys = std::make_unique<SystemConfig>();
  test::BuildPopulatedSystem(*sys);
  // XOR with 0x0100 flips the lowest bit of the high byte, so the other file's code differs from
  // the simulator's only there. The cli is expected to stop with exit 3 and list nothing from the
  // ring.
  sys->systemCode.set(static_cast<std::uint16_t>(sys->systemCode.get() ^ 0x0100));
  const std::string otherFile = e2e_.File("other.sts");
  ScriptedMessagePort quiet;
  ASSERT_EQ(WriteSystemFile(otherFile, *sys, quiet), kWriteSaved);
  const int rc = e2e_.Cli({"events", otherFile, "--all"});
  out_ = e2e_.output;
  EXPECT_EQ(rc, 3) << out_;
  EXPECT_NE(out_.find("Неверный код системы !"), std::string::npos) << out_;
  EXPECT_EQ(Count("Охранная тревога"), 0) << out_;
}

}  // namespace
}  // namespace norvane
