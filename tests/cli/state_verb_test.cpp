// norvane-cli state against norvane-sim on a pseudo-terminal: the partition
// states the coordinator reports, the groups, and a partition's device states.
#include <gtest/gtest.h>

#include <memory>

#include "common/child_process.h"
#include "common/ops_test_support.h"
#include "model/catalogue.h"
#include "model/scripted_ports.h"
#include "storage/system_file.h"

namespace norvane {
namespace {

class StateCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-cli and norvane-sim are not built";
    sys_ = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*sys_);
    ScriptedMessagePort quiet;
    ASSERT_EQ(WriteSystemFile(file_, *sys_, quiet), kWriteSaved);
  }
  int State(std::vector<std::string> args) {
    args.insert(args.begin(), {"state", file_});
    const int rc = e2e_.Cli(args);
    out_ = e2e_.output;
    return rc;
  }
  bool Has(const std::string& text) const { return out_.find(text) != std::string::npos; }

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
  const std::string mask = std::to_string(1 << (p & 7));
  // Armed, then the detector's alarm (a zone alarm of an armed partition).
  ASSERT_TRUE(
      e2e_.StartSim({"--system", file_, "--no-panel", "--event",
                     "0:0x00:" + std::to_string(0x81 | (p >= 8 ? 0x40 : 0)) + ":" + mask + ":0", "--event",
                     "0:0x10:" + std::to_string(0x80 | (p >= 8 ? 0x40 : 0) | a) + ":" + mask + ":1@1"}));
  ASSERT_EQ(State({"--devices", std::to_string(p + 1)}), 0) << out_;
  EXPECT_TRUE(Has("Норма.  Подключен к РР 0")) << out_;
  EXPECT_TRUE(Has(" Связь - норма ")) << out_;
  EXPECT_TRUE(Has("  Раздел " + std::to_string(p + 1))) << out_;
  EXPECT_TRUE(Has(": Тревога\n")) << out_;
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
  EXPECT_EQ(State({}), 1) << out_;
}

}  // namespace
}  // namespace norvane
