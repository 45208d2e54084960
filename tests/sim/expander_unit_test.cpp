// The simulated expander as seen from the serial line: login rules, the
// command set with answer lengths and statuses, the memory map of a clean
// unit, the event log, the clock, restart, device search and control bytes.
#include "sim/expander_unit.h"

#include <gtest/gtest.h>

#include "sim_test_support.h"

namespace norvane::sim::test {
namespace {

// A code other than the factory one, used as the target of code changes.
const AccessCode kOtherCode{0x12, 0x34, 0xAB, 0xCD};

// Differs from the factory code only in byte 1 (xor 0x11).
AccessCode WrongCode() {
  AccessCode c = FactoryAccessCode();
  c[1] ^= 0x11;
  return c;
}

class UnitTest : public ::testing::Test {
 protected:
  // Each test gets a bench with one expander of the default setup and an open serial line; the
  // unit starts logged out.
  void SetUp() override {
    unit = &bench.Add(ExpanderSetup{});
    bench.Open();
  }
  SimBench bench;
  ExpanderUnit* unit = nullptr;
};

TEST_F(UnitTest, LinkTestIsRefusedUntilLoginThenAnswered) {
  // Before login a read is answered with the denial status byte alone.
  auto before = bench.Ask(ReadRamRequest(kRamLinkTest, 1));
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, Bytes{kStatusAccessDenied});  // the status alone, no data
  bench.Login();
  auto after = bench.Ask(ReadRamRequest(kRamLinkTest, 1));
  ASSERT_TRUE(after);
  // Once logged in, a one-byte read answers with the status followed by the byte.
  EXPECT_EQ(after->size(), 2u);
  EXPECT_EQ((*after)[0], kStatusOk);
}

TEST_F(UnitTest, WrongCodeStartsAnEightSecondPauseForEveryLogin) {
  EXPECT_EQ(bench.StatusOf(LoginRequest(WrongCode())), kStatusAccessDenied);
  // Within the pause even the right code is refused with the pause status,
  // and refusals within the pause do not extend it.
  EXPECT_EQ(bench.StatusOf(LoginRequest(FactoryAccessCode())), kStatusLoginPause);
  bench.Sleep(4000);
  EXPECT_EQ(bench.StatusOf(LoginRequest(WrongCode())), kStatusLoginPause);
  bench.Sleep(3800);
  EXPECT_EQ(bench.StatusOf(LoginRequest(FactoryAccessCode())), kStatusLoginPause);
  EXPECT_FALSE(unit->LoggedIn());
  // The pause runs 8 s from the first refusal: it still holds at 4000 + 3800 = 7800 ms and is over
  // at 8050 ms. Had the wrong code at 4000 ms restarted it, this login would be paused until 12000
  // ms.
  bench.Sleep(250);
  EXPECT_EQ(bench.StatusOf(LoginRequest(FactoryAccessCode())), kStatusOk);
  // Only the wrong code counts as refused; the three logins inside the pause count as paused.
  EXPECT_EQ(unit->Stats().loginsRefused, 1);
  EXPECT_EQ(unit->Stats().loginsPaused, 3);
}

TEST_F(UnitTest, LoginAfterAnAcceptedOneIsNotDelayed) {
  // The operations log in twice within a second.
  EXPECT_EQ(bench.StatusOf(LoginRequest(FactoryAccessCode())), kStatusOk);
  bench.Sleep(120);
  // A second right code 120 ms after the first is accepted at once, and the session stays open for
  // the next request.
  EXPECT_EQ(bench.StatusOf(LoginRequest(FactoryAccessCode())), kStatusOk);
  EXPECT_EQ(bench.StatusOf(ReadRamRequest(kRamModelByte, 1)), kStatusOk);
}

TEST_F(UnitTest, WrongCodeEndsASessionThatWasOpen) {
  bench.Login();
  // A wrong code also ends an open session, so the following read is denied.
  EXPECT_EQ(bench.StatusOf(LoginRequest(WrongCode())), kStatusAccessDenied);
  EXPECT_EQ(bench.StatusOf(ReadRamRequest(kRamLinkTest, 1)), kStatusAccessDenied);
}

TEST_F(UnitTest, NineByteLoginChangesTheCode) {
  // The change request carries the current code and the new one; with the right current code the
  // unit switches to the new code.
  EXPECT_EQ(bench.StatusOf(LoginChangeRequest(FactoryAccessCode(), kOtherCode)), kStatusOk);
  EXPECT_EQ(unit->Code(), kOtherCode);
  EXPECT_EQ(bench.StatusOf(LoginRequest(kOtherCode)), kStatusOk);
  // A change sent with a wrong current code changes nothing.
  EXPECT_EQ(bench.StatusOf(LoginChangeRequest(FactoryAccessCode(), AccessCode{1, 2, 3, 4})),
            kStatusAccessDenied);
  EXPECT_EQ(unit->Code(), kOtherCode);
}

TEST_F(UnitTest, NewCodeOfAllOnesResetsToTheFactoryCode) {
  unit->SetCode(kOtherCode);
  // A new code of four 0xFF bytes is not kept as the code; the unit falls back to the factory code
  // instead.
  EXPECT_EQ(bench.StatusOf(LoginChangeRequest(kOtherCode, AccessCode{0xFF, 0xFF, 0xFF, 0xFF})), kStatusOk);
  EXPECT_EQ(unit->Code(), FactoryAccessCode());
}

struct CommandCase {
  const char* name;
  Bytes payload;
  std::size_t answerLength;  // status included
  std::uint8_t status;
};

TEST_F(UnitTest, EveryCommandAnswersWithItsLengthAndStatus) {
  const Bytes data64(64, 0x5A);
  // Reads answer with one status byte plus the bytes asked for (1..64); writes and plain commands
  // answer with the status alone. RAM ends at 0x0FFF and ROM runs from 0x6000 up to 0x7FFF, so
  // 0x7FC0 + 64 reaches exactly 0x8000 while 0x7FC1 + 64 goes one past it. Every refused request
  // gets kStatusBadRequest alone.
  const CommandCase cases[] = {
      {"ReadRam 64", ReadRamRequest(0x0500, 64), 65, kStatusOk},
      {"ReadRam last byte", ReadRamRequest(0x0FFF, 1), 2, kStatusOk},
      {"ReadRom identity", ReadRomRequest(0x6000, 8), 9, kStatusOk},
      {"ReadRom last 64", ReadRomRequest(0x7FC0, 64), 65, kStatusOk},
      {"WriteRam", WriteRequest(kWriteRam, 0x001A, {0x40, 0x05}), 1, kStatusOk},
      {"WriteRom 64", WriteRequest(kWriteRom, 0x6640, data64), 1, kStatusOk},
      {"StartSearch", {kStartSearch}, 1, kStatusOk},
      {"StopSearch", {kStopSearch}, 1, kStatusOk},
      {"LogEvent 5 bytes", {kLogEvent, 0x41, 0x80, 0, 0, 0}, 1, kStatusOk},
      {"EndProgramming", {kEndProgramming}, 1, kStatusOk},
      {"Restart", {kRestart}, 1, kStatusOk},
      // Requests the unit does not understand.
      {"ReadRam count 0", ReadRamRequest(0x0000, 0), 1, kStatusBadRequest},
      {"ReadRam count 65", ReadRamRequest(0x0000, 65), 1, kStatusBadRequest},
      {"ReadRam past the end", ReadRamRequest(0x0FFF, 2), 1, kStatusBadRequest},
      {"ReadRom below ROM", ReadRomRequest(0x5FFF, 1), 1, kStatusBadRequest},
      {"ReadRom past the end", ReadRomRequest(0x7FC1, 64), 1, kStatusBadRequest},
      {"ReadRam short request", {kReadRam, 0, 0}, 1, kStatusBadRequest},
      {"WriteRam 65 bytes", WriteRequest(kWriteRam, 0x0100, Bytes(65, 1)), 1, kStatusBadRequest},
      {"WriteRom no data", WriteRequest(kWriteRom, 0x6000, {}), 1, kStatusBadRequest},
      {"StartSearch with a byte", {kStartSearch, 0}, 1, kStatusBadRequest},
      {"LogEvent 4 bytes on revision 3", {kLogEvent, 0x41, 0x80, 0, 0}, 1, kStatusBadRequest},
      {"Login of 6 bytes", {kLogin, 0, 0, 0, 0, 0}, 1, kStatusBadRequest},
      {"unknown command 0x0A", {0x0A}, 1, kStatusBadRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case logs in again because Restart and EndProgramming end the session. The 600 ms pause
    // also outlasts the busy time after WriteRom.
    bench.Sleep(600);  // past a restart of the previous case
    bench.Login();
    auto a = bench.Ask(c.payload);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), c.answerLength);
    EXPECT_EQ((*a)[0], c.status);
  }
}

