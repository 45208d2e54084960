// The main window: start-up with and without a file, the title, the "Файл"
// menu texts, the save prompt of every command, Ctrl+S, placement, closing.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>

#include "gui_test_support.h"
#include "model/text_codec.h"
#include "storage/file_commands.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// The radio channel of a system file, read back with the real reader.
int ChannelInFile(const fs::path& path) {
  // The reader gets a fresh record and its own quiet port, so anything it reports never lands in
  // h.messages.shown, which the tests count; the fixed seed of 1 keeps any random part of the read
  // repeatable.
  auto sys = std::make_unique<SystemConfig>();
  ScriptedMessagePort quiet;
  SystemRandom random(1);
  ReadSystemFile(path.string(), *sys, quiet, random, NewSystemOptions{});
  return sys->radioChannel();
}

// Edits the record as a page would: a change the user made.
void EditRecord(CMainDialog& w, int channel) {
  // Changing the record alone is not enough. RecordChanged is the call that makes the window mark
  // the work unsaved, which shows as the trailing "*" in the title and an enabled save item.
  w.System().setRadioChannel(channel);
  w.RecordChanged();
}

// The key goes to `target`. Tests that expect the shortcut to act first activate the window and
// wait for it, because the shortcut only fires in the active window.
void PressCtrlS(QWidget* target) { QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier); }

// overrideCursor returns null when no override is set, so it is tested before its shape is read.
bool WaitCursorShown() {
  return QApplication::overrideCursor() != nullptr &&
         QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

// The ports of the harness, noting whether the wait cursor was shown when a
// message or a file dialog appeared.
struct CursorWatch : MessagePort, FileDialogPort {
  // The watch forwards every call to the harness's scripted ports. The scripted answers, paths and
  // counters (shown, asked, lastSuggestedName) therefore still come from them, and the watch only
  // adds one cursor flag per call.
  ScriptedMessagePort& messages;
  ScriptedFileDialogPort& dialogs;
  // One entry per message shown, true when the wait cursor was up at that moment; a test clears it
  // before the part it checks.
  std::vector<bool> atMessage;
  std::vector<bool> atDialog;
  CursorWatch(ScriptedMessagePort& m, ScriptedFileDialogPort& d) : messages(m), dialogs(d) {}
  MessageAnswer Show(const std::string& text, const std::string& caption, MessageIcon icon,
                     MessageButtons buttons) override {
    // The flag is taken before forwarding, so it records the cursor as the message appears rather
    // than after it is answered.
    atMessage.push_back(WaitCursorShown());
    return messages.Show(text, caption, icon, buttons);
  }
  std::string AskOpenPath(const std::string& filter, const std::string& extension) override {
    // The same record for the open dialog: false means the cursor was normal while the user picked
    // a file.
    atDialog.push_back(WaitCursorShown());
    return dialogs.AskOpenPath(filter, extension);
  }
  std::string AskSavePath(const std::string& filter, const std::string& extension,
                          const std::string& suggested) override {
    // The save dialog shares the atDialog list with the open dialog, so the order of entries
    // follows the order the dialogs were asked for.
    atDialog.push_back(WaitCursorShown());
    return dialogs.AskSavePath(filter, extension, suggested);
  }
};

}  // namespace

// QtTest runs each private slot below as one test function. A slot with the _data suffix supplies
// the rows that the slot of the same name runs once each.
class MainWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void startsWithoutFile();
  void startsWithFileArgument();
  void fileArgumentOpensEvenWithoutReopenSetting();
  void brokenFileArgumentLeavesNewSystem();
  void fileReadsAndWritesShowTheWaitCursor();
  void reopensLastSystemWhenAsked();
  void titleShowsUnsavedChanges();
  void demoIsMarked();
  void reopenItemShortensLongPaths();
  void savePromptOfEveryCommand_data();
  void savePromptOfEveryCommand();
  void failedSaveStopsTheCommand();
  void untouchedSystemIsNeverPrompted();
  void ctrlSOnUntouchedSystemRunsSaveAs();
  void ctrlSSavesWhileTheItemIsGreyed();
  void ctrlSInactiveUnderModalDialogAndOperation();
  void closingStoresPlacementAndTab();
  void smallStoredRectangleOpensCentred();
  void maximisedWindowComesBackMaximised();
  void closeIsRefusedWhileAnOperationRuns();
  void commandHooksEnableTheirItems();
  void aboutBoxShowsTheVersion();
};

