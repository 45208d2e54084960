// The configuration page driven as a user drives it: its context menus, the
// add dialogs, the keys and the mouse, with scripted answers to the message
// boxes. A system is built from "Новая система" up to the capacity limits,
// taken apart in the right and the wrong order, sorted, commented, undone and
// redone; then programmed, read back and collected on the simulated network.
#include "editor/config_page.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

#include "common/ops_test_support.h"
#include "editor/add_device_dialogs.h"
#include "editor/device_list_model.h"
#include "editor/network_tree_model.h"
#include "gui_test_support.h"
#include "link/dump.h"
#include "model/catalogue.h"
#include "model/editing.h"
#include "model/topology.h"
#include "shell/command_handlers.h"
#include "shell/demo_session.h"
#include "sim/network.h"
#include "storage/system_file.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// The main window with a new system, its configuration tab shown.
struct Editor {
  Harness h;
  std::unique_ptr<DemoSession> session;
  CMainDialog* w = nullptr;

  void Start() {
    w = &h.Start();
    w->Tabs()->setCurrentIndex(CMainDialog::kConfigTab);
    QVERIFY(QTest::qWaitForWindowExposed(w));
  }
  bool StartDemo() {
    session = std::make_unique<DemoSession>(h.folder / kDemoSystemFileName, h.messages);
    if (!session->State().problem.empty()) return false;
    h.setup.demo = session->State();
    h.setup.fileArgument = session->SamplePath().string();
    Start();
    InstallCommandHandlers(*w);
    return true;
  }
  CConfig& Page() { return *w->ConfigPage(); }
  SystemConfig& Sys() { return w->System(); }

  // Runs an action of the tree menu of `item`; `modal` answers the dialog the
  // command opens (if it opens one).
  bool RunTree(const QModelIndex& item, const char* name, const std::function<void(QWidget*)>& modal = {}) {
    Page().SelectTreeItem(item);
    std::unique_ptr<QMenu> menu(Page().CreateTreeMenu(item));
    QAction* action = menu ? menu->findChild<QAction*>(name) : nullptr;
    if (!action) return false;
    Run(action, modal);
    return true;
  }
  bool RunList(const char* name, const std::function<void(QWidget*)>& modal = {}) {
    std::unique_ptr<QMenu> menu(Page().CreateListMenu());
    QAction* action = menu ? menu->findChild<QAction*>(name) : nullptr;
    if (!action) return false;
    Run(action, modal);
    return true;
  }
  void Run(QAction* action, const std::function<void(QWidget*)>& modal) {
    if (modal) {
      WithModal([&] { Page().RunMenuCommand(action); }, modal);
    } else {
      Page().RunMenuCommand(action);
    }
  }
  bool HasAction(const QModelIndex& item, const char* name) {
    std::unique_ptr<QMenu> menu(Page().CreateTreeMenu(item));
    return menu && menu->findChild<QAction*>(name);
  }

  int AddExpanderBelow(int parent) {
    std::vector<bool> before(kExpanderCount);
    for (int n = 0; n < kExpanderCount; ++n) before[n] = Sys().expander(n).present();
    RunTree(Page().ExpanderItem(parent), "addExpanderAction", [](QWidget* m) {
      auto* d = qobject_cast<CAddDevice*>(m);
      QVERIFY(d);
      d->list()->setCurrentRow(0);  // ЛОДМ
      d->accept();
    });
    for (int n = 0; n < kExpanderCount; ++n)
      if (!before[n] && Sys().expander(n).present()) return n;
    return -1;
  }

  // Adds `quantity` devices of add code and variant through the chooser.
  void AddDevices(int n, int code, int variant, int quantity) {
    const ChildDeviceChooser chooser = ChildDeviceChoices(Sys(), n);
    RunTree(Page().ExpanderItem(n), "addChildDevicesAction", [&](QWidget* m) {
      auto* d = qobject_cast<CAddDeviceNew*>(m);
      QVERIFY(d);
      for (int g = 0; g < kAddDeviceGroupCount; ++g) {
        const auto& entries = chooser.lists[g].entries;
        for (int row = 0; row < static_cast<int>(entries.size()); ++row)
          if (entries[row].code == code && entries[row].variant == variant)
            d->list(static_cast<AddDeviceGroup>(g))->setCurrentRow(row);
      }
      d->quantity()->findChild<QLineEdit*>()->setText(QString::number(quantity));
      d->accept();
    });
  }

