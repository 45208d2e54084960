#pragma once
// Tab 1 "Конфигурирование": the network tree and its commands. The tree is
// rebuilt from the record after every change (never patched); its context
// menu starts the operations on the expanders through the main window's
// progress window. The main window asks it to rebuild after every file
// command, and to open the system properties for a new system.
#include <QWidget>
#include <cstdint>

#include "model/system_config.h"

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace norvane {

class CMainDialog;

class CConfig : public QWidget {
  Q_OBJECT
 public:
  // Data roles of the tree items.
  static constexpr int kValueRole = Qt::UserRole;         // the item value (kind in bits 10-11)
  static constexpr int kExpanderRole = Qt::UserRole + 1;  // expander number, -1 for other items

  CConfig(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent = nullptr);

  // Rebuilds the whole network tree from the record, expands it and
  // refreshes the window title.
  void RebuildTree();
  // Opens the system properties sheet (after "Новая система").
  void ShowSystemProperties();

  QTreeWidget* tree() const { return tree_; }
  // The tree item of expander n, or null.
  QTreeWidgetItem* ExpanderItem(int n) const;

  // Commands of the tree's context menu (the menu identifiers).
  enum MenuCommand { kProgramExpander = 21, kReadExpanderBack = 42 };

  // The context menu of a tree item (null when the item offers nothing); the
  // caller owns it. Each action carries its command and expander.
  QMenu* CreateContextMenu(QTreeWidgetItem* item);
  // Runs the command of an action of that menu.
  void RunMenuCommand(const QAction* action);

  // "Запрограммировать расширитель": the programming order is checked first
  // for an expander other than the coordinator.
  void ProgramExpander(int n);
  // "Считать свойства расширителя".
  void ReadExpanderBack(int n);

 private:
  void OnTreeContextMenu(const QPoint& pos);

  SystemConfig* system_;
  CMainDialog* mainWindow_;
  QTreeWidget* tree_;
};

}  // namespace norvane