void MainWindowTest::startsWithoutFile() {
  Harness h;
  CMainDialog& w = h.Start();
  // With no file argument and no settings file, the window starts on a new, unsaved system.
  QCOMPARE(h.Title(), QStringLiteral("Norvane, вер. 4.5 - New...*"));
  QVERIFY(h.messages.shown.empty());

  // Four tab pages, in this order, with their class names.
  QTabWidget* tabs = w.Tabs();
  QCOMPARE(tabs->count(), 4);
  const QStringList names{"События", "Конфигурирование", "Состояние", "Качество связи"};
  const QStringList classes{"norvane::CEventPage", "norvane::CConfig", "norvane::CControlPage",
                            "norvane::CNetPage"};
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(tabs->tabText(i), names[i]);
    QCOMPARE(QString(tabs->widget(i)->metaObject()->className()), classes[i]);
    // Each tab widget must be the same object the window hands out as Page(i).
    QCOMPARE(tabs->widget(i), w.Page(i));
  }

  // The menu texts and enabled states are only checked after UpdateFileMenu, which every test
  // calls before reading them.
  w.UpdateFileMenu();
  // No last file is known yet, so the reopen item reads "Нет" and is greyed.
  QCOMPARE(w.ReopenAction()->text(), QStringLiteral("Нет"));
  QVERIFY(!w.ReopenAction()->isEnabled());
  QCOMPARE(w.SaveAction()->text(), QStringLiteral("Сохранить систему\tCtrl+S"));
  QVERIFY(!w.SaveAction()->isEnabled());

  // The settings file was created with the defaults.
  const std::vector<std::uint8_t> bytes = ReadBytes(h.settingsFile());
  // Start-up wrote the settings file at its full fixed size; its first byte is compared with the
  // value the defaults put there.
  QCOMPARE(bytes.size(), kProgramSettingsSize);
  QCOMPARE(int(bytes[0]), 0x45);
}

void MainWindowTest::startsWithFileArgument() {
  Harness h;
  const fs::path file = h.folder / "sample.sts";
  WriteSampleSystem(file);
  h.setup.fileArgument = file.string();
  CMainDialog& w = h.Start();

  QCOMPARE(h.Title(), QStringLiteral("Norvane, вер. 4.5 - sample.sts"));
  QVERIFY(w.System().expander(0).present());
  QVERIFY(w.Files().bound());
  // The file is now the last system, also in the settings file.
  const ProgramSettings stored = ReadSettings(h.settingsFile());
  // The stored path is absolute, so it is compared with fs::absolute of the relative-or-absolute
  // path given.
  QCOMPARE(QString::fromStdString(stored.LastPath()), QString::fromStdString(fs::absolute(file).string()));
  QVERIFY(stored.lastFileKnown());

  w.UpdateFileMenu();
  // Once the system is bound to a file, the save item names that file in doubled single quotes
  // before the shortcut.
  QCOMPARE(w.SaveAction()->text(), QStringLiteral("Сохранить систему ''sample.sts''\tCtrl+S"));
  QVERIFY(!w.SaveAction()->isEnabled());  // saved: nothing to write
  QVERIFY(w.ReopenAction()->isEnabled());
}

void MainWindowTest::fileArgumentOpensEvenWithoutReopenSetting() {
  Harness h;
  const fs::path last = h.folder / "last.sts";
  const fs::path arg = h.folder / "argument.sts";
  WriteSampleSystem(last);
  WriteSampleSystem(arg);
  // The settings point at another file and turn reopening off. The argument must still open, and
  // it then replaces the stored last path.
  WriteSettings(h.settingsFile(), [&](ProgramSettings& s) {
    s.SetLastPath(last.string());
    s.setOpenLastAtStart(false);
  });
  h.setup.fileArgument = arg.string();
  h.Start();
  QCOMPARE(h.Title(), QStringLiteral("Norvane, вер. 4.5 - argument.sts"));
  QCOMPARE(QString::fromStdString(ReadSettings(h.settingsFile()).LastPath()),
           QString::fromStdString(fs::absolute(arg).string()));
}

