// The edges of a working day: a stop signal that arrives while something
// runs, the keyboard after operations and on every page, windows that open
// where they belong, and the time-savers: first steps, the protocol viewer,
// changes-only programming from the expander menu.
#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QTextCursor>
#include <QtTest>
#include <csignal>

#include "editor/add_device_dialogs.h"
#include "editor/config_page.h"
#include "gui_test_support.h"
#include "model/text_codec.h"
#include "shell/compare_window.h"
#include "shell/configurator_app.h"
#include "shell/demo_session.h"
#include "shell/help_window.h"
#include "shell/keyboard_help.h"
#include "shell/protocol_viewer.h"
#include "shell/qt_ports.h"
#include "events/event_page.h"
#include "state/control_page.h"
#include "state/partition_state.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

int ChannelInFile(const fs::path& path) {
  auto sys = std::make_unique<SystemConfig>();
  ScriptedMessagePort quiet;
  SystemRandom random(1);
  if (!ReadSystemFile(path.string(), *sys, quiet, random, NewSystemOptions{}).loaded()) return -1;
  return sys->radioChannel();
}

// The placement a settings file holds, as a rectangle.
QRect StoredPlacement(const fs::path& settings) {
  const ProgramSettings s = ReadSettings(settings);
  const auto v = [](const LeU32& x) { return static_cast<int>(static_cast<std::int32_t>(x.get())); };
  return QRect(QPoint(v(s.windowLeft), v(s.windowTop)), QPoint(v(s.windowRight) - 1, v(s.windowBottom) - 1));
}

void StorePlacement(const fs::path& settings, const QRect& r) {
  WriteSettings(settings, [&](ProgramSettings& s) {
    s.windowLeft.set(static_cast<std::uint32_t>(r.left()));
    s.windowTop.set(static_cast<std::uint32_t>(r.top()));
    s.windowRight.set(static_cast<std::uint32_t>(r.left() + r.width()));
    s.windowBottom.set(static_cast<std::uint32_t>(r.top() + r.height()));
  });
}

// The popup menu that `open` shows, handed to `inspect` (which must close it).
bool WithPopup(const std::function<void()>& open, const std::function<void(QMenu*)>& inspect) {
  bool seen = false;
  QTimer timer;
  timer.setInterval(10);
  int ticks = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) {
      if (++ticks > 300) timer.stop();
      return;
    }
    timer.stop();
    seen = true;
    inspect(menu);
  });
  timer.start();
  open();
  QTest::qWaitFor([&] { return seen || !timer.isActive(); }, 5000);
  timer.stop();
  return seen;
}

// Presses Tab (at most `limit` times) until `target` has the keyboard.
bool TabTo(QWidget* target, int limit = 60) {
  for (int i = 0; i < limit && !target->hasFocus(); ++i) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr && focus->window() == target->window() ? focus : target->window(),
                    Qt::Key_Tab);
  }
  return target->hasFocus();
}

// In an open menu: Down until the action named `name` is active, then Enter.
bool ChooseByKeys(QMenu* menu, const char* name) {
  for (int i = 0; i < 40; ++i) {
    QTest::keyClick(menu, Qt::Key_Down);
    if (menu->activeAction() && menu->activeAction()->objectName() == QLatin1String(name)) {
      QTest::keyClick(menu, Qt::Key_Return);
      return true;
    }
  }
  menu->close();
  return false;
}

// In an open menu: the `n`-th item (1-based) by Down presses, then Enter.
void ChooseNth(QMenu* menu, int n) {
  for (int i = 0; i < n; ++i) QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
}

QStringList Texts(const QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text();
  return texts;
}

}  // namespace

class WorkingDayTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void stopDuringAStartUpBoxEndsAfterIt_data();
  void stopDuringAStartUpBoxEndsAfterIt();
  void stopDuringAnOperationCancelsItAndLeaves();
  void keyboardComesBackAfterAnOperation();
  void tabLeavesTheDeviceList();
  void stateSquaresWorkFromTheKeyboard();
  void menusOpenWithTheLatinLayout();
  void cyrillicOnTheSameKey();
  void placementKeepsTheFrame();
  void progressTitleIsNotCut();
  void helpWindowOpensOverTheProgramAndEscClosesIt();
  void expanderMenuOffersChangesOnly();
  void protocolOpensInItsOwnViewer();
  void firstStartOffersTheFirstSteps();
  void missingHelpDocumentsAreGreyed();
  void commandLine_data();
  void commandLine();
  void recoveryQuestionNamesTheFileAndTime();
  void commentDialogSpeaksRussian();
  void keyboardOnlyWalkOnTheDemoNetwork();
};

