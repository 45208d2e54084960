// The property sheets offscreen: each loads from the record, edits through its
// controls, stores nothing on Cancel or on a refused OK, and commits with the
// marks the change asks for.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>
#include <cstring>

#include "editor/config_page.h"
#include "editor/device_sheet.h"
#include "editor/expander_sheet.h"
#include "editor/system_sheet.h"
#include "gui_test_support.h"
#include "model/catalogue.h"
#include "model/editing.h"
#include "model/sheet_rules.h"
#include "model/undo.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// Test helper around Harness: Start writes a sample system to demo.sts in the harness folder,
// opens it as the file argument and settles it, so each test begins with a loaded, saved system
// and nothing marked.
struct Sheets {
  Harness h;
  CMainDialog* w = nullptr;
  void Start() {
    const fs::path file = h.folder / "demo.sts";
    WriteSampleSystem(file);
    h.setup.fileArgument = file.string();
    // Cleared before Start so the setting applies to the window that Start creates.
    h.autoAcceptSheets = false;
    w = &h.Start();
    Settle();
  }
  // Return the main window's live system and editor context; sheets built on Ctx commit into Sys.
  SystemConfig& Sys() { return w->System(); }
  EditorContext& Ctx() { return w->Editor(); }
  // Nothing marked, everything saved: what a sheet marks is then visible.
  void Settle() {
    for (int n = 0; n < kExpanderCount; ++n) {
      Sys().expander(n).setNotProgrammed(false);
      for (int a = 0; a < kSlotsPerExpander; ++a) {
        Sys().slot(n, a).setNotProgrammed(false);
        Sys().slot(n, a).setRadioPending(false);
      }
    }
    Sys().setSaved(true);
    h.messages.shown.clear();
  }
  // Counts only expanders marked not programmed; device marks are not counted. Each bool adds 0 or
  // 1.
  int Marked() const {
    int c = 0;
    for (int n = 0; n < kExpanderCount; ++n) c += w->System().expander(n).notProgrammed();
    return c;
  }
};

// Switches the tab and processes events, so the page's widgets are shown before a test searches
// them or checks isVisible.
void ShowPage(CPropertySheet& sheet, int index) {
  sheet.tabs()->setCurrentIndex(index);
  QCoreApplication::processEvents();
}

}  // namespace

class PropertySheetsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void expanderSheetCommitsCancelsAndRefuses();
  void expanderSheetRelaysAndUsers();
  void deviceSheetMarksAndRefuses();
  void deviceSheetAtAddTimeEditsTheTemplate();
  void systemSheetMarksTheNetwork();
  void externalPanelPages();
  void openedFromTheConfigurationPage();
};