  int Present(int n) const {
    int count = 0;
    for (int a = 1; a < kSlotsPerExpander; ++a) count += w->System().slot(n, a).present() ? 1 : 0;
    return count;
  }
  std::string LastText() const { return h.messages.shown.empty() ? "" : h.messages.shown.back().text; }
  QString Cell(int row, int column) const {
    return w->ConfigPage()->listProxy()->index(row, column).data().toString();
  }
};

}  // namespace

class ConfigPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void buildsTheNetworkUpToItsLimits();
  void devicesUpToCapacityAndRemovalOrder();
  void listSortsKeepsTheSelectionAndEditsComments();
  void undoAndRedoEachChange();
  void addDialogsChooseOneEntry();
  void placeholderOffersNothing();
  void addingASystemDeviceOpensItsSheet();
  void programReadBackAndCollectOnTheSimulatedNetwork();
  void collectingTheWholeNetworkReadsEveryExpander();
};

void ConfigPageTest::buildsTheNetworkUpToItsLimits() {
  Editor e;
  e.Start();
  const QModelIndex root = e.Page().treeModel()->IndexOfItem(0);
  QVERIFY(e.HasAction(root, "addCoordinatorAction"));
  QVERIFY(!e.HasAction(root, "addSystemDeviceAction"));
  QVERIFY(e.RunTree(root, "addCoordinatorAction", [](QWidget* m) {
    auto* d = qobject_cast<CAddDevice*>(m);
    QVERIFY(d);
    d->accept();  // nothing selected: the first entry, КР (ЛОДМ)
  }));
  QVERIFY(e.Sys().expander(0).present());
  QCOMPARE(e.Sys().expander(0).model(), kModelLodm);
  QCOMPARE(e.Page().ExpanderItem(0).data().toString(), QStringLiteral("КР (ЛОДМ 0) -"));
  QVERIFY(e.h.Title().contains(QStringLiteral("*")));
  QVERIFY(!e.HasAction(root, "addCoordinatorAction"));
  QVERIFY(e.HasAction(root, "addSystemDeviceAction"));
  QVERIFY(e.Page().summary()->toPlainText().contains(QStringLiteral("Прогнозир. трафик: 0.00 %")));

  // Three branches below the coordinator; the fourth is refused.
  std::vector<int> layer1;
  for (int i = 0; i < 3; ++i) layer1.push_back(e.AddExpanderBelow(0));
  QVERIFY(layer1.back() > 0);
  QCOMPARE(e.AddExpanderBelow(0), -1);
  QCOMPARE(e.LastText(), std::string(kBranchLimitMessage));
  QVERIFY(e.Page().summary()->toPlainText().contains(QStringLiteral("Прогнозир. трафик: 0.384 %")));

  // A chain down to the sixth layer; nothing below it.
  int deepest = layer1[0];
  for (int depth = 2; depth <= kMaxDepth; ++depth) deepest = e.AddExpanderBelow(deepest);
  QCOMPARE(Depth(e.Sys().expander(deepest).treeAddress()), kMaxDepth);
  QCOMPARE(e.AddExpanderBelow(deepest), -1);
  QCOMPARE(e.LastText(), std::string(kLayerLimitMessage));

  // Up to sixteen expanders in all.
  for (int parent : {layer1[1], layer1[2]})
    for (int i = 0; i < 3; ++i) e.AddExpanderBelow(parent);
  int count = 0;
  for (int n = 0; n < kExpanderCount; ++n) count += e.Sys().expander(n).present() ? 1 : 0;
  QCOMPARE(count, 14);
  e.AddExpanderBelow(layer1[1] == 1 ? 5 : layer1[1]);
  for (int n = 1; n < kExpanderCount && count < 16; ++n) {
    if (e.AddExpanderBelow(n) > 0) ++count;
  }
  QCOMPARE(count, 16);
  e.h.messages.shown.clear();
  QCOMPARE(e.AddExpanderBelow(layer1[2]), -1);
  QCOMPARE(e.LastText(), std::string(kExpanderLimitMessage));
  // Every expander has its item; the list of the root shows the coordinator alone.
  for (int n = 0; n < kExpanderCount; ++n) QVERIFY(e.Page().ExpanderItem(n).isValid());
  e.Page().SelectTreeItem(root);
  QCOMPARE(e.Page().listProxy()->rowCount(), 1);
  QCOMPARE(e.Cell(0, kColAddress), QStringLiteral("0"));

  // Saved as a file, the built system reads back the same.
  const fs::path file = e.h.folder / "built.sts";
  e.h.dialogs.paths = {file.string()};
  e.w->OnSaveSystemAs();
  QVERIFY(e.h.Title().contains(QStringLiteral("built.sts")) && !e.h.Title().contains(QStringLiteral("*")));
  auto copy = std::make_unique<SystemConfig>();
  SystemRandom random(2);
  QVERIFY(ReadSystemFile(file.string(), *copy, e.h.messages, random, {}).loaded());
  for (int n = 0; n < kExpanderCount; ++n) {
    QCOMPARE(copy->expander(n).present(), e.Sys().expander(n).present());
    QCOMPARE(copy->expander(n).treeAddress(), e.Sys().expander(n).treeAddress());
  }
}

