/*
 * Runs one remote detector command. ControlDetector checks the address and the command, and asks
 * for a sensitivity in CSensorControl only for the sensitivity command. It then builds the request
 * and hands it to the caller's runRequest, and its outcome tells the caller whether the views must
 * be rebuilt.
 */
#include "state/detector_control_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "state/detector_control.h"

namespace norvane {

CSensorControl::CSensorControl(int deviceType, int preset, QWidget* parent) : QDialog(parent) {
  setObjectName("CSensorControl");
  setWindowTitle(QStringLiteral("Управление извещателем"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Установить чувствительность"), this));
  combo_ = new QComboBox(this);
  combo_->setObjectName("sensitivity");
  for (const std::string& text : SensitivityList(deviceType)) combo_->addItem(QString::fromStdString(text));
  layout->addWidget(combo_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // OK only while an entry is selected.
  connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) { ok_->setEnabled(index >= 0); });
  // Adding the first item already made index 0 current before the connect above, so selecting 0
  // emits no signal; the next line sets OK's state directly.
  Select(std::clamp(preset, 0, combo_->count() - 1));
  ok_->setEnabled(combo_->currentIndex() >= 0);
}

int CSensorControl::Selected() const { return combo_->currentIndex(); }
void CSensorControl::Select(int index) { combo_->setCurrentIndex(index); }

DetectorControlOutcome ControlDetector(SystemConfig& system, int n, int a, int command, QWidget* parent,
                                       const std::function<WindowResult(OperationRequest&)>& runRequest) {
  // Slot 0, addresses past the expander and commands outside 0..3 are rejected without sending
  // anything.
  if (n < 0 || n >= kExpanderCount || a < 1 || a >= kSlotsPerExpander || command < 0 || command > 3)
    return DetectorControlOutcome::NotSent;
  const DeviceSlot& slot = system.slot(n, a);
  int parameter = command;
  // Stays -1 for the indicator commands, so they can never report Changed.
  int preset = -1;
  if (command == kDetectorSensitivity) {
    if (!HasSensitivity(slot.type())) return DetectorControlOutcome::NotSent;
    preset = StoredSensitivity(slot);
    CSensorControl dialog(slot.type(), preset, parent);
    // A cancelled dialog, or one accepted with no entry selected, sends nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.Selected() < 0) return DetectorControlOutcome::NotSent;
    parameter = DetectorControlParameter(command, dialog.Selected());
  }
  OperationRequest request = MakeDetectorControl(&system, n, a, parameter);
  const WindowResult result = runRequest(request);
  // The framework stored the new sensitivity and cleared `saved`.
  if (result == WindowResult::Ok && command == kDetectorSensitivity && parameter - 3 != preset)
    return DetectorControlOutcome::Changed;
  return DetectorControlOutcome::Sent;
}

}  // namespace norvane
