#pragma once
// Tab 2 "Состояние" (CControlPage): the squares of the 16 global partitions
// and of the local partitions of every expander, the expanders' health, the
// eight actuator groups and the contact with the connected expander; the
// partition commands (context menu), the group commands (check boxes, on
// user clicks only) and the device state dialog (double click).
//
// The event page's poll thread reads the raw state block each cycle; its
// snapshots arrive here on the user-interface thread (CEventPage::Polled),
// where the partition words are computed and stored in the record. A timer
// redraws the page ten times a second.
#include <QWidget>
#include <array>
#include <optional>

#include "events/poller.h"
#include "model/system_config.h"
#include "state/detector_control_dialog.h"
#include "state/device_state.h"
#include "state/partition_state.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QTimer;

namespace norvane {

class CMainDialog;
class StateCanvas;

// What the cursor is on.
struct StateItem {
  enum Kind { None, Global, Local, Expander } kind = None;
  int expander = 0;   // Local, Expander
  int partition = 0;  // Local: 0..15; Global: the global number 1..16
  bool operator==(const StateItem&) const = default;
};

class CControlPage : public QWidget {
  Q_OBJECT
 public:
  CControlPage(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent = nullptr);

  // A poll cycle's snapshot: the raw state block (when it was read) becomes
  // the record's partition words; the groups and the contact follow.
  void OnPolled(const PollSnapshot& snapshot);

  // Hover: the panel and the tooltip of an item (the timer does this from the cursor).
  void SetHover(const StateItem& item);
  const HoverPanel& Panel() const { return panel_; }
  const Tooltip& CurrentTooltip() const { return tooltip_; }
  StateItem ItemAt(const QWidget* canvas, QPoint position) const;

  // The context menu of an item (nullptr when it has none); its actions run the commands.
  QMenu* MenuFor(const StateItem& item, QWidget* parent);
  // The partition commands (kCommandArm, kCommandDisarm, kCommandResetPartition).
  WindowResult RunGlobalCommand(int g, int command);
  WindowResult RunLocalCommand(int n, int j, int command);
  // A user click on group box g (1..8), and the double click on "Вкл.".
  void OnGroupClicked(int g, bool on);
  void OnAllGroupsDoubleClicked();
  // The device state dialog of a square (double click).
  void OpenDeviceState(const StateItem& item);
  // The configuration page's "Удалённое управление" of device a of expander n
  // (command 0..3); a new sensitivity stored in the slot marks the record changed.
  DetectorControlOutcome ControlDetector(int n, int a, int command);
  // Runs a request in the progress window (the dialog's commands come here).
  WindowResult RunRequest(OperationRequest& request);

  const ComputedState& State() const { return state_; }
  const RawPartitionState& Raw() const { return raw_; }
  std::uint8_t ActuatorGroups() const { return groups_; }
  QCheckBox* GroupBox(int g) const { return groupBoxes_[g - 1]; }
  QLabel* ContactField() const { return contact_; }
  bool ShowEmptyPartitions() const;
  // Whether a local square is drawn in its state colour.
  bool LocalShown(int n, int j) const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class StateCanvas;
  void OnTick();
  void UpdateGroups();
  void ShowPanel();

  SystemConfig* system_;
  CMainDialog* mainWindow_;
  RawPartitionState raw_;
  ComputedState state_;
  std::uint8_t groups_ = 0;
  std::uint8_t currentLevel_ = kNoLevel;
  StateItem hover_;
  HoverPanel panel_;
  Tooltip tooltip_;

  QTimer* timer_ = nullptr;
  QGroupBox* globalBox_ = nullptr;
  QGroupBox* localBox_ = nullptr;
  StateCanvas* globalCanvas_ = nullptr;
  StateCanvas* localCanvas_ = nullptr;
  std::array<QLabel*, 8> panelLabels_{};
  std::array<QLabel*, 8> panelValues_{};
  QLabel* line_ = nullptr;
  std::array<QCheckBox*, 8> groupBoxes_{};
  QLabel* allGroups_ = nullptr;
  QLabel* contact_ = nullptr;
};

}  // namespace norvane
