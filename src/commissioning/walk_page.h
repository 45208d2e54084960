#pragma once
// The window "Пуско-наладка" (CWalkTestPage), opened from "Инструменты": the
// walk test of commissioning. Every present device is a row with the time it
// was triggered, its tamper, its link levels and its power faults since
// "Начать проверку"; a counter, a filter of the untested ones, a short sound
// at each first test, and the handover act. The rows come from the event
// page's poll snapshots (the log records and the link-quality block the poll
// thread reads anyway); the window adds no link traffic. The walk is kept
// beside the system file ("<name>.walktest") after every change.
//
// A window of its own rather than a fifth tab: the installer keeps it beside
// the event list (or alone, large, on a laptop carried round the site), and
// the four tabs, their order and the stored tab of the settings stay as they
// are. It lives as long as the main window, so the walk goes on while it is
// closed.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commissioning/walk_file.h"
#include "commissioning/walk_test.h"
#include "events/poller.h"
#include "quality/link_quality.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace norvane {

class CMainDialog;

// Columns of the list.
enum WalkColumn {
  kWalkColDevice,
  kWalkColExpander,
  kWalkColAddress,
  kWalkColPartition,
  kWalkColComment,
  kWalkColTrigger,
  kWalkColTamper,
  kWalkColLink,
  kWalkColPower,
  kWalkColState,
  kWalkColumns
};

class CWalkTestPage : public QWidget {
  Q_OBJECT
 public:
  explicit CWalkTestPage(CMainDialog* mainWindow, QWidget* parent = nullptr);

  // One cycle's snapshot of the poll thread (GUI thread).
  void TakeSnapshot(const PollSnapshot& snapshot);
  // The system or its file changed: rows anew. Another system in place
  // (`replaced`) takes the walk of its file; the same system under a new
  // name ("Сохранить как", a new system saved) keeps its walk and writes it
  // beside the new file.
  void SyncWithSystem(bool replaced);

  // "Начать проверку", "Сбросить проверку" (asks first), "Акт пуско-наладки…".
  void OnStart();
  void OnReset();
  void OnAct();
  // The act's HTML with these names, at the time now.
  std::string ActHtml(const std::string& installer, const std::string& customer) const;

  // For tests: the PC time, the first-test sound, the act's dialog and preview.
  void SetTimeSource(std::function<std::int64_t()> now) { now_ = std::move(now); }
  void SetSoundHook(std::function<void()> sound) { sound_ = std::move(sound); }
  void SetActHook(std::function<void(const std::string& html)> show) { showAct_ = std::move(show); }

  const WalkTest& Walk() const { return walk_; }
  QTreeWidget* List() const { return list_; }
  QString CountText() const;
  int Sounds() const { return sounds_; }

 private:
  void Rebuild();
  void RefreshRows();
  void ApplyFilter();
  void Save();
  void UpdateButtons();
  void ShowInfo(const QString& text, bool problem);

  CMainDialog* main_;
  std::function<std::int64_t()> now_;
  std::function<void()> sound_;
  std::function<void(const std::string&)> showAct_;
  std::string installer_, customer_;

  std::string path_;  // the system file the walk belongs to ("" none yet)
  WalkFileStore store_;
  WalkTest walk_;
  LinkQualityTables tables_{};  // what the cycles read since the start
  std::vector<WalkDevice> devices_;
  std::vector<QTreeWidgetItem*> rows_;  // by index of devices_
  int sounds_ = 0;

  QPushButton* start_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* act_ = nullptr;
  QCheckBox* untestedOnly_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* info_ = nullptr;
  QTreeWidget* list_ = nullptr;
};

}  // namespace norvane
