// Comparing the record with the simulated network: equal units, one changed
// field of each kind, an absent expander, a unit of another system and faults
// in the middle of a reading, which never end as "equal".
#include "ops/compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "common/ops_test_support.h"

namespace norvane {
namespace {

using test::BuildPopulatedSystem;
using test::SimRig;
using test::UnitStart;

class CompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildPopulatedSystem(*sys);
    for (int n : test::kPopulatedExpanders) sys->expander(n).setProgrammed(true);
  }
  // Units for `expanders` holding what programming `sys` writes; the PC on `plugged`.
  void Network(std::initializer_list<int> expanders, int plugged) {
    for (int n : expanders) rig.AddUnit(*sys, n, UnitStart::Programmed);
    rig.PlugIn(plugged);
  }
  CompareReport Compare(const SystemConfig& file, int expander) {
    CompareRequest req;
    req.expander = expander;
    OperationContext ctx{rig.link, rig.host};
    return CompareWithNetwork(file, req, ctx);
  }
  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
  SimRig rig;
};

// Whole-network comparison with the PC on the coordinator; expander -1 asks for every expander,
// and the report lists all six in number order.
TEST_F(CompareTest, EqualUnitsCompareEqualAndTheRecordStaysAsItWas) {
  Network({0, 1, 2, 3, 4, 5}, 0);
  // The bit is set on the record only after the units were built, so it exists on the file side
  // alone; all six must still come out Equal, and comparing must not send it.
  sys->expander(2).expanderFlags.setBit(0, true);  // a code change waits: comparing must not send it
  // The copy is made before comparing so that the memcmp below can show that CompareWithNetwork
  // left its input untouched.
  auto file = std::make_unique<SystemConfig>(*sys);
  const CompareReport report = Compare(*file, -1);
  ASSERT_TRUE(report.started);
  ASSERT_EQ(report.expanders.size(), 6u);
  for (const ExpanderComparison& c : report.expanders) {
    EXPECT_EQ(c.state, CompareState::Equal) << c.expander << ": " << CompareStateText(c);
    for (const Difference& d : c.differences)
      ADD_FAILURE() << c.expander << " " << d.address << " " << d.field << ": " << d.file << " / "
                    << d.network;
    // Only expander 0 is reached directly; every other expander goes through it and so counts as
    // remote.
    EXPECT_EQ(c.remote, c.expander != 0);
  }
  EXPECT_TRUE(report.Equal());
  EXPECT_EQ(std::memcmp(file.get(), sys.get(), sizeof(SystemConfig)), 0) << "the record changed";
  // The streamed message is evaluated only when the expectation fails, that is when `shown` is
  // non-empty, so front() is valid there.
  EXPECT_TRUE(rig.messages.shown.empty()) << rig.messages.shown.front().text;
  // After the comparison, no operation may still be flagged as running and the serial port must be
  // closed again.
  EXPECT_FALSE(OperationInProgress.load());
  EXPECT_FALSE(rig.link.PortOpen());
}

