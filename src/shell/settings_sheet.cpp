/*
 * Builds the program's settings dialog from a copy of the settings block and of the COM-to-device
 * mapping, and hands the edited values back through Apply(). The constructor builds page "Общие",
 * with the link, log, behaviour and new-system options, and page "Порты", with one editable device
 * row per COM number and a live state label beside each row. accept() first checks the RSSI period
 * and then every typed device path, and keeps the sheet open on the first offending field. Only
 * after both checks pass does the dialog close; Apply() then copies the fields into the block and
 * the mapping.
 */
#include "shell/settings_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "link/port_names.h"

namespace norvane {

namespace fs = std::filesystem;

namespace {

// Makes a check box owned by `parent` and already set; the object name lets the box be found with
// findChild.
QCheckBox* Check(QWidget* parent, const char* name, const QString& text, bool on) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(name);
  box->setChecked(on);
  return box;
}

// The RSSI period that OK accepts, in seconds. The spin box itself admits up to kMaxTypedPeriod,
// so a wrong value can be typed and then refused by accept() instead of being silently clamped.
constexpr int kMinRssiPeriod = 1;
constexpr int kMaxRssiPeriod = 600;
constexpr int kMaxTypedPeriod = 9999;
constexpr int kVisiblePortRows = 7;  // the ports page shows this many rows without scrolling

}  // namespace

// Collects the machine's serial devices, their stable by-id names and the access advice from the
// link layer's functions, together with the caller's note.
PortChoices PortChoices::System(const QString& note) {
  PortChoices choices;
  choices.devices = FindSerialDevices();
  choices.stableNames = FindStableSerialNames();
  choices.accessAdvice = SerialAccessAdvice();
  choices.note = note;
  return choices;
}

// Delegates with the devices as the only list: there are no stable names and no access advice, so
// the ports page shows no advice line.
CSettingsSheet::CSettingsSheet(QWidget* parent, MessagePort& messages, const ProgramSettings& settings,
                               const PortDeviceMap& ports, const std::vector<std::string>& devices,
                               const QString& portNote)
    : CSettingsSheet(parent, messages, settings, ports, PortChoices{devices, {}, {}, portNote}) {}

CSettingsSheet::CSettingsSheet(QWidget* parent, MessagePort& messages, const ProgramSettings& settings,
                               const PortDeviceMap& ports, const PortChoices& choices)
    : QDialog(parent), messages_(messages) {
  setObjectName("CSettingsSheet");
  setWindowTitle(QStringLiteral("Настройки программы"));
  // Removes the context-help button from the title bar.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("settingsTabs");
  // The tab order matters: accept() switches to index 0 for a bad RSSI period and to index 1 for a
  // bad device row.
  tabs_->addTab(BuildGeneralPage(settings), QStringLiteral("Общие"));
  tabs_->addTab(BuildPortsPage(ports, choices), QStringLiteral("Порты"));

  auto* buttons = new QDialogButtonBox(this);
  buttons->setObjectName("settingsButtons");
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("okButton");
  // Enter presses OK, which runs the checks in accept().
  ok->setDefault(true);
  buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName("cancelButton");
  // accepted is wired to the overridden accept(), so the range and path checks run before the
  // dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &CSettingsSheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSettingsSheet::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
}

