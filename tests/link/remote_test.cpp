// Remote reads, writes and commands through the coordinator's request and
// answer buffers, against a scripted coordinator in virtual time.
#include "link/remote.h"

#include <gtest/gtest.h>

#include <memory>

#include "link/memory_map.h"
#include "link_test_support.h"

namespace norvane::test {
namespace {

// Worked: 0x2D5 >> 2 = 0xB5 goes to request byte 1, and the low two bits, 1, go to the top two
// bits of byte 2, giving 0x40 as in the expected frames.
constexpr std::uint32_t kTreeAddress = 0x2D5;  // bits 9..2 = 0xB5, bits 1..0 = 1

// The coordinator: takes a request written into its request buffer (or not),
// and after a radio delay puts the answer that `answerFor` gives into its
// answer buffer.
class RemoteTest : public ::testing::Test {
 protected:
  // The coordinator is a FakeExpander numbered 0 with the configured system code; record 4 is the
  // only one given a tree address, and it is the target of op.
  void SetUp() override {
    config->systemCode.set(0x3A5C);
    for (int n = 0; n < kExpanderCount; ++n)
      std::memcpy(config->expander(n).accessCode, FactoryAccessCode().data(), 4);
    config->expander(4).setPresent(true);
    config->expander(4).setTreeAddress(kTreeAddress);
    unit.SetIdentity(0x3A5C, 0);
    unit.Attach(rig.line, rig.clock);
    // Only a 16-byte write at the request buffer counts as a request; it is recorded, and zeroing
    // its first byte is how this coordinator shows the request was taken.
    unit.onRamWrite = [this](std::uint16_t address, int count) {
      if (address != mem::kRemoteRequest || count != 16) return;
      RemoteRequest r;
      std::memcpy(r.data(), &unit.ram[address], 16);
      requests.push_back(r);
      // The answer buffer keeps the last answer, as the coordinator leaves it.
      if (takeRequests) unit.ram[address] = 0;
      // The scripted answer, if any, becomes visible radioDelayMs after the request, 300 ms unless
      // a test changes it.
      pending = answerFor ? answerFor(r) : std::nullopt;
      answerAt = rig.clock.now + radioDelayMs;
    };
    unit.override = [this](const Bytes& p) -> std::optional<Bytes> {
      // On a RAM read at 0x0550 after the delay, the pending answer is copied into the answer
      // buffer and the normal handler, reached by returning nullopt, reads it out; pending is
      // never cleared, so the answer stays for later polls.
      if (p[0] == 0x00 && p[1] == 0x05 && p[2] == 0x50 && pending && rig.clock.now >= answerAt) {
        std::memcpy(&unit.ram[mem::kRemoteAnswer], pending->data(), 16);
      }
      return std::nullopt;
    };
    // Every test starts connected and logged in through the coordinator, with record 4 as target.
    ASSERT_EQ(Connect(op, true, &model), kResultOk);
  }
  // The target's echo of a memory block: byte 1 cleared, byte 2 its number.
  static std::optional<RemoteRequest> Echo(const RemoteRequest& r, int number) {
    RemoteRequest e = r;
    e[1] = 0;
    e[2] = static_cast<std::uint8_t>(number);
    return e;
  }
  // Worked for the good block of ReadAcceptsOnlyAMatchingBlock: ROM offset 0x7A2 gives byte 3 =
  // 0xA2 and byte 4 = 0x07 | 0xE0 = 0xE7, where 0xE0 puts 7 in the top three bits, the count field
  // for eight data bytes from byte 5.
  static RemoteRequest ReadAnswer(int number, std::uint16_t offset, bool ram, Bytes data) {
    RemoteRequest a{};
    a[0] = 0x0A;
    a[2] = static_cast<std::uint8_t>(0x30 | number);
    a[3] = static_cast<std::uint8_t>(offset);
    a[4] = static_cast<std::uint8_t>(((offset >> 8) & 0x0F) | (ram ? 0x10 : 0) | 0xE0);
    std::copy(data.begin(), data.end(), a.begin() + 5);
    return a;
  }
  std::vector<std::string> Texts() const { return rig.messages.Texts(); }

