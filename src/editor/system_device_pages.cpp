// The pages of the system-device sheet and their "Дополнительно" dialogs.
#include "editor/system_device_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "editor/dialog_buttons.h"
#include "model/catalogue.h"
#include "model/sheet_rules.h"
#include "model/system_device_fields.h"
#include "model/system_device_rules.h"
#include "shell/code_field.h"
#include "storage/settings.h"
#include "ui_sysdev_dial_additional.h"
#include "ui_sysdev_dial_page.h"
#include "ui_sysdev_gsm_page.h"
#include "ui_sysdev_kver_page.h"
#include "ui_sysdev_selvak_additional.h"
#include "ui_sysdev_selvak_page.h"

namespace norvane {
namespace {

// The length is passed explicitly, so the view need not end in a terminator.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

void Show(MessagePort& messages, const Refusal& r) {
  messages.Show(r.text, r.caption, r.icon, MessageButtons::Ok);
}

void DigitsOnly(QLineEdit* edit) {
  // The validator is parented to the edit and is deleted with it; the pattern accepts empty text,
  // so an empty field still reaches ParseNumber.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

// The event-class check boxes: bit k = box k; bit 5 has no box.
std::vector<QAbstractButton*> EventBoxes(QAbstractButton* b0, QAbstractButton* b1, QAbstractButton* b2,
                                         QAbstractButton* b3, QAbstractButton* b4, QAbstractButton* b6,
                                         QAbstractButton* b7) {
  // The null keeps the vector index equal to the bit number, so b6 sits at index 6 and b7 at index
  // 7.
  return {b0, b1, b2, b3, b4, nullptr, b6, b7};
}

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

}  // namespace

// --- Typed entries ---------------------------------------------------------------------

void TypedEntries::addNumber(QLineEdit* edit, const Field& field) {
  edit->setObjectName(Q(field.id));
  DigitsOnly(edit);
  entries_.push_back({.edit = edit, .kind = Kind::Number, .field = &field});
}

void TypedEntries::addRun(QLineEdit* edit, const RunField& field, int phoneKind) {
  edit->setObjectName(Q(field.id));
  // phoneKind holds a PhoneKind value for phone numbers and -1 for addresses; apply() uses it to
  // choose between CheckPhoneNumber and WriteRun's own result.
  entries_.push_back({.edit = edit, .kind = Kind::Run, .run = &field, .phoneKind = phoneKind});
}

void TypedEntries::addPin(QLineEdit* edit, const Field& field) {
  edit->setObjectName(Q(field.id));
  DigitsOnly(edit);
  entries_.push_back({.edit = edit, .kind = Kind::Pin, .field = &field});
}

void TypedEntries::load(std::span<const std::uint8_t> bytes) {
  for (Entry& e : entries_) {
    QString text;
    switch (e.kind) {
      case Kind::Number:
        text = QString::number(ReadShown(bytes, *e.field));
        break;
      case Kind::Run:
        text = QString::fromStdString(ReadRun(bytes, *e.run));
        break;
      case Kind::Pin: {
        const std::uint32_t v = ReadShown(bytes, *e.field);
        // The PIN is stored as four 4-bit digits, most significant first: 0x1234 shows "1234". A
        // nibble above 9 prints two characters, so 0x00A0 shows "00100", which the check below
        // lets through whole.
        text = QString::asprintf("%d%d%d%d", (v >> 12) & 15, (v >> 8) & 15, (v >> 4) & 15, v & 15);
        break;
      }
    }
    // A stored value longer than the field takes is shown whole (and then
    // refused or kept as it is), never cut to a different value.
    if (text.size() > e.edit->maxLength()) e.edit->setMaxLength(static_cast<int>(text.size()));
    e.edit->setText(text);
    // The text as shown is kept so apply() can tell whether the user changed a run or PIN entry.
    e.loaded = e.edit->text();
  }
}

bool TypedEntries::apply(std::span<std::uint8_t> bytes, MessagePort& messages) {
  // Returning false stops apply() at the first refused entry; entries earlier in the list have
  // already been written into bytes.
  const auto refuse = [&messages](const Entry& e, const Refusal& r) {
    Show(messages, r);
    e.edit->setFocus();
    e.edit->selectAll();
    return false;
  };
  for (const Entry& e : entries_) {
    // Numbers are checked whenever the page is left; a phone number, an
    // address or the PIN only once the user has changed it.
    if (e.kind != Kind::Number && e.edit->text() == e.loaded) continue;
    switch (e.kind) {
      case Kind::Number: {
        // The field's min and Max() bound the accepted value; a refusal leaves that field's bytes
        // untouched.
        const ParsedNumber n = ParseNumber(Text(e.edit), e.field->min, e.field->Max());
        if (!n.refusal.ok()) return refuse(e, n.refusal);
        WriteShown(bytes, *e.field, static_cast<std::uint32_t>(n.value));
        break;
      }
      case Kind::Run:
        // A phone number is written only after CheckPhoneNumber accepts it.
        if (e.phoneKind >= 0) {
          const Refusal r = CheckPhoneNumber(Text(e.edit), static_cast<PhoneKind>(e.phoneKind));
          if (!r.ok()) return refuse(e, r);
          WriteRun(bytes, *e.run, Text(e.edit));
        } else if (!WriteRun(bytes, *e.run, Text(e.edit))) {
          return refuse(e, AddressRefusal(e.edit->property("caption").toString().toStdString()));
        }
        break;
      case Kind::Pin: {
        const ParsedPin pin = ParseSimPin(Text(e.edit));
        if (!pin.refusal.ok()) return refuse(e, pin.refusal);
        WriteShown(bytes, *e.field, pin.value);
        break;
      }
    }
  }
  return true;
}

// --- Radio choices ---------------------------------------------------------------------

RadioChoice::RadioChoice(FieldBinder& binder, std::vector<QAbstractButton*> buttons, const Field& field)
    : binder_(binder), buttons_(std::move(buttons)), field_(field) {
  for (std::size_t k = 0; k < buttons_.size(); ++k) {
    // Button k stands for field value k; its object name is the field id plus "/k", for example
    // "id/1".
    buttons_[k]->setObjectName(Q(field.id) + QStringLiteral("/%1").arg(k));
    QObject::connect(buttons_[k], &QAbstractButton::clicked, &binder_, [this, k] {
      // The write happens only when the value changes, so clicking the already checked button
      // leaves the field as it is.
      if (binder_.value(field_) != k) binder_.write(field_, static_cast<std::uint32_t>(k));
    });
  }
}

void RadioChoice::load() {
  const std::uint32_t v = binder_.value(field_);
  for (std::size_t k = 0; k < buttons_.size(); ++k) {
    // Signals are blocked while the state is set from the data; a value with no button, such as 2
    // for two buttons, leaves every button unchecked.
    const QSignalBlocker block(buttons_[k]);
    buttons_[k]->setChecked(v == k);
  }
}

// --- The base page ---------------------------------------------------------------------

SystemDevicePage::SystemDevicePage(EditorContext& context, const SystemDeviceTarget& target,
                                   const char* className)
    : context_(context), target_(target), binder_([target](Scope s) { return target.Bytes(s); }, 0, this) {
  setObjectName(QString::fromLatin1(className));
}

void SystemDevicePage::Load() {
  // Binder-bound widgets and typed entries read the same blocks; Load() only fills widgets.
  binder_.load();
  entries_.load(Blocks());
}

// Typed entries are written into the blocks only when the page is left; a refusal keeps the user
// on the page.
bool SystemDevicePage::leave() { return entries_.apply(Blocks(), *context_.messages); }

// --- Auto-dialer -----------------------------------------------------------------------

CSystemDialProps::CSystemDialProps(EditorContext& context, const SystemDeviceTarget& target)
    : SystemDevicePage(context, target, "CSystemDialProps"), ui_(std::make_unique<Ui::SysDevDialPage>()) {
  ui_->setupUi(this);
  entries_.addNumber(ui_->objectAddress, fields::kDialerObjectAddress);
  for (auto [edit, run] : {std::pair{ui_->phone1, &fields::kDialerPhone1},
                           {ui_->phone2, &fields::kDialerPhone2},
                           {ui_->phone3, &fields::kDialerPhone3},
                           {ui_->phone4, &fields::kDialerPhone4}})
    entries_.addRun(edit, *run, static_cast<int>(PhoneKind::Dialer));
  binder_.bind(ui_->protocol, fields::kDialerProtocol);
  binder_.bind(ui_->testPeriod, fields::kDialerTestPeriod);
  information_ = std::make_unique<RadioChoice>(
      binder_, std::vector<QAbstractButton*>{ui_->information0, ui_->information1},
      fields::kDialerInformation);
  // Under "Тимар-Т" the information transfer is fixed to local partitions / device addresses.
  const auto contactId = [this] { return binder_.value(fields::kDialerProtocol) == 0; };
  binder_.enableWhen(ui_->information0, contactId);
  binder_.enableWhen(ui_->information1, contactId);
  // Only a change of the protocol field reruns ProtocolChanged(); other modifications are ignored
  // here.
  connect(&binder_, &FieldBinder::modified, this, [this](const Field* f) {
    if (f == &fields::kDialerProtocol) ProtocolChanged();
  });
  connect(ui_->additional, &QPushButton::clicked, this, [this] { Additional(); });
  Load();
  // ProtocolChanged() runs after Load() so the forced information value and the radio state match
  // the loaded protocol.
  ProtocolChanged();
}

CSystemDialProps::~CSystemDialProps() = default;

void CSystemDialProps::ProtocolChanged() {
  // Protocol 1 forces information to 1: switching the protocol to 1 while information is 0 writes
  // 1, and the radio buttons are then reloaded to show it.
  if (binder_.value(fields::kDialerProtocol) == 1 && binder_.value(fields::kDialerInformation) != 1)
    binder_.write(fields::kDialerInformation, 1);
  information_->load();
}

void CSystemDialProps::Additional() {
  // The dialog gets the first 64 bytes of the page's blocks; it edits its own copy and writes into
  // them only when accepted, so "Cancel" leaves the block as it was.
  CSystemAdditionalDialProps dialog(Blocks().first(64), this);
  dialog.exec();
}

AdditionalDialog::AdditionalDialog(std::span<std::uint8_t> block, int kind, QWidget* parent)
    : QDialog(parent),
      block_(block),
      kind_(kind),
      binder_(
          [this](Scope s) {
            // The dialog's binder sees only the copy, and only for the system-device scope; other
            // scopes get an empty span.
            return s == Scope::SystemDevice ? std::span<std::uint8_t>(copy_) : std::span<std::uint8_t>();
          },
          0, this) {
  // Only the overlap is copied: with a block shorter than copy_, the remaining bytes of copy_ are
  // not taken from the block.
  std::copy_n(block.begin(), std::min<std::size_t>(block.size(), copy_.size()), copy_.begin());
}

void AdditionalDialog::accept() {
  // FinishSystemDeviceDialog adjusts the copy for this device kind before it is written back and
  // the dialog closes.
  FinishSystemDeviceDialog(copy_, kind_);
  WriteBack();
  QDialog::accept();
}

void AdditionalDialog::WriteBack() {
  // By default the whole overlapping prefix of the copy replaces the block.
  std::copy_n(copy_.begin(), std::min(block_.size(), copy_.size()), block_.begin());
}

CSystemAdditionalDialProps::CSystemAdditionalDialProps(std::span<std::uint8_t> block, QWidget* parent)
    : AdditionalDialog(block, kKindAutoDialer, parent), ui_(std::make_unique<Ui::SysDevDialAdditional>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("CSystemAdditionalDialProps"));
  setWindowTitle(QStringLiteral("Дополнительные настройки ПЛЕС-АВ и.1"));
  dialing_ = std::make_unique<RadioChoice>(
      binder_, std::vector<QAbstractButton*>{ui_->dialing0, ui_->dialing1}, fields::kDialerPulse);
  ratio_ = std::make_unique<RadioChoice>(binder_, std::vector<QAbstractButton*>{ui_->ratio0, ui_->ratio1},
                                         fields::kDialerPulseRatio);
  binder_.bind(ui_->answerDetection, fields::kDialerAnswerDetection);
  binder_.bind(ui_->busyDetection, fields::kDialerBusyDetection);
  binder_.bind(ui_->pause, fields::kDialerPause);
  binder_.bind(ui_->lineCheck, fields::kDialerLineCheck);
  binder_.bind(ui_->cycles, fields::kDialerCycles);
  binder_.bindBits(
      EventBoxes(ui_->event0, ui_->event1, ui_->event2, ui_->event3, ui_->event4, ui_->event6, ui_->event7),
      fields::kDialerEvents);
  // Pulse dialing enables the ratio choice; answer detection enables busy detection and disables
  // the pause and its label.
  const auto pulse = [this] { return binder_.value(fields::kDialerPulse) == 1; };
  const auto answer = [this] { return binder_.value(fields::kDialerAnswerDetection) == 1; };
  binder_.enableWhen(ui_->ratio0, pulse);
  binder_.enableWhen(ui_->ratio1, pulse);
  binder_.enableWhen(ui_->busyDetection, answer);
  binder_.enableWhen(ui_->pause, [answer] { return !answer(); });
  binder_.enableWhen(ui_->pauseLabel, [answer] { return !answer(); });
  // Without "ОТВЕТ СТАНЦИИ" detection there is no "ЗАНЯТО" detection either.
  const auto dependencies = [this, answer] {
    // Clearing busy detection reloads the binder so its check box shows the cleared value.
    if (!answer() && binder_.value(fields::kDialerBusyDetection) != 0) {
      binder_.write(fields::kDialerBusyDetection, 0);
      binder_.load();
    }
  };
  // Every modification reruns the dependency rule, so switching answer detection off clears busy
  // detection at once.
  connect(&binder_, &FieldBinder::modified, this, dependencies);
  AddAcceptCancel(this);
  binder_.load();
  dialing_->load();
  ratio_->load();
  // The rule also runs once on the loaded data; binder_.load() does not refresh the radio choices,
  // so they are reloaded again afterwards.
  dependencies();
  dialing_->load();
  ratio_->load();
}

CSystemAdditionalDialProps::~CSystemAdditionalDialProps() = default;

// --- RF transmitter --------------------------------------------------------------------

CSelvakProps::CSelvakProps(EditorContext& context, const SystemDeviceTarget& target)
    : SystemDevicePage(context, target, "CSelvakProps"), ui_(std::make_unique<Ui::SysDevSelvakPage>()) {
  ui_->setupUi(this);
  entries_.addNumber(ui_->objectAddress, fields::kSelvakObjectAddress);
  binder_.bind(ui_->testPeriod, fields::kSelvakTestPeriod);
  // The lambda returns true for switching off, and for switching on only when the user answers Yes
  // to kSendDateTimeQuestion.
  binder_.bind(ui_->sendDateTime, fields::kSelvakSendDateTime, [this](std::uint32_t on) {
    return !on || context_.messages->Show(kSendDateTimeQuestion, "Запрос", MessageIcon::Question,
                                          MessageButtons::YesNo) == MessageAnswer::Yes;
  });
  binder_.bind(ui_->startCodeF1, fields::kSelvakStartCodeF1);
  binder_.bind(ui_->startCodeF2, fields::kSelvakStartCodeF2);
  connect(ui_->additional, &QPushButton::clicked, this, [this] { Additional(); });
  Load();
}

CSelvakProps::~CSelvakProps() = default;

void CSelvakProps::Additional() {
  // As with the auto-dialer, the dialog works on the first 64 bytes and changes them only on
  // accept.
  CSystemAdditionalSelvakProps1 dialog(Blocks().first(64), this);
  dialog.exec();
}

CSystemAdditionalSelvakProps1::CSystemAdditionalSelvakProps1(std::span<std::uint8_t> block, QWidget* parent)
    : AdditionalDialog(block, kKindRfTransmitter, parent),
      ui_(std::make_unique<Ui::SysDevSelvakAdditional>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("CSystemAdditionalSelvakProps1"));
  setWindowTitle(QStringLiteral("Дополнительные настройки \"Селвак\""));
  relay_ = std::make_unique<RadioChoice>(binder_, std::vector<QAbstractButton*>{ui_->relay0, ui_->relay1},
                                         fields::kSelvakRelayOutput);
  arming_ = std::make_unique<RadioChoice>(binder_, std::vector<QAbstractButton*>{ui_->arming0, ui_->arming1},
                                          fields::kSelvakArmingPartitions);
  binder_.bind(ui_->mains, fields::kSelvakMainsSupervision);
  binder_.bind(ui_->battery, fields::kSelvakBatterySupervision);
  binder_.bind(ui_->powerDelay, fields::kSelvakPowerDelay);
  // One line per event class: f1, f2 and the repetitions.
  for (std::size_t i = 0; i < fields::kSelvakRows.size(); ++i) {
    const fields::SelvakRow& row = fields::kSelvakRows[i];
    // Row 0 goes into the selvak grid at grid row 1; rows i from 1 on go into the merok grid at
    // grid row i, so kSelvakRows[2] lands in merokRows row 2.
    QGridLayout* grid = i == 0 ? ui_->selvakRows : ui_->merokRows;
    QWidget* group = i == 0 ? ui_->selvakGroup : ui_->merokGroup;
    const int r = i == 0 ? 1 : static_cast<int>(i);
    grid->addWidget(new QLabel(Q(row.title), group), r, 0);
    auto* f1 = new QCheckBox(group);
    auto* f2 = new QCheckBox(group);
    auto* repeat = new QComboBox(group);
    grid->addWidget(f1, r, 1);
    grid->addWidget(f2, r, 2);
    grid->addWidget(repeat, r, 3);
    // Each row's two check boxes and repetition list are bound to that row's own fields.
    binder_.bind(f1, row.f1);
    binder_.bind(f2, row.f2);
    binder_.bind(repeat, row.repeat);
  }
  // Column 0 holds the row titles and takes the extra width.
  for (QGridLayout* grid : {ui_->selvakRows, ui_->merokRows}) grid->setColumnStretch(0, 1);
  AddAcceptCancel(this);
  binder_.load();
  relay_->load();
  arming_->load();
}

