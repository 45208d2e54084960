// A unit that answers after the read time-out: the retry may take that late
// answer, and the retry's own answer then comes after it. The link must not
// take that extra answer for the next frame's, or every later frame would get
// its predecessor's answer (a read the previous block's data, a write the
// previous write's ack). Runs on the simulator's virtual clock.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "link/commands.h"
#include "link/serial_link.h"
#include "link_test_support.h"
#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "sim/fault_injection.h"
#include "sim/sim_rig.h"

namespace norvane {
namespace {

constexpr std::uint16_t kSystem = 0x4A21;
constexpr int kBlocks = 8;
constexpr int kBlockSize = 64;
constexpr std::uint16_t kFirstBlock = 0x6100;  // above the identity block
constexpr std::uint16_t kOutsideRom = 0x8000;  // the unit refuses writes here
// Late enough to miss the first try's header time-out and the purge before the
// retry, early enough to be read by the retry.
constexpr int kLateMs = 150;
// Other delays: cut in two by the purge before the retry; read by the third
// try with two answers queued behind it; read by the fifth.
constexpr int kOtherLateMs[] = {100, 250, 400};

using Block = std::array<std::uint8_t, kBlockSize>;

Block Pattern(int i) {
  Block b{};
  for (int j = 0; j < kBlockSize; ++j) b[j] = static_cast<std::uint8_t>(i * 37 + j * 3 + 1);
  return b;
}

// Which block's pattern the bytes are (-1: none).
int WhichBlock(const Block& b) {
  for (int i = 0; i < kBlocks; ++i)
    if (b == Pattern(i)) return i;
  return -1;
}

// The pause the unit needs after a ROM write before the next request.
constexpr int kRomWritePauseMs = 120;

std::uint16_t BlockAddress(int i) { return static_cast<std::uint16_t>(kFirstBlock + i * kBlockSize); }

class LateAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.AddCoordinator(kSystem);
    ASSERT_EQ(link.Open(), OpenResult::Ok);
    ASSERT_EQ(Login(link, FactoryAccessCode()), LinkResult::Ok);
  }
  // The answer to one frame of the command, after `after` of them, comes late.
  void LateAnswerTo(Command command, int after, int ms = kLateMs) {
    std::string error;
    const auto rule =
        sim::ParseFaultRule("late:ms=" + std::to_string(ms) + ",count=1,after=" + std::to_string(after) +
                                ",command=" + std::to_string(static_cast<int>(command)),
                            &error);
    ASSERT_TRUE(rule) << error;
    rig.net.Faults().Add(*rule);
  }
  void WriteAll() {
    for (int i = 0; i < kBlocks; ++i) {
      const Block b = Pattern(i);
      ASSERT_EQ(WriteMemory(link, Memory::Rom, BlockAddress(i), b.data(), kBlockSize), LinkResult::Ok) << i;
      rig.transport.Sleep(kRomWritePauseMs);
    }
  }
  // Reads every block back; returns how long each read took on the virtual clock.
  std::vector<std::int64_t> ReadAllAndCheck() {
    std::vector<std::int64_t> took;
    for (int i = 0; i < kBlocks; ++i) {
      Block got{};
      const std::int64_t start = rig.clock.NowMs();
      EXPECT_EQ(ReadMemory(link, Memory::Rom, BlockAddress(i), kBlockSize, got.data()), LinkResult::Ok) << i;
      took.push_back(rig.clock.NowMs() - start);
      EXPECT_EQ(WhichBlock(got), i) << "the read of block " << i << " got another block's data";
    }
    return took;
  }
  const sim::FaultRule& Rule() { return rig.net.Faults().Rules().at(0); }

  sim::SimRig rig;
  ScriptedMessagePort messages;
  CSerialLink link{rig.transport, messages, rig.clock};
};

TEST_F(LateAnswerTest, EveryReadGetsItsOwnBlockWhenOneAnswerIsLate) {
  WriteAll();
  LateAnswerTo(Command::ReadRom, 2);
  const std::vector<std::int64_t> took = ReadAllAndCheck();
  EXPECT_EQ(Rule().applied, 1);
  EXPECT_TRUE(messages.shown.empty());
  // Only the retried read waits for the line to fall quiet; the others take
  // their line time alone.
  for (int i = 0; i < kBlocks; ++i) {
    if (i == 2) {
      EXPECT_GE(took[i], kLateMs + kReadIntervalMs) << i;
    } else {
      EXPECT_LT(took[i], kReadIntervalMs) << i;
    }
  }
  EXPECT_FALSE(rig.transport.Line().HasPending()) << "nothing is left on the line";
}

TEST_F(LateAnswerTest, OtherDelaysLeaveTheReadsInStepToo) {
  WriteAll();
  for (int ms : kOtherLateMs) {
    SCOPED_TRACE(ms);
    rig.net.Faults().Clear();
    LateAnswerTo(Command::ReadRom, 2, ms);
    ReadAllAndCheck();
    EXPECT_EQ(Rule().applied, 1);
    EXPECT_TRUE(messages.shown.empty());
  }
}

