// An operation started while a poll cycle still holds the serial link waits
// for it without freezing its window: the host is pumped all the while.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/ops_test_support.h"
#include "ops/operation.h"

namespace norvane {
namespace {

struct PumpCountingHost : QuietProgressHost {
  explicit PumpCountingHost(std::atomic<bool>& held) : held_(held) {}
  void Pump() override {
    ++pumps;
    if (held_.load()) ++pumpsWhileHeld;
  }
  int pumps = 0;
  int pumpsWhileHeld = 0;

 private:
  std::atomic<bool>& held_;
};

TEST(LinkWait, AnOperationPumpsItsWindowWhileAPollCycleEnds) {
  auto sys = std::make_unique<SystemConfig>();
  test::BuildPopulatedSystem(*sys);
  test::SimRig rig;
  rig.AddUnit(*sys, 0, test::UnitStart::Programmed);
  rig.PlugIn(0);

  std::atomic<bool> held{false};
  std::atomic<bool> taken{false};
  // A slow poll cycle of the monitoring thread (a block read timing out).
  std::thread poll([&] {
    CSerialLink::Ownership owner = rig.link.Acquire();
    held.store(true);
    taken.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.store(false);
  });
  while (!taken.load()) std::this_thread::yield();

  PumpCountingHost host(held);
  OperationRequest req;
  req.kind = kOpRestart;
  req.expander = 0;
  req.system = sys.get();
  OperationContext ctx{rig.link, host};
  const OperationOutcome outcome = RunOperation(req, ctx);
  poll.join();
  EXPECT_TRUE(outcome.started);
  EXPECT_GT(host.pumpsWhileHeld, 10) << "the window froze while the link was busy";
  EXPECT_FALSE(OperationInProgress.load());
}

}  // namespace
}  // namespace norvane