void ConfigPageTest::devicesUpToCapacityAndRemovalOrder() {
  Editor e;
  e.Start();
  QCOMPARE(AddCoordinatorToSystem(e.Sys(), kModelLodm).status, EditStatus::kDone);
  e.Page().RebuildTree();
  const int child = e.AddExpanderBelow(0);
  const int grandchild = e.AddExpanderBelow(child);
  QVERIFY(grandchild > 0);

  // 40 detectors asked for (typed past the arrows' 32): 32 fit, no message.
  e.h.messages.shown.clear();
  e.AddDevices(child, kTypeInfrared, 0, 40);
  QCOMPARE(e.Present(child), 32);
  QVERIFY(e.h.messages.shown.empty());
  // Key fobs fill the 15 local slots left; one more keypad is refused.
  e.AddDevices(child, kTypeKeyFob, 0, 20);
  QCOMPARE(e.Present(child), 47);
  e.AddDevices(child, kTypeKeypad, 0, 1);
  QCOMPARE(e.Present(child), 47);
  QCOMPARE(e.h.messages.shown.back().caption, std::string(kExpanderCapacityCaption));
  // Three global key fobs on the coordinator reach every expander.
  e.AddDevices(0, kTypeKeyFob | kGlobalCodeFlag, 0, 3);
  for (int n : {0, child, grandchild}) {
    QVERIFY(e.Sys().slot(n, kFirstGlobalSlot).present());
    QVERIFY(e.Sys().slot(n, kFirstGlobalSlot + 2).present());
  }
  QCOMPARE(e.Sys().slot(child, kFirstGlobalSlot).paramIndex(), 31);

  // The wrong order: an expander with a child is refused.
  e.h.messages.shown.clear();
  e.Page().SelectTreeItem(e.Page().ExpanderItem(child));
  e.Page().tree()->setFocus();
  QTest::keyClick(e.Page().tree(), Qt::Key_Delete);
  QVERIFY(e.Sys().expander(child).present());
  QCOMPARE(e.LastText(), std::string(kHasChildrenMessage));
  // The right order, with the Delete key on the list row of the grandchild.
  e.h.messages.answers = {MessageAnswer::Yes};
  QVERIFY(e.Page().SelectRow(grandchild, 0));
  QTest::keyClick(e.Page().list(), Qt::Key_Delete);
  QVERIFY(!e.Sys().expander(grandchild).present());
  QCOMPARE(e.h.messages.shown.back().caption, std::string("Подтверждение удаления"));

  // A device never written into the expander goes at once; Delete removes
  // the selected device, never another one.
  e.h.messages.shown.clear();
  QVERIFY(e.Page().SelectRow(child, 7));
  QTest::keyClick(e.Page().list(), Qt::Key_Delete);
  QVERIFY(!e.Sys().slot(child, 7).present());
  QVERIFY(e.Sys().slot(child, 6).present() && e.Sys().slot(child, 8).present());
  QVERIFY(e.h.messages.shown.empty());
  QCOMPARE(e.Page().SelectedRow(), (std::pair<int, int>{-1, -1}));
  // A global device removed from the coordinator takes its copies along.
  e.Page().SelectTreeItem(e.Page().ExpanderItem(0));
  QVERIFY(e.Page().SelectRow(0, kFirstGlobalSlot));
  QVERIFY(e.RunList("deleteDeviceAction"));
  QVERIFY(!e.Sys().slot(child, kFirstGlobalSlot).present());
  // A global copy offers only the two removals and the remote programming.
  e.Page().SelectTreeItem(e.Page().ExpanderItem(child));
  QVERIFY(e.Page().SelectRow(child, kFirstGlobalSlot + 1));
  std::unique_ptr<QMenu> menu(e.Page().CreateListMenu());
  QVERIFY(menu->findChild<QAction*>("programDeviceRemotelyAction"));
  QVERIFY(!menu->findChild<QAction*>("programDeviceAction"));
  QVERIFY(!menu->findChild<QAction*>("commentsAction"));
}

