// The settings sheet with the port mapping, the sibling tools and the
// documents of the help and tools menus.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include "gui_test_support.h"
#include "link/port_names.h"
#include "link/serial_port.h"
#include "shell/port_map.h"
#include "shell/settings_sheet.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// Writes the script text first and then sets mode 0755, so the owner may run it and others may
// read and run it; the tool lookup tests below tell a found tool from a skipped one by this
// executable bit alone.
void MakeExecutable(const fs::path& path, const std::string& script) {
  WriteText(path, script);
  ::chmod(path.c_str(), 0755);
}

}  // namespace

// Each private slot below runs as its own test case in the order declared, and each builds its own
// sheet or harness, so no state passes from one slot to the next.
class SettingsAndToolsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sheetShowsEveryControl();
  void okTakesTheFieldsOverAndWritesBothFiles();
  void cancelChangesNothing();
  void badDeviceNameIsRefused();
  void portMapTextAndDevices();
  void portsPageMarksMissingDevicesAndAdvises();
  void toolIsLookedUpWithAndWithoutExe();
  void toolNotFoundAndStartFailure();
  void airScopeGetsThePortDeviceAsItsArgument();
  void toolStartsForRealWithoutAShell();
  void documentsOpenOrSayWhy();
};

// Builds the sheet with no parent from default settings, port index 4, an RSSI period of 30, a
// port map loaded from an empty source and two found devices, then checks titles, labels, defaults
// and the enable rules.
void SettingsAndToolsTest::sheetShowsEveryControl() {
  ProgramSettings s{};
  SetDefaults(s);
  s.setPort(4);
  s.rssiPeriod.set(30);
  PortDeviceMap ports = LoadPortMap({});
  ScriptedMessagePort messages;
  CSettingsSheet sheet(nullptr, messages, s, ports, {"/dev/ttyS0", "/dev/ttyUSB0"});
  QCOMPARE(sheet.windowTitle(), QStringLiteral("Настройки программы"));
  QCOMPARE(sheet.tabs()->tabText(0), QStringLiteral("Общие"));
  QCOMPARE(sheet.tabs()->tabText(1), QStringLiteral("Порты"));

  auto* port = sheet.findChild<QComboBox*>("portCombo");
  // The port list always has 16 entries, "COM 1" to "COM 16", and setPort takes a zero-based
  // index: setPort(4) selects index 4, which is "COM 5".
  QCOMPARE(port->count(), 16);
  QCOMPARE(port->itemText(0), QStringLiteral("COM 1"));
  QCOMPARE(port->itemText(15), QStringLiteral("COM 16"));
  QCOMPARE(port->currentIndex(), 4);

  // Each pair holds a check box object name and its exact label; the trailing space in the
  // per-system RSSI label is part of the expected text.
  const std::vector<std::pair<const char*, QString>> checks{
      {"rtsCtsCheck", "RTS/CTS"},
      {"syncClockCheck", "Синхронизировать время с ПК"},
      {"writeProtocolCheck", "Вести лог-файл протокола (\"protocol.txt\")"},
      {"rssiLogCheck", "Вести лог-файл RSSI"},
      {"rssiPerSystemCheck", "Log-файл RSSI для каждой системы отдельно "},
      {"openLastCheck", "Открывать последнюю систему при запуске"},
      {"showEmptyPartitionsCheck", "Показывать разделы, в которых нет устройств"},
      {"playSoundsCheck", "Проигрывать звуки"},
      {"linkAllRelaysCheck", "Связывать все разделы со всеми реле"},
      {"firstGlobalCheck", "Добавлять все разделы в 1-ый глобальный раздел"},
      {"restoreOnAlarmCheck", "При тревогах"},
      {"restoreOnFaultCheck", "При неисправностях"},
  };
  // QVERIFY2 prints the object name, so a missing box is named in the failure instead of crashing
  // on a null pointer in the next line.
  for (const auto& [name, text] : checks) {
    auto* box = sheet.findChild<QCheckBox*>(name);
    QVERIFY2(box != nullptr, name);
    QCOMPARE(box->text(), text);
  }
  // Defaults as the sheet shows them.
  QVERIFY(sheet.findChild<QCheckBox*>("syncClockCheck")->isChecked());
  QVERIFY(sheet.findChild<QCheckBox*>("openLastCheck")->isChecked());
  // RTS/CTS starts unchecked, which lets the OK test tell a taken-over value from a default.
  QVERIFY(!sheet.findChild<QCheckBox*>("rtsCtsCheck")->isChecked());
  // Only the group title is checked here; the boxes inside it are covered by the table above.
  QCOMPARE(sheet.findChild<QGroupBox*>("newSystemGroup")->title(),
           QStringLiteral("При создании новой системы"));
  // The window-restore group is kept but not offered.
  QVERIFY(sheet.findChild<QGroupBox*>("restoreGroup")->isHidden());

  // The period's range check: 0 and 601 are refused with a message on OK and
  // the sheet stays open; nothing is put in their place.
  auto* period = sheet.findChild<QSpinBox*>("rssiPeriodSpin");
  QCOMPARE(period->value(), 30);
  // 0 and 601 lie just outside the accepted range 1..600 named in the message, so both edges of
  // the check are tried.
  for (int wrong : {0, 601}) {
    period->setValue(wrong);
    // The message list is cleared on each pass so that the count of one refers only to the value
    // being tried.
    messages.shown.clear();
    // accept() with a bad period must leave the result at Rejected and the spin box untouched: the
    // value is neither clamped nor replaced.
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Rejected));
    QCOMPARE(period->value(), wrong);
    QCOMPARE(messages.shown.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(messages.shown[0].text),
             QStringLiteral("Введите целое число от 1 до 600."));
    QCOMPARE(QString::fromStdString(messages.shown[0].caption), QStringLiteral("Ошибка"));
  }
  // The period is put back to a valid value so the later checks see a sheet that could be
  // accepted.
  period->setValue(30);

  // The RSSI log's own settings are greyed while the log is off.
  auto* rssiLog = sheet.findChild<QCheckBox*>("rssiLogCheck");
  // Going off, on and off again checks that both the period and the per-system box follow the RSSI
  // log box in each direction, not just once.
  for (bool on : {false, true, false}) {
    rssiLog->setChecked(on);
    QCOMPARE(period->isEnabled(), on);
    QCOMPARE(sheet.findChild<QCheckBox*>("rssiPerSystemCheck")->isEnabled(), on);
  }

  // Every COM name has its device list: the found devices, the current one shown.
  auto* com3 = sheet.findChild<QComboBox*>("portDevice3");
  // Device lists are numbered from 1 like the COM names: portDevice3 belongs to COM 3, whose
  // default device is /dev/ttyS2, that is /dev/ttySn with n one less than the COM number.
  QVERIFY(com3 != nullptr);
  QVERIFY(com3->isEditable());
  QVERIFY(com3->findText("/dev/ttyUSB0") >= 0);
  QCOMPARE(com3->currentText(), QStringLiteral("/dev/ttyS2"));
}