void MainWindowTest::fileReadsAndWritesShowTheWaitCursor() {
  Harness h;
  CursorWatch watch(h.messages, h.dialogs);
  // The watch must be put into setup before Start, because the window takes its ports from setup
  // when it is built.
  h.setup.messages = &watch;
  h.setup.dialogs = &watch;
  const fs::path broken = h.folder / "broken.sts";
  WriteText(broken, "not a system file");
  CMainDialog& w = h.Start();
  // Messages shown during start-up are dropped, so only the open command's messages are compared
  // below.
  watch.atMessage.clear();

  // Open: the file is read (and its fault reported) under the wait cursor,
  // the dialog before it is not.
  h.dialogs.paths = {broken.string()};
  w.OnOpenSystem();
  QCOMPARE(watch.atDialog, std::vector<bool>{false});
  QVERIFY(!h.messages.shown.empty());
  // Every message shown during the read came up under the wait cursor, one flag per message.
  QCOMPARE(watch.atMessage, std::vector<bool>(h.messages.shown.size(), true));
  QVERIFY(QApplication::overrideCursor() == nullptr);

  // Save as: the same for the write (a missing folder makes it fail and say why).
  h.messages.shown.clear();
  watch.atMessage.clear();
  watch.atDialog.clear();
  // The "missing" folder is never created, so the write fails and a single system error is
  // reported.
  h.dialogs.paths = {(h.folder / "missing" / "a.sts").string()};
  w.OnSaveSystemAs();
  QCOMPARE(watch.atDialog, std::vector<bool>{false});
  QCOMPARE(h.messages.shown.size(), size_t(1));
  QCOMPARE(QString::fromStdString(h.messages.shown[0].caption), QStringLiteral("Системная ошибка"));
  QCOMPARE(watch.atMessage, std::vector<bool>{true});
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

void MainWindowTest::brokenFileArgumentLeavesNewSystem() {
  Harness h;
  const fs::path last = h.folder / "last.sts";
  WriteSampleSystem(last);
  const fs::path broken = h.folder / "broken.sts";
  // A short header followed by 40 filler bytes makes the file fail to load. The window must then
  // stay on a new system and keep the old last path.
  WriteText(broken, std::string("sts\x01") + std::string(40, '\x7f'));
  WriteSettings(h.settingsFile(), [&](ProgramSettings& s) { s.SetLastPath(last.string()); });
  h.setup.fileArgument = broken.string();
  CMainDialog& w = h.Start();

  QVERIFY(!h.messages.shown.empty());  // the reader's message
  QVERIFY(h.Title().startsWith(QStringLiteral("Norvane, вер. 4.5 - New...")));
  QVERIFY(!w.Files().bound());
  // A file that did not load never becomes the last path.
  QCOMPARE(QString::fromStdString(ReadSettings(h.settingsFile()).LastPath()),
           QString::fromStdString(last.string()));
}

void MainWindowTest::reopensLastSystemWhenAsked() {
  Harness h;
  const fs::path last = h.folder / "last.sts";
  WriteSampleSystem(last);
  WriteSettings(h.settingsFile(), [&](ProgramSettings& s) {
    s.SetLastPath(last.string());
    s.setOpenLastAtStart(true);
  });
  CMainDialog& w = h.Start();
  QCOMPARE(h.Title(), QStringLiteral("Norvane, вер. 4.5 - last.sts"));
  QVERIFY(w.System().expander(0).present());
}

void MainWindowTest::titleShowsUnsavedChanges() {
  Harness h;
  const fs::path file = h.folder / "sample.sts";
  WriteSampleSystem(file);
  h.setup.fileArgument = file.string();
  CMainDialog& w = h.Start();
  QVERIFY(!h.Title().endsWith('*'));

  // Channel 7 differs from the sample's stored channel, so the save below must really write it for
  // the file check to pass.
  EditRecord(w, 7);
  QCOMPARE(h.Title(), QStringLiteral("Norvane, вер. 4.5 - sample.sts*"));
  w.UpdateFileMenu();
  QVERIFY(w.SaveAction()->isEnabled());

  w.OnSaveSystem();
  QCOMPARE(h.Title(), QStringLiteral("Norvane, вер. 4.5 - sample.sts"));
  QCOMPARE(ChannelInFile(file), 7);
  // Only a bound file saves in place; asked stays 0 because no save dialog opened.
  QVERIFY(h.dialogs.asked == 0);  // a bound system saves without a dialog
}

void MainWindowTest::demoIsMarked() {
  Harness h;
  // The demo state needs no session here; only the flag and the device path shown in the title and
  // the status label are set.
  h.setup.demo.active = true;
  h.setup.demo.devicePath = "/dev/pts/99";
  CMainDialog& w = h.Start();
  QVERIFY(h.Title().startsWith(QStringLiteral("Norvane, вер. 4.5 - New...*")));
  QVERIFY(h.Title().contains(QStringLiteral("симулирована")));
  auto* label = w.findChild<QLabel*>("demoStatus");
  QVERIFY(label != nullptr);
  QVERIFY(label->text().contains(QStringLiteral("/dev/pts/99")));
  QVERIFY(label->text().contains(QStringLiteral("COM1")));
}

void MainWindowTest::reopenItemShortensLongPaths() {
  Harness h;
  // A path of well over 100 characters, with "&" in the file name.
  const fs::path dir = h.folder / std::string(60, 'a') / std::string(60, 'b');
  fs::create_directories(dir);
  const fs::path file = dir / "R&D.sts";
  WriteSampleSystem(file);
  WriteSettings(h.settingsFile(), [&](ProgramSettings& s) {
    s.SetLastPath(file.string());
    s.setOpenLastAtStart(false);
  });
  CMainDialog& w = h.Start();
  w.UpdateFileMenu();

  const std::string full = file.string();
  // The head runs up to the second "/": find starts at 1 to skip the leading slash. For
  // "/tmp/norvane-…/R&D.sts" the head is "/tmp/".
  const std::string head = full.substr(0, full.find('/', 1) + 1);  // "/tmp/"
  QVERIFY(full.size() > 100);
  // The middle of the path becomes "..." and "&" is doubled, because Qt reads a single "&" in
  // action text as a mnemonic marker; the title below keeps the single "&".
  QCOMPARE(w.ReopenAction()->text(), QString::fromStdString(head + ".../R&&D.sts"));
  QVERIFY(w.ReopenAction()->isEnabled());

  // The item reopens the file.
  w.OnReopenLastSystem();
  QCOMPARE(h.Title(), QStringLiteral("Norvane, вер. 4.5 - R&D.sts"));
}

// The save prompt: every command asks when the system has unsaved work, and
// its answer decides. Yes runs the save the command asks for.
void MainWindowTest::savePromptOfEveryCommand_data() {
  // Four commands times three answers give 12 rows, named like "open/cancel". The answer is stored
  // as an int and cast back to MessageAnswer in the test.
  QTest::addColumn<QString>("command");
  QTest::addColumn<int>("answer");
  const QStringList commands{"new", "open", "reopen", "close"};
  for (const QString& c : commands) {
    QTest::newRow(qPrintable(c + "/yes")) << c << int(MessageAnswer::Yes);
    QTest::newRow(qPrintable(c + "/no")) << c << int(MessageAnswer::No);
    QTest::newRow(qPrintable(c + "/cancel")) << c << int(MessageAnswer::Cancel);
  }
}

void MainWindowTest::savePromptOfEveryCommand() {
  QFETCH(QString, command);
  QFETCH(int, answer);
  const auto a = static_cast<MessageAnswer>(answer);

  Harness h;
  const fs::path file = h.folder / "bound.sts";
  const fs::path other = h.folder / "other.sts";
  const fs::path saveAs = h.folder / "saved-as.sts";
  WriteSampleSystem(file);
  WriteSampleSystem(other);
  h.setup.fileArgument = file.string();
  CMainDialog& w = h.Start();
  const int before = ChannelInFile(file);
  // Adding 5 modulo 32 keeps the channel in 0..31 and always differs from the stored one, e.g. 30
  // becomes 3.
  EditRecord(w, (before + 5) % 32);
  const int edited = w.System().radioChannel();

  h.messages.shown.clear();
  // Exactly one scripted answer is queued, for the save prompt; a second prompt would get whatever
  // the port gives when its queue is empty.
  h.messages.answers = {a};
  // Only "new" with Yes uses a save dialog, and only "open" uses an open dialog; the other
  // commands must ask for none.
  if (command == "new") h.dialogs.paths = {saveAs.string()};
  if (command == "open") h.dialogs.paths = {other.string()};

  if (command == "new") w.OnNewSystem();
  if (command == "open") w.OnOpenSystem();
  if (command == "reopen") w.OnReopenLastSystem();
  if (command == "close") w.close();

  // The prompt itself.
  QVERIFY(!h.messages.shown.empty());
  QCOMPARE(QString::fromStdString(h.messages.shown[0].text),
           QStringLiteral("Сохранить изменения текущих настроек ?"));
  QCOMPARE(QString::fromStdString(h.messages.shown[0].caption), QStringLiteral("Настройки были изменены"));
  QVERIFY(h.messages.shown[0].icon == MessageIcon::Question);
  QVERIFY(h.messages.shown[0].buttons == MessageButtons::YesNoCancel);

  // Cancel must leave everything untouched: the edit, the "*" mark, the file on disk, and no
  // dialog asked.
  if (a == MessageAnswer::Cancel) {
    // Nothing happens: the work stays, unsaved, and the window stays open.
    QVERIFY(w.isVisible());
    QCOMPARE(w.System().radioChannel(), edited);
    QVERIFY(h.Title().endsWith('*'));
    QCOMPARE(h.dialogs.asked, 0);
    QCOMPARE(ChannelInFile(file), before);
    return;
  }

  if (command == "new") {
    if (a == MessageAnswer::Yes) {
      // Always save-as, even though the system has a file.
      QCOMPARE(h.dialogs.asked, 1);
      QCOMPARE(QString::fromStdString(h.dialogs.lastSuggestedName), QStringLiteral("bound.sts"));
      QCOMPARE(ChannelInFile(saveAs), edited);
      QCOMPARE(ChannelInFile(file), before);
    } else {
      QCOMPARE(h.dialogs.asked, 0);
    }
    QVERIFY(h.Title().startsWith(QStringLiteral("Norvane, вер. 4.5 - New...")));
    QVERIFY(!w.System().expander(0).present());
    w.UpdateFileMenu();
    QVERIFY(!w.SaveAction()->isEnabled());  // greyed until save-as
  } else if (command == "open") {
    // For "open", Yes saves in place to the bound file without a dialog, so the single dialog
    // counted is the open dialog.
    QCOMPARE(ChannelInFile(file), a == MessageAnswer::Yes ? edited : before);
    QCOMPARE(h.dialogs.asked, 1);  // the open dialog only
    QCOMPARE(h.Title(), QStringLiteral("Norvane, вер. 4.5 - other.sts"));
  } else if (command == "reopen") {
    // "reopen" reloads the bound file, which became the last path at start-up. The record then
    // holds whatever the answer left on disk.
    QCOMPARE(ChannelInFile(file), a == MessageAnswer::Yes ? edited : before);
    QCOMPARE(h.dialogs.asked, 0);
    QCOMPARE(h.Title(), QStringLiteral("Norvane, вер. 4.5 - bound.sts"));
    QCOMPARE(w.System().radioChannel(), ChannelInFile(file));
  } else if (command == "close") {
    QVERIFY(!w.isVisible());
    QCOMPARE(ChannelInFile(file), a == MessageAnswer::Yes ? edited : before);
    QCOMPARE(h.dialogs.asked, 0);
  }
}

void MainWindowTest::failedSaveStopsTheCommand() {
  // Yes, then the save-as dialog is cancelled: the command stops and the work stays.
  const QStringList commands{"new", "open", "close"};
  for (const QString& command : commands) {
    Harness h;
    CMainDialog& w = h.Start();
    EditRecord(w, 9);
    // The system is new and unbound, so Yes leads to save-as. The empty path below cancels it, and
    // the command must stop before opening, clearing or closing anything.
    h.messages.answers = {MessageAnswer::Yes};
    h.dialogs.paths = {""};  // the save-as dialog is cancelled
    if (command == "new") w.OnNewSystem();
    if (command == "open") w.OnOpenSystem();
    if (command == "close") w.close();
    // Each loop pass uses its own Harness, whose destructor answers No to any prompt while closing
    // the window.
    QVERIFY2(w.isVisible(), qPrintable(command));
    QCOMPARE(w.System().radioChannel(), 9);
    QCOMPARE(h.dialogs.asked, 1);  // only the save-as dialog; no open dialog after it
    QVERIFY(h.Title().endsWith('*'));
  }
}

void MainWindowTest::untouchedSystemIsNeverPrompted() {
  Harness h;
  const fs::path file = h.folder / "sample.sts";
  WriteSampleSystem(file);
  CMainDialog& w = h.Start();
  // The one empty path cancels the open dialog. An unchanged new system must let new, open and
  // close run without any prompt.
  h.dialogs.paths = {""};
  w.OnNewSystem();
  w.OnOpenSystem();
  QVERIFY(h.messages.shown.empty());
  QCOMPARE(h.dialogs.asked, 1);  // the open dialog, cancelled without a message
  w.close();
  QVERIFY(!w.isVisible());
  QVERIFY(h.messages.shown.empty());
}

void MainWindowTest::ctrlSOnUntouchedSystemRunsSaveAs() {
  Harness h;
  const fs::path last = h.folder / "last.sts";
  WriteSampleSystem(last);
  const std::vector<std::uint8_t> lastBytes = ReadBytes(last);
  WriteSettings(h.settingsFile(), [&](ProgramSettings& s) {
    s.SetLastPath(last.string());
    s.setOpenLastAtStart(false);
  });
  CMainDialog& w = h.Start();
  // Ctrl+S only reaches the window's shortcut once the window is active, so the test waits for
  // that first.
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));

  const fs::path target = h.folder / "new-one.sts";
  h.dialogs.paths = {target.string()};
  PressCtrlS(&w);
  // An unbound system saves through save-as even when the settings know a last file, and that file
  // stays byte for byte unchanged.
  QCOMPARE(h.dialogs.asked, 1);  // save-as, although a last file is known
  QVERIFY(ReadBytes(last) == lastBytes);
  QVERIFY(fs::exists(target));
  QCOMPARE(h.Title(), QStringLiteral("Norvane, вер. 4.5 - new-one.sts"));
}

