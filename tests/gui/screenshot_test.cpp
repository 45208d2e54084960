// Renders the main window, its menus, the settings sheet, the progress
// window, the about box, a message box, the clearing utility and the memory
// tool offscreen into PNG files under <build>/screenshots, so that their look
// can be reviewed; and the pictures of the user guide (the main window with
// its status bar, the ports page, the help window and a file dialog, which
// also shows that Qt's own texts are Russian). scripts/screenshots copies
// the guide's pictures into docs/guide/images.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include "common/build_paths.h"
#include "editor/add_device_dialogs.h"
#include "editor/config_page.h"
#include "editor/device_sheet.h"
#include "editor/expander_sheet.h"
#include "editor/gsm_users_page.h"
#include "editor/network_tree_model.h"
#include "editor/system_device_pages.h"
#include "editor/system_device_sheet.h"
#include "editor/system_sheet.h"
#include "editor/zharm_pages.h"
#include "events/event_page.h"
#include "gui_test_support.h"
#include "model/catalogue.h"
#include "model/edit_session.h"
#include "model/editing.h"
#include "model/sheet_rules.h"
#include "model/system_model.h"
#include "model/text_codec.h"
#include "quality/net_page.h"
#include "quality/rssi_history_window.h"
#include "quality/rssi_log.h"
#include "shell/about_dialog.h"
#include "shell/command_handlers.h"
#include "shell/demo_session.h"
#include "shell/help_window.h"
#include "shell/program_dialog.h"
#include "shell/qt_ports.h"
#include "shell/settings_sheet.h"
#include "shell/status_panel.h"
#include "shell/translations.h"
#include "sim/link_drift.h"
#include "sim/network.h"
#include "tools/clearing_utility.h"
#include "tools/memory_tool.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// create_directories does nothing when the folder exists, so every call may use it.
fs::path ShotFolder() {
  const fs::path dir = norvane::testing::BinaryDir() / "screenshots";
  fs::create_directories(dir);
  return dir;
}

// Saves the widget's picture; the file must come out as a real image.
void Shoot(QWidget* widget, const std::string& name) {
  const fs::path file = ShotFolder() / (name + ".png");
  // grab() renders the widget into a pixmap; a null pixmap means nothing was rendered.
  const QPixmap picture = widget->grab();
  QVERIFY2(!picture.isNull(), name.c_str());
  QVERIFY2(picture.save(QString::fromStdString(file.string()), "PNG"), file.string().c_str());
  // A file of 1000 bytes or less is taken as an empty or blank picture.
  QVERIFY(fs::file_size(file) > 1000);
}

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void mainWindowAndMenus();
  void settingsSheet();
  void progressWindowAboutAndMessage();
  void serviceTools();
  void guidePictures();
  void configurationPage();
  void propertySheets();
  void linkQualityPageAndHistory();
};

// An empty result fails the whole test, with the message that Qt's Russian catalogue is missing.
void ScreenshotTest::initTestCase() {
  // As the program does at start-up: Qt's own texts in Russian.
  QVERIFY2(!InstallTranslations(*QCoreApplication::instance()).isEmpty(), "qtbase_ru.qm is not installed");
}

void ScreenshotTest::mainWindowAndMenus() {
  Harness h;
  const fs::path file = h.folder / "demo.sts";
  WriteSampleSystem(file);
  h.setup.fileArgument = file.string();
  h.setup.demo.active = true;
  h.setup.demo.devicePath = "/dev/pts/3";
  CMainDialog& w = h.Start();
  // The command handlers are installed so that the menus hold their actions.
  InstallCommandHandlers(w);
  w.resize(900, 600);
  // Marks the loaded system as edited before the shots.
  w.RecordChanged();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // One picture per tab; processEvents lets the new tab lay out and paint before the grab.
  for (int tab = 0; tab < CMainDialog::kTabCount; ++tab) {
    w.Tabs()->setCurrentIndex(tab);
    QCoreApplication::processEvents();
    Shoot(&w, "main_window_tab" + std::to_string(tab));
  }

  // Brings the file menu's entries up to date before it is shown.
  w.UpdateFileMenu();
  // Direct children only, so each top-level menu is shot once; submenus are not opened here.
  for (QMenu* menu : w.menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (menu->objectName().isEmpty()) continue;  // the menu bar's own overflow menu
    menu->popup(w.mapToGlobal(QPoint(10, 10)));
    QCoreApplication::processEvents();
    Shoot(menu, "menu_" + menu->objectName().toStdString());
    menu->hide();
  }
}

