// The desktop side of the main window: the status bar's states, placement
// onto a smaller screen, the keyboard (mnemonics, shortcuts, Shift+F10), the
// greyed sibling tools, the list of recent systems, the default buttons of
// confirmations, cut-off items' tooltips and the user guide's window.
#include <QAbstractButton>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolTip>
#include <QTabWidget>
#include <QDialogButtonBox>
#include <QtTest>

#include "events/event_page.h"
#include "events/poller.h"
#include "gui_test_support.h"
#include "shell/help_window.h"
#include "shell/keyboard_help.h"
#include "shell/placement.h"
#include "shell/qt_ports.h"
#include "shell/status_panel.h"
#include "storage/recent_files.h"

using namespace norvane;
using namespace norvane::testing;

class DesktopTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void statusBarTellsWhereTheProgramTalksTo();
  void exchangeStateFollowsTheMonitoringThread();
  void fitOntoScreens_data();
  void fitOntoScreens();
  void windowOpensOnASmallerScreen();
  void menusHaveMnemonicsAndShortcuts();
  void shiftF10OpensTheFocusedViewsMenu();
  void cutOffItemShowsItsTextAsTooltip();
  void pageButtonsHaveTooltips();
  void absentToolsAreGreyed();
  void recentListKeepsTheLastEight();
  void confirmationsDefaultToNo();
  void guideOpensWithContentsAndSearch();
};

namespace {

QAction* Action(CMainDialog& w, const char* name) {
  auto* action = w.findChild<QAction*>(name);
  if (action == nullptr) qFatal("no action %s", name);
  return action;
}

}  // namespace

void DesktopTest::statusBarTellsWhereTheProgramTalksTo() {
  Harness h;
  // COM3 leads to a device that exists (a file stands in for it).
  const fs::path device = h.folder / "ttyUSB0";
  WriteText(device, "");
  WriteText(h.folder / "ports.map", "COM3=" + device.string() + "\n");
  WriteSettings(h.settingsFile(), [](ProgramSettings& s) { s.setPort(2); });
  CMainDialog& w = h.Start();
  CStatusPanel* panel = w.StatusPanel();
  QVERIFY(panel != nullptr);
  QVERIFY(w.statusBar()->isAncestorOf(panel));
  QCOMPARE(panel->PortText(), QStringLiteral("COM3 → ") + QString::fromStdString(device.string()));
  QCOMPARE(panel->DeviceText(), QStringLiteral("устройство найдено"));
  // The adapter is pulled out.
  fs::remove(device);
  panel->RefreshDevice();
  QCOMPARE(panel->DeviceText(), QStringLiteral("устройство не найдено"));

  // The exchange as the monitoring thread reports it.
  const std::vector<std::tuple<ExchangeState, int, QString>> states{
      {ExchangeState::kOff, -1, QStringLiteral("Обмен выключен")},
      {ExchangeState::kConnecting, -1, QStringLiteral("Подключение…")},
      {ExchangeState::kConnected, 5, QStringLiteral("Связь с расширителем 5")},
      {ExchangeState::kNoAnswer, -1, QStringLiteral("Нет ответа")},
      {ExchangeState::kOff, -1, QStringLiteral("Обмен выключен")},
  };
  for (const auto& [state, expander, text] : states) {
    w.SetExchangeState(state, expander);
    QCOMPARE(panel->ExchangeText(), text);
  }
  // No demo, no demo mark.
  QVERIFY(w.findChild<QLabel*>("demoStatus") == nullptr);

  // The demo: every COM name leads to the simulator, and the mark says so.
  Harness demo;
  demo.setup.demo.active = true;
  demo.setup.demo.devicePath = device.string();
  demo.setup.demo.portMapDirectory = demo.folder / "demo-map";
  fs::create_directories(demo.setup.demo.portMapDirectory);
  WriteText(demo.setup.demo.portMapDirectory / "ports.map", "COM1=" + device.string() + "\n");
  CMainDialog& d = demo.Start();
  QCOMPARE(d.StatusPanel()->PortText(), QStringLiteral("COM1 → ") + QString::fromStdString(device.string()));
  QVERIFY(
      d.findChild<QLabel*>("demoStatus")->text().startsWith(QStringLiteral("Демонстрация: COM1..COM16 → ")));
  QVERIFY(d.findChild<QLabel*>("demoStatus")->toolTip().startsWith(QStringLiteral("Демонстрационный режим")));
}

