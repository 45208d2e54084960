// The connection sequence, identity checks and the other expander commands,
// against a small scripted expander in virtual time.
#include "link/commands.h"

#include <gtest/gtest.h>

#include <memory>

#include "link/memory_map.h"
#include "link_test_support.h"

namespace norvane::test {
namespace {

// Written into both the record and the unit's identity, so the unit belongs to our system unless a
// test changes it.
constexpr std::uint16_t kOurSystem = 0x3A5C;

// SetUp gives every expander the factory code as both current and new code, marks the record
// saved, and gives the unit number 3. op targets expander 3, and it is built from rig.link and
// *config, so it must stay declared after rig and config.
class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config->systemCode.set(kOurSystem);
    for (int n = 0; n < kExpanderCount; ++n) {
      SetCode(n, FactoryAccessCode());
      std::memcpy(config->expander(n).newAccessCode, config->expander(n).accessCode, 4);
    }
    config->setSaved(true);
    unit.SetIdentity(kOurSystem, 3);
    unit.Attach(rig.line, rig.clock);
  }
  void SetCode(int n, const AccessCode& code) { std::memcpy(config->expander(n).accessCode, code.data(), 4); }
  AccessCode CodeOf(int n) const {
    AccessCode c;
    std::memcpy(c.data(), config->expander(n).accessCode, 4);
    return c;
  }
  // Leaves the current code alone, so tests can tell whether the record has taken the new code.
  void PendingChange(int n, const AccessCode& next) {
    std::memcpy(config->expander(n).newAccessCode, next.data(), 4);
    config->expander(n).setCodeChangePending(true);
  }
  std::vector<std::string> Texts() const { return rig.messages.Texts(); }

  LinkRig rig;
  FakeExpander unit;
  std::unique_ptr<SystemConfig> config = std::make_unique<SystemConfig>();
  LinkOperation op{rig.link, *config, rig.host, 3};
  std::uint8_t model = 0;
};

// Connect sends three requests: a link-test frame, a login made of 0x07 followed by the four-byte
// code, and the model-byte read. The first and third have the same layout as ReadPayload: a
// command byte, the address high then low, and a count.
TEST_F(ConnectTest, LinkTestLoginAndModelByte) {
  unit.ram[mem::kModelByte] = 0x52;
  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  EXPECT_EQ(model, 0x52);
  EXPECT_TRUE(rig.link.PortOpen());
  ASSERT_EQ(unit.requests.size(), 3u);
  EXPECT_EQ(unit.requests[0], (Bytes{0x00, 0x00, 0x00, 0x01}));
  Bytes login{0x07};
  const AccessCode code = FactoryAccessCode();
  login.insert(login.end(), code.begin(), code.end());
  EXPECT_EQ(unit.requests[1], login);
  EXPECT_EQ(unit.requests[2], (Bytes{0x00, 0x00, 0x4C, 0x01}));
  EXPECT_EQ(rig.host.text1, (std::vector<std::string>{"Установление связи с расширителем",
                                                      "Предъявление/изменение кода доступа"}));
  // loginExpander records whose code was used: 3 here, and 0 when the coordinator's code is asked
  // for.
  EXPECT_EQ(op.loginExpander, 3);
  EXPECT_TRUE(rig.messages.shown.empty());
}

TEST_F(ConnectTest, CoordinatorCodeIsUsedWhenAsked) {
  const AccessCode coordinator = {0x12, 0x34, 0x00, 0x00};
  SetCode(0, coordinator);
  unit.code = coordinator;
  ASSERT_EQ(Connect(op, true, &model), kResultOk);
  EXPECT_EQ(unit.logins.back(), (Bytes{0x07, 0x12, 0x34, 0x00, 0x00}));
  EXPECT_EQ(op.loginExpander, 0);
}