CSystemAdditionalSelvakProps1::~CSystemAdditionalSelvakProps1() = default;

void CSystemAdditionalSelvakProps1::WriteBack() {
  // Only the dialog's own fields go back into the page's block (byte 5 keeps
  // the page's date/time bit).
  const auto back = [this](const Field& f) { Write(block_, f, Read(copy_, f)); };
  for (const Field* f :
       {&fields::kSelvakPowerDelay, &fields::kSelvakArmingPartitions, &fields::kSelvakMainsSupervision,
        &fields::kSelvakBatterySupervision, &fields::kSelvakRelayOutput})
    back(*f);
  // Every row's repetitions and both flags go back, matching the fields bound in the constructor.
  for (const fields::SelvakRow& row : fields::kSelvakRows) {
    back(row.repeat);
    back(row.f1);
    back(row.f2);
  }
}

// --- GSM modem "Общие / ПЦН" -----------------------------------------------------------

CSystemGSMProps::CSystemGSMProps(EditorContext& context, const SystemDeviceTarget& target)
    : SystemDevicePage(context, target, "CSystemGSMProps"), ui_(std::make_unique<Ui::SysDevGsmPage>()) {
  ui_->setupUi(this);
  entries_.addNumber(ui_->objectAddress, fields::kGsmObjectAddress);
  entries_.addPin(ui_->simPin, fields::kGsmSimPin);
  // Without settings the PIN is masked.
  SetCodeMasking(ui_->simPin, context.settings && context.settings->showCodesInClear());
  for (auto [edit, run] : {std::pair{ui_->phone1, &fields::kGsmPhone1},
                           {ui_->phone2, &fields::kGsmPhone2},
                           {ui_->phone3, &fields::kGsmPhone3},
                           {ui_->phone4, &fields::kGsmPhone4}})
    entries_.addRun(edit, *run, static_cast<int>(PhoneKind::Gsm));
  binder_.bind(ui_->testConnection, fields::kGsmTestConnection);
  binder_.bind(ui_->testOffHook, fields::kGsmTestOffHook);
  binder_.bind(ui_->deliveryTime, fields::kGsmDeliveryTime);
  binder_.bindBits(
      EventBoxes(ui_->event0, ui_->event1, ui_->event2, ui_->event3, ui_->event4, ui_->event6, ui_->event7),
      fields::kGsmEvents);
  Load();
}