void ConfigPageTest::listSortsKeepsTheSelectionAndEditsComments() {
  Editor e;
  e.Start();
  AddCoordinatorToSystem(e.Sys(), kModelLodm);
  e.Page().RebuildTree();
  const int child = e.AddExpanderBelow(0);
  e.AddDevices(0, kTypeInfrared, 0, 3);
  e.AddDevices(0, kTypeFireDetector, 2, 2);  // Кестра-ДР
  e.Sys().slot(0, 2).setPartition(4);
  e.Page().SelectTreeItem(e.Page().ExpanderItem(0));
  e.Page().RebuildList();
  QCOMPARE(e.Page().listProxy()->rowCount(), 6);
  QVERIFY(e.Page().SelectRow(0, 2));

  // "Адрес": the first click sorts decreasing, the second increasing, with
  // the child expander (":0") first, then by address.
  QHeaderView* header = e.Page().list()->horizontalHeader();
  const auto click = [&](int column) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  };
  click(kColAddress);
  QCOMPARE(e.Cell(0, kColAddress), QStringLiteral("0.0.0.0.0:5"));
  click(kColAddress);
  QCOMPARE(e.Cell(0, kColType), QStringLiteral("Расширитель"));
  QCOMPARE(e.Cell(5, kColAddress), QStringLiteral("0.0.0.0.0:5"));
  QCOMPARE(e.Page().SelectedRow(), (std::pair<int, int>{0, 2}));
  // A first click on "Раздел" sorts decreasing: partition 5 first.
  click(kColPartition);
  QCOMPARE(e.Cell(0, kColPartition), QStringLiteral("5"));
  // A rebuild keeps the sort and the selected device.
  e.Page().RebuildTree();
  QCOMPARE(e.Cell(0, kColPartition), QStringLiteral("5"));
  QCOMPARE(e.Page().SelectedRow(), (std::pair<int, int>{0, 2}));

  // A double click in "Комментарии": 32 characters are refused, 31 kept.
  const QString text31 = QString(31, QChar(0x0416));  // Ж
  int row = -1;
  for (int r = 0; r < e.Page().listProxy()->rowCount(); ++r)
    if (e.Page().listProxy()->index(r, 0).data(DeviceListModel::kAddressRole).toInt() == 3) row = r;
  const QRect cell = e.Page().list()->visualRect(e.Page().listProxy()->index(row, kColComment));
  e.h.messages.shown.clear();
  WithModal([&] { QTest::mouseDClick(e.Page().list()->viewport(), Qt::LeftButton, {}, cell.center()); },
            [&](QWidget* m) {
              auto* d = qobject_cast<CCustomComments*>(m);
              QVERIFY(d);
              d->edit()->setText(text31 + QStringLiteral("Ж"));
              d->accept();
              QVERIFY(d->isVisible());
              d->edit()->setText(text31);
              d->accept();
            });
  QCOMPARE(e.h.messages.shown.size(), size_t(1));
  QCOMPARE(e.LastText(), std::string("Введите не более 31 символов."));
  QCOMPARE(QString::fromStdString(CommentText(e.Sys(), 0, 3)), text31);
  QCOMPARE(e.Page().listProxy()->index(row, kColComment).data().toString(), text31);
  // The comment of an expander row, from the list menu.
  QVERIFY(e.Page().SelectRow(child, 0));
  QVERIFY(e.RunList("commentsAction", [](QWidget* m) {
    auto* d = qobject_cast<CCustomComments*>(m);
    d->edit()->setText(QStringLiteral("Склад"));
    d->accept();
  }));
  QCOMPARE(CommentText(e.Sys(), child, 0), std::string("Склад"));
  // Enter in the tree does nothing; the tree's selection change leaves the focus.
  e.Page().tree()->setFocus();
  QTest::keyClick(e.Page().tree(), Qt::Key_Return);
  e.Page().SelectTreeItem(e.Page().ExpanderItem(child));
  QVERIFY(!e.Page().list()->hasFocus());
}