TEST_F(UnitTest, CleanUnitMemoryMap) {
  bench.Login();
  // The status byte comes first, so identity byte k of ROM sits at index k + 1 of the answer.
  auto id = bench.Ask(ReadRomRequest(kRomIdentity, 8));
  ASSERT_TRUE(id);
  EXPECT_EQ((*id)[1], 0xFF);  // system code 0xFF00: clean
  EXPECT_EQ((*id)[2], 0x00);
  EXPECT_EQ((*id)[7] & 0x0F, 0);  // number 0
  EXPECT_EQ((*id)[8], 0x08);      // identity byte 7 of a model-0 unit
  EXPECT_TRUE(unit->IsClean());

  auto model = bench.Ask(ReadRamRequest(kRamModelByte, 1));
  ASSERT_TRUE(model);
  EXPECT_EQ((*model)[1], 0x53);

  // Every device entry empty, each partition arming only itself, the default
  // interference criterion, an empty event log.
  for (int d = 1; d < 64; ++d) EXPECT_EQ(unit->RomByte(static_cast<std::uint16_t>(0x6000 + 8 * d)), 0xFF);
  // Partition p has a 16-bit little-endian mask at 0x6642 + 4 * p with only bit p set. Partition 0
  // stores 0x01, 0x00; partition 9 gets 1 << 9 = 0x0200, stored as 0x00, 0x02.
  EXPECT_EQ(unit->RomByte(0x6642), 0x01);
  EXPECT_EQ(unit->RomByte(0x6643), 0x00);
  EXPECT_EQ(unit->RomByte(0x6642 + 4 * 9), 0x00);
  EXPECT_EQ(unit->RomByte(0x6643 + 4 * 9), 0x02);
  EXPECT_EQ(unit->RomByte(0x67A4), 40);
  EXPECT_EQ(unit->RomByte(0x67A5), 10);
  // The event log holds 8-byte records from 0x6800; 0x6FFF is the last byte of record 255, and
  // records not yet written read 0xFF.
  EXPECT_EQ(unit->RomByte(0x6800), 0xFF);
  EXPECT_EQ(unit->RomByte(0x6FFF), 0xFF);
  EXPECT_EQ(unit->RomByte(0x7600), 0x00);
  EXPECT_EQ(unit->RomByte(0x7800), 0xFF);
}

