// The service tools without hardware: the clearing utility's code handling
// (masked field, exactly four hex digits, the factory code, the temporary
// record) and the memory tool's input checks and "1 сек" repetition, with
// scripted message boxes and a recorded runner in place of the link.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <array>
#include <cstring>

#include "gui_test_support.h"
#include "model/system_model.h"
#include "shell/command_handlers.h"
#include "tools/clearing_utility.h"
#include "tools/memory_tool.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// Answers a modal dialog of type T each time it appears, one step per appearance.
template <typename T>
class DialogScript {
 public:
  // Each step answers one appearance of a modal T, in order. The 5 ms timer keeps firing inside
  // the nested event loop that a modal dialog runs, so the script can answer dialogs that the code
  // under test opens and waits on.
  explicit DialogScript(std::vector<std::function<void(T*)>> steps) : steps_(std::move(steps)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
      // This skips the tick when no modal T is up, when the modal T is one already answered that
      // is still open, or when it is not yet visible.
      if (dialog == nullptr || dialog == last_ || !dialog->isVisible()) return;
      // Appearances beyond the script are rejected rather than left open, so a test with too few
      // steps ends instead of hanging in the modal loop.
      if (next_ >= steps_.size()) {
        dialog->reject();  // out of steps: the user gives up
        return;
      }
      // last_ is set before the step runs. A tick that fires during the step, for instance from an
      // event loop the step starts, then does not answer the same dialog a second time.
      last_ = dialog;
      steps_[next_++](dialog);
      // The same dialog may come back after it has been closed.
      if (!dialog->isVisible()) last_ = nullptr;
    });
    timer_.start();
  }
  // Counts the steps started. Rejections of surplus appearances are not included.
  std::size_t done() const { return next_; }

 private:
  std::vector<std::function<void(T*)>> steps_;
  std::size_t next_ = 0;
  // The dialog answered last, compared only by pointer and only while it stays open.
  T* last_ = nullptr;
  QTimer timer_;
};

// The button is found by its object name, so the dialogs must give their buttons the names the
// tests pass in.
void Click(QWidget* dialog, const char* button) {
  QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
}

// Types a code into the utility with "Код по умолчанию" cleared and presses "Выполнить".
std::function<void(CToolClearer*)> TypeCode(const QString& code) {
  // The code is captured by value, so the step can run after the caller's string is gone. The
  // default-code box is cleared first because the utility starts with it checked and the edit
  // disabled.
  return [code](CToolClearer* d) {
    d->defaultBox()->setChecked(false);
    d->codeEdit()->setText(code);
    Click(d, "runButton");
  };
}

// Stands in for the clearing operation. It records what the utility hands over on each run and
// answers each run with a scripted result.
struct RecordedClearing {
  int runs = 0;
  std::vector<std::array<std::uint8_t, 4>> codes;
  std::vector<OperationRequest> requests;  // their records are gone once the utility returns
  std::vector<int> nonZeroBytes;           // of each record besides the access code
  std::vector<WindowResult> results;       // what each run answers; Ok when exhausted

  // The lambda captures this, so the RecordedClearing must outlive every run the utility makes
  // with it.
  ClearingRunner Runner() {
    return [this](OperationRequest& r) {
      std::array<std::uint8_t, 4> code{};
      // The access code of expander 0 is copied at call time, while the record still exists.
      std::memcpy(code.data(), r.system->expander(0).accessCode, 4);
      codes.push_back(code);
      requests.push_back(r);
      const std::uint8_t* bytes = r.system->bytes();
      const auto* codeField = r.system->expander(0).accessCode;
      int nonZero = 0;
      // Every byte of the SystemConfig record is scanned. Pointer comparison finds the four bytes
      // of the code field inside the record, and those are left out. A fresh record holding only a
      // typed code counts 0.
      for (std::size_t i = 0; i < sizeof(SystemConfig); ++i) {
        const bool inCode = bytes + i >= codeField && bytes + i < codeField + 4;
        if (!inCode && bytes[i] != 0) ++nonZero;
      }
      nonZeroBytes.push_back(nonZero);
      // Each attempt's record is its own; scribbling on it shows in the next one.
      r.system->systemCode.set(0x1234);
      // With results {Cancel, Ok}, the first run answers Cancel, the second Ok, and any later run
      // Ok.
      const std::size_t i = static_cast<std::size_t>(runs++);
      return i < results.size() ? results[i] : WindowResult::Ok;
    };
  }
};

}  // namespace

