// The poll cycle end to end: the real serial port code on the pseudo-terminal
// of the simulated network, served by a thread of this process (so the test
// can log events and move the units while the poller runs).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "events/poller.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "sim/network.h"
#include "sim/pty_server.h"

namespace norvane {
namespace {

constexpr std::uint16_t kSystem = 0x4A21;

class PtyPoll : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ExpanderSetup s;
    s.clean = false;
    s.systemCode = kSystem;
    unit_ = &net_.AddExpander(s);
    s.number = 2;
    s.treeAddress = 0x100;
    other_ = &net_.AddExpander(s);
    std::string error;
    ASSERT_TRUE(server_.Open(&error)) << error;
    thread_ = std::thread([this] { server_.Serve(stop_); });
    port_ = std::make_unique<SerialPort>(LinkSettings{"pty", server_.SlavePath(), false});
    link_ = std::make_unique<CSerialLink>(*port_, messages_, clock_);
    poller_ = std::make_unique<EventPoller>(*link_);
    PollInputs in;
    in.exchangeEnabled = true;
    in.accessCode = FactoryAccessCode();
    in.systemCode = kSystem;
    poller_->SetInputs(in);
  }
  void TearDown() override {
    poller_.reset();
    if (link_) link_->Close();
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    server_.Close();
  }
  template <typename F>
  void OnNetwork(F f) {
    std::lock_guard lock(net_.Mutex());
    f();
  }
  void Log(sim::ExpanderUnit& u, std::uint8_t code) {
    OnNetwork([&] { u.AppendEvent(u.MakeEvent(code, 0x80, 0x01, 0x00)); });
  }
  std::vector<int> Cycles(int n) {
    std::vector<int> codes;
    for (int i = 0; i < n; ++i) {
      const PollSnapshot s = poller_->PollStep();
      EXPECT_LE(s.records.size(), 1u);
      for (const EventRecord& r : s.records) codes.push_back(r[0]);
    }
    return codes;
  }

  sim::Network net_;
  sim::ExpanderUnit* unit_ = nullptr;
  sim::ExpanderUnit* other_ = nullptr;
  sim::PtyServer server_{net_};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  ScriptedMessagePort messages_;
  SteadyClock clock_;
  std::unique_ptr<SerialPort> port_;
  std::unique_ptr<CSerialLink> link_;
  std::unique_ptr<EventPoller> poller_;
};

TEST_F(PtyPoll, FollowsWrapsLogsInAgainAndRestartsOnAnotherExpander) {
  OnNetwork([&] { unit_->SetRamByte(0x0050, 254); });
  Log(*unit_, 0x01);  // before polling: not listed
  Cycles(2);
  ASSERT_EQ(poller_->State().eventIndex, 255);
  ASSERT_EQ(poller_->StatusText().rfind("Норма.", 0), 0u) << poller_->StatusText();

  // One record a cycle, across the end of the ring.
  Log(*unit_, 0x10);
  Log(*unit_, 0x11);
  Log(*unit_, 0x12);
  EXPECT_EQ(Cycles(4), (std::vector<int>{0x10, 0x11, 0x12}));
  EXPECT_EQ(poller_->State().eventIndex, 2);

  // The unit forgets the login: 0x40, login in the same cycle, then on.
  OnNetwork([&] { unit_->LogOut(); });
  Log(*unit_, 0x13);
  EXPECT_EQ(Cycles(2), (std::vector<int>{0x13}));

  // Plugged into expander 2: its ring starts at its write index.
  Log(*other_, 0x20);
  OnNetwork([&] { net_.PlugIn(other_); });
  EXPECT_TRUE(Cycles(3).empty());
  EXPECT_EQ(poller_->State().connectedExpander, 2);
  Log(*other_, 0x21);
  EXPECT_EQ(Cycles(2), (std::vector<int>{0x21}));
}

}  // namespace
}  // namespace norvane
