// The hardware verbs of norvane-cli end to end against norvane-sim on a
// pseudo-terminal: the system-device verbs and the dump, and what the system
// file keeps when an operation fails after a unit took a change (a new access
// code, the clearing's reset to the factory code).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/ops_test_support.h"
#include "model/catalogue.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "ops/operation.h"
#include "storage/system_file.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

class HardwareVerbsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-cli and norvane-sim are not built";
    sys = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*sys);
  }

  // Writes the record into the file and starts norvane-sim from it, with the
  // coordinator on the line and the extra arguments (faults).
  void Start(std::vector<std::string> extra = {}) {
    Write(*sys);
    std::vector<std::string> args = {"--system", file, "--line", "0", "--no-panel"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(e2e.StartSim(args)) << "norvane-sim did not start";
  }
  int Cli(std::vector<std::string> args) {
    const int code = e2e.Cli(std::move(args));
    err = e2e.output;
    return code;
  }
  std::unique_ptr<SystemConfig> ReadBack() {
    auto record = std::make_unique<SystemConfig>();
    ScriptedMessagePort quiet;
    SystemRandom random;
    EXPECT_TRUE(ReadSystemFile(file, *record, quiet, random, NewSystemOptions{}).loaded());
    return record;
  }
  void Write(SystemConfig& record) {
    ScriptedMessagePort quiet;
    ASSERT_EQ(WriteSystemFile(file, record, quiet), kWriteSaved);
  }
  bool Said(const std::string& fragment) const { return err.find(fragment) != std::string::npos; }

  testing::CliOnSim e2e{"norvane-hw-verbs"};
  std::string file = e2e.File("system.sts");
  std::unique_ptr<SystemConfig> sys;
  std::string err;
};

TEST_F(HardwareVerbsTest, SystemDevicesAndTheDump) {
  Start();
  ASSERT_EQ(Cli({"program-sysdev", file, "--slot", "1"}), 0) << err;
  EXPECT_TRUE(Said("Программирование свойств прошло успешно!")) << err;
  ASSERT_EQ(Cli({"delete-sysdev", file, "--slot", "1"}), 0) << err;
  EXPECT_TRUE(Said("Удаление прошло успешно!")) << err;
  EXPECT_FALSE(ReadBack()->systemDevices[1].occupied());

  const std::string dump = e2e.File("dump.txt");
  ASSERT_EQ(Cli({"dump", "--out", dump}), 0) << err;
  EXPECT_EQ(testing::ReadText(dump).rfind("ROM:\n6000: ", 0), 0u);
}

// An operation that fails after the unit took a change: the file keeps what
// the unit now has, and standard error says so.
TEST_F(HardwareVerbsTest, FailureAfterAChangeTheUnitTookIsSaved) {
  struct Case {
    const char* name;
    std::vector<std::string> verb;
    std::string fault;      // what the simulated coordinator does wrong
    bool codeChange;        // a change of the coordinator's code is pending
    bool factoryCodeAfter;  // the file ends with the factory code
  } cases[] = {
      {"programming after a code change",
       {"program", "--expander", "0"},
       "never-answers:command=3,after=5",
       true,
       false},
      {"reading back after a code change",
       {"read", "--expander", "0"},
       "never-answers:command=1,after=3,count=10",
       true,
       false},
      {"clearing after the code reset",
       {"clear", "--expander", "0", "--yes"},
       "never-answers:command=8",
       false,
       true},
  };
  const AccessCode newCode{0x24, 0x68, sys->expander(0).accessCode[2], sys->expander(0).accessCode[3]};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e.StopSim();
    sys = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*sys);
    sys->expander(0).accessCode[0] = 0x13;  // a code of its own, so that a reset shows
    sys->expander(0).accessCode[1] = 0x57;
    if (c.codeChange) {
      std::memcpy(sys->expander(0).newAccessCode, newCode.data(), 4);
      sys->expander(0).setCodeChangePending(true);
    }
    Start({"--fault", c.fault});
    std::vector<std::string> args = c.verb;
    args.insert(args.begin() + 1, file);
    EXPECT_EQ(Cli(args), 1) << err;
    EXPECT_TRUE(Said("the operation failed")) << err;
    EXPECT_TRUE(Said("they are saved so that the file matches the units")) << err;

    const auto after = ReadBack();
    const ExpanderConfig& e = after->expander(0);
    EXPECT_FALSE(e.codeChangePending());
    const AccessCode expected = c.factoryCodeAfter ? FactoryAccessCode() : newCode;
    EXPECT_EQ(std::memcmp(e.accessCode, expected.data(), 4), 0);
    if (!c.factoryCodeAfter) {
      // The next operation logs in with the code the file now has.
      EXPECT_EQ(Cli({"read", file, "--expander", "0"}), 0) << err;
      EXPECT_FALSE(Said("Неверный код доступа!")) << err;
    }
  }
}

