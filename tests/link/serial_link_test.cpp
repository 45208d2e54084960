// The frame transaction and its retry layer, against a scripted line in virtual time.
#include "link/serial_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "link/frame.h"
#include "link_test_support.h"

namespace norvane::test {
namespace {

// Four-byte request payload shared by most transactions here; the frame check below shows it
// placed unchanged after the address and length byte.
const Bytes kReadOne = {0x00, 0x00, 0x4C, 0x01};

// Fixture for single exchanges: the link is opened before each test, and Send runs one
// TransactOnce to the expander address with kReadOne as the request.
class TransactOnceTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp stops the test body from running against a link whose port failed to open.
  void SetUp() override { ASSERT_EQ(rig.link.Open(), OpenResult::Ok); }
  void AnswerWith(Bytes bytes, int gapMs = 0) {
    // Every request gets the same reply bytes, whatever frame was written; gapMs is handed on to
    // the scripted line along with the reply.
    rig.line.respond = [bytes, gapMs](const Bytes&) { return Reply{bytes, 2, gapMs}; };
  }
  // Before each exchange the answer buffer is refilled with 0xEE, so any byte the link writes,
  // zeros included, stands out against that background and nothing carries over from an earlier
  // call.
  FrameResult Send(int copyCount = 2) {
    answer.fill(0xEE);
    return rig.link.TransactOnce(kExpanderAddress, kReadOne.data(), 4, answer.data(), copyCount, &received);
  }
  LinkRig rig;
  std::array<std::uint8_t, 80> answer{};
  // Starts at -1 so a test can tell the link wrote the count, since every outcome checked here
  // sets it to 0 or more.
  int received = -1;
};

TEST_F(TransactOnceTest, BuildsTheRequestFrame) {
  AnswerWith(AnswerFrame({0x80, 0x53}));
  ASSERT_EQ(Send(), FrameResult::Ok);
  ASSERT_EQ(rig.line.written.size(), 1u);
  // Traced layout: address 0xDA, length byte 0x03 for a four-byte payload (payload size minus
  // one), the payload, then the XOR of every preceding byte, address and length byte included.
  EXPECT_EQ(rig.line.written[0], (Bytes{0xDA, 0x03, 0x00, 0x00, 0x4C, 0x01, 0xDA ^ 0x03 ^ 0x4C ^ 0x01}));
  EXPECT_EQ(received, 2);
  EXPECT_EQ(answer[0], 0x80);
  EXPECT_EQ(answer[1], 0x53);
  EXPECT_EQ(answer[2], 0xEE) << "bytes past the copy count are the caller's";
}

// The responder asserts the frame went to the panel address and answers with echo 0x5E in place of
// AnswerFrame's default 0xAD, so Ok here shows the link matches the echo to the address it sent to
// rather than to one fixed header byte.
TEST_F(TransactOnceTest, PanelAnswersCarryItsOwnEcho) {
  rig.line.respond = [](const Bytes& f) {
    EXPECT_EQ(f[0], kPanelAddress);
    return Reply{AnswerFrame({0x80}, 0x5E)};
  };
  const std::uint8_t payload[] = {0x01, 0x81, 0x70, 0x02};
  EXPECT_EQ(rig.link.TransactOnce(kPanelAddress, payload, 4, answer.data(), 1, &received), FrameResult::Ok);
}

// One malformed reply, the result TransactOnce must give for it and how many reads the scripted
// line should see.
struct BadAnswerCase {
  const char* name;
  Bytes bytes;
  FrameResult expected;
  int readsExpected;  // 1 when the frame is rejected after the header
};

class BadAnswerTest : public TransactOnceTest, public ::testing::WithParamInterface<BadAnswerCase> {};

// Every rejection must report zero bytes received and leave the 0xEE fill untouched; only a bad
// header is followed by one 10 ms sleep, any other failure by none.
TEST_P(BadAnswerTest, IsClassified) {
  const BadAnswerCase& c = GetParam();
  AnswerWith(c.bytes);
  EXPECT_EQ(Send(), c.expected) << c.name;
  EXPECT_EQ(rig.line.reads, c.readsExpected) << c.name;
  EXPECT_EQ(received, 0);
  EXPECT_EQ(answer[0], 0xEE) << "a failed frame leaves the caller's buffer alone";
  if (c.expected == FrameResult::BadHeader) {
    EXPECT_EQ(rig.line.sleeps, std::vector<int>{10});
  } else {
    EXPECT_TRUE(rig.line.sleeps.empty());
  }
}

// Toggles bit 2 of one byte so the XOR checksum no longer matches while the length stays the same;
// at index 3 of a two-byte answer that is the second payload byte, so the header still passes.
Bytes Flipped(Bytes b, std::size_t i) {
  b[i] ^= 0x04;
  return b;
}
// Drops the last byte, which on a whole frame is the checksum; applied twice it also removes the
// final payload byte.
Bytes Cut(Bytes b) {
  b.pop_back();
  return b;
}

// Fewer than three bytes is NoAnswer; an echo of 0xDA instead of 0xAD, or a length byte above 0x40
// (more than 65 payload bytes), is BadHeader after one read; a valid header followed by too few
// bytes is Short, and a wrong checksum BadChecksum, both after a second read.
INSTANTIATE_TEST_SUITE_P(
    Frames, BadAnswerTest,
    ::testing::Values(
        BadAnswerCase{"silence", {}, FrameResult::NoAnswer, 1},
        BadAnswerCase{"two bytes", {0xAD, 0x00}, FrameResult::NoAnswer, 1},
        BadAnswerCase{"request echoed unswapped", AnswerFrame({0x80, 0x53}, 0xDA), FrameResult::BadHeader, 1},
        BadAnswerCase{"length byte 0x41", {0xAD, 0x41, 0x80, 0, 0, 0}, FrameResult::BadHeader, 1},
        BadAnswerCase{"length byte 0xff", {0xAD, 0xFF, 0x80, 0, 0, 0}, FrameResult::BadHeader, 1},
        BadAnswerCase{"one payload byte missing", Cut(Cut(AnswerFrame({0x80, 0x53, 0x11}))),
                      FrameResult::Short, 2},
        BadAnswerCase{"checksum missing", Cut(AnswerFrame({0x80, 0x53})), FrameResult::Short, 2},
        BadAnswerCase{"one bit flipped", Flipped(AnswerFrame({0x80, 0x53}), 3), FrameResult::BadChecksum, 2}),
    [](const auto& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so every other
      // character becomes '_', e.g. "length byte 0x41" gives "length_byte_0x41".
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(TransactOnceTest, CopiesOnlyTheReceivedPayloadAndZeroesTheRest) {
  // An error answer is the status alone; the rest of the requested count must
  // not show bytes of an earlier, longer answer.
  AnswerWith(AnswerFrame({0x80, 1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(Send(9), FrameResult::Ok);
  AnswerWith(AnswerFrame({0x40}));
  // The second answer is the status byte 0x40 alone; since Send refills with 0xEE, the zeros at
  // indices 1 to 8 come from the link padding up to the copy count of 9, while index 9 lies past
  // it and keeps the fill.
  ASSERT_EQ(Send(9), FrameResult::Ok);
  EXPECT_EQ(received, 1);
  EXPECT_EQ(answer[0], 0x40);
  for (int i = 1; i < 9; ++i) EXPECT_EQ(answer[i], 0) << i;
  EXPECT_EQ(answer[9], 0xEE);
}

// 65 payload bytes is the largest answer: length byte 0x40 and a 69-byte frame; the 80-byte buffer
// leaves room to see index 65 stay 0xEE.
TEST_F(TransactOnceTest, LongestAnswerFitsAndShorterCopyCountIsHonoured) {
  Bytes payload(65);
  for (int i = 0; i < 65; ++i) payload[i] = static_cast<std::uint8_t>(0x80 + i);
  AnswerWith(AnswerFrame(payload));
  ASSERT_EQ(Send(65), FrameResult::Ok);
  EXPECT_EQ(received, 65);
  EXPECT_EQ(answer[64], 0x80 + 64);
  EXPECT_EQ(answer[65], 0xEE);
  // The same answer with a copy count of 3 still succeeds and copies only 0x80, 0x81 and 0x82.
  ASSERT_EQ(Send(3), FrameResult::Ok);
  EXPECT_EQ(answer[2], 0x82);
  EXPECT_EQ(answer[3], 0xEE);
}

// Payloads of 0 and 254 bytes and copy counts of 66 and -1 are Refused before a byte is written to
// the line.
TEST_F(TransactOnceTest, RefusesOutOfRangeRequestsWithoutSending) {
  std::uint8_t big[254] = {};
  EXPECT_EQ(rig.link.TransactOnce(kExpanderAddress, big, 0, answer.data(), 1, &received),
            FrameResult::Refused);
  EXPECT_EQ(rig.link.TransactOnce(kExpanderAddress, big, 254, answer.data(), 1, &received),
            FrameResult::Refused);
  EXPECT_EQ(rig.link.TransactOnce(kExpanderAddress, big, 4, answer.data(), 66, &received),
            FrameResult::Refused);
  EXPECT_EQ(rig.link.TransactOnce(kExpanderAddress, big, 4, answer.data(), -1, &received),
            FrameResult::Refused);
  EXPECT_TRUE(rig.line.written.empty());
  AnswerWith(AnswerFrame({0x80}));
  // 253 bytes is accepted and gives a 256-byte frame: address, length byte 252, payload and
  // checksum.
  EXPECT_EQ(rig.link.TransactOnce(kExpanderAddress, big, 253, answer.data(), 1, &received), FrameResult::Ok);
  EXPECT_EQ(rig.line.written.back().size(), 256u);
}

// The stale answer is injected at time 0 and the clock moved to 5 before the exchange, so its
// bytes are already waiting; reading 0x53 rather than 0x99 shows they were discarded, not taken as
// the answer.
TEST_F(TransactOnceTest, StaleBytesOnTheLineArePurgedFirst) {
  rig.line.Inject(AnswerFrame({0x80, 0x99}), 0);
  rig.clock.now = 5;
  AnswerWith(AnswerFrame({0x80, 0x53}));
  ASSERT_EQ(Send(), FrameResult::Ok);
  EXPECT_EQ(answer[1], 0x53);
}

TEST_F(TransactOnceTest, HostileLinesEndWithinTheTimeOuts) {
  // Slowest legal wait: header (3 + 80 ms) and the longest rest (65 + 80 ms).
  const std::int64_t bound = rig.line.writeCostMs + 83 + 145 + 10;
  struct Case {
    const char* name;
    Bytes bytes;
    int gapMs;
  };
  // The first 0xAD matches the echo, but 0xAD read as a length byte is far above 0x40.
  Bytes flood(5000, 0xAD);
  Bytes trickleHeaderOk = AnswerFrame({0x80, 1, 2, 3});
  // Gaps of 79 and 81 ms sit either side of the 80 ms used in the bound's sums.
  const Case cases[] = {{"trickle at 79 ms", AnswerFrame({0x80, 0x53}), 79},
                        {"trickle past the interval", AnswerFrame({0x80, 0x53}), 81},
                        {"flood of echo bytes", flood, 0},
                        {"flood of a long announced answer", Bytes(3000, 0x40), 1},
                        {"header fine, rest trickles", trickleHeaderOk, 40}};
  for (const Case& c : cases) {
    AnswerWith(c.bytes, c.gapMs);
    const std::int64_t start = rig.clock.now;
    // A copy count of 65 lets the longest answer through, so no case stops early because of the
    // count; each must still finish within the bound, never be Refused, and report zero bytes
    // whenever it fails.
    const FrameResult r = Send(65);
    EXPECT_LE(rig.clock.now - start, bound) << c.name;
    EXPECT_NE(r, FrameResult::Refused) << c.name;
    if (r != FrameResult::Ok) {
      EXPECT_EQ(received, 0) << c.name;
    }
  }
}

TEST_F(TransactOnceTest, ClosedPortSendsNothing) {
  rig.link.Close();
  // After Close, TransactOnce reports NoAnswer and writes nothing to the line.
  EXPECT_EQ(Send(), FrameResult::NoAnswer);
  EXPECT_TRUE(rig.line.written.empty());
}

TEST(FrameLog, EveryFrameIsLoggedInHexWithTheAccessCodeMasked) {
  LinkRig rig;
  RecordingLog log;
  rig.link.SetLogSink(&log);
  ASSERT_EQ(rig.link.Open(), OpenResult::Ok);
  rig.line.respond = [](const Bytes&) { return Reply{AnswerFrame({0x80})}; };
  const std::uint8_t login[] = {0x07, 0x12, 0x34, 0xAB, 0xCD};
  std::uint8_t status = 0;
  // Ten tries, a one-byte expected answer and a 20 ms wait between tries, as the Transact fixture
  // below also uses.
  ASSERT_EQ(rig.link.Transact(10, login, 5, &status, 1, 20), LinkResult::Ok);
  std::vector<std::string> frames;
  for (const auto& [level, line] : log.lines) {
    EXPECT_EQ(level, LogLevel::Debug);
    // Only lines starting "link: >" (sent) or "link: <" (received) are frames; every other line is
    // skipped here but must still be at Debug level.
    if (line.find("link: >") == 0 || line.find("link: <") == 0) frames.push_back(line);
  }
  ASSERT_EQ(frames.size(), 2u);
  // The four bytes after 0x07 are masked and so is the checksum, giving five asterisks after the
  // visible length byte 04 and 07.
  EXPECT_EQ(frames[0], "link: > da 04 07 ** ** ** ** **");
  // The answer is logged in full; its checksum 0x2d is 0xAD ^ 0x00 ^ 0x80.
  EXPECT_EQ(frames[1], "link: < ad 00 80 2d");
  for (const auto& [level, line] : log.lines) {
    // No line at all, frame or not, may contain the code bytes in hex.
    EXPECT_EQ(line.find("12 34"), std::string::npos) << line;
  }
}

TEST(FrameLog, FailedFramesAreLoggedWithTheirReason) {
  LinkRig rig;
  RecordingLog log;
  rig.link.SetLogSink(&log);
  ASSERT_EQ(rig.link.Open(), OpenResult::Ok);
  std::uint8_t a[2];
  int len = 0;
  rig.link.TransactOnce(kExpanderAddress, kReadOne.data(), 4, a, 2, &len);
  // With no responder set the line stays silent, and the last log line names the failure instead
  // of bytes.
  EXPECT_EQ(log.lines.back().second, "link: < (no answer)");
  rig.line.respond = [](const Bytes&) { return Reply{Flipped(AnswerFrame({0x80, 1}), 3)}; };
  rig.link.TransactOnce(kExpanderAddress, kReadOne.data(), 4, a, 2, &len);
  // The rejected frame is still logged: checksum 0xAD ^ 0x01 ^ 0x80 ^ 0x01 = 0x2D, with byte 3
  // flipped from 0x01 to 0x05, then the reason.
  EXPECT_EQ(log.lines.back().second, "link: < ad 01 80 05 2d (bad checksum)");
}

TEST(FrameParse, AnswerChecks) {
  std::size_t len = 0;
  const Bytes good = AnswerFrame({0x80, 0x10, 0x20});
  // ParseAnswer takes the request address, checks the reply's echo against it, and reports the
  // payload length: 3 here.
  EXPECT_EQ(ParseAnswer(0xDA, good.data(), good.size(), &len), FrameResult::Ok);
  EXPECT_EQ(len, 3u);
  Bytes longer = good;
  longer.push_back(0x77);  // trailing noise does not spoil a complete frame
  EXPECT_EQ(ParseAnswer(0xDA, longer.data(), longer.size(), &len), FrameResult::Ok);
  // Two bytes are too few for a header, so NoAnswer rather than BadHeader.
  EXPECT_EQ(ParseAnswer(0xDA, good.data(), 2, &len), FrameResult::NoAnswer);
  // The echo expected for 0xE5 is 0x5E, so a frame starting 0xAD fails the header check.
  EXPECT_EQ(ParseAnswer(0xE5, good.data(), good.size(), &len), FrameResult::BadHeader);
  // Both pairs show the echo as the address with its two nibbles swapped.
  EXPECT_EQ(AnswerEcho(0xDA), 0xAD);
  EXPECT_EQ(AnswerEcho(0xE5), 0x5E);
}

// ---------------------------------------------------------------- Transact

class TransactTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(rig.link.Open(), OpenResult::Ok); }
  // Every request, whatever it is, gets a well-formed answer carrying this payload.
  void AnswerAlways(Bytes payload) {
    rig.line.respond = [payload](const Bytes&) { return Reply{AnswerFrame(payload)}; };
  }
  // Ten tries, a 20 ms wait between them, and kReadOne as the request.
  LinkResult Read(int expected, std::uint8_t* out) {
    return rig.link.Transact(10, kReadOne.data(), 4, out, expected, 20);
  }
  // Records a failure unless exactly one message was shown, then returns the last one.
  const ScriptedMessagePort::Shown& OnlyMessage() {
    EXPECT_EQ(rig.messages.shown.size(), 1u);
    return rig.messages.shown.back();
  }
  LinkRig rig;
};

TEST_F(TransactTest, SuccessCopiesExactlyTheExpectedLength) {
  // The tries before the answer went unanswered, so the answer taken may be
  // a late one: a marker read (its answer of another length) confirms that
  // the line is in step before the result is used.
  const int marker = CSerialLink::MarkerCountAvoiding({2});
  const Bytes markerRequest = {0x00, 0x00, 0x00, static_cast<std::uint8_t>(marker)};
  int calls = 0;
  // The marker request is answered at once; other requests count up and only the third is
  // answered, so frames go silent, silent, answered, marker.
  rig.line.respond = [&](const Bytes& frame) -> std::optional<Reply> {
    if (RequestPayload(frame) == markerRequest) {
      // Status 0x80 followed by marker zero bytes.
      Bytes answer(static_cast<std::size_t>(marker) + 1, 0);
      answer[0] = 0x80;
      return Reply{AnswerFrame(answer)};
    }
    if (++calls < 3) return std::nullopt;
    return Reply{AnswerFrame({0x80, 0x53})};
  };
  std::uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(Read(2, out), LinkResult::Ok);
  EXPECT_EQ(out[0], 0x80);
  EXPECT_EQ(out[1], 0x53);
  EXPECT_EQ(out[2], 9);
  ASSERT_EQ(rig.line.written.size(), 4u);
  EXPECT_EQ(RequestPayload(rig.line.written[3]), markerRequest);
  // Four frames in all, and the two 20 ms waits follow the two silent tries; no wait comes after
  // the answered try or before the marker.
  EXPECT_EQ(rig.line.sleeps, (std::vector<int>{20, 20}));
  EXPECT_TRUE(rig.messages.shown.empty());
}

// 0x40 in answer to a login (payload starting 0x07) ends Transact after the first try with
// WrongCode and a single error message.
TEST_F(TransactTest, WrongCodeOnLoginStopsAtOnce) {
  AnswerAlways({0x40});
  const std::uint8_t login[] = {0x07, 0, 0, 0, 0};
  std::uint8_t status = 0;
  EXPECT_EQ(rig.link.Transact(10, login, 5, &status, 1, 20), LinkResult::WrongCode);
  EXPECT_EQ(rig.line.written.size(), 1u);
  EXPECT_EQ(OnlyMessage().text, "Неверный код доступа!");
  EXPECT_EQ(OnlyMessage().caption, "Ошибка связи");
  EXPECT_EQ(OnlyMessage().icon, MessageIcon::Error);
}

// The same status to a read is retried all ten times before WrongCode is reported once.
TEST_F(TransactTest, ReadBeforeLoginUsesAllTriesThenReportsTheCode) {
  AnswerAlways({0x40});
  std::uint8_t out[9] = {};
  EXPECT_EQ(Read(9, out), LinkResult::WrongCode);
  EXPECT_EQ(rig.line.written.size(), 10u);
  EXPECT_EQ(OnlyMessage().text, "Неверный код доступа!");
}

// One status byte, the result and message it maps to, and the wait in ms between tries it leads
// to.
struct StatusCase {
  std::uint8_t status;
  LinkResult result;
  const char* text;
  MessageIcon icon;
  int delay;
};

class StatusTest : public TransactTest, public ::testing::WithParamInterface<StatusCase> {};

// Ten tries give nine waits, each the case's delay; a status byte without the expected data never
// reaches the output buffer.
TEST_P(StatusTest, EveryTryAnsweredWithTheStatusAlone) {
  const StatusCase& c = GetParam();
  AnswerAlways({c.status});
  std::uint8_t out[2] = {0x55, 0x55};
  EXPECT_EQ(Read(2, out), c.result);
  EXPECT_EQ(rig.line.written.size(), 10u);
  EXPECT_EQ(rig.line.sleeps, std::vector<int>(9, c.delay));
  EXPECT_EQ(OnlyMessage().text, c.text);
  EXPECT_EQ(OnlyMessage().caption, "Ошибка связи");
  EXPECT_EQ(OnlyMessage().icon, c.icon);
  EXPECT_EQ(out[0], 0x55) << "the caller's buffer keeps its contents";
}

// 0x61 (Busy) is the only case waiting 400 ms; statuses with no known meaning give
// UnexpectedStatus and no icon, and the text prints 0x00 as "00" but 0xa0 with its prefix.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusTest,
    ::testing::Values(
        StatusCase{0x10, LinkResult::ChecksumError, "Ошибка контрольной суммы!", MessageIcon::Error, 20},
        StatusCase{0x23, LinkResult::LoginPause, "Не истекла пауза между попытками входа в систему (8 сек)!",
                   MessageIcon::Error, 20},
        StatusCase{0x61, LinkResult::Busy, "Устройство занято выполнением задачи высшего приоритета!",
                   MessageIcon::Error, 400},
        StatusCase{0xA0, LinkResult::UnexpectedStatus,
                   "Ошибка программы ''Устр. ответило: 0xa0 (вместе с заголовком и CS)''", MessageIcon::None,
                   20},
        StatusCase{0x00, LinkResult::UnexpectedStatus,
                   "Ошибка программы ''Устр. ответило: 00 (вместе с заголовком и CS)''", MessageIcon::None,
                   20}));

// Success status with three bytes where four are expected is taken as no answer and retried ten
// times; out stays untouched.
TEST_F(TransactTest, SuccessStatusWithWrongLengthIsNoAnswer) {
  AnswerAlways({0x80, 1, 2});  // one byte fewer than expected
  std::uint8_t out[4] = {7, 7, 7, 7};
  EXPECT_EQ(Read(4, out), LinkResult::NoAnswer);
  EXPECT_EQ(rig.line.written.size(), 10u);
  EXPECT_EQ(OnlyMessage().text, "Нет ответа от устройства!");
  EXPECT_EQ(out[0], 7);
}

// No responder, so all ten tries are silent; then the status byte at index 2 is flipped, so every
// frame fails its checksum, which Transact also reports as no answer.
TEST_F(TransactTest, SilenceAndGarbageAreNoAnswer) {
  std::uint8_t out[2] = {};
  EXPECT_EQ(Read(2, out), LinkResult::NoAnswer);
  EXPECT_EQ(rig.line.written.size(), 10u);
  EXPECT_EQ(OnlyMessage().text, "Нет ответа от устройства!");
  rig.messages.shown.clear();
  rig.line.respond = [](const Bytes&) { return Reply{Flipped(AnswerFrame({0x80, 0x01}), 2)}; };
  EXPECT_EQ(Read(2, out), LinkResult::NoAnswer);
  EXPECT_EQ(OnlyMessage().text, "Нет ответа от устройства!");
}

TEST_F(TransactTest, TheLastTryDecides) {
  // Busy answers earlier, silence at the end: reported as no answer, and the
  // wait after a silent try still follows the last status seen.
  int calls = 0;
  // The first two tries get status 0x60, the rest nothing; sleeps[0] follows a busy try and
  // sleeps[2] a silent one after it, both 400 ms.
  rig.line.respond = [&](const Bytes&) -> std::optional<Reply> {
    if (++calls <= 2) return Reply{AnswerFrame({0x60})};
    return std::nullopt;
  };
  std::uint8_t out[2] = {};
  EXPECT_EQ(Read(2, out), LinkResult::NoAnswer);
  EXPECT_EQ(rig.line.sleeps[0], 400);
  EXPECT_EQ(rig.line.sleeps[2], 400);
  EXPECT_EQ(OnlyMessage().text, "Нет ответа от устройства!");
}

// Zero or negative tries send nothing, yet each call still ends in NoAnswer with its own message.
TEST_F(TransactTest, ZeroTriesSendsNothing) {
  std::uint8_t out[2] = {};
  EXPECT_EQ(rig.link.Transact(0, kReadOne.data(), 4, out, 2, 20), LinkResult::NoAnswer);
  EXPECT_EQ(rig.link.Transact(-3, kReadOne.data(), 4, out, 2, 20), LinkResult::NoAnswer);
  EXPECT_TRUE(rig.line.written.empty());
  ASSERT_EQ(rig.messages.shown.size(), 2u);
  EXPECT_EQ(rig.messages.shown[0].text, "Нет ответа от устройства!");
}

// Expected lengths of 66 and 0 are turned down as NoAnswer before anything is written.
TEST_F(TransactTest, ImpossibleExpectedLengthSendsNothing) {
  std::uint8_t out[80] = {};
  EXPECT_EQ(rig.link.Transact(10, kReadOne.data(), 4, out, 66, 20), LinkResult::NoAnswer);
  EXPECT_EQ(rig.link.Transact(10, kReadOne.data(), 4, out, 0, 20), LinkResult::NoAnswer);
  EXPECT_TRUE(rig.line.written.empty());
}

// ---------------------------------------------------------------- Open / Close

TEST(LinkOpen, OpensOnceAndAgainAfterClose) {
  // Open on an open link doesn't reopen the port and a second Close doesn't close it again; after
  // Close, Open opens it anew.
  LinkRig rig;
  EXPECT_FALSE(rig.link.PortOpen());
  EXPECT_EQ(rig.link.Open(), OpenResult::Ok);
  EXPECT_EQ(rig.link.Open(), OpenResult::Ok);
  EXPECT_EQ(rig.line.opens, 1);
  EXPECT_TRUE(rig.link.PortOpen());
  rig.link.Close();
  rig.link.Close();
  EXPECT_FALSE(rig.link.PortOpen());
  EXPECT_EQ(rig.line.closes, 1);
  EXPECT_EQ(rig.link.Open(), OpenResult::Ok);
  EXPECT_EQ(rig.line.opens, 2);
}

TEST(LinkOpen, FailuresShowTheirMessages) {
  struct Case {
    OpenStatus status;
    std::string text;
  };
  // A non-empty reason from the port is appended on its own line in parentheses; both settings
  // failures share one text, under caption "Ошибка" rather than the transaction errors' caption.
  const Case cases[] = {
      {{OpenResult::CannotOpen, ""},
       "Не удаётся обнаружить COM3!\nВозможно, ресурс используется другой программой."},
      {{OpenResult::CannotOpen, "/dev/ttyS2 используется другой программой"},
       "Не удаётся обнаружить COM3!\nВозможно, ресурс используется другой программой.\n(/dev/ttyS2 "
       "используется "
       "другой программой)"},
      {{OpenResult::GetSettings, ""}, "Ошибка в конфигурировании COM - порта!"},
      {{OpenResult::SetSettings, ""}, "Ошибка в конфигурировании COM - порта!"},
  };
  for (const Case& c : cases) {
    // A fresh rig per case so shown messages and port state don't carry over.
    LinkRig rig;
    rig.line.name = "COM3";
    rig.line.openStatus = c.status;
    EXPECT_EQ(rig.link.Open(), c.status.result);
    EXPECT_FALSE(rig.link.PortOpen());
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_EQ(rig.messages.shown[0].text, c.text);
    EXPECT_EQ(rig.messages.shown[0].caption, "Ошибка");
    EXPECT_EQ(rig.messages.shown[0].icon, MessageIcon::Error);
  }
}

// ---------------------------------------------------------------- ownership

TEST(LinkOwnership, AnotherThreadCannotTakeOrCloseTheLinkWhileItIsHeld) {
  LinkRig rig;
  ASSERT_EQ(rig.link.Open(), OpenResult::Ok);
  // Acquire returns a lock this thread holds until it is released.
  auto held = rig.link.Acquire();
  bool tried = true;
  // TryAcquire from a second thread fails while the link is held.
  std::thread([&] { tried = rig.link.TryAcquire().owns_lock(); }).join();
  EXPECT_FALSE(tried) << "the worker skips its cycle";
  // From the holding thread it succeeds, so ownership nests; the temporary lock is let go at the
  // end of the statement.
  EXPECT_TRUE(rig.link.TryAcquire().owns_lock()) << "the owner's own calls nest";

  std::atomic<bool> started{false};
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    started = true;
    rig.link.Close();  // a settings change closes through the same owner
    closed = true;
  });
  while (!started) std::this_thread::yield();
  // The pause gives the closer time to reach Close; closed still false and the port still open
  // show Close waits for the owner.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(closed.load());
  EXPECT_TRUE(rig.link.PortOpen());
  // Releasing the lock lets the waiting Close go ahead.
  held.unlock();
  closer.join();
  EXPECT_TRUE(closed.load());
  EXPECT_FALSE(rig.link.PortOpen());
}

// The user-interface thread waiting for a poll cycle to give the link up
// keeps its window alive: the pump runs until the link is free.
TEST(LinkOwnership, AcquirePumpingPumpsUntilTheOtherThreadLetsGo) {
  LinkRig rig;
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread poll([&] {
    // Holds the link until the main thread, on its twentieth pump, sets release.
    CSerialLink::Ownership owner = rig.link.Acquire();
    held.store(true);
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held.load()) std::this_thread::yield();
  int pumps = 0;
  // AcquirePumping keeps calling the pump while another thread holds the link and returns with the
  // lock once it is free.
  CSerialLink::Ownership mine = rig.link.AcquirePumping([&] {
    if (++pumps == 20) release.store(true);
  });
  EXPECT_TRUE(mine.owns_lock());
  EXPECT_GE(pumps, 20);
  poll.join();
  // Free link: taken at once, no pump.
  mine.unlock();
  int none = 0;
  // On a free link the lock is taken without calling the pump at all.
  EXPECT_TRUE(rig.link.AcquirePumping([&] { ++none; }).owns_lock());
  EXPECT_EQ(none, 0);
}

}  // namespace
}  // namespace norvane::test
