// The poll cycle and the full reading against the simulated network, in
// process on the virtual clock: the real link layer, frames and unit rules.
#include "events/poller.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "ops/operation.h"
#include "sim/fault_injection.h"
#include "sim/sim_rig.h"

namespace norvane {
namespace {

constexpr std::uint16_t kSystem = 0x4A21;

// Builds an 8-byte record with the code in byte 0; n goes into the high nibble of byte 4, and the
// uint8_t cast drops any bits of n above 15.
EventRecord Ev(std::uint8_t code, std::uint8_t b1 = 0x80, std::uint8_t b2 = 0x01, std::uint8_t n = 0) {
  return {code, b1, b2, 0x00, static_cast<std::uint8_t>(n << 4), 0x08, 0x40, 0x05};
}

// Members are built in declaration order: rig exists before unit takes its coordinator, and
// messages exists before link takes it. Every rig starts with the exchange on, the factory access
// code and system 0x4A21.
struct PollRig {
  PollRig() : unit(rig.AddCoordinator(kSystem)), link(rig.transport, messages, rig.clock), poller(link) {
    PollInputs in;
    in.exchangeEnabled = true;
    in.accessCode = FactoryAccessCode();
    in.systemCode = kSystem;
    poller.SetInputs(in);
  }
  // Cycles until the read position is set (login, then the first poll).
  void Connect() {
    PollStep();
    PollStep();
    ASSERT_NE(poller.State().eventIndex, kNoEventIndex);
  }
  // Keeps every record the poller returns in read, so a test can count records over many cycles.
  PollSnapshot PollStep() {
    PollSnapshot s = poller.PollStep();
    for (const EventRecord& r : s.records) read.push_back(r);
    return s;
  }
  void Append(const EventRecord& r) { unit.AppendEvent(r); }

