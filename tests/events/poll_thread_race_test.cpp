// The poll thread beside the user-interface thread: a thread runs the poll
// cycle and publishes snapshots while this thread runs operations on the same
// link, changes the inputs, reads the state and runs the full reading; the
// simulated network is served on its pseudo-terminal by a third thread. Under
// ThreadSanitizer (NORVANE_TSAN) this is the test that has to stay clean.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "events/poller.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "model/scripted_ports.h"
#include "ops/operation.h"
#include "ops/program_expander.h"
#include "common/ops_test_support.h"
#include "sim/network.h"
#include "sim/pty_server.h"
#include "sim/system_image.h"

namespace norvane {
namespace {

TEST(PollThreadRace, PollingBesideOperationsAndTheFullReading) {
  auto sys = std::make_unique<SystemConfig>();
  test::BuildPopulatedSystem(*sys);
  sim::Network net;
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!sys->expander(n).present()) continue;
    sim::ExpanderUnit& unit = net.AddExpander(sim::SetupFromSystem(*sys, n, false));
    for (const RomBlock& b : BuildProgrammedMemory(*sys, n)) unit.WriteRom(b.address, b.data.data(), b.size);
    unit.RefreshDeviceAreas();
  }
  net.WriteCoordinatorTreeTable();
  sim::ExpanderUnit& line = *net.LineUnit();

  sim::PtyServer server(net);
  std::string error;
  ASSERT_TRUE(server.Open(&error)) << error;
  std::atomic<bool> stopServer{false};
  std::thread serving([&] { server.Serve(stopServer); });

  SerialPort port(LinkSettings{"pty", server.SlavePath(), false});
  ScriptedMessagePort messages;
  SteadyClock clock;
  CSerialLink link(port, messages, clock);
  EventPoller poller(link);
  PollInputs in;
  std::memcpy(in.accessCode.data(), sys->expander(0).accessCode, 4);
  in.systemCode = sys->systemCode.get();
  in.exchangeEnabled = true;
  in.statePlan = [](const PollState&) { return StateBlockReads(5); };
  in.qualityPlan = LinkQualityReads;
  poller.SetInputs(in);

  // The poll thread, publishing as the Qt thread does (here into a queue).
  std::mutex queueMutex;
  std::deque<PollSnapshot> queue;
  std::atomic<bool> stopPolling{false};
  std::thread polling([&] {
    while (!stopPolling.load()) {
      PollSnapshot s = poller.PollStep();
      {
        std::lock_guard lock(queueMutex);
        queue.push_back(std::move(s));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<int> polled;
  auto drain = [&] {
    std::lock_guard lock(queueMutex);
    for (const PollSnapshot& s : queue) {
      for (const EventRecord& r : s.records) polled.push_back(r[0]);
    }
    queue.clear();
  };
  auto waitFor = [&](auto done) {
    for (int i = 0; i < 300 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      drain();
    }
    return done();
  };

  ASSERT_TRUE(waitFor([&] { return poller.State().eventIndex != kNoEventIndex; }));
  QuietProgressHost host(&clock);
  for (int round = 0; round < 3; ++round) {
    {
      std::lock_guard lock(net.Mutex());
      line.AppendEvent(line.MakeEvent(static_cast<std::uint8_t>(0x10 + round), 0x80, 0x01, 0x00));
    }
    OperationRequest req;
    req.kind = kOpReadExpanderState;
    req.expander = 0;
    req.system = sys.get();
    OperationContext ctx{link, host};
    EXPECT_EQ(RunOperation(req, ctx).result, kOpOk);
    poller.SetConfiguration(in);
    EXPECT_TRUE(waitFor([&] { return polled.size() == static_cast<std::size_t>(round + 1); }));
  }
  EXPECT_EQ(polled, (std::vector<int>{0x10, 0x11, 0x12}));

  poller.SetExchangeEnabled(false);
  ASSERT_TRUE(waitFor([&] { return !link.PortOpen(); }));
  std::vector<EventRecord> all;
  EXPECT_EQ(poller.ReadWholeLog(host, [&](const EventRecord& r) { all.push_back(r); }), kWholeLogOk);
  EXPECT_GE(all.size(), 3u);

  stopPolling.store(true);
  polling.join();
  drain();
  stopServer.store(true);
  serving.join();
  server.Close();
  EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
}

}  // namespace
}  // namespace norvane