void MainWindowTest::ctrlSSavesWhileTheItemIsGreyed() {
  Harness h;
  const fs::path file = h.folder / "sample.sts";
  WriteSampleSystem(file);
  h.setup.fileArgument = file.string();
  CMainDialog& w = h.Start();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  w.UpdateFileMenu();
  QVERIFY(!w.SaveAction()->isEnabled());

  // The menu item is greyed (nothing unsaved) but Ctrl+S still writes the file.
  fs::remove(file);
  PressCtrlS(&w);
  QVERIFY(fs::exists(file));
  QCOMPARE(h.dialogs.asked, 0);
}

void MainWindowTest::ctrlSInactiveUnderModalDialogAndOperation() {
  Harness h;
  const fs::path file = h.folder / "sample.sts";
  WriteSampleSystem(file);
  h.setup.fileArgument = file.string();
  CMainDialog& w = h.Start();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  EditRecord(w, 3);

  // A modal dialog of the window is open.
  QDialog dialog(&w);
  // exec blocks in its own event loop. WithModal's timer presses Ctrl+S in the dialog and in the
  // main window, then closes the dialog, which ends exec.
  const bool seen = WithModal([&] { dialog.exec(); },
                              [&](QWidget* modal) {
                                PressCtrlS(modal);
                                PressCtrlS(&w);
                                modal->close();
                              });
  QVERIFY(seen);
  // The edit to channel 3 must not have reached the file while the dialog was up.
  QVERIFY(ChannelInFile(file) != 3);

  // An operation runs.
  int rc = w.RunOperation("test", [&](ProgressHost& host) {
    host.Pump();
    PressCtrlS(QApplication::activeModalWidget());
    PressCtrlS(&w);
    host.Pump();
    return 0;
  });
  QCOMPARE(rc, 0);
  QVERIFY(ChannelInFile(file) != 3);
  QCOMPARE(h.dialogs.asked, 0);

  // And afterwards it works again.
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  // With no modal dialog or operation left, the same key now saves the pending channel 3 in place.
  PressCtrlS(&w);
  QCOMPARE(ChannelInFile(file), 3);
}

