// The commands that run on the serial link, from the program's own menus and
// tree, against the demo network served on a pseudo-terminal through the
// real serial port code: programming the coordinator from the network tree
// and cancelling it, the clearing utility, the memory tool, the memory dump,
// and export and import with the radio control panel.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QtTest>
#include <sstream>

#include "editor/config_page.h"
#include "gui_test_support.h"
#include "link/dump.h"
#include "link/memory_map.h"
#include "link/serial_port.h"
#include "model/topology.h"
#include "shell/command_handlers.h"
#include "shell/demo_session.h"
#include "shell/program_dialog.h"
#include "sim/network.h"
#include "tools/clearing_utility.h"
#include "tools/memory_tool.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// The main window on the demo network, with the program's command handlers.
struct DemoWindow {
  Harness h;
  std::unique_ptr<DemoSession> session;
  CMainDialog* w = nullptr;

  DemoWindow() {
    session = std::make_unique<DemoSession>(h.folder / kDemoSystemFileName, h.messages);
    h.setup.demo = session->State();
    h.setup.fileArgument = session->SamplePath().string();
  }
  bool Start() {
    if (!session->State().problem.empty()) return false;
    w = &h.Start();
    InstallCommandHandlers(*w);
    return true;
  }
  CConfig& Page() { return *w->ConfigPage(); }

  // The success texts shown, in order.
  std::vector<std::string> Successes() const {
    std::vector<std::string> texts;
    for (const auto& m : h.messages.shown)
      if (m.caption == "Успех операции" && m.icon == MessageIcon::Information) texts.push_back(m.text);
    return texts;
  }
  std::string AllMessages() const {
    std::string all;
    for (const auto& m : h.messages.shown) all += "[" + m.caption + "] " + m.text + "\n";
    return all;
  }
};

QAction* MenuAction(QMenu* menu, const char* name) {
  return menu ? menu->findChild<QAction*>(name) : nullptr;
}

// Presses Esc in the progress window once its bar has passed `percent`
// during the programming itself (after the connection).
class CancelWhenPast : public QObject {
 public:
  explicit CancelWhenPast(int percent) : percent_(percent) {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* dialog = qobject_cast<CProgramDialog*>(QApplication::activeModalWidget());
      if (!dialog || pressed) return;
      const auto* text = dialog->findChild<QLabel*>("progressText1");
      const auto* bar = dialog->findChild<QProgressBar*>("progressBar");
      if (text->text() == QStringLiteral("Программирование расширителя") && bar->value() >= percent_) {
        pressed = true;
        QTest::keyClick(dialog, Qt::Key_Escape);
        visibleAfterEsc = dialog->isVisible();
      }
    });
    timer_.start();
  }
  bool pressed = false;
  bool visibleAfterEsc = false;

 private:
  int percent_;
  QTimer timer_;
};

}  // namespace

class HardwareCommandsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void programmingTheCoordinatorFromTheTree();
  void programmingCanBeCancelled();
  void programmingOrderIsCheckedFirst();
  void clearingUtilityClearsThePluggedInExpander();
  void memoryToolReadsAndWritesTheConnectedExpander();
  void memoryDumpWritesItsFile();
  void exportAndImportWithThePanel();
  void linkFollowsThePortSettings();
};

void HardwareCommandsTest::programmingTheCoordinatorFromTheTree() {
  DemoWindow d;
  QVERIFY2(d.Start(), d.session->State().problem.c_str());
  SystemConfig& sys = d.w->System();
  sys.expander(0).setNotProgrammed(true);  // an edit waiting to be written
  d.Page().RebuildTree();
  QModelIndex item = d.Page().ExpanderItem(0);
  QVERIFY(item.isValid());
  QVERIFY(item.data().toString().endsWith(QStringLiteral(" -")));

  std::unique_ptr<QMenu> menu(d.Page().CreateTreeMenu(item));
  QAction* program = MenuAction(menu.get(), "programExpanderAction");
  QVERIFY(program);
  QCOMPARE(program->text(), QStringLiteral("Запрограммировать расширитель"));
  QString title;
  QTimer peek;
  QObject::connect(&peek, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<CProgramDialog*>(QApplication::activeModalWidget()))
      title = dialog->windowTitle();
  });
  peek.start(5);
  d.Page().RunMenuCommand(program);
  peek.stop();

  QCOMPARE(title, QStringLiteral("Прогресс программирования расширителя 0"));
  QVERIFY2(d.Successes() == std::vector<std::string>{"Программирование прошло успешно!"},
           d.AllMessages().c_str());
  QVERIFY(sys.expander(0).programmed());
  QVERIFY(!sys.expander(0).notProgrammed());
  QVERIFY(!sys.saved());
  QVERIFY(d.h.Title().contains(QStringLiteral("*")));
  // The tree was rebuilt from the record: the label has lost its mark.
  item = d.Page().ExpanderItem(0);
  QVERIFY(!item.data().toString().endsWith(QStringLiteral(" -")));
  QVERIFY(item.data(Qt::FontRole).value<QFont>().bold());
  // The port was closed when the window ended.
  QVERIFY(!d.w->Link().PortOpen());
  QVERIFY(d.h.portClosed >= 1);
  QVERIFY(!OperationInProgress.load());
}