void PropertySheetsTest::expanderSheetCommitsCancelsAndRefuses() {
  Sheets s;
  s.Start();
  const int n = 1;  // a ЛОДМ of the demo system
  // Expander 1 of the sample system has model 0.
  QCOMPARE(s.Sys().expander(n).model(), 0);
  // A stored global partition that no list entry holds.
  s.Sys().expander(n).localPartitions[0].setGlobalPartition(20);
  // Settled after the setup edit so that the edit is not counted as a sheet change.
  s.Settle();
  const auto before = std::make_unique<SystemConfig>(s.Sys());

  {  // Cancel after edits: nothing changes.
    CExpanderSheet sheet(s.Ctx(), n, nullptr);
    // This expander's sheet has 4 pages; the ГАРТ at address 2 below has 2.
    QCOMPARE(sheet.pageCount(), 4);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    Choose(Find<QComboBox>(&sheet, "expander.childSupervision"), 0);
    sheet.reject();
    // Cancel after an edit must leave every byte of the configuration as it was.
    QCOMPARE(std::memcmp(before.get(), &s.Sys(), sizeof(SystemConfig)), 0);
  }
  {  // The "?" entry is shown, kept, and an edit of the partition page commits with the mark.
    CExpanderSheet sheet(s.Ctx(), n, nullptr);
    sheet.show();
    ShowPage(sheet, 1);
    auto* global = Find<QComboBox>(&sheet, "partition.globalPartition");
    // An unlisted stored value is shown as "?".
    QCOMPARE(global->currentText(), QStringLiteral("?"));
    Find<QCheckBox>(&sheet, "partition.disarmResetsFire")->click();
    // Fire attention with fewer than two fire detectors is refused with its warning.
    auto* fire = Find<QCheckBox>(&sheet, "partition.fireAttentionOnOne");
    // The click is refused at once, before OK: the box unchecks itself and a warning is shown.
    fire->click();
    QVERIFY(!fire->isChecked());
    QCOMPARE(s.h.messages.shown.back().caption, std::string("Предупреждение"));
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    const CommitResult r = sheet.Commit();
    // Commit reports both a change and a need to reprogram, marks only this expander and clears
    // saved.
    QVERIFY(r.changed && r.reprogram);
    QVERIFY(s.Sys().expander(n).notProgrammed());
    QCOMPARE(s.Marked(), 1);
    QVERIFY(!s.Sys().saved());
    // The unlisted partition 20 survives OK because its combo was never touched, while bit 9
    // flipped with the disarm box.
    QCOMPARE(s.Sys().expander(n).localPartitions[0].globalPartition(), 20);
    QCOMPARE(s.Sys().expander(n).localPartitions[0].settings.bit(9),
             !before->expander(n).localPartitions[0].settings.bit(9));
    // The commit is recorded as one undo step named kStepExpanderSheet.
    QCOMPARE(s.w->Undo().UndoName(), std::string(kStepExpanderSheet));
  }
  s.Settle();
  {  // A comment only clears `saved`.
    CExpanderSheet sheet(s.Ctx(), n, nullptr);
    sheet.show();
    ShowPage(sheet, 1);
    auto* comment = Find<QLineEdit>(&sheet, "comment");
    comment->setText(QStringLiteral("Склад"));
    // setText does not emit textEdited, so the signal is sent by hand to make the sheet see a user
    // edit.
    Q_EMIT comment->textEdited(comment->text());
    sheet.accept();
    sheet.Commit();
    // A comment change marks no expander, yet saved is cleared and the text becomes partition 0's
    // name.
    QCOMPARE(s.Marked(), 0);
    QVERIFY(!s.Sys().saved());
    QCOMPARE(PartitionName(s.Sys(), n, 0), std::string("Склад"));
  }
  s.Settle();
  {  // Access codes: four digits, new code and confirmation equal; a refused OK stores nothing.
    CExpanderSheet sheet(s.Ctx(), n, nullptr);
    sheet.show();
    auto* current = Find<QLineEdit>(&sheet, "currentCode");
    QCOMPARE(current->echoMode(), QLineEdit::Password);
    current->setText(QStringLiteral("12"));
    // A two-digit code is refused on accept with the four-digit message.
    sheet.accept();
    QVERIFY(sheet.result() != QDialog::Accepted);
    QCOMPARE(s.h.messages.shown.back().text, std::string("Код доступа должен иметь четыре цифры!"));
    current->setText(QStringLiteral("1234"));
    Find<QCheckBox>(&sheet, "expander.codeChangePending")->click();
    Find<QLineEdit>(&sheet, "newCode")->setText(QStringLiteral("5678"));
    Find<QLineEdit>(&sheet, "confirmCode")->setText(QStringLiteral("5679"));
    sheet.accept();
    QVERIFY(sheet.result() != QDialog::Accepted);
    QCOMPARE(s.h.messages.shown.back().caption, std::string("Ошибка изменения кода доступа"));
    // After both refusals nothing has been stored, so the system is still saved.
    QVERIFY(s.Sys().saved());
    Find<QLineEdit>(&sheet, "confirmCode")->setText(QStringLiteral("5678"));
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    sheet.Commit();
    // Each code byte holds two digits, one per half-byte: "1234" puts 0x12 in byte 0, and "5678"
    // puts 0x78 in byte 1.
    QCOMPARE(s.Sys().expander(n).accessCode[0], 0x12);
    QCOMPARE(s.Sys().expander(n).newAccessCode[1], 0x78);
    QVERIFY(s.Sys().expander(n).codeChangePending());
    QVERIFY(s.Sys().expander(n).notProgrammed());
  }
  {  // The coordinator: no interval choice, "КР" boxes disabled; others hide the duplication.
    // Expander 0 is the coordinator; its sheet disables the interval combo and the "КР" link
    // boxes.
    CExpanderSheet sheet(s.Ctx(), 0, nullptr);
    sheet.show();
    QVERIFY(!Find<QComboBox>(&sheet, "expander.reportInterval")->isEnabled());
    QVERIFY(!Find<QCheckBox>(&sheet, "expander.coordinatorRelayLinks/0")->isEnabled());
    ShowPage(sheet, 2);
    // On page 2 the coordinator shows the duplicate box that other expanders hide.
    QVERIFY(Find<QCheckBox>(&sheet, "system.coordinatorRelayDuplicate/0")->isVisible());
    sheet.reject();
  }
  {  // A ГАРТ: two pages, no power or bypass groups.
    // Expander 2 is a ГАРТ, with two pages and no bypass group.
    CExpanderSheet sheet(s.Ctx(), 2, nullptr);
    QCOMPARE(sheet.pageCount(), 2);
    sheet.show();
    QVERIFY(!Find<QCheckBox>(&sheet, "expander.bypassManual")->isVisible());
    sheet.reject();
  }
}