  sim::SimRig rig;
  sim::ExpanderUnit& unit;
  ScriptedMessagePort messages;
  CSerialLink link;
  EventPoller poller;
  std::vector<EventRecord> read;
};

TEST(Poller, FollowsTheRingOneRecordACycle) {
  PollRig p;
  p.Append(Ev(0x10));  // logged before we came: only the full reading lists it
  const PollSnapshot login = p.PollStep();
  EXPECT_EQ(login.statusText, kTextConnecting);
  // The first step only logs in; the second sets the position at the unit's write index, which is
  // already past 0x10.
  const PollSnapshot first = p.PollStep();
  EXPECT_EQ(first.statusText, "Норма.  Подключен к РР 0, прибор: ''ЛОДМ 2-х антенный'', вер.3");
  EXPECT_EQ(first.positionText, "1: 1");
  EXPECT_TRUE(first.state.linkOk);
  EXPECT_EQ(first.state.failCount, 0);

  p.Append(Ev(0x11));
  p.Append(Ev(0x12));
  p.Append(Ev(0x13));
  // The three new records come one per cycle, and the fourth cycle finds nothing and is idle.
  for (int i = 0; i < 3; ++i) {
    const PollSnapshot s = p.PollStep();
    EXPECT_EQ(s.records.size(), 1u);
    EXPECT_FALSE(s.idle);
  }
  EXPECT_TRUE(p.PollStep().idle);
  ASSERT_EQ(p.read.size(), 3u);
  EXPECT_EQ(p.read[0][0], 0x11);
  EXPECT_EQ(p.read[2][0], 0x13);
  // Records 0x10..0x13 sit in slots 0..3, so the next slot to read is 4.
  EXPECT_EQ(p.poller.State().eventIndex, 4);
}

TEST(Poller, CompleteCyclesBringTheStateAndLinkQualityBlocks) {
  PollRig p;
  PollInputs in = p.poller.Inputs();
  in.statePlan = [](const PollState&) { return StateBlockReads(0); };
  in.qualityPlan = LinkQualityReads;
  p.poller.SetInputs(in);
  // The 0x40 bit is not part of the level, so the snapshot reports 37.
  p.unit.SetCurrentLevel(0x40 | 37);
  p.Connect();
  const PollSnapshot s = p.PollStep();
  ASSERT_EQ(s.stateBlock.size(), 12u);
  for (const RawBlock& b : s.stateBlock) EXPECT_TRUE(b.ok) << b.address;
  EXPECT_EQ(s.stateBlock[0].data.size(), 2u);  // one word: expander 0 is the highest
  EXPECT_EQ(s.state.currentLevel, 37);
  ASSERT_EQ(s.qualityBlock.size(), 9u);  // the coordinator: with the roaming table
  for (const RawBlock& b : s.qualityBlock) EXPECT_TRUE(b.ok) << b.address;
  EXPECT_EQ(s.qualityBlock[1].address, 0x0671);  // model byte 0x53 keeps its branch levels at 0x0671
}

TEST(Poller, StatusTexts) {
  // The version is the low nibble and the device name comes from the high nibble, where 0 and 7
  // give the unknown label; the wrong-system text shows only the high byte of each code.
  EXPECT_EQ(NormalStatusText(2, 0x23), "Норма.  Подключен к РР 2, прибор: ''ТУЛВ-РС'', вер.3");
  EXPECT_EQ(NormalStatusText(0, 0x00), "Норма.  Подключен к РР 0, прибор: Неизв., вер.0");
  EXPECT_EQ(NormalStatusText(1, 0x45), "Норма.  Подключен к РР 1, прибор: ''ГАРТ-240'', вер.5");
  EXPECT_EQ(NormalStatusText(1, 0x61), "Норма.  Подключен к РР 1, прибор: ''ТУЛВ-РС 2-х антенный'', вер.1");
  EXPECT_EQ(NormalStatusText(1, 0x71), "Норма.  Подключен к РР 1, прибор: Неизв., вер.1");
  // A system code that differs only in its low byte shows two equal numbers.
  EXPECT_EQ(WrongSystemStatusText(3, 0x4A22, 0x4A21),
            "Неверный код системы !  Подключен к РР 3 системы 4a вместо системы 4a.");
}

TEST(Poller, NotReadyAndBusyAnswersResetTheFailCount) {
  struct Case {
    int status;
    const char* text;
  };
  // Status 0x20 means not ready and 0x60 or 0x10 means busy; each rule swaps a single answer, and
  // the cycle keeps the link good without counting a failure.
  for (const Case& c : {Case{0x20, kTextNotReady}, Case{0x60, kTextBusy}, Case{0x10, kTextBusy}}) {
    PollRig p;
    p.Connect();
    sim::FaultRule odd;
    odd.mode = sim::FaultMode::UnexpectedStatus;
    odd.value = c.status;
    odd.count = 1;
    p.rig.net.Faults().Add(odd);
    const PollSnapshot s = p.PollStep();
    EXPECT_EQ(s.statusText, c.text) << c.status;
    EXPECT_EQ(s.state.failCount, 0);
    EXPECT_TRUE(s.state.linkOk);
  }
}

TEST(Poller, WrapsAt255AndSkipsEmptySlots) {
  PollRig p;
  // With the write index at 254, the appends go to slots 254, 255, 0 (all 0xFF) and 1; five cycles
  // give three rows and leave the position at 2.
  p.unit.SetRamByte(0x0050, 254);
  p.Connect();
  p.Append(Ev(0x20));
  p.Append(Ev(0x21));
  EventRecord empty;
  empty.fill(0xFF);
  p.Append(empty);  // slot 0 left empty: the position moves on without a row
  p.Append(Ev(0x22));
  for (int i = 0; i < 5; ++i) p.PollStep();
  ASSERT_EQ(p.read.size(), 3u);
  EXPECT_EQ(p.read[0][0], 0x20);
  EXPECT_EQ(p.read[1][0], 0x21);
  EXPECT_EQ(p.read[2][0], 0x22);
  EXPECT_EQ(p.poller.State().eventIndex, 2);
}

TEST(Poller, LogsInAgainAfterAccessDeniedAndKeepsItsPlace) {
  PollRig p;
  p.Connect();
  p.Append(Ev(0x10));
  p.unit.LogOut();  // the next poll is answered 0x40
  const int logins = p.unit.Stats().loginsAccepted;
  // The refused poll is followed by a login in the same cycle, which reads nothing; the next cycle
  // reads 0x10 from the kept position.
  p.PollStep();
  EXPECT_EQ(p.unit.Stats().loginsAccepted, logins + 1);
  EXPECT_TRUE(p.read.empty());
  p.PollStep();
  ASSERT_EQ(p.read.size(), 1u);
  EXPECT_EQ(p.read[0][0], 0x10);
}

TEST(Poller, RestartsAtTheWriteIndexOfAnotherExpander) {
  PollRig p;
  // Expander 3 already holds records in slots 0 and 1, so its write index is 2.
  sim::ExpanderUnit& other = p.rig.AddExpander(3, 0x100, kSystem);
  other.AppendEvent(Ev(0x30, 0x80, 0, 3));
  other.AppendEvent(Ev(0x31, 0x80, 0, 3));
  p.Connect();
  p.rig.net.PlugIn(&other);
  // Not logged in there: 0x40, login, identity with another number.
  p.PollStep();
  // The first cycle learns the new number and clears the position; the second sets it at write
  // index 2, so 0x30 and 0x31 are never listed and only 0x32 is.
  EXPECT_EQ(p.poller.State().connectedExpander, 3);
  EXPECT_EQ(p.poller.State().eventIndex, kNoEventIndex);
  p.PollStep();
  EXPECT_EQ(p.poller.State().eventIndex, 2);
  other.AppendEvent(Ev(0x32, 0x80, 0, 3));
  p.PollStep();
  ASSERT_EQ(p.read.size(), 1u);
  EXPECT_EQ(p.read[0][0], 0x32);
}

TEST(Poller, RestartsAtTheWriteIndexOfAnotherSystem) {
  PollRig p;
  p.Connect();
  p.Append(Ev(0x10));
  sim::Identity id;
  id.systemCode = 0x5B00;
  id.number = 0;
  p.unit.WriteIdentity(id);
  p.unit.LogOut();
  const PollSnapshot s = p.PollStep();
  EXPECT_EQ(s.state.systemCodeRead, 0x5B00);
  p.PollStep();
  EXPECT_TRUE(p.read.empty());  // the record of the old position is not read
  // The system read back differs from kSystem, so the status is the wrong-system text (5b against
  // 4a) and the link is marked bad.
  const PollSnapshot wrong = p.PollStep();
  EXPECT_EQ(wrong.statusText, "Неверный код системы !  Подключен к РР 0 системы 5b вместо системы 4a.");
  EXPECT_FALSE(wrong.state.linkOk);
}

TEST(Poller, OwnNumberChangeRestartsWithoutALogin) {
  PollRig p;
  p.Connect();
  p.Append(Ev(0x10));
  // Keeps the high nibble of ROM byte 6 and sets its low nibble to 4, which the poller takes as
  // the connected expander's number.
  p.unit.RomImage()[6] = static_cast<std::uint8_t>((p.unit.RomImage()[6] & 0xF0) | 4);
  p.PollStep();  // reads the record, then the own-number check sees 4
  EXPECT_EQ(p.poller.State().connectedExpander, 4);
  EXPECT_EQ(p.poller.State().eventIndex, kNoEventIndex);
}

TEST(Poller, AWrongCodeStopsTheLoginsUntilTheCodeChanges) {
  PollRig p;
  PollInputs in = p.poller.Inputs();
  in.accessCode = {0x12, 0x34, 0x00, 0x00};
  p.poller.SetInputs(in);
  // Each cycle shows the wrong-code text, yet command 7 reaches the unit only once, matching its
  // single refused login.
  for (int i = 0; i < 5; ++i) {
    const PollSnapshot s = p.PollStep();
    EXPECT_EQ(s.statusText, kTextWrongCode);
    EXPECT_FALSE(s.state.linkOk);
  }
  EXPECT_EQ(p.unit.Stats().loginsRefused, 1);
  EXPECT_EQ(p.unit.Stats().commands[7], 1);
  // Switching the exchange off and on again allows one more try.
  in.exchangeEnabled = false;
  // Turning the exchange off and on again lifts the stop, so the next cycle tries one more time.
  p.poller.SetInputs(in);
  p.PollStep();
  in.exchangeEnabled = true;
  p.poller.SetInputs(in);
  p.PollStep();
  EXPECT_EQ(p.unit.Stats().commands[7], 2);
  // The right code after the unit's pause logs in.
  in.accessCode = FactoryAccessCode();
  p.poller.SetInputs(in);
  // 9000 ms pass on the virtual clock with no real wait.
  p.rig.clock.SleepMs(9000);
  p.PollStep();
  EXPECT_EQ(p.unit.Stats().loginsAccepted, 1);
}

TEST(Poller, AnswersThatAreNotWellFormedNeverMoveThePosition) {
  PollRig p;
  p.Connect();
  p.Append(Ev(0x10));
  sim::FaultRule shortAnswer;
  shortAnswer.mode = sim::FaultMode::ShortAnswer;
  shortAnswer.count = 2;
  p.rig.net.Faults().Add(shortAnswer);
  // Two short answers and two 0xA0 statuses; each rule stops after its count.
  sim::FaultRule odd;
  odd.mode = sim::FaultMode::UnexpectedStatus;
  odd.value = 0xA0;
  odd.count = 2;
  p.rig.net.Faults().Add(odd);
  // Every cycle that meets a bad answer (the resync after a failed poll
  // takes some of them too) leaves the position where it was.
  const auto& rules = p.rig.net.Faults().Rules();
  // Runs at most four cycles and stops once both rules have fired twice.
  for (int i = 0; i < 4 && (rules[0].applied < 2 || rules[1].applied < 2); ++i) {
    const PollSnapshot s = p.PollStep();
    EXPECT_TRUE(s.records.empty());
    EXPECT_EQ(s.state.eventIndex, 0);
  }
  EXPECT_EQ(rules[0].applied, 2);
  EXPECT_EQ(rules[1].applied, 2);
  // With the faults used up, one cycle reads the waiting record and the position moves to 1.
  p.PollStep();
  ASSERT_EQ(p.read.size(), 1u);
  EXPECT_EQ(p.poller.State().eventIndex, 1);
}

TEST(Poller, NoAnswerCountsUpToTheNoLinkText) {
  PollRig p;
  p.Connect();
  sim::FaultRule mute;
  // A rule without a count leaves every request unanswered; 40 cycles are enough for the failures
  // to reach the no-link text, and the level is reported as kNoLevel.
  mute.mode = sim::FaultMode::NeverAnswers;
  p.rig.net.Faults().Add(mute);
  PollSnapshot s;
  for (int i = 0; i < 40; ++i) s = p.PollStep();
  EXPECT_EQ(s.statusText, kTextNoLink);
  EXPECT_FALSE(s.state.linkOk);
  EXPECT_EQ(s.state.currentLevel, kNoLevel);
}

TEST(Poller, SkipsItsCycleWhileAnOperationOwnsTheLink) {
  PollRig p;
  p.Connect();
  const int requests = p.unit.Stats().requests;
  // OperationInProgress is one process-wide flag: while it is set, 200 cycles send nothing to the
  // unit and never count up to no link. It must be cleared again, because later tests expect it
  // false.
  OperationInProgress.store(true);
  for (int i = 0; i < 200; ++i) {
    const PollSnapshot s = p.PollStep();
    EXPECT_NE(s.statusText, kTextNoLink);
  }
  OperationInProgress.store(false);
  EXPECT_EQ(p.unit.Stats().requests, requests);
}

TEST(Poller, SwitchingOffSendsTheExitAndClosesThePort) {
  PollRig p;
  p.Connect();
  ASSERT_TRUE(p.link.PortOpen());
  PollInputs in = p.poller.Inputs();
  in.exchangeEnabled = false;
  p.poller.SetInputs(in);
  // Command 6 counts exits: one more is sent when the exchange goes off, and then the port is
  // closed.
  const int exits = p.unit.Stats().commands[6];
  const PollSnapshot s = p.PollStep();
  EXPECT_EQ(s.statusText, kTextOff);
  EXPECT_EQ(p.unit.Stats().commands[6], exits + 1);
  EXPECT_FALSE(p.link.PortOpen());
}

TEST(Poller, PortThatCannotOpenSwitchesTheExchangeOffWithItsMessage) {
  PollRig p;
  // The open failure comes back in the snapshot for the user-interface side to show, and the
  // poller turns its own exchange input off.
  p.rig.transport.FailOpen(OpenResult::CannotOpen, "busy");
  const PollSnapshot s = p.PollStep();
  EXPECT_TRUE(s.exchangeSwitchedOff);
  EXPECT_NE(s.openFailure.find("Не удаётся обнаружить SIM!"), std::string::npos);
  EXPECT_TRUE(p.messages.shown.empty());  // the poll thread shows nothing itself
  EXPECT_FALSE(p.poller.Inputs().exchangeEnabled);
}

TEST(Poller, ClockSynchronisationAtLogin) {
  PollRig p;
  PollInputs in = p.poller.Inputs();
  in.syncClock = true;
  p.poller.SetInputs(in);
  std::tm t{};
  // The login in the first cycle writes the clock at RAM 0x20: tm_year 126 becomes 26, the 0-based
  // month 11 stays 11, day 15 becomes 14, and hour and minute are unchanged.
  t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 15, t.tm_hour = 7, t.tm_min = 55, t.tm_sec = 44;
  p.poller.SetTimeSource([t] { return t; });
  p.PollStep();
  const std::uint8_t* clock = p.unit.RamImage().data() + 0x20;
  EXPECT_EQ(clock[0], 26);
  EXPECT_EQ(clock[1], 11);
  EXPECT_EQ(clock[2], 14);
  EXPECT_EQ(clock[3], 7);
  EXPECT_EQ(clock[4], 55);
}

struct CollectingHost : QuietProgressHost {
  using QuietProgressHost::QuietProgressHost;
  void SetText1(const std::string& t) override { texts.push_back(t); }
  // Counts down on each call: with cancelAfter = 2 the calls return false, false, true, then
  // false; the default of -1 never cancels.
  bool Cancelled() override { return cancelAfter >= 0 && --cancelAfter < 0; }
  std::vector<std::string> texts;
  int cancelAfter = -1;
};

TEST(Poller, FullReadingListsTheRingOldestFirstAndSkipsEmptySlots) {
  PollRig p;
  p.poller.SetExchangeEnabled(false);
  // Slots 0..9 written in an earlier round, then 250..255 and 0..9 again: the
  // write index is 10, slots 10..249 are empty.
  p.unit.SetRamByte(0x0050, 250);
  // Starting at 250, sixteen writes wrap the write index to 10: slots 250..255 hold codes 0..5 and
  // slots 0..9 hold codes 6..15.
  for (int i = 0; i < 16; ++i) p.Append(Ev(static_cast<std::uint8_t>(i)));
  ASSERT_EQ(p.unit.WriteIndex(), 10);
  CollectingHost host(&p.rig.clock);
  std::vector<EventRecord> records;
  const int rc = p.poller.ReadWholeLog(host, [&](const EventRecord& r) { records.push_back(r); });
  ASSERT_EQ(rc, kWholeLogOk);
  ASSERT_EQ(records.size(), 16u);
  // The listing starts at the oldest slot, 250, and wraps, so the codes arrive 0..15 in order.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(records[i][0], i);
  // The position ends at the write index, so polling carries on after the last listed record.
  EXPECT_EQ(p.poller.State().eventIndex, 10);
  EXPECT_EQ(p.poller.State().systemCodeRead, kSystem);
  EXPECT_EQ(host.texts.back(), "Полное считывание протокола завершено.");
  EXPECT_FALSE(p.link.PortOpen());
  EXPECT_FALSE(OperationInProgress.load());
  EXPECT_TRUE(p.messages.shown.empty());
}

TEST(Poller, FullReadingCancelledStillSaysGoodbyeAndNoAnswerIsReported) {
  PollRig p;
  p.poller.SetExchangeEnabled(false);
  for (int i = 0; i < 5; ++i) p.Append(Ev(0x10));
  CollectingHost host(&p.rig.clock);
  // Cancelling on the third check cuts the listing short, yet the result is still kWholeLogOk and
  // one exit is sent.
  host.cancelAfter = 2;
  std::vector<EventRecord> records;
  const int exits = p.unit.Stats().commands[6];
  EXPECT_EQ(p.poller.ReadWholeLog(host, [&](const EventRecord& r) { records.push_back(r); }), kWholeLogOk);
  EXPECT_LT(records.size(), 5u);
  EXPECT_EQ(p.unit.Stats().commands[6], exits + 1);

  sim::FaultRule mute;
  mute.mode = sim::FaultMode::NeverAnswers;
  p.rig.net.Faults().Add(mute);
  // With no answers the reading fails and shows one message, but it still closes the port and
  // clears the flag.
  EXPECT_EQ(p.poller.ReadWholeLog(host, [](const EventRecord&) {}), kWholeLogFailed);
  ASSERT_EQ(p.messages.shown.size(), 1u);
  EXPECT_EQ(p.messages.shown[0].text, "Нет ответа от расширителя!");
  EXPECT_FALSE(p.link.PortOpen());
  EXPECT_FALSE(OperationInProgress.load());
}

// The eight partition tables have the same length: each gets a value of its
// own, so a table that takes another read's answer shows.
constexpr std::uint16_t kTables[] = {0x01E0, 0x02A0, 0x02C0, 0x02E0, 0x0380, 0x03A0, 0x04D0, 0x0840};

// Each table gets a word whose bytes differ from every other table's, for example 0x0101 for table
// 0, 0x1202 for table 1 and 0x7808 for table 7.
std::uint16_t TableWord(int i) { return static_cast<std::uint16_t>(0x0101 * (i + 1) + 0x1000 * i); }

// Builds a late-answer rule from its text form; a text that does not parse fails the test and
// yields a default rule.
sim::FaultRule Late(int command, int after, int count, int ms) {
  std::string error;
  const auto rule =
      sim::ParseFaultRule("late:command=" + std::to_string(command) + ",after=" + std::to_string(after) +
                              ",count=" + std::to_string(count) + ",ms=" + std::to_string(ms),
                          &error);
  EXPECT_TRUE(rule) << error;
  return rule.value_or(sim::FaultRule{});
}

TEST(PollerLateAnswers, EveryTableTakesOnlyTheAnswerToItsOwnRead) {
  struct Case {
    int after, count, ms;
  };
  // One late answer inside the block, longer delays, two in a row, and a
  // unit that answers every RAM read late.
  for (const Case c :
       {Case{6, 1, 100}, Case{6, 1, 200}, Case{3, 1, 350}, Case{4, 2, 150}, Case{0, -1, 100}}) {
    SCOPED_TRACE(::testing::Message() << "after " << c.after << " count " << c.count << " ms " << c.ms);
    PollRig p;
    PollInputs in = p.poller.Inputs();
    in.statePlan = [](const PollState&) { return StateBlockReads(0); };
    p.poller.SetInputs(in);
    for (int i = 0; i < 8; ++i) p.unit.SetRamWord(kTables[i], TableWord(i));
    p.Connect();
    p.rig.net.Faults().Add(Late(0, c.after, c.count, c.ms));
    int complete = 0;
    for (int cycle = 0; cycle < 12; ++cycle) {
      const PollSnapshot s = p.PollStep();
      // A cycle with an empty state block is not counted as complete.
      bool all = !s.stateBlock.empty();
      for (const RawBlock& b : s.stateBlock) {
        all = all && b.ok;
        if (!b.ok) continue;
        for (int i = 0; i < 8; ++i) {
          if (b.address != kTables[i]) continue;
          ASSERT_EQ(b.data.size(), 2u);
          // Low byte first, data[0] | data[1] << 8 must rebuild the table's own word, so an answer
          // meant for another read shows at once.
          EXPECT_EQ(b.data[0] | b.data[1] << 8, TableWord(i))
              << "table " << std::hex << b.address << " in cycle " << cycle;
        }
      }
      if (all) ++complete;
    }
    // The count -1 case stays late to the end, so only the limited cases must see complete cycles
    // return and leave no answer pending on the line.
    if (c.count > 0) {
      EXPECT_GT(complete, 0) << "the cycles come back once the unit answers in time";
      EXPECT_FALSE(p.rig.transport.Line().HasPending());
    }
  }
}

TEST(PollerLateAnswers, FullReadingListsEveryRecordOnceWhenAnswersComeLate) {
  struct Case {
    int after, count, ms;
  };
  for (const Case c : {Case{3, 2, 100}, Case{3, 2, 150}, Case{5, 3, 120}, Case{2, 2, 250}, Case{4, 1, 100}}) {
    SCOPED_TRACE(::testing::Message() << "after " << c.after << " count " << c.count << " ms " << c.ms);
    PollRig p;
    p.poller.SetExchangeEnabled(false);
    for (int i = 0; i < 12; ++i) p.Append(Ev(static_cast<std::uint8_t>(0x10 + i)));
    // Late answers to the log-record reads (ROM reads; the identity is the first).
    p.rig.net.Faults().Add(Late(1, 1 + c.after, c.count, c.ms));
    CollectingHost host(&p.rig.clock);
    std::vector<EventRecord> records;
    const int rc = p.poller.ReadWholeLog(host, [&](const EventRecord& r) { records.push_back(r); });
    // Either outcome is allowed, but a success must list all 12 records in order without a
    // message.
    if (rc == kWholeLogOk) {
      ASSERT_EQ(records.size(), 12u);
      for (int i = 0; i < 12; ++i) EXPECT_EQ(records[i][0], 0x10 + i) << i;
      EXPECT_TRUE(p.messages.shown.empty());
    } else {
      // Giving up is allowed, with a message, but never a record twice.
      EXPECT_EQ(rc, kWholeLogFailed);
      EXPECT_FALSE(p.messages.shown.empty());
      // The records listed before giving up must form the prefix 0x10, 0x11, … with none repeated.
      for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i][0], 0x10 + i) << i;
    }
  }
}