QWidget* CSettingsSheet::BuildGeneralPage(const ProgramSettings& s) {
  auto* page = new QWidget;
  page->setObjectName("generalPage");

  // Link: the port and how it is driven.
  port_ = new QComboBox(page);
  port_->setObjectName("portCombo");
  // There are kComPortCount entries, starting at "COM 1"; the index stored in the settings is the
  // port number minus one.
  for (int i = 0; i < kComPortCount; ++i) port_->addItem(QStringLiteral("COM %1").arg(i + 1));
  port_->setCurrentIndex(s.port());
  rtsCts_ = Check(page, "rtsCtsCheck", QStringLiteral("RTS/CTS"), s.rtsCts());
  syncClock_ = Check(page, "syncClockCheck", QStringLiteral("Синхронизировать время с ПК"), s.syncClock());
  auto* portRow = new QHBoxLayout;
  auto* portLabel = new QLabel(QStringLiteral("COM-порт"), page);
  portLabel->setBuddy(port_);
  portRow->addWidget(portLabel);
  portRow->addWidget(port_);
  portRow->addSpacing(12);
  portRow->addWidget(rtsCts_);
  portRow->addStretch(1);

  // Logs and sounds.
  writeProtocol_ = Check(page, "writeProtocolCheck",
                         QStringLiteral("Вести лог-файл протокола (\"protocol.txt\")"), s.writeProtocol());
  rssiLog_ = Check(page, "rssiLogCheck", QStringLiteral("Вести лог-файл RSSI"), s.rssiLog());
  rssiPerSystem_ = Check(page, "rssiPerSystemCheck",
                         QStringLiteral("Log-файл RSSI для каждой системы отдельно "), s.rssiLogPerSystem());
  rssiPeriod_ = new QSpinBox(page);
  rssiPeriod_->setObjectName("rssiPeriodSpin");
  // Any number of up to four digits can be typed; OK refuses one outside
  // 1..600 with a message instead of quietly putting another in its place.
  rssiPeriod_->setRange(0, kMaxTypedPeriod);
  rssiPeriod_->setToolTip(QStringLiteral("От %1 до %2 секунд").arg(kMinRssiPeriod).arg(kMaxRssiPeriod));
  // The stored value is clamped into 1..600 only for display, so a stored 0 shows as 1 and a
  // stored 900 as 600. The typing range itself stays 0..9999.
  rssiPeriod_->setValue(std::clamp<int>(s.rssiPeriod.get(), kMinRssiPeriod, kMaxRssiPeriod));
  auto* periodRow = new QHBoxLayout;
  auto* periodLabel = new QLabel(QStringLiteral("Период выборки RSSI в лог-файл, сек"), page);
  periodLabel->setObjectName("rssiPeriodLabel");
  // The label's mnemonic gives focus to the spin box. The label's object name lets
  // UpdateRssiControls find it again, since no field keeps it.
  periodLabel->setBuddy(rssiPeriod_);
  periodRow->addWidget(periodLabel);
  periodRow->addWidget(rssiPeriod_);
  periodRow->addStretch(1);

  openLast_ = Check(page, "openLastCheck", QStringLiteral("Открывать последнюю систему при запуске"),
                    s.openLastAtStart());
  showEmptyPartitions_ =
      Check(page, "showEmptyPartitionsCheck", QStringLiteral("Показывать разделы, в которых нет устройств"),
            s.showEmptyPartitions());
  playSounds_ = Check(page, "playSoundsCheck", QStringLiteral("Проигрывать звуки"), s.playSounds());

  auto* newSystem = new QGroupBox(QStringLiteral("При создании новой системы"), page);
  newSystem->setObjectName("newSystemGroup");
  linkAllRelays_ = Check(newSystem, "linkAllRelaysCheck",
                         QStringLiteral("Связывать все разделы со всеми реле"), s.newLinkAllRelays());
  firstGlobal_ =
      Check(newSystem, "firstGlobalCheck", QStringLiteral("Добавлять все разделы в 1-ый глобальный раздел"),
            s.newPartitionsInFirstGlobal());
  auto* newSystemLayout = new QVBoxLayout(newSystem);
  newSystemLayout->addWidget(linkAllRelays_);
  newSystemLayout->addWidget(firstGlobal_);

  // Kept in the block and read by the pages that react to alarms and
  // faults, but not offered on the page.
  restoreGroup_ = new QGroupBox(QStringLiteral("Разворачивать окно"), page);
  restoreGroup_->setObjectName("restoreGroup");
  restoreOnAlarm_ =
      Check(restoreGroup_, "restoreOnAlarmCheck", QStringLiteral("При тревогах"), s.restoreOnAlarm());
  restoreOnFault_ =
      Check(restoreGroup_, "restoreOnFaultCheck", QStringLiteral("При неисправностях"), s.restoreOnFault());
  auto* restoreLayout = new QVBoxLayout(restoreGroup_);
  restoreLayout->addWidget(restoreOnAlarm_);
  restoreLayout->addWidget(restoreOnFault_);
  // The group stays hidden, but Apply() still reads its boxes, so the stored values pass through
  // unchanged.
  restoreGroup_->setVisible(false);

  // Two columns, so that the page has no empty half: the link and the logs
  // on the left, the program's behaviour and the new-system defaults on the right.
  auto* left = new QVBoxLayout;
  left->addLayout(portRow);
  left->addWidget(syncClock_);
  left->addSpacing(6);
  left->addWidget(writeProtocol_);
  left->addWidget(rssiLog_);
  left->addWidget(rssiPerSystem_);
  left->addLayout(periodRow);
  left->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(openLast_);
  right->addWidget(showEmptyPartitions_);
  right->addWidget(playSounds_);
  right->addWidget(newSystem);
  right->addWidget(restoreGroup_);
  right->addStretch(1);
  auto* layout = new QHBoxLayout(page);
  // Both columns have stretch 1, so they split the page width evenly.
  layout->addLayout(left, 1);
  layout->addSpacing(12);
  layout->addLayout(right, 1);

  // The RSSI log's own settings mean nothing while the log is off.
  connect(rssiLog_, &QCheckBox::toggled, this, &CSettingsSheet::UpdateRssiControls);
  // Called once here so the first enabled state matches the stored log flag, because toggled only
  // reports later changes.
  UpdateRssiControls();
  return page;
}