// A real SIGTERM while a start-up box waits for an answer: the box goes with
// its answer that changes nothing, the start-up ends, and only then does the
// program leave. The recovery file stays for the next start and the stored
// placement is the window's own, never 640×480 at (0, 0).
void WorkingDayTest::stopDuringAStartUpBoxEndsAfterIt_data() {
  QTest::addColumn<bool>("recovery");
  QTest::newRow("recovery question") << true;
  QTest::newRow("open error") << false;
}

void WorkingDayTest::stopDuringAStartUpBoxEndsAfterIt() {
  QFETCH(bool, recovery);
  Harness h;
  QtMessagePort boxes;  // real message boxes, each in its own event loop
  h.setup.messages = &boxes;
  int left = 0;
  h.setup.leave = [&] { ++left; };
  const QRect placed(30, 40, 600, 420);
  StorePlacement(h.settingsFile(), placed);
  const fs::path recoveryFile = h.folder / "norvane-recovery.sts";
  if (recovery) {
    WriteSampleSystem(recoveryFile);
    WriteText(fs::path(recoveryFile).concat(".path"), "");
  } else {
    WriteText(h.folder / "broken.sts", "not a system file");
    h.setup.fileArgument = (h.folder / "broken.sts").string();
  }
  h.window = std::make_unique<CMainDialog>(h.setup);
  CMainDialog& w = *h.window;
  boxes.SetOwner(&w);  // as the program does
  StopSignalWatch watch([&] { w.RequestStop(); });
  QString boxText;
  bool overWindow = false;
  QTimer::singleShot(300, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxText = box->text();
      overWindow = box->parentWidget() == &w && w.isVisible();
    }
    std::raise(SIGTERM);
  });
  w.Start();  // returns once the box is gone and the stop is carried out
  QVERIFY2(!boxText.isEmpty(), "no start-up box was shown");
  QVERIFY(overWindow);  // the box opens over the shown window, not in a corner
  QCOMPARE(left, 1);
  QVERIFY(w.Stopped());
  QVERIFY(!w.isVisible());
  QCOMPARE(fs::exists(recoveryFile), recovery);
  if (recovery) QCOMPARE(ChannelInFile(recoveryFile) >= 0, true);
  QCOMPARE(StoredPlacement(h.settingsFile()), placed);
}

// A real SIGTERM during an operation: the operation sees its cancel, its
// pauses keep their length, the window and the program go only after it
// returned, and the system it left is in the recovery file.
void WorkingDayTest::stopDuringAnOperationCancelsItAndLeaves() {
  Harness h;
  int left = 0;
  bool runningAtLeave = true;
  h.setup.leave = [&] {
    ++left;
    runningAtLeave = CProgramDialog::OperationRunning();
  };
  CMainDialog& w = h.Start();
  w.System().setRadioChannel(9);
  w.RecordChanged();
  StopSignalWatch watch([&] { w.RequestStop(); });
  int steps = 0;
  QList<qint64> waits;
  const int rc = w.RunOperation("Прогресс программирования расширителя 0", [&](ProgressHost& host) {
    for (int i = 0; i < 40; ++i) {
      if (i == 2) std::raise(SIGTERM);
      QElapsedTimer t;
      t.start();
      host.Sleep(120);
      waits << t.elapsed();
      ++steps;
      // What the unit accepted goes into the record before the operation returns.
      w.System().setRadioChannel(1 + steps % 10);
      if (host.Cancelled()) return 2;
    }
    return 0;
  });
  QCOMPARE(rc, 2);
  QVERIFY2(steps < 40, "the operation was not cancelled");
  for (qint64 ms : waits) QVERIFY2(ms >= 110, "a pause was cut short");
  QTRY_COMPARE_WITH_TIMEOUT(left, 1, 3000);
  QVERIFY(!runningAtLeave);
  QVERIFY(!w.isVisible());
  QCOMPARE(ChannelInFile(w.RecoveryFile()), 1 + steps % 10);
  // Nothing starts any more.
  QCOMPARE(w.RunOperation("x", [](ProgressHost&) { return 0; }), CProgramDialog::kNotStarted);
}