void DesktopTest::exchangeStateFollowsTheMonitoringThread() {
  auto snapshot = [](const char* text, bool linkOk, std::uint16_t systemCode, int expander) {
    PollSnapshot s;
    s.statusText = text;
    s.state.linkOk = linkOk;
    s.state.systemCodeRead = systemCode;
    s.state.connectedExpander = static_cast<std::uint16_t>(expander);
    return s;
  };
  const std::string normal = NormalStatusText(2, 0);
  const std::vector<std::tuple<bool, PollSnapshot, ExchangeState>> cases{
      {false, snapshot(kTextOff, true, 0x1234, 2), ExchangeState::kOff},
      {true, snapshot(kTextConnecting, true, 0, 0), ExchangeState::kConnecting},
      {true, snapshot(kTextNotReady, true, 0x1234, 2), ExchangeState::kConnecting},
      {true, snapshot(kTextBusy, true, 0x1234, 2), ExchangeState::kConnecting},
      {true, snapshot(normal.c_str(), true, 0x1234, 2), ExchangeState::kConnected},
      {true, snapshot(kTextNoLink, false, 0x1234, 2), ExchangeState::kNoAnswer},
      {true, snapshot(kTextWrongCode, false, 0, 0), ExchangeState::kNoAnswer},
  };
  for (const auto& [on, s, expected] : cases) QCOMPARE(int(ExchangeStateOf(on, s)), int(expected));

  // The event page's snapshots reach the status bar (the switch is off here).
  Harness h;
  CMainDialog& w = h.Start();
  w.SetExchangeState(ExchangeState::kConnected, 4);
  Q_EMIT w.EventPage()->Polled(snapshot(normal.c_str(), true, 0x1234, 2));
  QCOMPARE(w.StatusPanel()->ExchangeText(), QStringLiteral("Обмен выключен"));
}

void DesktopTest::fitOntoScreens_data() {
  QTest::addColumn<QRect>("stored");
  QTest::addColumn<QRect>("expected");
  // Two screens side by side: a large one and a small one on its right.
  QTest::newRow("wholly on the large screen") << QRect(100, 100, 800, 600) << QRect(100, 100, 800, 600);
  QTest::newRow("wholly on the small screen") << QRect(2000, 50, 600, 400) << QRect(2000, 50, 600, 400);
  QTest::newRow("across both, mostly left") << QRect(1500, 100, 800, 600) << QRect(1120, 100, 800, 600);
  QTest::newRow("larger than the small screen") << QRect(1950, 0, 1600, 1200) << QRect(1920, 0, 1024, 768);
  QTest::newRow("off every screen, below right") << QRect(5000, 3000, 700, 500) << QRect(2244, 268, 700, 500);
  QTest::newRow("off every screen, left") << QRect(-3000, 200, 900, 700) << QRect(0, 200, 900, 700);
  QTest::newRow("tiny is grown to the minimum") << QRect(-900, 10, 200, 150) << QRect(0, 10, 560, 380);
}

void DesktopTest::fitOntoScreens() {
  QFETCH(QRect, stored);
  QFETCH(QRect, expected);
  const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1024, 768)};
  QCOMPARE(FitOntoScreens(stored, screens, kMainWindowMinimum), expected);
}

void DesktopTest::windowOpensOnASmallerScreen() {
  Harness h;
  // Stored on a large monitor that is not there now (or at another scale).
  WriteSettings(h.settingsFile(), [](ProgramSettings& s) {
    s.windowLeft.set(2500);
    s.windowTop.set(300);
    s.windowRight.set(2500 + 2400);
    s.windowBottom.set(300 + 1500);
  });
  CMainDialog& w = h.Start();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QVERIFY2(screen.contains(w.geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4 not on the screen")
                                                         .arg(w.geometry().x())
                                                         .arg(w.geometry().y())
                                                         .arg(w.width())
                                                         .arg(w.height())));
  QVERIFY(w.width() >= kMainWindowMinimum.width() || w.width() == screen.width());
  QCOMPARE(w.minimumSize(), kMainWindowMinimum);
}

