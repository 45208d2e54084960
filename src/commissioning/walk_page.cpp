/*
 * Shows the walk test as a tree of devices grouped by kind and keeps it current from the event
 * page's poll snapshots. SyncWithSystem carries over or replaces the walk, the link-quality tables
 * and the file store whenever the record or its file changes; Rebuild makes one row per device,
 * and RefreshRows fills the result cells, colours, counter and status line from walk_.
 * TakeSnapshot applies each snapshot's log records and quality block to walk_, then saves and
 * refreshes only when something changed. The info label doubles as a flag: a red style sheet marks
 * a problem text that the routine status line does not overwrite.
 */
#include "commissioning/walk_page.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>

#include "commissioning/walk_act.h"
#include "editor/editor_context.h"
#include "events/event_page.h"
#include "shell/main_dialog.h"
#include "shell/report_dialog.h"
#include "storage/file_commands.h"

namespace norvane {

namespace {

// Used both as the window title and as the caption of the page's message boxes.
constexpr const char* kCaption = "Пуско-наладка";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Green for tested, yellow for tested with a remark; untested yields an invalid colour, which the
// caller turns into the default brush.
QColor StateColour(WalkState s) {
  switch (s) {
    case WalkState::kTested:
      return QColor(214, 242, 214);
    case WalkState::kTestedWithRemark:
      return QColor(255, 238, 170);
    case WalkState::kNotTested:
      break;
  }
  return QColor();
}

// The bands of the signal-level chart, lightened for a cell's background.
QColor BandColour(int band) {
  // Only bands 0 to 3 have a colour; any other value, such as the -1 passed for a device without a
  // result, yields an invalid colour and the cell keeps its state colour.
  switch (band) {
    case 0:
      return QColor(255, 160, 160);
    case 1:
      return QColor(255, 200, 140);
    case 2:
      return QColor(255, 250, 150);
    case 3:
      return QColor(190, 250, 170);
    default:
      return QColor();
  }
}

// kSystem, and any value not listed, falls through to the last title.
const char* GroupTitle(WalkGroup g) {
  switch (g) {
    case WalkGroup::kLocal:
      return "Устройства";
    case WalkGroup::kGlobal:
      return "Глобальные устройства (их копии в расширителях сообщают за них)";
    case WalkGroup::kSystem:
      break;
  }
  return "Системные устройства (обходом не проверяются)";
}

}  // namespace

CWalkTestPage::CWalkTestPage(CMainDialog* mainWindow, QWidget* parent)
    : QWidget(parent), main_(mainWindow), now_([] { return static_cast<std::int64_t>(std::time(nullptr)); }) {
  setObjectName("walkTestPage");
  setWindowTitle(QString::fromUtf8(kCaption));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  start_ = new QPushButton(QStringLiteral("Начать проверку"), this);
  start_->setObjectName("walkStartButton");
  reset_ = new QPushButton(QStringLiteral("Сбросить проверку"), this);
  reset_->setObjectName("walkResetButton");
  untestedOnly_ = new QCheckBox(QStringLiteral("только непроверенные"), this);
  untestedOnly_->setObjectName("walkUntestedOnly");
  count_ = new QLabel(this);
  count_->setObjectName("walkCount");
  QFont bold = count_->font();
  bold.setBold(true);
  count_->setFont(bold);
  act_ = new QPushButton(QStringLiteral("Акт пуско-наладки…"), this);
  act_->setObjectName("walkActButton");
  bar->addWidget(start_);
  bar->addWidget(reset_);
  bar->addSpacing(12);
  bar->addWidget(untestedOnly_);
  bar->addSpacing(12);
  bar->addWidget(count_);
  bar->addStretch(1);
  bar->addWidget(act_);
  layout->addLayout(bar);
  info_ = new QLabel(this);
  info_->setObjectName("walkInfo");
  info_->setWordWrap(true);
  layout->addWidget(info_);

  list_ = new QTreeWidget(this);
  list_->setObjectName("walkList");
  list_->setColumnCount(kWalkColumns);
  list_->setHeaderLabels({QStringLiteral("Устройство"), QStringLiteral("Расширитель"),
                          QStringLiteral("Адрес"), QStringLiteral("Раздел"), QStringLiteral("Комментарий"),
                          QStringLiteral("Сработка"), QStringLiteral("Вскрытие"), QStringLiteral("Связь"),
                          QStringLiteral("Питание"), QStringLiteral("Состояние")});
  list_->setRootIsDecorated(true);
  list_->setUniformRowHeights(true);
  list_->setAlternatingRowColors(false);
  list_->header()->setStretchLastSection(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(list_, 1);

  connect(start_, &QPushButton::clicked, this, &CWalkTestPage::OnStart);
  connect(reset_, &QPushButton::clicked, this, &CWalkTestPage::OnReset);
  connect(act_, &QPushButton::clicked, this, &CWalkTestPage::OnAct);
  // The filter only hides rows, so toggling it needs no rebuild.
  connect(untestedOnly_, &QCheckBox::toggled, this, [this] { ApplyFilter(); });

  // Results arrive only through this signal; without an event page the walk never advances.
  if (main_ && main_->EventPage())
    connect(main_->EventPage(), &CEventPage::Polled, this, &CWalkTestPage::TakeSnapshot);
  // Every record change resyncs, but only kReplaced counts as another system in place; an edit or
  // a new name keeps the walk.
  if (main_)
    connect(&main_->Notifier(), &RecordNotifier::recordChanged, this,
            [this](int change) { SyncWithSystem(change == static_cast<int>(RecordChange::kReplaced)); });
  resize(1000, 560);
  // The first sync loads the walk of the file already open.
  SyncWithSystem(true);
}

void CWalkTestPage::SyncWithSystem(bool replaced) {
  if (main_ == nullptr) return;
  const std::string path = main_->Files().currentPath();
  // Neither an empty path nor the path of a new, unsaved system has a walk file.
  const bool hasFile = path != kNewSystemPath && !path.empty();
  // The walk follows a new path only when it has started and the system code still matches, e.g.
  // "Сохранить как" of the same system writes it beside the new file; with another code the next
  // branch drops it. The new store starts with its refused-file flag clear.
  if (path != path_ && !replaced && walk_.Started() && walk_.systemCode == main_->System().systemCode.get()) {
    // The same system under another name: the walk goes with it.
    path_ = path;
    store_ = hasFile ? WalkFileStore(WalkFilePath(path)) : WalkFileStore();
    Save();
  } else if (path != path_ || replaced) {
    // The old walk and the levels read for it are dropped before the new file's walk is loaded;
    // with no file, or kNoFile, the walk stays empty.
    path_ = path;
    walk_ = WalkTest{};
    tables_ = LinkQualityTables{};
    store_ = hasFile ? WalkFileStore(WalkFilePath(path)) : WalkFileStore();
    ShowInfo(QString(), false);
    if (hasFile) {
      std::string error;
      // A refused file leaves walk_ empty and is reported both in red on the page and in a message
      // box.
      if (store_.Load(main_->System().systemCode.get(), walk_, &error) == WalkReadResult::kRefused) {
        const std::string text =
            "Проверка из файла " + store_.Path().filename().string() + " не загружена: " + error + ".";
        ShowInfo(Q(text), true);
        main_->Messages().Show(text, kCaption, MessageIcon::Error);
      }
    }
  }
  // Runs in every branch, also for an edit of the same file, since the device list may have
  // changed.
  Rebuild();
}

void CWalkTestPage::ShowInfo(const QString& text, bool problem) {
  // The red style sheet is the problem marker that RefreshRows checks before writing its status
  // line; an empty text hides the label.
  info_->setText(text);
  info_->setStyleSheet(problem ? QStringLiteral("color: rgb(180, 0, 0);") : QString());
  info_->setVisible(!text.isEmpty());
}

void CWalkTestPage::Rebuild() {
  // devices_ and rows_ stay parallel: rows_[i] is the row of devices_[i].
  devices_ = main_ ? WalkDevices(main_->System()) : std::vector<WalkDevice>{};
  list_->clear();
  rows_.assign(devices_.size(), nullptr);
  // Group headers are made on first use and indexed by the group's value, so they appear in the
  // order of their first device, and a group without devices has no header.
  QTreeWidgetItem* groups[3] = {nullptr, nullptr, nullptr};
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const WalkDevice& d = devices_[i];
    const int g = static_cast<int>(d.group);
    if (groups[g] == nullptr) {
      groups[g] = new QTreeWidgetItem(list_);
      groups[g]->setText(0, QString::fromUtf8(GroupTitle(d.group)));
      groups[g]->setFirstColumnSpanned(true);
      QFont f = groups[g]->font(0);
      f.setBold(true);
      groups[g]->setFont(0, f);
      groups[g]->setFlags(Qt::ItemIsEnabled);
    }
    auto* row = new QTreeWidgetItem(groups[g]);
    row->setText(kWalkColDevice, Q(d.name));
    row->setText(kWalkColExpander, Q(d.expanderName));
    row->setText(kWalkColAddress, Q(d.place));
    // System devices get no partition.
    row->setText(kWalkColPartition, d.group == WalkGroup::kSystem ? QString() : QString::number(d.partition));
    row->setText(kWalkColComment, Q(d.comment));
    rows_[i] = row;
  }
  list_->expandAll();
  RefreshRows();
}

void CWalkTestPage::RefreshRows() {
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const WalkDevice& d = devices_[i];
    QTreeWidgetItem* row = rows_[i];
    // System devices show only a state text; their result cells and colours stay blank.
    if (d.group == WalkGroup::kSystem) {
      row->setText(kWalkColState, QStringLiteral("не проверяется"));
      continue;
    }
    // Before the start every device is looked up as having no result, so it shows as not tested.
    const WalkResult* r = walk_.Started() ? walk_.Find(d.expander, d.address) : nullptr;
    const WalkState s = WalkStateOf(r);
    row->setText(kWalkColTrigger, Q(WalkTriggerText(r)));
    row->setText(kWalkColTamper, Q(WalkTamperText(r)));
    row->setText(kWalkColLink, Q(WalkLinkText(r)));
    row->setText(kWalkColPower, Q(WalkPowerText(r)));
    row->setText(kWalkColState, Q(WalkStateText(r)));
    row->setData(kWalkColState, Qt::UserRole, static_cast<int>(s));
    const QColor colour = StateColour(s);
    for (int c = 0; c < kWalkColumns; ++c)
      row->setBackground(c, colour.isValid() ? QBrush(colour) : QBrush());
    // The link cell's state colour is then replaced by the colour of the weakest level's band;
    // without a result the band is -1 and the state colour stays.
    const QColor band = BandColour(r ? LevelBand(r->weakestLevel) : -1);
    if (band.isValid()) row->setBackground(kWalkColLink, band);
  }
  // The cells grow during the walk; the last column takes the rest.
  for (int c = 0; c < kWalkColumns - 1; ++c) list_->resizeColumnToContents(c);
  const WalkCount count = CountWalk(walk_, devices_);
  count_->setText(Q(WalkCountText(count)));
  // Written only while no problem text shows, so a save or load error stays until OnStart, OnReset
  // or a resync clears it.
  if (walk_.Started() && info_->styleSheet().isEmpty()) {
    QString text = QStringLiteral("Проверка начата %1").arg(Q(WalkTimeText(walk_.startedAt)));
    if (count.remarks > 0) text += QStringLiteral("; с замечаниями: %1").arg(count.remarks);
    if (!store_.Attached()) text += QStringLiteral("; система не сохранена в файл — проверка не сохраняется");
    ShowInfo(text, false);
  } else if (!walk_.Started() && info_->styleSheet().isEmpty()) {
    ShowInfo(QStringLiteral("Проверка не начата: нажмите «Начать проверку» и обойдите объект."), false);
  }
  ApplyFilter();
  UpdateButtons();
}