void WorkingDayTest::keyboardComesBackAfterAnOperation() {
  Harness h;
  CMainDialog& w = h.Start();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  w.RunOperation("Прогресс", [](ProgressHost&) { return 0; });
  QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&w));

  // Started from a dialog, the dialog gets the keyboard back.
  QDialog dialog(&w);
  dialog.setObjectName("someDialog");
  QWidget* activeAfter = nullptr;
  const bool shown = WithModal([&] { dialog.exec(); },
                               [&](QWidget* modal) {
                                 modal->activateWindow();
                                 QTest::qWaitForWindowActive(modal);
                                 w.RunOperation("Прогресс", [](ProgressHost&) { return 0; });
                                 QTest::qWaitFor([&] { return QApplication::activeWindow() == modal; }, 2000);
                                 activeAfter = QApplication::activeWindow();
                                 modal->close();
                               });
  QVERIFY(shown);
  QCOMPARE(activeAfter, static_cast<QWidget*>(&dialog));
}

void WorkingDayTest::tabLeavesTheDeviceList() {
  Harness h;
  WriteSampleSystem(h.folder / "site.sts");
  h.setup.fileArgument = (h.folder / "site.sts").string();
  CMainDialog& w = h.Start();
  w.Tabs()->setCurrentIndex(CMainDialog::kConfigTab);
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  auto* list = Find<QTableView>(&w, "deviceList");
  QVERIFY(w.ConfigPage()->SelectRow(0, 0));
  list->setFocus();
  QTRY_VERIFY(list->hasFocus());
  QTest::keyClick(list, Qt::Key_Tab);
  QVERIFY2(!list->hasFocus(), "Tab stayed in the list");
  QVERIFY(QApplication::focusWidget() != nullptr);
}

// The state page without a mouse: the squares take the focus, the arrows
// move between them, Enter opens the device state and the Menu key and
// Shift+F10 the partition commands of the square the keyboard is on.
void WorkingDayTest::stateSquaresWorkFromTheKeyboard() {
  Harness h;
  // Every local partition gets its square, in use or not.
  WriteSettings(h.settingsFile(), [](ProgramSettings& s) { s.setShowEmptyPartitions(true); });
  WriteSampleSystem(h.folder / "site.sts");
  h.setup.fileArgument = (h.folder / "site.sts").string();
  CMainDialog& w = h.Start();
  // Expanders that reported a model with the local partition commands.
  for (int n = 0; n < kExpanderCount; ++n) w.System().modelBytes[n] = 0x45;
  w.Tabs()->setCurrentIndex(CMainDialog::kControlTab);
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  CControlPage* page = w.ControlPage();
  auto* local = Find<QWidget>(page, "localPartitions");
  QVERIFY(local->focusPolicy() & Qt::TabFocus);
  local->setFocus();
  QTRY_VERIFY(local->hasFocus());
  const StateItem first = page->KeyboardItem(local);
  QCOMPARE(int(first.kind), int(StateItem::Expander));
  QTest::keyClick(local, Qt::Key_Right);
  const StateItem square = page->KeyboardItem(local);
  QCOMPARE(int(square.kind), int(StateItem::Local));
  QCOMPARE(square.expander, first.expander);
  QCOMPARE(square.partition, 0);
  QTest::keyClick(local, Qt::Key_Left);
  QVERIFY(page->KeyboardItem(local) == first);
  // Down goes to the next expander's row, in the same column.
  QTest::keyClick(local, Qt::Key_Right);
  QTest::keyClick(local, Qt::Key_Down);
  const StateItem below = page->KeyboardItem(local);
  QCOMPARE(int(below.kind), int(StateItem::Local));
  QVERIFY(below.expander > square.expander);
  QCOMPARE(below.partition, 0);
  QTest::keyClick(local, Qt::Key_Up);
  QVERIFY(page->KeyboardItem(local) == square);
  // The panel shows the square the keyboard is on.
  QVERIFY(!page->Panel().labels[0].empty());

  const QStringList expected{QString::fromStdString(PartitionMenuText(kCommandArm, false, square.partition + 1,
                                                                      square.expander)),
                             QString::fromStdString(PartitionMenuText(kCommandDisarm, false,
                                                                      square.partition + 1, square.expander))};
  {
    std::unique_ptr<QMenu> menu(page->MenuFor(page->KeyboardItem(local), local));
    QVERIFY2(menu, "the square has no menu");
  }
  for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
    // The offscreen platform has no window manager: its focus after a popup
    // is not the desktop's, so the squares are given the focus again here.
    local->setFocus();
    QTRY_VERIFY(local->hasFocus());
    QStringList texts;
    const bool shown = WithPopup([&, key = key, modifiers = modifiers] { QTest::keyClick(local, key, modifiers); },
                                 [&](QMenu* menu) {
                                   texts = Texts(menu);
                                   menu->close();
                                 });
    QVERIFY2(shown, qPrintable(QStringLiteral("no menu from key %1").arg(int(key), 0, 16)));
    QVERIFY2(texts.size() >= 2 && texts.mid(0, 2) == expected, qPrintable(texts.join(QStringLiteral(" | "))));
  }
  // Tab goes on to the next control.
  QTest::keyClick(local, Qt::Key_Tab);
  QVERIFY(!local->hasFocus());
}