// Each case edits exactly one field in a fresh copy of the record and expects exactly one
// Difference, carrying its label and address (-1 for a field of the expander itself).
TEST_F(CompareTest, OneChangedFieldOfEachKindIsListedAlone) {
  const int dev = test::FirstSlotOfType(*sys, 1, kTypeInfrared);
  const int fob = test::FirstSlotOfType(*sys, 1, kTypeKeyFob);
  // Slot 0 never holds a device here, so a positive result shows a device of that type was found.
  ASSERT_GT(dev, 0);
  ASSERT_GT(fob, 0);
  struct Case {
    const char* name;
    std::function<void(SystemConfig&)> change;
    int address;  // -1: a field of the expander
    std::string field;
    bool secret;
  } cases[] = {
      {"partition",
       [&](SystemConfig& s) { s.slot(1, dev).setPartition((s.slot(1, dev).partition() + 1) % 16); }, dev,
       "Раздел", false},
      {"type", [&](SystemConfig& s) { s.slot(1, dev).setType(kTypeGlassBreak); }, dev, "Тип", false},
      {"variant", [&](SystemConfig& s) { s.variant(1, dev) ^= 1; }, dev, "Вариант", false},
      {"options", [&](SystemConfig& s) { s.slot(1, dev).typeFlags ^= 0x10; }, dev, "Опции", false},
      {"global", [&](SystemConfig& s) { s.slot(1, fob).typeFlags ^= 0x01; }, fob, "Глобальное", false},
      {"radio", [&](SystemConfig& s) { s.slot(1, dev).radioParams[1] ^= 0x40; }, dev, "Радиопараметры",
       false},
      {"device absent", [&](SystemConfig& s) { ResetSlot(s.slot(1, dev), dev); }, dev, "Устройство", false},
      {"relay mode",
       [](SystemConfig& s) {
         // The mode occupies three bits from bit 12 of the relay word; (mode + 1) % 5 cycles
         // through five values, so mode 4 becomes 0.
         Relay& r = s.expander(1).relays[2];
         r.word.setBits(12, 3, (r.mode() + 1) % 5);
       },
       -1, "Реле Р3: режим", false},
      {"arming delay",
       [](SystemConfig& s) {
         LocalPartition& p = s.expander(1).localPartitions[4];
         // The arming delay is the low four bits of the settings; & 15 wraps 15 round to 0.
         p.settings.setBits(0, 4, (p.armingDelay() + 1) & 15);
       },
       -1, "Раздел 5: задержка постановки", false},
      {"user code present",
       [](SystemConfig& s) {
         // The code toggles between 0xFFFF (no code) and 0x1234, and the flags follow it; the
         // comparison reports only whether a code is present, not its value.
         User& u = s.expander(1).users[7];
         u.code.set(u.code.get() == 0xFFFF ? 0x1234 : 0xFFFF);
         u.flags.set(u.code.get() == 0xFFFF ? 0 : 1);
       },
       -1, "Пользователь 8: код задан", false},
      {"report interval",
       [](SystemConfig& s) {
         // The interval occupies two bits from bit 11 of the descriptor; & 3 wraps 3 round to 0.
         s.expander(1).descriptor.setBits(11, 2, (s.expander(1).reportInterval() + 1) & 3);
       },
       -1, "Интервал контрольных сигналов", false},
  };
  // Only expander 1 has a unit, and the PC is plugged into it, so every case is compared locally.
  Network({1}, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps the edits from accumulating, so a case sees only its own
    // change.
    auto file = std::make_unique<SystemConfig>(*sys);
    c.change(*file);
    const CompareReport report = Compare(*file, 1);
    ASSERT_EQ(report.expanders.size(), 1u);
    EXPECT_EQ(report.expanders[0].state, CompareState::Differs);
    const std::vector<Difference> all = report.AllDifferences();
    ASSERT_EQ(all.size(), 1u) << all.size() << " differences, first: " << (all.empty() ? "" : all[0].field);
    EXPECT_EQ(all[0].expander, 1);
    EXPECT_EQ(all[0].address, c.address);
    EXPECT_EQ(all[0].field, c.field);
    EXPECT_NE(all[0].file, all[0].network);
    // Only slot-level differences (address above 0) carry a device name; expander-level ones use
    // -1.
    if (c.address > 0) {
      EXPECT_FALSE(all[0].device.empty());
    }
    EXPECT_FALSE(report.Equal());
    EXPECT_EQ(report.DifferingExpanders(), std::vector<int>{1});
  }
}

TEST_F(CompareTest, CodesOnlySayThatTheyDiffer) {
  Network({0}, 0);
  auto file = std::make_unique<SystemConfig>(*sys);
  // 0xFFFF marks a user without a code, so this finds the first user who has one, which the
  // populated system provides.
  int u = 0;
  while (file->expander(0).users[u].code.get() == 0xFFFF) ++u;
  file->expander(0).users[u].code.set(0x9876);
  file->globalPartitionCodes[3][0] = 0x42;
  const CompareReport report = Compare(*file, 0);
  const std::vector<Difference> all = report.AllDifferences();
  // Two differences are expected, the user code and the global partition code, and both sides of
  // each are masked as kCodeDiffers.
  ASSERT_EQ(all.size(), 2u);
  for (const Difference& d : all) {
    EXPECT_EQ(d.file, kCodeDiffers) << d.field;
    EXPECT_EQ(d.network, kCodeDiffers) << d.field;
  }
  // The text and JSON output are searched for the written values, with and without a space between
  // the bytes, so no code value may leak into either.
  const std::string text = DifferencesText(report) + DifferencesJson(report);
  for (const char* digits : {"9876", "98 76", "42"})
    EXPECT_EQ(text.find(digits), std::string::npos) << digits;
}

TEST_F(CompareTest, AnAbsentExpanderIsNeverEqual) {
  Network({0, 1, 2}, 0);  // expander 3 has no unit: the coordinator knows it, but it is off link
  auto file = std::make_unique<SystemConfig>(*sys);
  // An expander without a unit cannot be read, so the report is neither Complete nor Equal.
  const CompareReport one = Compare(*file, 3);
  ASSERT_EQ(one.expanders.size(), 1u);
  EXPECT_EQ(one.expanders[0].state, CompareState::Unreachable);
  EXPECT_FALSE(one.Complete());
  EXPECT_FALSE(one.Equal());

  // The coordinator that no longer knows expander 5: a difference of its table.
  rig.units[0]->WriteRom(0x6780 + 2 * 5, std::array<std::uint8_t, 2>{0, 0}.data(), 2);
  const CompareReport all = Compare(*file, -1);
  EXPECT_FALSE(all.Equal());
  bool listed = false;
  for (const Difference& d : all.AllDifferences())
    listed = listed || (d.expander == 5 && d.field == "Адрес в сети");
  EXPECT_TRUE(listed);
  // In a whole-network report the vector index equals the expander number; expander 5 has no unit
  // here.
  EXPECT_EQ(all.expanders[5].state, CompareState::Unreachable);
}