// No bench or login is needed: the ROM contents exist as soon as the unit is constructed.
TEST(UnitClean, IdentityByte7FollowsTheModel) {
  Scheduler s;
  ExpanderSetup setup;
  setup.modelByte = 0x21;
  ExpanderUnit gart(setup, s);
  EXPECT_EQ(gart.RomByte(0x6007), 0x0C);
  setup.modelByte = 0x11;
  ExpanderUnit lodm(setup, s);
  EXPECT_EQ(lodm.RomByte(0x6007), 0x08);
}

TEST(UnitEventLog, RingWrapsAndWriteIndexFollows) {
  SimBench bench;
  ExpanderSetup setup;
  // Starting at write index 254, three events fill records 254, 255 and 0, and the 8-bit index
  // wraps to 1.
  setup.writeIndex = 254;
  ExpanderUnit& unit = bench.Add(setup);
  bench.Open();
  bench.Login();
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(bench.StatusOf({kLogEvent, 0x44, 0x80, static_cast<std::uint8_t>(i), 0, 0x30}), kStatusOk);
  auto index = bench.Ask(ReadRamRequest(kRamEventWriteIndex, 1));
  ASSERT_TRUE(index);
  EXPECT_EQ((*index)[1], 1);
  // Record 255 holds the second event. Record byte 2 (loop counter 1) is at index 3 of the answer,
  // and record byte 4, holding the 0x30 sent, is at index 5.
  auto rec = bench.Ask(ReadRomRequest(0x6800 + 8 * 255, 8));
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)[1], 0x44);
  EXPECT_EQ((*rec)[2], 0x80);
  EXPECT_EQ((*rec)[3], 1);
  EXPECT_EQ((*rec)[5] >> 4, 3);  // the expander number sent in byte 4
  EXPECT_EQ(unit.EventAt(0)[2], 2);
  EXPECT_EQ(unit.EventAt(1)[0], 0xFF);  // still empty
}