void MainWindowTest::closingStoresPlacementAndTab() {
  Harness h;
  CMainDialog& w = h.Start();
  w.setGeometry(QRect(40, 50, 700, 500));
  w.Tabs()->setCurrentIndex(2);
  const QRect placed = w.geometry();
  w.close();
  QVERIFY(!w.isVisible());

  const ProgramSettings s = ReadSettings(h.settingsFile());
  QCOMPARE(int(s.selectedTab.get()), 2);
  QVERIFY(!s.windowMaximised());
  // The stored edges are cast through int32 so negative screen coordinates compare correctly.
  // Right and bottom are stored as left plus width and top plus height, e.g. 40 + 700 = 740, not
  // QRect::right()'s 739.
  QCOMPARE(int(static_cast<std::int32_t>(s.windowLeft.get())), placed.left());
  QCOMPARE(int(static_cast<std::int32_t>(s.windowTop.get())), placed.top());
  QCOMPARE(int(static_cast<std::int32_t>(s.windowRight.get())), placed.left() + placed.width());
  QCOMPARE(int(static_cast<std::int32_t>(s.windowBottom.get())), placed.top() + placed.height());

  // The next start comes back there, on the same tab.
  h.window.reset();
  CMainDialog& again = h.Start();
  QCOMPARE(again.geometry(), placed);
  QCOMPARE(again.Tabs()->currentIndex(), 2);
}

