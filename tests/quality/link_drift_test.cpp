// The simulated network's drifting links: the demo's fading link fades once
// a period, its noisy one scatters, the others wander a little; the poll
// cycle's block of a unit shows the values the unit holds now.
#include "sim/link_drift.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/test_files.h"
#include "ops/program_expander.h"
#include "quality/link_quality.h"
#include "quality/rssi_report.h"
#include "quality_test_support.h"
#include "sim/sim_options.h"
#include "sim/system_image.h"

namespace norvane {
namespace {

// Builds the small quality system into a simulated network, writes each unit's ROM from
// BuildProgrammedMemory for its number, and syncs the coordinator, so every test starts from units
// that hold their programmed values.
struct DriftRig {
  std::unique_ptr<SystemConfig> sys = testing::SmallQualitySystem();
  sim::Network network;
  DriftRig() {
    sim::SystemLoadOptions load;
    // Called once per unit number n. It copies each ROM block of that unit's programmed memory
    // into the unit at the block's own address.
    load.programmedImage = [](const SystemConfig& system, int n, sim::ExpanderUnit& unit) {
      for (const RomBlock& b : BuildProgrammedMemory(system, n))
        unit.WriteRom(b.address, b.data.data(), static_cast<std::size_t>(b.size));
    };
    sim::AddSystemToNetwork(*sys, network, load);
    network.SyncCoordinator();
  }
  // Returns the raw RAM byte of unit n at 0x0500 + d, the byte the poll block reads as
  // deviceLevels[n][d]. For example, device 3 on unit 0 is at 0x0503. Callers pass it through
  // LevelOf to get the level alone.
  std::uint8_t Level(int n, int d) {
    return network.FindByNumber(n)->RamByte(static_cast<std::uint16_t>(0x0500 + d));
  }
};

TEST(LinkDrift, DemoLinksFadeScatterAndWander) {
  DriftRig rig;
  // The loop below takes 600 steps of one simulated second each, so it covers the same 600'000'000
  // microseconds passed here.
  const auto profiles = sim::DemoLinkProfiles(rig.network, 600'000'000);
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].expander, 0);
  EXPECT_EQ(profiles[0].device, 3);
  EXPECT_EQ(profiles[0].behaviour, sim::LinkBehaviour::kFading);
  EXPECT_EQ(profiles[1].expander, 0);
  EXPECT_EQ(profiles[1].device, 5);
  EXPECT_EQ(profiles[1].behaviour, sim::LinkBehaviour::kNoisy);

  sim::LinkDriftOptions options;
  options.profiles = profiles;
  // lo starts at 64 and hi at -1, so the first Add sets both bounds from the first sample.
  struct Range {
    int lo = 64, hi = -1;
    void Add(int v) { lo = std::min(lo, v), hi = std::max(hi, v); }
  } fading, fadingAtStart, noisy, steady;
  // Each step drifts all links once, at s seconds with s as the seed, and then samples them. The
  // fading link's low over the first 60 s is kept apart to show it strong before the fade.
  for (int s = 0; s < 600; ++s) {
    const sim::Micros now = static_cast<sim::Micros>(s) * 1'000'000;
    sim::DriftLinksOnce(rig.network, options, now, static_cast<std::uint64_t>(s));
    fading.Add(LevelOf(rig.Level(0, 3)));
    if (s < 60) fadingAtStart.Add(LevelOf(rig.Level(0, 3)));
    noisy.Add(LevelOf(rig.Level(0, 5)));
    steady.Add(LevelOf(rig.Level(1, 40)));
    // Unit 0 has no device at address 10, and drift must leave that byte at zero on every step.
    ASSERT_EQ(rig.Level(0, 10), 0) << "no device there";
  }
  EXPECT_LE(fading.lo, 3);          // in the red band at the bottom of the fade
  EXPECT_GE(fadingAtStart.lo, 25);  // strong outside it
  EXPECT_GE(noisy.hi - noisy.lo, 15);
  // The steady link must move, but by no more than 9 levels over the whole run.
  EXPECT_LE(steady.hi - steady.lo, 9);
  EXPECT_GT(steady.hi - steady.lo, 0);
  // Drift keeps bit 7 of this byte set, so only the level bits wander.
  EXPECT_EQ(rig.Level(1, 40) & 0x80, 0x80);  // address 40 reports in the other form
}