void ScreenshotTest::settingsSheet() {
  ProgramSettings s{};
  SetDefaults(s);
  ScriptedMessagePort messages;
  // The last argument is the note shown on the sheet in demo mode.
  CSettingsSheet sheet(
      nullptr, messages, s, LoadPortMap({}), FindSerialDevices(),
      QStringLiteral("Демонстрационный режим: пока программа запущена с --demo, любой COM-порт "
                     "открывает симулятор радиосети (/dev/pts/3)."));
  sheet.show();
  QVERIFY(QTest::qWaitForWindowExposed(&sheet));
  Shoot(&sheet, "settings_general");
  // Tab 1 is the ports page.
  sheet.tabs()->setCurrentIndex(1);
  QCoreApplication::processEvents();
  Shoot(&sheet, "settings_ports");
}

void ScreenshotTest::progressWindowAboutAndMessage() {
  // The operation passed in only returns 0, and Run() is never called.
  CProgramDialog progress(nullptr, "Прогресс программирования", [](ProgressHost&) { return 0; });
  progress.SetText1("Запись конфигурации расширителя 1\nБлок 12 из 40");
  progress.SetText2("30 %");
  progress.SetPos(30);
  progress.show();  // shown without Run(): the operation never starts here
  QVERIFY(QTest::qWaitForWindowExposed(&progress));
  Shoot(&progress, "progress_window");
  progress.hide();

  CAboutDlg about(nullptr, 4, 5);
  about.show();
  QVERIFY(QTest::qWaitForWindowExposed(&about));
  Shoot(&about, "about_box");

  // The box is created without a parent, so the unique_ptr deletes it.
  std::unique_ptr<QMessageBox> box(CreateMessageBox(nullptr, "Сохранить изменения текущих настроек ?",
                                                    "Настройки были изменены", MessageIcon::Question,
                                                    MessageButtons::YesNoCancel));
  box->show();
  QVERIFY(QTest::qWaitForWindowExposed(box.get()));
  Shoot(box.get(), "message_box");
}

void ScreenshotTest::serviceTools() {
  ScriptedMessagePort messages;
  CToolClearer clearer(nullptr, messages, false);
  clearer.show();
  QVERIFY(QTest::qWaitForWindowExposed(&clearer));
  Shoot(&clearer, "clearing_utility");
  // With the default box cleared the code field takes the typed code, which the field shows
  // masked.
  clearer.defaultBox()->setChecked(false);
  clearer.codeEdit()->setText("12ab");  // masked
  QCoreApplication::processEvents();
  Shoot(&clearer, "clearing_utility_code");

  // The fields are filled as after a read of 8 bytes at 6000 from ROM, with eight bytes of data to
  // match the count.
  CReadWriteRAMROM tool(nullptr, messages, {});
  tool.readButton()->setChecked(true);
  tool.romButton()->setChecked(true);
  tool.addressEdit()->setText("6000");
  tool.countEdit()->setText("8");
  tool.dataEdit()->setText("12 34 01 00 00 00 00 47 ");
  tool.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tool));
  Shoot(&tool, "memory_tool_read");
  // The same tool switched to writing two bytes.
  tool.writeButton()->setChecked(true);
  tool.dataEdit()->setText("5a a5");
  QCoreApplication::processEvents();
  Shoot(&tool, "memory_tool_rom_write");
}

