// The unit's end of the serial line and the in-process transport: framing on
// the unit side, line and processing times on the virtual clock, the read
// time-outs, purging, and the serial fault modes.
#include <gtest/gtest.h>

#include "sim/serial_line.h"
#include "sim/sim_rig.h"
#include "sim_test_support.h"

namespace norvane::sim::test {
namespace {

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unit = &bench.Add(ExpanderSetup{});
    bench.Open();
  }
  Bytes Raw(const Bytes& payload, std::uint8_t address = kExpanderAddress) {
    const Bytes f = BuildRequestFrame(address, payload);
    bench.line.Purge();
    bench.line.Write(f.data(), f.size());
    return Drain(bench.line, 50, 1000);
  }
  FaultRule Rule(FaultMode mode, int value = -1) {
    FaultRule r;
    r.mode = mode;
    r.value = value;
    r.count = 1;
    return r;
  }
  SimBench bench;
  ExpanderUnit* unit = nullptr;
};

// The request frame is 7 bytes and the answer 4, so the elapsed time is the 7 request byte times,
// then 500 µs of processing in the unit, then 4 answer byte times; the Write call alone accounts
// for the first part.
TEST_F(LineTest, AnswerArrivesAfterLineAndProcessingTime) {
  const Micros t0 = bench.clock.NowUs();
  const Bytes f = BuildRequestFrame(kExpanderAddress, ReadRamRequest(kRamLinkTest, 1));  // 7 bytes
  ASSERT_TRUE(bench.line.Write(f.data(), f.size()));
  EXPECT_EQ(bench.clock.NowUs() - t0, 7 * kByteTimeUs);  // written means drained
  std::uint8_t a[4];
  // Read takes the byte count, then the interval between bytes and then the total time, both in
  // milliseconds, as the next test shows with 83 ms giving 83'000 µs.
  ASSERT_EQ(bench.line.Read(a, 4, 80, 100), 4u);  // ad 00 40 ed
  EXPECT_EQ(a[0], 0xAD);
  // No login has been done in this fixture, and the answer carries the access-denied status.
  EXPECT_EQ(a[2], kStatusAccessDenied);
  EXPECT_EQ(bench.clock.NowUs() - t0, 7 * kByteTimeUs + 500 + 4 * kByteTimeUs);
}