// QtTest runs the private slots in declaration order. Each name_data slot feeds rows to the slot
// of the same name.
class ToolsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void accessCodeText_data();
  void accessCodeText();
  void clearingUtilityTakesTheTypedCode();
  void clearingUtilityDefaultCodeIgnoresTheEdit();
  void clearingUtilityRefusesShortCodesAndSendsNothing();
  void clearingUtilityComesBackAfterAFailedClearing();
  void clearingCodeFieldIsMaskedUnlessShownInClear();
  void clearingUtilityFromTheMenuLeavesTheOpenSystemAlone();

  void memoryInput_data();
  void memoryInput();
  void memoryToolFieldsFollowTheOperation();
  void memoryToolShowsErrorsAndSendsNothing();
  void memoryToolShowsTheBytesRead();
  void repetitionNeverOverlapsAndWaitsForTheRun();
  void repetitionStopsAtTheFirstFailure();
  void repetitionIsNotOfferedForRomWrites();
  void cancelDuringARunClosesAfterIt();
};

// --- Clearing utility -------------------------------------------------------------

void ToolsTest::accessCodeText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("valid");
  // The accepted texts are exactly four hex digits in either case. The other rows are wrong in
  // length or contain a non-hex character.
  QTest::newRow("12ab") << "12ab" << true;
  QTest::newRow("upper") << "12AB" << true;
  QTest::newRow("digits") << "0000" << true;
  QTest::newRow("empty") << "" << false;
  QTest::newRow("short") << "12a" << false;
  QTest::newRow("long") << "12abc" << false;
  QTest::newRow("not hex") << "12g4" << false;
  QTest::newRow("space") << "12 4" << false;
}

void ToolsTest::accessCodeText() {
  QFETCH(QString, text);
  QFETCH(bool, valid);
  QCOMPARE(IsAccessCodeText(text.toStdString()), valid);
}

void ToolsTest::clearingUtilityTakesTheTypedCode() {
  ScriptedMessagePort messages;
  RecordedClearing clearing;
  DialogScript<CToolClearer> script({TypeCode("12ab")});
  // With no parent, the script types "12ab" into the first appearance and presses run. The runner
  // answers Ok, so one run ends the utility.
  QCOMPARE(RunClearingUtility(nullptr, messages, false, clearing.Runner()), WindowResult::Ok);
  QCOMPARE(clearing.runs, 1);
  const auto factory = FactoryAccessCode();
  // Bytes 0 and 1 from the text, bytes 2 and 3 the factory value.
  QCOMPARE(int(clearing.codes[0][0]), 0x12);
  QCOMPARE(int(clearing.codes[0][1]), 0xAB);
  QCOMPARE(int(clearing.codes[0][2]), int(factory[2]));
  QCOMPARE(int(clearing.codes[0][3]), int(factory[3]));
  const OperationRequest& r = clearing.requests[0];
  // A clearing of expander 0, device 0, with the progress title shown.
  QCOMPARE(r.kind, kOpClear);
  QCOMPARE(r.expander, 0);
  QCOMPARE(r.device, 0);
  QCOMPARE(QString::fromStdString(r.title), QStringLiteral("Прогресс очистки памяти расширителя"));
  // The temporary record: all zero besides the code.
  QCOMPARE(clearing.nonZeroBytes[0], 0);
  // A successful run shows no message box.
  QVERIFY(messages.shown.empty());
}

