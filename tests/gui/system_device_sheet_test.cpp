// The system-device sheet offscreen: the auto-dialer, RF transmitter, GSM
// modem and Ethernet unit pages load from the device's blocks, edit through
// their controls, refuse bad entries with the page kept open, write what OK
// writes whatever the user did, and change nothing on Cancel; the
// "Дополнительно" dialogs act on a copy and their dependencies hold.
#include "editor/system_device_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>
#include <cstring>
#include <memory>

#include "editor/config_page.h"
#include "editor/network_tree_model.h"
#include "editor/system_device_pages.h"
#include "gui_test_support.h"
#include "model/catalogue.h"
#include "model/editing.h"
#include "model/system_device_fields.h"
#include "model/system_model.h"
#include "model/undo.h"
#include "storage/settings.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// A record with a coordinator and the system devices of `kinds` in slots 0.., on scripted ports.
struct Bench {
  std::unique_ptr<SystemConfig> sys = std::make_unique<SystemConfig>();
  ScriptedMessagePort messages;
  ProgramSettings settings{};
  FixedRandom random{{0.25, 0.5, 0.75}};
  EditorContext ctx;

  explicit Bench(std::initializer_list<int> kinds) {
    SetDefaults(settings);
    ResetSystem(*sys, random, NewSystemOptions{});
    AddCoordinatorToSystem(*sys, kModelLodm);
    for (int kind : kinds) AddSystemDevice(*sys, kind);
    sys->expander(0).setNotProgrammed(false);
    sys->setSaved(true);
    ctx.system = sys.get();
    ctx.settings = &settings;
    ctx.messages = &messages;
  }
  std::span<std::uint8_t> Blocks(int s) { return SystemDeviceBytes(*sys, s); }
};

void Type(QLineEdit* edit, const QString& text) { edit->setText(text); }

}  // namespace

class SystemDeviceSheetTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void kindsWithoutSheetOpenNothing();
  void dialerPage();
  void dialerAdditionalDialog();
  void selvakPageMinutesAndQuestion();
  void selvakAdditionalDialog();
  void gsmFirstPage();
  void kverPage();
  void openedFromTheConfigurationPage();
};

void SystemDeviceSheetTest::kindsWithoutSheetOpenNothing() {
  Bench b({kKindControlPanel, kKindEthernet});
  // A remote unit (the add command does not offer it; a read-back may bring it).
  b.sys->systemDevices[2].kind = kKindRemoteUnit;
  b.sys->systemDevices[2].blocks = 3 | (1 << 5);
  const auto before = std::make_unique<SystemConfig>(*b.sys);
  // A control panel, a remote unit and a free slot: no sheet, no message.
  for (int s : {0, 2, 5})
    QVERIFY(!WithModal([&] { QVERIFY(!OpenSystemDeviceSheet(b.ctx, s).changed); },
                       [](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); }));
  QVERIFY(b.messages.shown.empty());
  // An Ethernet unit whose slot claims two blocks: refused with an error, nothing opens.
  b.sys->systemDevices[1].blocks = static_cast<std::uint8_t>(b.sys->systemDevices[1].firstBlock() | (2 << 5));
  QVERIFY(!WithModal([&] { OpenSystemDeviceSheet(b.ctx, 1); },
                     [](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); }));
  QCOMPARE(b.messages.shown.size(), std::size_t{1});
  QCOMPARE(b.messages.shown[0].icon, MessageIcon::Error);
  QCOMPARE(b.messages.shown[0].caption, std::string("Ошибка"));
  before->systemDevices[1].blocks = b.sys->systemDevices[1].blocks;
  QVERIFY(std::memcmp(before.get(), b.sys.get(), sizeof(SystemConfig)) == 0);
}