// Every verb that logs in with the file's code delivers a pending change of
// it; the file must keep what the unit took, or the next run is refused with
// "Неверный код доступа!".
TEST_F(HardwareVerbsTest, NextRunLogsInAfterAnyVerbDeliveredAPendingCodeChange) {
  const int p = sys->slot(0, test::FirstSlotOfType(*sys, 0, kTypeInfrared)).partition();
  const std::string partition = std::to_string(p);
  const std::string device = std::to_string(test::FirstSlotOfType(*sys, 0, kTypeInfrared));
  const std::vector<std::vector<std::string>> verbs = {
      {"state", "--devices", std::to_string(p + 1)},
      {"state"},
      {"control", "--kind", std::to_string(kOpReadExpanderState), "--expander", "0", "--parameter",
       partition},
      {"program", "--expander", "0"},
      {"read", "--expander", "0"},
      {"verify", "--expander", "0"},
      {"restart", "--expander", "0"},
      {"program-device", "--expander", "0", "--device", device, "--yes"},
      {"program-sysdev", "--slot", "1"},
  };
  const AccessCode newCode{0x24, 0x68, 0x35, 0x79};
  for (const std::vector<std::string>& verb : verbs) {
    std::string name;
    for (const std::string& w : verb) name += w + " ";
    SCOPED_TRACE(name);
    e2e.StopSim();
    sys = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*sys);
    std::memcpy(sys->expander(0).newAccessCode, newCode.data(), 4);
    sys->expander(0).setCodeChangePending(true);
    Start();
    std::vector<std::string> args = verb;
    args.insert(args.begin() + 1, file);
    const int first = Cli(args);
    if (verb[0] != "verify") EXPECT_EQ(first, 0) << err;
    EXPECT_FALSE(Said("Неверный код доступа!")) << err;
    // The next run logs in with the code the file has now.
    EXPECT_EQ(Cli({"read", file, "--expander", "0"}), 0) << err;
    EXPECT_FALSE(Said("Неверный код доступа!")) << err;
    EXPECT_EQ(std::memcmp(ReadBack()->expander(0).accessCode, newCode.data(), 4), 0);
  }
}

// Collecting the network stops at an expander it cannot read: the file keeps
// the code the coordinator took on the way, and nothing that was read.
TEST_F(HardwareVerbsTest, FailedCollectionKeepsOnlyTheNewCode) {
  sys->expander(0).newAccessCode[0] = 0x24;
  sys->expander(0).newAccessCode[1] = 0x68;
  sys->expander(0).setCodeChangePending(true);
  Start({"--off-air", "1"});
  const auto before = ReadBack();
  EXPECT_EQ(Cli({"read", file, "--all"}), 1) << err;
  EXPECT_TRUE(Said("Расширитель 1 не находится на связи")) << err;
  EXPECT_TRUE(Said("the file keeps it (and nothing that was read)")) << err;
  const auto after = ReadBack();
  EXPECT_EQ(after->expander(0).accessCode[0], 0x24);
  EXPECT_EQ(after->expander(0).accessCode[1], 0x68);
  EXPECT_FALSE(after->expander(0).codeChangePending());
  // Apart from the code, the file is as it was.
  std::memcpy(after->expander(0).accessCode, before->expander(0).accessCode, 4);
  after->expander(0).setCodeChangePending(true);
  after->setSaved(before->saved());
  EXPECT_EQ(std::memcmp(after.get(), before.get(), sizeof(SystemConfig)), 0);
}

// A failure that changed nothing leaves the file as it was.
TEST_F(HardwareVerbsTest, FailureWithoutAChangeLeavesTheFile) {
  Start({"--fault", "never-answers:command=3,after=1"});
  const auto written = fs::last_write_time(file);
  const auto before = ReadBack();
  EXPECT_EQ(Cli({"program-sysdev", file, "--slot", "1"}), 1) << err;
  EXPECT_TRUE(Said("the operation failed")) << err;
  EXPECT_FALSE(Said("they are saved")) << err;
  EXPECT_EQ(fs::last_write_time(file), written);
}

}  // namespace
}  // namespace norvane