void MainWindowTest::smallStoredRectangleOpensCentred() {
  Harness h;
  WriteSettings(h.settingsFile(), [](ProgramSettings& s) {
    s.windowLeft.set(10);
    s.windowTop.set(10);
    // The stored rectangle is 99 wide. The window instead opens at least 100 wide, centred on the
    // available screen area within 2 pixels.
    s.windowRight.set(10 + 99);
    s.windowBottom.set(10 + 400);
  });
  CMainDialog& w = h.Start();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QVERIFY(w.width() >= 100);
  QVERIFY(qAbs(w.geometry().center().x() - screen.center().x()) <= 2);
  QVERIFY(qAbs(w.geometry().center().y() - screen.center().y()) <= 2);
}

void MainWindowTest::maximisedWindowComesBackMaximised() {
  Harness h;
  // Only the maximised flag is changed from the defaults; closing must write it back set.
  WriteSettings(h.settingsFile(), [](ProgramSettings& s) { s.setWindowMaximised(true); });
  CMainDialog& w = h.Start();
  QVERIFY(w.isMaximized());
  w.close();
  QVERIFY(ReadSettings(h.settingsFile()).windowMaximised());
}

void MainWindowTest::closeIsRefusedWhileAnOperationRuns() {
  Harness h;
  CMainDialog& w = h.Start();
  bool stillOpen = false;
  w.RunOperation("test", [&](ProgressHost& host) {
    // The close request arrives while the operation runs and must be refused, so after a pump the
    // window is still visible.
    w.close();
    host.Pump();
    stillOpen = w.isVisible();
    return 0;
  });
  QVERIFY(stillOpen);
  // Exactly one port close was counted, from the progress window ending; the refused close added
  // none.
  QCOMPARE(h.portClosed, 1);  // the progress window closed the port when it ended
}