void ConfigPageTest::undoAndRedoEachChange() {
  Editor e;
  e.Start();
  QAction* undo = e.w->UndoAction();
  QAction* redo = e.w->RedoAction();
  QVERIFY(!undo->isEnabled());
  const QModelIndex root = e.Page().treeModel()->IndexOfItem(0);
  e.RunTree(root, "addCoordinatorAction", [](QWidget* m) { static_cast<QDialog*>(m)->accept(); });
  const int child = e.AddExpanderBelow(0);
  e.AddDevices(child, kTypeMagnetic, 0, 2);
  e.Page().SelectTreeItem(e.Page().ExpanderItem(child));
  QVERIFY(e.Page().SelectRow(child, 1));
  e.RunList("commentsAction", [](QWidget* m) {
    qobject_cast<CCustomComments*>(m)->edit()->setText(QStringLiteral("Дверь"));
    static_cast<QDialog*>(m)->accept();
  });
  e.h.messages.answers = {MessageAnswer::Yes};
  QVERIFY(e.Page().SelectRow(child, 2));
  QTest::keyClick(e.Page().list(), Qt::Key_Delete);
  QVERIFY(!e.Sys().slot(child, 2).present());

  // Ctrl+Z steps back through delete, comment, add devices, add expander, add coordinator.
  e.w->UpdateEditMenu();
  QCOMPARE(undo->text(), QStringLiteral("Отменить: Удалить дочернее устройство"));
  QApplication::setActiveWindow(e.w);
  QVERIFY(QTest::qWaitForWindowActive(e.w));
  QTest::keyClick(e.Page().list(), Qt::Key_Z, Qt::ControlModifier);
  QVERIFY(e.Sys().slot(child, 2).present());
  QVERIFY(e.Sys().slot(child, 2).notProgrammed());
  QCOMPARE(e.Page().listProxy()->rowCount(), 2);
  undo->trigger();
  QCOMPARE(CommentText(e.Sys(), child, 1), std::string());
  undo->trigger();
  QCOMPARE(e.Present(child), 0);
  undo->trigger();
  QVERIFY(!e.Sys().expander(child).present());
  QVERIFY(!e.Page().ExpanderItem(child).isValid());
  undo->trigger();
  QVERIFY(!e.Sys().expander(0).present());
  QVERIFY(!undo->isEnabled());
  // Ctrl+Y brings them back.
  QCOMPARE(redo->text(), QStringLiteral("Повторить: Добавить КР"));
  QTest::keyClick(e.Page().list(), Qt::Key_Y, Qt::ControlModifier);
  QVERIFY(e.Sys().expander(0).present());
  for (int i = 0; i < 3; ++i) redo->trigger();
  QCOMPARE(CommentText(e.Sys(), child, 1), std::string("Дверь"));
  QVERIFY(e.Page().ExpanderItem(child).isValid());
  // "Новая система" ends the history.
  e.h.messages.answers = {MessageAnswer::No};
  e.w->OnNewSystem();
  QVERIFY(!undo->isEnabled() && !redo->isEnabled());
}