void PropertySheetsTest::expanderSheetRelaysAndUsers() {
  Sheets s;
  s.Start();
  const int n = 1;
  // Registers user 4 on expander 1, so the user table has at least one row to open.
  StoreUser(s.Sys(), n, 4, ParseUserEntry("5", "1111", "1111", 1, "Иван").entry);
  s.Settle();
  CExpanderSheet sheet(s.Ctx(), n, nullptr);
  sheet.show();
  ShowPage(sheet, 2);
  // CRelay: a delay above 255 is refused; 9 is stored with the limit "2 мин".
  bool relayDone =
      WithModal([&] { Q_EMIT Find<QTableWidget>(&sheet, "relayTable")->cellDoubleClicked(1, 0); },
                [&](QWidget* m) {
                  // Accept with 300 is refused and leaves the dialog open; with delay 9 and limit
                  // index 3 the second accept closes it.
                  Find<QLineEdit>(m, "delay")->setText(QStringLiteral("300"));
                  qobject_cast<QDialog*>(m)->accept();
                  QVERIFY(m->isVisible());
                  Find<QLineEdit>(m, "delay")->setText(QStringLiteral("9"));
                  Find<QComboBox>(m, "limit")->setCurrentIndex(3);
                  qobject_cast<QDialog*>(m)->accept();
                });
  QVERIFY(relayDone);
  // The last message is still the delay refusal, since the second accept showed none.
  QCOMPARE(s.h.messages.shown.back().text, std::string("Введите целое число от 0 до 255."));
  QCOMPARE(Find<QTableWidget>(&sheet, "relayTable")->item(1, 8)->text(), QStringLiteral("9с."));
  QCOMPARE(Find<QTableWidget>(&sheet, "relayTable")->item(1, 9)->text(), QStringLiteral("2 мин"));
  // CUser on a registered user: refusals in order, then the new code is stored in the copy.
  ShowPage(sheet, 3);
  auto* users = Find<QTableWidget>(&sheet, "userTable");
  QVERIFY(users->rowCount() >= 1);
  // Row 0 holds the user's index in Qt::UserRole; that index selects the entry in users[] of the
  // sheet's copy.
  const int u = users->item(0, 0)->data(Qt::UserRole).toInt();
  QVERIFY(WithModal([&] { Q_EMIT users->cellDoubleClicked(0, 0); },
                    [&](QWidget* m) {
                      // Refusals come in order: codes "12" and "13" give the mismatch first, then
                      // equal codes "12" give the length message.
                      Find<QLineEdit>(m, "code")->setText(QStringLiteral("12"));
                      Find<QLineEdit>(m, "confirm")->setText(QStringLiteral("13"));
                      qobject_cast<QDialog*>(m)->accept();
                      QCOMPARE(s.h.messages.shown.back().text, std::string("Пароль не совпадает"));
                      Find<QLineEdit>(m, "confirm")->setText(QStringLiteral("12"));
                      qobject_cast<QDialog*>(m)->accept();
                      QCOMPARE(s.h.messages.shown.back().text,
                               std::string("Длина пароля должна быть равной 4 символа"));
                      Find<QLineEdit>(m, "code")->setText(QStringLiteral("4321"));
                      Find<QLineEdit>(m, "confirm")->setText(QStringLiteral("4321"));
                      qobject_cast<QDialog*>(m)->accept();
                    }));
  // The new code goes into the sheet's session copy only; Sys is not written until Commit.
  QCOMPARE(sheet.session().copy().expander(n).users[u].code.get(), 0x4321);
  // Cancel drops the relay and the user edits.
  sheet.reject();
  QVERIFY(s.Sys().saved());
  QCOMPARE(s.Marked(), 0);
}

