/*
 * Builds the event page's widgets, owns the poller and its polling thread, and turns the queued
 * snapshots into list rows, protocol lines, sounds and the status line. Each snapshot reaches
 * OnSnapshot on the page's thread, which passes every record to AddEventRecord and then rebuilds
 * the poller's configuration from the system and the settings. ReadWholeLog runs the poller's full
 * reading on the GUI thread, with WholeLogHost pumping events. Meanwhile readingAll_ makes
 * OnSnapshot drop stale snapshots and makes eventFilter block closing the main window. The
 * destructor stops the thread, drains its queued snapshots in closing_ mode and closes the serial
 * port while holding the link's ownership.
 */
#include "events/event_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "events/event_filter.h"
#include "events/event_filter_dialog.h"
#include "events/event_list_model.h"
#include "events/event_sounds.h"
#include "events/poll_thread.h"
#include "events/protocol_file.h"
#include "shell/main_dialog.h"
#include "storage/program_dir.h"
#include "storage/settings.h"

namespace norvane {
namespace {

// The full reading's host: its first text is the page's status line, it
// pumps the user interface, and the "Отмена" window's button cancels.
class WholeLogHost : public ProgressHost {
 public:
  // Adapts ProgressHost for the full reading. Only the first text is shown, and range and position
  // are dropped. Cancellation means the cancel window is no longer visible, which its button's
  // reject causes, and so does closing that window.
  WholeLogHost(std::function<void(const std::string&)> status, QDialog& cancel)
      : status_(std::move(status)), cancel_(cancel) {}
  void SetText1(const std::string& text) override { status_(text); }
  void SetText2(const std::string&) override {}
  void SetRange(int, int) override {}
  void SetPos(int) override {}
  void Pump() override { QCoreApplication::processEvents(); }
  bool Cancelled() override { return !cancel_.isVisible(); }
  void Sleep(int ms) override {
    // In slices, so that the window and the "Отмена" button stay alive.
    constexpr int kSlice = 10;
    for (int slept = 0; slept < ms; slept += kSlice) {
      QCoreApplication::processEvents();
      // min keeps the last slice short, so Sleep(25) sleeps 10, 10, then 5 ms.
      QThread::msleep(static_cast<unsigned long>(std::min(kSlice, ms - slept)));
    }
    QCoreApplication::processEvents();
  }

