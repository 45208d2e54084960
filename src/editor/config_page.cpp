#include "editor/config_page.h"

#include <QAction>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "model/network_tree.h"
#include "model/topology.h"
#include "ops/operation.h"
#include "shell/main_dialog.h"

namespace norvane {

namespace {

std::string Formatted(const char* format, int value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A 16 x 16 picture per icon role: a coloured square with a letter.
QIcon RoleIcon(int role) {
  static std::map<int, QIcon> cache;
  if (auto it = cache.find(role); it != cache.end()) return it->second;
  struct Look {
    QColor colour;
    QChar letter;
  };
  Look look{QColor(0x80, 0x80, 0x80), QChar(0x0421)};  // С: the system root and anything else
  switch (role) {
    case kIconCoordinator:
      look = {QColor(0xC0, 0x30, 0x30), QChar(0x041A)};  // К
      break;
    case kIconLodm:
      look = {QColor(0x30, 0x60, 0xC0), QChar(0x041B)};  // Л
      break;
    case kIconGart:
      look = {QColor(0x30, 0x90, 0x40), QChar(0x0413)};  // Г
      break;
    case kIconSystemDeviceFolder:
      look = {QColor(0xD0, 0xA0, 0x20), QChar(0x0423)};  // У
      break;
    case kIconControlPanel:
      look = {QColor(0xE0, 0x70, 0x10), QChar(0x041F)};  // П
      break;
    case kIconGsmModem:
      look = {QColor(0x60, 0x40, 0xA0), QChar('G')};
      break;
    default:
      if (role > kIconSystemDeviceFolder) look = {QColor(0x90, 0x70, 0x30), QChar(0x0423)};
      break;
  }
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(look.colour);
  painter.setPen(look.colour.darker(140));
  painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(look.letter));
  painter.end();
  return cache.emplace(role, QIcon(picture)).first->second;
}

}  // namespace

CConfig::CConfig(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent)
    : QWidget(parent), system_(system), mainWindow_(mainWindow) {
  setObjectName("CConfig");

  tree_ = new QTreeWidget(this);
  tree_->setObjectName("networkTree");
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setIconSize(QSize(16, 16));
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, &CConfig::OnTreeContextMenu);
  // The user has started working on the system: a new one is no longer untouched.
  connect(tree_, &QTreeWidget::itemPressed, this, [this] { mainWindow_->Files().ClearUntouched(); });

  auto* treeColumn = new QVBoxLayout;
  treeColumn->addWidget(new QLabel(QStringLiteral("Топология радиосети"), this));
  treeColumn->addWidget(tree_, 1);

  // The device list comes with the full page; its place is kept.
  auto* listColumn = new QVBoxLayout;
  listColumn->addWidget(new QLabel(QStringLiteral("Дочерние устройства"), this));
  auto* listNote = new QLabel(QStringLiteral("Список дочерних устройств появится здесь."), this);
  listNote->setObjectName("devicesPlaceholder");
  listNote->setAlignment(Qt::AlignCenter);
  listNote->setFrameShape(QFrame::StyledPanel);
  listNote->setEnabled(false);
  listColumn->addWidget(listNote, 1);

  // The tree takes a quarter of the width, the list the rest.
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(treeColumn, 1);
  layout->addLayout(listColumn, 3);

  RebuildTree();
}

void CConfig::RebuildTree() {
  tree_->clear();
  const NetworkTree network = BuildNetworkTree(*system_);
  std::vector<QTreeWidgetItem*> made;
  made.reserve(network.items.size());
  for (const NetworkTreeItem& item : network.items) {
    QTreeWidgetItem* node = item.parent < 0
                                ? new QTreeWidgetItem(tree_)
                                : new QTreeWidgetItem(made.at(static_cast<std::size_t>(item.parent)));
    node->setText(0, QString::fromStdString(item.label));
    node->setIcon(0, RoleIcon(item.icon));
    node->setData(0, kValueRole, static_cast<uint>(item.value));
    node->setData(0, kExpanderRole, item.expander);
    if (item.bold) {
      QFont font = node->font(0);
      font.setBold(true);
      node->setFont(0, font);
    }
    // An expander never programmed is shown dimmed.
    if (item.dimmed) node->setForeground(0, tree_->palette().brush(QPalette::Disabled, QPalette::Text));
    made.push_back(node);
  }
  tree_->expandAll();
  if (mainWindow_) mainWindow_->UpdateTitle();
}

void CConfig::ShowSystemProperties() {}

QTreeWidgetItem* CConfig::ExpanderItem(int n) const {
  for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
    if ((*it)->data(0, kExpanderRole).toInt() == n) return *it;
  }
  return nullptr;
}

QMenu* CConfig::CreateContextMenu(QTreeWidgetItem* item) {
  if (item == nullptr) return nullptr;
  const auto value = item->data(0, kValueRole).toUInt();
  const int n = item->data(0, kExpanderRole).toInt();
  // Expander items only; a placeholder on an expander's path acts on no record.
  if (ItemValueKind(value) != 0 || n < 0 || n >= kExpanderCount || !system_->expander(n).present())
    return nullptr;
  auto* menu = new QMenu(this);
  menu->setObjectName("treeMenu");
  auto add = [&](const QString& text, const char* name, MenuCommand command) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    action->setData(QPoint(command, n));
  };
  add(QStringLiteral("Запрограммировать расширитель"), "programExpanderAction", kProgramExpander);
  add(QStringLiteral("Считать свойства расширителя"), "readExpanderBackAction", kReadExpanderBack);
  return menu;
}

void CConfig::RunMenuCommand(const QAction* action) {
  if (action == nullptr) return;
  const QPoint command = action->data().toPoint();
  switch (command.x()) {
    case kProgramExpander:
      ProgramExpander(command.y());
      break;
    case kReadExpanderBack:
      ReadExpanderBack(command.y());
      break;
    default:
      break;
  }
}

void CConfig::OnTreeContextMenu(const QPoint& pos) {
  QTreeWidgetItem* item = tree_->itemAt(pos);
  if (item == nullptr) return;
  mainWindow_->Files().ClearUntouched();
  tree_->setCurrentItem(item);
  std::unique_ptr<QMenu> menu(CreateContextMenu(item));
  if (!menu) return;
  // The command runs after the menu has closed (it may open a modal window).
  const QAction* chosen = menu->exec(tree_->viewport()->mapToGlobal(pos));
  RunMenuCommand(chosen);
}

void CConfig::ProgramExpander(int n) {
  if (n < 0 || n >= kExpanderCount || !system_->expander(n).present()) return;
  if (n != 0 && CheckProgrammingOrder(*system_, n, mainWindow_->Messages()) != kTopologyOk) return;
  OperationRequest request =
      mainWindow_->MakeRequest(kOpProgram, n, 0, Formatted("Прогресс программирования расширителя %d", n));
  mainWindow_->RunRequest(request);
  RebuildTree();
}

void CConfig::ReadExpanderBack(int n) {
  // An address that belongs to no present expander is not read.
  if (n < 0 || n >= kExpanderCount || !system_->expander(n).present()) return;
  OperationRequest request =
      mainWindow_->MakeRequest(kOpReadBack, n, 0, Formatted("Cчитываем свойства РР %d", n));
  mainWindow_->RunRequest(request);
  RebuildTree();
}

}  // namespace norvane