void SystemDeviceSheetTest::dialerPage() {
  Bench b({kKindAutoDialer});
  b.Blocks(0)[33] = 0x68;  // Contact-ID, global partitions / local partitions
  const std::uint8_t byte33 = b.Blocks(0)[33];
  {  // Cancel: nothing changes, whatever was edited.
    CSystemDeviceSheet sheet(b.ctx, 0, nullptr);
    QCOMPARE(sheet.tabs()->tabText(0), QStringLiteral("Автодозвонщик (ПЛЕС-АВ и.1)"));
    sheet.show();
    Choose(Find<QComboBox>(&sheet, "dialer.protocol"), 1);
    Type(Find<QLineEdit>(&sheet, "dialer.phone1"), QStringLiteral("88125550000"));
    sheet.reject();
    QCOMPARE(b.Blocks(0)[33], byte33);
    QVERIFY(b.sys->saved());
  }
  {  // "Тимар-Т": the information transfer is forced and its buttons are disabled.
    CSystemDeviceSheet sheet(b.ctx, 0, nullptr);
    sheet.show();
    auto* global = Find<QRadioButton>(&sheet, "dialer.information/0");
    auto* local = Find<QRadioButton>(&sheet, "dialer.information/1");
    QVERIFY(global->isChecked());
    QVERIFY(global->isEnabled());
    Choose(Find<QComboBox>(&sheet, "dialer.protocol"), 1);
    QVERIFY(local->isChecked());
    QVERIFY(!global->isEnabled() && !local->isEnabled());
    Choose(Find<QComboBox>(&sheet, "dialer.protocol"), 0);
    QVERIFY(global->isEnabled());
    Choose(Find<QComboBox>(&sheet, "dialer.protocol"), 1);
    // A character the hint does not name: refused, the sheet stays open and nothing is stored.
    auto* phone = Find<QLineEdit>(&sheet, "dialer.phone2");
    QCOMPARE(phone->maxLength(), 16);
    Type(phone, QStringLiteral("8-812"));
    sheet.accept();
    QVERIFY(sheet.result() != QDialog::Accepted);
    QCOMPARE(b.messages.shown.back().text.rfind("Допустимые символы:", 0), std::size_t{0});
    QVERIFY(b.sys->saved());
    Type(phone, QStringLiteral("8т812п5550000"));
    Type(Find<QLineEdit>(&sheet, "dialer.objectAddress"), QStringLiteral("65536"));
    sheet.accept();
    QVERIFY(sheet.result() != QDialog::Accepted);
    QCOMPARE(b.messages.shown.back().text, std::string("Введите целое число от 0 до 65535."));
    Type(Find<QLineEdit>(&sheet, "dialer.objectAddress"), QStringLiteral("4321"));
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    const CommitResult r = sheet.Commit();
    QVERIFY(r.changed && !r.reprogram);
  }
  const auto blocks = b.Blocks(0);
  QCOMPARE(int(blocks[33]), (byte33 & ~3) | 1 | 4);  // Тимар-Т, bit 2 set on OK
  QCOMPARE(ReadRun(blocks, fields::kDialerPhone2), std::string("8t812p5550000"));
  QCOMPARE(int(blocks[34] << 8 | blocks[35]), 4321);
  QVERIFY(!b.sys->saved());
  QVERIFY(!b.sys->expander(0).notProgrammed());
  // A stored number the hint does not describe stays as it is while it is not edited.
  b.sys->setSaved(true);
  WriteRun(SystemDeviceBytes(*b.sys, 0), fields::kDialerPhone3, "*100#");
  CSystemDeviceSheet sheet(b.ctx, 0, nullptr);
  sheet.show();
  sheet.accept();
  QCOMPARE(sheet.result(), int(QDialog::Accepted));
  QVERIFY(!sheet.Commit().changed);
}