// Enables the per-system box, the period and the period's label together, following the RSSI log
// box. The label is looked up by object name among the page's children.
void CSettingsSheet::UpdateRssiControls() {
  const bool on = rssiLog_->isChecked();
  rssiPerSystem_->setEnabled(on);
  rssiPeriod_->setEnabled(on);
  if (QWidget* label = rssiPeriod_->parentWidget()->findChild<QLabel*>("rssiPeriodLabel"))
    label->setEnabled(on);
}

// Builds one row per COM number, each offered the same choices. Each row's combo is kept in
// devices_ and its state label in portStates_, both indexed by number minus one.
QWidget* CSettingsSheet::BuildPortsPage(const PortDeviceMap& ports, const PortChoices& choices) {
  auto* page = new QWidget;
  page->setObjectName("portsPage");
  auto* intro = new QLabel(QStringLiteral("Устройство, которое открывается для каждого COM-порта. "
                                          "Выберите его из найденных или введите путь. Имена "
                                          "/dev/serial/by-id/… не меняются, когда USB-адаптер "
                                          "получает другой номер ttyUSB."),
                           page);
  intro->setObjectName("portsIntro");
  intro->setWordWrap(true);

  auto* rows = new QWidget;
  auto* grid = new QGridLayout(rows);
  grid->setColumnStretch(1, 1);
  for (int n = 1; n <= kComPortCount; ++n) {
    auto* combo = new QComboBox(rows);
    combo->setObjectName(QStringLiteral("portDevice%1").arg(n));
    combo->setEditable(true);
    // NoInsert: a typed path stays as the current text but is not added to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The combo is sized for at least 18 characters rather than for its longest item, so long
    // by-id paths do not widen the sheet.
    combo->setMinimumContentsLength(18);
    for (const std::string& d : choices.devices) combo->addItem(QString::fromStdString(d));
    // The stable names show, as their tooltip and beside the list, the device they lead to now.
    for (const StableSerialName& name : choices.stableNames) {
      combo->addItem(QString::fromStdString(name.path));
      // The item just added, at count()-1, gets a tooltip naming the device the name leads to now,
      // e.g. "→ /dev/ttyUSB0".
      combo->setItemData(combo->count() - 1, QStringLiteral("→ %1").arg(QString::fromStdString(name.device)),
                         Qt::ToolTipRole);
    }
    const QString current =
        QString::fromStdString(ports[n - 1].empty() ? DefaultPortDevice(n) : ports[n - 1]);
    if (combo->findText(current) < 0) combo->addItem(current);
    combo->setCurrentText(current);
    combo->lineEdit()->setCursorPosition(0);  // a long by-id name shows its beginning
    // When the field is emptied, the default shows as a placeholder; this is also what Apply()
    // stores for an empty field.
    combo->lineEdit()->setPlaceholderText(QString::fromStdString(DefaultPortDevice(n)));
    devices_[n - 1] = combo;
    auto* label = new QLabel(QStringLiteral("COM %1").arg(n), rows);
    label->setBuddy(combo);
    auto* state = new QLabel(rows);
    state->setObjectName(QStringLiteral("portState%1").arg(n));
    portStates_[n - 1] = state;
    grid->addWidget(label, n - 1, 0);
    grid->addWidget(combo, n - 1, 1);
    grid->addWidget(state, n - 1, 2);
    // n is captured by value, so each row's handler updates only its own state label.
    connect(combo, &QComboBox::currentTextChanged, this, [this, n] { UpdatePortState(n); });
    // Fills the state label once now, because the connection only catches later changes of the
    // text.
    UpdatePortState(n);
  }
  auto* scroll = new QScrollArea(page);
  scroll->setObjectName("portsScroll");
  scroll->setWidget(rows);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The list scrolls: it does not make the sheet as tall as its sixteen rows.
  scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  // The multiplication comes first so the integer division loses little: with sixteen rows and a
  // hint of 480 px, 480*7/16 = 210 px of minimum height, about seven rows.
  scroll->setMinimumHeight(rows->sizeHint().height() * kVisiblePortRows / kComPortCount);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(intro);
  // The advice line appears only when it is non-empty. It is red, and selectable so its text can
  // be copied.
  if (!choices.accessAdvice.empty()) {
    auto* advice = new QLabel(QString::fromStdString(choices.accessAdvice), page);
    advice->setObjectName("portAccessAdvice");
    advice->setWordWrap(true);
    advice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    advice->setStyleSheet(QStringLiteral("color: #b00000;"));
    layout->addWidget(advice);
  }
  if (!choices.note.isEmpty()) {
    auto* note = new QLabel(choices.note, page);
    note->setObjectName("portNote");
    note->setWordWrap(true);
    layout->addWidget(note);
  }
  // Stretch 1 gives the scroll area all the height the text lines leave free.
  layout->addWidget(scroll, 1);
  return page;
}