void ScreenshotTest::guidePictures() {
  // The main window on the demo network, exchanging with expander 1.
  Harness h;
  const fs::path file = h.folder / "Объект 7" / "system.sts";
  fs::create_directories(file.parent_path());
  WriteSampleSystem(file);
  // A real pseudo-terminal stands in for the simulator's line.
  const int pty = posix_openpt(O_RDWR | O_NOCTTY);
  QVERIFY(pty >= 0 && grantpt(pty) == 0 && unlockpt(pty) == 0);
  const fs::path device = ptsname(pty);
  h.setup.fileArgument = file.string();
  h.setup.demo.active = true;
  h.setup.demo.devicePath = device.string();
  h.setup.demo.portMapDirectory = h.folder / "demo";
  fs::create_directories(h.setup.demo.portMapDirectory);
  // The demo port map points COM1 at the pseudo-terminal's slave side.
  WriteText(h.setup.demo.portMapDirectory / "ports.map", "COM1=" + device.string() + "\n");
  CMainDialog& w = h.Start();
  InstallCommandHandlers(w);
  w.resize(1000, 640);
  w.Tabs()->setCurrentIndex(CMainDialog::kConfigTab);
  // Sets the exchange state to connected with expander 1, which the status bar shows.
  w.SetExchangeState(ExchangeState::kConnected, 1);
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCoreApplication::processEvents();
  QVERIFY(w.statusBar()->isVisible());
  Shoot(&w, "guide_main_window");
  ::close(pty);

  // The ports page: a USB adapter under its stable name, a mapping whose device has gone.
  // A short folder, so that the paths read as they would under /dev.
  const fs::path devFolder = fs::temp_directory_path() / "nv" / "dev";
  // Removing the whole nv folder first drops what an earlier run left there, so create_symlink
  // does not fail on an existing link.
  fs::remove_all(devFolder.parent_path());
  fs::create_directories(devFolder);
  // Removes the nv folder when the function returns, also when a QVERIFY returns early.
  struct Cleanup {
    fs::path p;
    ~Cleanup() { fs::remove_all(p); }
  } cleanup{devFolder.parent_path()};
  const fs::path& dev = devFolder;
  // An empty file plays the device node.
  WriteText(dev / "ttyUSB0", "");
  fs::create_directories(dev / "serial" / "by-id");
  // The relative target resolves from serial/by-id two levels up to dev/ttyUSB0.
  fs::create_symlink("../../ttyUSB0",
                     dev / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  PortDeviceMap ports = LoadPortMap({});
  ports[0] = (dev / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string();
  // Port 1 is mapped to a device that is not in choices.devices, which the page shows as gone.
  ports[1] = "/dev/ttyUSB1";
  PortChoices choices;
  choices.devices = {(dev / "ttyUSB0").string()};
  choices.stableNames = FindStableSerialNames(dev);
  choices.accessAdvice =
      "Нет доступа к последовательным портам: пользователь не входит в группу dialout. "
      "Выполните в терминале «sudo usermod -aG dialout $USER» и войдите в систему заново.";
  ProgramSettings s{};
  SetDefaults(s);
  ScriptedMessagePort messages;
  CSettingsSheet sheet(nullptr, messages, s, ports, choices);
  // The ports tab is made current before the sheet is shown, so it appears first.
  sheet.tabs()->setCurrentIndex(1);
  sheet.show();
  QVERIFY(QTest::qWaitForWindowExposed(&sheet));
  Shoot(&sheet, "guide_settings_ports");
  sheet.hide();

  // The guide in its window, opened at a section, with a search.
  w.OnShowGuide();
  // The help window exists only after OnShowGuide; Loaded() tells that its text was read.
  CHelpWindow* help = w.HelpWindow();
  QVERIFY(help != nullptr && help->Loaded());
  help->resize(960, 620);
  QVERIFY(QTest::qWaitForWindowExposed(help));
  // Opens the section in row 3 of the contents and searches it for "dialout".
  help->Contents()->setCurrentRow(3);
  help->SearchField()->setText(QStringLiteral("dialout"));
  help->FindNext(QStringLiteral("dialout"));
  QCoreApplication::processEvents();
  Shoot(help, "guide_help_window");
  help->close();

  // Qt's own file dialog: its buttons, columns and places speak Russian.
  QFileDialog dialog(nullptr, QStringLiteral("Открыть"), QString::fromStdString(file.parent_path().string()),
                     QStringLiteral("Файлы систем (*.sts);;Все файлы (*)"));
  // Qt's own dialog, not the platform's, so its widgets are Qt widgets that findChild can reach
  // and grab can render.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setViewMode(QFileDialog::Detail);
  dialog.resize(880, 440);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // Waits 200 ms for the folder listing to arrive before the grab.
  QTest::qWait(200);  // the folder's contents come in the background
  auto* cancel = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
  // The Cancel button reading "Отмена" shows that Qt's Russian translation is in effect.
  QCOMPARE(cancel->text(), QStringLiteral("Отмена"));
  Shoot(&dialog, "guide_file_dialog");
}

void ScreenshotTest::configurationPage() {
  Harness h;
  const fs::path file = h.folder / "demo.sts";
  WriteSampleSystem(file);
  h.setup.fileArgument = file.string();
  CMainDialog& w = h.Start();
  w.resize(1100, 650);
  w.Tabs()->setCurrentIndex(CMainDialog::kConfigTab);
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  CConfig& page = *w.ConfigPage();
  SystemConfig& sys = w.System();
  // A comment and a pending device, so that every column shows something.
  SetComment(sys, 0, 0, "Щит в холле");
  // The tree is rebuilt after each comment so that it shows the new text.
  page.RebuildTree();
  page.SelectTreeItem(page.ExpanderItem(0));
  int device = -1;
  // The first present slot of expander 0 from 1 up gets the second comment; -1 means none was
  // found.
  for (int a = 1; a < kSlotsPerExpander && device < 0; ++a)
    if (sys.slot(0, a).present()) device = a;
  QVERIFY(device > 0);
  SetComment(sys, 0, device, "Окно кухни");
  page.RebuildTree();
  // SelectRow reports whether the row of that slot was found and selected.
  QVERIFY(page.SelectRow(0, device));
  QCoreApplication::processEvents();
  Shoot(&w, "config_page");

  // The created menu is owned here and deleted by the unique_ptr.
  std::unique_ptr<QMenu> treeMenu(page.CreateTreeMenu(page.ExpanderItem(0)));
  treeMenu->popup(page.tree()->viewport()->mapToGlobal(QPoint(40, 30)));
  QCoreApplication::processEvents();
  Shoot(treeMenu.get(), "config_tree_menu");
  treeMenu->hide();
  // Index of item 0, the tree's root.
  std::unique_ptr<QMenu> rootMenu(page.CreateTreeMenu(page.treeModel()->IndexOfItem(0)));
  rootMenu->popup(page.tree()->viewport()->mapToGlobal(QPoint(20, 10)));
  QCoreApplication::processEvents();
  Shoot(rootMenu.get(), "config_root_menu");
  rootMenu->hide();
  std::unique_ptr<QMenu> listMenu(page.CreateListMenu());
  QVERIFY(listMenu);
  listMenu->popup(page.list()->viewport()->mapToGlobal(QPoint(60, 40)));
  QCoreApplication::processEvents();
  Shoot(listMenu.get(), "config_list_menu");
  // Opens the local submenu to the right of the list menu, only when the list menu has one.
  if (QMenu* local = listMenu->findChild<QMenu*>("localMenu")) {
    local->popup(listMenu->mapToGlobal(QPoint(listMenu->width(), 0)));
    QCoreApplication::processEvents();
    Shoot(local, "config_list_menu_local");
    local->hide();
  }
  listMenu->hide();

  ScriptedMessagePort messages;
  const std::pair<std::vector<ChoiceEntry>, const char*> choosers[] = {
      {CAddDevice::CoordinatorModels(), "add_coordinator"},
      {CAddDevice::ExpanderModels(), "add_expander"},
      {CAddDevice::SystemDeviceKinds(), "add_system_device"},
  };
  for (const auto& [entries, name] : choosers) {
    CAddDevice dialog(&w, entries);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Shoot(&dialog, name);
  }
  // Focus and row 1 in the fire detectors list, so the picture shows a highlighted row.
  CAddDeviceNew children(&w, messages, ChildDeviceChoices(sys, 0));
  children.show();
  QVERIFY(QTest::qWaitForWindowExposed(&children));
  children.list(AddDeviceGroup::kFireDetectors)->setFocus();
  children.list(AddDeviceGroup::kFireDetectors)->setCurrentRow(1);
  QCoreApplication::processEvents();
  Shoot(&children, "add_child_devices");
  CCustomComments comments(&w, messages, QStringLiteral("Окно кухни"), {});
  comments.show();
  QVERIFY(QTest::qWaitForWindowExposed(&comments));
  Shoot(&comments, "comments");
}

// Every page of the expander, detector and system sheets, and the dialogs the
// pages open.
void ScreenshotTest::propertySheets() {
  Harness h;
  const fs::path file = h.folder / "demo.sts";
  WriteSampleSystem(file);
  h.setup.fileArgument = file.string();
  // Keeps the harness from accepting the sheets, so each stays open for its shots.
  h.autoAcceptSheets = false;
  CMainDialog& w = h.Start();
  EditorContext& ctx = w.Editor();
  // Shows the sheet and grabs each tab in turn as <name>_page<index>.
  const auto shootPages = [](CPropertySheet& sheet, const std::string& name) {
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    for (int i = 0; i < sheet.tabs()->count(); ++i) {
      sheet.tabs()->setCurrentIndex(i);
      QCoreApplication::processEvents();
      Shoot(&sheet, name + "_page" + std::to_string(i));
    }
  };
  // Every sheet is shot; only the coordinator's goes on to its dialogs.
  for (int n : {0, 1, 2}) {
    CExpanderSheet sheet(ctx, n, nullptr);
    shootPages(sheet, "expander_sheet" + std::to_string(n));
    if (n != 0) continue;
    // CRelay and CUser from the coordinator's pages.
    sheet.tabs()->setCurrentIndex(2);
    // A double-click on the relay table's first cell opens the relay dialog modally; the second
    // callback shoots it and rejects it.
    WithModal([&] { Q_EMIT sheet.findChild<QTableWidget*>("relayTable")->cellDoubleClicked(0, 0); },
              [](QWidget* m) {
                Shoot(m, "relay_dialog");
                qobject_cast<QDialog*>(m)->reject();
              });
    // Stores a parsed user into the session's copy of the record, then moves from tab 1 to tab 3.
    StoreUser(sheet.session().copy(), 0, 0, ParseUserEntry("1", "1234", "1234", 3, "Охрана").entry);
    sheet.tabs()->setCurrentIndex(1);
    sheet.tabs()->setCurrentIndex(3);
    sheet.reject();
  }
  // One device of each kind with a sheet on expander 1 (both variants of type 11).
  for (const auto& [type, variant] : std::vector<std::pair<int, int>>{{1, 0},
                                                                      {2, 1},
                                                                      {3, 0},
                                                                      {5, 0},
                                                                      {7, 0},
                                                                      {6, 0},
                                                                      {11, 0},
                                                                      {11, 1},
                                                                      {13, 0},
                                                                      {4, 0},
                                                                      {9, 0},
                                                                      {14, 0}}) {
    // Adds one device of this type and variant to expander 1; the sheet opens on the first slot it
    // took.
    const EditOutcome added = AddChildDevices(w.System(), 1, {type, variant, 1});
    QVERIFY(added.done());
    CDeviceSheet sheet(ctx, 1, added.slots.front(), nullptr);
    shootPages(sheet, "device_sheet_type" + std::to_string(type) +
                          (type == 11 ? "_" + std::to_string(variant) : ""));
    if (type == 4) {
      // CAction for the key fob's third press.
      sheet.tabs()->setCurrentIndex(1);
      // Row 2 of the presses table is the third press.
      auto* presses = sheet.tabs()->widget(1)->findChild<QTableWidget*>("presses");
      QVERIFY(WithModal([&] { Q_EMIT presses->cellDoubleClicked(2, 0); },
                        [](QWidget* m) {
                          Shoot(m, "action_dialog");
                          qobject_cast<QDialog*>(m)->reject();
                        }));
    }
    if (type == 14) {
      // CAddTouchMemory for a new key.
      sheet.tabs()->setCurrentIndex(2);
      QVERIFY(WithModal([&] { ZharmKeyCommand(sheet.tabs()->widget(2), 0, -1); },
                        [](QWidget* m) {
                          Shoot(m, "touch_memory_dialog");
                          qobject_cast<QDialog*>(m)->reject();
                        }));
    }
    sheet.reject();
  }
  {
    // A user and a global partition in use, so that the lists show rows.
    w.System().expander(1).localPartitions[0].setGlobalPartition(2);
    CSystemSheet sheet(ctx, nullptr);
    shootPages(sheet, "system_sheet");
    // A double-click on the code table's first cell opens the password dialog.
    WithModal([&] { Q_EMIT sheet.findChild<QTableWidget*>("codeTable")->cellDoubleClicked(0, 0); },
              [](QWidget* m) {
                Shoot(m, "password_dialog");
                qobject_cast<QDialog*>(m)->reject();
              });
    sheet.reject();
  }
  {
    // The GSM modem's users page with two phones, its phone and control dialogs and the help window.
    int slot = -1;
    // No break: the last GSM modem slot found is used.
    for (int s = 0; s < kSystemDeviceSlots; ++s)
      if (w.System().systemDevices[s].kind == kKindGsmModem) slot = s;
    QVERIFY(slot >= 0);
    // The phone records and names go into the session's copy of the record, which the page reads.
    EditSession session(w.System());
    PhoneRecords records{};
    const char* numbers[2] = {"+79215550011", "+79119990022"};
    const char* names[2] = {"Охрана", "Директор"};
    for (int u = 0; u < 2; ++u) {
      PhoneRecord r = RecordOf(records, u);
      // The number is packed into 7 bytes from offset 9 of the record; bytes 1, 2 and 4 get fixed
      // values, byte 1 differing between the two users.
      PackPhone(numbers[u], r.data() + 9, 7);
      r[1] = static_cast<std::uint8_t>(u == 0 ? 0x03 : 0x02);
      r[2] = 0x1F;
      r[4] = 0x10;
      // Each user's name takes 16 bytes of the slot's text, user u at offset 16 * u.
      WriteTextField(session.copy().systemDeviceTexts[slot] + 16 * u, 16, names[u]);
    }
    WritePhoneRecords(session.copy(), slot, records);
    CPropertySheet sheet(QStringLiteral("Свойства устройства"), nullptr);
    auto* page = new CSystemGSMAddProps(ctx, SystemDeviceTarget{slot, kKindGsmModem, &session});
    sheet.addPage(page, QStringLiteral("SMS / Частные пользователи"));
    shootPages(sheet, "gsm_users_page");
    // Three modal levels nest: the phone dialog, its control dialog and the SMS help; each is
    // rejected from the inside out, so every modal loop ends before its caller's.
    QVERIFY(WithModal([&] { page->OpenPhone(0); },
                      [](QWidget* m) {
                        auto* phone = qobject_cast<CGSMPhone*>(m);
                        Shoot(m, "gsm_phone_dialog");
                        WithModal([&] { phone->Configure(); },
                                  [](QWidget* c) {
                                    Shoot(c, "gsm_phone_control_dialog");
                                    WithModal([&] { c->findChild<QPushButton*>("help")->click(); },
                                              [](QWidget* help) {
                                                Shoot(help, "gsm_sms_help");
                                                qobject_cast<QDialog*>(help)->reject();
                                              });
                                    qobject_cast<QDialog*>(c)->reject();
                                  });
                        phone->reject();
                      }));
    sheet.reject();
  }
  // The pages of the other external panels.
  for (int model : {1, 2}) {
    w.System().expander(0).setModel(model);
    if (model == 2) AutoFillLineTable(w.System(), true);
    CSystemSheet sheet(ctx, nullptr);
    shootPages(sheet, "system_sheet_model" + std::to_string(model));
    sheet.reject();
  }
  // The system devices with sheets (the demo has a GSM modem) and the two
  // "Дополнительно" dialogs.
  for (int kind : {kKindAutoDialer, kKindRfTransmitter, kKindEthernet})
    QVERIFY(AddSystemDevice(w.System(), kind).done());
  // Every system-device slot is tried; slots whose sheet has no pages are skipped.
  for (int s = 0; s < kSystemDeviceSlots; ++s) {
    CSystemDeviceSheet sheet(ctx, s, nullptr);
    if (!sheet.hasPages()) continue;
    shootPages(sheet, "system_device_sheet_kind" + std::to_string(sheet.target().kind));
    sheet.tabs()->setCurrentIndex(0);
    // Captures the name by value, since the returned callback runs after this call has returned.
    const auto shootDialog = [](const std::string& name) {
      return [name](QWidget* m) {
        Shoot(m, name);
        qobject_cast<QDialog*>(m)->reject();
      };
    };
    // qobject_cast gives null when page 0 is of another type, so each "Дополнительно" dialog is
    // opened only on its own sheet.
    if (auto* dial = qobject_cast<CSystemDialProps*>(sheet.page(0)))
      WithModal([dial] { dial->Additional(); }, shootDialog("system_dial_additional"));
    if (auto* selvak = qobject_cast<CSelvakProps*>(sheet.page(0)))
      WithModal([selvak] { selvak->Additional(); }, shootDialog("system_selvak_additional"));
    sheet.reject();
  }
}

namespace {

// One poll cycle's link-quality block read from a simulated unit's RAM.
PollSnapshot SnapshotOf(sim::ExpanderUnit& unit, std::uint16_t systemCode) {
  // Fills the poll state from the unit's RAM at fixed addresses, keeping the low six bits of the
  // current level.
  PollSnapshot s;
  s.state.connectedExpander = static_cast<std::uint16_t>(unit.Number());
  s.state.unitModelByte = unit.RamByte(0x004C);
  s.state.systemCodeRead = systemCode;
  s.state.currentLevel = unit.RamByte(0x00C7) & 0x3F;
  // LinkQualityReads lists the RAM reads for this state; each block copies count bytes from its
  // address and is marked as read.
  for (const RamRead& r : LinkQualityReads(s.state)) {
    RawBlock b;
    b.address = r.address;
    b.ok = true;
    for (int i = 0; i < r.count; ++i)
      b.data.push_back(unit.RamByte(static_cast<std::uint16_t>(r.address + i)));
    s.qualityBlock.push_back(b);
  }
  return s;
}

}  // namespace

// The demo network's links, drifting: the page at the coordinator, and the
// history of the fading link after three hours of samples.
void ScreenshotTest::linkQualityPageAndHistory() {
  Harness h;
  const fs::path file = h.folder / "demo.sts";
  WriteSampleSystem(file);
  h.setup.fileArgument = file.string();
  CMainDialog& w = h.Start();
  w.resize(1100, 600);
  const SystemConfig& sys = w.System();
  const std::uint16_t code = sys.systemCode.get();
  sim::Network network;
  // Builds the simulated network from the sample system and brings its coordinator in line with
  // it.
  BuildDemoNetwork(sys, network, 0);
  network.SyncCoordinator();
  sim::LinkDriftOptions drift;
  // The first drift profile is the link that fades and whose history is drawn.
  drift.profiles = sim::DemoLinkProfiles(network, sim::kDemoFadePeriodUs);
  QVERIFY(!drift.profiles.empty());
  const sim::LinkProfile fading = drift.profiles.front();
  sim::ExpanderUnit& fadingUnit = *network.FindByNumber(fading.expander);

  w.Settings().setRssiLog(true);
  // The log's path depends on the folder, the settings and the system code; logging is switched on
  // so that a path is given.
  const fs::path log = RssiLogPath(h.folder.path(), w.Settings(), code);
  QVERIFY(CreateRssiLog(log));
  LinkQualityTables tables;
  double averageTraffic = 0;
  // 2200 samples 5 000 000 µs apart cover 11 000 s, about three hours; k also serves as the
  // drift's seed.
  for (int k = 0; k < 2200; ++k) {
    sim::DriftLinksOnce(network, drift, static_cast<sim::Micros>(k) * 5'000'000,
                        static_cast<std::uint64_t>(k));
    const PollSnapshot s = SnapshotOf(fadingUnit, code);
    ReadLinkQualityBlock(tables, s.state, s.qualityBlock);
    // The traffic average moves by 0.4 times the traffic byte of each sample.
    averageTraffic = NextAverageTraffic(averageTraffic, tables.trafficByte * 0.4);
    WriteRssiSample(log, sys, tables, {s.state.currentLevel, code, averageTraffic, true});
  }

  w.Settings().setRssiLog(false);  // the page's own timer adds no sample of its own meanwhile
  w.Tabs()->setCurrentIndex(CMainDialog::kNetTab);
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // A poll of the coordinator is handed to the link page as the event page would, and four ticks
  // follow.
  Q_EMIT w.EventPage()->Polled(SnapshotOf(*network.Coordinator(), code));
  for (int i = 0; i < 4; ++i) w.NetPage()->Tick();
  // The first unit in the list is selected, so the page shows its links.
  w.NetPage()->UnitList()->setCurrentItem(w.NetPage()->UnitList()->topLevelItem(0));
  QCoreApplication::processEvents();
  Shoot(&w, "link_quality_page");

  ScriptedMessagePort messages;
  // The history window for the fading link, reading the log written above.
  CRSSIHistory history(&sys, {fading.expander, fading.expander, fading.device}, log, 5, messages);
  history.resize(1000, 560);
  history.show();
  QVERIFY(QTest::qWaitForWindowExposed(&history));
  // Open() reads the log once the window is shown; the zoomed shot follows.
  QVERIFY(history.Open());
  QCoreApplication::processEvents();
  Shoot(&history, "rssi_history");
  history.ZoomTime(-500, 0);
  QCoreApplication::processEvents();
  Shoot(&history, "rssi_history_zoomed");
}

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