void SystemDeviceSheetTest::dialerAdditionalDialog() {
  Bench b({kKindAutoDialer});
  auto blocks = b.Blocks(0);
  blocks[32] = 0x04;  // tone dialling, "ОТВЕТ СТАНЦИИ" detection off, "ЗАНЯТО" detection on
  blocks[36] = 0x01;
  CSystemDeviceSheet sheet(b.ctx, 0, nullptr);
  sheet.show();
  auto* page = qobject_cast<CSystemDialProps*>(sheet.page(0));
  QVERIFY(page);
  std::uint8_t copy32 = 0;
  // "Отмена" discards.
  QVERIFY(WithModal([&] { page->Additional(); },
                    [&](QWidget* m) {
                      QCOMPARE(m->objectName(), QStringLiteral("CSystemAdditionalDialProps"));
                      QCOMPARE(m->windowTitle(), QStringLiteral("Дополнительные настройки ПЛЕС-АВ и.1"));
                      Find<QCheckBox>(m, "dialer.events/3")->click();
                      qobject_cast<QDialog*>(m)->reject();
                    }));
  QCOMPARE(int(SystemDeviceBytes(sheet.session().copy(), 0)[36]), 0x01);
  QVERIFY(WithModal([&] { page->Additional(); },
                    [&](QWidget* m) {
                      auto* tone = Find<QRadioButton>(m, "dialer.dialing/0");
                      auto* pulse = Find<QRadioButton>(m, "dialer.dialing/1");
                      auto* ratio = Find<QRadioButton>(m, "dialer.pulseRatio/1");
                      auto* answer = Find<QCheckBox>(m, "dialer.answerDetection");
                      auto* busy = Find<QCheckBox>(m, "dialer.busyDetection");
                      auto* pause = Find<QComboBox>(m, "dialer.pause");
                      QVERIFY(tone->isChecked());
                      QVERIFY(!ratio->isEnabled());  // pulse ratio only for pulse dialling
                      pulse->click();
                      QVERIFY(ratio->isEnabled());
                      ratio->click();
                      // Detection off at start: the pause is enabled, "ЗАНЯТО" disabled and cleared.
                      QVERIFY(!answer->isChecked());
                      QVERIFY(pause->isEnabled());
                      QVERIFY(!busy->isEnabled());
                      QVERIFY(!busy->isChecked());
                      answer->click();
                      QVERIFY(!pause->isEnabled());
                      QVERIFY(busy->isEnabled());
                      busy->click();
                      QVERIFY(busy->isChecked());
                      Choose(Find<QComboBox>(m, "dialer.cycles"), 3);
                      Find<QCheckBox>(m, "dialer.events/7")->click();
                      QVERIFY(!m->findChild<QCheckBox*>(QStringLiteral("dialer.events/5")));
                      Find<QPushButton>(m, "acceptButton")->click();
                    }));
  copy32 = SystemDeviceBytes(sheet.session().copy(), 0)[32];
  QCOMPARE(int(copy32 & 0x0F), 0x03);  // pulse, 1.5, both detections on
  QCOMPARE(int(SystemDeviceBytes(sheet.session().copy(), 0)[33] & 0x18), 0x18);  // 9 cycles
  QCOMPARE(int(SystemDeviceBytes(sheet.session().copy(), 0)[36]), 0xA1);         // bit 7 and bit 5
  QCOMPARE(int(b.Blocks(0)[36]), 0x01);                                          // the record waits for OK
  sheet.accept();
  sheet.Commit();
  QCOMPARE(int(b.Blocks(0)[36]), 0xA1);
  QCOMPARE(int(b.Blocks(0)[32]), int(copy32));
}

