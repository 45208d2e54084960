#pragma once
// Remote control of a detector from the configuration page's "Удалённое
// управление" submenu: ControlDetector runs the command through the progress
// window; for "Изменить чувствительность" it first asks for the new
// sensitivity in CSensorControl ("Управление извещателем").
#include <QDialog>
#include <functional>

#include "model/system_config.h"
#include "ops/operation.h"

class QComboBox;
class QPushButton;

namespace norvane {

class CSensorControl : public QDialog {
  Q_OBJECT
 public:
  // The list of the type with `preset` selected (clamped to the list).
  CSensorControl(int deviceType, int preset, QWidget* parent = nullptr);
  int Selected() const;
  void Select(int index);
  QComboBox* Combo() const { return combo_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  QComboBox* combo_ = nullptr;
  QPushButton* ok_ = nullptr;
};

// What ControlDetector did.
enum class DetectorControlOutcome {
  NotSent,  // the dialog was cancelled, or the type has no sensitivity
  Sent,     // the command ran (successfully or not)
  Changed,  // a new sensitivity was stored in the slot: the views must be rebuilt
};

// Command c (0..3, kDetectorGreen..kDetectorSensitivity) for device a of
// expander n. `runRequest` runs the operation in the progress window.
DetectorControlOutcome ControlDetector(SystemConfig& system, int n, int a, int command, QWidget* parent,
                                       const std::function<WindowResult(OperationRequest&)>& runRequest);

}  // namespace norvane
