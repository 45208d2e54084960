/*
 * Builds the configuration page: the network tree over a summary on the left and the child-device
 * table on the right, all showing *context_.system. The tree's current item decides what
 * BuildDeviceList shows. Each edit ends in Edited, which reaches RebuildTree directly or through
 * the notifier's recordChanged. RebuildTree rebuilds the list, and RebuildList refreshes the
 * summary. Context menus store a command, an expander and an address in each action;
 * RunMenuCommand dispatches on them after the menu closes. Hardware operations go through Run and
 * the context's request callbacks, each followed by a rebuild.
 */
#include "editor/config_page.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>

#include "editor/device_list_model.h"
#include "editor/device_sheet.h"
#include "editor/expander_sheet.h"
#include "editor/network_tree_model.h"
#include "editor/system_device_sheet.h"
#include "editor/system_sheet.h"
#include "model/catalogue.h"
#include "model/device_list.h"
#include "model/summary.h"
#include "model/system_model.h"
#include "model/topology.h"
#include "ops/device_plan.h"
#include "ops/operation_titles.h"
#include "storage/file_commands.h"

namespace norvane {

namespace {

// The three states that OnHeaderClicked keeps per column in arrow_: no arrow, up and down.
constexpr int kSortNone = 0;
constexpr int kSortUp = 1;
constexpr int kSortDown = 2;

// What an action of a context menu runs on.
QVariant ActionData(int command, int n, int device) { return QVariantList{command, n, device}; }

}  // namespace

CConfig::CConfig(EditorContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("CConfig");

  treeModel_ = new NetworkTreeModel(this);
  tree_ = new QTreeView(this);
  tree_->setObjectName("networkTree");
  tree_->setModel(treeModel_);
  tree_->setHeaderHidden(true);
  // Long labels scroll sideways instead of being cut.
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);
  tree_->setRootIsDecorated(true);
  tree_->setIconSize(QSize(16, 16));
  tree_->setUniformRowHeights(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setExpandsOnDoubleClick(false);  // a double click in the tree does nothing
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The filter catches Delete in the tree.
  tree_->installEventFilter(this);
  connect(tree_, &QTreeView::customContextMenuRequested, this, &CConfig::OnTreeContextMenu);
  // The user has started working on the system: a new one is no longer untouched.
  connect(tree_, &QTreeView::pressed, this, [this] {
    if (context_.files) context_.files->ClearUntouched();
  });
  // rebuilding_ suppresses this during RebuildTree, which rebuilds the list once itself.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (!rebuilding_) RebuildList();
  });

  // The table shows the proxy, so view rows are proxy rows. SelectRow and SelectedRow find devices
  // by the expander and address roles, never by row number.
  listModel_ = new DeviceListModel(this);
  proxy_ = new DeviceSortProxy(this);
  proxy_->setSourceModel(listModel_);
  list_ = new QTableView(this);
  list_->setObjectName("deviceList");
  list_->setModel(proxy_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setShowGrid(true);
  list_->setWordWrap(false);
  list_->setIconSize(QSize(16, 16));
  // No in-place editing; eventFilter takes Enter and double clicks.
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(20);
  list_->horizontalHeader()->setHighlightSections(false);
  list_->horizontalHeader()->setSectionsClickable(true);
  list_->horizontalHeader()->setSortIndicatorShown(true);
  // Sets only the header indicator; this constructor applies no sort.
  list_->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Keys arrive at the table itself and double clicks at its viewport, so both are filtered.
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);
  connect(list_, &QTableView::customContextMenuRequested, this, &CConfig::OnListContextMenu);
  // The view does not sort on its own; OnHeaderClicked handles clicks with its own arrow states.
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, &CConfig::OnHeaderClicked);

  summary_ = new QPlainTextEdit(this);
  summary_->setObjectName("summary");
  summary_->setReadOnly(true);
  summary_->setLineWrapMode(QPlainTextEdit::NoWrap);
  summaryBox_ = new QGroupBox(this);
  summaryBox_->setObjectName("summaryBox");
  auto* boxLayout = new QVBoxLayout(summaryBox_);
  boxLayout->setContentsMargins(5, 5, 5, 5);
  boxLayout->addWidget(summary_);

  // Left: the tree over the summary (seven tenths to three); right: the list.
  auto* treePane = new QWidget(this);
  auto* treeLayout = new QVBoxLayout(treePane);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  treeLayout->addWidget(new QLabel(QStringLiteral("Топология радиосети"), treePane));
  treeLayout->addWidget(tree_, 1);
  // Neither child can collapse, so neither pane can be dragged down to nothing.
  leftColumn_ = new QSplitter(Qt::Vertical, this);
  leftColumn_->setObjectName("leftColumn");
  leftColumn_->addWidget(treePane);
  leftColumn_->addWidget(summaryBox_);
  leftColumn_->setStretchFactor(0, 7);
  leftColumn_->setStretchFactor(1, 3);
  leftColumn_->setChildrenCollapsible(false);

  auto* listPane = new QWidget(this);
  auto* listLayout = new QVBoxLayout(listPane);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->addWidget(new QLabel(QStringLiteral("Дочерние устройства"), listPane));
  listLayout->addWidget(list_, 1);

  // The tree takes a quarter of the width, the list the rest.
  columns_ = new QSplitter(Qt::Horizontal, this);
  columns_->setObjectName("pageSplitter");
  columns_->addWidget(leftColumn_);
  columns_->addWidget(listPane);
  columns_->setStretchFactor(0, 1);
  columns_->setStretchFactor(1, 3);
  columns_->setChildrenCollapsible(false);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->addWidget(columns_);

  // Without a notifier, Edited rebuilds the tree itself.
  if (context_.notifier)
    connect(context_.notifier, &RecordNotifier::recordChanged, this, &CConfig::OnRecordChanged);

  // Fills the views. 600 is a provisional width until showEvent sizes the columns from the real
  // viewport.
  RebuildTree();
  SetColumnWidths(600);
}