void SystemDeviceSheetTest::selvakPageMinutesAndQuestion() {
  Bench b({kKindRfTransmitter});
  auto blocks = b.Blocks(0);
  // Stored minutes to the shown entry by nearest value.
  const struct {
    int minutes;
    const char* shown;
  } cases[] = {{100, "1 час"}, {210, "6 часов"}, {0, "1 неделя"}, {320, "6 часов"}, {1440, "1 сутки"}};
  for (const auto& c : cases) {
    blocks[2] = static_cast<std::uint8_t>(c.minutes & 0xFF);
    blocks[3] = static_cast<std::uint8_t>(c.minutes >> 8);
    CSystemDeviceSheet sheet(b.ctx, 0, nullptr);
    QCOMPARE(Find<QComboBox>(&sheet, "selvak.testPeriod")->currentText(), QString::fromUtf8(c.shown));
  }
  // A new transmitter's 320 minutes: kept on Cancel, stored as 360 on OK.
  blocks[2] = 0x40;
  blocks[3] = 0x01;
  {
    CSystemDeviceSheet sheet(b.ctx, 0, nullptr);
    sheet.show();
    sheet.reject();
    QCOMPARE(int(blocks[2] | blocks[3] << 8), 320);
  }
  {
    CSystemDeviceSheet sheet(b.ctx, 0, nullptr);
    sheet.show();
    // "Передавать дату/время": set only on Yes.
    auto* dateTime = Find<QCheckBox>(&sheet, "selvak.sendDateTime");
    b.messages.answers = {MessageAnswer::No};
    dateTime->click();
    QVERIFY(!dateTime->isChecked());
    QCOMPARE(b.messages.shown.back().caption, std::string("Запрос"));
    QCOMPARE(b.messages.shown.back().icon, MessageIcon::Question);
    b.messages.answers = {MessageAnswer::Yes};
    dateTime->click();
    QVERIFY(dateTime->isChecked());
    Choose(Find<QComboBox>(&sheet, "selvak.startCodeF2"), 5);
    // The object address 101..4000.
    auto* address = Find<QLineEdit>(&sheet, "selvak.objectAddress");
    QCOMPARE(address->text(), QStringLiteral("555"));
    Type(address, QStringLiteral("100"));
    sheet.accept();
    QVERIFY(sheet.result() != QDialog::Accepted);
    QCOMPARE(b.messages.shown.back().text, std::string("Введите целое число от 101 до 4000."));
    QCOMPARE(int(blocks[2] | blocks[3] << 8), 320);
    Type(address, QStringLiteral("4000"));
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    sheet.Commit();
  }
  QCOMPARE(int(blocks[2] | blocks[3] << 8), 360);
  QCOMPARE(int(blocks[0] << 8 | blocks[1]), 4000);
  // A stored address out of range is shown whole and refused until it is mended.
  blocks[0] = 40000 >> 8;
  blocks[1] = 40000 & 0xFF;
  CSystemDeviceSheet sheet(b.ctx, 0, nullptr);
  QCOMPARE(Find<QLineEdit>(&sheet, "selvak.objectAddress")->text(), QStringLiteral("40000"));
  sheet.accept();
  QVERIFY(sheet.result() != QDialog::Accepted);
  QCOMPARE(int(blocks[5] & 0x80), 0x80);
  QCOMPARE(int(blocks[6]), 0x51);  // f1 code 1 kept, f2 code 5
}

void SystemDeviceSheetTest::selvakAdditionalDialog() {
  Bench b({kKindRfTransmitter});
  auto blocks = b.Blocks(0);
  blocks[4] = 3;  // between "2 мин" and "5 мин": shows "2 мин"
  blocks[5] = 0xA0;
  CSystemDeviceSheet sheet(b.ctx, 0, nullptr);
  sheet.show();
  auto* page = qobject_cast<CSelvakProps*>(sheet.page(0));
  QVERIFY(page);
  QVERIFY(WithModal([&] { page->Additional(); },
                    [&](QWidget* m) {
                      QCOMPARE(m->windowTitle(), QStringLiteral("Дополнительные настройки \"Селвак\""));
                      QCOMPARE(Find<QComboBox>(m, "selvak.powerDelay")->currentText(),
                               QStringLiteral("2 мин"));
                      // One row per event class, f1 / f2 / repetitions as stored (0x12: f1, 2 repetitions).
                      for (const fields::SelvakRow& row : fields::kSelvakRows) {
                        QVERIFY(Find<QCheckBox>(m, std::string(row.f1.id).c_str())->isChecked());
                        QVERIFY(!Find<QCheckBox>(m, std::string(row.f2.id).c_str())->isChecked());
                        QCOMPARE(Find<QComboBox>(m, std::string(row.repeat.id).c_str())->currentIndex(), 2);
                      }
                      Find<QCheckBox>(m, "selvak.tampers.f2")->click();
                      Choose(Find<QComboBox>(m, "selvak.all.repeat"), 7);
                      Find<QCheckBox>(m, "selvak.mainsSupervision")->click();
                      Find<QRadioButton>(m, "selvak.relayOutput/1")->click();
                      Find<QRadioButton>(m, "selvak.armingPartitions/1")->click();
                      Find<QPushButton>(m, "acceptButton")->click();
                    }));
  const auto copy = SystemDeviceBytes(sheet.session().copy(), 0);
  QCOMPARE(int(copy[4]), 2);     // the shown entry stored
  QCOMPARE(int(copy[5]), 0xE7);  // relay closed, mains on (bits 1-2), global partitions; bits 5, 7 kept
  QCOMPARE(int(copy[7]), 0x17);
  QCOMPARE(int(copy[15]), 0x32);
  QCOMPARE(int(blocks[4]), 3);  // nothing in the record before OK
  sheet.reject();
  QCOMPARE(int(blocks[4]), 3);
}