// The host of a full reading that logs a record on the unit while the
// reading pauses before its loop.
struct LoggingHost : CollectingHost {
  LoggingHost(Clock* clock, std::function<void()> log) : CollectingHost(clock), log_(std::move(log)) {}
  void Sleep(int ms) override {
    // Fires on the first pause after the 0% progress text, then drops the callback so only one
    // record is logged.
    if (!texts.empty() && texts.back() == "Полное считывание протокола. Выполнено: 0%" && log_) {
      log_();
      log_ = nullptr;
    }
    CollectingHost::Sleep(ms);
  }
  std::function<void()> log_;
};

TEST(PollerContinuity, ARecordLoggedAsTheReadingStartsIsListedOnceAsTheNewest) {
  PollRig p;
  p.poller.SetExchangeEnabled(false);
  for (int i = 0; i < 4; ++i) p.Append(Ev(static_cast<std::uint8_t>(0x10 + i)));
  // Four records exist when the reading starts, and 0x77 is logged during its first pause.
  LoggingHost host(&p.rig.clock, [&] { p.Append(Ev(0x77)); });
  std::vector<EventRecord> listed;
  ASSERT_EQ(p.poller.ReadWholeLog(host, [&](const EventRecord& r) { listed.push_back(r); }), kWholeLogOk);
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed.back()[0], 0x77) << "the newest record comes last";
  EXPECT_EQ(listed.front()[0], 0x10);
  // Polling goes on from there: nothing is listed again.
  p.poller.SetExchangeEnabled(true);
  // The reading's end position already covers 0x77, so these cycles list nothing.
  for (int i = 0; i < 6; ++i) p.PollStep();
  EXPECT_TRUE(p.read.empty()) << "polled again: " << std::hex << int(p.read[0][0]);
  p.Append(Ev(0x78));
  for (int i = 0; i < 3; ++i) p.PollStep();
  ASSERT_EQ(p.read.size(), 1u);
  EXPECT_EQ(p.read[0][0], 0x78);
}