// Shows, for the row's typed device, where a symlink leads and whether the device can be opened.
// The null check skips rows whose label does not exist yet, and an empty field clears the label.
void CSettingsSheet::UpdatePortState(int n) {
  QLabel* state = portStates_[n - 1];
  if (state == nullptr) return;
  const std::string device = devices_[n - 1]->currentText().trimmed().toStdString();
  if (device.empty()) {
    state->clear();
    return;
  }
  QString text;
  std::error_code ec;
  // For a symlink such as a by-id name, weakly_canonical resolves the chain. On an error the arrow
  // part is left out and only the access state shows.
  if (fs::is_symlink(device, ec)) {
    const fs::path target = fs::weakly_canonical(device, ec);
    if (!ec) text = QStringLiteral("→ %1  ").arg(QString::fromStdString(target.string()));
  }
  switch (CheckDeviceAccess(device)) {
    case DeviceAccess::kMissing:
      text += QStringLiteral("устройство отсутствует");
      state->setStyleSheet(QStringLiteral("color: #b00000;"));
      break;
    case DeviceAccess::kNoPermission:
      text += QStringLiteral("нет доступа");
      state->setStyleSheet(QStringLiteral("color: #b00000;"));
      break;
    case DeviceAccess::kAvailable:
      // Clearing the style sheet removes the red left over from an earlier bad state.
      state->setStyleSheet(QString());
      break;
  }
  // trimmed() drops the two spaces after the target when nothing follows them, so an available
  // device shows just "→ /dev/ttyUSB0".
  state->setText(text.trimmed());
}