void SystemDeviceSheetTest::gsmFirstPage() {
  Bench b({kKindGsmModem});
  auto blocks = b.Blocks(0);
  blocks[32] = 0x00;
  blocks[34] = 0x12;
  blocks[35] = 0x34;
  {
    CSystemDeviceSheet sheet(b.ctx, 0, nullptr);
    QCOMPARE(sheet.tabs()->count(), 2);
    QCOMPARE(sheet.tabs()->tabText(0), QStringLiteral("Общие / ПЦН"));
    QCOMPARE(sheet.tabs()->tabText(1), QStringLiteral("SMS / Частные пользователи"));
    sheet.show();
    auto* pin = Find<QLineEdit>(&sheet, "gsm.simPin");
    QCOMPARE(pin->text(), QStringLiteral("1234"));
    QCOMPARE(pin->echoMode(), QLineEdit::Password);  // masked like the access codes
    QCOMPARE(pin->maxLength(), 4);
    Type(pin, QStringLiteral("12"));
    sheet.tabs()->setCurrentIndex(1);  // leaving the page checks it
    QCOMPARE(sheet.tabs()->currentIndex(), 0);
    QCOMPARE(b.messages.shown.back().text, std::string("PIN-код SIM карты должен состоять из четырёх цифр."));
    Type(pin, QString());
    Type(Find<QLineEdit>(&sheet, "gsm.phone1"), QStringLiteral("+78120000000"));
    Find<QCheckBox>(&sheet, "gsm.events/6")->click();
    Choose(Find<QComboBox>(&sheet, "gsm.testWithConnection"), 3);
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    sheet.Commit();
  }
  QCOMPARE(int(blocks[34] << 8 | blocks[35]), 0);  // empty PIN stores 0000
  {  // A stored PIN that is no four digits is shown whole and kept while it is not edited.
    blocks[34] = 0xA1;
    blocks[35] = 0x23;
    CSystemDeviceSheet sheet(b.ctx, 0, nullptr);
    QCOMPARE(Find<QLineEdit>(&sheet, "gsm.simPin")->text(), QStringLiteral("10123"));
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QVERIFY(!sheet.Commit().changed);
    blocks[34] = blocks[35] = 0;
  }
  QCOMPARE(int(blocks[32]), 0x60);  // 0x20 + the boxes
  QCOMPARE(int(blocks[36] >> 4 & 7), 3);
  QCOMPARE(ReadRun(blocks, fields::kGsmPhone1), std::string("+78120000000"));
  // With codes shown in clear the PIN is too.
  b.settings.fileFlags.setBit(1, true);
  CSystemDeviceSheet sheet(b.ctx, 0, nullptr);
  QCOMPARE(Find<QLineEdit>(&sheet, "gsm.simPin")->echoMode(), QLineEdit::Normal);
  QCOMPARE(Find<QLineEdit>(&sheet, "gsm.simPin")->text(), QStringLiteral("0000"));
}