// Only {0x40} alone or 0x80 followed by one byte count as an answer. Any other shape is treated
// like silence, and 50 frames go out before LinkTest gives up.
TEST_F(ConnectTest, LinkTestAnswers) {
  struct Case {
    const char* name;
    Bytes answer;
    bool present;
  };
  const Case cases[] = {{"status 0x40 alone", {0x40}, true},
                        {"0x80 and the byte", {0x80, 0x00}, true},
                        {"0x40 with a byte", {0x40, 0x00}, false},
                        {"0x80 alone", {0x80}, false},
                        {"0x41 alone", {0x41}, false}};
  for (const Case& c : cases) {
    LinkRig r;
    // Every written frame gets the same answer.
    r.line.respond = [&](const Bytes&) { return Reply{AnswerFrame(c.answer)}; };
    ASSERT_EQ(r.link.Open(), OpenResult::Ok);
    EXPECT_EQ(LinkTest(r.link, r.host, 250, nullptr), c.present) << c.name;
    EXPECT_EQ(r.line.written.size(), c.present ? 1u : 50u) << c.name;
  }
}

TEST_F(ConnectTest, SilentLineEndsAfterFiveAttempts) {
  unit.silent = true;
  EXPECT_EQ(Connect(op, false, &model), kResultNoAnswer);
  EXPECT_EQ(rig.line.written.size(), 5u);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Нет ответа от расширителя!"});
  EXPECT_EQ(rig.messages.shown[0].caption, "Ошибка связи");
  EXPECT_FALSE(rig.link.PortOpen());
  // 120 ms, then five times (frame time-out + 250 ms).
  EXPECT_EQ(rig.clock.now, 120 + 5 * (1 + 83 + 250));
  EXPECT_EQ(rig.host.text2.back(), "100%");
  // Progress runs in five steps of 20%, one per attempt.
  EXPECT_EQ(rig.host.text2.front(), "20%");
}

// Cancelling from the start stops after one frame, yet the result and the message are the same as
// when all attempts fail.
TEST_F(ConnectTest, CancelUsesUpTheAttempts) {
  unit.silent = true;
  rig.host.cancelWhen = [] { return true; };
  EXPECT_EQ(Connect(op, false, &model), kResultNoAnswer);
  EXPECT_EQ(rig.line.written.size(), 1u);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Нет ответа от расширителя!"});
}

TEST_F(ConnectTest, PortFailureReturnsOne) {
  rig.line.openStatus = {OpenResult::CannotOpen, ""};
  EXPECT_EQ(Connect(op, false, &model), kResultLinkFailure);
  EXPECT_TRUE(rig.line.written.empty());
}

// After a refusal the unit pauses logins for 8 seconds. The retry with the coordinator's code
// succeeds only because Connect waits that pause out, which the clock gap and the two recorded
// logins show.
TEST_F(ConnectTest, WrongCodeReturnsFourAndTheNextLoginWaitsOutThePause) {
  unit.code = {0x99, 0x99, 0x00, 0x00};
  EXPECT_EQ(Connect(op, false, &model), StepResult::WrongCode);
  EXPECT_FALSE(rig.link.PortOpen());
  EXPECT_EQ(Texts(), std::vector<std::string>{"Неверный код доступа!"});
  const std::int64_t refusedAt = rig.clock.now;

  // The operation retries at once with the coordinator's code, which is right.
  SetCode(0, unit.code);
  ASSERT_EQ(Connect(op, true, &model), kResultOk);
  EXPECT_GE(rig.clock.now - refusedAt, 8000);
  EXPECT_EQ(unit.logins.size(), 2u) << "the second login is not refused for the pause";
}

// The wait applies only after a refused login.
TEST_F(ConnectTest, LoginAfterAnAcceptedOneIsNotDelayed) {
  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  rig.link.Close();
  const std::int64_t before = rig.clock.now;
  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  EXPECT_LT(rig.clock.now - before, 1000);
}

// The unit's clock and its refusal time are both 0, so it is still inside its own pause when the
// first login arrives.
TEST_F(ConnectTest, LoginPauseOfTheUnitIsReported) {
  unit.refusedAt = 0;  // another program was refused just now
  EXPECT_EQ(Connect(op, false, &model), StepResult::LoginPause);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Не истекла пауза между попытками входа в систему (8 сек)!"});
}

// Only the model-byte read is overridden; returning nullopt leaves every other request to the
// unit's normal answers, so Connect gets that far.
TEST_F(ConnectTest, ModelByteReadFailureReturnsTwo) {
  unit.override = [](const Bytes& p) -> std::optional<Bytes> {
    if (p[0] == 0x00 && p[2] == 0x4C) return Bytes{0x80};  // too short
    return std::nullopt;
  };
  EXPECT_EQ(Connect(op, false, &model), kResultNoAnswer);
  EXPECT_FALSE(rig.link.PortOpen());
}