void ConfigPageTest::addDialogsChooseOneEntry() {
  auto sys = std::make_unique<SystemConfig>();
  SystemRandom random(1);
  ResetSystem(*sys, random, {});
  AddCoordinatorToSystem(*sys, kModelGart);
  ScriptedMessagePort messages;
  {
    // The coordinator's lists; the security detectors are not offered on a ГАРТ.
    CAddDeviceNew dialog(nullptr, messages, ChildDeviceChoices(*sys, 0));
    QListWidget* security = dialog.list(AddDeviceGroup::kSecurityDetectors);
    QVERIFY(!security->isEnabled());
    QCOMPARE(security->count(), 0);
    QListWidget* fire = dialog.list(AddDeviceGroup::kFireDetectors);
    QListWidget* control = dialog.list(AddDeviceGroup::kControlDevices);
    fire->setCurrentRow(0);
    control->setCurrentRow(0);
    QVERIFY(fire->selectedItems().isEmpty());  // one selection in the whole dialog
    dialog.quantity()->findChild<QLineEdit*>()->setText("64");
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));  // still open
    QCOMPARE(messages.shown.back().icon, MessageIcon::Error);
    dialog.quantity()->findChild<QLineEdit*>()->setText("40");
    dialog.accept();
    QCOMPARE(dialog.choice().quantity, 40);
    QCOMPARE(dialog.choice().code, ChildDeviceChoices(*sys, 0).lists[2].entries[0].code);
    // The arrows stop at 32.
    dialog.quantity()->setValue(31);
    dialog.quantity()->stepBy(5);
    QCOMPARE(dialog.quantity()->value(), 32);
  }
  {
    CAddDeviceNew dialog(nullptr, messages, ChildDeviceChoices(*sys, 0));
    dialog.accept();
    QCOMPARE(dialog.choice().code, -1);  // nothing chosen, nothing to add
  }
  {
    CAddDevice dialog(nullptr, CAddDevice::SystemDeviceKinds());
    QCOMPARE(dialog.list()->count(), 5);
    dialog.accept();
    QCOMPARE(dialog.result(), kKindControlPanel);  // the first entry without a selection
    CAddDevice cancelled(nullptr, CAddDevice::ExpanderModels());
    cancelled.reject();
    QCOMPARE(cancelled.result(), -1);
  }
}

void ConfigPageTest::placeholderOffersNothing() {
  Editor e;
  e.Start();
  AddCoordinatorToSystem(e.Sys(), kModelLodm);
  e.Page().RebuildTree();
  const int child = e.AddExpanderBelow(0);
  const int grandchild = e.AddExpanderBelow(child);
  // The middle expander vanishes from the record behind the page's back: its
  // node becomes a placeholder ("ЛОДМ XX").
  e.Sys().expander(child).setPresent(false);
  e.Page().RebuildTree();
  const QModelIndex placeholder = e.Page().treeModel()->parent(e.Page().ExpanderItem(grandchild));
  QCOMPARE(placeholder.data().toString(), QStringLiteral("ЛОДМ XX"));
  QVERIFY(e.Page().CreateTreeMenu(placeholder) == nullptr);
  e.Page().SelectTreeItem(placeholder);
  // Its list holds only the expander below it; Delete on the tree item does nothing.
  QCOMPARE(e.Page().listProxy()->rowCount(), 1);
  QCOMPARE(e.Page().listProxy()->index(0, 0).data(DeviceListModel::kExpanderRole).toInt(), grandchild);
  e.h.messages.shown.clear();
  e.Page().tree()->setFocus();
  QTest::keyClick(e.Page().tree(), Qt::Key_Delete);
  QVERIFY(e.h.messages.shown.empty());
  QVERIFY(e.Sys().expander(grandchild).present());
}