void SystemDeviceSheetTest::kverPage() {
  Bench b({kKindEthernet});
  auto blocks = b.Blocks(0);
  blocks[48] = 0xF9;
  CSystemDeviceSheet sheet(b.ctx, 0, nullptr);
  sheet.show();
  QCOMPARE(Find<QLineEdit>(&sheet, "kver.subnetMask")->text(), QStringLiteral("255.255.255.255"));
  QCOMPARE(Find<QLineEdit>(&sheet, "kver.port")->text(), QStringLiteral("5001"));
  QCOMPARE(Find<QComboBox>(&sheet, "kver.gsmTest")->currentText(), QStringLiteral("1 час"));
  auto* gateway = Find<QLineEdit>(&sheet, "kver.gateway");
  for (const char* bad : {"10.0.0.256", "10.0.0", "10..0.1"}) {
    Type(gateway, QString::fromUtf8(bad));
    sheet.accept();
    QVERIFY(sheet.result() != QDialog::Accepted);
    QCOMPARE(b.messages.shown.back().text.rfind("Адрес шлюза: ", 0), std::size_t{0});
  }
  Type(gateway, QStringLiteral("10.0.0.1"));
  Type(Find<QLineEdit>(&sheet, "kver.objectAddress"), QStringLiteral("0"));
  sheet.accept();
  QCOMPARE(b.messages.shown.back().text, std::string("Введите целое число от 1 до 65535."));
  Type(Find<QLineEdit>(&sheet, "kver.objectAddress"), QStringLiteral("77"));
  Type(Find<QLineEdit>(&sheet, "kver.phone4"), QStringLiteral("+7911"));
  QVERIFY(b.sys->saved());
  sheet.accept();
  QCOMPARE(sheet.result(), int(QDialog::Accepted));
  sheet.Commit();
  QCOMPARE(ReadRun(blocks, fields::kKverGateway), std::string("10.0.0.1"));
  QCOMPARE(int(blocks[14] << 8 | blocks[15]), 77);
  QCOMPARE(ReadRun(blocks, fields::kKverPhone4), std::string("+7911"));
  QCOMPARE(int(blocks[48]), 0x09);  // bits 4-7 written as 0
}

void SystemDeviceSheetTest::openedFromTheConfigurationPage() {
  Harness h;
  const fs::path file = h.folder / "demo.sts";
  WriteSampleSystem(file);
  h.setup.fileArgument = file.string();
  h.autoAcceptSheets = false;
  CMainDialog& w = h.Start();
  w.System().setSaved(true);
  CConfig& page = *w.ConfigPage();
  // The demo's GSM modem is system device 2 (slot 1).
  QCOMPARE(int(w.System().systemDevices[1].kind), kKindGsmModem);
  page.RebuildTree();
  const QModelIndex item = page.TreeItemOfValue(2048 + 2);
  QVERIFY(item.isValid());
  page.SelectTreeItem(item);
  std::unique_ptr<QMenu> menu(page.CreateTreeMenu(item));
  QVERIFY(menu);
  QAction* properties = menu->findChild<QAction*>("systemDevicePropertiesAction");
  QVERIFY(properties);
  QVERIFY(WithModal([&] { page.RunMenuCommand(properties); },
                    [](QWidget* m) {
                      auto* sheet = qobject_cast<CSystemDeviceSheet*>(m);
                      QVERIFY(sheet);
                      QCOMPARE(sheet->windowTitle(), QStringLiteral("Свойства устройства"));
                      Find<QLineEdit>(sheet, "gsm.objectAddress")->setText(QStringLiteral("1234"));
                      sheet->accept();
                    }));
  QCOMPARE(int(SystemDeviceBytes(w.System(), 1)[28] << 8 | SystemDeviceBytes(w.System(), 1)[29]), 1234);
  QVERIFY(!w.System().saved());
  QVERIFY(h.Title().contains(QLatin1Char('*')));
  QVERIFY(w.Undo().CanUndo());
  // The control panel (slot 0): nothing opens.
  w.System().setSaved(true);
  QVERIFY(!WithModal([&] { page.ShowSystemDeviceProperties(0); },
                     [](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); }));
  QVERIFY(w.System().saved());
}

QTEST_MAIN(SystemDeviceSheetTest)
#include "system_device_sheet_test.moc"