TEST(LinkDrift, ThePollBlockShowsTheUnitsValues) {
  DriftRig rig;
  sim::LinkDriftOptions options;
  // A single drift with no profiles, at 123 s with seed 9, so every link takes the plain wander.
  sim::DriftLinksOnce(rig.network, options, 123'000'000, 9);
  sim::ExpanderUnit& unit = *rig.network.FindByNumber(0);
  PollState state;
  state.connectedExpander = 0;
  // The model byte at 0x004C decides which addresses LinkQualityReads asks for, exactly as the
  // poll cycle would.
  state.unitModelByte = unit.RamByte(0x004C);
  std::vector<RawBlock> block;
  // Builds the block the poll cycle would hand over: one RawBlock per read, in the same order,
  // filled from the unit's RAM.
  for (const RamRead& r : LinkQualityReads(state)) {
    RawBlock b;
    b.address = r.address;
    b.ok = true;
    for (int i = 0; i < r.count; ++i)
      b.data.push_back(unit.RamByte(static_cast<std::uint16_t>(r.address + i)));
    block.push_back(b);
  }
  LinkQualityTables t;
  ASSERT_TRUE(ReadLinkQualityBlock(t, state, block));
  EXPECT_EQ(t.deviceLevels[0][3], unit.RamByte(0x0503));
  EXPECT_GT(LevelOf(t.deviceLevels[0][3]), 0);
  EXPECT_GT(t.branchLevels[0][0], 0);  // expander 1 hangs on branch 1
  EXPECT_EQ(t.averageLevel, unit.RamByte(0x00EE));
  EXPECT_GT(t.trafficByte, 0);
  EXPECT_LE(t.trafficByte, 100);
}

TEST(LinkDrift, SimulatorOption) {
  sim::SimOptions o;
  std::string error;
  // Sets up one expander and a drift interval of 1000 ms. BuildSimNetwork then runs the drift
  // while the network advances.
  ASSERT_TRUE(
      sim::ParseSimOptions({"--expander", "0:0.0.0.0.0:0x53:0x4A21", "--link-drift", "1000"}, o, &error))
      << error;
  EXPECT_EQ(o.linkDriftMs, 1000);
  sim::Network network;
  ASSERT_TRUE(sim::BuildSimNetwork(o, network, &error)) << error;
  std::vector<int> levels;
  // Reads unit 0's byte at 0x00C7 at 0, 1, 2, 3 and 4 s. With a drift every 1000 ms, the five
  // values must not all be equal.
  for (int s = 0; s < 5; ++s) {
    network.RunUntil(static_cast<sim::Micros>(s) * 1'000'000);
    levels.push_back(network.Unit(0).RamByte(0x00C7));
  }
  EXPECT_NE(levels.front(), 45);  // the unit's level before any drift
  EXPECT_GT(*std::max_element(levels.begin(), levels.end()), *std::min_element(levels.begin(), levels.end()));
  // A zero drift interval is rejected.
  EXPECT_FALSE(sim::ParseSimOptions({"--link-drift", "0"}, o, &error));
}

// An hour of samples of the whole network (each unit's block as if read from
// it): the report names the fading link as the weakest unit.
TEST(LinkDrift, TheReportNamesTheFadingLink) {
  DriftRig rig;
  testing::TempDir dir;
  const auto file = dir.path() / "RSSI_LOG_3A.dat";
  ASSERT_TRUE(CreateRssiLog(file));
  sim::LinkDriftOptions options;
  options.profiles = sim::DemoLinkProfiles(rig.network, 600'000'000);
  LinkQualityTables t;
  // 720 steps 5 s apart make 3600 s. All three units are folded into the same tables t on each
  // step, and then one sample is written, so the log holds 720 samples.
  for (int k = 0; k < 720; ++k) {
    sim::DriftLinksOnce(rig.network, options, static_cast<sim::Micros>(k) * 5'000'000,
                        static_cast<std::uint64_t>(k));
    for (int n = 0; n < 3; ++n) {
      sim::ExpanderUnit& unit = *rig.network.FindByNumber(n);
      PollState state;
      state.connectedExpander = static_cast<std::uint16_t>(n);
      state.unitModelByte = unit.RamByte(0x004C);
      std::vector<RawBlock> block;
      for (const RamRead& r : LinkQualityReads(state)) {
        RawBlock b{r.address, true, {}};
        for (int i = 0; i < r.count; ++i)
          b.data.push_back(unit.RamByte(static_cast<std::uint16_t>(r.address + i)));
        block.push_back(b);
      }
      // The result is ignored: t only accumulates, and the log write below is what the test
      // checks.
      ReadLinkQualityBlock(t, state, block);
    }
    ASSERT_EQ(WriteRssiSample(file, *rig.sys, t, {30, 0x3A51, 2.0, true}), RssiWrite::kWritten);
  }
  RssiLog log;
  ASSERT_EQ(log.Open(file, false), RssiOpen::kOk);
  // The report is built from the whole log with default options.
  const auto units = BuildRssiReport(*rig.sys, log, {});
  ASSERT_FALSE(units.empty());
  const RssiUnitReport* weakest = WeakestUnit(units);
  ASSERT_NE(weakest, nullptr);
  EXPECT_EQ(weakest->expander, 0);
  EXPECT_EQ(weakest->address, 3);
  EXPECT_GT(weakest->redShare, 0.05);
  EXPECT_EQ(weakest->samples, 720);
}

}  // namespace
}  // namespace norvane
