/*
 * Shows the "Качество связи" page: a left list of present expanders, a right list of the selected
 * expander's children and devices with link-quality columns, and a level bar with its panel. Poll
 * snapshots arrive through the event page's Polled signal; TakeSnapshot keeps the poll state and
 * merges the quality block into tables_. A 500 ms timer updates the bar and panel on every tick,
 * refreshes the right-hand values every fourth tick while the page is visible, and writes one RSSI
 * sample per sampling slot. Context menus send the radio-mode commands through the main window and
 * open or clear the RSSI history.
 */
#include "quality/net_page.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "events/event_page.h"
#include "quality/multy_query.h"
#include "quality/rssi_history_window.h"
#include "shell/main_dialog.h"
#include "storage/settings.h"

namespace norvane {

namespace fs = std::filesystem;

namespace {

// With the `% 4` in Tick, the right-hand values refresh every 2 s.
constexpr int kTickMs = 500;

std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct rather than shared static storage.
  localtime_r(&t, &local);
  return local;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

CNetPage::CNetPage(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent)
    : QWidget(parent), system_(system), mainWindow_(mainWindow), now_(LocalNow) {
  setObjectName("CNetPage");

  left_ = new QTreeWidget(this);
  left_->setObjectName("expanderList");
  left_->setRootIsDecorated(false);
  left_->setHeaderLabels({QStringLiteral("Устройство")});
  left_->setColumnWidth(0, 120);
  left_->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* leftBox = new QGroupBox(QStringLiteral("Расширители"), this);
  (new QVBoxLayout(leftBox))->addWidget(left_);

  right_ = new QTreeWidget(this);
  right_->setObjectName("unitList");
  right_->setRootIsDecorated(false);
  right_->setAllColumnsShowFocus(true);
  right_->setSelectionBehavior(QAbstractItemView::SelectRows);
  right_->setContextMenuPolicy(Qt::CustomContextMenu);
  right_->setHeaderLabels({QStringLiteral("Устройство"), QStringLiteral("Адрес"),
                           QStringLiteral("Качество, RSSI"), QStringLiteral("Качество, dB"),
                           QStringLiteral("Оценка"), QStringLiteral("Примечания"),
                           QStringLiteral("Дополнительно"), QStringLiteral("Связь")});
  const int widths[] = {110, 60, 110, 97, 60, 90, 240, 120};
  for (int c = 0; c < 8; ++c) right_->setColumnWidth(c, widths[c]);
  // Lets eventFilter see Enter on the unit list before the list handles it.
  right_->installEventFilter(this);
  auto* rightBox = new QGroupBox(QStringLiteral("Дочерние устройства"), this);
  (new QVBoxLayout(rightBox))->addWidget(right_);

  levelBar_ = new QProgressBar(this);
  levelBar_->setObjectName("levelBar");
  levelBar_->setOrientation(Qt::Vertical);
  levelBar_->setRange(0, 100);
  levelBar_->setTextVisible(false);
  levelText_ = new QLabel(this);
  levelText_->setObjectName("levelText");
  auto* levelBox = new QGroupBox(QStringLiteral("Уровень, RSSI"), this);
  auto* levelLayout = new QHBoxLayout(levelBox);
  levelLayout->addWidget(levelBar_);
  levelLayout->addWidget(levelText_, 1);

  auto* side = new QVBoxLayout;
  side->addWidget(leftBox, 1);
  side->addWidget(levelBox);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(side);
  layout->addWidget(rightBox, 1);

  connect(left_, &QTreeWidget::currentItemChanged, this, [this] { RebuildRight(); });
  connect(left_, &QTreeWidget::customContextMenuRequested, this, &CNetPage::OnLeftMenu);
  connect(right_, &QTreeWidget::customContextMenuRequested, this, &CNetPage::OnRightMenu);
  connect(right_, &QTreeWidget::itemDoubleClicked, this, [this] { OnOk(); });

  // Without a main window or event page no snapshots arrive, and the tables keep their initial
  // zeros.
  if (mainWindow_ && mainWindow_->EventPage())
    connect(mainWindow_->EventPage(), &CEventPage::Polled, this, &CNetPage::TakeSnapshot);

  timer_ = new QTimer(this);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, &CNetPage::Tick);
  timer_->start();
  levelText_->setText(PanelText());
  RefreshLists();
}

fs::path CNetPage::Directory() const {
  // Without a main window this is an empty path, so history files resolve relative to the working
  // directory.
  return mainWindow_ ? mainWindow_->SettingsFile().parent_path() : fs::path();
}

fs::path CNetPage::LogPath() const {
  // Dereferences mainWindow_, so the page needs a main window before any log is used.
  return RssiLogPath(Directory(), mainWindow_->Settings(), system_->systemCode.get());
}

// --- Lists --------------------------------------------------------------------------------

void CNetPage::RefreshLists() {
  // Keeps the current row index; signals are blocked while refilling so RebuildRight runs once at
  // the end instead of on each change.
  const int leftRow = left_->currentItem() ? left_->indexOfTopLevelItem(left_->currentItem()) : 0;
  {
    const QSignalBlocker block(left_);
    left_->clear();
    expanders_.clear();
    for (int n = 0; n < kQualityExpanders; ++n) {
      if (!system_->expander(n).present()) continue;
      // expanders_ maps left rows to expander numbers because absent expanders are skipped: with
      // only 0 and 3 present, row 1 is expander 3.
      expanders_.push_back(n);
      new QTreeWidgetItem(left_, {Q(ExpanderListText(*system_, n))});
    }
    if (left_->topLevelItemCount() > 0)
      left_->setCurrentItem(left_->topLevelItem(std::clamp(leftRow, 0, left_->topLevelItemCount() - 1)));
  }
  RebuildRight();
}

int CNetPage::SelectedExpander() const {
  QTreeWidgetItem* item = left_->currentItem();
  if (!item) return -1;
  const int row = left_->indexOfTopLevelItem(item);
  // -1 when nothing is selected or the row has no entry in expanders_.
  return row >= 0 && row < static_cast<int>(expanders_.size()) ? expanders_[static_cast<std::size_t>(row)]
                                                               : -1;
}

void CNetPage::RebuildRight() {
  // Selection is restored by row index, not by unit, so after switching expanders the same row
  // number stays selected if it exists.
  const int rightRow = right_->currentItem() ? right_->indexOfTopLevelItem(right_->currentItem()) : -1;
  right_->clear();
  const int e = SelectedExpander();
  rows_ = e >= 0 ? BuildNetRows(*system_, e) : std::vector<NetRow>{};
  // Only the name column is filled here; RefreshValues fills the other seven.
  for (const NetRow& row : rows_) new QTreeWidgetItem(right_, {Q(row.name)});
  if (rightRow >= 0 && rightRow < right_->topLevelItemCount())
    right_->setCurrentItem(right_->topLevelItem(rightRow));
  RefreshValues();
}

void CNetPage::RefreshValues() {
  right_->setUpdatesEnabled(false);
  // Bounded by both the item count and rows_, so a mismatch never indexes past either.
  for (int i = 0; i < right_->topLevelItemCount() && i < static_cast<int>(rows_.size()); ++i) {
    const auto texts = NetRowTexts(*system_, tables_, rows_[static_cast<std::size_t>(i)]);
    QTreeWidgetItem* item = right_->topLevelItem(i);
    for (int c = 0; c < 7; ++c) item->setText(c + 1, Q(texts[static_cast<std::size_t>(c)]));
  }
  right_->setUpdatesEnabled(true);
}

void CNetPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A page shown again re-lists the record's current expanders and rows.
  RefreshLists();
}