void CWalkTestPage::ApplyFilter() {
  const bool onlyUntested = untestedOnly_->isChecked();
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const WalkDevice& d = devices_[i];
    // System devices count as tested, so the filter hides them too; a group whose rows are all
    // hidden is hidden with them.
    const bool tested = d.group == WalkGroup::kSystem ||
                        WalkStateOf(walk_.Find(d.expander, d.address)) != WalkState::kNotTested;
    rows_[i]->setHidden(onlyUntested && tested);
  }
  for (int g = 0; g < list_->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = list_->topLevelItem(g);
    bool any = false;
    for (int k = 0; k < group->childCount(); ++k) any = any || !group->child(k)->isHidden();
    group->setHidden(!any);
  }
}

void CWalkTestPage::UpdateButtons() {
  // A running walk can only be reset, a walk not started can only be started.
  start_->setEnabled(!walk_.Started());
  reset_->setEnabled(walk_.Started());
}

QString CWalkTestPage::CountText() const { return count_->text(); }

void CWalkTestPage::TakeSnapshot(const PollSnapshot& snapshot) {
  if (!walk_.Started() || main_ == nullptr) return;
  // If the current file changed since the last sync, the walk is carried over or replaced before
  // this snapshot is applied to it.
  if (main_->Files().currentPath() != path_) SyncWithSystem(false);
  const SystemConfig& sys = main_->System();
  const std::int64_t now = now_();
  bool changed = false;
  bool firstTest = false;
  for (const EventRecord& record : snapshot.records) {
    // Every record is applied; the flags are ORed so one change or one first test anywhere in the
    // cycle counts.
    const WalkChange c = ApplyWalkEvent(walk_, sys, record, now);
    changed = changed || c.changed;
    firstTest = firstTest || c.firstTest;
  }
  // The quality block is read into tables_, which accumulate since the start, and only then
  // applied; a level change moves lastAt forward, never back.
  if (!snapshot.qualityBlock.empty() &&
      ReadLinkQualityBlock(tables_, snapshot.state, snapshot.qualityBlock) &&
      ApplyWalkLevels(walk_, sys, tables_)) {
    changed = true;
    walk_.lastAt = std::max(walk_.lastAt, now);
  }
  if (!changed) return;
  // One sound per snapshot however many first tests it holds; the hook replaces the beep, and
  // sounds_ counts either way.
  if (firstTest) {
    ++sounds_;
    if (sound_) {
      sound_();
    } else {
      QApplication::beep();
    }
  }
  // Only a changed walk is written, so idle cycles cause no file writes.
  Save();
  RefreshRows();
}