TEST(PollerContinuity, AFailedReadingDoesNotReplayTheOldRingAsNewEvents) {
  PollRig p;
  p.poller.SetExchangeEnabled(false);
  // A full ring: the reading starts at slot 0, the oldest record.
  for (int i = 0; i < 256; ++i) p.Append(Ev(0x10, 0x80, 0x01, static_cast<std::uint8_t>(i & 15)));
  ASSERT_EQ(p.unit.WriteIndex(), 0);
  // The unit falls silent after the identity and five records.
  sim::FaultRule mute;
  mute.mode = sim::FaultMode::NeverAnswers;
  mute.command = 1;
  mute.after = 6;
  p.rig.net.Faults().Add(mute);
  CollectingHost host(&p.rig.clock);
  std::vector<EventRecord> listed;
  ASSERT_EQ(p.poller.ReadWholeLog(host, [&](const EventRecord& r) { listed.push_back(r); }), kWholeLogFailed);
  ASSERT_EQ(listed.size(), 5u);
  p.rig.net.Faults().Clear();
  p.poller.SetExchangeEnabled(true);
  // Had polling restarted from where the failed reading stopped, these cycles would list old ring
  // records as new ones.
  for (int i = 0; i < 15; ++i) p.PollStep();
  EXPECT_TRUE(p.read.empty()) << p.read.size() << " old records polled as new";
  p.Append(Ev(0x55));
  for (int i = 0; i < 3; ++i) p.PollStep();
  ASSERT_EQ(p.read.size(), 1u);
  EXPECT_EQ(p.read[0][0], 0x55);
}

}  // namespace
}  // namespace norvane