void PropertySheetsTest::deviceSheetMarksAndRefuses() {
  Sheets s;
  s.Start();
  const int n = 1;
  // Adds a fire detector to expander 1; the loop below finds its slot, keeping the last match from
  // address 1 up.
  QVERIFY(AddChildDevices(s.Sys(), n, {kTypeFireDetector, 1, 1}).done());
  int a = -1;
  for (int i = 1; i < kSlotsPerExpander; ++i)
    if (s.Sys().slot(n, i).present() && s.Sys().slot(n, i).type() == kTypeFireDetector) a = i;
  QVERIFY(a > 0);
  s.Sys().slot(n, a).radioParams[1] = 0x3F;  // sensitivity 3: no list entry holds it
  s.Settle();
  {  // Partition only: not programmed, no radio search; the unlisted sensitivity stays.
    CDeviceSheet sheet(s.Ctx(), n, a, nullptr);
    // hasPages is checked before show, since only a type with pages gets a sheet.
    QVERIFY(sheet.hasPages());
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QCOMPARE(Find<QComboBox>(&sheet, "kestra.sensitivity")->currentText(), QStringLiteral("?"));
    Choose(Find<QComboBox>(&sheet, "slot.partition"), 5);
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    sheet.Commit();
    // A partition change marks the device not programmed but asks for no radio search, and the
    // unlisted 0x3F byte is kept.
    QCOMPARE(s.Sys().slot(n, a).partition(), 5);
    QVERIFY(s.Sys().slot(n, a).notProgrammed());
    QVERIFY(!s.Sys().slot(n, a).radioPending());
    QCOMPARE(s.Sys().slot(n, a).radioParams[1], 0x3F);
  }
  s.Settle();
  {  // Sensitivity: also radio search.
    CDeviceSheet sheet(s.Ctx(), n, a, nullptr);
    sheet.show();
    Choose(Find<QComboBox>(&sheet, "kestra.sensitivity"), 2);
    sheet.accept();
    sheet.Commit();
    // Sensitivity entry 2 writes 0x2A into radioParams[1] and also sets the radio-pending mark.
    QCOMPARE(s.Sys().slot(n, a).radioParams[1], 0x2A);
    QVERIFY(s.Sys().slot(n, a).radioPending());
  }
  s.Settle();
  {  // Supervision shorter than two intervals: refused, nothing stored; Cancel.
    CDeviceSheet sheet(s.Ctx(), n, a, nullptr);
    sheet.show();
    // Interval index 3 with supervision index 0 gives a supervision shorter than two intervals, so
    // accept is refused with that message.
    Choose(Find<QComboBox>(&sheet, "slot.controlInterval"), 3);
    Choose(Find<QComboBox>(&sheet, "slot.supervision"), 0);
    sheet.accept();
    QVERIFY(sheet.result() != QDialog::Accepted);
    QCOMPARE(
        s.h.messages.shown.back().text,
        std::string(
            "Период контроля устройства должен быть больше двух периодов \nпередачи контрольных сигналов!"));
    sheet.reject();
    // After the refusal and reject the system is still saved and the device unmarked.
    QVERIFY(s.Sys().saved());
    QVERIFY(!s.Sys().slot(n, a).notProgrammed());
  }
}