void HardwareCommandsTest::programmingCanBeCancelled() {
  DemoWindow d;
  QVERIFY2(d.Start(), d.session->State().problem.c_str());
  SystemConfig& sys = d.w->System();
  sys.expander(0).setNotProgrammed(true);
  d.Page().RebuildTree();
  {
    CancelWhenPast cancel(10);
    d.Page().ProgramExpander(0);
    QVERIFY(cancel.pressed);
    QVERIFY(cancel.visibleAfterEsc);  // Esc asks the operation to stop; it never closes the window
  }
  QVERIFY2(d.Successes().empty(), d.AllMessages().c_str());
  {
    // The pauses after the last write and before the end of the run kept
    // their length: the unit was never asked while still storing a write.
    std::lock_guard lock(d.session->Network()->Mutex());
    QCOMPARE(d.session->Network()->Coordinator()->Stats().busyAnswers, 0);
  }
  QVERIFY(sys.expander(0).notProgrammed());
  QVERIFY(d.Page().ExpanderItem(0).data().toString().endsWith(QStringLiteral(" -")));
  QVERIFY(!d.w->Link().PortOpen());
  QVERIFY(QApplication::activeModalWidget() == nullptr);

  // The link is free again: reading the coordinator back works.
  d.Page().ReadExpanderBack(0);
  QVERIFY2(d.Successes() == std::vector<std::string>{"Считывание свойств прошло успешно!"},
           d.AllMessages().c_str());
}

void HardwareCommandsTest::programmingOrderIsCheckedFirst() {
  DemoWindow d;
  QVERIFY2(d.Start(), d.session->State().problem.c_str());
  SystemConfig& sys = d.w->System();
  // An expander whose parent was never programmed is refused before any window opens.
  int child = -1;
  for (int n = 1; n < kExpanderCount && child < 0; ++n) {
    if (sys.expander(n).present() && ParentAddress(sys.expander(n).treeAddress()) == 0) child = n;
  }
  QVERIFY(child > 0);
  sys.expander(0).setProgrammed(false);
  d.Page().RebuildTree();
  d.Page().ProgramExpander(child);
  QCOMPARE(d.h.portClosed, 0);  // no progress window
  QCOMPARE(d.h.messages.shown.size(), size_t(1));
  QCOMPARE(int(d.h.messages.shown[0].icon), int(MessageIcon::Error));
}

void HardwareCommandsTest::clearingUtilityClearsThePluggedInExpander() {
  DemoWindow d;
  QVERIFY2(d.Start(), d.session->State().problem.c_str());
  const std::vector<std::uint8_t> before(d.w->System().bytes(), d.w->System().bytes() + sizeof(SystemConfig));
  // The demo coordinator belongs to a system of its own: the foreign-system
  // question and the confirmation are answered Yes.
  d.h.messages.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
  QString progressTitle;
  int utilityShown = 0;
  QTimer script;
  QObject::connect(&script, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<CProgramDialog*>(modal)) progressTitle = dialog->windowTitle();
    if (auto* utility = qobject_cast<CToolClearer*>(modal); utility && utility->isVisible()) {
      ++utilityShown;
      QVERIFY(utility->defaultBox()->isChecked());
      QTest::mouseClick(utility->findChild<QPushButton*>("runButton"), Qt::LeftButton);
    }
  });
  script.start(5);
  d.w->CommandAction(CMainDialog::Command::kClearingUtility)->trigger();
  script.stop();

  QCOMPARE(utilityShown, 1);
  QCOMPARE(progressTitle, QStringLiteral("Прогресс очистки памяти расширителя"));
  QVERIFY2(d.Successes() == std::vector<std::string>{"Очистка расширителя прошла успешно!"},
           d.AllMessages().c_str());
  // The coordinator is clean now ...
  {
    std::lock_guard<std::recursive_mutex> lock(d.session->Network()->Mutex());
    sim::ExpanderUnit* unit = d.session->Network()->Coordinator();
    QVERIFY(unit);
    QCOMPARE(int(unit->RomByte(mem::kIdentity)), 0xFF);
  }
  // ... and the open system is as it was.
  QVERIFY(std::equal(before.begin(), before.end(), d.w->System().bytes()));
  QVERIFY(!d.w->Link().PortOpen());
}