TEST_F(CompareTest, AUnitOfAnotherSystemIsReportedWithoutAQuestion) {
  // A unit built from a copy that carries a different system code.
  auto other = std::make_unique<SystemConfig>(*sys);
  other->systemCode.set(0x7A11);
  rig.AddUnit(*other, 1, UnitStart::Programmed);
  rig.PlugIn(1);
  // Every question would be answered Yes; the loop below checks that the continue question never
  // appears at all.
  rig.messages.defaultQuestionAnswer = MessageAnswer::Yes;
  const CompareReport report = Compare(*sys, 1);
  ASSERT_EQ(report.expanders.size(), 1u);
  EXPECT_EQ(report.expanders[0].state, CompareState::OtherSystem);
  // The state text masks the system code, showing only its high byte and replacing the rest with
  // XX.
  EXPECT_EQ(CompareStateText(report.expanders[0]), "расширитель другой системы (7AXX)");
  EXPECT_FALSE(report.Equal());
  for (const auto& m : rig.messages.shown) EXPECT_EQ(m.text.find("будем продолжать"), std::string::npos);
}

TEST_F(CompareTest, AFaultInTheMiddleNeverEndsEqual) {
  struct Case {
    const char* name;
    int expander;
    const char* cancelText;  // cancel once this text has shown (nullptr: a mute line)
    int pumpsAfter;
    int muteAfter;
  } cases[] = {
      {"cancel, local", 0, "Считывание свойств 2 ...", 10, -1},
      {"mute line, local", 0, nullptr, 0, 40},
      {"cancel, remote, whole network", -1, "Считывание свойств 1 : ", 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig for each case keeps one case's cancel trigger or fault rule from affecting the
    // next.
    SimRig r;
    for (int n : {0, 1, 2, 3, 4, 5}) r.AddUnit(*sys, n, UnitStart::Programmed);
    r.PlugIn(0);
    if (c.cancelText) r.host.CancelOnText1(c.cancelText, 1, c.pumpsAfter);
    if (c.muteAfter >= 0) {
      // After c.muteAfter exchanges the simulated network stops answering command 0x01, cutting
      // the line off mid-reading.
      sim::FaultRule mute;
      mute.mode = sim::FaultMode::NeverAnswers;
      mute.command = 0x01;
      mute.after = c.muteAfter;
      r.net.Faults().Add(mute);
    }
    CompareRequest req;
    req.expander = c.expander;
    OperationContext ctx{r.link, r.host};
    const CompareReport report = CompareWithNetwork(*sys, req, ctx);
    EXPECT_FALSE(report.Complete());
    EXPECT_FALSE(report.Equal());
    bool failed = false;
    // Expanders are read in order: once one has Failed, every later one must be NotRead and never
    // Equal.
    for (const ExpanderComparison& e : report.expanders) {
      failed = failed || e.state == CompareState::Failed;
      if (failed && e.state != CompareState::Failed) {
        EXPECT_EQ(e.state, CompareState::NotRead) << e.expander;
      }
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(OperationInProgress.load());
    EXPECT_FALSE(r.link.PortOpen());
  }
}

// Two fields are changed on the file side; taking the network side must copy both back and mark
// the record unsaved.
TEST_F(CompareTest, TakingTheNetworkSideMakesTheFileEqual) {
  Network({0, 1}, 0);
  auto file = std::make_unique<SystemConfig>(*sys);
  const int dev = test::FirstSlotOfType(*file, 1, kTypeMagnetic);
  file->slot(1, dev).setPartition((file->slot(1, dev).partition() + 3) % 16);
  file->expander(1).relays[0].delay ^= 0x20;
  const CompareReport report = Compare(*file, 1);
  ASSERT_EQ(report.AllDifferences().size(), 2u);
  TakeNetworkSide(*file, report);
  EXPECT_FALSE(file->saved());
  EXPECT_EQ(file->slot(1, dev).partition(), sys->slot(1, dev).partition());
  // A second comparison coming out Equal shows that both differences were taken, not just the
  // partition checked above.
  EXPECT_TRUE(Compare(*file, 1).Equal());
}

TEST_F(CompareTest, JsonListsOneObjectPerDifference) {
  CompareReport report;
  report.started = true;
  ExpanderComparison c;
  c.expander = 2;
  c.state = CompareState::Differs;
  // Aggregate order is expander, address, device, field, file, network; the device name is not
  // written into the JSON.
  c.differences.push_back({2, 5, "ИК", "Раздел", "3", "4"});
  c.differences.push_back({2, -1, "", "Реле \"Р1\": режим", "a", "b"});
  report.expanders.push_back(c);
  // One object per line; the address key is left out when it is -1, quotes inside a field are
  // escaped, and the output ends with a newline; an empty report yields "[]\n".
  EXPECT_EQ(
      DifferencesJson(report),
      "[\n  {\"expander\": 2, \"address\": 5, \"field\": \"Раздел\", \"file\": \"3\", \"network\": \"4\"},\n"
      "  {\"expander\": 2, \"field\": \"Реле \\\"Р1\\\": режим\", \"file\": \"a\", \"network\": \"b\"}\n]\n");
  EXPECT_EQ(DifferencesJson(CompareReport{}), "[]\n");
}

}  // namespace
}  // namespace norvane