void PropertySheetsTest::deviceSheetAtAddTimeEditsTheTemplate() {
  Sheets s;
  s.Start();
  // Builds a template for a fire detector on expander 1; OpenDeviceSheetTemplate edits it in
  // place, returns true on OK and false on Cancel, and puts address 9 in the title.
  ChildDeviceTemplate tmpl = MakeChildDeviceTemplate(s.Sys(), 1, kTypeFireDetector, 2);
  bool ok = false;
  QVERIFY(WithModal([&] { ok = OpenDeviceSheetTemplate(s.Ctx(), 1, tmpl, 9); },
                    [](QWidget* m) {
                      auto* sheet = qobject_cast<CDeviceSheet*>(m);
                      QVERIFY(sheet);
                      QVERIFY(sheet->windowTitle().contains(QStringLiteral("Кестра-ДР (адрес 9) РР 1")));
                      // The smoke-only variant shows no heat controls.
                      QVERIFY(!Find<QCheckBox>(sheet, "kestra.heat")->isVisible());
                      Choose(Find<QComboBox>(sheet, "slot.partition"), 3);
                      sheet->accept();
                    }));
  QVERIFY(ok);
  // OK writes the chosen partition into the template only; the system stays saved.
  QCOMPARE(tmpl.slot.partition(), 3);
  QVERIFY(s.Sys().saved());
  QVERIFY(WithModal([&] { ok = OpenDeviceSheetTemplate(s.Ctx(), 1, tmpl, 9); },
                    [](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); }));
  QVERIFY(!ok);
}

void PropertySheetsTest::systemSheetMarksTheNetwork() {
  Sheets s;
  s.Start();
  {  // A duration outside 1..255 is refused; 10 marks every expander, no device.
    CSystemSheet sheet(s.Ctx(), nullptr);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    auto* detection = Find<QCheckBox>(&sheet, "system.interferenceDetection");
    // Turns detection on only when it is off, so the click never turns it off.
    if (!detection->isChecked()) detection->click();
    auto* duration = Find<QComboBox>(&sheet, "system.interferenceDuration");
    duration->setCurrentText(QStringLiteral("300"));
    sheet.accept();
    QVERIFY(sheet.result() != QDialog::Accepted);
    QCOMPARE(s.h.messages.shown.back().text, std::string("Введите целое число от 1 до 255."));
    // Picks 30 when 10 is already stored, so the accepted value always differs from the stored one
    // and the commit sees a change.
    duration->setCurrentText(QString::number(s.Sys().interferenceDuration == 10 ? 30 : 10));
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    sheet.Commit();
    // The duration marks all expanders but sets no device's radio-pending mark.
    QCOMPARE(s.Marked(), kExpanderCount);
    QVERIFY(!s.Sys().slot(1, 1).radioPending());
  }
  s.Settle();
  {  // The band switch changes the channel: every device is searched again.
    CSystemSheet sheet(s.Ctx(), nullptr);
    sheet.show();
    auto* band868 = Find<QRadioButton>(&sheet, "band868");
    auto* band434 = Find<QRadioButton>(&sheet, "band434");
    (band868->isChecked() ? band434 : band868)->click();
    sheet.accept();
    sheet.Commit();
    // A band switch sets the radio-pending mark on devices, such as slot 5 of expander 3, and
    // marks all expanders.
    QVERIFY(s.Sys().slot(3, 5).radioPending());
    QCOMPARE(s.Marked(), kExpanderCount);
  }
  s.Settle();
  {  // The Пелмар-512 page: unused global partitions lose their codes; Cancel keeps them.
    // Stores 0x1234 in kGlobalCode at indexes 0 and 15 before the sheet opens.
    WriteShown(s.Sys(), fields::kGlobalCode, 0, 15, 0x1234);
    CSystemSheet sheet(s.Ctx(), nullptr);
    QCOMPARE(sheet.tabs()->count(), 2);
    sheet.show();
    ShowPage(sheet, 1);
    // Opening page 1 resets that code to 0xFFFF in the session copy; after reject the system still
    // holds 0x1234.
    QCOMPARE(ReadShown(sheet.session().copy(), fields::kGlobalCode, 0, 15), 0xFFFFu);
    sheet.reject();
    QCOMPARE(ReadShown(s.Sys(), fields::kGlobalCode, 0, 15), 0x1234u);
    QVERIFY(s.Sys().saved());
  }
}

