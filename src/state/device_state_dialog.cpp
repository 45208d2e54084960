/*
 * The Qt side of the device state dialog: CPartitionState shows the tree from BuildDeviceTree and
 * the details of the current item, reading device states through the owner's RunRequest. Refresh
 * is the only path that reads. It runs on first show, on the button, on the single-shot auto timer
 * and when the selection moves to another expander or partition. busy_ keeps reads, rebuilds and
 * commands from re-entering one another, and selected_ carries the chosen item across rebuilds.
 */
#include "state/device_state_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "state/control_page.h"

namespace norvane {
namespace {

constexpr int kDataRole = Qt::UserRole;
constexpr int kMenuRole = Qt::UserRole + 1;  // the item offers the partition commands

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Draws on a 16x16 transparent pixmap: coloured circles for states and a small square for Neutral.
// Own is a light box with the type or model number, plus a dark corner triangle for the global
// form.
QIcon StateIconImage(StateIcon icon, int ownType, bool global) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  auto circle = [&](QColor c) {
    p.setBrush(c);
    p.setPen(Qt::black);
    p.drawEllipse(2, 2, 12, 12);
  };
  switch (icon) {
    case StateIcon::Disarmed:
      circle(QColor(127, 127, 127));
      break;
    case StateIcon::DisarmedViolated:
      circle(QColor(102, 204, 255));
      break;
    case StateIcon::Armed:
      circle(QColor(0, 204, 0));
      break;
    case StateIcon::Orange:
      circle(QColor(255, 153, 0));
      break;
    case StateIcon::Red:
      circle(QColor(255, 0, 0));
      break;
    case StateIcon::Neutral:
      p.setPen(Qt::darkGray);
      p.drawRect(3, 3, 9, 9);
      break;
    case StateIcon::Own:
      p.setBrush(QColor(240, 240, 240));
      p.setPen(Qt::darkGray);
      p.drawRect(1, 1, 13, 13);
      if (ownType >= 0) {
        QFont f = p.font();
        f.setPixelSize(9);
        p.setFont(f);
        p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, QString::number(ownType));
      }
      if (global) {
        // The global form of the type: a dark corner band.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 160));
        p.drawPolygon(QPolygon({QPoint(9, 1), QPoint(15, 1), QPoint(15, 7)}));
      }
      break;
  }
  return QIcon(pixmap);
}

CPartitionState::CPartitionState(SystemConfig* system, const DeviceStateTarget& target, CControlPage* owner,
                                 QWidget* parent)
    : QDialog(parent ? parent : owner), system_(system), target_(target), owner_(owner) {
  setObjectName("CPartitionState");
  setWindowTitle(QStringLiteral("Состояние устройств"));
  // A global number outside 1..kGlobalPartitions becomes 0. Global mode starts with no expander or
  // partition, so nothing is read until a partition is chosen.
  if (target_.globalNumber < 1 || target_.globalNumber > kGlobalPartitions) target_.globalNumber = 0;
  if (target_.globalMode) target_.expander = target_.partition = -1;
  // Data 0 matches no item, so Rebuild falls back to the top item.
  selected_ = target_.globalMode ? (target_.globalNumber ? GlobalRootData(target_.globalNumber) : 0)
                                 : PartitionData(target_.expander, target_.partition);

  auto* layout = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  layout->addLayout(body, 1);
  auto* treeBox = new QGroupBox(QStringLiteral("Состав разделов"), this);
  auto* treeLayout = new QVBoxLayout(treeBox);
  tree_ = new QTreeWidget(treeBox);
  tree_->setObjectName("partitionTree");
  tree_->setHeaderHidden(true);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  treeLayout->addWidget(tree_);
  body->addWidget(treeBox, 1);
  auto* detailsBox = new QGroupBox(QStringLiteral("Состояние устройств"), this);
  auto* detailsLayout = new QVBoxLayout(detailsBox);
  details_ = new QPlainTextEdit(detailsBox);
  details_->setObjectName("deviceDetails");
  details_->setReadOnly(true);
  detailsLayout->addWidget(details_);
  body->addWidget(detailsBox, 1);

  auto* bottom = new QHBoxLayout;
  refresh_ = new QPushButton(QStringLiteral("Обновить"), this);
  refresh_->setObjectName("refreshButton");
  refresh_->setToolTip(QStringLiteral("Запросить состояние устройств сейчас"));
  auto_ = new QCheckBox(QStringLiteral("Автоматически (5 сек)"), this);
  auto_->setObjectName("autoRefresh");
  auto_->setToolTip(QStringLiteral("Запрашивать состояние устройств каждые 5 секунд"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  bottom->addWidget(refresh_);
  bottom->addWidget(auto_);
  bottom->addStretch(1);
  bottom->addWidget(buttons);
  layout->addLayout(bottom);
  resize(640, 420);

  timer_ = new QTimer(this);
  // Single-shot, so the next tick is armed only after a read has finished; Refresh restarts it.
  timer_->setSingleShot(true);
  timer_->setInterval(kAutoRefreshMs);
  connect(timer_, &QTimer::timeout, this, &CPartitionState::OnAutoTick);
  connect(refresh_, &QPushButton::clicked, this, [this] { Refresh(); });
  connect(auto_, &QCheckBox::toggled, this, &CPartitionState::SetAutoRefresh);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
    // Signals fired while Rebuild or Refresh replaces the items are ignored.
    if (!busy_) OnSelectionChanged();
  });
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, &CPartitionState::OnContextMenu);
  Rebuild();
}

