#pragma once
// "Состояние устройств" (CPartitionState): the expanders, local partitions and
// devices that make up a partition, each with its state icon, and the details
// of the selected one. The device states are read through the progress
// window (operation kind 17) when the dialog opens, on "Обновить", on a
// selection of another partition and, while "Автоматически (5 сек)" is on,
// 5 s after the previous refresh has finished; a failed read switches the
// automatic refresh off. Partition commands run through the state page.
#include <QDialog>

#include "state/device_state.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace norvane {

class CControlPage;

class CPartitionState : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kAutoRefreshMs = 5000;

  CPartitionState(SystemConfig* system, const DeviceStateTarget& target, CControlPage* owner,
                  QWidget* parent = nullptr);

  // "Обновить": read the device states, rebuild, show the details. False when the read failed.
  bool Refresh();
  void SetAutoRefresh(bool on);
  bool AutoRefresh() const;
  bool AutoRefreshPending() const;
  // The details text as the dialog's field shows it (lines end in CR LF).
  QString DetailsText() const { return detailsText_; }
  // Selects the item with this data (as a click does).
  bool Select(std::uint32_t data);
  // A command of the context menu on the item with this data.
  void RunItemCommand(std::uint32_t data, int command);

  QTreeWidget* Tree() const { return tree_; }
  QString Details() const;  // same as DetailsText
  const DeviceStateTarget& Target() const { return target_; }
  int Reads() const { return reads_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool ReadStates();
  void Rebuild();
  void ShowDetails();
  void OnSelectionChanged();
  void OnContextMenu(const QPoint& pos);
  void OnAutoTick();

  SystemConfig* system_;
  DeviceStateTarget target_;
  CControlPage* owner_;
  std::uint32_t selected_ = 0;
  bool busy_ = false;  // a read or command runs: the others wait
  bool opened_ = false;
  int reads_ = 0;
  QString detailsText_;

  QTreeWidget* tree_ = nullptr;
  QPlainTextEdit* details_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QCheckBox* auto_ = nullptr;
  QTimer* timer_ = nullptr;
};

// The icon of a state, drawn once per state (a filled circle in the legend's colours).
// `global` marks the global form of a key fob, actuator, keypad, sounder or voice unit.
QIcon StateIconImage(StateIcon icon, int ownType = -1, bool global = false);

}  // namespace norvane
