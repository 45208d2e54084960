/*
 * Draws the partition state page and turns user actions on it into operation requests. Poll
 * snapshots from the event page update the raw block, the computed state, the groups and the
 * contact level. A 100 ms timer, doing work only while the page is visible, syncs the group boxes,
 * recomputes the hover from the cursor and repaints both canvases. Each StateCanvas maps pixels to
 * a StateItem through Hit. That item drives the hover panel and tooltip, the context menu of
 * partition commands, and the device state dialog on double click. Every command goes through the
 * main window's RunRequest.
 */
#include "state/control_page.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "editor/editor_context.h"
#include "events/event_page.h"
#include "shell/main_dialog.h"
#include "state/device_state_dialog.h"
#include "storage/settings.h"

namespace norvane {
namespace {

constexpr int kTickMs = 100;
// Squares are kSquare wide in columns kColumnStep apart from kColumnX, so column j spans x 70 +
// 20j to 84 + 20j and the 5-pixel gaps hit nothing; local rows start at y 50, 18 apart.
constexpr int kColumnX = 70;
constexpr int kColumnStep = 20;
constexpr int kSquare = 15;
constexpr int kGlobalSquareY = 40;
constexpr int kLocalRowY = 50;
constexpr int kLocalRowStep = 18;

QColor ToColor(Rgb c) { return QColor(c.r, c.g, c.b); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// One of the two group boxes with the squares drawn into it; positions are
// in the box's own pixels.
class StateCanvas : public QGroupBox {
 public:
  StateCanvas(const QString& title, bool global, CControlPage* page)
      : QGroupBox(title, page), global_(global), page_(page) {
    // Mouse tracking delivers moves without a pressed button, so the hover follows the bare
    // cursor.
    setMouseTracking(true);
  }

  // The column test rejects gaps and columns from 16 on: x 113 is column 2 at offset 3, inside,
  // while x 127 is column 2 at offset 17 and hits nothing.
  StateItem Hit(QPoint p) const {
    StateItem item;
    const int column = (p.x() - kColumnX) / kColumnStep;
    const bool inColumn = p.x() >= kColumnX && column < 16 && (p.x() - kColumnX) % kColumnStep < kSquare;
    const SystemConfig& sys = *page_->system_;
    if (global_) {
      // A global square counts only when its bit is set in the in-use word; item.partition becomes
      // the 1-based global number.
      if (inColumn && p.y() >= kGlobalSquareY && p.y() < kGlobalSquareY + kSquare &&
          ((page_->state_.global[kWordInUse] >> column) & 1)) {
        item.kind = StateItem::Global;
        item.partition = column + 1;
      }
      return item;
    }
    if (p.y() < kLocalRowY) return item;
    // Rows are indexed by expander number, so an absent expander leaves an empty row. The
    // remainder test rejects the gap between rows: y 88 is row 2 at offset 2, while y 84 is row 1
    // at offset 16 and hits nothing.
    const int n = (p.y() - kLocalRowY) / kLocalRowStep;
    if (n >= kExpanderCount || !sys.expander(n).present() || (p.y() - kLocalRowY) % kLocalRowStep >= kSquare)
      return item;
    // Rows cut off by the box height are neither hit nor drawn, matching the same test in
    // paintEvent.
    if (kLocalRowY + kLocalRowStep * n + kSquare > height()) return item;
    // The label strip left of x 60 selects the expander itself; a local square also needs
    // LocalShown.
    if (p.x() < 60) {
      item.kind = StateItem::Expander;
      item.expander = n;
    } else if (inColumn && page_->LocalShown(n, column)) {
      item.kind = StateItem::Local;
      item.expander = n;
      item.partition = column;
    }
    return item;
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QGroupBox::paintEvent(event);
    QPainter painter(this);
    const ComputedState& s = page_->state_;
    const SystemConfig& sys = *page_->system_;
    // An unknown state is painted in the NoDevices colour with a question mark over it.
    auto square = [&](int x, int y, StateClass cls, bool known) {
      painter.fillRect(x, y, kSquare, kSquare, ToColor(ClassColour(known ? cls : StateClass::NoDevices)));
      painter.setPen(Qt::black);
      painter.drawRect(x, y, kSquare - 1, kSquare - 1);
      if (!known) painter.drawText(QRect(x, y, kSquare, kSquare), Qt::AlignCenter, QStringLiteral("?"));
    };
    if (global_) {
      // With no global partition in use, the global box stays empty, without even its header.
      if (s.global[kWordInUse] == 0) return;
      painter.drawText(4, 20 + 12, QStringLiteral("ГЛОБ."));
      for (int g = 0; g < kGlobalPartitions; ++g) {
        const int x = kColumnX + kColumnStep * g;
        painter.drawText(QRect(x - 2, 20, kColumnStep, 16), Qt::AlignLeft, QString::number(g + 1));
        if ((s.global[kWordInUse] >> g) & 1)
          square(x, kGlobalSquareY, ClassOf(s.global, g, true), (s.globalKnown >> g) & 1);
      }
      return;
    }
    for (int j = 0; j < kLocalPartitions; ++j)
      painter.drawText(QRect(kColumnX + kColumnStep * j - 2, kLocalRowY - 18, kColumnStep, 16), Qt::AlignLeft,
                       QString::number(j + 1));
    for (int n = 0; n < kExpanderCount; ++n) {
      if (!sys.expander(n).present()) continue;
      const int top = kLocalRowY + kLocalRowStep * n;
      if (top + kSquare > height()) continue;
      const ExpanderLabel label = ExpanderLabelOf(s.status[n]);
      const QRect labelRect(0, top - 2, 60, 20);
      // The label background turns red or orange only when the expander's state is known.
      if (label != ExpanderLabel::Normal && ((s.known >> n) & 1))
        painter.fillRect(labelRect, label == ExpanderLabel::Red ? QColor(255, 0, 0) : QColor(255, 153, 0));
      painter.setPen(Qt::black);
      painter.drawText(labelRect.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("РР %1").arg(n));
      for (int j = 0; j < kLocalPartitions; ++j) {
        const bool shown = page_->LocalShown(n, j);
        // Hidden squares are passed as known, so they get no question mark.
        square(kColumnX + kColumnStep * j, top, ClassOf(s.local[n], j, shown),
               !shown || ((s.known >> n) & 1));
      }
    }
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    page_->SetHover(Hit(event->position().toPoint()));
    QGroupBox::mouseMoveEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    page_->SetHover({});
    QGroupBox::leaveEvent(event);
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    // MenuFor gives nullptr for items without commands, so nothing opens; a shown menu is deleted
    // once exec returns.
    if (QMenu* menu = page_->MenuFor(Hit(event->pos()), this)) {
      menu->exec(event->globalPos());
      menu->deleteLater();
    }
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    page_->OpenDeviceState(Hit(event->position().toPoint()));
  }

 private:
  bool global_;
  CControlPage* page_;
};

CControlPage::CControlPage(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent)
    : QWidget(parent), system_(system), mainWindow_(mainWindow) {
  setObjectName("CControlPage");
  // Starts from the partition state recorded in the system, so the squares show something before
  // any snapshot arrives.
  state_ = RecordedPartitionState(*system_, 0);

  auto* outer = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  outer->addLayout(left, 1);
  globalCanvas_ = new StateCanvas(QStringLiteral("Глобальные разделы"), true, this);
  globalCanvas_->setObjectName("globalPartitions");
  // The width fits 16 columns, 70 + 20·16 + 10 = 400 pixels; the local box's height fits 16 rows,
  // 50 + 18·16 + 4 = 342.
  globalCanvas_->setMinimumSize(kColumnX + kColumnStep * 16 + 10, 64);
  localCanvas_ = new StateCanvas(QStringLiteral("Локальные разделы расширителей"), false, this);
  localCanvas_->setObjectName("localPartitions");
  localCanvas_->setMinimumSize(kColumnX + kColumnStep * 16 + 10, kLocalRowY + kLocalRowStep * 16 + 4);
  globalBox_ = globalCanvas_;
  localBox_ = localCanvas_;
  left->addWidget(globalCanvas_);
  left->addWidget(localCanvas_, 1);

  auto* right = new QVBoxLayout;
  outer->addLayout(right);
  auto* panelBox = new QGroupBox(this);
  auto* panel = new QGridLayout(panelBox);
  for (int i = 0; i < 8; ++i) {
    panelLabels_[i] = new QLabel(panelBox);
    panelValues_[i] = new QLabel(panelBox);
    panelValues_[i]->setObjectName(QStringLiteral("panelValue%1").arg(i));
    panelValues_[i]->setMinimumWidth(50);
    panel->addWidget(panelLabels_[i], i, 0);
    panel->addWidget(panelValues_[i], i, 1);
  }
  line_ = new QLabel(panelBox);
  line_->setObjectName("panelLine");
  panel->addWidget(line_, 8, 0, 1, 2);
  right->addWidget(panelBox);

  auto* legend = new QGroupBox(QString::fromUtf8(kLegendTitle), this);
  auto* legendLayout = new QGridLayout(legend);
  int row = 0;
  for (const LegendEntry& e : kLegend) {
    auto* swatch = new QLabel(legend);
    swatch->setFixedSize(kSquare, kSquare);
    swatch->setAutoFillBackground(true);
    QPalette p = swatch->palette();
    p.setColor(QPalette::Window, ToColor(e.colour));
    swatch->setPalette(p);
    legendLayout->addWidget(swatch, row, 0);
    legendLayout->addWidget(new QLabel(QString::fromUtf8(e.text), legend), row, 1);
    ++row;
  }
  right->addWidget(legend);

  auto* groupsBox = new QGroupBox(QStringLiteral("Группы исполнительных устройств"), this);
  auto* groups = new QHBoxLayout(groupsBox);
  allGroups_ = new QLabel(QStringLiteral("Вкл."), groupsBox);
  allGroups_->setObjectName("allGroupsLabel");
  allGroups_->setToolTip(QStringLiteral("Двойной щелчок: включить или выключить все группы"));
  // A label has no double-click signal, so eventFilter catches the double click instead.
  allGroups_->installEventFilter(this);
  groups->addWidget(allGroups_);
  for (int g = 1; g <= 8; ++g) {
    auto* box = new QCheckBox(QStringLiteral(" %1 ").arg(g), groupsBox);
    box->setObjectName(QStringLiteral("group%1").arg(g));
    box->setToolTip(QStringLiteral("Включить или выключить группу исполнительных устройств %1").arg(g));
    groupBoxes_[g - 1] = box;
    // Only a click of the user sends a command; the timer's setChecked does not emit clicked.
    connect(box, &QCheckBox::clicked, this, [this, g](bool on) { OnGroupClicked(g, on); });
    groups->addWidget(box);
  }
  right->addWidget(groupsBox);

  contact_ = new QLabel(this);
  contact_->setObjectName("contactField");
  contact_->setAutoFillBackground(true);
  contact_->setFrameShape(QFrame::Panel);
  right->addWidget(contact_);
  right->addStretch(1);

  // The empty panel and the current groups are shown at once, before the first tick.
  panel_ = EmptyPanel();
  ShowPanel();
  UpdateGroups();

  timer_ = new QTimer(this);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, &CControlPage::OnTick);
  timer_->start();

  // Without a main window or event page, no snapshots arrive and the page keeps the recorded
  // state.
  if (mainWindow_ && mainWindow_->EventPage())
    connect(mainWindow_->EventPage(), &CEventPage::Polled, this, &CControlPage::OnPolled);
}

void CControlPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Ticks while hidden do nothing, so one tick on show brings the page up to date at once.
  OnTick();
}

bool CControlPage::ShowEmptyPartitions() const {
  return mainWindow_ && mainWindow_->Settings().showEmptyPartitions();
}

bool CControlPage::LocalShown(int n, int j) const {
  // A local square is drawn in its state colour if its bit is set in that expander's in-use word,
  // or always when the settings ask to show empty partitions.
  return ((state_.local[n][kWordInUse] >> j) & 1) || ShowEmptyPartitions();
}

void CControlPage::OnPolled(const PollSnapshot& snapshot) {
  // Groups and contact level are taken from every snapshot, whether or not the state block was
  // applied.
  groups_ = snapshot.state.actuatorGroups;
  currentLevel_ = snapshot.state.currentLevel;
  // Without contact the squares keep their last state.
  if (ApplyStateBlock(raw_, snapshot.stateBlock, snapshot.state.connectedExpander)) {
    state_ = ComputePartitionState(*system_, raw_);
    StorePartitionState(*system_, state_);
  } else {
    // Word 0 (in use) follows the configuration also between cycles.
    for (int n = 0; n < kExpanderCount; ++n)
      state_.local[n][kWordInUse] = system_->partitionUse[n].words[0].get();
  }
}

void CControlPage::OnTick() {
  if (!isVisible()) return;
  UpdateGroups();
  // Hover tracking from the cursor, as the user moves over the boxes.
  for (StateCanvas* canvas : {globalCanvas_, localCanvas_}) {
    const QPoint p = canvas->mapFromGlobal(QCursor::pos());
    // Only a canvas containing the cursor sets the hover; when the cursor is off both, the last
    // hover stays until leaveEvent clears it.
    if (canvas->rect().contains(p)) SetHover(canvas->Hit(p));
  }
  globalCanvas_->update();
  localCanvas_->update();
}

void CControlPage::UpdateGroups() {
  // kNoLevel means no contact: group boxes are then never red, and the contact field turns red
  // with white text.
  const bool contact = currentLevel_ != kNoLevel;
  for (int g = 0; g < 8; ++g) {
    QCheckBox* box = groupBoxes_[g];
    const bool on = (groups_ >> g) & 1;
    // An off group is shown white on red only while there is contact.
    if (box->isChecked() != on) box->setChecked(on);
    box->setStyleSheet(!on && contact ? QStringLiteral("QCheckBox { color: white; background: red; }")
                                      : QString());
  }
  contact_->setText(Q(ContactText(currentLevel_)));
  // The contact field starts from the page's palette each time, so it reverts to normal colours
  // when contact returns.
  QPalette p = palette();
  if (!contact) {
    p.setColor(QPalette::Window, Qt::red);
    p.setColor(QPalette::WindowText, Qt::white);
  }
  contact_->setPalette(p);
}

StateItem CControlPage::ItemAt(const QWidget* canvas, QPoint position) const {
  if (canvas == globalCanvas_) return globalCanvas_->Hit(position);
  if (canvas == localCanvas_) return localCanvas_->Hit(position);
  return {};
}

void CControlPage::SetHover(const StateItem& item) {
  // The panel is rebuilt on every call, even for the same item, so it follows new poll values each
  // tick.
  const bool changed = !(item == hover_);
  hover_ = item;
  switch (item.kind) {
    case StateItem::Local:
      panel_ = LocalPartitionPanel(*system_, state_, item.expander, item.partition);
      break;
    case StateItem::Global:
      panel_ = GlobalPartitionPanel(state_, item.partition);
      break;
    case StateItem::Expander:
      panel_ = ExpanderPanel(state_, raw_.bypassMask, item.expander);
      break;
    case StateItem::None:
      panel_ = EmptyPanel();
      break;
  }
  ShowPanel();
  // The tooltip text changes only when the item under the cursor does.
  if (!changed) return;
  if (item.kind == StateItem::Local) {
    tooltip_ = LocalPartitionTooltip(*system_, item.expander, item.partition);
  } else if (item.kind == StateItem::Global) {
    tooltip_ = GlobalPartitionTooltip(*system_, item.partition);
  } else {
    tooltip_ = {};
  }
  if (tooltip_.title.empty()) {
    QToolTip::hideText();
  } else {
    // Title and text are HTML-escaped before the markup is added, newlines become line breaks, and
    // the tip stays up to 10 seconds.
    QToolTip::showText(QCursor::pos(),
                       "<b>" + Q(tooltip_.title).toHtmlEscaped() + "</b>" +
                           Q(tooltip_.text).toHtmlEscaped().replace('\n', "<br>"),
                       this, {}, 10000);
  }
}

void CControlPage::ShowPanel() {
  for (int i = 0; i < 8; ++i) {
    panelLabels_[i]->setText(Q(panel_.labels[i]));
    panelValues_[i]->setText(Q(panel_.values[i]));
  }
  line_->setText(Q(panel_.line));
}

QMenu* CControlPage::MenuFor(const StateItem& item, QWidget* parent) {
  const bool global = item.kind == StateItem::Global;
  // Only partition squares have a menu; expander labels, empty spots and local partitions that
  // LocalCommandsAllowed refuses get nullptr.
  if (!global && item.kind != StateItem::Local) return nullptr;
  if (item.kind == StateItem::Local && !LocalCommandsAllowed(*system_, item.expander)) return nullptr;
  auto* menu = new QMenu(parent);
  menu->setObjectName("partitionMenu");
  // The menu text uses 1-based numbers: a global item already holds one, while a local column
  // 0..15 is raised by one.
  const int number = global ? item.partition : item.partition + 1;
  for (int command : {kCommandArm, kCommandDisarm, kCommandResetPartition}) {
    QAction* action = menu->addAction(Q(PartitionMenuText(command, global, number, item.expander)));
    // The lambda copies item and command, so each action keeps its own target after the hover
    // moves on.
    connect(action, &QAction::triggered, this, [this, item, command, global] {
      if (global) {
        RunGlobalCommand(item.partition, command);
      } else {
        RunLocalCommand(item.expander, item.partition, command);
      }
    });
  }
  return menu;
}

WindowResult CControlPage::RunRequest(OperationRequest& request) {
  // Without a main window, every command ends as Cancel without running.
  if (!mainWindow_) return WindowResult::Cancel;
  return mainWindow_->RunRequest(request);
}

DetectorControlOutcome CControlPage::ControlDetector(int n, int a, int command) {
  // The dialog's parent is the main window when there is one, else this page.
  const DetectorControlOutcome outcome = norvane::ControlDetector(
      *system_, n, a, command, mainWindow_ ? static_cast<QWidget*>(mainWindow_) : this,
      [this](OperationRequest& r) { return RunRequest(r); });
  // A new sensitivity is in the slot: the title and the configuration page's views follow.
  if (outcome == DetectorControlOutcome::Changed && mainWindow_) {
    mainWindow_->RecordChanged();
    mainWindow_->Notifier().Notify(RecordChange::kOperation);
  }
  return outcome;
}

WindowResult CControlPage::RunGlobalCommand(int g, int command) {
  OperationRequest r = MakeGlobalPartitionCommand(system_, g, command);
  return RunRequest(r);
}

WindowResult CControlPage::RunLocalCommand(int n, int j, int command) {
  OperationRequest r = MakeLocalPartitionCommand(system_, n, j, command);
  return RunRequest(r);
}

void CControlPage::OnGroupClicked(int g, bool on) {
  // Group g (1..8) maps to one bit: group 3 sends mask 0x04.
  OperationRequest r = MakeGroupCommand(system_, 1 << (g - 1), on);
  RunRequest(r);
}

void CControlPage::OnAllGroupsDoubleClicked() {
  // All groups follow the first box: it is flipped here and its new state is sent with mask 255
  // for all eight. The next tick sets every box to the polled groups.
  QCheckBox* first = groupBoxes_[0];
  first->setChecked(!first->isChecked());
  OperationRequest r = MakeGroupCommand(system_, 255, first->isChecked());
  RunRequest(r);
}

bool CControlPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == allGroups_ && event->type() == QEvent::MouseButtonDblClick) {
    OnAllGroupsDoubleClicked();
    // Returning true consumes the double click, so it does not reach the label.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void CControlPage::OpenDeviceState(const StateItem& item) {
  DeviceStateTarget target;
  if (item.kind == StateItem::Local) {
    // Only a partition in use has devices to show.
    if (!((state_.local[item.expander][kWordInUse] >> item.partition) & 1)) return;
    target.expander = item.expander;
    target.partition = item.partition;
    target.globalNumber = GlobalPartitionOf(*system_, item.expander, item.partition);
  } else if (item.kind == StateItem::Global) {
    target.globalMode = true;
    // A global item already holds its 1-based global number.
    target.globalNumber = item.partition;
  } else {
    return;
  }
  CPartitionState dialog(system_, target, this);
  dialog.exec();
}

}  // namespace norvane
