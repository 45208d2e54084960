// The operation framework: kinds, success texts, window results, record
// updates, the in-progress flag and FormatDuration.
#include "ops/operation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "model/scripted_ports.h"
#include "sim/sim_transport.h"
#include "sim/virtual_clock.h"

namespace norvane {
namespace {

// Results are typed, and keep the numbers the window, the command line and
// the reports show.
TEST(ResultCodeTest, TheDocumentedNumbers) {
  // Checked at compile time, so renumbering an enumerator breaks the build instead of a run. Both
  // result enumerations must keep the same numbers 0, 1, 2, 3 and 10, and neither has a 4.
  static_assert(ResultCode(kOpOk) == 0 && ResultCode(kOpConnectionFailed) == 1 &&
                ResultCode(kOpTransferFailed) == 2 && ResultCode(kOpNotTaken) == 3 &&
                ResultCode(kOpRefused) == 10);
  static_assert(ResultCode(kResultOk) == 0 && ResultCode(kResultLinkFailure) == 1 &&
                ResultCode(kResultNoAnswer) == 2 && ResultCode(kResultNotOnLink) == 3 &&
                ResultCode(kResultRefused) == 10);
  // The login step maps a wrong access code from the link to its own WrongCode, and that result
  // takes the free number 4.
  static_assert(LoginStepResult(LinkResult::WrongCode) == StepResult::WrongCode &&
                ResultCode(StepResult::WrongCode) == 4);
  // Streaming a result must print its number, not its name, so "10 4" comes out of kOpRefused and
  // StepResult::WrongCode.
  std::ostringstream text;
  text << kOpRefused << " " << StepResult::WrongCode;
  EXPECT_EQ(text.str(), "10 4");
}

// Fractions of a second are dropped, so 5.7 gives 5. Seconds and minutes are padded to two columns
// with a leading space. A negative time shows as 0. An hour has no unit of its own, so 3600 shows
// as 60 minutes.
TEST(FormatDurationTest, MinutesAndSecondsTwoColumnsWide) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, " 0 сек"},         {5.7, " 5 сек"},          {59.9, "59 сек"}, {60, " 1 мин  0 сек"},
      {61, " 1 мин  1 сек"}, {754.2, "12 мин 34 сек"}, {-3, " 0 сек"},   {3600, "60 мин  0 сек"},
  };
  // On failure, the streamed seconds say which case broke.
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

// The expected texts fit elapsed × (100 − p) / p. For 10 s at 25 %, 10 × 75 / 25 gives 30 s. For
// 90 s at 50 %, 90 × 50 / 50 gives 90 s, shown as 1 min 30 s. A percentage of zero or below gives
// no estimate at all, not a division by zero.
TEST(FormatDurationTest, RemainingOnlyAfterProgress) {
  EXPECT_EQ(FormatRemaining(0, 12.0), "");
  EXPECT_EQ(FormatRemaining(-1, 12.0), "");
  EXPECT_EQ(FormatRemaining(25, 10.0), "30 сек");
  EXPECT_EQ(FormatRemaining(50, 90.0), " 1 мин 30 сек");
  EXPECT_EQ(FormatRemaining(100, 90.0), " 0 сек");
}

// Kinds 1 to 22 and the out-of-range kinds 0 and 23. Kinds 1 and 7 close the window with Cancel
// even after success. Kinds 12, 13, 0 and 23 have no text and Cancel. Kinds 17, 19 and 20 have no
// text but still Ok.
TEST(SuccessTextTest, TextsAndWindowResultsOfEveryKind) {
  struct Case {
    int kind;
    const char* text;
    WindowResult onSuccess;
  } cases[] = {
      {1, "Программирование прошло успешно!", WindowResult::Cancel},
      {2, "Удаление прошло успешно!", WindowResult::Ok},
      {3, "Очистка расширителя прошла успешно!", WindowResult::Ok},
      {4, "Управление разделом прошло успешно!", WindowResult::Ok},
      {5, "Изменение режима прошло успешно!", WindowResult::Ok},
      {6, "Перезапуск расширителя прошёл успешно!", WindowResult::Ok},
      {7, "Программирование прошло успешно!", WindowResult::Cancel},
      {8, "Удаление прошло успешно!", WindowResult::Ok},
      {9, "Управление прошло успешно!", WindowResult::Ok},
      {10, "Считывание свойств прошло успешно!", WindowResult::Ok},
      {11, "Изменение режима прошло успешно!", WindowResult::Ok},
      {12, "", WindowResult::Cancel},
      {13, "", WindowResult::Cancel},
      {14, "Управление прошло успешно!", WindowResult::Ok},
      {15, "Программирование свойств прошло успешно!", WindowResult::Ok},
      {16, "Удаление прошло успешно!", WindowResult::Ok},
      {17, "", WindowResult::Ok},
      {18, "Экспорт системы в пульт проведён успешно!", WindowResult::Ok},
      {19, "", WindowResult::Ok},
      {20, "", WindowResult::Ok},
      {21, "Конфигурирование прошло успешно!", WindowResult::Ok},
      {22, "Конфигурирование прошло успешно!", WindowResult::Ok},
      {0, "", WindowResult::Cancel},
      {23, "", WindowResult::Cancel},
  };
  for (const Case& c : cases) {
    OperationRequest req;
    req.kind = c.kind;
    EXPECT_EQ(SuccessText(req), c.text) << c.kind;
    EXPECT_EQ(WindowResultFor(req, kOpOk), c.onSuccess) << c.kind;
    // A failed transfer closes the window with Cancel for every kind in the table, whatever its
    // success result.
    EXPECT_EQ(WindowResultFor(req, kOpTransferFailed), WindowResult::Cancel) << c.kind;
  }
  // The quiet flag removes the success text of a read-back that would otherwise show one.
  OperationRequest quiet;
  quiet.kind = kOpReadBack;
  quiet.quiet = true;
  EXPECT_EQ(SuccessText(quiet), "");
}