void ToolsTest::clearingUtilityDefaultCodeIgnoresTheEdit() {
  ScriptedMessagePort messages;
  RecordedClearing clearing;
  // QVERIFY inside a step only returns from the lambda, so the check needing the outcome is made
  // after the utility returns, through this flag.
  bool editDisabled = false;
  DialogScript<CToolClearer> script({[&](CToolClearer* d) {
    // The box is set when the dialog opens, and the edit is disabled with it.
    QVERIFY(d->defaultBox()->isChecked());
    editDisabled = !d->codeEdit()->isEnabled();
    // "zz" is not a valid code. The run still goes through with the factory code, which shows the
    // edit is not read while the box is checked.
    d->codeEdit()->setText("zz");  // whatever the edit holds
    Click(d, "runButton");
  }});
  QCOMPARE(RunClearingUtility(nullptr, messages, false, clearing.Runner()), WindowResult::Ok);
  QVERIFY(editDisabled);
  QCOMPARE(clearing.runs, 1);
  const auto factory = FactoryAccessCode();
  QCOMPARE(clearing.codes[0], factory);
  QVERIFY(messages.shown.empty());
}

void ToolsTest::clearingUtilityRefusesShortCodesAndSendsNothing() {
  ScriptedMessagePort messages;
  RecordedClearing clearing;
  bool stillOpen = true;
  DialogScript<CToolClearer> script({[&](CToolClearer* d) {
    // There are three bad inputs: empty, two digits, and a non-hex character. Each should show one
    // error and leave the dialog open.
    for (const char* bad : {"", "12", "12g4"}) {
      TypeCode(bad)(d);
      stillOpen = stillOpen && d->isVisible();
    }
    // Cancel is the only way out here, so the utility returns Cancel without having run.
    Click(d, "cancelButton");
  }});
  QCOMPARE(RunClearingUtility(nullptr, messages, false, clearing.Runner()), WindowResult::Cancel);
  QVERIFY(stillOpen);
  QCOMPARE(clearing.runs, 0);  // nothing sent
  // One error box per refused attempt.
  QCOMPARE(messages.shown.size(), size_t(3));
  for (const auto& m : messages.shown) {
    QCOMPARE(QString::fromStdString(m.caption), QStringLiteral("Ошибка"));
    QCOMPARE(int(m.icon), int(MessageIcon::Error));
  }
}

void ToolsTest::clearingUtilityComesBackAfterAFailedClearing() {
  ScriptedMessagePort messages;
  RecordedClearing clearing;
  // The first run answers Cancel, which stands for a clearing that failed. The utility is expected
  // to show the dialog again for a second try.
  clearing.results = {WindowResult::Cancel, WindowResult::Ok};  // a wrong code first
  QString codeOnReturn;
  {
    // The second step reads the edit on the dialog's return, before typing a new code.
    DialogScript<CToolClearer> script({TypeCode("1111"), [&](CToolClearer* d) {
                                         codeOnReturn = d->codeEdit()->text();
                                         TypeCode("2222")(d);
                                       }});
    QCOMPARE(RunClearingUtility(nullptr, messages, false, clearing.Runner()), WindowResult::Ok);
  }
  QCOMPARE(clearing.runs, 2);
  QCOMPARE(codeOnReturn, QStringLiteral("1111"));  // kept for correcting
  QCOMPARE(int(clearing.codes[0][0]), 0x11);
  QCOMPARE(int(clearing.codes[1][0]), 0x22);
  // Each attempt starts from a fresh, all-zero record.
  QCOMPARE(clearing.nonZeroBytes[1], 0);

  // Cancelling after a failure leaves without a further run.
  RecordedClearing again;
  again.results = {WindowResult::Cancel};
  // The first run fails, and the step answering the return clicks cancel, so there is exactly one
  // run.
  DialogScript<CToolClearer> script2({TypeCode("1111"), [](CToolClearer* d) { Click(d, "cancelButton"); }});
  QCOMPARE(RunClearingUtility(nullptr, messages, false, again.Runner()), WindowResult::Cancel);
  QCOMPARE(again.runs, 1);
}