void PropertySheetsTest::externalPanelPages() {
  Sheets s;
  s.Start();
  // Model 1 gives the system sheet the Ормис-2А/4А page with a 64-row line table; model 2 below
  // gives 41 rows.
  s.Sys().expander(0).setModel(1);  // Ормис-2А/4А
  {
    CSystemSheet sheet(s.Ctx(), nullptr);
    QCOMPARE(sheet.tabs()->tabText(1), QStringLiteral("Ормис-2А/4А"));
    sheet.show();
    ShowPage(sheet, 1);
    auto* table = Find<QTableWidget>(&sheet, "lineTable");
    QCOMPARE(table->rowCount(), 64);
    // Expander 15, partition 16 would read as "unassigned": refused; 2/3 is stored.
    QVERIFY(WithModal([&] { Q_EMIT table->cellDoubleClicked(2, 0); },
                      [&](QWidget* m) {
                        Find<QComboBox>(m, "expander")->setCurrentIndex(16);
                        Find<QComboBox>(m, "partition")->setCurrentIndex(15);
                        qobject_cast<QDialog*>(m)->accept();
                        // The refused accept leaves the line dialog open, so the second choice is
                        // made in the same dialog.
                        QVERIFY(m->isVisible());
                        Find<QComboBox>(m, "expander")->setCurrentIndex(3);
                        Find<QComboBox>(m, "partition")->setCurrentIndex(2);
                        qobject_cast<QDialog*>(m)->accept();
                      }));
    QCOMPARE(table->item(2, 1)->text(), QStringLiteral("2"));
    QCOMPARE(table->item(2, 2)->text(), QStringLiteral("3"));
    auto* control = Find<QComboBox>(&sheet, "system.lineControlAddress");
    // Only one expander is assigned, so the control address list has two entries.
    QCOMPARE(control->count(), 2);  // "Нет" and "3"
    Choose(control, 1);
    sheet.accept();
    sheet.Commit();
    // Commit writes 0x22 to coordinatorData[2] and address 3 to the control field, and marks only
    // expander 0.
    QCOMPARE(s.Sys().coordinatorData[2], 0x22);
    QCOMPARE(ReadShown(s.Sys(), fields::kLineControlAddress, 0, 0), 3u);
    QCOMPARE(s.Marked(), 1);
    QVERIFY(s.Sys().expander(0).notProgrammed());
  }
  s.Settle();
  s.Sys().expander(0).setModel(2);  // Ормис-240 / Ормис-3
  // Assigns the coordinator to entry 1 before opening, so the base address 200 row shows "РР".
  s.Sys().lineAddressTable[1].set(LineExpanderEntry(0));
  {
    CSystemSheet sheet(s.Ctx(), nullptr);
    sheet.show();
    ShowPage(sheet, 1);
    auto* base = Find<QSpinBox>(&sheet, "ormis240.baseAddress");
    base->setValue(200);
    auto* table = Find<QTableWidget>(&sheet, "lineTable");
    QCOMPARE(table->rowCount(), 41);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("200"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("РР"));
    // The coordinator again at another address: refused with the address it already has.
    QVERIFY(WithModal([&] { Q_EMIT table->cellDoubleClicked(4, 0); },
                      [&](QWidget* m) {
                        // Picking the coordinator again for row 4 is refused, naming address 200
                        // where it is already shown; the dialog stays open and is rejected.
                        Find<QComboBox>(m, "expander")->setCurrentIndex(1);
                        qobject_cast<QDialog*>(m)->accept();
                        QVERIFY(m->isVisible());
                        qobject_cast<QDialog*>(m)->reject();
                      }));
    QCOMPARE(s.h.messages.shown.back().text,
             std::string("Выбранное устройство уже отображается\nв сигнальной линии по адресу 200"));
    // Delete clears the selected address.
    table->setFocus();
    // Delete on the selected row writes 0xFFFF into entry 1 of the copy's table and shows "-" in
    // the row.
    table->selectRow(0);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(int(sheet.session().copy().lineAddressTable[1].get()), 0xFFFF);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("-"));
    // Reject discards the deletion, so the system stays saved.
    sheet.reject();
    QVERIFY(s.Sys().saved());
  }
}