void SettingsAndToolsTest::okTakesTheFieldsOverAndWritesBothFiles() {
  Harness h;
  CMainDialog& w = h.Start();
  // WithModal runs the first lambda, hands the modal window that appears to the second, and
  // returns whether any modal appeared at all.
  const bool seen = WithModal([&] { w.OnSettings(); },
                              [&](QWidget* modal) {
                                modal->findChild<QComboBox*>("portCombo")->setCurrentIndex(2);
                                modal->findChild<QCheckBox*>("rtsCtsCheck")->setChecked(true);
                                modal->findChild<QCheckBox*>("openLastCheck")->setChecked(false);
                                modal->findChild<QSpinBox*>("rssiPeriodSpin")->setValue(120);
                                // The list is editable, so a device that was not found, like
                                // /dev/ttyUSB7, can still be typed in.
                                modal->findChild<QComboBox*>("portDevice3")->setCurrentText("/dev/ttyUSB7");
                                QTest::mouseClick(modal->findChild<QPushButton*>("okButton"), Qt::LeftButton);
                              });
  QVERIFY(seen);
  const ProgramSettings s = ReadSettings(h.settingsFile());
  // Index 2 stored here is the same port that the link settings below call "COM3".
  QCOMPARE(s.port(), 2);
  QVERIFY(s.rtsCts());
  QVERIFY(!s.openLastAtStart());
  QCOMPARE(int(s.rssiPeriod.get()), 120);
  QCOMPARE(int(w.Settings().rssiPeriod.get()), 120);
  // The serial link is closed so that the next exchange opens the new port.
  QCOMPARE(h.portClosed, 1);
  // The mapping file beside the settings file, as the link layer reads it.
  QCOMPARE(QString::fromStdString(ResolveComPort(3, h.folder.path())), QStringLiteral("/dev/ttyUSB7"));
  // COM1 was not edited and still resolves to its default, so the map file changes only the edited
  // entry.
  QCOMPARE(QString::fromStdString(ResolveComPort(1, h.folder.path())), QStringLiteral("/dev/ttyS0"));
  const LinkSettings link = w.CurrentLinkSettings();
  QCOMPARE(QString::fromStdString(link.portName), QStringLiteral("COM3"));
  QCOMPARE(QString::fromStdString(link.devicePath), QStringLiteral("/dev/ttyUSB7"));
  QVERIFY(link.rtsCts);
  // The link itself already holds the new device: the next operation opens it.
  const auto& port = dynamic_cast<const SerialPort&>(w.Link().Transport());
  QCOMPARE(QString::fromStdString(port.Settings().devicePath), QStringLiteral("/dev/ttyUSB7"));
  QVERIFY(port.Settings().rtsCts);
}