void ToolsTest::clearingCodeFieldIsMaskedUnlessShownInClear() {
  ScriptedMessagePort messages;
  // These dialogs are never shown. Their properties are read straight after construction.
  CToolClearer masked(nullptr, messages, false);
  QCOMPARE(masked.codeEdit()->echoMode(), QLineEdit::Password);
  // The edit limit of four matches the four hex digits the code needs.
  QCOMPARE(masked.codeEdit()->maxLength(), 4);
  CToolClearer clear(nullptr, messages, true);
  QCOMPARE(clear.codeEdit()->echoMode(), QLineEdit::Normal);
  QCOMPARE(masked.windowTitle(), QStringLiteral("Утилита очистки расширителей"));
}

void ToolsTest::clearingUtilityFromTheMenuLeavesTheOpenSystemAlone() {
  // Through the main window's menu, cancelled at once: no operation, no
  // change of the open system.
  Harness h;
  const fs::path file = h.folder / "demo.sts";
  WriteSampleSystem(file);
  h.setup.fileArgument = file.string();
  // Start opens the main window on the sample system written just above.
  CMainDialog& w = h.Start();
  InstallCommandHandlers(w);
  // The whole record is snapshotted, so that any byte changed by the utility would show.
  const std::vector<std::uint8_t> before(w.System().bytes(), w.System().bytes() + sizeof(SystemConfig));
  DialogScript<CToolClearer> script({[](CToolClearer* d) { Click(d, "cancelButton"); }});
  // trigger() is synchronous. The utility's modal loop runs inside it, and the script answers
  // there, so done() is already 1 afterwards.
  w.CommandAction(CMainDialog::Command::kClearingUtility)->trigger();
  QCOMPARE(script.done(), size_t(1));
  QVERIFY(std::equal(before.begin(), before.end(), w.System().bytes()));
  // The check is that the port was never closed, which is how the test tells that no progress
  // window ran.
  QCOMPARE(h.portClosed, 0);  // no progress window ran
  QVERIFY(h.messages.shown.empty());
}

// --- Memory tool: input -------------------------------------------------------------