void ConfigPageTest::programReadBackAndCollectOnTheSimulatedNetwork() {
  Editor e;
  QVERIFY2(e.StartDemo(), e.session->State().problem.c_str());
  SystemConfig& sys = e.Sys();
  // The memory dump from the page's service entry.
  QVERIFY(e.RunTree(e.Page().treeModel()->IndexOfItem(0), "memoryDumpAction"));
  QVERIFY(fs::exists(e.h.folder / kDumpFileName));
  QCOMPARE(e.h.messages.shown.back().caption, std::string(kSuccessCaption));
  // A new detector on the coordinator, written by programming the coordinator.
  e.AddDevices(0, kTypeInfrared, 0, 1);
  int added = -1;
  for (int a = 1; a <= kLastLocalSlot && added < 0; ++a)
    if (sys.slot(0, a).present() && !sys.slot(0, a).stored()) added = a;
  QVERIFY(added > 0);
  QVERIFY(e.w->UndoAction()->isEnabled());
  e.h.messages.shown.clear();
  QVERIFY(e.RunTree(e.Page().ExpanderItem(0), "programExpanderAction"));
  QCOMPARE(e.LastText(), std::string("Программирование прошло успешно!"));
  QVERIFY(!e.w->UndoAction()->isEnabled());  // the hardware ends the history
  QVERIFY(sys.expander(0).programmed());
  QVERIFY(!e.Page().ExpanderItem(0).data().toString().endsWith(QStringLiteral(" -")));

  // Read back from the list row of the coordinator (root selected).
  e.Page().SelectTreeItem(e.Page().treeModel()->IndexOfItem(0));
  QVERIFY(e.Page().SelectRow(0, 0));
  QVERIFY(e.RunList("readExpanderBackAction"));
  QCOMPARE(e.LastText(), std::string("Считывание свойств прошло успешно!"));

  // A device written into the expander: removing it offers the deletion there.
  e.AddDevices(0, kTypeGlassBreak, 0, 1);
  added = -1;
  for (int a = 1; a <= kLastLocalSlot && added < 0; ++a)
    if (sys.slot(0, a).present() && sys.slot(0, a).type() == kTypeGlassBreak) added = a;
  QVERIFY(added > 0);
  sys.slot(0, added).setStored(true);
  e.Page().SelectTreeItem(e.Page().ExpanderItem(0));
  QVERIFY(e.Page().SelectRow(0, added));
  e.h.messages.answers = {MessageAnswer::Yes};
  e.h.messages.shown.clear();
  QTest::keyClick(e.Page().list(), Qt::Key_Delete);
  QCOMPARE(e.h.messages.shown.front().caption, std::string("Запрос необходимости удаления из расширителя"));
  QCOMPARE(e.LastText(), std::string("Удаление прошло успешно!"));
  QVERIFY(!sys.slot(0, added).present());

  // Collecting into a new system: the coordinator is read, the network
  // belongs to another system, so the texts go and the record is offered for
  // saving. The other expanders are off the air (reading them through the
  // coordinator would take minutes on the paced radio), so the collection
  // stops at the first one without the success text.
  std::uint8_t code[4];
  std::memcpy(code, sys.expander(0).accessCode, sizeof code);
  e.h.messages.answers = {MessageAnswer::No};
  e.w->OnNewSystem();
  QVERIFY(!sys.expander(0).present());
  SetComment(sys, 0, 0, "Старый");
  std::memcpy(sys.expander(0).accessCode, code, sizeof code);  // the installer knows the coordinator's code
  {
    sim::Network& network = *e.session->Network();
    std::lock_guard<std::recursive_mutex> lock(network.Mutex());
    for (std::size_t i = 0; i < network.UnitCount(); ++i)
      if (&network.Unit(i) != network.Coordinator()) network.SetOnAir(network.Unit(i), false);
  }
  e.h.messages.shown.clear();
  e.h.messages.answers = {
      MessageAnswer::Yes};  // "... принадлежит другой системе ..., будем продолжать чтение?"
  QVERIFY(e.RunTree(e.Page().treeModel()->IndexOfItem(0), "collectNetworkAction"));
  std::string shown;
  for (const auto& m : e.h.messages.shown) shown += "[" + m.caption + "] " + m.text + "\n";
  QVERIFY2(sys.expander(0).present(), shown.c_str());
  QCOMPARE(int(sys.systemCode.get()), int(e.session->Network()->Coordinator()->SystemCode()));
  QCOMPARE(CommentText(sys, 0, 0), std::string());
  QVERIFY(e.h.Title().contains(QStringLiteral("New...")));
  QVERIFY(!e.w->Files().untouched());
  for (const auto& m : e.h.messages.shown) QVERIFY(m.text != "Считывание свойств сети выполнено успешно!");
  QVERIFY(e.Page().ExpanderItem(1).isValid());
}