struct EventFormatCase {
  std::uint8_t modelByte;
  Bytes payload;
  bool accepted;
};

TEST(UnitEventLog, FormatFollowsFirmwareRevisionAndGeneration) {
  // The model byte decides how many event bytes are accepted; a refused request leaves the write
  // index at 0.
  const EventFormatCase cases[] = {
      {0x52, {kLogEvent, 0x41, 0x80, 2, 0}, true},  // revision 2: four bytes
      {0x52, {kLogEvent, 0x41, 0x80, 2, 0, 0}, false},
      {0x53, {kLogEvent, 0x41, 0x80, 2, 0, 0}, true},  // revision 3: five bytes
      {0x32, {kLogEvent, 0x41, 0x80, 2, 0}, false},    // older generation keeps no events
      {0x12, {kLogEvent, 0x41, 0x80, 2, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.modelByte) << " / " << c.payload.size());
    SimBench bench;
    ExpanderSetup setup;
    setup.modelByte = c.modelByte;
    setup.number = 0;
    ExpanderUnit& unit = bench.Add(setup);
    bench.Open();
    bench.Login();
    EXPECT_EQ(bench.StatusOf(c.payload), c.accepted ? kStatusOk : kStatusBadRequest);
    EXPECT_EQ(unit.WriteIndex(), c.accepted ? 1 : 0);
    // A payload of five bytes (command plus four) has no expander byte, so the unit writes its own
    // number, here 0, into the high nibble of record byte 4.
    if (c.accepted && c.payload.size() == 5) {
      EXPECT_EQ(unit.EventAt(0)[4] >> 4, unit.Number());
    }
  }
}

TEST_F(UnitTest, ClockIsSetByRamWriteAndKeepsTime) {
  bench.Login();
  // 2024-12-31 23:59:58 (month and day count from 0).
  ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRam, kRamClock, {24, 11, 30, 23, 59, 58})), kStatusOk);
  bench.Sleep(3000);
  auto c = bench.Ask(ReadRamRequest(kRamClock, 6));
  ASSERT_TRUE(c);
  // Three seconds after 23:59:58 on the last day of year 24, every field rolls over to year 25,
  // month 0, day 0, 00:00:01.
  EXPECT_EQ(Bytes(c->begin() + 1, c->end()), (Bytes{25, 0, 0, 0, 0, 1}));
  // Event time stamps come from the same clock.
  ASSERT_EQ(bench.StatusOf({kLogEvent, 0x41, 0x80, 0, 0, 0}), kStatusOk);
  const EventRecord r = unit->EventAt(0);
  EXPECT_EQ(r[4] & 0x0F, 0);  // January
  EXPECT_EQ(r[5] >> 3, 0);    // 1st
  EXPECT_EQ(r[7], 1);         // second 1
  // Writing one field keeps the others running.
  ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRam, kRamClock + 4, {30})), kStatusOk);
  // Offset 4 of the clock is the minute; writing 30 there leaves year, month, day and hour running
  // as before.
  c = bench.Ask(ReadRamRequest(kRamClock, 5));
  ASSERT_TRUE(c);
  EXPECT_EQ(Bytes(c->begin() + 1, c->end()), (Bytes{25, 0, 0, 0, 30}));
}

TEST(UnitClock, CalendarRoundTrips) {
  for (std::int64_t s :
       {std::int64_t{0}, std::int64_t{86400 * 59}, std::int64_t{951868799}, std::int64_t{3155759999}}) {
    // Each value converts to clock fields and back to the same seconds count.
    EXPECT_EQ(SecondsFromClock(ClockFromSeconds(s)), s);
  }
  // Seconds count from the start of 2000. 59 days are 31 of January plus 28 of February, which
  // lands on 29 February of the leap year.
  const ClockFields leap = ClockFromSeconds(86400 * 59);  // 2000-02-29
  EXPECT_EQ(leap.month0, 1);
  EXPECT_EQ(leap.day0, 28);
}