void ToolsTest::memoryInput_data() {
  QTest::addColumn<bool>("write");
  QTest::addColumn<bool>("rom");
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("count");
  QTest::addColumn<QString>("data");
  QTest::addColumn<QString>("error");  // empty: accepted
  QTest::addColumn<int>("wantAddress");
  QTest::addColumn<int>("wantCount");
  QTest::addColumn<QString>("wantData");

  const QString none;
  QTest::newRow("empty address") << false << false << ""
                                 << "1"
                                 << ""
                                 << "Поле адреса - пустая строка!" << 0 << 0 << none;
  // An address with no hex digits is reported like an empty one.
  QTest::newRow("address of no digits") << false << false << "xyz"
                                        << "1"
                                        << ""
                                        << "Поле адреса - пустая строка!" << 0 << 0 << none;
  // " g " holds no hex digit, so the data counts as empty. On a write the data is checked and the
  // count is not.
  QTest::newRow("write without data") << true << false << "100"
                                      << ""
                                      << " g "
                                      << "Поле данных - пустая строка!" << 0 << 0 << none;
  QTest::newRow("read without count") << false << false << "100"
                                      << ""
                                      << ""
                                      << "Поле количества данных - пустая строка!" << 0 << 0 << none;
  QTest::newRow("count 20") << false << false << "100"
                            << "20"
                            << ""
                            << "Количество данных должно быть от 1 до 16!" << 0 << 0 << none;
  QTest::newRow("count 0") << false << false << "100"
                           << "0"
                           << ""
                           << "Количество данных должно быть от 1 до 16!" << 0 << 0 << none;
  // "1a" is not a decimal count, and it gets the same range message as 0 and 20.
  QTest::newRow("count not decimal") << false << false << "100"
                                     << "1a"
                                     << ""
                                     << "Количество данных должно быть от 1 до 16!" << 0 << 0 << none;
  QTest::newRow("address past FFFF") << false << true << "10000"
                                     << "1"
                                     << ""
                                     << "Адрес не может быть больше FFFF!" << 0 << 0 << none;
  // Eight digits fit the address edit's limit but are still above FFFF.
  QTest::newRow("eight digits") << false << true << "ffffffff"
                                << "1"
                                << ""
                                << "Адрес не может быть больше FFFF!" << 0 << 0 << none;
  // 0xFFF0 plus 16 bytes ends exactly at 0xFFFF, so this is accepted. Starting at 0xFFF1, the
  // sixteenth byte would fall at 0x10000, which is rejected.
  QTest::newRow("read up to the end") << false << true << "fff0"
                                      << "16"
                                      << "" << none << 0xFFF0 << 16 << none;
  QTest::newRow("read past the end") << false << true << "fff1"
                                     << "16"
                                     << ""
                                     << "Область памяти выходит за адрес FFFF!" << 0 << 0 << none;
  QTest::newRow("address with 0x") << false << true << "0x6000"
                                   << "8"
                                   << "" << none << 0x6000 << 8 << none;
  // Non-hex characters and spaces are skipped and the digits are paired in order: "1f", then "2"
  // and "3" give 0x23, and the lone trailing "a" is dropped. That gives count 2.
  QTest::newRow("mixed data") << true << false << "20"
                              << ""
                              << "1f 2G 3a" << none << 0x20 << 2 << "1f 23";
  QTest::newRow("lone digit") << true << false << "20"
                              << ""
                              << "1"
                              << "Поле данных не содержит ни одного полного "
                                 "байта (двух шестнадцатеричных цифр)!"
                              << 0 << 0 << none;
  // 34 digits make 17 bytes, one more than a write allows. The 32 digits in the next row make
  // exactly 16.
  QTest::newRow("17 bytes") << true << false << "20"
                            << "" << QString(34, QChar('a'))
                            << "За один раз можно записать не больше 16 байт!" << 0 << 0 << none;
  QTest::newRow("16 bytes") << true << true << "6000"
                            << "" << QString(32, QChar('b')) << none << 0x6000 << 16
                            << "bb bb bb bb bb bb bb bb bb bb bb bb bb bb bb bb";
  QTest::newRow("write last byte") << true << false << "ffff"
                                   << ""
                                   << "01" << none << 0xFFFF << 1 << "01";
  // Two bytes from 0xFFFF would reach 0x10000.
  QTest::newRow("write past the end") << true << false << "ffff"
                                      << ""
                                      << "0102"
                                      << "Область памяти выходит за адрес FFFF!" << 0 << 0 << none;
  // On a write the count field is ignored and the count comes from the data. The bytes are
  // formatted back in lower case.
  QTest::newRow("write ignores count") << true << false << "10"
                                       << "99"
                                       << "AB" << none << 0x10 << 1 << "ab";
}

void ToolsTest::memoryInput() {
  QFETCH(bool, write);
  QFETCH(bool, rom);
  QFETCH(QString, address);
  QFETCH(QString, count);
  QFETCH(QString, data);
  QFETCH(QString, error);
  QFETCH(int, wantAddress);
  QFETCH(int, wantCount);
  QFETCH(QString, wantData);
  const MemoryInput in = ParseMemoryInput(write, rom ? Memory::Rom : Memory::Ram, address.toStdString(),
                                          count.toStdString(), data.toStdString());
  QCOMPARE(QString::fromStdString(in.error), error);
  // A rejected input is only checked for its message, not for its request fields.
  if (!error.isEmpty()) return;
  QCOMPARE(int(in.request.address), wantAddress);
  QCOMPARE(in.request.count, wantCount);
  QCOMPARE(in.request.write, write);
  QCOMPARE(in.request.memory == Memory::Rom, rom);
  if (write) {
    QCOMPARE(int(in.request.data.size()), wantCount);
    // The formatted bytes are trimmed, so a trailing separator does not affect the comparison.
    QCOMPARE(QString::fromStdString(FormatMemoryBytes(in.request.data)).trimmed(), wantData);
  }
}