// --- Poll snapshots and the timer ------------------------------------------------------------

void CNetPage::TakeSnapshot(const PollSnapshot& snapshot) {
  state_ = snapshot.state;
  // An empty quality block leaves tables_ as they were, so the page keeps showing the last values
  // read.
  if (!snapshot.qualityBlock.empty()) ReadLinkQualityBlock(tables_, snapshot.state, snapshot.qualityBlock);
}

QString CNetPage::PanelText() const {
  return Q(LevelPanelText(state_.currentLevel, tables_, averageTraffic_));
}

int CNetPage::LevelBarValue() const { return levelBar_->value(); }

void CNetPage::Tick() {
  const std::uint8_t level = state_.currentLevel;
  // Without contact the bar goes grey at zero and the traffic average is not advanced.
  if (level == kNoLevel) {
    levelBar_->setValue(0);
    levelBar_->setStyleSheet(QStringLiteral("QProgressBar { background-color: rgb(240, 240, 240); }"));
  } else {
    // Maps 0..63 to 0..100 (level 32 gives 50); std::min caps byte values above 63 at 100.
    levelBar_->setValue(std::min(100, level * 100 / 63));
    levelBar_->setStyleSheet(QString());
    averageTraffic_ = NextAverageTraffic(averageTraffic_, tables_.trafficByte * 0.4);
  }
  levelText_->setText(PanelText());
  if (++ticks_ % 4 == 0 && isVisible()) RefreshValues();

  if (!mainWindow_) return;
  const ProgramSettings& settings = mainWindow_->Settings();
  const int slot = SamplingSlot(now_(), settings.rssiPeriod.get());
  // lastSlot_ moves only when a sample is due, with logging on and contact, and before the
  // failed-log check, so a slot skipped for a failed log is still used up.
  if (slot != lastSlot_ && settings.rssiLog() && level != kNoLevel) {
    lastSlot_ = slot;
    RssiSampleInputs in;
    in.currentLevel = level;
    in.systemCodeRead = state_.systemCodeRead;
    in.averageTraffic = averageTraffic_;
    in.logOn = true;
    const std::filesystem::path path = LogPath();
    // A log that could not be made or written is not tried again every
    // period (each try would write 10 MiB on this thread); it is said once.
    if (path == failedLog_) return;
    if (WriteRssiSample(path, *system_, tables_, in) == RssiWrite::kFailed) {
      // The failing path is remembered, so the message shows once per path; a different path, for
      // example another system code, is tried normally.
      failedLog_ = path;
      mainWindow_->Messages().Show("Не удаётся создать или записать log-файл RSSI:\n" + path.string() +
                                       "\nЗначения RSSI в него не записываются.",
                                   "Ошибка", MessageIcon::Error);
    }
  }
}

