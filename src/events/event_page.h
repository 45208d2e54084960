#pragma once
// Tab 0 "События" (CEventPage): the event log of the connected expander. The
// page owns the monitoring thread, which polls the expander while
// "Включить обмен данными" is on and hands each cycle's snapshot back here;
// the page lists the new records (through the filter), writes the protocol
// file, plays the alarm and fault sounds and shows the link state. "Выбрать
// весь" reads the whole log ring once, window-modal. The state and
// link-quality pages take the same snapshots (Polled) for their tables.
#include <QWidget>
#include <memory>
#include <vector>

#include "events/poller.h"
#include "model/system_config.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace norvane {

class CMainDialog;
class CPollThread;
class EventListModel;
class EventSounds;
struct ProgramSettings;

class CEventPage : public QWidget {
  Q_OBJECT
 public:
  CEventPage(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent = nullptr);
  ~CEventPage() override;

  // "Включить обмен данными" is on: the monitoring thread polls the expander.
  bool ExchangeOn() const;
  // Switches the exchange off (the thread leaves the port alone from then on).
  void StopExchange();
  void SetExchange(bool on);

  // "Выбрать весь": the full reading of the ring. Returns its result
  // (kWholeLogOk, kWholeLogFailed, kWholeLogBusy).
  int ReadWholeLog();
  bool ReadingWholeLog() const { return readingAll_; }

  // A log record as read: its rows go through the filter into the list and
  // the protocol file; a polled record may sound and raise the window.
  void AddEventRecord(const EventRecord& record, bool polled, std::uint16_t systemCodeRead);

  // The extra reads of every complete cycle (the state page's and the
  // link-quality page's blocks); their answers come back in the snapshots.
  // By default the partition-state block (for the record's expanders) and
  // the link-quality block.
  void SetCyclePlans(ReadPlan statePlan, ReadPlan qualityPlan);

  const PollSnapshot& LastSnapshot() const { return last_; }
  EventListModel* Model() const { return model_; }
  EventSounds* Sounds() const { return sounds_; }
  QString StatusText() const;
  bool UseFilter() const;

 Q_SIGNALS:
  // Every cycle's snapshot, after the page has taken it.
  void Polled(const norvane::PollSnapshot& snapshot);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnSnapshot(const PollSnapshot& snapshot);
  void OnExchangeToggled(bool on);
  void OnEditFilter();
  void SetStatus(const QString& text, bool linkOk);
  void UpdateConfiguration();
  void SizeColumns();
  void RaiseForEvent(int sound);
  ProgramSettings* Settings() const;

  SystemConfig* system_;
  CMainDialog* mainWindow_;
  std::unique_ptr<EventPoller> poller_;
  CPollThread* thread_ = nullptr;
  EventListModel* model_ = nullptr;
  EventSounds* sounds_ = nullptr;
  bool defaultPlans_ = true;
  ReadPlan statePlan_, qualityPlan_;
  PollSnapshot last_;
  bool readingAll_ = false;
  bool closing_ = false;  // the destructor takes the last queued snapshots

  QTableView* list_ = nullptr;
  QPushButton* exchange_ = nullptr;
  QPushButton* readAll_ = nullptr;
  QPushButton* clear_ = nullptr;
  QCheckBox* useFilter_ = nullptr;
  QPushButton* filterButton_ = nullptr;
  QLabel* status_ = nullptr;
  QLineEdit* position_ = nullptr;
};

}  // namespace norvane