void DesktopTest::menusHaveMnemonicsAndShortcuts() {
  Harness h;
  CMainDialog& w = h.Start();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  const std::vector<std::pair<const char*, QString>> titles{{"fileMenu", "&Файл"},
                                                            {"setupMenu", "&Установки"},
                                                            {"toolsMenu", "&Инструменты"},
                                                            {"helpMenu", "&Помощь"}};
  for (const auto& [name, title] : titles) QCOMPARE(w.findChild<QMenu*>(name)->title(), title);
  // Alt+Ф is the file menu's key.
  QCOMPARE(QKeySequence::mnemonic(w.findChild<QMenu*>("fileMenu")->title()),
           QKeySequence(Qt::ALT | QChar(0x0424).unicode()));

  const std::vector<std::pair<const char*, QKeySequence>> shortcuts{
      {"newSystemAction", QKeySequence(Qt::CTRL | Qt::Key_N)},
      {"openSystemAction", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {"saveSystemAsAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
      {"exitAction", QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {"guideAction", QKeySequence(Qt::Key_F1)},
  };
  for (const auto& [name, keys] : shortcuts) QCOMPARE(Action(w, name)->shortcut(), keys);

  // The keys work: Ctrl+O asks for a file, Ctrl+Shift+S for a name to save under.
  h.dialogs.paths = {"", ""};
  QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
  QCOMPARE(h.dialogs.asked, 1);
  QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(h.dialogs.asked, 2);
  // F1 opens the guide.
  QTest::keyClick(&w, Qt::Key_F1);
  QVERIFY(w.HelpWindow() != nullptr);
  QVERIFY(w.HelpWindow()->isVisible());
  w.HelpWindow()->close();
}

void DesktopTest::shiftF10OpensTheFocusedViewsMenu() {
  Harness h;
  h.Start();
  // A view in a window of its own, as in a property sheet: the key works in every window.
  QListWidget view;
  QListWidget* list = &view;
  list->addItems({"первый", "второй", "третий"});
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  QPoint asked(-1, -1);
  connect(list, &QWidget::customContextMenuRequested, [&asked](const QPoint& p) { asked = p; });
  list->show();
  list->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(list));
  list->setFocus();
  list->setCurrentRow(1);
  QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
  // At the current item, as the Menu key would.
  QCOMPARE(asked, list->visualItemRect(list->item(1)).center());
}

void DesktopTest::cutOffItemShowsItsTextAsTooltip() {
  Harness h;
  h.Start();  // the window installs the tooltips for the whole program
  QListWidget view;
  QListWidget* list = &view;
  const QString longText =
      QStringLiteral("Извещатель охранный объёмный оптико-электронный, зона 12, раздел 3");
  list->addItems({QStringLiteral("Кн"), longText});
  list->setFixedWidth(120);
  list->show();
  QVERIFY(QTest::qWaitForWindowExposed(list));
  auto ask = [&](int row) {
    QToolTip::hideText();  // it goes after a short delay
    QTest::qWaitFor([] { return !QToolTip::isVisible(); });
    const QPoint pos = list->visualItemRect(list->item(row)).center();
    QHelpEvent event(QEvent::ToolTip, pos, list->viewport()->mapToGlobal(pos));
    QCoreApplication::sendEvent(list->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  QCOMPARE(ask(1), longText);
  QCOMPARE(ask(0), QString());  // it fits: no tooltip
  QToolTip::hideText();
}

// The buttons and switches of the event, state and link-quality pages say
// what they do when the mouse rests on them.
void DesktopTest::pageButtonsHaveTooltips() {
  Harness h;
  CMainDialog& w = h.Start();
  int seen = 0;
  for (int tab : {CMainDialog::kEventTab, CMainDialog::kControlTab, CMainDialog::kNetTab}) {
    QWidget* page = w.Tabs()->widget(tab);
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
      if (qobject_cast<QDialogButtonBox*>(b->parentWidget()) || !b->isVisibleTo(page)) continue;
      QVERIFY2(!b->toolTip().isEmpty(), qPrintable(w.Tabs()->tabText(tab) + ": " + b->text()));
      ++seen;
    }
  }
  QVERIFY(seen >= 12);  // the event page's five and the state page's eight group switches
}

void DesktopTest::absentToolsAreGreyed() {
  Harness h;
  CMainDialog& w = h.Start();
  for (const char* name : {"airScopeAction", "replikorAction", "dorinRAction"}) {
    QAction* action = Action(w, name);
    QVERIFY2(!action->isEnabled(), name);
    QVERIFY(action->toolTip().contains(QString::fromStdString(h.folder.path().string())));
  }
  QVERIFY(w.ToolsMenu()->toolTipsVisible());
  // The tool arrives: the menu offers it the next time it opens.
  const fs::path tool = h.folder / "Replikor.exe";
  WriteText(tool, "#!/bin/sh\n");
  fs::permissions(tool, fs::perms::owner_all);
  w.UpdateToolsMenu();
  QVERIFY(Action(w, "replikorAction")->isEnabled());
  QVERIFY(!Action(w, "replikorAction")->toolTip().contains(QStringLiteral("не найдена")));
  QVERIFY(!Action(w, "airScopeAction")->isEnabled());
}

void DesktopTest::recentListKeepsTheLastEight() {
  Harness h;
  // Ten site folders with a system each; the same file name in every one.
  std::vector<fs::path> files;
  for (int i = 1; i <= 10; ++i) {
    const fs::path site = h.folder / ("Объект " + std::to_string(i));
    fs::create_directories(site);
    files.push_back(site / "system.sts");
    WriteSampleSystem(files.back());
  }
  h.setup.fileArgument = files[0].string();
  CMainDialog& w = h.Start();
  QCOMPARE(w.RecentFiles(), std::vector<std::string>{files[0].string()});
  for (int i = 1; i < 10; ++i) {
    h.dialogs.paths = {files[i].string()};
    w.OnOpenSystem();
  }
  // Newest first, eight of them, also in the file beside the settings.
  std::vector<std::string> expected;
  for (int i = 9; i >= 2; --i) expected.push_back(files[i].string());
  QCOMPARE(w.RecentFiles(), expected);
  QCOMPARE(LoadRecentFiles(w.RecentFilesPath()), expected);
  // The settings record keeps the Part's single last system beside it.
  QCOMPARE(QString::fromStdString(w.Settings().LastPath()), QString::fromStdString(files[9].string()));

  // The menu shows the site folder with the file, the full path as tooltip.
  w.UpdateFileMenu();
  QAction* third = Action(w, "recentAction3");
  QCOMPARE(third->text(), QStringLiteral("&3 Объект 8/system.sts"));
  QCOMPARE(third->toolTip(), QString::fromStdString(files[7].string()));
  QVERIFY(w.findChild<QAction*>("recentAction9") == nullptr);
  QCOMPARE(w.ReopenAction()->text().isEmpty(), false);  // the Part's entry stays first

  // Opening one moves it to the front.
  third->trigger();
  QCOMPARE(w.RecentFiles().front(), files[7].string());
  QCOMPARE(w.RecentFiles().size(), std::size_t(8));
  QVERIFY(w.windowTitle().contains(QStringLiteral("system.sts")));

  // A new start reads the list back.
  h.window->close();
  h.window.reset();
  h.setup.fileArgument.reset();
  CMainDialog& again = h.Start();
  QCOMPARE(again.RecentFiles().front(), files[7].string());
}

void DesktopTest::confirmationsDefaultToNo() {
  // Clearing, deleting, overwriting: Enter answers "Нет".
  std::unique_ptr<QMessageBox> clear(CreateMessageBox(nullptr, "Очистить расширитель?", "Подтверждение",
                                                      MessageIcon::Question, MessageButtons::YesNo));
  QCOMPARE(clear->defaultButton(), clear->button(QMessageBox::No));
  // Bringing back an unsaved system: its "Нет" is the answer that loses something.
  std::unique_ptr<QMessageBox> recovery(CreateMessageBox(nullptr, "Восстановить несохранённую систему?",
                                                         "Восстановление системы", MessageIcon::Question,
                                                         MessageButtons::YesNo));
  QCOMPARE(recovery->defaultButton(), recovery->button(QMessageBox::Yes));
  // The save prompt keeps "Да".
  std::unique_ptr<QMessageBox> save(CreateMessageBox(nullptr, "Сохранить изменения текущих настроек ?",
                                                     "Настройки были изменены", MessageIcon::Question,
                                                     MessageButtons::YesNoCancel));
  QCOMPARE(save->defaultButton(), save->button(QMessageBox::Yes));
}

void DesktopTest::guideOpensWithContentsAndSearch() {
  const QString folder = FindGuideFolder();
  QVERIFY2(!folder.isEmpty(), "the user guide is not found");
  CHelpWindow help(folder);
  QVERIFY(help.Loaded());
  // Rendered by Qt: headings became the contents, pictures are found.
  QVERIFY(help.Contents()->count() >= 8);
  QCOMPARE(help.Contents()->item(0)->text(), QStringLiteral("Руководство пользователя Norvane"));
  QVERIFY(help.Browser()->toPlainText().contains(QStringLiteral("dialout")));
  // A contents entry brings its heading into view.
  const int last = help.Contents()->count() - 1;
  help.resize(800, 500);
  help.show();
  QVERIFY(QTest::qWaitForWindowExposed(&help));
  help.Contents()->setCurrentRow(last);
  QVERIFY(help.Browser()->textCursor().block().text() == help.Contents()->item(last)->text().trimmed());
  // Search finds a place and goes round from the start; an absent text says so.
  QVERIFY(help.FindNext(QStringLiteral("ports.map")));
  QVERIFY(help.Browser()->textCursor().hasSelection());
  QVERIFY(!help.FindNext(QStringLiteral("такого текста в руководстве нет")));
}

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