// ---------------------------------------------------------------- access-code change

TEST_F(ConnectTest, PendingCodeChangeGoesOutOnlyAfterTheIdentityMatches) {
  const AccessCode next = {0x56, 0x78, 0x00, 0x00};
  PendingChange(3, next);
  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  EXPECT_EQ(unit.logins.back().size(), 5u) << "Connect logs in with the current code alone";
  EXPECT_TRUE(config->expander(3).codeChangePending());

  Identity id;
  ASSERT_EQ(CheckIdentity(op, kCheckSystemUnlessClean, &id), kResultOk);
  ASSERT_EQ(unit.logins.size(), 2u);
  Bytes expected{0x07};
  const AccessCode old = FactoryAccessCode();
  expected.insert(expected.end(), old.begin(), old.end());
  expected.insert(expected.end(), next.begin(), next.end());
  EXPECT_EQ(unit.logins.back(), expected);
  EXPECT_EQ(CodeOf(3), next);
  EXPECT_EQ(unit.code, next);
  EXPECT_FALSE(config->expander(3).codeChangePending());
  EXPECT_FALSE(config->saved());
  EXPECT_TRUE(rig.link.PortOpen());
}

// In none of these cases is a second login sent, and the record keeps its code, its pending flag
// and its saved state.
TEST_F(ConnectTest, PendingCodeChangeIsNotSentToAnotherUnit) {
  const AccessCode next = {0x56, 0x78, 0x00, 0x00};
  struct Case {
    const char* name;
    std::uint16_t system;
    int number;
    bool coordinatorCode;
  };
  const Case cases[] = {{"another expander number", kOurSystem, 5, false},
                        {"another system", 0x1111, 3, false},
                        {"a clean unit", 0xFF00, 3, false},
                        {"logged in with the coordinator's code", kOurSystem, 3, true}};
  for (const Case& c : cases) {
    // The fixture object is reused across cases, so each one resets the record and the unit's
    // logins. It also closes the link, because the previous case left it open.
    SetUp();
    PendingChange(3, next);
    unit.logins.clear();
    unit.SetIdentity(c.system, c.number);
    rig.link.Close();
    ASSERT_EQ(Connect(op, c.coordinatorCode, &model), kResultOk) << c.name;
    ASSERT_EQ(CheckIdentity(op, 0, nullptr), kResultOk) << c.name;
    EXPECT_EQ(unit.logins.size(), 1u) << c.name;
    EXPECT_TRUE(config->expander(3).codeChangePending()) << c.name;
    EXPECT_EQ(CodeOf(3), FactoryAccessCode()) << c.name;
    EXPECT_TRUE(config->saved()) << c.name;
  }
}

// A clean unit (system 0xFF00) keeps the change pending. SendPendingCodeChange sends it once the
// identity it is given matches, and a second call with nothing pending succeeds without logging in
// again, so only Connect's login and the change login are recorded.
TEST_F(ConnectTest, PendingChangeAfterProgrammingACleanExpander) {
  const AccessCode next = {0x56, 0x78, 0x00, 0x00};
  PendingChange(3, next);
  unit.SetIdentity(0xFF00, 0);
  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  Identity id;
  ASSERT_EQ(CheckIdentity(op, kCheckSystemUnlessClean, &id), kResultOk);
  EXPECT_TRUE(config->expander(3).codeChangePending()) << "a clean unit is not yet that expander";
  // Programming has written the identity; the operation knows the unit now.
  id.systemCode = kOurSystem;
  id.expanderNumber = 3;
  ASSERT_EQ(SendPendingCodeChange(op, id), kResultOk);
  EXPECT_EQ(unit.code, next);
  EXPECT_EQ(CodeOf(3), next);
  EXPECT_FALSE(config->expander(3).codeChangePending());
  EXPECT_EQ(SendPendingCodeChange(op, id), kResultOk) << "nothing pending any more";
  EXPECT_EQ(unit.logins.size(), 2u);
}