// Edits the port index and a device, then leaves with Escape; the settings file must match byte
// for byte, no map file may appear and the link must not be closed.
void SettingsAndToolsTest::cancelChangesNothing() {
  Harness h;
  CMainDialog& w = h.Start();
  const std::vector<std::uint8_t> before = ReadBytes(h.settingsFile());
  QVERIFY(WithModal([&] { w.OnSettings(); },
                    [&](QWidget* modal) {
                      modal->findChild<QComboBox*>("portCombo")->setCurrentIndex(9);
                      modal->findChild<QComboBox*>("portDevice1")->setCurrentText("/dev/ttyACM0");
                      QTest::keyClick(modal, Qt::Key_Escape);
                    }));
  QVERIFY(ReadBytes(h.settingsFile()) == before);
  QCOMPARE(w.Settings().port(), 0);
  // Not even an unchanged map file is written when the sheet is left with Escape.
  QVERIFY(!fs::exists(h.folder / kPortMapFileName));
  QCOMPARE(h.portClosed, 0);
}

// "ttyUSB0" lacks the /dev/ prefix and is refused on the first OK with the sheet left open;
// clearing the text returns COM 2 to its default, and the second OK goes through.
void SettingsAndToolsTest::badDeviceNameIsRefused() {
  Harness h;
  CMainDialog& w = h.Start();
  bool stayedOpen = false;
  QVERIFY(WithModal([&] { w.OnSettings(); },
                    [&](QWidget* modal) {
                      modal->findChild<QComboBox*>("portCombo")->setCurrentIndex(5);
                      modal->findChild<QComboBox*>("portDevice2")->setCurrentText("ttyUSB0");
                      QTest::mouseClick(modal->findChild<QPushButton*>("okButton"), Qt::LeftButton);
                      stayedOpen = modal->isVisible();
                      modal->findChild<QComboBox*>("portDevice2")->setCurrentText("");  // back to the default
                      QTest::mouseClick(modal->findChild<QPushButton*>("okButton"), Qt::LeftButton);
                    }));
  QVERIFY(stayedOpen);
  // Only the first click produced a message; the accepted second click adds none.
  QCOMPARE(h.messages.shown.size(), size_t(1));
  QCOMPARE(QString::fromStdString(h.messages.shown[0].caption), QStringLiteral("Ошибка"));
  QVERIFY(h.messages.shown[0].icon == MessageIcon::Error);
  // The port index from the same session is saved once the device field is corrected, and COM2
  // resolves to its default /dev/ttyS1.
  QCOMPARE(ReadSettings(h.settingsFile()).port(), 5);
  QCOMPARE(QString::fromStdString(ResolveComPort(2, h.folder.path())), QStringLiteral("/dev/ttyS1"));
}