// --- Commands -------------------------------------------------------------------------------

void CNetPage::RunModeCommand(int kind, bool on) {
  // Both flags go into the mode word, so only the one being changed is altered. Turning exchange
  // on while power control is off sends word 3.
  bool powerOff = tables_.powerControlOff;
  bool exchange = tables_.levelExchangeOn;
  const char* title = nullptr;
  if (kind == kOpModeChange) {
    powerOff = !on;
    title = on ? "Прогресс включения управления мощностью" : "Прогресс выключения управления мощностью";
  } else {
    exchange = on;
    title = on ? "Прогресс включения режима" : "Прогресс выключения режима";
  }
  OperationRequest request = mainWindow_->MakeRequest(kind, 0, ModeWord(powerOff, exchange), title);
  // The flags change only when the operation ran and the unit took the mode;
  // an operation that never started (another one running) changes nothing.
  const WindowResult result = mainWindow_->RunRequest(request);
  if (result == WindowResult::Ok && request.failed == 0) {
    tables_.powerControlOff = powerOff;
    tables_.levelExchangeOn = exchange;
  }
  RefreshValues();
}

void CNetPage::OnLeftMenu(const QPoint& at) {
  // Both submenus act on the whole system, whichever item was clicked.
  QMenu menu(this);
  QMenu* power = menu.addMenu(QStringLiteral("Автоматическое управление мощностью в системе"));
  QMenu* exchange = menu.addMenu(QStringLiteral("Пересылка уровней сигналов между всеми расширителями"));
  connect(power->addAction(QStringLiteral("Включить")), &QAction::triggered, this,
          [this] { RunModeCommand(kOpModeChange, true); });
  connect(power->addAction(QStringLiteral("Выключить")), &QAction::triggered, this,
          [this] { RunModeCommand(kOpModeChange, false); });
  connect(exchange->addAction(QStringLiteral("Включить")), &QAction::triggered, this,
          [this] { RunModeCommand(kOpModeChange2, true); });
  connect(exchange->addAction(QStringLiteral("Выключить")), &QAction::triggered, this,
          [this] { RunModeCommand(kOpModeChange2, false); });
  menu.exec(left_->viewport()->mapToGlobal(at));
}