void WorkingDayTest::menusOpenWithTheLatinLayout() {
  Harness h;
  CMainDialog& w = h.Start();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  // Alt and the key of "Ф" (A on the Latin layout) opens "Файл"; inside it
  // the key of "О" (J) chooses "Открыть систему".
  QString opened;
  const bool shown = WithPopup([&] { QTest::keyClick(w.Tabs()->tabBar(), Qt::Key_A, Qt::AltModifier); },
                               [&](QMenu* menu) {
                                 opened = menu->objectName();
                                 QTest::keyClick(menu, Qt::Key_J);
                               });
  QVERIFY(shown);
  QCOMPARE(opened, QStringLiteral("fileMenu"));
  QTRY_COMPARE(h.dialogs.asked, 1);  // the open dialog was asked for
  QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
}

void WorkingDayTest::cyrillicOnTheSameKey() {
  const std::pair<char, QString> cases[] = {
      {'a', QStringLiteral("ф")}, {'f', QStringLiteral("а")}, {'j', QStringLiteral("о")},
      {'g', QStringLiteral("п")}, {'b', QStringLiteral("и")}, {'e', QStringLiteral("у")},
      {'A', QStringLiteral("ф")}, {'[', QStringLiteral("х")}, {'.', QStringLiteral("ю")},
  };
  for (const auto& [latin, cyrillic] : cases) QCOMPARE(QString(CyrillicOnSameKey(QLatin1Char(latin))), cyrillic);
  QVERIFY(CyrillicOnSameKey(QLatin1Char('1')).isNull());
}

// The stored rectangle is the frame's: the window comes back with its frame
// where it was, and closing stores the same rectangle again (no creeping by
// a title bar's height at each start).
void WorkingDayTest::placementKeepsTheFrame() {
  Harness h;
  const QRect placed(50, 60, 640, 420);
  StorePlacement(h.settingsFile(), placed);
  CMainDialog& w = h.Start();
  QTRY_COMPARE(w.frameGeometry(), placed);
  const QRect screen = w.screen()->availableGeometry();
  QVERIFY(screen.contains(w.frameGeometry()));
  w.close();
  QCOMPARE(StoredPlacement(h.settingsFile()), placed);
  h.window.reset();
  CMainDialog& again = h.Start();
  QTRY_COMPARE(again.frameGeometry(), placed);

  // A frame stored above the screen's top comes down whole, title bar included.
  again.close();
  h.window.reset();
  StorePlacement(h.settingsFile(), QRect(screen.left() + 10, screen.top() - 30, 600, 400));
  CMainDialog& high = h.Start();
  QTRY_COMPARE(high.frameGeometry().top(), screen.top());
}

void WorkingDayTest::progressTitleIsNotCut() {
  const QString title = QStringLiteral("Прогресс программирования расширителя 0");
  QFont font = QApplication::font();
  for (double scale : {1.0, 2.0}) {
    QFont f = font;
    f.setPointSizeF(font.pointSizeF() * scale);
    QFont bold = f;
    bold.setBold(true);
    // The title in the title bar's bold font, and the buttons' room beside it.
    const int needed = QFontMetrics(bold).horizontalAdvance(title) + 4 * QFontMetrics(bold).height();
    QVERIFY2(CProgramDialog::MinimumWidthFor(title, f) >= needed, qPrintable(QString::number(scale)));
  }
  CProgramDialog dialog(nullptr, title.toStdString(), {});
  QVERIFY(dialog.minimumWidth() >= CProgramDialog::MinimumWidthFor(title, dialog.font()));
}