CSystemGSMProps::~CSystemGSMProps() = default;

// --- Ethernet unit ---------------------------------------------------------------------

CSystemKver10Props::CSystemKver10Props(EditorContext& context, const SystemDeviceTarget& target)
    : SystemDevicePage(context, target, "CSystemKver10Props"), ui_(std::make_unique<Ui::SysDevKverPage>()) {
  ui_->setupUi(this);
  entries_.addNumber(ui_->objectAddress, fields::kKverObjectAddress);
  entries_.addNumber(ui_->port, fields::kKverPort);
  const std::pair<QLineEdit*, const RunField*> addresses[] = {{ui_->address, &fields::kKverAddress},
                                                              {ui_->subnetMask, &fields::kKverSubnetMask},
                                                              {ui_->gateway, &fields::kKverGateway}};
  // The captions become the edits' "caption" property, which apply() puts into the address
  // refusal.
  const char* const captions[] = {"IP-адрес КВЕР-10", "Маска подсети", "Адрес шлюза"};
  for (int i = 0; i < 3; ++i) {
    addresses[i].first->setProperty("caption", QString::fromUtf8(captions[i]));
    // Only digits and dots can be typed; the address format itself is judged by WriteRun when the
    // page is left.
    addresses[i].first->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), addresses[i].first));
    // -1 marks these entries as addresses, not phone numbers.
    entries_.addRun(addresses[i].first, *addresses[i].second, -1);
  }
  for (auto [edit, run] : {std::pair{ui_->phone1, &fields::kKverPhone1},
                           {ui_->phone2, &fields::kKverPhone2},
                           {ui_->phone3, &fields::kKverPhone3},
                           {ui_->phone4, &fields::kKverPhone4}})
    entries_.addRun(edit, *run, static_cast<int>(PhoneKind::Gsm));
  binder_.bind(ui_->ethernetTest, fields::kKverEthernetTest);
  binder_.bind(ui_->gsmTest, fields::kKverGsmTest);
  Load();
}

CSystemKver10Props::~CSystemKver10Props() = default;

}  // namespace norvane