// --- Memory tool: the dialog ----------------------------------------------------------

namespace {

// Stands in for the memory link. depth rises for the length of each run, so a maxDepth above 1
// would mean one run started inside another.
struct RecordedMemory {
  int calls = 0;
  int depth = 0;
  int maxDepth = 0;
  std::vector<MemoryRequest> requests;
  std::vector<int> results;  // per call; 0 when exhausted
  std::vector<std::uint8_t> bytes{0x40, 0x0a, 0xff};
  std::function<void()> during;  // runs inside each call

  CReadWriteRAMROM::Runner Runner() {
    return [this](const MemoryRequest& r, ProgressHost& host, std::vector<std::uint8_t>* out) {
      ++depth;
      maxDepth = std::max(maxDepth, depth);
      requests.push_back(r);
      const std::size_t i = static_cast<std::size_t>(calls++);
      // host.Pump() and the during hook run while depth is raised. Anything the dialog starts from
      // them would show up as nesting.
      host.Pump();
      if (during) during();
      // A read gets the first r.count scripted bytes. With count 3 those are 40 0a ff.
      if (!r.write && out) *out = std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + r.count);
      --depth;
      return i < results.size() ? results[i] : 0;
    };
  }
};

void SetRead(CReadWriteRAMROM& d, bool rom, const QString& address, const QString& count) {
  d.readButton()->setChecked(true);
  (rom ? d.romButton() : d.ramButton())->setChecked(true);
  d.addressEdit()->setText(address);
  d.countEdit()->setText(count);
}

}  // namespace

void ToolsTest::memoryToolFieldsFollowTheOperation() {
  ScriptedMessagePort messages;
  // The runner is empty because nothing in this test executes a transfer.
  CReadWriteRAMROM d(nullptr, messages, {});
  // Reading RAM at the start: nothing is written unless the user chooses it.
  QVERIFY(d.readButton()->isChecked());
  QVERIFY(d.ramButton()->isChecked());
  QCOMPARE(d.windowTitle(), QStringLiteral("Чтение RAM"));
  QVERIFY(d.countEdit()->isEnabled());
  QVERIFY(d.dataEdit()->isReadOnly());
  d.writeButton()->setChecked(true);
  QCOMPARE(d.windowTitle(), QStringLiteral("Запись RAM"));
  QVERIFY(!d.countEdit()->isEnabled());
  QVERIFY(!d.dataEdit()->isReadOnly());
  // The data limit of 48 is 16 bytes at three characters each, the way the read output is laid
  // out.
  QCOMPARE(d.addressEdit()->maxLength(), 8);
  QCOMPARE(d.countEdit()->maxLength(), 2);
  QCOMPARE(d.dataEdit()->maxLength(), 48);
  // While writing, the count follows the complete bytes typed.
  d.dataEdit()->setText("1f 2G 3a");
  QCOMPARE(d.countEdit()->text(), QStringLiteral("2"));
  // 40 digits make 20 complete bytes, and the count shown stops at 16.
  d.dataEdit()->setText(QString(40, QChar('c')));
  QCOMPARE(d.countEdit()->text(), QStringLiteral("16"));

  d.readButton()->setChecked(true);
  d.romButton()->setChecked(true);
  QCOMPARE(d.windowTitle(), QStringLiteral("Чтение ROM"));
  QVERIFY(d.countEdit()->isEnabled());
  QVERIFY(d.dataEdit()->isReadOnly());
  d.writeButton()->setChecked(true);
  QCOMPARE(d.windowTitle(), QStringLiteral("Запись ROM"));
}