  LinkRig rig;
  FakeExpander unit;
  std::unique_ptr<SystemConfig> config = std::make_unique<SystemConfig>();
  // op keeps references into rig and config, so it is declared after both.
  LinkOperation op{rig.link, *config, rig.host, 4};
  std::uint8_t model = 0;
  std::vector<RemoteRequest> requests;
  bool takeRequests = true;
  // Left unset, no answer ever reaches the buffer and only the request is recorded.
  std::function<std::optional<RemoteRequest>(const RemoteRequest&)> answerFor;
  std::optional<RemoteRequest> pending;
  std::int64_t answerAt = 0;
  int radioDelayMs = 300;
};

TEST_F(RemoteTest, WriteSendsTheBlockAndWaitsForTheEcho) {
  answerFor = [](const RemoteRequest& r) { return Echo(r, 4); };
  const std::uint8_t data[3] = {0x11, 0x22, 0x33};
  ASSERT_EQ(RemoteWrite(op, kTreeAddress, 0x67A2, Memory::Rom, 3, data), kRemoteOk);
  ASSERT_EQ(requests.size(), 1u);
  // Worked: ROM 0x67A2 is offset 0x7A2 in the lower window, so byte 3 is 0xA2 and byte 4 is 0x07 |
  // (3 − 1) << 5 = 0x47; 0x0A opens the write block and the three data bytes follow.
  const RemoteRequest expected = {0x0A, 0xB5, 0x40, 0xA2, 0x47, 0x11, 0x22, 0x33, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(requests[0], expected);
  EXPECT_EQ(rig.host.text2.front(), "Передача");
  // The last countdown text reads zero seconds once the echo is in, and the bar ends at 100.
  EXPECT_EQ(rig.host.text2.back(), "Приём:   0 сек ...");
  EXPECT_EQ(rig.host.positions.back(), 100);
  EXPECT_TRUE(rig.messages.shown.empty());
  EXPECT_TRUE(rig.link.PortOpen());
}

TEST_F(RemoteTest, WriteOfNothingSendsNothing) {
  // A count of zero returns kRemoteOk before anything is written, so data may be null.
  EXPECT_EQ(RemoteWrite(op, kTreeAddress, 0x6000, Memory::Rom, 0, nullptr), kRemoteOk);
  EXPECT_TRUE(requests.empty());
}

TEST_F(RemoteTest, EchoFromTheWrongExpanderOrABlockOfAnotherRequestIsIgnored) {
  int calls = 0;
  answerFor = [&](const RemoteRequest& r) {
    // First attempt: a late echo of an earlier block; then the wrong number; then right.
    ++calls;
    // The first answer is an echo with one data byte changed, the second names expander 5; each
    // rejected echo costs a new request, hence three in all.
    if (calls == 1) {
      RemoteRequest old = *Echo(r, 4);
      old[5] ^= 0xFF;
      return std::optional<RemoteRequest>(old);
    }
    return Echo(r, calls == 2 ? 5 : 4);
  };
  const std::uint8_t data[1] = {0x5A};
  ASSERT_EQ(RemoteWrite(op, kTreeAddress, 0x0240 + 7, Memory::Ram, 1, data), kRemoteOk);
  EXPECT_EQ(requests.size(), 3u);
  // Worked: RAM 0x0247 gives offset low byte 0x47 and byte 4 = 0x02 | 0x10, with a count field of
  // 0 for one byte.
  EXPECT_EQ(requests[0][4], 0x12) << "RAM bit and offset bits 8..11";
  EXPECT_EQ(requests[0][3], 0x47);
}

TEST_F(RemoteTest, EchoExpectsSixteenWhenNoPresentExpanderHasTheAddress) {
  // With no present record holding the tree address, the echo is expected to carry number 16.
  config->expander(4).setPresent(false);
  answerFor = [](const RemoteRequest& r) { return Echo(r, 16); };
  const std::uint8_t data[1] = {1};
  EXPECT_EQ(RemoteWrite(op, kTreeAddress, 0x6008, Memory::Rom, 1, data), kRemoteOk);
}

TEST_F(RemoteTest, ReadSendsCommandOneAndTakesTheFirstBytes) {
  answerFor = [](const RemoteRequest&) {
    return std::optional<RemoteRequest>(ReadAnswer(4, 0x04C, true, {0x53, 1, 2, 3, 4, 5, 6, 7}));
  };
  std::uint8_t out[8] = {};
  ASSERT_EQ(RemoteRead(op, kTreeAddress, 0x004C, Memory::Ram, 1, out), kRemoteOk);
  ASSERT_EQ(requests.size(), 1u);
  // A read goes as a 0x09 command block with command 1, then offset low byte 0x4C and 0x10 for RAM
  // with a count field of 0.
  const RemoteRequest expected = {0x09, 0xB5, 0x40, 0x01, 0x4C, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(requests[0], expected);
  EXPECT_EQ(out[0], 0x53);
  // The answer carries eight bytes, but only the one asked for is copied out.
  EXPECT_EQ(out[1], 0) << "only the count asked for";
  EXPECT_EQ(rig.host.text2.front(), "Запрос");
}

TEST_F(RemoteTest, ReadAcceptsOnlyAMatchingBlock) {
  struct Case {
    const char* name;
    RemoteRequest answer;
  };
  auto with = [](RemoteRequest a, int i, std::uint8_t v) {
    a[i] = v;
    return a;
  };
  const RemoteRequest good = ReadAnswer(4, 0x7A2, false, {9, 8, 7, 6, 5, 4, 3, 2});
  // Each variant changes one byte of the good block: 0x35 names expander 5, 0x09 is not a block,
  // 0xE6 moves the offset high nibble to 6, 0xF7 sets the RAM bit, 0xC7 puts 6 in the count field.
  // The read asks for four bytes, yet the count field must still be 7.
  const Case wrong[] = {
      {"another expander", with(good, 2, 0x35)},  {"not a block", with(good, 0, 0x09)},
      {"byte 1 set", with(good, 1, 0x01)},        {"other offset low", with(good, 3, 0xA3)},
      {"other offset high", with(good, 4, 0xE6)}, {"RAM instead of ROM", with(good, 4, 0xF7)},
      {"count field not 7", with(good, 4, 0xC7)}};
  for (const Case& c : wrong) {
    SCOPED_TRACE(c.name);
    requests.clear();
    int calls = 0;
    // The bad block answers the first request and the good block every later one, so a rejection
    // shows as exactly two requests.
    answerFor = [&](const RemoteRequest&) {
      return std::optional<RemoteRequest>(++calls == 1 ? c.answer : good);
    };
    std::uint8_t out[4] = {};
    ASSERT_EQ(RemoteRead(op, kTreeAddress, 0x67A2, Memory::Rom, 4, out), kRemoteOk);
    EXPECT_EQ(requests.size(), 2u) << "the wrong block was not taken";
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[3], 6);
  }
}

TEST_F(RemoteTest, TargetThatNeverAnswersGivesUpAfterTenAttempts) {
  std::uint8_t out[1] = {};
  // answerFor is unset, so no answer ever appears and every attempt times out.
  EXPECT_EQ(RemoteRead(op, kTreeAddress, 0x0200, Memory::Ram, 1, out), kRemoteNoConfirmation);
  EXPECT_EQ(requests.size(), 10u);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Нет ответа от удалённого расширителя"});
  EXPECT_EQ(rig.messages.shown[0].caption, "Ошибка удалённого чтения");
  // Giving up also sets op.cancel, yet the serial port stays open.
  EXPECT_TRUE(op.cancel) << "the operation stops as well";
  EXPECT_TRUE(rig.link.PortOpen());
  // The countdown of the first attempt starts at 60 s, that of the tenth at 6 s.
  std::vector<std::string> firstCountdowns;
  // Starts true so the countdown before the first "Запрос" counts; each later "Запрос" rearms the
  // capture of the next countdown text.
  bool afterRequest = true;
  for (const std::string& t : rig.host.text2) {
    if (t == "Запрос") afterRequest = true;
    // rfind from position 0 is a prefix test.
    if (afterRequest && t.rfind("Приём: ", 0) == 0) {
      firstCountdowns.push_back(t);
      afterRequest = false;
    }
  }
  ASSERT_EQ(firstCountdowns.size(), 10u);
  EXPECT_EQ(firstCountdowns.front(), "Приём:  60 сек ...");
  EXPECT_EQ(firstCountdowns.back(), "Приём:   6 сек ...");
  EXPECT_EQ(rig.host.text2.back(), "Приём:   0 сек ...");
  // Each attempt polls for a little over six seconds.
  EXPECT_GE(rig.clock.now, 10 * 7000);
  // The bounds allow between 7 and 8 s per attempt, with 2 s of slack on top.
  EXPECT_LT(rig.clock.now, 10 * 8000 + 2000);
}

TEST_F(RemoteTest, CancelDuringThePollReturnsOneQuietly) {
  int polls = 0;
  // Replacing the override drops the answer-copy hook, so the polls only count reads of 0x0550.
  unit.override = [&](const Bytes& p) -> std::optional<Bytes> {
    if (p[0] == 0x00 && p[1] == 0x05 && p[2] == 0x50) ++polls;
    return std::nullopt;
  };
  // A cancel on the third poll ends the read after one request, with no message and the port still
  // open.
  rig.host.cancelWhen = [&] { return polls >= 3; };
  std::uint8_t out[1] = {};
  EXPECT_EQ(RemoteRead(op, kTreeAddress, 0x0200, Memory::Ram, 1, out), kRemoteNoConfirmation);
  EXPECT_TRUE(rig.messages.shown.empty());
  EXPECT_TRUE(rig.link.PortOpen());
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(rig.host.text2.back(), "Приём:   0 сек ...");
}

TEST_F(RemoteTest, CancelBeforeThePollIsCleared) {
  // A cancel left over from an earlier step does not stop the new request.
  op.cancel = true;
  answerFor = [](const RemoteRequest& r) { return Echo(r, 4); };
  const std::uint8_t data[1] = {1};
  EXPECT_EQ(RemoteWrite(op, kTreeAddress, 0x6008, Memory::Rom, 1, data), kRemoteOk);
}

TEST_F(RemoteTest, RequestNotTakenByTheCoordinator) {
  // The request's first byte is never zeroed, so acceptance never shows.
  takeRequests = false;
  const std::uint8_t data[1] = {1};
  EXPECT_EQ(RemoteWrite(op, kTreeAddress, 0x6008, Memory::Rom, 1, data), kRemoteNotTaken);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Расширитель не выполняет отправленную команду."});
  EXPECT_EQ(rig.messages.shown[0].caption, "Ошибка");
  // One request write, then 50 reads of its first byte.
  int acceptanceReads = 0;
  for (const Bytes& p : unit.requests)
    if (p == Bytes{0x00, 0x03, 0xE0, 0x01}) ++acceptanceReads;
  // {0x00, 0x03, 0xE0, 0x01} is a one-byte RAM read at 0x03E0; after fifty of them the write gives
  // up with kRemoteNotTaken.
  EXPECT_EQ(acceptanceReads, 50);
}

TEST_F(RemoteTest, LinkFailureClosesThePort) {
  answerFor = [this](const RemoteRequest&) {
    // Once silent, the coordinator answers no frame at all, so the failure lies on the serial
    // link: kRemoteLinkFailure, one message, and the port closed.
    unit.silent = true;  // the coordinator falls silent after taking the request
    return std::nullopt;
  };
  const std::uint8_t data[1] = {1};
  EXPECT_EQ(RemoteWrite(op, kTreeAddress, 0x6008, Memory::Rom, 1, data), kRemoteLinkFailure);
  EXPECT_FALSE(rig.link.PortOpen());
  EXPECT_EQ(Texts(), std::vector<std::string>{"Нет ответа от устройства!"});
}

TEST(RemoteWindow, OffsetsOfTheRemoteWindow) {
  struct Case {
    Memory memory;
    std::uint16_t address;
    int count;
    std::optional<std::uint16_t> offset;
  };
  // Worked: RAM 0x000–0xFFF maps straight through, ROM 0x6000–0x67FF to 0x000–0x7FF and ROM
  // 0x7800–0x7FFF to 0x800–0xFFF; 0x7A80 + 64 = 0x7AC0 gives 0xAC0. The whole block must fit:
  // 0x0FF8 + 8 ends at 0xFFF, 0x0FF9 + 8 runs past it.
  const Case cases[] = {
      {Memory::Ram, 0x004C, 1, 0x04C},
      {Memory::Ram, 0x0FF8, 8, 0xFF8},
      {Memory::Ram, 0x0FF9, 8, std::nullopt},
      {Memory::Ram, 0x1000, 1, std::nullopt},
      {Memory::Rom, 0x6000, 8, 0x000},
      {Memory::Rom, 0x67A2, 3, 0x7A2},
      {Memory::Rom, 0x67F8, 8, 0x7F8},
      {Memory::Rom, 0x67FC, 8, std::nullopt},  // would run past 0x67FF
      {Memory::Rom, 0x6800, 1, std::nullopt},  // the event log is out of reach
      {Memory::Rom, 0x77FF, 1, std::nullopt},
      {Memory::Rom, 0x7800, 3, 0x800},
      {Memory::Rom, 0x7A80 + 64, 8, 0xAC0},
      {Memory::Rom, 0x7FF8, 8, 0xFF8},
      {Memory::Rom, 0x7FF9, 8, std::nullopt},
      {Memory::Rom, 0x5FFF, 1, std::nullopt},
      {Memory::Rom, 0x0010, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoteOffset(c.memory, c.address, c.count), c.offset)
        << (c.memory == Memory::Ram ? "RAM " : "ROM ") << std::hex << c.address << " x" << c.count;
  }
}

TEST_F(RemoteTest, UnreachableAddressIsRefusedBeforeSending) {
  const std::size_t before = unit.requests.size();
  const std::uint8_t data[8] = {};
  std::uint8_t out[8] = {};
  // Each refusal shows its own message and sends nothing; nine bytes at 0x6000 are refused as
  // well, though every byte lies inside the lower window.
  EXPECT_EQ(RemoteWrite(op, kTreeAddress, 0x6800, Memory::Rom, 8, data), kRemoteUnreachable);
  EXPECT_EQ(RemoteRead(op, kTreeAddress, 0x1000, Memory::Ram, 1, out), kRemoteUnreachable);
  EXPECT_EQ(RemoteWrite(op, kTreeAddress, 0x6000, Memory::Rom, 9, data), kRemoteUnreachable);
  EXPECT_EQ(unit.requests.size(), before);
  EXPECT_EQ(rig.messages.shown.size(), 3u);
  EXPECT_EQ(rig.messages.shown[0].text, "Адрес ROM 0x6800 недоступен для удалённого обращения.");
  EXPECT_TRUE(rig.link.PortOpen());
}

TEST_F(RemoteTest, RadioParameterTableIsReachedThroughTheUpperWindow) {
  answerFor = [](const RemoteRequest& r) { return Echo(r, 4); };
  const std::uint8_t data[3] = {7, 8, 9};
  ASSERT_EQ(RemoteWrite(op, kTreeAddress, mem::RadioParams(5), Memory::Rom, 3, data), kRemoteOk);
  // Offset 0x80F in the upper window is ROM address 0x780F.
  EXPECT_EQ(requests[0][3], 0x0F);             // 0x80F low byte
  EXPECT_EQ(requests[0][4], 0x08 | (2 << 5));  // offset bits 8..11 = 8, ROM, count 3
}

TEST_F(RemoteTest, CommandIsHandedOverAndCheckedOnce) {
  const std::uint8_t params[3] = {0x05, 0x00, 0x01};
  // answerFor is unset: the command is checked once for acceptance and then followed by a 300 ms
  // sleep, with no answer awaited.
  ASSERT_EQ(RemoteCommand(op, kTreeAddress, 0x21, params, 3), kRemoteOk);
  ASSERT_EQ(requests.size(), 1u);
  const RemoteRequest expected = {0x09, 0xB5, 0x40, 0x21, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(requests[0], expected);
  EXPECT_EQ(rig.host.text1,
            (std::vector<std::string>{
                "Установление связи с расширителем", "Предъявление/изменение кода доступа",
                "Отправка команды управления ...", "Ожидание подтверждения приёма команды ..."}));
  EXPECT_EQ(rig.host.text2.back(), "100%");
  EXPECT_EQ(rig.host.sleeps.back(), 300);
  EXPECT_TRUE(rig.link.PortOpen());
}

TEST_F(RemoteTest, CommandNotTakenClosesThePort) {
  takeRequests = false;
  // Tree address 0 leaves request bytes 1 and 2 zero; with no parameters, params may be null.
  EXPECT_EQ(RemoteCommand(op, 0, 0x0B, nullptr, 0), kRemoteNotTaken);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Расширитель не выполняет отправленную команду"});
  // A command the coordinator does not take closes the port.
  EXPECT_FALSE(rig.link.PortOpen());
  EXPECT_EQ(requests[0][1], 0);
  EXPECT_EQ(requests[0][2], 0);
}

}  // namespace
}  // namespace norvane::test