// A network with nothing on the line: every transaction would go unanswered,
// so any attempt shows up as an opened port.
class FrameworkTest : public ::testing::Test {
 protected:
  // Each call binds the fixture's record into the request and builds a new context over the shared
  // link and host, so cases see the same port counters.
  OperationOutcome Run(OperationRequest& req) {
    req.system = config.get();
    OperationContext ctx{link, host};
    return RunOperation(req, ctx);
  }

  // Members are built in declaration order, and line and link hold references to the earlier net,
  // clock and messages. Moving these lines could hand them unbuilt objects.
  std::unique_ptr<SystemConfig> config = std::make_unique<SystemConfig>();
  VirtualClock clock;
  sim::Network net;
  SimTransport line{net, clock};
  ScriptedMessagePort messages;
  CSerialLink link{line, messages, clock};
  QuietProgressHost host;
};

// Every case must finish without opening the port. Deletions of kind 2 and 8 still report success
// with the information box. The other kinds are not taken and stay silent.
TEST_F(FrameworkTest, RequestsThatNeedNoTransaction) {
  struct Case {
    int kind;
    int device;
    OpResult result;
    WindowResult window;
    const char* message;
  } cases[] = {
      {12, 0, kOpNotTaken, WindowResult::Cancel, nullptr},
      {13, 0, kOpNotTaken, WindowResult::Cancel, nullptr},
      {0, 0, kOpNotTaken, WindowResult::Cancel, nullptr},
      {23, 0, kOpNotTaken, WindowResult::Cancel, nullptr},
      {2, 0, kOpOk, WindowResult::Ok, "Удаление прошло успешно!"},
      {8, 0, kOpOk, WindowResult::Ok, "Удаление прошло успешно!"},
      {9, 0, kOpNotTaken, WindowResult::Cancel, nullptr},
      {21, 0, kOpNotTaken, WindowResult::Cancel, nullptr},
      {22, 0, kOpNotTaken, WindowResult::Cancel, nullptr},
      {10, 5, kOpNotTaken, WindowResult::Cancel, nullptr},
  };
  for (const Case& c : cases) {
    // Messages accumulate across cases, so they are cleared first to count only this case's boxes.
    messages.shown.clear();
    OperationRequest req;
    req.kind = c.kind;
    req.device = c.device;
    const OperationOutcome out = Run(req);
    EXPECT_EQ(out.result, c.result) << c.kind;
    EXPECT_EQ(out.window, c.window) << c.kind;
    // OpenCount is never reset, so one case that opens the port also fails every later case in the
    // loop.
    EXPECT_EQ(line.OpenCount(), 0) << "kind " << c.kind << " touched the port";
    if (c.message) {
      ASSERT_EQ(messages.shown.size(), 1u) << c.kind;
      EXPECT_EQ(messages.shown[0].text, c.message);
      EXPECT_EQ(messages.shown[0].caption, "Успех операции");
      EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
    } else {
      EXPECT_TRUE(messages.shown.empty()) << c.kind;
    }
    // The global in-progress flag must be back to false after each outcome, or the next
    // RunOperation would refuse to start.
    EXPECT_FALSE(OperationInProgress.load());
  }
}

// The pairs probe one step past each end of the valid ranges. Expanders run 0 to 15 and devices 0
// to 63.
TEST_F(FrameworkTest, OutOfRangeTargetsEndAtOnce) {
  for (auto [expander, device] : {std::pair{-1, 0}, {16, 0}, {0, 64}, {0, -1}}) {
    OperationRequest req;
    req.kind = kOpProgram;
    req.expander = expander;
    req.device = device;
    const OperationOutcome out = Run(req);
    EXPECT_EQ(out.window, WindowResult::Cancel);
    EXPECT_FALSE(out.started);
  }
  EXPECT_EQ(line.OpenCount(), 0);
}

// The flag is set by hand to stand for another running operation. It is cleared before the checks
// because it is global, and a failed assertion would otherwise leave it set for later tests.
TEST_F(FrameworkTest, OnlyOneOperationAtATime) {
  OperationInProgress.store(true);
  OperationRequest req;
  req.kind = kOpProgram;
  const OperationOutcome out = Run(req);
  OperationInProgress.store(false);
  EXPECT_FALSE(out.started);
  EXPECT_EQ(out.window, WindowResult::Cancel);
  EXPECT_EQ(line.OpenCount(), 0);
}