void ToolsTest::memoryToolShowsErrorsAndSendsNothing() {
  ScriptedMessagePort messages;
  RecordedMemory link;
  CReadWriteRAMROM d(nullptr, messages, link.Runner());
  // Count 20 is out of range. Then "7" holds no complete byte. That gives two refusals and no
  // transfer.
  SetRead(d, false, "100", "20");
  QTest::mouseClick(d.executeButton(), Qt::LeftButton);
  d.writeButton()->setChecked(true);
  d.dataEdit()->setText("7");
  QTest::mouseClick(d.executeButton(), Qt::LeftButton);
  QCOMPARE(link.calls, 0);
  QCOMPARE(messages.shown.size(), size_t(2));
  for (const auto& m : messages.shown) {
    QCOMPARE(QString::fromStdString(m.caption), QStringLiteral("Ошибка"));
    QCOMPARE(int(m.icon), int(MessageIcon::Error));
  }
}

void ToolsTest::memoryToolShowsTheBytesRead() {
  ScriptedMessagePort messages;
  RecordedMemory link;
  CReadWriteRAMROM d(nullptr, messages, link.Runner());
  SetRead(d, true, "6000", "3");
  // Execute() is called directly, and the scripted runner answers at once.
  d.Execute();
  QCOMPARE(link.calls, 1);
  QCOMPARE(int(link.requests[0].memory), int(Memory::Rom));
  QCOMPARE(int(link.requests[0].address), 0x6000);
  // Read bytes appear as two lower-case digits, each followed by a space.
  QCOMPARE(d.dataEdit()->text(), QStringLiteral("40 0a ff "));

  // A write sends the bytes typed.
  d.writeButton()->setChecked(true);
  d.ramButton()->setChecked(true);
  d.dataEdit()->setText("01 02");
  d.Execute();
  QCOMPARE(link.calls, 2);
  QVERIFY(link.requests[1].write);
  QCOMPARE(link.requests[1].data, (std::vector<std::uint8_t>{1, 2}));
  QVERIFY(messages.shown.empty());
}

void ToolsTest::repetitionNeverOverlapsAndWaitsForTheRun() {
  ScriptedMessagePort messages;
  RecordedMemory link;
  CReadWriteRAMROM d(nullptr, messages, link.Runner());
  SetRead(d, false, "0", "1");
  bool timerArmedDuringRun = false;
  // The hook runs inside every run and tries to start another one while this one is going.
  link.during = [&] {
    timerArmedDuringRun = timerArmedDuringRun || d.repeatTimer()->isActive();
    // A tick or a click while the run is going starts nothing.
    d.OnRepeatTick();
    d.Execute();
  };

  // Checking the box arms a single-shot timer without running anything at once.
  d.repeatBox()->setChecked(true);
  QVERIFY(d.repeatTimer()->isActive());
  QVERIFY(d.repeatTimer()->isSingleShot());
  QCOMPARE(d.repeatTimer()->interval(), 1000);  // the period the box names
  QCOMPARE(link.calls, 0);                      // the first run comes with the first tick

  // Calling OnRepeatTick directly stands in for the timer firing. Each tick runs exactly once, and
  // the timer is armed again only after the run.
  for (int tick = 1; tick <= 3; ++tick) {
    d.OnRepeatTick();
    QCOMPARE(link.calls, tick);
    QVERIFY(d.repeatTimer()->isActive());  // re-armed once the run has ended
  }
  // Since the timer was never armed during a run, no tick could fall inside one. maxDepth 1 shows
  // that the nested tick and Execute started nothing either.
  QVERIFY(!timerArmedDuringRun);
  QCOMPARE(link.maxDepth, 1);

  // Clearing the box stops the repetition.
  d.repeatBox()->setChecked(false);
  QVERIFY(!d.repeatTimer()->isActive());
  // A stray tick after the box is cleared runs nothing.
  d.OnRepeatTick();
  QCOMPARE(link.calls, 3);
}