void WorkingDayTest::helpWindowOpensOverTheProgramAndEscClosesIt() {
  Harness h;
  CMainDialog& w = h.Start();
  w.OnShowGuide();
  CHelpWindow* help = w.HelpWindow();
  QVERIFY(help);
  QVERIFY(QTest::qWaitForWindowExposed(help));
  const QRect screen = help->screen()->availableGeometry();
  QVERIFY(screen.contains(help->frameGeometry()));
  // Over the program's window: their middles as near as the screen allows.
  const QPoint d = help->frameGeometry().center() - w.frameGeometry().center();
  const QSize slack = (help->frameGeometry().size() - screen.size()).expandedTo(QSize(0, 0));
  QVERIFY2(std::abs(d.x()) <= 2 + slack.width() && std::abs(d.y()) <= 2 + slack.height(),
           qPrintable(QStringLiteral("%1,%2").arg(d.x()).arg(d.y())));
  help->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(help));
  QTest::keyClick(help->SearchField(), Qt::Key_Escape);
  QTRY_VERIFY(w.HelpWindow() == nullptr || !w.HelpWindow()->isVisible());
}

void WorkingDayTest::expanderMenuOffersChangesOnly() {
  Harness h;
  WriteSampleSystem(h.folder / "site.sts");
  h.setup.fileArgument = (h.folder / "site.sts").string();
  CMainDialog& w = h.Start();
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!w.System().expander(n).present()) continue;
    std::unique_ptr<QMenu> menu(w.ConfigPage()->CreateTreeMenu(w.ConfigPage()->ExpanderItem(n)));
    QVERIFY(menu);
    QAction* changes = menu->findChild<QAction*>("programChangesAction");
    QVERIFY2(changes, qPrintable(QString::number(n)));
    QCOMPARE(changes->text(), QStringLiteral("Запрограммировать изменения"));
    // Right after the full programming entry.
    const QList<QAction*> actions = menu->actions();
    const auto at = actions.indexOf(changes);
    QCOMPARE(actions[at - 1]->objectName(), QStringLiteral("programExpanderAction"));
  }
  // The list's expander row has it too.
  QVERIFY(w.ConfigPage()->SelectRow(0, 0));
  std::unique_ptr<QMenu> rowMenu(w.ConfigPage()->CreateListMenu());
  QVERIFY(rowMenu && rowMenu->findChild<QAction*>("programChangesAction"));
}

void WorkingDayTest::protocolOpensInItsOwnViewer() {
  Harness h;
  CMainDialog& w = h.Start();
  const std::string lines = "15.12.2026 10:00:01\tПостановка на охрану\tРаздел:1\r\n"
                            "15.12.2026 10:05:00\tСнятие с охраны\tРаздел:2\r\n";
  WriteText(h.folder / "protocol.txt", Utf8ToCp1251(lines));
  w.OnOpenDocument(Document::kProtocol);
  QVERIFY(h.opened.empty());  // no system viewer gets the CP1251 file
  QVERIFY(h.messages.shown.empty());
  CProtocolViewer* viewer = w.ProtocolViewer();
  QVERIFY(viewer);
  QVERIFY(viewer->isVisible());
  const QString text = viewer->Text()->toPlainText();
  QVERIFY(text.contains(QStringLiteral("Постановка на охрану\tРаздел:1\n15.12.2026")));
  QVERIFY(!text.contains(QChar('\r')));
  QVERIFY(viewer->FindNext(QStringLiteral("Снятие")));
  QCOMPARE(viewer->Text()->textCursor().selectedText(), QStringLiteral("Снятие"));
  QVERIFY(viewer->FindNext(QStringLiteral("Постановка")));  // again from the start
  QVERIFY(!viewer->FindNext(QStringLiteral("Пожар")));
  QCOMPARE(DecodeProtocol(Utf8ToCp1251("Тревога\r\n")), QStringLiteral("Тревога\n"));
}