void SettingsAndToolsTest::portMapTextAndDevices() {
  PortDeviceMap map;
  // The map is indexed from zero: entry n-1 holds COM n, so map[11] below is COM12.
  for (int n = 1; n <= kComPortCount; ++n) map[n - 1] = DefaultPortDevice(n);
  map[0] = "/dev/ttyUSB0";
  map[11] = "/dev/pts/4";
  // Only entries that differ from the defaults are written, after one comment line, as COMn=device
  // lines: COM1 and COM12 here.
  QCOMPARE(QString::fromStdString(PortMapText(map)),
           QStringLiteral("# Serial device opened for each COM port name (COMn=device).\n"
                          "COM1=/dev/ttyUSB0\nCOM12=/dev/pts/4\n"));
  // A path must begin with /dev/, and may hold neither "=" nor a line break, since either would
  // break the one-entry-per-line COMn=device form.
  QVERIFY(IsAcceptableDevicePath("/dev/ttyUSB0"));
  QVERIFY(!IsAcceptableDevicePath("ttyUSB0"));
  QVERIFY(!IsAcceptableDevicePath("/dev/a=b"));
  QVERIFY(!IsAcceptableDevicePath("/dev/a\nCOM2=/x"));

  // A made-up /dev: the serial kinds in natural order, nothing else.
  TempFolder dev("dev");
  // Among these names only ttyS10, ttyS2, ttyUSB0 and ttyACM1 have a serial prefix followed by
  // digits; tty0, ttySx, null and ttyUSB lack that form, and the expected result below holds none
  // of them.
  for (const char* name : {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty0", "ttySx", "null", "ttyUSB"}) {
    WriteText(dev / name, "");
  }
  fs::create_directories(dev / "pts");
  WriteText(dev / "pts" / "3", "");
  WriteText(dev / "pts" / "ptmx", "");
  // The kernel keeps a ttyS node for every possible port; only those with a
  // UART found (type not 0) count. Pseudo-terminals are no serial devices.
  TempFolder sys("sys");
  // ttyS10 has type 4 and is kept, while ttyS2 with type 0 is dropped; ttyUSB0 is kept although
  // its type is 0, so the type check bears only on ttyS nodes.
  for (const auto& [name, type] :
       std::vector<std::pair<const char*, const char*>>{{"ttyS10", "4"}, {"ttyS2", "0"}, {"ttyUSB0", "0"}}) {
    fs::create_directories(sys / name);
    WriteText(sys / name / "type", type);
  }
  // The result holds full paths under the made-up /dev; they are made relative only so the
  // comparison reads plainly.
  std::vector<std::string> found = FindSerialDevices(dev.path(), sys.path());
  QStringList names;
  for (const std::string& f : found)
    names << QString::fromStdString(fs::path(f).lexically_relative(dev.path()).string());
  QCOMPARE(names, QStringList({"ttyACM1", "ttyS10", "ttyUSB0"}));

  // Stable names of USB adapters, with the device each leads to.
  fs::create_directories(dev / "serial" / "by-id");
  // The relative link target leads from dev/serial/by-id two levels up to dev/ttyUSB0, and the
  // expected device is that resolved full path.
  fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / "usb-FTDI_FT232R_A1B2-if00-port0");
  const std::vector<StableSerialName> stable = FindStableSerialNames(dev.path());
  QCOMPARE(stable.size(), std::size_t(1));
  QCOMPARE(QString::fromStdString(stable[0].device), QString::fromStdString((dev / "ttyUSB0").string()));
}

void SettingsAndToolsTest::portsPageMarksMissingDevicesAndAdvises() {
  TempFolder dev("devices");
  WriteText(dev / "ttyUSB0", "");
  fs::create_directories(dev / "serial" / "by-id");
  const fs::path stable = dev / "serial" / "by-id" / "usb-FTDI_FT232R_A1B2-if00-port0";
  fs::create_symlink("../../ttyUSB0", stable);

  ProgramSettings s{};
  SetDefaults(s);
  PortDeviceMap ports = LoadPortMap({});
  ports[0] = stable.string();             // a by-id name: shows where it leads
  ports[1] = (dev / "ttyUSB7").string();  // a mapping whose device has gone
  ports[2] = (dev / "ttyUSB0").string();  // there and usable
  PortChoices choices;
  choices.devices = {(dev / "ttyUSB0").string()};
  choices.stableNames = FindStableSerialNames(dev.path());
  choices.accessAdvice = "Нет доступа к последовательным портам: группа dialout.";
  ScriptedMessagePort messages;
  CSettingsSheet sheet(nullptr, messages, s, ports, choices);

  // Labels are named portState1 to portState16 after the COM number, so ports[0] is shown by
  // state(1).
  auto state = [&](int n) { return sheet.findChild<QLabel*>(QStringLiteral("portState%1").arg(n))->text(); };
  QCOMPARE(state(1), QStringLiteral("→ ") + QString::fromStdString((dev / "ttyUSB0").string()));
  QCOMPARE(state(2), QStringLiteral("устройство отсутствует"));
  // A mapped device that exists and is not a stable name gets an empty mark.
  QCOMPARE(state(3), QString());
  // The stable name is offered in every list, with its device as the tooltip.
  auto* com5 = sheet.findChild<QComboBox*>("portDevice5");
  // COM 5 has no mapping of its own, yet the stable name is still offered in its list.
  const int item = com5->findText(QString::fromStdString(stable.string()));
  QVERIFY(item >= 0);
  QCOMPARE(com5->itemData(item, Qt::ToolTipRole).toString(),
           QStringLiteral("→ ") + QString::fromStdString((dev / "ttyUSB0").string()));
  // Choosing a device updates the mark at once.
  com5->setCurrentText(QString::fromStdString((dev / "ttyUSB9").string()));
  // /dev/ttyUSB9 does not exist in the made-up folder, so the mark changes as soon as the text is
  // set, without OK.
  QCOMPARE(state(5), QStringLiteral("устройство отсутствует"));
  QVERIFY(sheet.findChild<QLabel*>("portAccessAdvice")->text().contains(QStringLiteral("dialout")));
}