void CWalkTestPage::Save() {
  // Without a file the walk lives in memory only; RefreshRows says so in the status line.
  if (!store_.Attached()) return;
  std::string error;
  if (!store_.Save(walk_, &error))
    ShowInfo(QStringLiteral("Файл проверки не записан: %1").arg(Q(error)), true);
}

void CWalkTestPage::OnStart() {
  if (main_ == nullptr || walk_.Started()) return;
  // tables_ is cleared so levels read before the start do not count, and the info text is cleared
  // so the status line can show again.
  StartWalk(walk_, main_->System(), now_());
  tables_ = LinkQualityTables{};
  ShowInfo(QString(), false);
  Save();
  RefreshRows();
}

void CWalkTestPage::OnReset() {
  if (main_ == nullptr || !walk_.Started()) return;
  if (main_->Messages().Show("Сбросить проверку? Все её результаты будут удалены.", kCaption,
                             MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes)
    return;
  // Remove succeeds and leaves the file in place when it was refused; a failure to delete shows in
  // red while the walk in memory is already cleared.
  walk_ = WalkTest{};
  tables_ = LinkQualityTables{};
  std::string error;
  if (!store_.Remove(&error))
    ShowInfo(QStringLiteral("Файл проверки не удалён: %1").arg(Q(error)), true);
  else
    ShowInfo(QString(), false);
  RefreshRows();
}

std::string CWalkTestPage::ActHtml(const std::string& installer, const std::string& customer) const {
  WalkActInfo info;
  info.fileName = std::filesystem::path(path_).filename().string();
  info.installer = installer;
  info.customer = customer;
  const std::int64_t now = now_();
  // The span ends at the later of now and the last change, so a clock set back never ends it
  // before the last result; without a started walk it ends now.
  info.endedAt = walk_.Started() ? std::max(now, walk_.lastAt) : now;
  // The date is the first ten characters of the time text of now.
  info.date = WalkTimeText(now).substr(0, 10);
  return WalkActHtml(main_->System(), walk_, info);
}

void CWalkTestPage::OnAct() {
  if (main_ == nullptr) return;
  QDialog names(this);
  names.setObjectName("walkActDialog");
  names.setWindowTitle(QStringLiteral("Акт пуско-наладки"));
  auto* form = new QFormLayout(&names);
  // The names from the last act prefill the fields and are kept trimmed for the next one.
  auto* installer = new QLineEdit(Q(installer_), &names);
  installer->setObjectName("walkInstaller");
  auto* customer = new QLineEdit(Q(customer_), &names);
  customer->setObjectName("walkCustomer");
  installer->setMinimumWidth(280);
  form->addRow(QStringLiteral("Монтажник:"), installer);
  form->addRow(QStringLiteral("Заказчик:"), customer);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &names);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &names, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &names, &QDialog::reject);
  if (names.exec() != QDialog::Accepted) return;
  installer_ = installer->text().trimmed().toStdString();
  customer_ = customer->text().trimmed().toStdString();
  const std::string html = ActHtml(installer_, customer_);
  // The hook takes the HTML in place of the preview dialog.
  if (showAct_) {
    showAct_(html);
    return;
  }
  QTextDocument document;
  document.setHtml(Q(html));
  QPrintPreviewDialog preview(this);
  preview.setObjectName("walkActPreview");
  preview.setWindowTitle(QStringLiteral("Акт пуско-наладки"));
  // Each repaint prints the whole document to the preview's printer.
  connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
          [&document](QPrinter* printer) { document.print(printer); });
  // The save actions are added only if the preview has a toolbar; they capture html by reference,
  // which holds because the modal preview.exec() returns before html goes out of scope.
  if (QToolBar* toolBar = preview.findChild<QToolBar*>()) {
    toolBar->addSeparator();
    QAction* pdf = toolBar->addAction(QStringLiteral("Сохранить как PDF…"));
    connect(pdf, &QAction::triggered, &preview, [this, &html] { SaveReportAsPdf(*main_, html); });
    QAction* htmlAction = toolBar->addAction(QStringLiteral("Сохранить как HTML…"));
    connect(htmlAction, &QAction::triggered, &preview, [this, &html] { SaveReportAsHtml(*main_, html); });
  }
  preview.exec();
}

}  // namespace norvane