void CPartitionState::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show triggers a read.
  if (opened_) return;
  opened_ = true;
  // The first read once the dialog is on screen (its progress window opens above it).
  QTimer::singleShot(0, this, [this] { Refresh(); });
}

bool CPartitionState::ReadStates() {
  // Nothing to read before a partition of a global one is chosen.
  if (target_.expander < 0 || !owner_) return true;
  OperationRequest r = MakeReadExpanderState(system_, target_.expander, target_.partition);
  // Counted before the run, so failed reads count too.
  ++reads_;
  return owner_->RunRequest(r) == WindowResult::Ok;
}

bool CPartitionState::Refresh() {
  // While a read, rebuild or item command is under way, the call returns false without reading.
  if (busy_) return false;
  busy_ = true;
  timer_->stop();
  const bool ok = ReadStates();
  // Runs even after a failed read, so the tree reflects whatever states are stored.
  Rebuild();
  busy_ = false;
  ShowDetails();
  if (!ok && auto_->isChecked()) {
    // One failure ends the automatic refresh: no stack of errors, no logins faster than the unit takes them.
    auto_->setChecked(false);
  } else if (ok && auto_->isChecked()) {
    timer_->start();
  }
  return ok;
}

void CPartitionState::SetAutoRefresh(bool on) {
  // setChecked emits toggled, which calls this method again with the same value; that nested call
  // finds the box matching and only repeats the timer step.
  if (auto_->isChecked() != on) auto_->setChecked(on);  // comes back here through toggled
  if (on) {
    // When busy, the timer is left to Refresh, which starts it at its end if the box is still
    // checked.
    if (!busy_) timer_->start();
  } else {
    timer_->stop();
  }
}

bool CPartitionState::AutoRefresh() const { return auto_->isChecked(); }
bool CPartitionState::AutoRefreshPending() const { return timer_->isActive(); }

void CPartitionState::OnAutoTick() {
  // A tick arriving after the box was cleared does nothing.
  if (auto_->isChecked()) Refresh();
}

void CPartitionState::Rebuild() {
  // Restores the caller's busy state, so Refresh and RunItemCommand stay busy after this nested
  // rebuild.
  const bool wasBusy = busy_;
  busy_ = true;
  tree_->clear();
  const DeviceTreeItem root = BuildDeviceTree(*system_, deviceStates, target_);
  QTreeWidgetItem* toSelect = nullptr;
  std::function<QTreeWidgetItem*(const DeviceTreeItem&)> make = [&](const DeviceTreeItem& item) {
    auto* w = new QTreeWidgetItem(QStringList{Q(item.text)});
    w->setData(0, kDataRole, static_cast<uint>(item.data));
    w->setData(0, kMenuRole, item.hasMenu);
    w->setIcon(0, StateIconImage(item.icon, item.deviceType, item.globalIcon));
    if (item.greyed) w->setForeground(0, QBrush(Qt::gray));
    // The first item in tree order whose data equals selected_ wins. An input item shares its data
    // with the device item of the same slot and partition.
    if (item.data != 0 && item.data == selected_ && !toSelect) toSelect = w;
    for (const DeviceTreeItem& child : item.children) w->addChild(make(child));
    return w;
  };
  QTreeWidgetItem* top = make(root);
  tree_->addTopLevelItem(top);
  tree_->expandAll();
  // Falls back to the root when no item carries the remembered data.
  if (!toSelect) toSelect = top;
  tree_->setCurrentItem(toSelect);
  tree_->scrollToItem(toSelect);
  busy_ = wasBusy;
}