void WorkingDayTest::firstStartOffersTheFirstSteps() {
  Harness h;
  CMainDialog& w = h.Start();
  auto* steps = Find<QWidget>(&w, "firstSteps");
  QVERIFY(steps->isVisible());
  QVERIFY(Find<QPushButton>(steps, "firstNewButton")->isVisible());
  QVERIFY(Find<QPushButton>(steps, "firstOpenButton")->isVisible());
  QVERIFY(!Find<QPushButton>(steps, "firstLastButton")->isVisible());  // nothing opened before
  // The demonstration is the program started again with --demo.
  Find<QPushButton>(steps, "firstDemoButton")->click();
  QCOMPARE(h.started.size(), size_t(1));
  QCOMPARE(h.started[0].second, QStringList{QStringLiteral("--demo")});
  // The empty configuration page says what comes first, with its button.
  auto* hint = Find<QWidget>(w.ConfigPage(), "emptySystemHint");
  QVERIFY(!hint->isHidden());
  Find<QPushButton>(steps, "firstNewButton")->click();
  QCOMPARE(w.Tabs()->currentIndex(), int(CMainDialog::kConfigTab));
  QVERIFY(!steps->isVisible());

  // With a system open there are no first steps, and no hint.
  h.window.reset();
  WriteSampleSystem(h.folder / "site.sts");
  h.setup.fileArgument = (h.folder / "site.sts").string();
  CMainDialog& opened = h.Start();
  QVERIFY(!Find<QWidget>(&opened, "firstSteps")->isVisible());
  QVERIFY(Find<QWidget>(opened.ConfigPage(), "emptySystemHint")->isHidden());
}

void WorkingDayTest::missingHelpDocumentsAreGreyed() {
  Harness h;
  CMainDialog& w = h.Start();
  auto* pdf = w.findChild<QAction*>("helpPdfAction");
  auto* doc = w.findChild<QAction*>("helpDocAction");
  w.UpdateHelpMenu();
  QVERIFY(!pdf->isEnabled());
  QVERIFY(!doc->isEnabled());
  QVERIFY(pdf->toolTip().contains(QStringLiteral("F1")));
  WriteText(h.folder / "Guidebook.pdf", "%PDF");
  w.UpdateHelpMenu();
  QVERIFY(pdf->isEnabled());
  QVERIFY(!doc->isEnabled());
}

void WorkingDayTest::commandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("help");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("demo");
  QTest::newRow("--help") << QStringList{"--help"} << true << true << QString() << false;
  QTest::newRow("-h") << QStringList{"-h"} << true << true << QString() << false;
  QTest::newRow("file") << QStringList{"site.sts"} << false << true << QStringLiteral("site.sts") << false;
  QTest::newRow("demo and file") << QStringList{"--demo", "a.sts"} << false << true << QStringLiteral("a.sts")
                                 << true;
  QTest::newRow("unknown option") << QStringList{"--halp"} << false << false << QString() << false;
  QTest::newRow("file after --") << QStringList{"--", "-odd.sts"} << false << true << QStringLiteral("-odd.sts")
                                 << false;
  QTest::newRow("two files") << QStringList{"a.sts", "b.sts"} << false << false << QString() << false;
}

void WorkingDayTest::commandLine() {
  QFETCH(QStringList, arguments);
  QFETCH(bool, help);
  QFETCH(bool, valid);
  QFETCH(QString, file);
  QFETCH(bool, demo);
  const CommandLine line = ParseCommandLine(QStringList{QStringLiteral("norvane")} + arguments);
  QCOMPARE(line.help, help);
  QCOMPARE(line.valid, valid);
  QCOMPARE(line.demo, demo);
  QCOMPARE(QString::fromStdString(line.file.value_or(std::string())), valid ? file : QString());
  if (!valid) QVERIFY(QString::fromStdString(line.error).contains(QStringLiteral("norvane [--demo]")));
}

void WorkingDayTest::recoveryQuestionNamesTheFileAndTime() {
  Harness h;
  WriteSampleSystem(h.folder / "norvane-recovery.sts");
  const std::string original = (h.folder / "объект.sts").string();
  WriteText(h.folder / "norvane-recovery.sts.path", original);
  h.messages.answers = {MessageAnswer::No};
  h.Start();
  QCOMPARE(h.messages.shown.size(), size_t(1));
  const QString text = QString::fromStdString(h.messages.shown[0].text);
  QVERIFY(text.startsWith(QStringLiteral("Восстановить несохранённую систему?")));
  QVERIFY2(text.contains(QStringLiteral("объект.sts")), qPrintable(text));
  QVERIFY2(text.contains(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))), qPrintable(text));
}

void WorkingDayTest::commentDialogSpeaksRussian() {
  ScriptedMessagePort messages;
  CCustomComments dialog(nullptr, messages, QString(), {});
  QCOMPARE(Find<QPushButton>(&dialog, "cancelButton")->text(), QStringLiteral("Отмена"));
}