void CConfig::SetColumnWidths(int width) {
  // The proportions 1/3 : 1/4 : 32/100 : 1/6 : 1/6 : 1/3, scaled so that all
  // six columns fit the list's width (the plain fractions add up to 1.57).
  static constexpr int kShares[kDeviceListColumns] = {100, 75, 96, 50, 50, 100};
  // kTotal is 471. For a width of 600 the integer divisions give 127, 95, 122, 63, 63 and 127,
  // which is 597 pixels, so truncation never exceeds the width.
  static constexpr int kTotal = 100 + 75 + 96 + 50 + 50 + 100;
  for (int c = 0; c < kDeviceListColumns; ++c) list_->setColumnWidth(c, width * kShares[c] / kTotal);
}

void CConfig::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The columns take their widths once, from the list as it is first shown.
  if (!columnsSized_ && list_->viewport()->width() > 100) {
    // A width of 100 pixels or less counts as not laid out yet and is tried again on a later show.
    // After the first sizing, later shows leave the widths alone.
    columnsSized_ = true;
    SetColumnWidths(list_->viewport()->width());
  }
}

CConfig::~CConfig() = default;

// True for an index in range whose expander is present; most commands start with this check.
bool CConfig::ValidExpander(int n) const {
  return n >= 0 && n < kExpanderCount && context_.system->expander(n).present();
}

// --- Views ------------------------------------------------------------------------

void CConfig::RebuildTree() {
  // The selected item is found again by its value (the coordinator's item
  // has the value 0; other values name expander and address).
  const QModelIndex current = tree_->currentIndex();
  const bool hadSelection = current.isValid();
  // With no current item the value is unused; 0 only fills the variable.
  const std::uint32_t value = hadSelection ? current.data(NetworkTreeModel::kValueRole).toUInt() : 0;
  {
    // The views' signals stay blocked while they are emptied and refilled; the
    // list is rebuilt once afterwards.
    rebuilding_ = true;
    // Blocks the selection model, so currentChanged does not fire while the model resets.
    const QSignalBlocker blockTree(tree_->selectionModel());
    treeModel_->Reset(BuildNetworkTree(*context_.system));
    tree_->expandAll();
    // An item that no longer exists, such as a removed expander, falls back to item 0.
    QModelIndex again = hadSelection ? treeModel_->IndexOfValue(value) : QModelIndex();
    if (!again.isValid()) again = treeModel_->IndexOfItem(0);
    tree_->selectionModel()->setCurrentIndex(again, QItemSelectionModel::ClearAndSelect);
    rebuilding_ = false;
  }
  // The view missed the blocked selection signals, so it is repainted by hand.
  tree_->viewport()->update();
  // The one list rebuild, for the new current item.
  RebuildList();
}

void CConfig::RebuildList() {
  // Read before the reset, because resetting the model drops the selection.
  const std::pair<int, int> selected = SelectedRow();
  {
    const QSignalBlocker blockList(list_->selectionModel());
    listModel_->Reset(BuildDeviceList(*context_.system, treeModel_->tree(),
                                      NetworkTreeModel::ItemOf(tree_->currentIndex())));
  }
  // The same device again, by identity, wherever the sort has put it; the
  // keyboard focus stays where it is.
  if (selected.first >= 0) SelectRow(selected.first, selected.second);
  UpdateSummary();
}