// Folders are searched in the order given: AirScope is found without .exe in the first folder
// before AirScope.exe in the second, Replikor only as Replikor.exe, and DorinR not at all because
// its file lacks the executable bit.
void SettingsAndToolsTest::toolIsLookedUpWithAndWithoutExe() {
  TempFolder first("tools1");
  TempFolder second("tools2");
  MakeExecutable(second / "Replikor.exe", "#!/bin/sh\n");
  MakeExecutable(first / "AirScope", "#!/bin/sh\n");
  MakeExecutable(second / "AirScope.exe", "#!/bin/sh\n");
  WriteText(first / "DorinR", "not executable");
  const std::vector<fs::path> folders{first.path(), second.path()};
  QCOMPARE(QString::fromStdString(FindSiblingTool(folders, "AirScope")->string()),
           QString::fromStdString((first / "AirScope").string()));
  QCOMPARE(QString::fromStdString(FindSiblingTool(folders, "Replikor")->string()),
           QString::fromStdString((second / "Replikor.exe").string()));
  QVERIFY(!FindSiblingTool(folders, "DorinR").has_value());
}

void SettingsAndToolsTest::toolNotFoundAndStartFailure() {
  Harness h;
  CMainDialog& w = h.Start();
  // No tool file exists in the harness folder yet, so the lookup fails before anything is started.
  w.OnStartTool(SiblingTool::kAirScope);
  QCOMPARE(h.messages.shown.size(), size_t(1));
  QCOMPARE(QString::fromStdString(h.messages.shown[0].text),
           QStringLiteral("В корневой директории программы не обнаружен файл ''AirScope.exe''!"));
  QCOMPARE(QString::fromStdString(h.messages.shown[0].caption), QStringLiteral("Ошибка"));
  // The message names the .exe file and carries the Information icon although its caption reads
  // "Ошибка".
  QVERIFY(h.messages.shown[0].icon == MessageIcon::Information);
  QVERIFY(h.started.empty());

  MakeExecutable(h.folder / "DorinR", "#!/bin/sh\n");
  // startResult set to false makes the harness report a failed start; the attempt is still
  // recorded in started.
  h.startResult = false;
  w.OnStartTool(SiblingTool::kDorinR);
  QCOMPARE(h.messages.shown.size(), size_t(2));
  QCOMPARE(QString::fromStdString(h.messages.shown[1].text),
           QStringLiteral("Невозможно запустить файл ''DorinR.exe'' !"));
  QVERIFY(h.messages.shown[1].icon == MessageIcon::Error);
  QCOMPARE(h.started.size(), size_t(1));
  // Each started entry pairs the program path with its argument list.
  QVERIFY(h.started[0].second.isEmpty());  // DorinR takes no arguments
}

