// norvane-cli state against norvane-sim on a pseudo-terminal: the partition
// states the coordinator reports, the groups, and a partition's device states.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/ops_test_support.h"
#include "model/catalogue.h"
#include "model/scripted_ports.h"
#include "storage/system_file.h"

namespace norvane {
namespace {

// Fixture for the state verb. SetUp skips the test when either binary is missing, then writes a
// populated configuration to file_, which both the simulator and the CLI read. Each test starts
// the simulator itself, because the events and faults differ from test to test.
class StateCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP here skips the whole test body, so a build without the binaries shows skipped
    // tests rather than failures.
    if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-cli and norvane-sim are not built";
    sys_ = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*sys_);
    ScriptedMessagePort quiet;
    // An assertion failure inside SetUp stops setup at this point, so no test runs against a file
    // that was never written.
    ASSERT_EQ(WriteSystemFile(file_, *sys_, quiet), kWriteSaved);
  }
  int State(std::vector<std::string> args) {
    args.insert(args.begin(), {"state", file_});
    const int rc = e2e_.Cli(args);
    out_ = e2e_.output;
    return rc;
  }
  // Plain substring search: the tests check fragments of the output, not whole lines or their
  // order.
  bool Has(const std::string& text) const { return out_.find(text) != std::string::npos; }

  // e2e_ is declared before file_ because file_'s initializer calls e2e_.File. Members are built
  // in declaration order, so swapping the two would call into an object not yet constructed.
  testing::CliOnSim e2e_{"norvane-state-e2e"};
  std::string file_ = e2e_.File("system.sts");
  std::unique_ptr<SystemConfig> sys_;
  std::string out_;
};

TEST_F(StateCliTest, ArmedPartitionAlarmedDeviceAndGroups) {
  // A detector of the coordinator and its partition.
  const int a = test::FirstSlotOfType(*sys_, 0, kTypeInfrared);
  ASSERT_GT(a, 0);
  const int p = sys_->slot(0, a).partition();
  // One bit per partition within a byte. For example, p = 10 gives 1 << 2 = "4", and the 0x40 bit
  // added to the address byte below marks partitions 8 and up.
  const std::string mask = std::to_string(1 << (p & 7));
  // Armed, then the detector's alarm (a zone alarm of an armed partition).
  ASSERT_TRUE(
      e2e_.StartSim({"--system", file_, "--no-panel", "--event",
                     "0:0x00:" + std::to_string(0x81 | (p >= 8 ? 0x40 : 0)) + ":" + mask + ":0", "--event",
                     "0:0x10:" + std::to_string(0x80 | (p >= 8 ? 0x40 : 0) | a) + ":" + mask + ":1@1"}));
  // Partitions print one-based, so internal partition p is asked for and shown as p + 1.
  ASSERT_EQ(State({"--devices", std::to_string(p + 1)}), 0) << out_;
  EXPECT_TRUE(Has("Норма.  Подключен к РР 0")) << out_;
  EXPECT_TRUE(Has(" Связь - норма ")) << out_;
  EXPECT_TRUE(Has("  Раздел " + std::to_string(p + 1))) << out_;
  EXPECT_TRUE(Has(": Тревога\n")) << out_;
  // The text form shows all eight group markers even though the JSON form below reports an empty
  // group list.
  EXPECT_TRUE(Has("Группы: 1- 2- 3- 4- 5- 6- 7- 8-")) << out_;
  EXPECT_TRUE(Has("0." + std::to_string(a) + " " + ShortName(kTypeInfrared, sys_->variant(0, a)))) << out_;
  EXPECT_TRUE(Has(": ТРЕВОГА!")) << out_;

  ASSERT_EQ(State({"--json"}), 0) << out_;
  EXPECT_TRUE(Has("\"connectedExpander\": 0")) << out_;
  EXPECT_TRUE(Has("{\"number\": " + std::to_string(p + 1) + ", \"state\": \"Тревога\"}")) << out_;
  EXPECT_TRUE(Has("\"groups\": []")) << out_;
}

TEST_F(StateCliTest, NoUnitOnTheLineFails) {
  ASSERT_TRUE(e2e_.StartSim({"--system", file_, "--no-panel", "--fault", "never-answers"}));
  // When the simulated unit never answers, the verb must exit with 1.
  EXPECT_EQ(State({}), 1) << out_;
}

// The coordinator's first detector, its partition armed in the simulator
// (and, with `alarm`, the detector's alarm logged a second later).
struct ArmedDetector {
  int address = 0;
  int partition = 0;
  // Builds the simulator's --event arguments. The arming record is at time 0, and the optional
  // alarm is at "@1". For example, partition 3 and address 5 give "0:0x00:129:8:0" and
  // "0:0x10:133:8:1@1", since 0x81 is 129, 0x80|5 is 133 and the mask is 1<<3 = 8.
  std::vector<std::string> SimEvents(bool alarm) const {
    const int p = partition;
    const std::string mask = std::to_string(1 << (p & 7));
    std::vector<std::string> args = {
        "--event", "0:0x00:" + std::to_string(0x81 | (p >= 8 ? 0x40 : 0)) + ":" + mask + ":0"};
    if (alarm)
      args.insert(args.end(), {"--event", "0:0x10:" + std::to_string(0x80 | (p >= 8 ? 0x40 : 0) | address) +
                                              ":" + mask + ":1@1"});
    return args;
  }
};

