/*
 * Reads and writes up to 16 bytes of expander RAM or ROM through a modal dialog, and runs the
 * memory dump, both on the program's serial link. The dialog turns its fields into a MemoryRequest
 * with ParseMemoryInput and hands it to its Runner. The menu command's Runner goes through
 * RunMemoryRequest, which takes the link through WithLink, and MemoryRun does the open, link test,
 * login, transfer and EndProgramming in that order. The dialog is itself the ProgressHost, so the
 * run pumps the dialog's events and a "Отмена" pressed mid-run sets its cancel flag. With "1 сек"
 * ticked, a single-shot timer starts the next run a second after each successful one.
 */
#include "tools/memory_tool.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/editor_context.h"
#include "link/dump.h"
#include "ops/operation.h"
#include "storage/program_dir.h"

namespace norvane {

namespace {

constexpr int kLinkTestPauseMs = 250;
constexpr int kAddressChars = 8;
constexpr int kCountChars = 2;
constexpr int kDataChars = 48;

// Reads a normalised hex text; false when the value passes `limit`.
bool HexValue(const std::string& digits, std::uint32_t limit, std::uint32_t* value) {
  // Digits are assumed to be lower-case hex already, as NormaliseHexText leaves them; any other
  // character would give a wrong digit value here.
  std::uint32_t v = 0;
  for (const char c : digits) {
    v = v * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    // Checking after every digit keeps v from overflowing on long input: for "10000" with limit
    // 0xFFFF, v reaches 0x10000 on the fifth digit and the call fails.
    if (v > limit) return false;
  }
  *value = v;
  return true;
}

// The count field: decimal digits only, 1..16.
bool CountValue(const std::string& digits, int* count) {
  int v = 0;
  for (const char c : digits) {
    // The count text arrives hex-normalised, so "1a" reaches this point and is refused on 'a'.
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Stopping as soon as the value passes 16 makes "99" fail at 99; "00" survives the loop and
    // fails the v < 1 test below.
    if (v > kMaxMemoryBytes) return false;
  }
  if (v < 1) return false;
  *count = v;
  return true;
}

// Takes the link for one run of the memory tool or the dump: the event
// reader stays off the port until it is closed again.
template <typename Work>
int WithLink(CSerialLink& link, ProgressHost& host, Work work) {
  bool idle = false;
  // The flag is taken atomically, so a second run started while one holds the link returns
  // kMemoryBusy without touching the port.
  if (!OperationInProgress.compare_exchange_strong(idle, true)) return kMemoryBusy;
  int rc;
  {
    // The owner lives only inside this block, and host.Pump is passed to the link as its pumping
    // callback.
    CSerialLink::Ownership owner = link.AcquirePumping([&] { host.Pump(); });
    rc = work();
    // Every early return in MemoryRun leaves the port open; this Close handles all of them, and it
    // runs before the ownership object leaves scope.
    link.Close();
  }
  // The busy flag is cleared only after ownership has been released.
  OperationInProgress.store(false);
  return rc;
}

int MemoryRun(CSerialLink& link, SystemConfig& system, ProgressHost& host, const MemoryRequest& request,
              std::vector<std::uint8_t>* bytesRead) {
  if (link.Open() != OpenResult::Ok) return kMemoryPortFailure;
  LinkOperation op(link, system, host, 0);
  host.SetText1("Установление связи с расширителем");
  // A cancelled link test returns the same code as no answer, but without the message.
  if (!LinkTest(link, host, kLinkTestPauseMs, &op)) {
    if (!op.Cancelled())
      link.Messages().Show("Нет ответа от расширителя!", kLinkErrorCaption, MessageIcon::Error);
    return kMemoryTransferFailure;
  }

  host.SetText1("Предъявление/изменение кода доступа");
  WaitLoginPause(link, host);
  AccessCode code;
  // Logs in with the coordinator record's code, so the run works only on a unit that accepts that
  // code.
  std::memcpy(code.data(), system.expander(0).accessCode, code.size());
  if (Login(link, code) != LinkResult::Ok) return kMemoryPortFailure;
  op.loginExpander = 0;
  // A pending change of the coordinator's code goes out only when the unit
  // plugged in shows that it is that coordinator; the record then has the new code.
  if (system.expander(0).codeChangePending()) {
    const StepResult checked = CheckIdentity(op, 0, nullptr);
    // No answer counts as a transfer failure; any other refusal of the identity check counts with
    // login failures.
    if (checked == kResultNoAnswer) return kMemoryTransferFailure;
    if (checked != kResultOk) return kMemoryPortFailure;
  }

  if (request.write) {
    host.SetText1("Запись данных");
    if (WriteMemory(link, request.memory, request.address, request.data.data(), request.count) !=
        LinkResult::Ok)
      return kMemoryTransferFailure;
  } else {
    host.SetText1("Чтение данных");
    // Reads into a local buffer so that the caller's vector changes only after the read succeeded.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(request.count));
    if (ReadMemory(link, request.memory, request.address, request.count, bytes.data()) != LinkResult::Ok)
      return kMemoryTransferFailure;
    if (bytesRead) *bytesRead = std::move(bytes);
  }
  // EndProgramming is sent after both a read and a write; a failure here fails the whole run even
  // though the data already moved.
  if (SendCommand(link, Command::EndProgramming) != LinkResult::Ok) return kMemoryTransferFailure;
  return kMemoryOk;
}

}  // namespace

// --- Fields ---------------------------------------------------------------------

std::string NormaliseHexText(const std::string& text) {
  std::string digits;
  for (const char raw : text) {
    // Only A-F are folded to lower case, so "12 AB:cd" normalises to "12abcd" and separators of
    // any kind vanish.
    const char c = (raw >= 'A' && raw <= 'F') ? static_cast<char>(raw - 'A' + 'a') : raw;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) digits += c;
  }
  return digits;
}