QString CPartitionState::Details() const { return detailsText_; }

void CPartitionState::ShowDetails() {
  QTreeWidgetItem* item = tree_->currentItem();
  const std::uint32_t data = item ? item->data(0, kDataRole).toUInt() : 0;
  detailsText_ = Q(DeviceDetails(*system_, deviceStates, data));
  // detailsText_ keeps the CRLF breaks for Details(); only the displayed copy uses LF.
  details_->setPlainText(QString(detailsText_).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void CPartitionState::OnSelectionChanged() {
  QTreeWidgetItem* item = tree_->currentItem();
  if (!item) return;
  const std::uint32_t data = item->data(0, kDataRole).toUInt();
  selected_ = data;
  const bool partition = (data & kItemPartition) != 0;
  // A device item counts only while its slot is present; root and expander items never move the
  // target.
  const bool device =
      (data & kItemDevice) != 0 && system_->slot(ItemExpander(data), ItemAddress(data)).present();
  if ((partition || device) &&
      (ItemExpander(data) != target_.expander || ItemPartition(data) != target_.partition)) {
    target_.expander = ItemExpander(data);
    target_.partition = ItemPartition(data);
    // Rebuilding the tree from inside its own signal would delete the item it reports.
    QTimer::singleShot(0, this, [this] { Refresh(); });
    return;
  }
  ShowDetails();
}

bool CPartitionState::Select(std::uint32_t data) {
  // The wildcard with MatchRecursive collects every item. Making the match current goes through
  // OnSelectionChanged.
  QList<QTreeWidgetItem*> all = tree_->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive);
  for (QTreeWidgetItem* item : all) {
    if (item->data(0, kDataRole).toUInt() == data) {
      tree_->setCurrentItem(item);
      return true;
    }
  }
  return false;
}

void CPartitionState::RunItemCommand(std::uint32_t data, int command) {
  if (busy_ || !owner_) return;
  busy_ = true;
  if (data & kItemGlobalRoot) {
    // Bits 8..11 hold the global number minus one, as packed by GlobalRootData.
    owner_->RunGlobalCommand(static_cast<int>((data >> 8) & 15) + 1, command);
  } else if ((data & kItemPartition) && LocalCommandsAllowed(*system_, ItemExpander(data))) {
    owner_->RunLocalCommand(ItemExpander(data), ItemPartition(data), command);
  }
  // Rebuilds from the record and the last read states, without a new read.
  Rebuild();
  busy_ = false;
  ShowDetails();
}

void CPartitionState::OnContextMenu(const QPoint& pos) {
  QTreeWidgetItem* item = tree_->itemAt(pos);
  if (!item) return;
  const std::uint32_t data = item->data(0, kDataRole).toUInt();
  const bool global = (data & kItemGlobalRoot) != 0;
  // The "-" root, device items and the partitions of first-generation units have no menu.
  if (!item->data(0, kMenuRole).toBool()) return;
  // Only global roots and partition items get a menu, whatever the menu flag says.
  if (!global && !(data & kItemPartition)) return;
  QMenu menu(this);
  // One-based number for the texts: g for the root, j + 1 for a partition.
  const int number = global ? static_cast<int>((data >> 8) & 15) + 1 : ItemPartition(data) + 1;
  for (int command : {kCommandArm, kCommandDisarm, kCommandResetPartition}) {
    QAction* action = menu.addAction(Q(PartitionMenuText(command, global, number, ItemExpander(data))));
    connect(action, &QAction::triggered, this, [this, data, command] { RunItemCommand(data, command); });
  }
  menu.exec(tree_->viewport()->mapToGlobal(pos));
}

}  // namespace norvane