void PropertySheetsTest::openedFromTheConfigurationPage() {
  Sheets s;
  s.Start();
  CConfig& page = *s.w->ConfigPage();
  // "Свойства" of an expander: the sheet of that expander; OK marks it and the title shows "*".
  QVERIFY(WithModal([&] { page.ShowExpanderProperties(3); },
                    [](QWidget* m) {
                      auto* sheet = qobject_cast<CExpanderSheet*>(m);
                      QVERIFY(sheet);
                      Choose(Find<QComboBox>(sheet, "expander.childSupervision"), 1);
                      sheet->accept();
                    }));
  // OK in the expander sheet opened from the page marks expander 3 only, adds "*" to the title and
  // makes an undo step available.
  QVERIFY(s.Sys().expander(3).notProgrammed());
  QCOMPARE(s.Marked(), 1);
  QVERIFY(s.h.Title().contains(QLatin1Char('*')));
  QVERIFY(s.w->Undo().CanUndo());
  // A device row: its sheet; Cancel changes nothing.
  s.Settle();
  int a = 0;
  // Finds the first slot of expander 1 below kFirstGlobalSlot that has a device sheet; !a stops
  // the search at the first match.
  for (int i = 1; i < kFirstGlobalSlot && !a; ++i)
    if (s.Sys().slot(1, i).present() && HasDeviceSheet(s.Sys().slot(1, i).type(), s.Sys().variant(1, i)))
      a = i;
  QVERIFY(a > 0);
  bool seen = false;
  // The tree item of expander 1 lists its devices; "Свойства" of the row opens its sheet.
  page.SelectTreeItem(page.ExpanderItem(1));
  QVERIFY(page.SelectRow(1, a));
  // CreateListMenu returns a menu owned by the caller; unique_ptr deletes it at the end of the
  // test.
  std::unique_ptr<QMenu> menu(page.CreateListMenu());
  QVERIFY(menu);
  QAction* properties = menu->findChild<QAction*>("propertiesAction");
  QVERIFY(properties);
  // Runs the properties command, checks the modal is a device sheet and cancels it, so the system
  // stays saved.
  QVERIFY(WithModal([&] { page.RunMenuCommand(properties); },
                    [&](QWidget* m) {
                      seen = qobject_cast<CDeviceSheet*>(m) != nullptr;
                      qobject_cast<QDialog*>(m)->reject();
                    }));
  QVERIFY(seen);
  QVERIFY(s.Sys().saved());
  // The system sheet from the tree's command.
  QVERIFY(WithModal([&] { page.ShowSystemProperties(); },
                    [](QWidget* m) {
                      QVERIFY(qobject_cast<CSystemSheet*>(m));
                      qobject_cast<QDialog*>(m)->reject();
                    }));
  QVERIFY(s.Sys().saved());
}

// QTEST_MAIN creates the application and runs each private slot in turn.
QTEST_MAIN(PropertySheetsTest)
#include "property_sheets_test.moc"