// The time-outs are measured on the virtual clock, so the elapsed time can be checked exactly.
TEST_F(LineTest, ReadWaitsTheTotalBeforeTheFirstByteAndTheIntervalAfter) {
  std::uint8_t b[8];
  Micros t0 = bench.clock.NowUs();
  // With no byte at all the read returns 0 only when the 83 ms total is used up; the 10 ms
  // interval plays no part before a first byte.
  EXPECT_EQ(bench.line.Read(b, 8, 10, 83), 0u);  // nothing comes: only the total counts
  EXPECT_EQ(bench.clock.NowUs() - t0, 83'000);

  // An answer whose bytes come 30 ms apart: the 10 ms interval ends the read after the first byte.
  FaultRule r = Rule(FaultMode::Trickle, 30);
  // Trickle with value 30 spaces the answer bytes 30 ms apart, for one frame.
  bench.net.Faults().Add(r);
  const Bytes f = BuildRequestFrame(kExpanderAddress, ReadRamRequest(kRamLinkTest, 1));
  bench.line.Write(f.data(), f.size());
  // t0 is taken after the write, so only processing, the first byte time and the interval count
  // below.
  t0 = bench.clock.NowUs();
  EXPECT_EQ(bench.line.Read(b, 8, 10, 500), 1u);
  const Micros firstByte = 500 + kByteTimeUs;
  // First byte after 500 µs processing plus one byte time, then 10 ms with no second byte ends the
  // read with 1 byte.
  EXPECT_EQ(bench.clock.NowUs() - t0, firstByte + 10'000);
  // The remaining 3 of the 4 answer bytes: 40 ms is longer than the 30 ms spacing, so no gap ends
  // the read early.
  EXPECT_EQ(bench.line.Read(b, 8, 40, 500), 3u);  // the rest, with a long enough interval
}

TEST_F(LineTest, PurgeDropsWhatHasArrivedButNotWhatIsStillOnTheWay) {
  const Bytes f = BuildRequestFrame(kExpanderAddress, ReadRamRequest(kRamLinkTest, 1));
  bench.line.Write(f.data(), f.size());
  // The answer has landed in the input by now, so the purge drops it and the drain finds nothing.
  bench.Sleep(5);
  bench.line.Purge();
  EXPECT_TRUE(Drain(bench.line, 50, 100).empty());

  bench.line.Write(f.data(), f.size());
  bench.line.Purge();  // the answer is not out yet
  // Purged right after the write, the unit is still processing; the whole 4-byte answer arrives
  // after the purge and is drained.
  EXPECT_EQ(Drain(bench.line, 50, 100).size(), 4u);
}

TEST_F(LineTest, UnitSideFramingSkipsNoiseAndAnswersBadChecksums) {
  // Noise before a frame is skipped.
  Bytes noisy{0x00, 0x13, 0xFF};
  const Bytes f = BuildRequestFrame(kExpanderAddress, ReadRamRequest(kRamLinkTest, 1));
  noisy.insert(noisy.end(), f.begin(), f.end());
  bench.line.Write(noisy.data(), noisy.size());
  EXPECT_EQ(Drain(bench.line), BuildAnswerFrame(kExpanderAddress, {kStatusAccessDenied}));
  // Exactly the three leading noise bytes are counted; the frame after them is answered normally.
  EXPECT_EQ(bench.line.Line().NoiseBytes(), 3);

  // A wrong checksum is answered with the status 0x10 and not executed.
  bench.Login();
  Bytes bad = BuildRequestFrame(kExpanderAddress, WriteRequest(kWriteRam, 0x0100, {0x55}));
  // Flipping the low bit of the last frame byte breaks the checksum.
  bad.back() ^= 0x01;
  bench.line.Write(bad.data(), bad.size());
  EXPECT_EQ(Drain(bench.line), BuildAnswerFrame(kExpanderAddress, {kStatusChecksum}));
  EXPECT_EQ(unit->RamByte(0x0100), 0);

  // A frame broken off is dropped after the gap; the next one is answered.
  const Bytes half(f.begin(), f.begin() + 3);
  bench.line.Write(half.data(), half.size());
  // 60 ms of silence is long enough for the unit to drop the partial frame, which the
  // dropped-frame counter shows as 1; the next full request then gets OK.
  bench.Sleep(60);
  EXPECT_EQ(bench.StatusOf(ReadRamRequest(kRamLinkTest, 1)), kStatusOk);
  EXPECT_EQ(bench.line.Line().DroppedFrames(), 1);
}

TEST_F(LineTest, AddressesWithoutAUnitStaySilent) {
  // Raw returns an empty vector when nothing at all comes back.
  EXPECT_TRUE(Raw(ReadRomRequest(0x8100, 8), kPanelAddress).empty());  // no panel yet
  bench.net.AddPanel();
  auto a = bench.Ask(ReadRomRequest(0x8100, 8), kPanelAddress);
  ASSERT_TRUE(a);
  // 9 bytes: the status followed by the 8 ROM bytes asked for.
  EXPECT_EQ(a->size(), 9u);
  EXPECT_EQ(Raw(ReadRomRequest(0x8100, 8), kPanelAddress)[0], 0x5E);
  // With nothing plugged in, even the expander address gets no bytes back.
  bench.net.PlugIn(nullptr);
  EXPECT_TRUE(Raw(ReadRamRequest(kRamLinkTest, 1)).empty());
}

TEST_F(LineTest, PanelNeedsNoLoginAndKeepsItsImage) {
  PanelUnit& panel = bench.net.AddPanel();
  const Bytes block(64, 0x3C);
  // A 64-byte block at 0x8EC0 reaches up to 0x8EFF, the byte checked next.
  EXPECT_EQ(bench.StatusOf(WriteRequest(kWriteRom, 0x8EC0, block), kPanelAddress), kStatusOk);
  EXPECT_EQ(panel.Image()[0x8EFF], 0x3C);
  // The same block shifted by one byte is refused with bad request.
  EXPECT_EQ(bench.StatusOf(WriteRequest(kWriteRom, 0x8EC1, block), kPanelAddress), kStatusBadRequest);
  EXPECT_EQ(bench.StatusOf(WriteRequest(kWriteRam, kPanelRamSyncEnd, {kPanelSyncEndValue}), kPanelAddress),
            kStatusOk);
  EXPECT_EQ(panel.Stats().syncEnds, 1);
  // The login command itself is refused by the panel.
  EXPECT_EQ(bench.StatusOf({kLogin, 0, 0, 0, 0}, kPanelAddress), kStatusBadRequest);
}

// One fault mode with its parameter and the check run on the raw bytes the PC gets back.
struct FaultCase {
  FaultMode mode;
  int value;
  // What the PC receives for a login (answer frame ad 00 80 2d).
  std::function<void(const Bytes& got, ExpanderUnit& unit)> check;
};

// Each case sends a login with one fault rule of count 1 and checks the raw answer and the unit's
// login state.
TEST_F(LineTest, SerialFaultModes) {
  // The raw answer to a successful login, against which the faulty answers are compared.
  const Bytes good = BuildAnswerFrame(kExpanderAddress, {kStatusOk});
  const FaultCase cases[] = {
      {FaultMode::LostRequest, -1,
       [](const Bytes& got, ExpanderUnit& u) {
         EXPECT_TRUE(got.empty());
         EXPECT_FALSE(u.LoggedIn());  // never seen
       }},
      {FaultMode::LostAnswer, -1,
       [](const Bytes& got, ExpanderUnit& u) {
         EXPECT_TRUE(got.empty());
         EXPECT_TRUE(u.LoggedIn());  // executed, answer lost
       }},
      {FaultMode::CorruptByte, 2,
       [&](const Bytes& got, ExpanderUnit&) {
         ASSERT_EQ(got.size(), good.size());
         // CorruptByte with value 2 changes exactly one bit of byte index 2; the bytes after it
         // stay as in the good answer.
         const int diff = got[2] ^ good[2];
         EXPECT_EQ(__builtin_popcount(diff), 1);
         EXPECT_EQ(Bytes(got.begin() + 3, got.end()), Bytes(good.begin() + 3, good.end()));
       }},
      {FaultMode::ShortAnswer, -1,
       [&](const Bytes& got, ExpanderUnit&) { EXPECT_EQ(got, Bytes(good.begin(), good.end() - 1)); }},
      {FaultMode::ShortAnswer, 2,
       [&](const Bytes& got, ExpanderUnit&) { EXPECT_EQ(got.size(), good.size() - 2); }},
      {FaultMode::BusyStatus, -1,
       [](const Bytes& got, ExpanderUnit& u) {
         // The busy answer replaces execution: the unit stays logged out.
         EXPECT_EQ(got, BuildAnswerFrame(kExpanderAddress, {kStatusBusy}));
         EXPECT_FALSE(u.LoggedIn());  // not executed
       }},
      {FaultMode::ChecksumStatus, -1,
       [](const Bytes& got, ExpanderUnit&) {
         EXPECT_EQ(got, BuildAnswerFrame(kExpanderAddress, {kStatusChecksum}));
       }},
      {FaultMode::UnexpectedStatus, -1,
       [](const Bytes& got, ExpanderUnit&) { EXPECT_EQ(got, BuildAnswerFrame(kExpanderAddress, {0xA0})); }},
      {FaultMode::UnexpectedStatus, 0x61,
       [](const Bytes& got, ExpanderUnit&) { EXPECT_EQ(got, BuildAnswerFrame(kExpanderAddress, {0x61})); }},
      {FaultMode::BadEcho, -1,
       [&](const Bytes& got, ExpanderUnit&) {
         ASSERT_EQ(got.size(), good.size());
         // The length and the first byte stay as in a good answer; only these are checked for this
         // mode.
         EXPECT_EQ(got[0], kExpanderAddress);
       }},
      {FaultMode::Flood, 300, [](const Bytes& got, ExpanderUnit&) { EXPECT_EQ(got.size(), 300u); }},
      {FaultMode::Trickle, 20, [&](const Bytes& got, ExpanderUnit&) { EXPECT_EQ(got, good); }},
      {FaultMode::NeverAnswers, -1, [](const Bytes& got, ExpanderUnit&) { EXPECT_TRUE(got.empty()); }},
      {FaultMode::LateAnswer, 150,
       [&](const Bytes& got, ExpanderUnit& u) {
         // The 150 ms delay still falls inside Raw's drain, and the login was carried out.
         EXPECT_EQ(got, good);
         EXPECT_TRUE(u.LoggedIn());
       }},
  };
  // Each pass clears the rules and logs the unit out so a case sees only its own rule and a
  // logged-out unit.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(FaultModeName(c.mode)) + " " + std::to_string(c.value));
    bench.Sleep(9000);  // past any login pause
    bench.net.Faults().Clear();
    // Without this, a login left over from the previous case would make the LoggedIn checks
    // meaningless.
    unit->LogOut();
    bench.net.Faults().Add(Rule(c.mode, c.value));
    c.check(Raw(LoginRequest(FactoryAccessCode())), *unit);
    // One frame only: the next login is answered normally.
    bench.net.Faults().Clear();
    // A fresh rule again has count 1; the first login below uses it up, so the second must get the
    // plain good answer.
    bench.net.Faults().Add(Rule(c.mode, c.value));
    Raw(LoginRequest(FactoryAccessCode()));
    EXPECT_EQ(Raw(LoginRequest(FactoryAccessCode())), good);
  }
}

// A late answer holds up the line: an answer to a request sent during the delay comes only after
// it.
TEST_F(LineTest, LateAnswerComesAfterItsDelayAndLaterAnswersQueueBehindIt) {
  bench.net.Faults().Add(Rule(FaultMode::LateAnswer, 150));
  const Bytes denied = BuildAnswerFrame(kExpanderAddress, {kStatusAccessDenied});
  const Bytes f = BuildRequestFrame(kExpanderAddress, ReadRamRequest(kRamLinkTest, 1));  // 7 bytes
  const Micros t0 = bench.clock.NowUs();
  bench.line.Write(f.data(), f.size());
  std::uint8_t a[4];
  EXPECT_EQ(bench.line.Read(a, 4, 80, 83), 0u);  // the PC's header time-out passes first
  // The late answer has not arrived yet, so this purge does not drop it.
  bench.line.Purge();
  bench.line.Write(f.data(), f.size());  // the PC tries again
  ASSERT_EQ(bench.line.Read(a, 4, 80, 200), 4u);
  EXPECT_EQ(Bytes(a, a + 4), denied);
  // Elapsed time: first request's 7 byte times, 500 µs processing, the 150 ms delay and 4 answer
  // byte times; the 83 ms read and the retry's write fall inside the delay and add nothing.
  EXPECT_EQ(bench.clock.NowUs() - t0, 7 * kByteTimeUs + 500 + 150'000 + 4 * kByteTimeUs);
  // The answer to the second request comes only after the late one.
  EXPECT_EQ(Drain(bench.line, 50, 1000), denied);
  // Two requests matched the rule, but its count of 1 let it apply to the first only.
  EXPECT_EQ(bench.net.Faults().Rules()[0].applied, 1);
}

// after=2 lets the first two matching requests pass, count=3 applies the fault to the next three,
// and the command filter limits matching to ReadRam.
TEST_F(LineTest, FaultWindowFilterAndCounters) {
  FaultRule r;
  r.mode = FaultMode::BusyStatus;
  r.after = 2;
  r.count = 3;
  r.command = kReadRam;
  bench.net.Faults().Add(r);
  bench.Login();
  std::vector<int> statuses;
  for (int i = 0; i < 7; ++i) {
    statuses.push_back(bench.StatusOf(ReadRamRequest(kRamLinkTest, 1)));
    bench.Login();  // other commands are not counted
  }
  // Reads 1–2 pass under after=2, reads 3–5 get the busy status 0x60, reads 6–7 pass once the
  // count of 3 is spent; 0x80 is the OK status.
  EXPECT_EQ(statuses, (std::vector<int>{0x80, 0x80, 0x60, 0x60, 0x60, 0x80, 0x80}));
  // All seven reads match, including the ones let through; the logins do not match the command
  // filter.
  EXPECT_EQ(bench.net.Faults().Rules()[0].matched, 7);
  EXPECT_EQ(bench.net.Faults().Rules()[0].applied, 3);
}

// A fresh bench for every run, so the seed is the only thing that differs between runs.
std::vector<int> ProbabilityRun(std::uint64_t seed) {
  SimBench bench;
  bench.Add(ExpanderSetup{});
  bench.Open();
  bench.net.Faults().Seed(seed);
  FaultRule r;
  r.mode = FaultMode::LostAnswer;
  r.probability = 0.5;
  r.command = kReadRam;
  bench.net.Faults().Add(r);
  bench.Login();
  std::vector<int> got;
  // StatusOf gives -1 when no answer came, which is how lost answers are counted below.
  for (int i = 0; i < 64; ++i) got.push_back(bench.StatusOf(ReadRamRequest(kRamLinkTest, 1)));
  return got;
}

TEST(LineFaults, ProbabilityIsRepeatableWithTheSameSeed) {
  const auto a = ProbabilityRun(7);
  EXPECT_EQ(a, ProbabilityRun(7));
  // Another seed gives another sequence of lost answers.
  EXPECT_NE(a, ProbabilityRun(8));
  const auto lost = std::count(a.begin(), a.end(), -1);
  // With p=0.5 over 64 reads about 32 are lost; the bounds 16..48 leave wide room for chance.
  EXPECT_GT(lost, 16);
  EXPECT_LT(lost, 48);
}

TEST(LineFaults, RulesParseFromText) {
  std::string error;
  // The text form is a mode name, a colon and comma-separated key=value options; p sets the
  // probability, and numbers may be hex.
  auto r = ParseFaultRule("busy:after=2,count=3,p=0.25,command=0x01,address=0xE5", &error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->mode, FaultMode::BusyStatus);
  EXPECT_EQ(r->after, 2);
  EXPECT_EQ(r->count, 3);
  EXPECT_DOUBLE_EQ(r->probability, 0.25);
  EXPECT_EQ(r->command, 1);
  EXPECT_EQ(r->address, 0xE5);
  // Refused: empty text, an unknown mode, an empty option list, p above 1, a key with no value, a
  // negative after, an unknown key and a count too large to hold.
  for (const char* bad : {"", "fire", "busy:", "busy:p=2", "busy:count", "busy:after=-1", "busy:speed=3",
                          "busy:count=99999999999999"}) {
    EXPECT_FALSE(ParseFaultRule(bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  // ms fills the rule's value field for modes that take one.
  r = ParseFaultRule("late:ms=100,count=1", &error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->mode, FaultMode::LateAnswer);
  EXPECT_EQ(r->value, 100);
  EXPECT_EQ(r->count, 1);
  r = ParseFaultRule("trickle:ms=30", &error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->value, 30);
  // ms must be a non-negative number, and a mode that takes no value refuses it.
  for (const char* bad : {"late:ms=-5", "late:ms=soon", "busy:ms=100"}) {
    EXPECT_FALSE(ParseFaultRule(bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  // Each mode name maps back to the same mode.
  for (FaultMode m :
       {FaultMode::LostRequest, FaultMode::Trickle, FaultMode::RemoteWrongExpander, FaultMode::LateAnswer})
    EXPECT_EQ(FaultModeFromName(FaultModeName(m)), m);
}

TEST_F(LineTest, OpenFailureIsReported) {
  bench.line.Close();
  // FailOpen makes the next Open report the given result.
  bench.line.FailOpen(OpenResult::CannotOpen, "busy");
  EXPECT_EQ(bench.line.Open().result, OpenResult::CannotOpen);
  const Bytes f = BuildRequestFrame(kExpanderAddress, ReadRamRequest(kRamLinkTest, 1));
  // Writing fails while the line is not open.
  EXPECT_FALSE(bench.line.Write(f.data(), f.size()));
  bench.line.ClearOpenFailure();
  EXPECT_EQ(bench.line.Open().result, OpenResult::Ok);
}

}  // namespace
}  // namespace norvane::sim::test

namespace norvane::sim::test {
namespace {

// SimRig builds a programmed network and exposes it through its transport and clock ports.
TEST(SimRigUse, ProgrammedNetworkAnswersOnTheTransport) {
  SimRig rig;
  rig.AddCoordinator(0x4A21);
  rig.AddExpander(1, 0x100, 0x4A21, 0x21);
  ASSERT_EQ(rig.transport.Open().result, OpenResult::Ok);
  EXPECT_EQ(Exchange(rig.transport, kExpanderAddress, LoginRequest(FactoryAccessCode())), Bytes{kStatusOk});
  auto id = Exchange(rig.transport, kExpanderAddress, ReadRomRequest(kRomIdentity, 2));
  ASSERT_TRUE(id);
  // The identity read returns the value given to AddCoordinator, high byte first.
  EXPECT_EQ(*id, (Bytes{kStatusOk, 0x4A, 0x21}));
  // Bits 0 and 1: the coordinator and expander 1 are both on link.
  EXPECT_EQ(rig.net.OnLinkMask(), 0x0003);
  EXPECT_EQ(rig.net.Coordinator()->RomByte(0x6782), 0x40);
  // Sleeping on the clock port moves the same time the network runs on.
  const std::int64_t before = rig.clock.NowMs();
  rig.clock.SleepMs(8000);
  EXPECT_EQ(rig.clock.NowMs() - before, 8000);
}

}  // namespace
}  // namespace norvane::sim::test