int CompleteDataBytes(const std::string& normalised) {
  // "abc" gives 1 (the lone "c" is no byte), and 40 digits give 20, capped at 16.
  return std::min(static_cast<int>(normalised.size() / 2), kMaxMemoryBytes);
}

MemoryInput ParseMemoryInput(bool write, Memory memory, const std::string& addressText,
                             const std::string& countText, const std::string& dataText) {
  MemoryInput in;
  in.request.write = write;
  in.request.memory = memory;
  const std::string address = NormaliseHexText(addressText);
  const std::string data = NormaliseHexText(dataText);
  // The count text is cleaned like the hex fields; CountValue then refuses any a-f left in it.
  const std::string count = NormaliseHexText(countText);
  // Checks run in a fixed order and the first failure wins: empty address, empty data or count,
  // address range, bytes or count, then the end of the area.
  if (address.empty()) {
    in.error = "Поле адреса - пустая строка!";
    return in;
  }
  if (write && data.empty()) {
    in.error = "Поле данных - пустая строка!";
    return in;
  }
  if (!write && count.empty()) {
    in.error = "Поле количества данных - пустая строка!";
    return in;
  }
  std::uint32_t value = 0;
  if (!HexValue(address, kMemorySpace - 1, &value)) {
    in.error = "Адрес не может быть больше FFFF!";
    return in;
  }
  in.request.address = static_cast<std::uint16_t>(value);

  // When writing, the count field is ignored and the count comes from the complete bytes in the
  // data.
  if (write) {
    const std::size_t bytes = data.size() / 2;
    if (bytes == 0) {
      in.error = "Поле данных не содержит ни одного полного байта (двух шестнадцатеричных цифр)!";
      return in;
    }
    if (bytes > kMaxMemoryBytes) {
      in.error = "За один раз можно записать не больше 16 байт!";
      return in;
    }
    for (std::size_t i = 0; i < bytes; ++i) {
      std::uint32_t byte = 0;
      // Each pair is already two hex digits, so the value always fits 0xFF.
      HexValue(data.substr(2 * i, 2), 0xFF, &byte);
      in.request.data.push_back(static_cast<std::uint8_t>(byte));
    }
    in.request.count = static_cast<int>(bytes);
  } else if (!CountValue(count, &in.request.count)) {
    in.error = "Количество данных должно быть от 1 до 16!";
    return in;
  }

  // The area may end exactly at the top: FFF0 with 16 bytes ends at 0x10000 and passes, while FFF1
  // with 16 fails.
  if (value + static_cast<std::uint32_t>(in.request.count) > kMemorySpace) {
    in.error = "Область памяти выходит за адрес FFFF!";
    return in;
  }
  return in;
}