void HardwareCommandsTest::memoryToolReadsAndWritesTheConnectedExpander() {
  DemoWindow d;
  QVERIFY2(d.Start(), d.session->State().problem.c_str());
  QString modelText;
  QString readBack;
  QString title;
  const bool shown = WithModal([&] { d.w->CommandAction(CMainDialog::Command::kMemoryTool)->trigger(); },
                               [&](QWidget* modal) {
                                 auto* tool = qobject_cast<CReadWriteRAMROM*>(modal);
                                 QVERIFY(tool);
                                 // The model byte in RAM.
                                 tool->readButton()->setChecked(true);
                                 tool->addressEdit()->setText("4c");
                                 tool->countEdit()->setText("1");
                                 QTest::mouseClick(tool->executeButton(), Qt::LeftButton);
                                 modelText = tool->dataEdit()->text();
                                 // Two bytes written to RAM and read back.
                                 tool->writeButton()->setChecked(true);
                                 tool->addressEdit()->setText("0f00");
                                 tool->dataEdit()->setText("5a a5");
                                 QTest::mouseClick(tool->executeButton(), Qt::LeftButton);
                                 tool->readButton()->setChecked(true);
                                 tool->countEdit()->setText("2");
                                 QTest::mouseClick(tool->executeButton(), Qt::LeftButton);
                                 readBack = tool->dataEdit()->text();
                                 title = tool->windowTitle();
                                 tool->reject();
                               });
  QVERIFY(shown);
  QVERIFY2(d.h.messages.shown.empty(), d.AllMessages().c_str());
  char expected[8];
  std::snprintf(expected, sizeof expected, "%02x ", kDemoLodmModelByte);
  QCOMPARE(modelText, QString(expected));
  QCOMPARE(readBack, QStringLiteral("5a a5 "));
  QCOMPARE(title, QStringLiteral("Чтение RAM"));
  QVERIFY(!d.w->Link().PortOpen());
  QVERIFY(!OperationInProgress.load());
}

void HardwareCommandsTest::memoryDumpWritesItsFile() {
  DemoWindow d;
  QVERIFY2(d.Start(), d.session->State().problem.c_str());
  d.w->CommandAction(CMainDialog::Command::kMemoryDump)->trigger();
  const fs::path file = d.h.folder / kDumpFileName;  // the program directory of the test
  QVERIFY2(fs::exists(file), d.AllMessages().c_str());
  std::istringstream text(ReadText(file));
  std::string line;
  int romLines = 0;
  int ramLines = 0;
  bool inRam = false;
  std::getline(text, line);
  QCOMPARE(QString::fromStdString(line), QStringLiteral("ROM:"));
  while (std::getline(text, line)) {
    if (line == " RAM:") inRam = true;
    if (line.size() == 6 + 16 * 3) ++(inRam ? ramLines : romLines);
  }
  QCOMPARE(romLines, 512);
  QCOMPARE(ramLines, 252);
  QCOMPARE(d.Successes().size(), size_t(1));
  QVERIFY(!d.w->Link().PortOpen());
}

void HardwareCommandsTest::exportAndImportWithThePanel() {
  DemoWindow d;
  QVERIFY2(d.Start(), d.session->State().problem.c_str());
  SystemConfig& sys = d.w->System();
  const std::uint16_t systemCode = sys.systemCode.get();
  std::vector<int> present;
  for (int n = 0; n < kExpanderCount; ++n)
    if (sys.expander(n).present()) present.push_back(n);

  QAction* exportAction = d.w->CommandAction(CMainDialog::Command::kExport);
  d.w->UpdateFileMenu();
  QVERIFY(exportAction->isEnabled());
  exportAction->trigger();
  QVERIFY2(d.Successes() == std::vector<std::string>{"Экспорт системы в пульт проведён успешно!"},
           d.AllMessages().c_str());

  // Import: the save prompt is answered No, the record becomes a new system
  // and then the panel's.
  sys.setSaved(false);
  d.h.messages.answers = {MessageAnswer::No};
  d.w->CommandAction(CMainDialog::Command::kImport)->trigger();
  QCOMPARE(int(sys.systemCode.get()), int(systemCode));
  std::vector<int> imported;
  for (int n = 0; n < kExpanderCount; ++n)
    if (sys.expander(n).present()) imported.push_back(n);
  QCOMPARE(imported, present);
  QVERIFY2(d.h.Title().contains(QStringLiteral("New...*")), qPrintable(d.h.Title()));
  QVERIFY(d.Page().ExpanderItem(present.back()).isValid());
  QVERIFY(!d.w->Settings().lastFileKnown());
  QVERIFY(!d.w->Link().PortOpen());
}

void HardwareCommandsTest::linkFollowsThePortSettings() {
  Harness h;
  WriteText(h.folder / kPortMapFileName, "COM3=/dev/ttyUSB7\n");
  CMainDialog& w = h.Start();
  auto& port = dynamic_cast<SerialPort&>(w.Link().Transport());
  QCOMPARE(QString::fromStdString(port.Settings().devicePath),
           QString::fromStdString(w.CurrentLinkSettings().devicePath));
  // A port chosen in the settings is taken when the port is closed (after
  // the settings sheet's OK), so the next operation opens it.
  w.Settings().setPort(2);
  w.ClosePort();
  QCOMPARE(QString::fromStdString(port.Settings().devicePath), QStringLiteral("/dev/ttyUSB7"));
  QCOMPARE(QString::fromStdString(port.PortName()), QStringLiteral("COM3"));
  QCOMPARE(h.portClosed, 1);
}

QTEST_MAIN(HardwareCommandsTest)
#include "hardware_commands_test.moc"