// Unlike the coordinator-code case above, a change pending for expander 0 is sent when the unit
// really is number 0.
TEST_F(ConnectTest, CoordinatorsOwnPendingChangeGoesToTheCoordinator) {
  const AccessCode next = {0x11, 0x22, 0x00, 0x00};
  PendingChange(0, next);
  unit.SetIdentity(kOurSystem, 0);
  ASSERT_EQ(Connect(op, true, &model), kResultOk);
  ASSERT_EQ(CheckIdentity(op, kCheckCoordinator | kCheckSystem, nullptr), kResultOk);
  EXPECT_EQ(unit.logins.back().size(), 9u);
  EXPECT_EQ(CodeOf(0), next);
}

// Set after Connect, so only the change login gets the 0x61 answer.
TEST_F(ConnectTest, RefusedCodeChangeLeavesTheRecordAlone) {
  const AccessCode next = {0x56, 0x78, 0x00, 0x00};
  PendingChange(3, next);
  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  unit.override = [](const Bytes& p) -> std::optional<Bytes> {
    if (p[0] == 0x07) return Bytes{0x61};
    return std::nullopt;
  };
  EXPECT_EQ(CheckIdentity(op, 0, nullptr), StepResult::LoginBusy);
  EXPECT_TRUE(config->expander(3).codeChangePending());
  EXPECT_EQ(CodeOf(3), FactoryAccessCode());
  EXPECT_TRUE(config->saved());
  EXPECT_FALSE(rig.link.PortOpen());
}

// ---------------------------------------------------------------- identity checks

struct IdentityCase {
  const char* name;
  std::uint16_t system;
  int number;
  int target;
  unsigned flags;
  StepResult result;
  const char* text;
  const char* caption;
};

// Reuses ConnectTest's setup; each IdentityCase gives the unit's identity, op.target and the
// flags. A null text means no message and an open port are expected.
class IdentityTest : public ConnectTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(IdentityTest, AppliesTheFlagsInOrder) {
  const IdentityCase& c = GetParam();
  unit.SetIdentity(c.system, c.number);
  unit.rom[0x6006] |= 0x50;  // high bits of byte 6 are not the number
  op.target = c.target;
  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  Identity id;
  EXPECT_EQ(CheckIdentity(op, c.flags, &id), c.result) << c.name;
  // id is filled even when the check refuses, so these hold for every case.
  EXPECT_EQ(id.systemCode, c.system);
  EXPECT_EQ(id.expanderNumber, c.number);
  // A refusal shows exactly one error message and closes the port.
  if (c.text) {
    ASSERT_EQ(rig.messages.shown.size(), 1u) << c.name;
    EXPECT_EQ(rig.messages.shown[0].text, c.text) << c.name;
    EXPECT_EQ(rig.messages.shown[0].caption, c.caption) << c.name;
    EXPECT_EQ(rig.messages.shown[0].icon, MessageIcon::Error);
    EXPECT_FALSE(rig.link.PortOpen());
  } else {
    EXPECT_TRUE(rig.messages.shown.empty()) << c.name;
    EXPECT_TRUE(rig.link.PortOpen());
  }
}

// The text shows the system code's high byte followed by XX, e.g. 0x12AB gives "12XX".
constexpr const char* kForeign12 =
    "Расширитель, к которому подключен компьютер, принадлежит другой системе (12XX)";
constexpr const char* kSystemCaption = "Ошибка программирования (различные коды систем)";