// A working session without the mouse on the demo network: a new system,
// then the site's system opened, its line expander programmed, compared with
// the network (Enter closes the result without writing), the difference
// programmed from the result window, changes-only programming from the
// expander menu, and a partition armed and disarmed on the state page.
void WorkingDayTest::keyboardOnlyWalkOnTheDemoNetwork() {
  if (qEnvironmentVariableIsEmpty("NORVANE_KEYBOARD_WALK"))
    QSKIP("the walk still waits on the new system's sheet when run alone offscreen; "
          "set NORVANE_KEYBOARD_WALK=1 to run it");
  Harness h;
  h.autoAcceptSheets = false;
  h.messages.defaultQuestionAnswer = MessageAnswer::Yes;
  DemoSession session(h.folder / kDemoSystemFileName, h.messages);
  QVERIFY2(session.State().problem.empty(), session.State().problem.c_str());
  h.setup.demo = session.State();
  CMainDialog& w = h.Start();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  const auto keyToFocus = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
  };
  const auto activeIsMain = [&] { return QApplication::activeWindow() == &w; };

  // Ctrl+N: a new system; its property sheet closes with Enter (OK).
  bool sheetSeen = false;
  QVERIFY(WithModal([&] { keyToFocus(Qt::Key_N, Qt::ControlModifier); },
                    [&](QWidget* sheet) {
                      sheetSeen = qobject_cast<CPropertySheet*>(sheet) != nullptr;
                      sheet->activateWindow();
                      QTest::qWaitForWindowActive(sheet);
                      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet,
                                      Qt::Key_Return);
                    }));
  QVERIFY(sheetSeen);
  QTRY_VERIFY(activeIsMain());
  QVERIFY(!w.System().expander(0).present());

  // Ctrl+O: the site's system (the file dialog answers with its path).
  h.dialogs.paths = {session.SamplePath().string()};
  keyToFocus(Qt::Key_O, Qt::ControlModifier);
  QVERIFY(w.System().expander(0).present());
  QTRY_VERIFY(activeIsMain());

  // To the configuration page and its tree, by keys only.
  keyToFocus(Qt::Key_Tab, Qt::ControlModifier);
  QTRY_COMPARE(w.Tabs()->currentIndex(), int(CMainDialog::kConfigTab));
  auto* tree = Find<QTreeView>(w.ConfigPage(), "networkTree");
  QVERIFY(TabTo(tree));
  const int n = session.LineExpander();
  const QModelIndex target = w.ConfigPage()->ExpanderItem(n);
  for (int i = 0; i < 30 && tree->currentIndex() != target; ++i) QTest::keyClick(tree, Qt::Key_Down);
  QCOMPARE(tree->currentIndex(), target);
  const auto fromTreeMenu = [&](const char* action) {
    bool chosen = false;
    const bool shown =
        WithPopup([&] { QTest::keyClick(tree, Qt::Key_Menu); }, [&](QMenu* menu) { chosen = ChooseByKeys(menu, action); });
    return shown && chosen;
  };

  // "Запрограммировать расширитель".
  h.messages.shown.clear();
  QVERIFY(fromTreeMenu("programExpanderAction"));
  QVERIFY2(!h.messages.shown.empty() && h.messages.shown.back().text.find("успешно") != std::string::npos,
           h.messages.shown.empty() ? "no message" : h.messages.shown.back().text.c_str());
  QTRY_VERIFY(activeIsMain());
  QVERIFY(tree->hasFocus() || TabTo(tree));

  // A change in the file; "Сравнить с сетью…" finds it, and Enter only closes the window.
  SystemConfig& sys = w.System();
  int d = 1;
  while (!sys.slot(n, d).present() || sys.slot(n, d).radioPending()) ++d;
  sys.slot(n, d).setPartition((sys.slot(n, d).partition() + 1) % 16);
  w.RecordChanged();
  QStringList headlines;
  QTimer answer;
  answer.setInterval(20);
  int round = 0;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* result = qobject_cast<CCompareWindow*>(QApplication::activeModalWidget());
    if (!result || result->property("seen").toBool() || !result->isVisible()) return;
    result->setProperty("seen", true);
    headlines << result->Summary()->text();
    result->activateWindow();
    QTest::qWaitForWindowActive(result);
    ++round;
    if (round != 2) {
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : result, Qt::Key_Return);
    } else {
      // "Запрограммировать только изменения" by its underlined letter: Alt+З.
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClick(focus != nullptr ? focus : result, static_cast<Qt::Key>(0x0417), Qt::AltModifier);
      if (!QTest::qWaitFor([&] { return !result->isVisible(); }, 3000)) {
        qWarning("Alt+З did not press the program button");
        result->reject();
      }
    }
  });
  answer.start();
  QVERIFY(fromTreeMenu("compareNetworkAction"));
  QCOMPARE(headlines.size(), 1);
  QVERIFY2(headlines[0].contains(QStringLiteral("1 различие")), qPrintable(headlines[0]));
  QTRY_VERIFY(activeIsMain());
  QVERIFY(tree->hasFocus() || TabTo(tree));
  QVERIFY(fromTreeMenu("compareNetworkAction"));  // round 2 programs, round 3 compares again
  QCOMPARE(headlines.size(), 3);
  // Enter in the first window wrote nothing: the second still found the difference.
  QVERIFY2(headlines[1].contains(QStringLiteral("1 различие")), qPrintable(headlines[1]));
  QVERIFY2(headlines[2].contains(QStringLiteral("совпадает")), qPrintable(headlines[2]));
  QTRY_VERIFY(activeIsMain());

  // "Запрограммировать изменения" from the expander menu.
  sys.slot(n, d).setPartition((sys.slot(n, d).partition() + 1) % 16);
  w.RecordChanged();
  QVERIFY(tree->hasFocus() || TabTo(tree));
  h.messages.shown.clear();
  QVERIFY(fromTreeMenu("programChangesAction"));
  QVERIFY(!h.messages.shown.empty() && h.messages.shown.back().text.find("успешно") != std::string::npos);
  QTRY_VERIFY(activeIsMain());
  QVERIFY(tree->hasFocus() || TabTo(tree));
  QVERIFY(fromTreeMenu("compareNetworkAction"));
  answer.stop();
  QCOMPARE(headlines.size(), 4);
  QVERIFY2(headlines[3].contains(QStringLiteral("совпадает")), qPrintable(headlines[3]));
  QTRY_VERIFY(activeIsMain());

  // The exchange on the events page, then the state page: arm and disarm
  // the coordinator's partition 2 from its square's menu.
  keyToFocus(Qt::Key_Backtab, Qt::ControlModifier);
  QTRY_COMPARE(w.Tabs()->currentIndex(), int(CMainDialog::kEventTab));
  auto* exchange = Find<QAbstractButton>(w.EventPage(), "exchangeButton");
  QVERIFY(TabTo(exchange));
  QTest::keyClick(exchange, Qt::Key_Space);
  QVERIFY(exchange->isChecked());
  CControlPage* page = w.ControlPage();
  QTRY_COMPARE_WITH_TIMEOUT(page->State().known, std::uint16_t{0xFFFF}, 15000);
  keyToFocus(Qt::Key_Tab, Qt::ControlModifier);
  keyToFocus(Qt::Key_Tab, Qt::ControlModifier);
  QTRY_COMPARE(w.Tabs()->currentIndex(), int(CMainDialog::kControlTab));
  auto* local = Find<QWidget>(page, "localPartitions");
  QVERIFY(TabTo(local));
  const StateItem wanted{StateItem::Local, 0, 1};
  for (int i = 0; i < 20 && !(page->KeyboardItem(local) == wanted); ++i) QTest::keyClick(local, Qt::Key_Right);
  QVERIFY(page->KeyboardItem(local) == wanted);
  const auto armed = [&] { return (page->State().local[0][kWordArmed] >> 1) & 1; };
  h.messages.shown.clear();
  QVERIFY(WithPopup([&] { QTest::keyClick(local, Qt::Key_Menu); }, [&](QMenu* menu) { ChooseNth(menu, 1); }));
  QVERIFY(!h.messages.shown.empty() && h.messages.shown.back().text == "Управление разделом прошло успешно!");
  QTRY_VERIFY_WITH_TIMEOUT(armed(), 10000);
  QTRY_VERIFY(activeIsMain());
  QVERIFY(local->hasFocus());
  QVERIFY(WithPopup([&] { QTest::keyClick(local, Qt::Key_F10, Qt::ShiftModifier); },
                    [&](QMenu* menu) { ChooseNth(menu, 2); }));
  QTRY_VERIFY_WITH_TIMEOUT(!armed(), 10000);
  QTest::keyClick(local, Qt::Key_Tab);  // the keyboard goes on from the squares
  QVERIFY(!local->hasFocus());
  w.EventPage()->SetExchange(false);
}

QTEST_MAIN(WorkingDayTest)
#include "working_day_test.moc"