void CNetPage::OnRightMenu(const QPoint& at) {
  // No history menu while RSSI logging is off or no row is selected.
  if (!mainWindow_->Settings().rssiLog() || !right_->currentItem()) return;
  QMenu menu(this);
  connect(menu.addAction(QStringLiteral("Показать историю для этой системы")), &QAction::triggered, this,
          &CNetPage::ShowHistory);
  menu.addSeparator();
  connect(menu.addAction(QStringLiteral("Очистить историю для этой системы")), &QAction::triggered, this,
          &CNetPage::ClearSystemHistory);
  connect(menu.addAction(QStringLiteral("Очистить историю для всех систем")), &QAction::triggered, this,
          &CNetPage::ClearAllHistory);
  menu.exec(right_->viewport()->mapToGlobal(at));
}

void CNetPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnOk();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool CNetPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == right_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // With logging off, Enter falls through to the list's normal handling.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mainWindow_->Settings().rssiLog()) {
      ShowHistory();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CNetPage::OnOk() {
  ProgramSettings& settings = mainWindow_->Settings();
  // With logging off, the user is asked to switch it on; on Yes the option is saved and a log is
  // created at once, and on No nothing is shown.
  if (!settings.rssiLog()) {
    const MessageAnswer answer = mainWindow_->Messages().Show(
        "Выборка значений RSSI в файл отключена в опциях программы.\nВключить эту опцию?", "Ошибка",
        MessageIcon::Question, MessageButtons::YesNo);
    if (answer != MessageAnswer::Yes) return;
    settings.setRssiLog(true);
    Save(settings, mainWindow_->Messages(), mainWindow_->SettingsFile());
    // Switched on anew: a log that failed before gets another chance.
    failedLog_.clear();
    CreateRssiLog(LogPath());
  }
  ShowHistory();
}

// Returns false, leaving *unit untouched, when no row or no expander is selected or the row has no
// entry in rows_.
bool CNetPage::HistoryUnitOfSelection(HistoryUnit* unit) const {
  QTreeWidgetItem* item = right_->currentItem();
  if (!item || SelectedExpander() < 0) return false;
  const int row = right_->indexOfTopLevelItem(item);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  *unit = HistoryUnitOf(rows_[static_cast<std::size_t>(row)]);
  return true;
}

void CNetPage::ShowHistory() {
  HistoryUnit unit;
  if (!HistoryUnitOfSelection(&unit)) return;
  // When historyOpener_ is set, it replaces the history dialog.
  if (historyOpener_) {
    historyOpener_(unit);
    return;
  }
  CRSSIHistory history(system_, unit, LogPath(), mainWindow_->Settings().rssiPeriod.get(),
                       mainWindow_->Messages(), this);
  history.Run();
}

void CNetPage::ClearSystemHistory() {
  const MessageAnswer answer =
      mainWindow_->Messages().Show("Вы уверены, что хотите очистить файл истории для открытой системы?",
                                   "Подтверждение очистки", MessageIcon::Question, MessageButtons::YesNo);
  if (answer != MessageAnswer::Yes) return;
  std::error_code ec;
  // The error_code overload keeps a missing file or a failed removal silent.
  fs::remove(LogPath(), ec);
}

void CNetPage::ClearAllHistory() {
  // When ask_ is set it answers the questions; otherwise each question shows a CMultyQuery and
  // copies its state back for ClearAllRssiLogs.
  auto ask = ask_ ? ask_ : [this](const std::string& text, MultyQueryState& state) {
    CMultyQuery query(Q(text), this);
    query.exec();
    state = query.State();
  };
  ClearAllRssiLogs(Directory(), ask);
}

}  // namespace norvane