// From the cases: 0x008 refuses a clean unit, 0x004 accepts a clean unit but refuses a foreign
// one, and 0x001 refuses any system but ours, a clean one shown as "ffXX". The high byte is
// printed in lowercase hex, padded with a space ("( 5XX)"). With 0x009 added, 0x200 demands number
// 0 and 0x100 demands the target number. The clean check comes before the number check, and the
// system check comes before the coordinator check.
INSTANTIATE_TEST_SUITE_P(
    Flags, IdentityTest,
    ::testing::Values(
        IdentityCase{"flags 0 accept anything", 0x12AB, 7, 3, 0, kResultOk, nullptr, nullptr},
        IdentityCase{"clean refused by 0x008", 0xFF00, 0, 3, 0x008, kResultRefused,
                     "Расширитель чист. \nПредварительно следует его запрограммировать.",
                     "Ошибка программирования"},
        IdentityCase{"clean accepted by 0x004", 0xFF00, 3, 3, 0x004, kResultOk, nullptr, nullptr},
        IdentityCase{"clean refused by 0x001", 0xFF00, 3, 3, 0x001, kResultRefused,
                     "Расширитель, к которому подключен компьютер, принадлежит другой системе (ffXX)",
                     kSystemCaption},
        IdentityCase{"foreign refused by 0x004", 0x12AB, 3, 3, 0x004, kResultRefused, kForeign12,
                     kSystemCaption},
        IdentityCase{"foreign with a one-digit high byte", 0x05AB, 3, 3, 0x001, kResultRefused,
                     "Расширитель, к которому подключен компьютер, принадлежит другой системе ( 5XX)",
                     kSystemCaption},
        IdentityCase{
            "not the coordinator", kOurSystem, 3, 3, 0x209, kResultRefused,
            "Расширитель, к которому подключен компьютер, должен быть \nкоординатором радиосети и должен "
            "иметь номер 0.\nВместо этого он имеет номер 3.",
            "Ошибка (расширитель не является координатором сети)"},
        IdentityCase{"coordinator accepted", kOurSystem, 0, 3, 0x209, kResultOk, nullptr, nullptr},
        IdentityCase{"other number", kOurSystem, 5, 3, 0x109, kResultRefused,
                     "Расширитель, к которому подключен компьютер, имеет номер 5.",
                     "Ошибка (различные номера расширителей)"},
        IdentityCase{"clean is checked before the number", 0xFF00, 5, 3, 0x109, kResultRefused,
                     "Расширитель чист. \nПредварительно следует его запрограммировать.",
                     "Ошибка программирования"},
        IdentityCase{"system before the coordinator", 0x12AB, 4, 3, 0x201, kResultRefused, kForeign12,
                     kSystemCaption}));

TEST_F(ConnectTest, IdentityReadFailureReturnsTwo) {
  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  unit.silent = true;
  // The text differs from Connect's silent-line message.
  EXPECT_EQ(CheckIdentity(op, 0, nullptr), kResultNoAnswer);
  EXPECT_FALSE(rig.link.PortOpen());
  EXPECT_EQ(Texts(), std::vector<std::string>{"Нет ответа от устройства!"});
}

// ---------------------------------------------------------------- remote known, finish, events

TEST_F(ConnectTest, RemoteKnownChecksTheTreeAddressThenTheOnLinkMask) {
  unit.SetIdentity(kOurSystem, 0);
  op.target = 9;
  ASSERT_EQ(Connect(op, true, &model), kResultOk);
  unit.rom[0x6780 + 18] = 0x00;
  unit.rom[0x6780 + 19] = 0x00;
  EXPECT_EQ(CheckRemoteKnown(op, 9), kResultNoAnswer);
  EXPECT_EQ(Texts().back(),
            "Расширитель 9 неизвестен КР (РР0). Он не был запрограммирован, \nлибо после его "
            "программирования не был "
            "повторно запрограммирован КР (РР0).");
  EXPECT_FALSE(rig.link.PortOpen());

  ASSERT_EQ(Connect(op, true, &model), kResultOk);
  unit.rom[0x6780 + 18] = 0x01;
  unit.ram[0xBC] = 0xFF;
  // 0xFFFD clears only expander 9's bit.
  unit.ram[0xBD] = 0xFD;  // every expander but 9
  EXPECT_EQ(CheckRemoteKnown(op, 9), kResultNotOnLink);
  EXPECT_EQ(Texts().back(), "Расширитель 9 не находится на связи с КР (РР 0)!");
  EXPECT_EQ(rig.messages.shown.back().caption, "Ошибка");
  // The port stays open here, so the next call runs without connecting again.
  EXPECT_TRUE(rig.link.PortOpen()) << "the caller closes after result 3";

  unit.ram[0xBC] = 0x00;
  unit.ram[0xBD] = 0x02;  // bit 1 of the second byte is expander 9
  EXPECT_EQ(CheckRemoteKnown(op, 9), kResultOk);
}

// On success the end-programming command is sent once, progress ends at 100% and the port closes.
// A silent unit gives kResultNoAnswer with progress at 0%, and the port closes as well.
TEST_F(ConnectTest, FinishProgrammingEndsTheRunAndClosesThePort) {
  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  EXPECT_EQ(FinishProgramming(op), kResultOk);
  EXPECT_EQ(unit.endProgramming, 1);
  EXPECT_EQ(rig.host.text1.back(), "Завершение программирования");
  EXPECT_EQ(rig.host.text2.back(), "100%");
  EXPECT_EQ(rig.host.positions.back(), 100);
  EXPECT_FALSE(rig.link.PortOpen());

  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  unit.silent = true;
  EXPECT_EQ(FinishProgramming(op), kResultNoAnswer);
  EXPECT_EQ(rig.host.text2.back(), "0%");
  EXPECT_FALSE(rig.link.PortOpen());
}