TEST_F(UnitTest, RestartLogsOutAndSilencesTheUnitForAWhile) {
  bench.Login();
  // The restart is acknowledged first; the unit then stays silent (StatusOf gives -1 for no
  // answer), and after 600 ms it answers again, logged out.
  EXPECT_EQ(bench.StatusOf({kRestart}), kStatusOk);
  EXPECT_EQ(bench.StatusOf(ReadRamRequest(kRamLinkTest, 1)), -1);
  bench.Sleep(600);
  EXPECT_EQ(bench.StatusOf(ReadRamRequest(kRamLinkTest, 1)), kStatusAccessDenied);
  EXPECT_EQ(unit->Stats().restarts, 1);
}

TEST_F(UnitTest, EndProgrammingEndsTheSession) {
  bench.Login();
  EXPECT_EQ(bench.StatusOf({kEndProgramming}), kStatusOk);
  EXPECT_EQ(bench.StatusOf(ReadRamRequest(kRamLinkTest, 1)), kStatusAccessDenied);
}

TEST_F(UnitTest, SearchFindsADeviceOnlyInSearchMode) {
  RadioDevice fire;
  fire.type = 2;
  fire.variant = 1;
  fire.identity = {0x11, 0x22, 0x33, 0x44};
  const int id = bench.net.AddRadioDevice(fire);
  bench.Login();
  // Transmit returns 0 while no unit is searching and 1 once this unit is.
  EXPECT_EQ(bench.net.Transmit(id), 0);  // nobody searching

  ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRam, kRamSearchTarget, {0x00, 0x05})), kStatusOk);
  ASSERT_EQ(bench.StatusOf({kStartSearch}), kStatusOk);
  // The second byte written to kRamSearch, 0x34, reaches the device as learnedParams[1]. Bit 7 of
  // the search byte stays clear until a device is heard.
  ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRam, kRamSearch, {0x02, 0x34, 0x00, 0x00})), kStatusOk);
  auto idle = bench.Ask(ReadRamRequest(kRamSearch, 1));
  ASSERT_TRUE(idle);
  EXPECT_EQ((*idle)[1] & 0x80, 0);

  EXPECT_EQ(bench.net.Transmit(id), 1);
  auto found = bench.Ask(ReadRamRequest(kRamSearch, 1));
  ASSERT_TRUE(found);
  // Found: bit 7 is set and the device type 2 is in the low bits; variant 1 reads back as 0x20.
  EXPECT_EQ((*found)[1], 0x82);
  auto variant = bench.Ask(ReadRamRequest(kRamFoundVariant, 1));
  EXPECT_EQ((*variant)[1], 0x20);
  auto identity = bench.Ask(ReadRamRequest(kRamFoundIdentity, 4));
  EXPECT_EQ(Bytes(identity->begin() + 1, identity->end()), (Bytes{0x11, 0x22, 0x33, 0x44}));
  EXPECT_TRUE(bench.net.Device(id).learned);
  EXPECT_EQ(bench.net.Device(id).learnedParams[1], 0x34);

  ASSERT_EQ(bench.StatusOf({kStopSearch}), kStatusOk);
  EXPECT_FALSE(unit->InSearchMode());
}

// The device transmits on its own after 1 s, so it is still unheard at 900 ms and heard by 1100
// ms.
TEST(UnitSearch, AutomaticDeviceAndIncreasedRangeFlag) {
  SimBench bench;
  ExpanderSetup setup;
  setup.clean = false;
  setup.systemCode = 0x1234;
  setup.increasedRange = true;
  bench.Add(setup);
  RadioDevice old;
  old.type = 4;
  old.increasedRange = false;
  old.autoTransmitAfterUs = 1'000'000;
  bench.net.AddRadioDevice(old);
  bench.Open();
  bench.Login();
  ASSERT_EQ(bench.StatusOf({kStartSearch}), kStatusOk);
  bench.Sleep(900);
  EXPECT_EQ((*bench.Ask(ReadRamRequest(kRamSearch, 1)))[1] & 0x80, 0);
  bench.Sleep(200);
  // Found; bit 5: the device cannot work in the increased-range mode the unit runs in.
  EXPECT_EQ((*bench.Ask(ReadRamRequest(kRamSearch, 1)))[1], 0x80 | 0x20 | 4);
}

