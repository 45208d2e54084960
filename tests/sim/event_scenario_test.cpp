// The simulated network's own events: the scenario and single logged records.
#include "sim/event_scenario.h"

#include <gtest/gtest.h>

#include <set>

#include "sim/sim_options.h"
#include "sim/sim_rig.h"

namespace norvane::sim {
namespace {

TEST(EventScenario, LogsOneEventAPeriodIntoTheUnitAndTheCoordinator) {
  SimRig rig;
  ExpanderUnit& coordinator = rig.AddCoordinator(0x4A21);
  ExpanderUnit& child = rig.AddExpander(1, 0x100, 0x4A21);
  // The second argument is the period in microseconds: one event per second.
  StartEventScenario(rig.net, 1'000'000);
  rig.net.RunUntil(17'500'000);
  // 17 steps of the coordinator's list, then the child's begin.
  EXPECT_EQ(coordinator.WriteIndex(), 17);
  // Three more periods give the child its first three records. Each is also copied to the
  // coordinator, so the coordinator's record 17 equals the child's record 0.
  rig.net.RunUntil(20'500'000);
  EXPECT_EQ(child.WriteIndex(), 3);
  EXPECT_EQ(coordinator.WriteIndex(), 20);
  const EventRecord r = child.EventAt(0);
  EXPECT_EQ(r[4] >> 4, 1);  // logged by expander 1
  EXPECT_EQ(coordinator.EventAt(17), r);

  // Every group the event page knows appears in a round.
  std::set<int> groups;
  // The group is the high nibble of the event code; group 6 never appears in a round.
  for (const LoggedEvent& e : ScenarioSteps(coordinator, rig.net)) groups.insert(e.code >> 4);
  EXPECT_EQ(groups, (std::set<int>{0, 1, 2, 3, 4, 5, 7}));
}

TEST(EventScenario, ChildExpanderLinkEventsNameTheChildsBranch) {
  SimRig rig;
  ExpanderUnit& coordinator = rig.AddCoordinator(0x4A21);
  rig.AddExpander(1, 0x200, 0x4A21);  // 2.0.0.0.0: branch 2 below the coordinator
  for (const LoggedEvent& e : ScenarioSteps(coordinator, rig.net)) {
    // Tree address 0x200 puts the child on branch 2, and every code 0x35 event carries that branch
    // in the low two bits of byte1.
    if (e.code == 0x35) EXPECT_EQ(e.byte1 & 3, 2);
  }
}

TEST(EventScenario, LoggedEventOption) {
  LoggedEvent e;
  // The fields are expander, code, byte1 and two more bytes, then @ and a time in milliseconds:
  // 2500 becomes 2'500'000 µs.
  ASSERT_TRUE(ParseLoggedEvent("1:0x10:0x95:1:0@2500", e));
  EXPECT_EQ(e.expander, 1);
  EXPECT_EQ(e.code, 0x10);
  EXPECT_EQ(e.byte1, 0x95);
  EXPECT_EQ(e.atUs, 2'500'000);
  // Refused: expander 16, only four fields, and a code of 256, which does not fit in a byte.
  EXPECT_FALSE(ParseLoggedEvent("16:1:1:1:1", e));
  EXPECT_FALSE(ParseLoggedEvent("1:1:1:1", e));
  EXPECT_FALSE(ParseLoggedEvent("1:256:1:1:1", e));

  SimOptions o;
  std::string error;
  ASSERT_TRUE(ParseSimOptions(
      {"--expander", "0:0.0.0.0.0:0x53:0x4A21", "--event", "0:0x10:0x95:1:1", "--events-every", "500"}, o,
      &error))
      << error;
  Network net;
  ASSERT_TRUE(BuildSimNetwork(o, net, &error)) << error;
  // An --event without @ is logged at time 0. With --events-every 500 a record is added every 500
  // ms, so by 1 s there are three (0, 500 and 1000 ms).
  net.RunUntil(0);
  EXPECT_EQ(net.Unit(0).WriteIndex(), 1);
  EXPECT_EQ(net.Unit(0).EventAt(0)[0], 0x10);
  net.RunUntil(1'000'000);
  EXPECT_EQ(net.Unit(0).WriteIndex(), 3);
}

}  // namespace
}  // namespace norvane::sim