 private:
  std::function<void(const std::string&)> status_;
  QDialog& cancel_;
};

}  // namespace

CEventPage::CEventPage(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent)
    : QWidget(parent), system_(system), mainWindow_(mainWindow) {
  setObjectName("CEventPage");

  model_ = new EventListModel(this);
  list_ = new QTableView(this);
  list_->setObjectName("eventList");
  list_->setModel(model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setShowGrid(true);
  list_->setWordWrap(false);
  list_->verticalHeader()->hide();
  // Word wrap is off, so each row is one text line high plus 4 pixels.
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);

  exchange_ = new QPushButton(QStringLiteral("Включить обмен данными"), this);
  exchange_->setObjectName("exchangeButton");
  exchange_->setCheckable(true);
  exchange_->setToolTip(QStringLiteral(
      "Опрашивать расширитель, подключённый к компьютеру: новые события, состояние и качество связи"));
  position_ = new QLineEdit(this);
  position_->setObjectName("positionText");
  position_->setReadOnly(true);
  position_->setMaximumWidth(90);

  auto* protocol = new QGroupBox(QStringLiteral("Протокол"), this);
  readAll_ = new QPushButton(QStringLiteral("Выбрать весь"), protocol);
  readAll_->setObjectName("readAllButton");
  readAll_->setToolTip(QStringLiteral("Считать весь журнал событий расширителя"));
  clear_ = new QPushButton(QStringLiteral("Очистить"), protocol);
  clear_->setObjectName("clearButton");
  clear_->setToolTip(QStringLiteral("Очистить список событий на экране (файл протокола не меняется)"));
  auto* protocolLayout = new QHBoxLayout(protocol);
  protocolLayout->addWidget(readAll_);
  protocolLayout->addWidget(clear_);

  auto* filter = new QGroupBox(QStringLiteral("Фильтр"), this);
  useFilter_ = new QCheckBox(QStringLiteral("Использовать"), filter);
  useFilter_->setObjectName("useFilterCheck");
  useFilter_->setToolTip(QStringLiteral("Показывать только события, которые пропускает фильтр"));
  filterButton_ = new QPushButton(QStringLiteral("Настроить"), filter);
  filterButton_->setObjectName("filterButton");
  filterButton_->setToolTip(
      QStringLiteral("Выбрать события, расширители и адреса, которые пропускает фильтр"));
  auto* filterLayout = new QHBoxLayout(filter);
  filterLayout->addWidget(useFilter_);
  filterLayout->addWidget(filterButton_);

  status_ = new QLabel(QStringLiteral("Норма"), this);
  status_->setObjectName("statusText");
  status_->setAutoFillBackground(true);
  status_->setMargin(3);

  auto* controls = new QHBoxLayout;
  controls->addWidget(exchange_);
  controls->addWidget(position_);
  controls->addWidget(protocol);
  controls->addWidget(filter);
  controls->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(controls);
  layout->addWidget(status_);

  connect(exchange_, &QPushButton::toggled, this, &CEventPage::OnExchangeToggled);
  connect(readAll_, &QPushButton::clicked, this, [this] { ReadWholeLog(); });
  // Clear only empties the model, and already written protocol lines stay.
  connect(clear_, &QPushButton::clicked, model_, &EventListModel::Clear);
  connect(filterButton_, &QPushButton::clicked, this, &CEventPage::OnEditFilter);

  // The settings file's folder is put first when a main window exists, then the application's
  // folder, then the program directory; EventSounds receives them in that order.
  QStringList soundFolders{QCoreApplication::applicationDirPath(),
                           QString::fromStdString(ProgramDirectory().string())};
  if (mainWindow_)
    soundFolders.prepend(QString::fromStdString(mainWindow_->SettingsFile().parent_path().string()));
  sounds_ = new EventSounds(soundFolders, this);

  if (!mainWindow_) return;  // a page without a window reads nothing
  // Closing the window in the middle of a full reading would pull the page
  // from under it; the close waits until the reading is over.
  mainWindow_->installEventFilter(this);
  // The configuration is set before the thread starts, so the first cycle already has the access
  // code, the system code and the read plans.
  poller_ = std::make_unique<EventPoller>(mainWindow_->Link());
  UpdateConfiguration();
  thread_ = new CPollThread(*poller_, this);
  // The connection is queued, so OnSnapshot and the widget updates run in the page's thread even
  // when Polled is emitted from the polling thread.
  connect(thread_, &CPollThread::Polled, this, &CEventPage::OnSnapshot, Qt::QueuedConnection);
  thread_->start();
}

CEventPage::~CEventPage() {
  if (thread_) {
    thread_->Stop();
    // Snapshots the thread queued before it stopped still carry records;
    // they reach the list and the protocol file before the page goes.
    closing_ = true;
    // Only MetaCall events posted to this page are delivered here, which are the queued OnSnapshot
    // calls; closing_ makes them store records without touching the widgets.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }
  if (mainWindow_) {
    mainWindow_->removeEventFilter(this);
    CSerialLink& link = mainWindow_->Link();
    // owner lives to the end of the block, so the port check and Close happen while the ownership
    // is held.
    CSerialLink::Ownership owner = link.Acquire();
    if (link.PortOpen()) link.Close();
  }
}

// This is null for a page without a main window, and every caller checks it before use.
ProgramSettings* CEventPage::Settings() const { return mainWindow_ ? &mainWindow_->Settings() : nullptr; }

bool CEventPage::ExchangeOn() const { return exchange_->isChecked(); }

void CEventPage::StopExchange() { SetExchange(false); }

void CEventPage::SetExchange(bool on) { exchange_->setChecked(on); }

bool CEventPage::UseFilter() const { return useFilter_->isChecked(); }

QString CEventPage::StatusText() const { return status_->text(); }

// readAll_ is disabled while polling is on, matching ReadWholeLog's refusal when the switch is
// checked. Switching on shows the connecting text in normal colours until the first snapshot.
void CEventPage::OnExchangeToggled(bool on) {
  if (poller_) poller_->SetExchangeEnabled(on);
  readAll_->setEnabled(!on);
  if (on) SetStatus(QString::fromUtf8(kTextConnecting), true);
}

// The palette starts from the page's palette each time, so a red background from a broken link is
// dropped once linkOk is true again.
void CEventPage::SetStatus(const QString& text, bool linkOk) {
  if (status_->text() != text) status_->setText(text);
  QPalette palette = this->palette();
  if (!linkOk) {
    palette.setColor(QPalette::Window, Qt::red);
    palette.setColor(QPalette::WindowText, Qt::white);
  } else {
    palette.setColor(QPalette::WindowText, Qt::black);
  }
  status_->setPalette(palette);
}

void CEventPage::UpdateConfiguration() {
  if (!poller_) return;
  PollInputs in;
  // Only expander 0's access code is passed to the poller.
  std::memcpy(in.accessCode.data(), system_->expander(0).accessCode, in.accessCode.size());
  in.systemCode = system_->systemCode.get();
  in.syncClock = Settings() && Settings()->syncClock();
  if (defaultPlans_) {
    // highest is the index of the last present expander, or -1 when none is present. For example,
    // expanders 0 and 3 present give 3, which goes to StateBlockReads.
    int highest = -1;
    for (int n = 0; n < kExpanderCount; ++n) {
      if (system_->expander(n).present()) highest = n;
    }
    // highest is captured by value and the PollState argument is ignored, so the plan keeps this
    // call's presence until the next UpdateConfiguration.
    in.statePlan = [highest](const PollState&) { return StateBlockReads(highest); };
    in.qualityPlan = LinkQualityReads;
  } else {
    in.statePlan = statePlan_;
    in.qualityPlan = qualityPlan_;
  }
  poller_->SetConfiguration(in);
}

// After this call the default plans are never used again for this page.
void CEventPage::SetCyclePlans(ReadPlan statePlan, ReadPlan qualityPlan) {
  defaultPlans_ = false;
  statePlan_ = std::move(statePlan);
  qualityPlan_ = std::move(qualityPlan);
  UpdateConfiguration();
}

void CEventPage::OnSnapshot(const PollSnapshot& snapshot) {
  // Snapshots queued before a full reading started belong to the polling
  // that has ended; the reading owns the status line now.
  if (readingAll_) return;
  if (closing_) {
    // The page is going: the records are kept, nothing else is shown.
    for (const EventRecord& record : snapshot.records)
      AddEventRecord(record, false, snapshot.state.systemCodeRead);
    return;
  }
  last_ = snapshot;
  if (snapshot.exchangeSwitchedOff) {
    // Unchecking fires OnExchangeToggled, which disables the poller's exchange and enables
    // readAll_ again.
    exchange_->setChecked(false);
    if (mainWindow_) mainWindow_->Messages().Show(snapshot.openFailure, "Ошибка", MessageIcon::Error);
  }
  // An empty position text leaves the last shown position in place.
  if (!snapshot.positionText.empty()) position_->setText(QString::fromStdString(snapshot.positionText));
  for (const EventRecord& record : snapshot.records)
    AddEventRecord(record, true, snapshot.state.systemCodeRead);
  // While the switch is off the page keeps what the user pressed last; the
  // off text comes with the snapshot.
  SetStatus(QString::fromStdString(snapshot.statusText), snapshot.state.linkOk);
  UpdateConfiguration();
  Q_EMIT Polled(snapshot);
}

void CEventPage::AddEventRecord(const EventRecord& record, bool polled, std::uint16_t systemCodeRead) {
  ProgramSettings* settings = Settings();
  // Filtering needs both the ticked box and settings. Without settings the masks are
  // default-constructed and not used.
  const bool filtered = useFilter_->isChecked() && settings;
  const EventFilterMasks masks = settings ? FilterMasksOf(*settings) : EventFilterMasks{};
  bool added = false;
  // One record may give several rows, for example one per set parameter bit. Each row is filtered,
  // written and listed on its own.
  for (const EventRow& row : EventRows(record, *system_)) {
    if (filtered && !EventPasses(row.record, masks)) continue;
    // The protocol file sits next to the settings file. A row the filter rejects is neither
    // written nor listed.
    if (settings && settings->writeProtocol() && mainWindow_) {
      const std::filesystem::path file = mainWindow_->SettingsFile().parent_path() / kProtocolFileName;
      const int error = AppendProtocolLine(file, ProtocolLine(row.cells, systemCodeRead));
      // writeProtocol is now false, so the later rows of this record and all later records skip
      // the file and the message shows once.
      if (error != 0) {
        // Logging stays off until the user switches it on again in the settings.
        settings->setWriteProtocol(false);
        mainWindow_->Messages().Show(ProtocolOpenFailureText(file, error), kProtocolOpenFailureCaption,
                                     MessageIcon::Error);
      }
    }
    model_->Append(row.cells);
    added = true;
  }
  // The list scrolls only when at least one row passed the filter.
  if (added) list_->scrollToBottom();
  // Rows from a full reading or from the destructor's drain are listed and written, but they never
  // sound or raise the window.
  if (!polled) return;
  const int sound = EventSoundOf(record);
  if (sound == kNoSound) return;
  // The sound depends on playSounds, while raising depends only on the restore settings, so the
  // window can be raised with sounds off.
  if (settings && settings->playSounds()) sounds_->Play(sound);
  RaiseForEvent(sound);
}

void CEventPage::RaiseForEvent(int sound) {
  ProgramSettings* settings = Settings();
  if (!settings || !mainWindow_) return;
  const bool wanted = (sound == kAlarmSound && settings->restoreOnAlarm()) ||
                      (sound == kFaultSound && settings->restoreOnFault());
  // A window that is not minimized is left as it is, even when it lies behind other windows.
  if (!wanted || !mainWindow_->isMinimized()) return;
  mainWindow_->showNormal();
  mainWindow_->raise();
  mainWindow_->activateWindow();
}

void CEventPage::OnEditFilter() {
  ProgramSettings* settings = Settings();
  if (!settings) return;
  // mainWindow_ is non-null here because Settings() returned non-null.
  CEventFilter dialog(*settings, mainWindow_->Messages(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The filter lives in the settings: the file is written again at once.
  Save(*settings, mainWindow_->Messages(), mainWindow_->SettingsFile());
}

int CEventPage::ReadWholeLog() {
  // The reading is refused without a poller (a page without a main window), while a reading is
  // already running, or while polling is on.
  if (!poller_ || readingAll_ || exchange_->isChecked()) return kWholeLogBusy;
  readingAll_ = true;
  // Both buttons stay disabled for the whole reading, so the exchange cannot be switched on under
  // it.
  exchange_->setEnabled(false);
  readAll_->setEnabled(false);

  // "Отмена": modal to the main window, so no other operation starts meanwhile.
  QDialog cancel(mainWindow_ ? static_cast<QWidget*>(mainWindow_) : this);
  cancel.setObjectName("wholeLogCancel");
  cancel.setWindowTitle(QStringLiteral("Отмена"));
  cancel.setWindowModality(Qt::WindowModal);
  auto* button = new QPushButton(QStringLiteral("Отмена"), &cancel);
  button->setObjectName("cancelButton");
  connect(button, &QPushButton::clicked, &cancel, &QDialog::reject);
  (new QVBoxLayout(&cancel))->addWidget(button);
  cancel.show();

  // linkOk is captured by reference and never changes, so the status line keeps normal colours
  // during the reading.
  bool linkOk = true;
  WholeLogHost host([&](const std::string& text) { SetStatus(QString::fromStdString(text), linkOk); },
                    cancel);
  // Records are added as they arrive, with the system code the poller has read so far. polled is
  // false, so they never sound.
  const int rc = poller_->ReadWholeLog(host, [&](const EventRecord& record) {
    AddEventRecord(record, false, poller_->State().systemCodeRead);
  });
  cancel.hide();
  // Every way out ends here: the poller has cleared the flag and closed the port.
  const PollState state = poller_->State();
  // A negative writeIndex leaves the field unchanged. Otherwise it shows as "writeIndex:
  // eventIndex", for example "12: 7".
  if (state.writeIndex >= 0)
    position_->setText(QStringLiteral("%1: %2").arg(state.writeIndex).arg(state.eventIndex));
  readingAll_ = false;
  exchange_->setEnabled(true);
  // readAll_ comes back only if the exchange is still off.
  readAll_->setEnabled(!exchange_->isChecked());
  return rc;
}

bool CEventPage::eventFilter(QObject* watched, QEvent* event) {
  // Only a close of the main window during a full reading is stopped. Ignoring the event keeps the
  // window open, and returning true stops further handling.
  if (watched == mainWindow_ && event->type() == QEvent::Close && readingAll_) {
    event->ignore();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void CEventPage::SizeColumns() {
  const int w = list_->viewport()->width();
  // The width is zero or less before the view is laid out, and nothing is set then.
  if (w <= 0) return;
  // The widths are fractions of the viewport: for w = 800 they come to 100, 360, 80, 57, 88 and
  // 88, and the stretched last section fills the rest.
  const int widths[kEventColumns] = {w / 8, 45 * w / 100, w / 10, w / 14, w / 9, w / 9};
  for (int c = 0; c < kEventColumns; ++c) list_->setColumnWidth(c, widths[c]);
}

void CEventPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  SizeColumns();
}

void CEventPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  SizeColumns();
}

}  // namespace norvane