void CSettingsSheet::accept() {
  // The page's range check: a period outside 1..600 is refused, the sheet stays open.
  if (rssiPeriod_->value() < kMinRssiPeriod || rssiPeriod_->value() > kMaxRssiPeriod) {
    // The period is checked before the port rows, so a bad period is reported first. Switching to
    // page 0 and selecting the text lets the user retype at once.
    tabs_->setCurrentIndex(0);
    rssiPeriod_->setFocus();
    rssiPeriod_->selectAll();
    messages_.Show("Введите целое число от " + std::to_string(kMinRssiPeriod) + " до " +
                       std::to_string(kMaxRssiPeriod) + ".",
                   "Ошибка", MessageIcon::Error);
    return;
  }
  // A typed device must be a path the mapping file can hold; the sheet stays
  // open on the offending port and nothing is taken over.
  for (int n = 1; n <= kComPortCount; ++n) {
    const std::string device = devices_[n - 1]->currentText().trimmed().toStdString();
    // Empty fields pass this check; Apply() maps them to the port's default device.
    if (device.empty() || IsAcceptableDevicePath(device)) continue;
    tabs_->setCurrentIndex(1);
    devices_[n - 1]->setFocus();
    messages_.Show("Недопустимое имя устройства для COM" + std::to_string(n) + ": \"" + device +
                       "\".\r\nУкажите полный путь, например /dev/ttyUSB0.",
                   "Ошибка", MessageIcon::Error);
    // Only the first bad device is reported; the next OK checks all the rows again.
    return;
  }
  // The dialog closes as accepted only when every check has passed.
  QDialog::accept();
}

// Copies every field back, including the hidden restore boxes, and rewrites all kComPortCount
// mapping entries.
void CSettingsSheet::Apply(ProgramSettings& s, PortDeviceMap& ports) const {
  s.setPort(port_->currentIndex());
  s.setRtsCts(rtsCts_->isChecked());
  s.setSyncClock(syncClock_->isChecked());
  s.setWriteProtocol(writeProtocol_->isChecked());
  s.setRssiLog(rssiLog_->isChecked());
  s.setRssiLogPerSystem(rssiPerSystem_->isChecked());
  // max() lifts anything below 1 up to 1. Every value the spin box allows, at most 9999, fits the
  // 16-bit field.
  s.rssiPeriod.set(static_cast<std::uint16_t>(std::max(kMinRssiPeriod, rssiPeriod_->value())));
  s.setOpenLastAtStart(openLast_->isChecked());
  s.setShowEmptyPartitions(showEmptyPartitions_->isChecked());
  s.setPlaySounds(playSounds_->isChecked());
  s.setNewLinkAllRelays(linkAllRelays_->isChecked());
  s.setNewPartitionsInFirstGlobal(firstGlobal_->isChecked());
  s.setRestoreOnAlarm(restoreOnAlarm_->isChecked());
  s.setRestoreOnFault(restoreOnFault_->isChecked());
  for (int n = 1; n <= kComPortCount; ++n) {
    const std::string device = devices_[n - 1]->currentText().trimmed().toStdString();
    // An emptied field stores the port's default device, the same name the field shows as its
    // placeholder.
    ports[n - 1] = device.empty() ? DefaultPortDevice(n) : device;
  }
}

}  // namespace norvane