TEST(LogEventPayload, FollowsTheFirmware) {
  struct Case {
    std::uint8_t model;
    ConfigEvent event;
    Bytes payload;
  };
  // Models 0x52 and 0x40 get 0x09 plus four bytes, and for 0x52 events 0x44 and 0x45 go out as
  // 0x41 (0x30 gives 0x03, 0xA0 gives 0x0A). Models 0x53 and 0x6F send 0x09 and the five bytes
  // unchanged, and 0x32, 0x15 and 0x21 give an empty payload.
  const Case cases[] = {
      {0x52, {0x44, 0x80, 0x07, 0x00, 0x30}, {0x09, 0x41, 0x80, 0x03, 0x00}},
      {0x52, {0x45, 0x80, 0x07, 0x00, 0xA0}, {0x09, 0x41, 0x80, 0x0A, 0x00}},
      {0x52, {0x43, 0x80, 0x07, 0x00, 0x30}, {0x09, 0x43, 0x80, 0x07, 0x00}},
      {0x40, {0x41, 0x80, 0x02, 0x00, 0x20}, {0x09, 0x41, 0x80, 0x02, 0x00}},
      {0x53, {0x44, 0x80, 0x07, 0x00, 0x30}, {0x09, 0x44, 0x80, 0x07, 0x00, 0x30}},
      {0x6F, {0x45, 0x80, 0x07, 0x00, 0x30}, {0x09, 0x45, 0x80, 0x07, 0x00, 0x30}},
      {0x32, {0x44, 0x80, 0x07, 0x00, 0x30}, {}},
      {0x15, {0x41, 0x80, 0x00, 0x00, 0x00}, {}},
      {0x21, {0x41, 0x80, 0x00, 0x00, 0x00}, {}},
  };
  for (const Case& c : cases) {
    const Payload p = LogEventPayload(c.model, c.event);
    EXPECT_EQ(Bytes(p.data(), p.data() + p.size), c.payload) << std::hex << int(c.model);
  }
}

TEST_F(ConnectTest, LogEventSendsOrSkipsAndClosesOnFailure) {
  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  EXPECT_EQ(LogEvent(rig.link, 0x53, {0x44, 0x80, 0x07, 0x00, 0x30}), kResultOk);
  ASSERT_EQ(unit.events.size(), 1u);
  // Model 0x32 gives an empty payload, so nothing is sent and the result is still kResultOk.
  EXPECT_EQ(LogEvent(rig.link, 0x32, {0x44, 0x80, 0x07, 0x00, 0x30}), kResultOk);
  EXPECT_EQ(unit.events.size(), 1u);
  unit.silent = true;
  EXPECT_EQ(LogEvent(rig.link, 0x53, {0x41, 0x80, 0x00, 0x00, 0x00}), kResultNoAnswer);
  EXPECT_FALSE(rig.link.PortOpen());
}

// A write is 0x03, the address high then low, and the data. A ROM read is 0x01, the address and
// the count. A count of 65 or of zero gives an empty payload, and Restart is a single byte.
TEST(CommandPayloads, AddressesHighByteFirst) {
  const std::uint8_t data[3] = {1, 2, 3};
  Payload p = WritePayload(Memory::Rom, 0x67A2, data, 3);
  EXPECT_EQ(Bytes(p.data(), p.data() + p.size), (Bytes{0x03, 0x67, 0xA2, 1, 2, 3}));
  p = ReadPayload(Memory::Rom, 0x6000, 8);
  EXPECT_EQ(Bytes(p.data(), p.data() + p.size), (Bytes{0x01, 0x60, 0x00, 8}));
  EXPECT_EQ(ReadPayload(Memory::Ram, 0, 65).size, 0);
  EXPECT_EQ(ReadPayload(Memory::Ram, 0, 0).size, 0);
  EXPECT_EQ(WritePayload(Memory::Ram, 0, data, 0).size, 0);
  EXPECT_EQ(CommandPayload(Command::Restart).size, 1);
}

}  // namespace
}  // namespace norvane::test