TEST(RecordUpdateTest, UpdatesOfASuccessClearSaved) {
  auto sys = std::make_unique<SystemConfig>();
  // Each case starts from an all-zero record that is saved, with expander 2 not programmed and its
  // slots reset. No case then sees another's marks.
  auto fresh = [&] {
    std::memset(sys.get(), 0, sizeof(SystemConfig));
    sys->setSaved(true);
    sys->expander(2).setNotProgrammed(true);
    for (int d = 0; d < kSlotsPerExpander; ++d) ResetSlot(sys->slot(2, d), d);
  };
  OperationRequest req;
  req.system = sys.get();
  req.expander = 2;

  // Device 0 targets the expander itself, so programming it updates the expander's marks and not
  // slot 0.
  fresh();
  req.kind = kOpProgram;
  req.device = 0;
  ApplyRecordUpdates(req);
  EXPECT_TRUE(sys->expander(2).programmed());
  EXPECT_FALSE(sys->expander(2).notProgrammed());
  EXPECT_FALSE(sys->saved());

  // With a real device number, both programming kinds mark only that slot stored and settled.
  for (int kind : {kOpProgram, kOpProgramRemote}) {
    fresh();
    req.kind = kind;
    req.device = 7;
    ApplyRecordUpdates(req);
    const DeviceSlot& s = sys->slot(2, 7);
    EXPECT_TRUE(s.stored());
    EXPECT_FALSE(s.radioPending());
    EXPECT_FALSE(s.notProgrammed());
    EXPECT_FALSE(sys->saved());
    EXPECT_FALSE(sys->expander(2).programmed()) << "a device update leaves the expander's marks";
  }

  // Clearing marks each present slot of the expander, here 3 and 50, as pending and not
  // programmed. The empty slot 4 keeps its flags, and the expander counts as programmed.
  fresh();
  sys->slot(2, 3).setPresent(true);
  sys->slot(2, 3).setRadioPending(false);
  sys->slot(2, 3).setNotProgrammed(false);
  sys->slot(2, 50).setPresent(true);
  sys->slot(2, 50).setRadioPending(false);
  sys->slot(2, 4).setRadioPending(false);  // empty: untouched
  req.kind = kOpClear;
  req.device = 0;
  ApplyRecordUpdates(req);
  EXPECT_TRUE(sys->expander(2).programmed());
  EXPECT_TRUE(sys->slot(2, 3).radioPending());
  EXPECT_TRUE(sys->slot(2, 3).notProgrammed());
  EXPECT_TRUE(sys->slot(2, 50).radioPending());
  EXPECT_FALSE(sys->slot(2, 4).radioPending());
  EXPECT_FALSE(sys->saved());

  // Clearing a unit that is not the requested expander leaves the record.
  fresh();
  // With the skip flag nothing changes, not even the saved flag.
  req.skipRecordUpdate = true;
  ApplyRecordUpdates(req);
  EXPECT_FALSE(sys->expander(2).programmed());
  EXPECT_TRUE(sys->saved());
  req.skipRecordUpdate = false;

  // A read-back changes no slot or expander mark, but it still makes the record unsaved.
  fresh();
  req.kind = kOpReadBack;
  ApplyRecordUpdates(req);
  EXPECT_FALSE(sys->saved());
}

// Parameters 3 to 6 are stored as parameter − 3. For type 1, 5 gives 2 in bits 6..7 of byte 0, so
// 0x15 | 0x80 = 0x95. For type 2, 4 gives 1 in each two-bit field of bits 0..5 of byte 1, and the
// top bits are kept, so 0xC0 | 0x15 = 0xD5.
TEST(RecordUpdateTest, DetectorModeStoredForParameters3To6) {
  auto sys = std::make_unique<SystemConfig>();
  OperationRequest req;
  req.system = sys.get();
  req.kind = kOpDetectorControl;
  req.expander = 1;
  req.device = 9;

  sys->slot(1, 9).setType(1);
  sys->slot(1, 9).radioParams[0] = 0x15;
  req.parameter = 5;
  sys->setSaved(true);
  ApplyRecordUpdates(req);
  EXPECT_EQ(sys->slot(1, 9).radioParams[0], 0x95);  // bits 6..7 = 2
  EXPECT_FALSE(sys->saved());

  sys->slot(1, 9).setType(2);
  sys->slot(1, 9).radioParams[1] = 0xC0;
  req.parameter = 4;
  ApplyRecordUpdates(req);
  EXPECT_EQ(sys->slot(1, 9).radioParams[1], 0xD5);  // three fields of 1

  // Parameters 0 to 2 store nothing and leave the record saved. Byte 1 keeps the value from the
  // case before.
  for (int p : {0, 1, 2}) {
    sys->setSaved(true);
    req.parameter = p;
    ApplyRecordUpdates(req);
    EXPECT_TRUE(sys->saved()) << p;
    EXPECT_EQ(sys->slot(1, 9).radioParams[1], 0xD5);
  }
}

}  // namespace
}  // namespace norvane
