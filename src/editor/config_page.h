#pragma once
// Tab 1 "Конфигурирование" (CConfig): the network tree, the summary below it
// and the device list of the selected tree item, with the context menus that
// carry every command of the editor: adding and removing expanders, child
// devices and system devices, comments, and the operations on the hardware.
//
// The views are item models rebuilt from the record after every change (the
// change notifier of the editor context tells the page); nothing is patched.
// The page is given the editor context, never the main window.
#include <QModelIndex>
#include <QWidget>
#include <array>
#include <cstdint>

#include "editor/editor_context.h"
#include "model/network_tree.h"

class QAction;
class QGroupBox;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QTreeView;

namespace norvane {

class DeviceListModel;
class DeviceSortProxy;
class NetworkTreeModel;

class CConfig : public QWidget {
  Q_OBJECT
 public:
  // Command identifiers of the context menus.
  enum MenuCommand {
    kAddCoordinator = 11,
    kSystemProperties = 12,
    kAddExpander = 13,
    kExpanderProperties = 14,
    kAddChildDevices = 16,
    kNewSystem = 17,
    kRowProperties = 18,
    kProgramRowExpander = 19,
    kProgramDeviceLocally = 20,
    kProgramExpander = 21,
    kMemoryDump = 23,
    kDeleteRowExpander = 25,
    kDeleteExpander = 26,
    kDeleteDeviceLocally = 27,
    kClearExpander = 30,
    kRestartExpander = 31,
    kReinitDeviceLocally = 32,
    kProgramDeviceRemotely = 33,
    kDeleteDeviceRemotely = 34,
    kReinitDeviceRemotely = 35,
    kMemoryTool = 36,
    kComments = 37,
    kGreenIndicator = 38,
    kRedIndicator = 39,
    kIndicationOff = 40,
    kChangeSensitivity = 41,
    kReadExpanderBack = 42,
    kReadRowExpanderBack = 43,
    kCollectNetwork = 44,
    kBypassIgnore = 47,
    kBypassInclude = 48,
    kBypassIncludeAll = 49,
    kAddSystemDevice = 50,
    kSystemDeviceProperties = 51,
    kDeleteSystemDevice = 52,
    kProgramSystemDevice = 53,
    kCompareWithNetwork = 60,
  };

  explicit CConfig(EditorContext& context, QWidget* parent = nullptr);
  ~CConfig() override;

  // Rebuilds the tree from the record, expands it, keeps the selected item
  // when it still exists, and rebuilds the list and the summary.
  void RebuildTree();
  // Rebuilds the list for the selected tree item; the selected row is found
  // again by its expander and address and the current sort is applied again.
  void RebuildList();
  // Recomputes the summary text.
  void UpdateSummary();
  // After "Новая система": the system property sheet (comes with the sheets).
  void ShowSystemProperties();
  // The expander property sheet of expander n.
  void ShowExpanderProperties(int n);
  // The sheet of the system device in slot s (0..7), if its kind has one.
  void ShowSystemDeviceProperties(int s);

  QTreeView* tree() const { return tree_; }
  QTableView* list() const { return list_; }
  QPlainTextEdit* summary() const { return summary_; }
  NetworkTreeModel* treeModel() const { return treeModel_; }
  DeviceListModel* listModel() const { return listModel_; }
  DeviceSortProxy* listProxy() const { return proxy_; }

  // The tree item of expander n (invalid when absent).
  QModelIndex ExpanderItem(int n) const;
  // The first tree item with this value (invalid when there is none).
  QModelIndex TreeItemOfValue(std::uint32_t value) const;
  // Selects a tree item (the list follows).
  void SelectTreeItem(const QModelIndex& index);
  // Selects the list row of (expander, address); false when it is not listed.
  bool SelectRow(int n, int address);
  // The selected row's (expander, address), or (-1, -1).
  std::pair<int, int> SelectedRow() const;

  // The context menu of a tree item or of the selected list row (null when
  // it offers nothing); the caller owns it. Actions carry their command and
  // target, so a menu runs on what it was opened for.
  QMenu* CreateTreeMenu(const QModelIndex& index);
  QMenu* CreateListMenu();
  void RunMenuCommand(const QAction* action);

  // The commands (they check their target; absent targets do nothing).
  void ProgramExpander(int n);
  void ReadExpanderBack(int n);
  void ClearExpander(int n);
  void RestartExpander(int n);
  void ProgramDevice(int n, int a, bool remote, bool newSearch);
  void Bypass(int n, int a, int parameter);
  void ProgramSystemDevice(int slot);
  void CollectNetwork();
  void EditComment(int n, int a);
  void AddCoordinator();
  void AddExpander(int parent);
  void AddChildDevices(int n);
  void AddSystemDevice();
  void RemoveExpander(int n);
  void RemoveChildDevice(int n, int a);
  void RemoveChildDeviceRemotely(int n, int a);
  void RemoveSystemDevice(int slot);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void OnTreeContextMenu(const QPoint& pos);
  void OnListContextMenu(const QPoint& pos);
  void OnListDoubleClicked(const QPoint& pos);
  void OnHeaderClicked(int column);
  void OnRecordChanged(int change);
  void OnTreeDelete();
  void OnListDelete();
  void RowProperties(int n, int a);
  void SetColumnWidths(int width);
  // Runs an operation on the live record, titled as the core names it.
  WindowResult Run(int kind, int n, int device, int parameter = 0, bool quiet = false);
  // The record was edited by a command of the page: one undo step, the
  // `saved` flag and the views.
  void Edited();
  bool ValidExpander(int n) const;

  EditorContext& context_;
  QTreeView* tree_;
  QTableView* list_;
  QPlainTextEdit* summary_;
  QGroupBox* summaryBox_;
  QSplitter* columns_;
  QSplitter* leftColumn_;
  NetworkTreeModel* treeModel_;
  DeviceListModel* listModel_;
  DeviceSortProxy* proxy_;

  // Sorting: the current column and the arrow each header shows (0 none,
  // 1 up, 2 down); the first click on the start column sorts increasing.
  int sortColumn_ = 0;
  std::array<int, 6> arrow_{1, 0, 0, 0, 0, 0};
  bool rebuilding_ = false;
  bool columnsSized_ = false;
};

}  // namespace norvane