std::string FormatMemoryBytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char field[8];
  for (const std::uint8_t b : bytes) {
    // Each byte takes three characters, e.g. {0x0A, 0xFF} gives "0a ff " with a trailing space;
    // the 8-byte buffer holds "ff " and its terminator.
    std::snprintf(field, sizeof field, "%02x ", b);
    text += field;
  }
  return text;
}

// --- Runs on the link --------------------------------------------------------------

int RunMemoryRequest(CSerialLink& link, SystemConfig& system, ProgressHost& host,
                     const MemoryRequest& request, std::vector<std::uint8_t>* bytesRead) {
  // Both entry points share WithLink, so the memory tool and the dump can never hold the link at
  // once.
  return WithLink(link, host, [&] { return MemoryRun(link, system, host, request, bytesRead); });
}

int RunMemoryDump(CSerialLink& link, ProgressHost& host, const std::string& path) {
  return WithLink(link, host, [&] { return DumpMemory(link, host, path); });
}

// --- The dialog ----------------------------------------------------------------------

CReadWriteRAMROM::CReadWriteRAMROM(QWidget* parent, MessagePort& messages, Runner runner)
    : QDialog(parent), messages_(messages), runner_(std::move(runner)) {
  setObjectName("CReadWriteRAMROM");
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  auto* operation = new QGroupBox(QStringLiteral("Операция"), this);
  writeButton_ = new QRadioButton(QStringLiteral("Записать"), operation);
  writeButton_->setObjectName("writeButton");
  readButton_ = new QRadioButton(QStringLiteral("Считать"), operation);
  readButton_->setObjectName("readButton");
  auto* operationLayout = new QVBoxLayout(operation);
  operationLayout->addWidget(writeButton_);
  operationLayout->addWidget(readButton_);

  auto* memory = new QGroupBox(QStringLiteral("Память"), this);
  ramButton_ = new QRadioButton(QStringLiteral("RAM"), memory);
  ramButton_->setObjectName("ramButton");
  romButton_ = new QRadioButton(QStringLiteral("ROM"), memory);
  romButton_->setObjectName("romButton");
  auto* memoryLayout = new QVBoxLayout(memory);
  memoryLayout->addWidget(ramButton_);
  memoryLayout->addWidget(romButton_);

  addressEdit_ = new QLineEdit(this);
  addressEdit_->setObjectName("addressEdit");
  // Only hex digits count after normalising, so the eight characters leave room for separators or
  // leading zeros around a four-digit address.
  addressEdit_->setMaxLength(kAddressChars);
  countEdit_ = new QLineEdit(this);
  countEdit_->setObjectName("countEdit");
  countEdit_->setMaxLength(kCountChars);
  dataEdit_ = new QLineEdit(this);
  dataEdit_->setObjectName("dataEdit");
  // 48 characters is exactly what FormatMemoryBytes produces for 16 bytes, so a full read fits the
  // field.
  dataEdit_->setMaxLength(kDataChars);
  // The field is wide enough to show 48 digit-width characters.
  dataEdit_->setMinimumWidth(dataEdit_->fontMetrics().horizontalAdvance(QString(kDataChars, QChar('0'))));
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Адрес (hex)"), addressEdit_);
  fields->addRow(QStringLiteral("Кол-во (1-16)"), countEdit_);
  fields->addRow(QStringLiteral("Данные (hex)"), dataEdit_);

  repeatBox_ = new QCheckBox(QStringLiteral("1 сек"), this);
  repeatBox_->setObjectName("repeatBox");
  executeButton_ = new QPushButton(QStringLiteral("Выполнить"), this);
  executeButton_->setObjectName("executeButton");
  executeButton_->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
  cancel->setObjectName("cancelButton");
  status_ = new QLabel(this);
  status_->setObjectName("statusText");

  // Each pair of radio buttons has its own group box as parent, so Qt makes the operation and
  // memory choices exclusive separately.
  auto* groups = new QHBoxLayout;
  groups->addWidget(operation);
  groups->addWidget(memory);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(repeatBox_);
  buttons->addStretch(1);
  buttons->addWidget(executeButton_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(groups);
  layout->addLayout(fields);
  layout->addWidget(status_);
  layout->addLayout(buttons);

  // "1 сек" starts the next run a second after the previous one has ended.
  repeatTimer_.setSingleShot(true);
  repeatTimer_.setInterval(kRepeatPeriodMs);
  connect(&repeatTimer_, &QTimer::timeout, this, &CReadWriteRAMROM::OnRepeatTick);

  // The tool opens reading: a write needs a deliberate choice, so that a
  // hurried "Выполнить" (or a ticked "1 сек") never changes the expander.
  readButton_->setChecked(true);
  ramButton_->setChecked(true);
  for (QRadioButton* b : {writeButton_, readButton_, ramButton_, romButton_})
    connect(b, &QRadioButton::toggled, this, &CReadWriteRAMROM::UpdateControls);
  connect(dataEdit_, &QLineEdit::textChanged, this, &CReadWriteRAMROM::OnDataEdited);
  connect(repeatBox_, &QCheckBox::toggled, this, &CReadWriteRAMROM::OnRepeatToggled);
  connect(executeButton_, &QPushButton::clicked, this, &CReadWriteRAMROM::Execute);
  connect(cancel, &QPushButton::clicked, this, &CReadWriteRAMROM::reject);
  // Sets the initial state, since the setChecked calls above ran before these connections existed.
  UpdateControls();
}

bool CReadWriteRAMROM::RepeatAllowed() const {
  // Repeated ROM writes would wear the expander's memory.
  return !(writeButton_->isChecked() && romButton_->isChecked());
}

void CReadWriteRAMROM::UpdateControls() {
  const bool write = writeButton_->isChecked();
  setWindowTitle(
      QStringLiteral("%1%2").arg(write ? QStringLiteral("Запись ") : QStringLiteral("Чтение "),
                                 ramButton_->isChecked() ? QStringLiteral("RAM") : QStringLiteral("ROM")));
  for (QRadioButton* b : {writeButton_, readButton_, ramButton_, romButton_}) b->setEnabled(!running_);
  addressEdit_->setReadOnly(running_);
  // The count is typed only for a read; for a write OnDataEdited fills it in.
  countEdit_->setEnabled(!write && !running_);
  // While reading, the data field only shows the bytes read.
  dataEdit_->setReadOnly(!write || running_);
  executeButton_->setEnabled(!running_);
  // Unticking here also triggers OnRepeatToggled(false), which stops a pending tick when the user
  // switches to a ROM write.
  if (!RepeatAllowed() && repeatBox_->isChecked()) repeatBox_->setChecked(false);
  repeatBox_->setEnabled(RepeatAllowed());
}

void CReadWriteRAMROM::OnDataEdited(const QString& text) {
  // While writing, the count follows the complete bytes typed.
  if (!writeButton_->isChecked()) return;
  // Typing "12 3" leaves "123", one complete byte, so the count shows 1.
  countEdit_->setText(QString::number(CompleteDataBytes(NormaliseHexText(text.toStdString()))));
}

void CReadWriteRAMROM::OnRepeatToggled(bool on) {
  if (on && !RepeatAllowed()) {
    repeatBox_->setChecked(false);
    return;
  }
  if (on) {
    // During a run the timer is not started; Execute starts it when the run ends.
    if (!running_) repeatTimer_.start();
  } else {
    repeatTimer_.stop();
  }
}

void CReadWriteRAMROM::OnRepeatTick() {
  // A run still going re-arms the timer itself when it ends.
  if (running_ || !repeatBox_->isChecked() || !RepeatAllowed()) return;
  Execute();
}

void CReadWriteRAMROM::Execute() {
  if (running_) return;
  // Stops a pending tick so that a manual press and a tick cannot both queue a run.
  repeatTimer_.stop();
  const MemoryInput in = ParseMemoryInput(
      writeButton_->isChecked(), ramButton_->isChecked() ? Memory::Ram : Memory::Rom,
      addressEdit_->text().toStdString(), countEdit_->text().toStdString(), dataEdit_->text().toStdString());
  if (!in.ok()) {
    // A refused input ends any repetition as well as showing the error.
    repeatBox_->setChecked(false);
    messages_.Show(in.error, "Ошибка", MessageIcon::Error);
    return;
  }

  running_ = true;
  cancel_ = false;
  // Disables the fields and buttons, since the runner pumps events and the dialog stays live
  // during the run.
  UpdateControls();
  std::vector<std::uint8_t> bytes;
  // The runner runs synchronously; a null runner counts as a port failure.
  const int rc = runner_ ? runner_(in.request, *this, &bytes) : kMemoryPortFailure;
  running_ = false;
  if (rc == kMemoryOk && !in.request.write)
    dataEdit_->setText(QString::fromStdString(FormatMemoryBytes(bytes)));
  status_->setText(rc == kMemoryOk ? QStringLiteral("Выполнено") : QStringLiteral("Не выполнено"));
  // The repetition stops at the first failure.
  if (rc != kMemoryOk) repeatBox_->setChecked(false);
  UpdateControls();
  // Set by reject or closeEvent during the run; the base reject is called directly because the
  // override would only repeat the cancel handling.
  if (closeAfterRun_) {
    QDialog::reject();
    return;
  }
  // The single-shot timer gives a full second between the end of this run and the start of the
  // next.
  if (repeatBox_->isChecked() && RepeatAllowed()) repeatTimer_.start();
}

void CReadWriteRAMROM::reject() {
  // Unticking first makes sure no new run starts after the dialog closes or the cancel is handled.
  repeatBox_->setChecked(false);
  repeatTimer_.stop();
  if (running_) {
    // The run stops at its next check and the dialog closes after it.
    cancel_ = true;
    closeAfterRun_ = true;
    // Wakes any Sleep in progress so that its loop can check the timer again.
    Q_EMIT cancelRequested();
    return;
  }
  QDialog::reject();
}

void CReadWriteRAMROM::closeEvent(QCloseEvent* event) {
  if (running_) {
    reject();
    // The window stays open until the run has returned; Execute then closes it.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CReadWriteRAMROM::SetText1(const std::string& text) { status_->setText(QString::fromStdString(text)); }

void CReadWriteRAMROM::Pump() {
  // Posted events are delivered first, then any other pending events, such as clicks on "Отмена".
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CReadWriteRAMROM::Sleep(int ms) {
  // Cancel never shortens a wait: the unit may need it.
  if (ms <= 0) {
    Pump();
    return;
  }
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the wait early
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  const QMetaObject::Connection c =
      connect(this, &CReadWriteRAMROM::cancelRequested, &loop, &QEventLoop::quit);
  timer.start(ms);
  while (timer.isActive()) loop.exec();
  // Only the cancel connection needs removing; the timer and loop are local and end with this
  // call.
  disconnect(c);
}

// --- Menu commands ---------------------------------------------------------------------

void RunMemoryTool(EditorContext& context) {
  CReadWriteRAMROM dialog(
      context.window, *context.messages,
      [&context](const MemoryRequest& request, ProgressHost& host, std::vector<std::uint8_t>* bytesRead) {
        return RunMemoryRequest(*context.link, *context.system, host, request, bytesRead);
      });
  dialog.exec();
  // A code change delivered on the way is in the record now.
  if (context.notifier) context.notifier->Notify(RecordChange::kOperation);
}

int RunMemoryDumpCommand(EditorContext& context) {
  const std::string path = ProgramFilePath(kDumpFileName).string();
  // Starts as kMemoryBusy, so the result stays busy if runOperation never calls the work function.
  int rc = kMemoryBusy;
  context.runOperation("Дамп памяти расширителя", [&](ProgressHost& host) {
    rc = RunMemoryDump(*context.link, host, path);
    return rc;
  });
  // Only success is reported here; failures show their own messages during the run.
  if (rc == kMemoryOk) {
    context.messages->Show("Дамп памяти расширителя записан в файл\n" + path, kSuccessCaption,
                           MessageIcon::Information);
  }
  return rc;
}

}  // namespace norvane