TEST_F(LateAnswerTest, ARefusedWriteIsNotConfirmedByAnEarlierAck) {
  LateAnswerTo(Command::WriteRom, 1);
  WriteAll();
  EXPECT_EQ(Rule().applied, 1);
  // The unit refuses this write; an ack left over from the retried write must
  // not be taken for its answer.
  const Block b = Pattern(9);
  EXPECT_EQ(WriteMemory(link, Memory::Rom, kOutsideRom, b.data(), kBlockSize), LinkResult::UnexpectedStatus);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_NE(messages.shown[0].text.find("0xc0"), std::string::npos) << messages.shown[0].text;
  messages.shown.clear();
  ReadAllAndCheck();
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LateAnswerTest, CleanFramesTakeNoDrain) {
  std::vector<std::int64_t> writes;
  for (int i = 0; i < kBlocks; ++i) {
    const Block b = Pattern(i);
    const std::int64_t start = rig.clock.NowMs();
    ASSERT_EQ(WriteMemory(link, Memory::Rom, BlockAddress(i), b.data(), kBlockSize), LinkResult::Ok);
    writes.push_back(rig.clock.NowMs() - start);
    rig.transport.Sleep(kRomWritePauseMs);
  }
  for (std::int64_t t : writes) EXPECT_LT(t, kReadIntervalMs);
  for (std::int64_t t : ReadAllAndCheck()) EXPECT_LT(t, kReadIntervalMs);
}

// The unit late twice in a row: the retry takes the first late answer, and
// the answer to the retry comes only after the drain has given up. The next
// read must not take it for its own (the record read twice, the next lost).
TEST_F(LateAnswerTest, TwoLateAnswersInARowLeaveTheReadsInStep) {
  WriteAll();
  for (int ms : {100, 150, 250, 400}) {
    SCOPED_TRACE(ms);
    rig.net.Faults().Clear();
    std::string error;
    const auto rule = sim::ParseFaultRule(
        "late:count=2,after=3,command=" + std::to_string(static_cast<int>(Command::ReadRom)) +
            ",ms=" + std::to_string(ms),
        &error);
    ASSERT_TRUE(rule) << error;
    rig.net.Faults().Add(*rule);
    ReadAllAndCheck();
    EXPECT_EQ(Rule().applied, 2);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
    EXPECT_FALSE(rig.transport.Line().HasPending());
  }
}

// A unit still busy with its late answers when the marker goes out: the
// resync waits for the marker's own answer and drops what comes before it.
TEST_F(LateAnswerTest, ResyncDropsEveryAnswerBeforeTheMarkers) {
  WriteAll();
  LateAnswerTo(Command::ReadRom, 0, 300);
  std::uint8_t out[kBlockSize];
  int length = 0;
  const Payload read = ReadPayload(Memory::Rom, BlockAddress(1), kBlockSize);
  for (int i = 0; i < 3; ++i)
    link.TransactOnce(kExpanderAddress, read.data(), read.size, out, kBlockSize + 1, &length);
  EXPECT_TRUE(link.Resync(CSerialLink::MarkerCountAvoiding({kBlockSize + 1})));
  EXPECT_FALSE(rig.transport.Line().HasPending());
  ReadAllAndCheck();
}

TEST_F(LateAnswerTest, AMuteUnitTakesTheSameTimeAsBefore) {
  sim::FaultRule mute;
  mute.mode = sim::FaultMode::NeverAnswers;
  rig.net.Faults().Add(mute);
  const sim::Micros start = rig.clock.NowUs();
  Block got{};
  EXPECT_EQ(ReadMemory(link, Memory::Rom, BlockAddress(0), kBlockSize, got.data()), LinkResult::NoAnswer);
  // Ten tries of a 7-byte request and the header time-out, nine pauses between.
  const sim::Micros frame = 7 * sim::kByteTimeUs + ReadTotalMs(kAnswerHeaderSize) * sim::Micros{1000};
  EXPECT_EQ(rig.clock.NowUs() - start, kTries * frame + (kTries - 1) * kRetryDelayMs * sim::Micros{1000});
}

// DrainLine on its own, on a scripted line.
class DrainLineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(rig.link.Open(), OpenResult::Ok); }
  test::LinkRig rig;
};

TEST_F(DrainLineTest, AQuietLineCostsOneReadInterval) {
  const std::int64_t start = rig.clock.now;
  EXPECT_EQ(rig.link.DrainLine(), 0);
  EXPECT_EQ(rig.clock.now - start, kReadIntervalMs);
}

TEST_F(DrainLineTest, LateBytesAreDroppedUntilTheLineIsQuiet) {
  const test::Bytes late = test::AnswerFrame({0x80, 1, 2, 3});
  rig.line.Inject(late, rig.clock.now + 30, 1);
  rig.line.Inject(late, rig.clock.now + 100, 1);  // a second one, after a pause shorter than the interval
  const std::int64_t start = rig.clock.now;
  EXPECT_EQ(rig.link.DrainLine(), static_cast<int>(2 * late.size()));
  EXPECT_EQ(rig.line.Pending(), 0u);
  EXPECT_GE(rig.clock.now - start, 100 + kReadIntervalMs);
}

TEST_F(DrainLineTest, AFloodingLineEndsTheDrainWithinItsLimit) {
  const test::Bytes flood(20000, 0x55);
  rig.line.Inject(flood, rig.clock.now, 1);  // a byte every millisecond for 20 s
  const std::int64_t start = rig.clock.now;
  EXPECT_GT(rig.link.DrainLine(), 0);
  EXPECT_LE(rig.clock.now - start, kDrainLimitMs);
  EXPECT_GT(rig.line.Pending(), 0u);
}

TEST_F(DrainLineTest, AClosedPortIsNotRead) {
  rig.link.Close();
  const std::int64_t start = rig.clock.now;
  EXPECT_EQ(rig.link.DrainLine(), 0);
  EXPECT_EQ(rig.clock.now, start);
}

}  // namespace
}  // namespace norvane