// "Считать всю сеть" into a new system on a simulated network of six
// expanders (on a virtual clock, so the remote reads take no real time): the
// coordinator first, then every expander it names, then the success text.
void ConfigPageTest::collectingTheWholeNetworkReadsEveryExpander() {
  Editor e;
  e.Start();
  auto source = std::make_unique<SystemConfig>();
  test::BuildPopulatedSystem(*source);
  test::SimRig rig;
  for (int n : test::kPopulatedExpanders) rig.AddUnit(*source, n, test::UnitStart::Programmed);
  rig.net.WriteCoordinatorTreeTable();
  rig.PlugIn(0);
  rig.messages.defaultQuestionAnswer = MessageAnswer::Yes;  // "... другой системе ..., будем продолжать?"
  SystemConfig& sys = e.Sys();
  e.w->Editor().runRequest = [&](OperationRequest& r) { return rig.Run(r, sys).window; };
  std::memcpy(sys.expander(0).accessCode, source->expander(0).accessCode, 4);

  e.h.messages.shown.clear();
  QVERIFY(e.RunTree(e.Page().treeModel()->IndexOfItem(0), "collectNetworkAction"));
  std::string shown;
  for (const auto& m : rig.messages.shown) shown += "[" + m.caption + "] " + m.text + "\n";
  QVERIFY2(!e.h.messages.shown.empty(), shown.c_str());
  QCOMPARE(e.h.messages.shown.back().text, std::string("Считывание свойств сети выполнено успешно!"));
  QCOMPARE(int(sys.systemCode.get()), int(source->systemCode.get()));
  for (int n = 0; n < kExpanderCount; ++n) {
    QCOMPARE(sys.expander(n).present(), source->expander(n).present());
    if (!source->expander(n).present()) continue;
    QVERIFY(sys.expander(n).programmed());
    QCOMPARE(sys.expander(n).treeAddress(), source->expander(n).treeAddress());
    for (int a = 1; a < kSlotsPerExpander; ++a)
      QCOMPARE(sys.slot(n, a).present(), source->slot(n, a).present());
    QVERIFY(e.Page().ExpanderItem(n).isValid());
  }
}

// The new system device's sheet opens at once; cancelling it keeps the device
// with its defaults.
void ConfigPageTest::addingASystemDeviceOpensItsSheet() {
  Editor e;
  e.Start();
  const QModelIndex root = e.Page().treeModel()->IndexOfItem(0);
  QVERIFY(e.RunTree(root, "addCoordinatorAction", [](QWidget* m) { qobject_cast<QDialog*>(m)->accept(); }));
  e.h.autoAcceptSheets = false;
  QString sheetTitle;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* sheet = qobject_cast<CPropertySheet*>(QApplication::activeModalWidget())) {
      sheetTitle = sheet->windowTitle();
      sheet->reject();
    }
  });
  poll.start();
  QVERIFY(e.RunTree(root, "addSystemDeviceAction", [](QWidget* m) {
    auto* d = qobject_cast<CAddDevice*>(m);
    QVERIFY(d);
    d->list()->setCurrentRow(1);  // the auto-dialer
    d->accept();
  }));
  poll.stop();
  QVERIFY2(!sheetTitle.isEmpty(), "no sheet opened");
  QVERIFY(e.Sys().systemDevices[0].occupied());
}

QTEST_MAIN(ConfigPageTest)
#include "config_page_test.moc"
