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

#include "link/port_names.h"

namespace norvane {
namespace {

QCheckBox* Check(QWidget* parent, const char* name, const QString& text, bool on) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(name);
  box->setChecked(on);
  return box;
}

constexpr int kMinRssiPeriod = 1;
constexpr int kMaxRssiPeriod = 600;

}  // namespace

CSettingsSheet::CSettingsSheet(QWidget* parent, MessagePort& messages, const ProgramSettings& settings,
                               const PortDeviceMap& ports, const std::vector<std::string>& devices,
                               const QString& portNote)
    : QDialog(parent), messages_(messages) {
  setObjectName("CSettingsSheet");
  setWindowTitle(QStringLiteral("Настройки программы"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("settingsTabs");
  tabs_->addTab(BuildGeneralPage(settings), QStringLiteral("Общие"));
  tabs_->addTab(BuildPortsPage(ports, devices, portNote), QStringLiteral("Порты"));

  auto* buttons = new QDialogButtonBox(this);
  buttons->setObjectName("settingsButtons");
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName("cancelButton");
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
  // The range check of the page: 0 and anything above 600 cannot be entered.
  rssiPeriod_->setRange(kMinRssiPeriod, kMaxRssiPeriod);
  rssiPeriod_->setValue(std::clamp<int>(s.rssiPeriod.get(), kMinRssiPeriod, kMaxRssiPeriod));
  auto* periodRow = new QHBoxLayout;
  auto* periodLabel = new QLabel(QStringLiteral("Период выборки RSSI в лог-файл, сек"), page);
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
  restoreGroup_->setVisible(false);

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(portRow);
  layout->addWidget(syncClock_);
  layout->addSpacing(6);
  layout->addWidget(writeProtocol_);
  layout->addWidget(rssiLog_);
  layout->addWidget(rssiPerSystem_);
  layout->addLayout(periodRow);
  layout->addSpacing(6);
  layout->addWidget(openLast_);
  layout->addWidget(showEmptyPartitions_);
  layout->addWidget(playSounds_);
  layout->addWidget(newSystem);
  layout->addWidget(restoreGroup_);
  layout->addStretch(1);
  return page;
}

QWidget* CSettingsSheet::BuildPortsPage(const PortDeviceMap& ports, const std::vector<std::string>& devices,
                                        const QString& portNote) {
  auto* page = new QWidget;
  page->setObjectName("portsPage");
  auto* intro = new QLabel(QStringLiteral("Устройство, которое открывается для каждого COM-порта. "
                                          "Выберите его из найденных или введите путь."),
                           page);
  intro->setWordWrap(true);

  auto* rows = new QWidget;
  auto* form = new QFormLayout(rows);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  for (int n = 1; n <= kComPortCount; ++n) {
    auto* combo = new QComboBox(rows);
    combo->setObjectName(QStringLiteral("portDevice%1").arg(n));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& d : devices) combo->addItem(QString::fromStdString(d));
    const QString current =
        QString::fromStdString(ports[n - 1].empty() ? DefaultPortDevice(n) : ports[n - 1]);
    if (combo->findText(current) < 0) combo->addItem(current);
    combo->setCurrentText(current);
    combo->lineEdit()->setPlaceholderText(QString::fromStdString(DefaultPortDevice(n)));
    devices_[n - 1] = combo;
    form->addRow(QStringLiteral("COM %1").arg(n), combo);
  }
  auto* scroll = new QScrollArea(page);
  scroll->setWidget(rows);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(intro);
  if (!portNote.isEmpty()) {
    auto* note = new QLabel(portNote, page);
    note->setObjectName("portNote");
    note->setWordWrap(true);
    layout->addWidget(note);
  }
  layout->addWidget(scroll, 1);
  return page;
}

void CSettingsSheet::accept() {
  // A typed device must be a path the mapping file can hold; the sheet stays
  // open on the offending port and nothing is taken over.
  for (int n = 1; n <= kComPortCount; ++n) {
    const std::string device = devices_[n - 1]->currentText().trimmed().toStdString();
    if (device.empty() || IsAcceptableDevicePath(device)) continue;
    tabs_->setCurrentIndex(1);
    devices_[n - 1]->setFocus();
    messages_.Show("Недопустимое имя устройства для COM" + std::to_string(n) + ": \"" + device +
                       "\".\r\nУкажите полный путь, например /dev/ttyUSB0.",
                   "Ошибка", MessageIcon::Error);
    return;
  }
  QDialog::accept();
}

void CSettingsSheet::Apply(ProgramSettings& s, PortDeviceMap& ports) const {
  s.setPort(port_->currentIndex());
  s.setRtsCts(rtsCts_->isChecked());
  s.setSyncClock(syncClock_->isChecked());
  s.setWriteProtocol(writeProtocol_->isChecked());
  s.setRssiLog(rssiLog_->isChecked());
  s.setRssiLogPerSystem(rssiPerSystem_->isChecked());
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
    ports[n - 1] = device.empty() ? DefaultPortDevice(n) : device;
  }
}

}  // namespace norvane