void ToolsTest::repetitionStopsAtTheFirstFailure() {
  ScriptedMessagePort messages;
  RecordedMemory link;
  // The second call reports kMemoryTransferFailure. The third result is never reached.
  link.results = {0, kMemoryTransferFailure, 0};
  CReadWriteRAMROM d(nullptr, messages, link.Runner());
  SetRead(d, false, "0", "1");
  d.repeatBox()->setChecked(true);
  d.OnRepeatTick();
  QVERIFY(d.repeatBox()->isChecked());
  d.OnRepeatTick();  // fails
  QCOMPARE(link.calls, 2);
  // The failure clears the box and stops the timer. The single message counted at the end shows
  // that the failed transfer itself put no box through this port.
  QVERIFY(!d.repeatBox()->isChecked());
  QVERIFY(!d.repeatTimer()->isActive());
  d.OnRepeatTick();
  QCOMPARE(link.calls, 2);

  // Input that turns bad during the repetition stops it as well, with its message.
  d.repeatBox()->setChecked(true);
  // An empty address makes the next tick refuse the input, without any transfer.
  d.addressEdit()->setText("");
  d.OnRepeatTick();
  QCOMPARE(link.calls, 2);
  QVERIFY(!d.repeatBox()->isChecked());
  QVERIFY(!d.repeatTimer()->isActive());
  QCOMPARE(messages.shown.size(), size_t(1));
}

void ToolsTest::repetitionIsNotOfferedForRomWrites() {
  ScriptedMessagePort messages;
  RecordedMemory link;
  CReadWriteRAMROM d(nullptr, messages, link.Runner());
  d.writeButton()->setChecked(true);
  d.romButton()->setChecked(true);
  QVERIFY(!d.repeatBox()->isEnabled());
  // Checking it from code is undone at once, so the dialog reacts to the box's state and not only
  // to clicks.
  d.repeatBox()->setChecked(true);  // even when set some other way
  QVERIFY(!d.repeatBox()->isChecked());
  QVERIFY(!d.repeatTimer()->isActive());

  // Repeating ROM reads stops when the operation turns into a ROM write.
  SetRead(d, true, "6000", "1");
  QVERIFY(d.repeatBox()->isEnabled());
  d.repeatBox()->setChecked(true);
  QVERIFY(d.repeatTimer()->isActive());
  // Turning a repeating ROM read into a ROM write clears the box and stops the timer.
  d.writeButton()->setChecked(true);
  QVERIFY(!d.repeatBox()->isChecked());
  QVERIFY(!d.repeatTimer()->isActive());
  d.dataEdit()->setText("00");
  // Even with valid data, a tick after the stop sends nothing.
  d.OnRepeatTick();
  QCOMPARE(link.calls, 0);

  // RAM writes may repeat.
  d.ramButton()->setChecked(true);
  QVERIFY(d.repeatBox()->isEnabled());
}

void ToolsTest::cancelDuringARunClosesAfterIt() {
  ScriptedMessagePort messages;
  RecordedMemory link;
  CReadWriteRAMROM d(nullptr, messages, link.Runner());
  // The dialog is shown so that isVisible is meaningful and the key event reaches it.
  d.show();
  SetRead(d, false, "0", "1");
  bool cancelSeen = false;
  bool openDuringRun = false;
  link.during = [&] {
    // Escape is pressed mid-run. The dialog should note the cancel but stay open until the runner
    // returns.
    QTest::keyClick(&d, Qt::Key_Escape);
    cancelSeen = d.Cancelled();
    openDuringRun = d.isVisible();
  };
  d.Execute();
  QVERIFY(cancelSeen);
  QVERIFY(openDuringRun);
  QVERIFY(!d.isVisible());
  // Once the run is over, the dialog closes as rejected.
  QCOMPARE(d.result(), int(QDialog::Rejected));
}

// QTEST_MAIN supplies main() with an application object, which the widgets need. The moc include
// is required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ToolsTest)
#include "tools_test.moc"
