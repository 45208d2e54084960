/*
 * Shows three labels in a row: the configured COM name with the device path it opens, whether that
 * device can be opened, and the state of the exchange with the expander. SetPort stores the device
 * path, and RefreshDevice checks it through CheckDeviceAccess. A QTimer owned by the panel also
 * calls RefreshDevice every few seconds, so the device label follows an adapter being plugged in
 * or out with no outside call. SetExchange is a slot that turns an ExchangeState into text and a
 * warning style; the Text getters return what the labels currently show.
 */
#include "shell/status_panel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include "shell/port_map.h"

namespace norvane {

namespace {

constexpr int kDeviceCheckMs = 3000;  // an adapter plugged in or out shows within this time
// Style sheet for a label in a warning state; setting an empty style sheet puts the label back to
// normal.
constexpr const char* kWarning = "color: #b00000;";

// Makes a borderless label with an object name and a tooltip; the parent owns it through Qt's
// object tree, so the panel never deletes these labels itself.
QLabel* Field(QWidget* parent, const char* name, const QString& tip) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setToolTip(tip);
  label->setFrameShape(QFrame::NoFrame);
  return label;
}

}  // namespace

CStatusPanel::CStatusPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("statusPanel");
  port_ = Field(this, "statusPort",
                QStringLiteral("COM-порт из настроек и устройство, которое он открывает "
                               "(«Установки» → «Настройки» → «Порты»)"));
  device_ = Field(this, "statusDevice", QStringLiteral("Есть ли это устройство в системе"));
  exchange_ = Field(this, "statusExchange",
                    QStringLiteral("Обмен данными с подключённым расширителем (вкладка «События»)"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 0, 0, 0);
  layout->setSpacing(16);
  layout->addWidget(port_);
  layout->addWidget(device_);
  layout->addWidget(exchange_);
  layout->addStretch(1);
  // Gives the exchange label its first text, so it is not empty before the monitoring thread
  // reports anything.
  SetExchange(ExchangeState::kOff);
  // The timer checks whatever path SetPort last stored, which is an empty one until SetPort is
  // first called.
  connect(&deviceTimer_, &QTimer::timeout, this, &CStatusPanel::RefreshDevice);
  deviceTimer_.start(kDeviceCheckMs);
}

void CStatusPanel::SetPort(const std::string& comName, const std::string& device) {
  devicePath_ = device;
  port_->setText(
      QStringLiteral("%1 → %2").arg(QString::fromStdString(comName), QString::fromStdString(device)));
  // The new device is checked at once, so the label does not wait up to kDeviceCheckMs.
  RefreshDevice();
}

void CStatusPanel::SetPortShown(bool shown) { port_->setVisible(shown); }

void CStatusPanel::RefreshDevice() {
  // Every DeviceAccess value sets both the text and the style, so a warning style never lingers
  // after the device becomes available.
  switch (CheckDeviceAccess(devicePath_)) {
    case DeviceAccess::kAvailable:
      device_->setText(QStringLiteral("устройство найдено"));
      device_->setStyleSheet(QString());
      break;
    case DeviceAccess::kNoPermission:
      device_->setText(QStringLiteral("нет доступа к устройству"));
      device_->setStyleSheet(QString::fromLatin1(kWarning));
      break;
    case DeviceAccess::kMissing:
      device_->setText(QStringLiteral("устройство не найдено"));
      device_->setStyleSheet(QString::fromLatin1(kWarning));
      break;
  }
}

void CStatusPanel::SetExchange(ExchangeState state, int expander) {
  QString text;
  bool warn = false;
  switch (state) {
    case ExchangeState::kOff:
      text = QStringLiteral("Обмен выключен");
      break;
    case ExchangeState::kConnecting:
      text = QStringLiteral("Подключение…");
      break;
    case ExchangeState::kConnected:
      // A negative expander number, which is the default, leaves the number out of the text.
      text = expander >= 0 ? QStringLiteral("Связь с расширителем %1").arg(expander)
                           : QStringLiteral("Связь с расширителем");
      break;
    case ExchangeState::kNoAnswer:
      text = QStringLiteral("Нет ответа");
      warn = true;
      break;
  }
  exchange_->setText(text);
  // Only kNoAnswer is styled as a warning; every other state clears the style.
  exchange_->setStyleSheet(warn ? QString::fromLatin1(kWarning) : QString());
}

QString CStatusPanel::PortText() const { return port_->text(); }
QString CStatusPanel::DeviceText() const { return device_->text(); }
QString CStatusPanel::ExchangeText() const { return exchange_->text(); }

}  // namespace norvane