// After a ROM write the unit stores the data and answers every request with
// the busy status for a while: a PC that skips its pause sees it.
TEST_F(UnitTest, BusyForAWhileAfterARomWrite) {
  bench.Login();
  // Writing an 8-byte device entry (address 5) is acknowledged at once. The next request gets
  // kStatusBusy, and after 120 ms normal answers return.
  ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRom, 0x6000 + 8 * 5, {1, 0, 0, 0})), kStatusOk);
  EXPECT_EQ(bench.StatusOf(ReadRamRequest(kRamModelByte, 1)), kStatusBusy);
  EXPECT_EQ(unit->Stats().busyAnswers, 1);
  bench.Sleep(120);
  EXPECT_EQ(bench.StatusOf(ReadRamRequest(kRamModelByte, 1)), kStatusOk);
  ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRam, 0x0BE0, {0, 0})), kStatusOk);
  EXPECT_EQ(bench.StatusOf(ReadRamRequest(kRamModelByte, 1)), kStatusOk) << "a RAM write takes no time";
}

TEST_F(UnitTest, ControlBytesGoOutAndControlUnitAnswers) {
  bench.Login();
  // A control unit (type 14) at address 5.
  ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRom, 0x6000 + 8 * 5, {14, 0, 0, 2, 1, 2, 3, 4})), kStatusOk);
  bench.Sleep(120);  // the unit is busy storing the entry
  // Sets the answer the control unit at address 5 returns once a control byte reaches it.
  unit->SetControlUnitAnswer(5, {0x03, 0x10, 0x00});
  ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRam, 0x0BE0, {0, 0})), kStatusOk);
  // Control bytes sit at kRamControlBytes + address and stay there until sent. The unit clears the
  // byte to 0 within 250 ms, after which kRamControlUnitAnswer holds the address followed by the
  // three answer bytes.
  ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRam, kRamControlBytes + 5, {0x14})), kStatusOk);
  EXPECT_EQ((*bench.Ask(ReadRamRequest(kRamControlBytes + 5, 1)))[1], 0x14);  // not sent yet
  bench.Sleep(250);
  EXPECT_EQ((*bench.Ask(ReadRamRequest(kRamControlBytes + 5, 1)))[1], 0x00);
  auto answer = bench.Ask(ReadRamRequest(kRamControlUnitAnswer, 4));
  EXPECT_EQ(Bytes(answer->begin() + 1, answer->end()), (Bytes{5, 0x03, 0x10, 0x00}));
}

TEST_F(UnitTest, KeyCommandIsTakenSentAndLogged) {
  bench.Login();
  ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRom, 0x6000 + 8 * 7, {14, 0, 0, 3, 1, 2, 3, 4})), kStatusOk);
  bench.Sleep(120);  // the unit is busy storing the entry
  const std::uint8_t w = unit->WriteIndex();
  // The key command names address 7 and the command byte 0xC3. Within 120 ms the unit clears
  // kRamKeyCommand and moves the byte into address 7's control byte, which is cleared again once
  // sent.
  ASSERT_EQ(bench.StatusOf(WriteRequest(kWriteRam, kRamKeyCommand, {7, 0xC3})), kStatusOk);  // add key 3
  bench.Sleep(120);
  EXPECT_EQ((*bench.Ask(ReadRamRequest(kRamKeyCommand, 1)))[1], 0);  // taken
  EXPECT_EQ((*bench.Ask(ReadRamRequest(kRamControlBytes + 7, 1)))[1], 0xC3);
  bench.Sleep(250);
  EXPECT_EQ((*bench.Ask(ReadRamRequest(kRamControlBytes + 7, 1)))[1], 0);
  // Sending the command also logs one event, code 0x46, with the address in byte 1. The cast keeps
  // the 8-bit wrap of the write index.
  ASSERT_EQ(unit->WriteIndex(), static_cast<std::uint8_t>(w + 1));
  const EventRecord r = unit->EventAt(w);
  EXPECT_EQ(r[0], 0x46);
  EXPECT_EQ(r[1], 7);  // bit 7 clear: an add
  EXPECT_EQ(r[4] >> 4, unit->Number());
}

}  // namespace
}  // namespace norvane::sim::test