void SettingsAndToolsTest::airScopeGetsThePortDeviceAsItsArgument() {
  Harness h;
  // The settings are written before Start so the dialog loads index 3, that is COM4, which the map
  // file sends to /dev/ttyUSB5.
  WriteSettings(h.settingsFile(), [](ProgramSettings& s) { s.setPort(3); });
  WriteText(h.folder / kPortMapFileName, "COM4=/dev/ttyUSB5\n");
  MakeExecutable(h.folder / "AirScope.exe", "#!/bin/sh\n");
  MakeExecutable(h.folder / "Replikor", "#!/bin/sh\n");
  CMainDialog& w = h.Start();
  w.OnStartTool(SiblingTool::kAirScope);
  w.OnStartTool(SiblingTool::kReplikor);
  QVERIFY(h.messages.shown.empty());
  QCOMPARE(h.started.size(), size_t(2));
  QCOMPARE(h.started[0].first, QString::fromStdString((h.folder / "AirScope.exe").string()));
  // AirScope gets one argument, the device path with a leading "-"; Replikor gets none.
  QCOMPARE(h.started[0].second, QStringList({"-/dev/ttyUSB5"}));
  QCOMPARE(h.started[1].second, QStringList());
}

void SettingsAndToolsTest::toolStartsForRealWithoutAShell() {
  // A tool that writes its arguments, one per line. A port device with a
  // space and a ";" arrives as one argument: no shell ever parses it.
  Harness h;
  // The system desktop hooks replace the scripted ones, so a real process is started here.
  h.setup.desktop = DesktopHooks::System();
  const fs::path out = h.folder / "args.txt";
  MakeExecutable(h.folder / "AirScope",
                 "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + out.string() + "'\n");
  // The mapped device holds a space and a ";" to show whether anything splits or runs the text.
  WriteText(h.folder / kPortMapFileName, "COM1=/dev/odd name;touch x\n");
  CMainDialog& w = h.Start();
  w.OnStartTool(SiblingTool::kAirScope);
  QVERIFY(h.messages.shown.empty());
  // The tool runs on its own, so the file is polled for up to ten seconds until it exists and has
  // content.
  QTRY_VERIFY_WITH_TIMEOUT(fs::exists(out) && fs::file_size(out) > 0, 10000);
  // The comparison is retried as well, since the file may hold only part of the output when it
  // first becomes non-empty.
  QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(ReadText(out)), QStringLiteral("-/dev/odd name;touch x\n"),
                            10000);
  // No file x exists, so the "touch x" part never ran as a command.
  QVERIFY(!fs::exists(h.folder / "x"));
}

void SettingsAndToolsTest::documentsOpenOrSayWhy() {
  Harness h;
  CMainDialog& w = h.Start();
  w.OnOpenDocument(Document::kGuidebookPdf);
  w.OnOpenDocument(Document::kGuidebookDoc);
  // With none of the three files present, each call shows one message and opens nothing.
  w.OnOpenDocument(Document::kProtocol);
  QCOMPARE(h.messages.shown.size(), size_t(3));
  QCOMPARE(QString::fromStdString(h.messages.shown[0].text),
           QStringLiteral(" Файл помощи 'Guidebook.pdf' отсутствует в директории программы."));
  QCOMPARE(QString::fromStdString(h.messages.shown[1].text),
           QStringLiteral(" Файл помощи 'Guidebook.doc' отсутствует в директории программы."));
  // The protocol message gives the full path of protocol.txt in the folder, while the help
  // messages give only the bare file name.
  QCOMPARE(QString::fromStdString(h.messages.shown[2].text),
           QString::fromStdString(" Файл протокола '" + (h.folder / "protocol.txt").string() +
                                  "' не был создан, либо является недоступным для чтения."));
  for (const auto& m : h.messages.shown) {
    QCOMPARE(QString::fromStdString(m.caption), QStringLiteral("Ошибка"));
    QVERIFY(m.icon == MessageIcon::Information);
  }
  QVERIFY(h.opened.empty());

  // Once the files exist, opening them adds no message and passes each one to the opener as a
  // local file URL, in call order.
  WriteText(h.folder / "Guidebook.pdf", "%PDF");
  WriteText(h.folder / "protocol.txt", "line\n");
  w.OnOpenDocument(Document::kGuidebookPdf);
  w.OnOpenDocument(Document::kProtocol);
  QCOMPARE(h.messages.shown.size(), size_t(3));
  QCOMPARE(h.opened.size(), size_t(2));
  QCOMPARE(h.opened[0], QUrl::fromLocalFile(QString::fromStdString((h.folder / "Guidebook.pdf").string())));
  QCOMPARE(h.opened[1], QUrl::fromLocalFile(QString::fromStdString((h.folder / "protocol.txt").string())));
}

// QTEST_MAIN supplies main(), which creates the application object and runs the slots; the moc
// include after it is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SettingsAndToolsTest)
#include "settings_and_tools_test.moc"
