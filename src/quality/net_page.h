#pragma once
// Tab 3 "Качество связи" (CNetPage): for the expander selected on the left,
// the signal level of every child expander and device in RSSI units, in
// decibels and as a mark, with comments, fire-detector readings and the time
// since the last contact; for the expander plugged into the PC the current
// and average levels and the traffic. The tables come from the event page's
// poll snapshots; a 500 ms timer redraws and writes the signal-level history.
// The mode menu switches power control and level exchange; the device menu
// opens and clears the history.
#include <QWidget>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "events/poller.h"
#include "model/system_config.h"
#include "quality/link_quality.h"
#include "quality/rssi_log.h"

class QLabel;
class QProgressBar;
class QTimer;
class QTreeWidget;

namespace norvane {

class CMainDialog;

class CNetPage : public QWidget {
  Q_OBJECT
 public:
  CNetPage(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent = nullptr);

  // Rebuilds the lists of expanders and devices from the record.
  void RefreshLists();
  // Puts the tables' values into the rows of the right list.
  void RefreshValues();

  // One cycle's snapshot of the poll thread.
  void TakeSnapshot(const PollSnapshot& snapshot);
  // One tick of the 500 ms timer (panel, list values every fourth, the sample).
  void Tick();

  // The mode menu's commands: kOpModeChange (power control) or kOpModeChange2 (level exchange).
  void RunModeCommand(int kind, bool on);
  // Enter on the page, double click: offers to switch the log on, then the history.
  void OnOk();
  void ShowHistory();
  void ClearSystemHistory();
  void ClearAllHistory();

  // The log file of the open system, in the program directory.
  std::filesystem::path LogPath() const;

  // For tests: the local time of the sampling, the history window's opening
  // (instead of a modal window) and the query of the clearing of all files.
  void SetTimeSource(std::function<std::tm()> now) { now_ = std::move(now); }
  void SetHistoryOpener(std::function<void(const HistoryUnit&)> open) { historyOpener_ = std::move(open); }
  void SetQueryHook(std::function<void(const std::string&, MultyQueryState&)> ask) { ask_ = std::move(ask); }

  const LinkQualityTables& Tables() const { return tables_; }
  const PollState& State() const { return state_; }
  QTreeWidget* ExpanderList() const { return left_; }
  QTreeWidget* UnitList() const { return right_; }
  QString PanelText() const;
  int LevelBarValue() const;
  double AverageTraffic() const { return averageTraffic_; }
  int SelectedExpander() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RebuildRight();
  void OnLeftMenu(const QPoint& at);
  void OnRightMenu(const QPoint& at);
  bool HistoryUnitOfSelection(HistoryUnit* unit) const;
  std::filesystem::path Directory() const;

  SystemConfig* system_;
  CMainDialog* mainWindow_;
  LinkQualityTables tables_;
  PollState state_;
  std::vector<int> expanders_;  // left rows
  std::vector<NetRow> rows_;    // right rows
  double averageTraffic_ = 0;
  int lastSlot_ = 0;
  std::filesystem::path failedLog_;  // the log whose creation or writing failed (said once)
  int ticks_ = 0;
  std::function<std::tm()> now_;
  std::function<void(const HistoryUnit&)> historyOpener_;
  std::function<void(const std::string&, MultyQueryState&)> ask_;

  QTreeWidget* left_ = nullptr;
  QTreeWidget* right_ = nullptr;
  QProgressBar* levelBar_ = nullptr;
  QLabel* levelText_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace norvane