ArmedDetector FirstDetector(const SystemConfig& sys) {
  ArmedDetector d;
  d.address = test::FirstSlotOfType(sys, 0, kTypeInfrared);
  // With no infrared slot the partition stays 0. The callers assert a positive address before
  // using it.
  d.partition = d.address > 0 ? sys.slot(0, d.address).partition() : 0;
  return d;
}

TEST_F(StateCliTest, ALateAnswerIsNeverTakenForAnotherTable) {
  const ArmedDetector d = FirstDetector(*sys_);
  ASSERT_GT(d.address, 0);
  // One answer inside the state block comes 100 ms late; the eight tables
  // have the same length, so a shifted answer would show another state.
  std::vector<std::string> sim = {"--system", file_, "--no-panel", "--fault",
                                  "late:command=0,after=6,count=1,ms=100"};
  for (const std::string& a : d.SimEvents(false)) sim.push_back(a);
  ASSERT_TRUE(e2e_.StartSim(sim));
  ASSERT_EQ(State({}), 0) << out_;
  EXPECT_TRUE(Has("  Раздел " + std::to_string(d.partition + 1))) << out_;
  EXPECT_TRUE(Has(": Под охраной, норма\n")) << out_;
  // None of these words may appear: any of them would mean a delayed answer was read into the
  // wrong table.
  for (const char* wrong : {"Пожар", "Тревога", "Неисправность", "неисправность", "взлом", "Нет связи с РР!"})
    EXPECT_FALSE(Has(wrong)) << wrong << "\n" << out_;
}

TEST_F(StateCliTest, AUnitThatAlwaysAnswersLateGetsNoStatePrinted) {
  // Every answer from the third onward is late, so the verb must fail and print no partition
  // state.
  ASSERT_TRUE(e2e_.StartSim({"--system", file_, "--no-panel", "--fault", "late:command=0,after=2,ms=100"}));
  EXPECT_NE(State({}), 0) << out_;
  EXPECT_FALSE(Has("Раздел")) << out_;
  EXPECT_FALSE(Has("Пожар")) << out_;
}

TEST_F(StateCliTest, PartitionUseComesFromTheDevicesNotFromTheStoredWords) {
  // A file whose stored in-use words were never worked out (as an editor
  // that does not compute them leaves it).
  const ArmedDetector d = FirstDetector(*sys_);
  ASSERT_GT(d.address, 0);
  // Zeroing the stored in-use words means the partition line printed later can only come from the
  // devices assigned to it.
  std::memset(static_cast<void*>(sys_->partitionUse), 0, sizeof sys_->partitionUse);
  ScriptedMessagePort quiet;
  ASSERT_EQ(WriteSystemFile(file_, *sys_, quiet), kWriteSaved);
  std::vector<std::string> sim = {"--system", file_, "--no-panel"};
  for (const std::string& a : d.SimEvents(true)) sim.push_back(a);
  ASSERT_TRUE(e2e_.StartSim(sim));
  ASSERT_EQ(State({"--devices", std::to_string(d.partition + 1)}), 0) << out_;
  EXPECT_TRUE(Has("  Раздел " + std::to_string(d.partition + 1))) << out_;
  EXPECT_TRUE(Has(": Тревога\n")) << out_;
  EXPECT_TRUE(Has("0." + std::to_string(d.address) + " ")) << out_;
  EXPECT_TRUE(Has(": ТРЕВОГА!")) << out_;
}

TEST_F(StateCliTest, AnotherSystemsUnitGetsOnlyTheStatusLine) {
  ASSERT_TRUE(e2e_.StartSim({"--system", file_, "--no-panel"}));
  auto other = std::make_unique<SystemConfig>(*sys_);
  // XOR with 0x0100 flips one bit of the code, so the other file always carries a different code.
  // For example, 0x2C5A becomes 0x2D5A.
  other->systemCode.set(static_cast<std::uint16_t>(sys_->systemCode.get() ^ 0x0100));
  const std::string otherFile = e2e_.File("other.sts");
  ScriptedMessagePort quiet;
  ASSERT_EQ(WriteSystemFile(otherFile, *other, quiet), kWriteSaved);
  const int rc = e2e_.Cli({"state", otherFile});
  out_ = e2e_.output;
  // A wrong system code gives exit code 3. Only the status line is printed: no partitions, no unit
  // lines, no groups.
  EXPECT_EQ(rc, 3) << out_;
  EXPECT_TRUE(Has("Неверный код системы !")) << out_;
  EXPECT_FALSE(Has("Раздел")) << out_;
  EXPECT_FALSE(Has("РР 0:")) << out_;
  EXPECT_FALSE(Has("Группы")) << out_;
}

}  // namespace
}  // namespace norvane