void MainWindowTest::commandHooksEnableTheirItems() {
  Harness h;
  CMainDialog& w = h.Start();
  using C = CMainDialog::Command;
  // Without handlers, all five hardware and transfer items start greyed.
  for (C c : {C::kImport, C::kExport, C::kClearingUtility, C::kMemoryTool, C::kMemoryDump}) {
    QVERIFY(!w.CommandAction(c)->isEnabled());
  }
  int calls = 0;
  w.SetCommandHandler(C::kClearingUtility, [&] { ++calls; });
  QVERIFY(w.CommandAction(C::kClearingUtility)->isEnabled());
  w.CommandAction(C::kClearingUtility)->trigger();
  QCOMPARE(calls, 1);

  // Export needs its handler and a coordinator.
  w.SetCommandHandler(C::kExport, [&] { ++calls; });
  w.UpdateFileMenu();
  QVERIFY(!w.CommandAction(C::kExport)->isEnabled());
  w.System().expander(0).setPresent(true);
  w.UpdateFileMenu();
  QVERIFY(w.CommandAction(C::kExport)->isEnabled());
}

void MainWindowTest::aboutBoxShowsTheVersion() {
  Harness h;
  CMainDialog& w = h.Start();
  QString title;
  QString version;
  QVERIFY(WithModal([&] { w.OnAbout(); },
                    [&](QWidget* modal) {
                      title = modal->windowTitle();
                      // A missing version label leaves `version` empty, so the comparison below
                      // fails instead of crashing.
                      if (auto* label = modal->findChild<QLabel*>("aboutVersion")) version = label->text();
                      modal->close();
                    }));
  QCOMPARE(title, QStringLiteral("О программе"));
  QCOMPARE(version, QStringLiteral("Norvane, вер. 4.5"));
}

// QTEST_MAIN creates the QApplication and runs every test slot. The moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
