// The poll cycle and the full reading against the simulated network, in
// process on the virtual clock: the real link layer, frames and unit rules.
#include "events/poller.h"

#include <gtest/gtest.h>

#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "ops/operation.h"
#include "sim/sim_rig.h"

namespace norvane {
namespace {

constexpr std::uint16_t kSystem = 0x4A21;

EventRecord Ev(std::uint8_t code, std::uint8_t b1 = 0x80, std::uint8_t b2 = 0x01, std::uint8_t n = 0) {
  return {code, b1, b2, 0x00, static_cast<std::uint8_t>(n << 4), 0x08, 0x40, 0x05};
}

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
  const PollSnapshot first = p.PollStep();
  EXPECT_EQ(first.statusText, "Норма.  Подключен к РР 0, прибор: ''ЛОДМ 2-х антенный'', вер.3");
  EXPECT_EQ(first.positionText, "1: 1");
  EXPECT_TRUE(first.state.linkOk);
  EXPECT_EQ(first.state.failCount, 0);

  p.Append(Ev(0x11));
  p.Append(Ev(0x12));
  p.Append(Ev(0x13));
  for (int i = 0; i < 3; ++i) {
    const PollSnapshot s = p.PollStep();
    EXPECT_EQ(s.records.size(), 1u);
    EXPECT_FALSE(s.idle);
  }
  EXPECT_TRUE(p.PollStep().idle);
  ASSERT_EQ(p.read.size(), 3u);
  EXPECT_EQ(p.read[0][0], 0x11);
  EXPECT_EQ(p.read[2][0], 0x13);
  EXPECT_EQ(p.poller.State().eventIndex, 4);
}

TEST(Poller, CompleteCyclesBringTheStateAndLinkQualityBlocks) {
  PollRig p;
  PollInputs in = p.poller.Inputs();
  in.statePlan = [](const PollState&) { return StateBlockReads(0); };
  in.qualityPlan = LinkQualityReads;
  p.poller.SetInputs(in);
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
  p.PollStep();
  EXPECT_EQ(p.unit.Stats().loginsAccepted, logins + 1);
  EXPECT_TRUE(p.read.empty());
  p.PollStep();
  ASSERT_EQ(p.read.size(), 1u);
  EXPECT_EQ(p.read[0][0], 0x10);
}

TEST(Poller, RestartsAtTheWriteIndexOfAnotherExpander) {
  PollRig p;
  sim::ExpanderUnit& other = p.rig.AddExpander(3, 0x100, kSystem);
  other.AppendEvent(Ev(0x30, 0x80, 0, 3));
  other.AppendEvent(Ev(0x31, 0x80, 0, 3));
  p.Connect();
  p.rig.net.PlugIn(&other);
  // Not logged in there: 0x40, login, identity with another number.
  p.PollStep();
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
  const PollSnapshot wrong = p.PollStep();
  EXPECT_EQ(wrong.statusText, "Неверный код системы !  Подключен к РР 0 системы 5b вместо системы 4a.");
  EXPECT_FALSE(wrong.state.linkOk);
}

TEST(Poller, OwnNumberChangeRestartsWithoutALogin) {
  PollRig p;
  p.Connect();
  p.Append(Ev(0x10));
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
  for (int i = 0; i < 5; ++i) {
    const PollSnapshot s = p.PollStep();
    EXPECT_EQ(s.statusText, kTextWrongCode);
    EXPECT_FALSE(s.state.linkOk);
  }
  EXPECT_EQ(p.unit.Stats().loginsRefused, 1);
  EXPECT_EQ(p.unit.Stats().commands[7], 1);
  // Switching the exchange off and on again allows one more try.
  in.exchangeEnabled = false;
  p.poller.SetInputs(in);
  p.PollStep();
  in.exchangeEnabled = true;
  p.poller.SetInputs(in);
  p.PollStep();
  EXPECT_EQ(p.unit.Stats().commands[7], 2);
  // The right code after the unit's pause logs in.
  in.accessCode = FactoryAccessCode();
  p.poller.SetInputs(in);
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
  sim::FaultRule odd;
  odd.mode = sim::FaultMode::UnexpectedStatus;
  odd.value = 0xA0;
  odd.count = 2;
  p.rig.net.Faults().Add(odd);
  for (int i = 0; i < 4; ++i) {
    const PollSnapshot s = p.PollStep();
    EXPECT_TRUE(s.records.empty());
    EXPECT_EQ(s.state.eventIndex, 0);
  }
  p.PollStep();
  ASSERT_EQ(p.read.size(), 1u);
  EXPECT_EQ(p.poller.State().eventIndex, 1);
}

TEST(Poller, NoAnswerCountsUpToTheNoLinkText) {
  PollRig p;
  p.Connect();
  sim::FaultRule mute;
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
  const int exits = p.unit.Stats().commands[6];
  const PollSnapshot s = p.PollStep();
  EXPECT_EQ(s.statusText, kTextOff);
  EXPECT_EQ(p.unit.Stats().commands[6], exits + 1);
  EXPECT_FALSE(p.link.PortOpen());
}

TEST(Poller, PortThatCannotOpenSwitchesTheExchangeOffWithItsMessage) {
  PollRig p;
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
  for (int i = 0; i < 16; ++i) p.Append(Ev(static_cast<std::uint8_t>(i)));
  ASSERT_EQ(p.unit.WriteIndex(), 10);
  CollectingHost host(&p.rig.clock);
  std::vector<EventRecord> records;
  const int rc = p.poller.ReadWholeLog(host, [&](const EventRecord& r) { records.push_back(r); });
  ASSERT_EQ(rc, kWholeLogOk);
  ASSERT_EQ(records.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(records[i][0], i);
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
  host.cancelAfter = 2;
  std::vector<EventRecord> records;
  const int exits = p.unit.Stats().commands[6];
  EXPECT_EQ(p.poller.ReadWholeLog(host, [&](const EventRecord& r) { records.push_back(r); }), kWholeLogOk);
  EXPECT_LT(records.size(), 5u);
  EXPECT_EQ(p.unit.Stats().commands[6], exits + 1);

  sim::FaultRule mute;
  mute.mode = sim::FaultMode::NeverAnswers;
  p.rig.net.Faults().Add(mute);
  EXPECT_EQ(p.poller.ReadWholeLog(host, [](const EventRecord&) {}), kWholeLogFailed);
  ASSERT_EQ(p.messages.shown.size(), 1u);
  EXPECT_EQ(p.messages.shown[0].text, "Нет ответа от расширителя!");
  EXPECT_FALSE(p.link.PortOpen());
  EXPECT_FALSE(OperationInProgress.load());
}

}  // namespace
}  // namespace norvane