void CConfig::UpdateSummary() {
  QString text = QString::fromStdString(SummaryText(ComputeSummary(*context_.system)));
  // Carriage returns are dropped. The text is replaced only when it differs, so an unchanged
  // summary keeps its scroll position.
  text.remove(QLatin1Char('\r'));
  if (summary_->toPlainText() != text) summary_->setPlainText(text);
}

void CConfig::ShowSystemProperties() {
  // Each sheet reports whether it changed the record, and only then does Edited run.
  if (OpenSystemSheet(context_).changed) Edited();
}

void CConfig::ShowSystemDeviceProperties(int s) {
  if (OpenSystemDeviceSheet(context_, s).changed) Edited();
}

void CConfig::ShowExpanderProperties(int n) {
  if (!ValidExpander(n)) return;
  if (OpenExpanderSheet(context_, n).changed) Edited();
}

// Can be invalid, which SelectTreeItem ignores.
QModelIndex CConfig::ExpanderItem(int n) const { return treeModel_->IndexOfExpander(n); }

QModelIndex CConfig::TreeItemOfValue(std::uint32_t value) const { return treeModel_->IndexOfValue(value); }

void CConfig::SelectTreeItem(const QModelIndex& index) {
  if (!index.isValid()) return;
  // Moving the current index fires currentChanged, which rebuilds the list for the new item.
  tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

// Scans the proxy rows in their sorted order. When the device is gone it returns false and leaves
// the selection unchanged.
bool CConfig::SelectRow(int n, int address) {
  for (int row = 0; row < proxy_->rowCount(); ++row) {
    const QModelIndex index = proxy_->index(row, 0);
    if (index.data(DeviceListModel::kExpanderRole).toInt() == n &&
        index.data(DeviceListModel::kAddressRole).toInt() == address) {
      list_->selectionModel()->setCurrentIndex(
          index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      list_->scrollTo(index);
      return true;
    }
  }
  return false;
}

// Under single selection this is the only selected row, as (expander, address); (-1, -1) when
// nothing is selected.
std::pair<int, int> CConfig::SelectedRow() const {
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return {-1, -1};
  return {rows.front().data(DeviceListModel::kExpanderRole).toInt(),
          rows.front().data(DeviceListModel::kAddressRole).toInt()};
}

// Clicks flip a column between two arrows. From none or down, it turns up and sorts decreasing;
// from up, it turns down and sorts increasing. So a first click on a fresh column sorts decreasing
// and a second click increasing.
void CConfig::OnHeaderClicked(int column) {
  if (column < 0 || column >= kDeviceListColumns) return;
  // An up arrow turns down and sorts increasing; anything else turns up and
  // sorts decreasing.
  const bool increasing = arrow_[column] == kSortUp;
  if (column != sortColumn_) {
    // Moving to another column clears the old column's arrow, so going back to it starts again
    // with a decreasing sort.
    arrow_[sortColumn_] = kSortNone;
    sortColumn_ = column;
  }
  arrow_[column] = increasing ? kSortDown : kSortUp;
  // The selected device is taken before sorting and found again afterward by identity.
  const std::pair<int, int> selected = SelectedRow();
  proxy_->sort(column, increasing ? Qt::AscendingOrder : Qt::DescendingOrder);
  list_->horizontalHeader()->setSortIndicator(column, increasing ? Qt::AscendingOrder : Qt::DescendingOrder);
  if (selected.first >= 0) SelectRow(selected.first, selected.second);
}

// The change kind is ignored; any record change rebuilds everything.
void CConfig::OnRecordChanged(int) { RebuildTree(); }

// --- Context menus ------------------------------------------------------------------

QMenu* CConfig::CreateTreeMenu(const QModelIndex& index) {
  // Returns a menu the caller owns, or null for no menu. The unique_ptr frees the menu on the
  // early null returns.
  if (!index.isValid()) return nullptr;
  const SystemConfig& sys = *context_.system;
  // Kind, expander and item value come from the model's roles; for a system device the value holds
  // its slot.
  const auto kind = static_cast<TreeItemKind>(index.data(NetworkTreeModel::kKindRole).toInt());
  const int n = index.data(NetworkTreeModel::kExpanderRole).toInt();
  const std::uint32_t value = index.data(NetworkTreeModel::kValueRole).toUInt();
  auto menu = std::make_unique<QMenu>(this);
  menu->setObjectName("treeMenu");
  // Each action carries {command, target, device} for RunMenuCommand, with device defaulting to 0.
  auto add = [&](QMenu* into, const QString& text, const char* name, int command, int target,
                 int device = 0) {
    QAction* action = into->addAction(text);
    action->setObjectName(name);
    action->setData(ActionData(command, target, device));
    return action;
  };
  // Adding a system device is offered only while a slot is free.
  const bool slotFree = FirstFreeSystemDeviceSlot(sys) >= 0;
  switch (kind) {
    case TreeItemKind::kRoot:
      add(menu.get(), QStringLiteral("Новая система"), "newSystemAction", kNewSystem, -1);
      // With a coordinator present, the root offers system devices; without one, it offers adding
      // the coordinator instead.
      if (sys.expander(0).present()) {
        if (slotFree) {
          menu->addSeparator();
          add(menu.get(), QStringLiteral("Добавить системное устройство"), "addSystemDeviceAction",
              kAddSystemDevice, -1);
        }
      } else {
        add(menu.get(), QStringLiteral("Добавить КР"), "addCoordinatorAction", kAddCoordinator, -1);
      }
      menu->addSeparator();
      add(menu.get(), QStringLiteral("Собрать все свойства сети"), "collectNetworkAction", kCollectNetwork,
          -1);
      menu->addSeparator();
      {
        // The service commands on the connected expander.
        QMenu* service = menu->addMenu(QStringLiteral("Сервис"));
        service->setObjectName("serviceMenu");
        add(service, QStringLiteral("Чтение/запись памяти расширителя"), "memoryToolAction", kMemoryTool, -1);
        add(service, QStringLiteral("Дамп памяти расширителя в файл"), "memoryDumpAction", kMemoryDump, -1);
      }
      menu->addSeparator();
      add(menu.get(), QStringLiteral("Свойства"), "systemPropertiesAction", kSystemProperties, -1);
      break;
    case TreeItemKind::kSystemDevice: {
      // The slot travels in the target field, so RunMenuCommand reads it as n.
      const int slot = ItemValueSystemDeviceSlot(value);
      add(menu.get(), QStringLiteral("Запрограммировать устройство"), "programSystemDeviceAction",
          kProgramSystemDevice, slot);
      menu->addSeparator();
      add(menu.get(), QStringLiteral("Удалить устройство"), "deleteSystemDeviceAction", kDeleteSystemDevice,
          slot);
      menu->addSeparator();
      add(menu.get(), QStringLiteral("Свойства"), "systemDevicePropertiesAction", kSystemDeviceProperties,
          slot);
      break;
    }
    case TreeItemKind::kSystemDeviceFolder:
      if (slotFree)
        add(menu.get(), QStringLiteral("Добавить системное устройство"), "addSystemDeviceAction",
            kAddSystemDevice, -1);
      break;
    case TreeItemKind::kCoordinator:
    case TreeItemKind::kExpander:
      // A stale item whose expander is absent gets no menu.
      if (!ValidExpander(n)) return nullptr;
      add(menu.get(), QStringLiteral("Добавить расширитель"), "addExpanderAction", kAddExpander, n);
      add(menu.get(), QStringLiteral("Добавить дочернее устройство"), "addChildDevicesAction",
          kAddChildDevices, n);
      add(menu.get(), QStringLiteral("Запрограммировать расширитель"), "programExpanderAction",
          kProgramExpander, n);
      add(menu.get(), QStringLiteral("Считать свойства расширителя"), "readExpanderBackAction",
          kReadExpanderBack, n);
      // Offered only when the context provides the comparison callback, which RunMenuCommand
      // checks again.
      if (context_.compareWithNetwork)
        add(menu.get(), QStringLiteral("Сравнить с сетью…"), "compareNetworkAction", kCompareWithNetwork, n);
      menu->addSeparator();
      add(menu.get(), QStringLiteral("Вернуть расширитель к заводским настройкам (очистить)"),
          "clearExpanderAction", kClearExpander, n);
      add(menu.get(), QStringLiteral("Удалить расширитель из системы"), "deleteExpanderAction",
          kDeleteExpander, n);
      // Restart is offered for expander 0 only.
      if (n == 0)
        add(menu.get(), QStringLiteral("Перезапустить расширитель"), "restartExpanderAction",
            kRestartExpander, n);
      menu->addSeparator();
      add(menu.get(), QStringLiteral("Свойства"), "expanderPropertiesAction", kExpanderProperties, n);
      break;
    case TreeItemKind::kPlaceholder:
      // An address that belongs to no present expander: nothing to act on.
      return nullptr;
  }
  return menu.release();
}

QMenu* CConfig::CreateListMenu() {
  // The menu follows the selected row, not the click point.
  const auto [n, a] = SelectedRow();
  if (!ValidExpander(n) || a < 0 || a >= kSlotsPerExpander) return nullptr;
  const SystemConfig& sys = *context_.system;
  auto menu = std::make_unique<QMenu>(this);
  menu->setObjectName("listMenu");
  auto add = [&](QMenu* into, const QString& text, const char* name, int command) {
    QAction* action = into->addAction(text);
    action->setObjectName(name);
    action->setData(ActionData(command, n, a));
    return action;
  };
  // Address 0 is the expander's own row. It gets the expander commands, using the row variants of
  // program, read-back and delete.
  if (a == 0) {
    add(menu.get(), QStringLiteral("Запрограммировать расширитель"), "programExpanderAction",
        kProgramRowExpander);
    add(menu.get(), QStringLiteral("Считать свойства расширителя"), "readExpanderBackAction",
        kReadRowExpanderBack);
    menu->addSeparator();
    add(menu.get(), QStringLiteral("Вернуть расширитель к заводским настройкам (очистить)"),
        "clearExpanderAction", kClearExpander);
    add(menu.get(), QStringLiteral("Удалить расширитель из системы"), "deleteExpanderAction",
        kDeleteRowExpander);
    if (n == 0)
      add(menu.get(), QStringLiteral("Перезапустить расширитель"), "restartExpanderAction", kRestartExpander);
    menu->addSeparator();
    add(menu.get(), QStringLiteral("Комментарии"), "commentsAction", kComments);
    add(menu.get(), QStringLiteral("Свойства"), "propertiesAction", kRowProperties);
    return menu.release();
  }
  // Any other address needs a present device.
  if (!sys.slot(n, a).present()) return nullptr;
  const DeviceSlot& slot = sys.slot(n, a);
  // A global copy on an expander other than 0 gets only the delete items, and no comments or
  // properties.
  const bool copy = n != 0 && IsGlobalCopy(sys, n, a);
  QMenu* local = menu->addMenu(QStringLiteral("Программирование локальное (RS232)"));
  local->setObjectName("localMenu");
  if (!copy) {
    add(local, QStringLiteral("Запрограммировать дочернее устройство"), "programDeviceAction",
        kProgramDeviceLocally);
    // Reinitialisation is not offered while the slot's radio mark is pending.
    if (!slot.radioPending())
      add(local, QStringLiteral("Реинициализировать дочернее устройство"), "reinitDeviceAction",
          kReinitDeviceLocally);
  }
  local->addSeparator();
  add(local, QStringLiteral("Удалить дочернее устройство"), "deleteDeviceAction", kDeleteDeviceLocally);
  // Remote programming is offered only on expanders other than 0.
  if (n != 0) {
    QMenu* remote = menu->addMenu(QStringLiteral("Удалённое программирование (через КР)"));
    remote->setObjectName("remoteMenu");
    add(remote, QStringLiteral("Запрограммировать дочернее устройство"), "programDeviceRemotelyAction",
        kProgramDeviceRemotely);
    if (!copy && !slot.radioPending())
      add(remote, QStringLiteral("Реинициализировать дочернее устройство"), "reinitDeviceRemotelyAction",
          kReinitDeviceRemotely);
    remote->addSeparator();
    add(remote, QStringLiteral("Удалить дочернее устройство"), "deleteDeviceRemotelyAction",
        kDeleteDeviceRemotely);
  }
  if (copy) return menu.release();
  const int type = slot.type();
  // Only these types get the control submenu. The expander must also be programmed and the device
  // stored.
  const bool controllable =
      type == 1 || type == 2 || type == 3 || type == 5 || type == 7 || type == 11 || type == 13;
  if (controllable && sys.expander(n).programmed() && slot.stored()) {
    menu->addSeparator();
    QMenu* control = menu->addMenu(QStringLiteral("Удалённое управление"));
    control->setObjectName("controlMenu");
    add(control, QStringLiteral("Включить зелёный индикатор"), "greenIndicatorAction", kGreenIndicator);
    add(control, QStringLiteral("Включить красный индикатор"), "redIndicatorAction", kRedIndicator);
    add(control, QStringLiteral("Выключить индикацию"), "indicationOffAction", kIndicationOff);
    // Sensitivity is offered for types 1, 2 and 7 only.
    if (type == 1 || type == 2 || type == 7) {
      control->addSeparator();
      add(control, QStringLiteral("Изменить чувствительность"), "sensitivityAction", kChangeSensitivity);
    }
    // Bypass needs the expander's bit set in bypassManual and is not offered for types 11 and 13.
    if (sys.bypassManual.bit(static_cast<unsigned>(n)) && type != 11 && type != 13) {
      QMenu* bypass = menu->addMenu(QStringLiteral("Режим обхода (Bypass)"));
      bypass->setObjectName("bypassMenu");
      add(bypass, QStringLiteral("Игнорировать адрес"), "bypassIgnoreAction", kBypassIgnore);
      add(bypass, QStringLiteral("Включить адрес"), "bypassIncludeAction", kBypassInclude);
      add(bypass, QStringLiteral("Включить всё"), "bypassIncludeAllAction", kBypassIncludeAll);
    }
  }
  menu->addSeparator();
  add(menu.get(), QStringLiteral("Комментарии"), "commentsAction", kComments);
  menu->addSeparator();
  add(menu.get(), QStringLiteral("Свойства"), "propertiesAction", kRowProperties);
  return menu.release();
}

void CConfig::RunMenuCommand(const QAction* action) {
  if (action == nullptr) return;
  const QVariantList data = action->data().toList();
  // Actions without the three-part data do nothing, and neither does a null action from a
  // dismissed menu.
  if (data.size() != 3) return;
  const int command = data[0].toInt();
  const int n = data[1].toInt();
  const int a = data[2].toInt();
  switch (command) {
    case kAddCoordinator:
      AddCoordinator();
      break;
    case kSystemProperties:
      ShowSystemProperties();
      break;
    case kAddExpander:
      AddExpander(n);
      break;
    case kExpanderProperties:
      ShowExpanderProperties(n);
      break;
    case kSystemDeviceProperties:
      ShowSystemDeviceProperties(n);
      break;
    case kAddChildDevices:
      AddChildDevices(n);
      break;
    case kNewSystem:
      if (context_.newSystem) context_.newSystem();
      break;
    case kRowProperties:
      RowProperties(n, a);
      break;
    case kProgramRowExpander:
    case kProgramExpander:
      ProgramExpander(n);
      break;
    case kProgramDeviceLocally:
      ProgramDevice(n, a, false, false);
      break;
    case kReinitDeviceLocally:
      ProgramDevice(n, a, false, true);
      break;
    case kProgramDeviceRemotely:
      ProgramDevice(n, a, true, false);
      break;
    case kReinitDeviceRemotely:
      ProgramDevice(n, a, true, true);
      break;
    case kDeleteRowExpander:
    case kDeleteExpander:
      RemoveExpander(n);
      break;
    case kDeleteDeviceLocally:
      RemoveChildDevice(n, a);
      break;
    case kDeleteDeviceRemotely:
      RemoveChildDeviceRemotely(n, a);
      break;
    case kClearExpander:
      ClearExpander(n);
      break;
    case kRestartExpander:
      RestartExpander(n);
      break;
    case kComments:
      EditComment(n, a);
      break;
    case kGreenIndicator:
    case kRedIndicator:
    case kIndicationOff:
    case kChangeSensitivity:
      // The four control commands pass their offset from kGreenIndicator to the callback.
      if (ValidExpander(n) && context_.controlDetector)
        context_.controlDetector(n, a, command - kGreenIndicator);
      break;
    case kReadExpanderBack:
    case kReadRowExpanderBack:
      ReadExpanderBack(n);
      break;
    case kCollectNetwork:
      CollectNetwork();
      break;
    case kCompareWithNetwork:
      if (ValidExpander(n) && context_.compareWithNetwork) context_.compareWithNetwork(n);
      break;
    case kBypassIgnore:
      // Ignore passes 0 and include passes 1; include-all uses address 0 with 1.
      Bypass(n, a, 0);
      break;
    case kBypassInclude:
      Bypass(n, a, 1);
      break;
    case kBypassIncludeAll:
      Bypass(n, 0, 1);
      break;
    case kAddSystemDevice:
      AddSystemDevice();
      break;
    case kDeleteSystemDevice:
      // For system devices, n holds the slot.
      RemoveSystemDevice(n);
      break;
    case kProgramSystemDevice:
      ProgramSystemDevice(n);
      break;
    case kMemoryTool:
      if (context_.memoryTool) context_.memoryTool();
      break;
    case kMemoryDump:
      if (context_.memoryDump) context_.memoryDump();
      break;
    default:
      break;
  }
}

void CConfig::OnTreeContextMenu(const QPoint& pos) {
  // Any right click in the tree counts as work on the system, even one off an item.
  if (context_.files) context_.files->ClearUntouched();
  const QModelIndex index = tree_->indexAt(pos);
  // Only over an item; the item is selected first and the list follows.
  if (!index.isValid() || !tree_->visualRect(index).contains(pos)) return;
  SelectTreeItem(index);
  // Owned here, so the menu is deleted after exec returns.
  std::unique_ptr<QMenu> menu(CreateTreeMenu(index));
  if (!menu) return;
  // The command runs after the menu has closed (it may open a modal window).
  const QAction* chosen = menu->exec(tree_->viewport()->mapToGlobal(pos));
  RunMenuCommand(chosen);
}

void CConfig::OnListContextMenu(const QPoint& pos) {
  std::unique_ptr<QMenu> menu(CreateListMenu());
  if (!menu) return;
  const QAction* chosen = menu->exec(list_->viewport()->mapToGlobal(pos));
  RunMenuCommand(chosen);
}

// --- Mouse and keyboard ------------------------------------------------------------

bool CConfig::eventFilter(QObject* watched, QEvent* event) {
  // Delete, Return and Enter are consumed, so the views never see them. Enter on the list is
  // consumed even when nothing is selected.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == tree_ && key->key() == Qt::Key_Delete) {
      OnTreeDelete();
      return true;
    }
    if (watched == list_ && key->key() == Qt::Key_Delete) {
      OnListDelete();
      return true;
    }
    if (watched == list_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      const auto [n, a] = SelectedRow();
      if (n >= 0) RowProperties(n, a);
      return true;
    }
  }
  // The double click is consumed here, so the table's own handling never runs.
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    OnListDoubleClicked(static_cast<QMouseEvent*>(event)->position().toPoint());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void CConfig::OnTreeDelete() {
  // Ignored while the page is hidden.
  if (!isVisible()) return;
  const QModelIndex index = tree_->currentIndex();
  if (!index.isValid()) return;
  const auto kind = static_cast<TreeItemKind>(index.data(NetworkTreeModel::kKindRole).toInt());
  // Coordinator and expander items remove that expander, and system device items their slot; other
  // kinds ignore Delete.
  if (kind == TreeItemKind::kCoordinator || kind == TreeItemKind::kExpander) {
    RemoveExpander(index.data(NetworkTreeModel::kExpanderRole).toInt());
  } else if (kind == TreeItemKind::kSystemDevice) {
    RemoveSystemDevice(ItemValueSystemDeviceSlot(index.data(NetworkTreeModel::kValueRole).toUInt()));
  }
}

void CConfig::OnListDelete() {
  if (!isVisible()) return;
  const auto [n, a] = SelectedRow();
  if (!ValidExpander(n)) return;
  // Address 0 is the expander's row, so Delete there removes the whole expander.
  if (a == 0) {
    RemoveExpander(n);
  } else {
    RemoveChildDevice(n, a);
  }
}

void CConfig::OnListDoubleClicked(const QPoint& pos) {
  // The view's own hit test finds the row and the column under the pointer.
  const QModelIndex index = list_->indexAt(pos);
  if (!index.isValid()) return;
  // Selects the row first, so the selection matches what gets opened.
  list_->selectionModel()->setCurrentIndex(index,
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const int n = index.data(DeviceListModel::kExpanderRole).toInt();
  const int a = index.data(DeviceListModel::kAddressRole).toInt();
  // The comment column opens the comment editor, and every other column opens the properties.
  if (index.column() == kColComment) {
    EditComment(n, a);
  } else {
    RowProperties(n, a);
  }
}

void CConfig::RowProperties(int n, int a) {
  if (!ValidExpander(n)) return;
  // Address 0 opens the expander's sheet.
  if (a == 0) {
    ShowExpanderProperties(n);
    return;
  }
  // A global copy has no sheet of its own.
  if (n != 0 && IsGlobalCopy(*context_.system, n, a)) return;
  if (OpenDeviceSheet(context_, n, a).changed) Edited();
}

// --- Operations --------------------------------------------------------------------

WindowResult CConfig::Run(int kind, int n, int device, int parameter, bool quiet) {
  // Without the request callbacks nothing runs, and the result counts as Cancel.
  if (!context_.makeRequest || !context_.runRequest) return WindowResult::Cancel;
  OperationRequest request = context_.makeRequest(kind, n, device, "");
  request.parameter = parameter;
  request.quiet = quiet;
  // The title is derived from the finished request, so it is set after the parameter and the quiet
  // flag.
  request.title = OperationTitle(request);
  return context_.runRequest(request);
}

void CConfig::ProgramExpander(int n) {
  if (!ValidExpander(n)) return;
  // Expanders other than 0 must pass the programming order check, which shows its own message.
  if (n != 0 && CheckProgrammingOrder(*context_.system, n, *context_.messages) != kTopologyOk) return;
  // The tree is rebuilt after the operation whatever its result.
  Run(kOpProgram, n, 0);
  RebuildTree();
}

void CConfig::ReadExpanderBack(int n) {
  // An address that belongs to no present expander is not read.
  if (!ValidExpander(n)) return;
  Run(kOpReadBack, n, 0);
  RebuildTree();
}

void CConfig::ClearExpander(int n) {
  if (!ValidExpander(n)) return;
  Run(kOpClear, n, 0);
  RebuildTree();
}

void CConfig::RestartExpander(int n) {
  if (!ValidExpander(n)) return;
  Run(kOpRestart, n, 0);
  RebuildTree();
}

void CConfig::ProgramDevice(int n, int a, bool remote, bool newSearch) {
  if (!ValidExpander(n) || a < 1 || a >= kSlotsPerExpander) return;
  SystemConfig& sys = *context_.system;
  if (!sys.slot(n, a).present()) return;
  const DeviceProgrammingPlan plan = PlanDeviceProgramming(sys, n, a, {remote, newSearch});
  if (!plan.ok()) {
    if (!plan.error.empty()) context_.messages->Show(plan.error, "Ошибка", MessageIcon::Error);
    return;
  }
  // A new radio search sets the pending mark for this run only; a global
  // copy goes out with its mark cleared.
  const bool pendingBefore = BeginDeviceProgramming(sys, n, a, plan);
  Run(plan.kind, n, a);
  // The mark saved before the run goes back to EndDeviceProgramming, which runs whatever Run
  // returned.
  EndDeviceProgramming(sys, n, a, plan, pendingBefore);
  RebuildTree();
}

void CConfig::Bypass(int n, int a, int parameter) {
  if (!ValidExpander(n)) return;
  Run(kOpBypass, n, a, parameter);
  RebuildTree();
}

void CConfig::ProgramSystemDevice(int slot) {
  // Needs a slot in range and a present coordinator; the slot does not have to be occupied.
  if (slot < 0 || slot >= kSystemDeviceSlots || !context_.system->expander(0).present()) return;
  Run(kOpProgramSystemDevice, 0, slot);
  RebuildTree();
}

void CConfig::CollectNetwork() {
  SystemConfig& sys = *context_.system;
  // Kept to tell, after the read-back, whether the network belongs to this system.
  const std::uint16_t code = sys.systemCode.get();
  const bool coordinatorWasPresent = sys.expander(0).present();
  // Marks the coordinator present so it can be read back; a failed read restores the old mark.
  sys.expander(0).setPresent(true);
  // Every read in the collection runs with quiet set.
  if (Run(kOpReadBack, 0, 0, 0, true) != WindowResult::Ok) {
    sys.expander(0).setPresent(coordinatorWasPresent);
    RebuildTree();
    return;
  }
  if (sys.systemCode.get() != code) {
    // A network of another system: its texts are not ours, and the record no
    // longer belongs to the file. It is offered for saving (not untouched).
    std::fill(&sys.comments[0][0], &sys.comments[0][0] + sizeof sys.comments, std::uint8_t{0});
    std::fill(&sys.partitionNames[0][0], &sys.partitionNames[0][0] + sizeof sys.partitionNames,
              std::uint8_t{0});
    std::fill(&sys.userNames[0][0], &sys.userNames[0][0] + sizeof sys.userNames, std::uint8_t{0});
    if (context_.files) context_.files->DetachCollectedSystem();
  }
  RebuildTree();
  // Presence is tested after the coordinator's read-back and the rebuild. The loop stops at the
  // first read that does not end Ok, without the success message.
  for (int n = 1; n < kExpanderCount; ++n) {
    if (!sys.expander(n).present()) continue;
    const WindowResult result = Run(kOpReadBack, n, 0, 0, true);
    RebuildTree();
    if (result != WindowResult::Ok) return;
  }
  context_.messages->Show("Считывание свойств сети выполнено успешно!", kSuccessCaption,
                          MessageIcon::Information);
}

}  // namespace norvane
