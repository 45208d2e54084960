// norvane-cli walktest against norvane-sim --walk: the devices report one
// after another; the silent one, the weak link and the flat battery decide
// the exit code, and the act lists them.
#include <gtest/gtest.h>

#include <memory>

#include "commissioning/walk_test.h"
#include "common/child_process.h"
#include "common/ops_test_support.h"
#include "model/scripted_ports.h"
#include "storage/system_file.h"

namespace norvane {
namespace {

class WalkTestCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-cli and norvane-sim are not built";
    sys_ = std::make_unique<SystemConfig>();
    // A small site: the coordinator with four devices and one expander with two.
    SystemRandom random(3);
    NewSystemOptions options;
    ScriptedMessagePort quiet;
    ResetSystem(*sys_, random, options);
    sys_->systemCode.set(0x2C5A);
    AddCoordinator(*sys_, kModelLodm);
    const int child = AddExpander(*sys_, 0, kModelLodm, random, options, quiet);
    ASSERT_EQ(child, 1);
    const struct {
      int n, a, type, partition;
    } devices[] = {{0, 1, kTypeInfrared, 0}, {0, 2, kTypeMagnetic, 1}, {0, 3, kTypeFireDetector, 0},
                   {0, 4, kTypeKeyFob, 0},   {1, 1, kTypeMagnetic, 2}, {1, 2, kTypeCallPoint, 2}};
    for (const auto& d : devices) {
      DeviceSlot& s = sys_->slot(d.n, d.a);
      ResetSlot(s, d.a);
      s.setPresent(true);
      s.setStored(true);
      s.setType(d.type);
      s.setPartition(d.partition);
    }
    ASSERT_EQ(WriteSystemFile(file_, *sys_, quiet), kWriteSaved);
  }

  testing::CliOnSim e2e_{"norvane-walktest-e2e"};
  std::string file_ = e2e_.File("site.sts");
  std::unique_ptr<SystemConfig> sys_;
};

TEST_F(WalkTestCli, TheSilentDeviceTheWeakLinkAndTheBatteryGiveOne) {
  ASSERT_TRUE(e2e_.StartSim({"--system", file_, "--no-panel", "--walk", "400"}));
  const std::string act = e2e_.File("act.html");
  // Six devices, the last silent: --until-all would wait for it for ever, so a time limit ends the walk.
  const int rc = e2e_.Cli(
      {"walktest", file_, "--seconds", "8", "--act", act, "--installer", "Петров", "--customer", "Склад №1"});
  const std::string& out = e2e_.output;
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(out.find("Проверено 5 из 6"), std::string::npos) << out;
  // Printed as each is tested: the weak link and the battery are named.
  EXPECT_NE(out.find("0.0.0.0.0:1"), std::string::npos) << out;
  EXPECT_NE(out.find("проверено: слабая связь"), std::string::npos) << out;
  EXPECT_NE(out.find("разряд основной батареи"), std::string::npos) << out;
  // The silent one is in the summary as not tested.
  EXPECT_NE(out.find(":2 " + ShortName(kTypeCallPoint, 0) + ", раздел 3: не проверено"), std::string::npos)
      << out;
  const std::string html = testing::ReadText(act);
  EXPECT_NE(html.find("Петров"), std::string::npos);
  EXPECT_NE(html.find("Склад №1"), std::string::npos);
  EXPECT_NE(html.find("<h2>Не проверены</h2>"), std::string::npos);
  EXPECT_NE(html.find("слабая связь"), std::string::npos);
}

TEST_F(WalkTestCli, EveryDeviceTestedWithoutRemarksExitsZero) {
  // Each device reports once, 3 s after the start (the tool is polling by
  // then): alarms, a fire alarm, the key fob's arming.
  std::vector<std::string> sim = {"--system", file_, "--no-panel"};
  const struct {
    int n, a, code, type, partition;
  } reports[] = {{0, 1, 0x10, kTypeInfrared, 0},     {0, 2, 0x10, kTypeMagnetic, 1},
                 {0, 3, 0x11, kTypeFireDetector, 0}, {0, 4, 0x00, kTypeKeyFob, 0},
                 {1, 1, 0x13, kTypeMagnetic, 2},     {1, 2, 0x11, kTypeCallPoint, 2}};
  int at = 3000;
  for (const auto& r : reports) {
    sim.push_back("--event");
    sim.push_back(std::to_string(r.n) + ":" + std::to_string(r.code) + ":" + std::to_string(0x80 | r.a) +
                  ":" + std::to_string(1 << r.partition) + ":" + std::to_string(r.type) + "@" +
                  std::to_string(at));
    at += 300;
  }
  ASSERT_TRUE(e2e_.StartSim(sim));
  const int rc = e2e_.Cli({"walktest", file_, "--until-all", "--json"});
  const std::string& out = e2e_.output;
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("\"tested\": 6"), std::string::npos) << out;
  EXPECT_NE(out.find("\"total\": 6"), std::string::npos) << out;
  EXPECT_NE(out.find("\"remarks\": 0"), std::string::npos) << out;
  EXPECT_EQ(out.find("\"state\": \"untested\""), std::string::npos) << out;
}

TEST_F(WalkTestCli, NoUnitOnTheLineIsALinkFailure) {
  ASSERT_TRUE(e2e_.StartSim({"--system", file_, "--no-panel", "--fault", "never-answers"}));
  const int rc = e2e_.Cli({"walktest", file_, "--until-all"});
  EXPECT_GE(rc, 2) << e2e_.output;
}

}  // namespace
}  // namespace norvane
