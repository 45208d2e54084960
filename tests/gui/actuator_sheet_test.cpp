// The actuator, sounder and voice-annunciator sheets offscreen: loading,
// editing through the controls, OK and Cancel, the supervision refusal.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>
#include <cstring>
#include <memory>

#include "common/ops_test_support.h"
#include "editor/device_sheet.h"
#include "editor/editor_context.h"
#include "gui_test_support.h"
#include "model/device_fields.h"
#include "model/scripted_ports.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// Gives the raw bytes of slot a of expander n, so that WriteShown can set a field by the index the
// sheet shows rather than by its stored encoding.
std::span<std::uint8_t> Slot(SystemConfig& sys, int n, int a) { return SlotBytes(sys, n, a); }

}  // namespace

class ActuatorSheetTest : public QObject {
  Q_OBJECT

 private:
  // Kept on the heap and rebuilt in init before each test; the tests copy it and compare the whole
  // struct with memcmp to prove that nothing was written.
  std::unique_ptr<SystemConfig> sys_;
  // Collects the message boxes the sheets raise; init clears it, so a test can count exactly the
  // messages its own sheet produced.
  ScriptedMessagePort messages_;
  // Reset and pointed at sys_ and messages_ in init; every sheet a test builds reads and writes
  // through it.
  EditorContext ctx_;

  // Slot a of expander n as a device of `type`/`variant` with known settings:
  // partition 3, interval "12 сек" (or "7 сек"), supervision "9 мин", nothing marked.
  int Place(int n, int type, int variant) {
    // Uses the populated system's first slot of that type instead of a fixed address, so each test
    // edits a slot that already holds a device of the kind it expects.
    const int a = test::FirstSlotOfType(*sys_, n, type);
    DeviceSlot& s = sys_->slot(n, a);
    sys_->variant(n, a) = static_cast<std::uint8_t>(variant);
    // Stored as 2, which the partition combo shows at index 2, its third entry.
    s.setPartition(2);
    // Shown index 2 is the "9 мин" entry the first test reads back from the supervision combo.
    WriteShown(Slot(*sys_, n, a), fields::kSlotSupervision, 2);
    // Radio parameters, type flags and the marks start at zero, so every bit the tests expect
    // after Commit comes from the sheet's own edits.
    s.radioParams[0] = 0;
    s.radioParams[1] = 0;
    s.radioParams[2] = 0;
    s.typeFlags = 0;
    // Both marks start clear: the first test sees Commit set them, and the untouched-sheet test
    // sees them stay clear.
    s.setNotProgrammed(false);
    s.setRadioPending(false);
    // Clears the 32-byte control block at the slot's paramIndex, so the partition bits checked
    // after Commit start from zero.
    std::memset(sys_->expander(n).controlParams[s.paramIndex()], 0, 32);
    return a;
  }

 private Q_SLOTS:
  // QtTest runs this before every test slot, so each test starts on a freshly populated system.
  void init() {
    sys_ = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*sys_);
    sys_->globalPartitionUse[0].set(0);
    messages_.shown.clear();
    // Drops whatever a previous test left in the context before it is pointed at the new system.
    ctx_ = {};
    ctx_.system = sys_.get();
    ctx_.messages = &messages_;
  }

  void actuatorOnAnExpander() {
    const int n = 1;
    const int a = Place(n, kTypeActuator1, 0);
    CDeviceSheet sheet(ctx_, n, a, nullptr);
    sheet.show();
    QCOMPARE(sheet.tabs()->count(), 2);
    QCOMPARE(sheet.tabs()->tabText(1), QStringLiteral("Срабатывание реле"));
    QWidget* common = sheet.tabs()->widget(0);
    QCOMPARE(Find<QComboBox>(common, "slot.partition")->currentIndex(), 2);
    QCOMPARE(Find<QComboBox>(common, "slot.supervision")->currentText(), QStringLiteral("9 мин"));
    // "Запрет срабатывания при неисправности" follows the fault input.
    auto* inputOff = Find<QCheckBox>(common, "lurk.faultInputOff");
    auto* block = Find<QCheckBox>(common, "lurk.blockOnFault");
    QVERIFY(block->isEnabled());
    inputOff->click();
    QVERIFY(!block->isEnabled());
    // Group index 4 comes back as the top three bits of param (4 << 5), which is checked after
    // Commit.
    Choose(Find<QComboBox>(common, "actor.group"), 4);

    sheet.tabs()->setCurrentIndex(1);
    QWidget* events = sheet.tabs()->widget(1);
    Find<QCheckBox>(events, "actor.events/5")->click();  // "Тревоги": +4 bit 6
    Choose(Find<QComboBox>(events, "actor.limit"), 3);
    auto* list = Find<QTableWidget>(events, "partitions");
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->item(0, 0)->text(), QStringLiteral("РР 1"));
    // The signal is emitted directly, with no mouse click, so the table's handler runs without
    // depending on cell geometry; columns 1 and 9 become bit 0 of bytes 0 and 1 of the control
    // block.
    Q_EMIT list->cellClicked(0, 1);
    Q_EMIT list->cellClicked(0, 9);
    Q_EMIT list->cellClicked(0, 17);
    QCOMPARE(list->item(0, 9)->text(), QStringLiteral("+"));
    QCOMPARE(list->item(0, 17)->text(), QStringLiteral("+"));

    // The sheet is accepted first; Commit then applies it to sys_ and reports through changed
    // whether anything differed.
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    const CommitResult r = sheet.Commit();
    QVERIFY(r.changed);
    const DeviceSlot& s = sys_->slot(n, a);
    const std::uint8_t* b = sys_->expander(n).controlParams[s.paramIndex()];
    QCOMPARE(int(b[0]), 0x01);
    QCOMPARE(int(b[1]), 0x01);
    QCOMPARE(int(s.typeFlags), 0x80 | 0x40);
    QCOMPARE(int(s.param >> 5), 4);
    QCOMPARE(int(s.radioParams[0]), 0x40);
    QCOMPARE(int(s.radioParams[1]), 0x20);
    QCOMPARE(int(s.radioParams[2]), 0x20);
    // Any edit leaves the slot marked as not programmed and as pending on the radio.
    QVERIFY(s.notProgrammed());
    QVERIFY(s.radioPending());
  }

  void actuatorOnTheCoordinatorListsEveryExpander() {
    const int a = Place(0, kTypeActuator1, 0);
    CDeviceSheet sheet(ctx_, 0, a, nullptr);
    sheet.show();
    sheet.tabs()->setCurrentIndex(1);
    auto* list = Find<QTableWidget>(sheet.tabs()->widget(1), "partitions");
    // On the coordinator the table has one row per populated expander, not just the sheet's own.
    QCOMPARE(list->rowCount(), int(test::kPopulatedExpanders.size()));
    QCOMPARE(list->item(3, 0)->text(), QStringLiteral("РР 3"));
    // Each row takes two bytes of the control block, so row 3 is bytes 6 and 7, and column 0 sets
    // all 16 bits, giving 0xFF in both.
    Q_EMIT list->cellClicked(3, 0);  // all 16 of expander 3
    // Row 2 maps to bytes 4 and 5; column 2 is bit 1 of byte 4, which gives 0x02.
    Q_EMIT list->cellClicked(2, 2);  // partition 2 of expander 2
    sheet.accept();
    sheet.Commit();
    const std::uint8_t* b = sys_->expander(0).controlParams[sys_->slot(0, a).paramIndex()];
    QCOMPARE(int(b[6]), 0xFF);
    QCOMPARE(int(b[7]), 0xFF);
    QCOMPARE(int(b[4]), 0x02);
    // Row 0 was never clicked, so byte 0 keeps the zero that Place wrote.
    QCOMPARE(int(b[0]), 0x00);
  }

  void cancelAndRefusalKeepTheRecord() {
    const int n = 2;
    const int a = Place(n, kTypeActuator2, 0);
    // A full copy taken before either sheet opens; both memcmp checks compare against it.
    auto before = std::make_unique<SystemConfig>(*sys_);
    {
      CDeviceSheet sheet(ctx_, n, a, nullptr);
      sheet.show();
      QWidget* common = sheet.tabs()->widget(0);
      QCOMPARE(Find<QComboBox>(common, "slot.fastInterval")->itemText(0), QStringLiteral("7 сек"));
      // The click changes only the sheet; reject must discard it.
      Find<QCheckBox>(common, "lurk2.outputOn")->click();
      sheet.reject();
    }
    QVERIFY(std::memcmp(before.get(), sys_.get(), sizeof(SystemConfig)) == 0);
    {
      CDeviceSheet sheet(ctx_, n, a, nullptr);
      sheet.show();
      QWidget* common = sheet.tabs()->widget(0);
      // A 1.5-minute supervision period with a 1-minute fast interval is refused: accept leaves
      // the dialog open with exactly one message about the supervision period.
      Choose(Find<QComboBox>(common, "slot.supervision"), 0);   // 1.5 мин
      Choose(Find<QComboBox>(common, "slot.fastInterval"), 3);  // 1 мин
      sheet.accept();
      QVERIFY(sheet.result() != int(QDialog::Accepted));
      QCOMPARE(messages_.shown.size(), std::size_t{1});
      QVERIFY(messages_.shown[0].text.find("Период контроля устройства") != std::string::npos);
      // Closing the refused sheet with reject writes nothing, as the memcmp that follows shows.
      sheet.reject();
    }
    QVERIFY(std::memcmp(before.get(), sys_.get(), sizeof(SystemConfig)) == 0);
  }

  void voltageOutputOfTheSecondActuator() {
    const int n = 1;
    const int a = Place(n, kTypeActuator2, 0);
    CDeviceSheet sheet(ctx_, n, a, nullptr);
    sheet.show();
    QWidget* common = sheet.tabs()->widget(0);
    auto* output = Find<QCheckBox>(common, "lurk2.outputOn");
    auto* line = Find<QCheckBox>(common, "lurk2.lineCheck");
    // The line check is disabled while the output is off.
    QVERIFY(!line->isEnabled());
    // Variant 0 of this type has no tone chooser; variant 1, in the sounder test, does.
    QVERIFY(!sheet.tabs()->widget(1)->findChild<QComboBox*>("gulen.tone"));
    output->click();
    QVERIFY(line->isEnabled());
    line->click();
    output->click();  // off again: the line check goes off with it
    QVERIFY(!line->isChecked());
    QVERIFY(!line->isEnabled());
    sheet.accept();
    sheet.Commit();
    // With the output switched off again, bit 0x80 of radioParams[0] ends up clear.
    QCOMPARE(int(sys_->slot(n, a).radioParams[0] & 0x80), 0);
  }

  // A stored line check with the output off (a new unit's default) survives an
  // OK that touched nothing, and nothing is marked.
  void untouchedSheetKeepsTheLineCheck() {
    const int n = 1;
    const int a = Place(n, kTypeActuator2, 0);
    // 0xF6 has bit 0x80 set, the bit the previous test sees cleared; nothing is clicked here, so
    // that bit must survive.
    sys_->slot(n, a).radioParams[0] = 0xF6;
    const auto before = std::make_unique<SystemConfig>(*sys_);
    CDeviceSheet sheet(ctx_, n, a, nullptr);
    sheet.show();
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QVERIFY(!sheet.Commit().changed);
    QCOMPARE(int(sys_->slot(n, a).radioParams[0]), 0xF6);
    // The byte comparison also proves that no mark was set on the slot.
    QVERIFY(std::memcmp(before.get(), sys_.get(), sizeof(SystemConfig)) == 0);
  }

  void sounder() {
    const int n = 1;
    // Variant 1 of the second actuator type opens as the sounder sheet, with its own title and
    // events tab.
    const int a = Place(n, kTypeActuator2, 1);
    CDeviceSheet sheet(ctx_, n, a, nullptr);
    sheet.show();
    QVERIFY(sheet.windowTitle().startsWith(QStringLiteral("Свойства звукового оповещателя Гулен-Р")));
    QCOMPARE(sheet.tabs()->tabText(1), QStringLiteral("Срабатывание оповещателя"));
    sheet.tabs()->setCurrentIndex(1);
    QWidget* events = sheet.tabs()->widget(1);
    // Tone index 2 is stored in the low two bits of radioParams[1].
    Choose(Find<QComboBox>(events, "gulen.tone"), 2);
    // Delay index 7 is stored in the low three bits of radioParams[2].
    Choose(Find<QComboBox>(events, "actor.delay"), 7);
    sheet.accept();
    sheet.Commit();
    QCOMPARE(int(sys_->slot(n, a).radioParams[1] & 3), 2);
    QCOMPARE(int(sys_->slot(n, a).radioParams[2] & 7), 7);
  }

  void voiceAnnunciator() {
    const int n = 1;
    const int a = Place(n, kTypeVoice, 0);
    // 0x30 sets bits 4 and 5, inside the 0x3C field that the limit chooser later rewrites to 0x08.
    sys_->slot(n, a).radioParams[2] = 0x30;  // a stored "1 мин" limit value, switched off
    {
      CDeviceSheet sheet(ctx_, n, a, nullptr);
      sheet.show();
      QWidget* common = sheet.tabs()->widget(0);
      auto* attenuation = Find<QSlider>(common, "dorin.attenuation");
      QCOMPARE(attenuation->maximum(), 3);
      // Slider value 2 lands in the low two bits of radioParams[1].
      attenuation->setValue(2);
      sheet.tabs()->setCurrentIndex(1);
      QWidget* start = sheet.tabs()->widget(1);
      QCOMPARE(Find<QGroupBox>(start, "localGroup")->title(), QStringLiteral("Локальные разделы РР 1"));
      QCOMPARE(Find<QTableWidget>(start, "globals")->rowCount(), 0);
      // Index 6 is stored as 2 in bits 2 to 5 of radioParams[2]: 2 << 2 = 0x08, which replaces the
      // stored 0x30.
      Choose(Find<QComboBox>(start, "dorin.limit"), 6);  // "2 раза"
      auto* local = Find<QTableWidget>(start, "local");
      Q_EMIT local->cellClicked(2, 2);  // no message: no delay chooser
      QVERIFY(!local->cellWidget(2, 2));
      // A click in the message column puts a combo into the cell; choosing from it removes the
      // combo and writes the value as the cell's text.
      Q_EMIT local->cellClicked(2, 1);
      auto* chooser = qobject_cast<QComboBox*>(local->cellWidget(2, 1));
      QVERIFY(chooser);
      Choose(chooser, 3);
      QVERIFY(!local->cellWidget(2, 1));
      QCOMPARE(local->item(2, 1)->text(), QStringLiteral("3"));
      Q_EMIT local->cellClicked(2, 2);
      Choose(qobject_cast<QComboBox*>(local->cellWidget(2, 2)), 4);
      QCOMPARE(local->item(2, 2)->text(), QStringLiteral("30 сек"));
      sheet.accept();
      sheet.Commit();
    }
    const DeviceSlot& s = sys_->slot(n, a);
    QCOMPARE(int(s.radioParams[1] & 0x23), 0x02);  // attenuation 2, limit switch off
    QCOMPARE(int(s.radioParams[2] & 0x3C), 0x08);  // "2 раза"
    // Row 2 of the table is byte 2 of the control block: message 3 in the low two bits and delay
    // index 4 shifted left by two, 3 | 16 = 19.
    QCOMPARE(int(sys_->expander(n).controlParams[s.paramIndex()][2]), 3 | (4 << 2));
    // Reopened: "2 раза" again.
    CDeviceSheet again(ctx_, n, a, nullptr);
    again.show();
    again.tabs()->setCurrentIndex(1);
    QCOMPARE(Find<QComboBox>(again.tabs()->widget(1), "dorin.limit")->currentText(),
             QStringLiteral("2 раза"));
  }

  // ЖАРМ-Р: the partition chosen on "Общие" shows for ШС1; loop types and the ЗО output on OK.
  void controlUnitPages() {
    const int n = 1;
    const int a = Place(n, kTypeControlUnit, 0);
    CDeviceSheet sheet(ctx_, n, a, nullptr);
    sheet.show();
    QCOMPARE(sheet.tabs()->count(), 3);
    QWidget* common = sheet.tabs()->widget(0);
    // Index 6 is shown as "7" on the loops tab and stored as partition 6.
    Choose(Find<QComboBox>(common, "slot.partition"), 6);
    Choose(Find<QComboBox>(common, "zharm.indication"), 1);  // own loops: the halves go off
    QVERIFY(!Find<QComboBox>(common, "zharm.indicationHalf")->isEnabled());
    sheet.tabs()->setCurrentIndex(1);
    QWidget* loops = sheet.tabs()->widget(1);
    QCOMPARE(Find<QLineEdit>(loops, "loop1Partition")->text(), QStringLiteral("7"));
    Choose(Find<QComboBox>(loops, "zharm.loopType/2"), 3);
    Find<QCheckBox>(loops, "actor.events/3")->click();  // "Неисправности"
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    sheet.Commit();
    const DeviceSlot& s = sys_->slot(n, a);
    // Bits 4 and 7 are the only type flags expected after these edits.
    QCOMPARE(int(s.typeFlags), (1 << 4) | (1 << 7));
    QCOMPARE(int(s.radioParams[2] & 0x0F), 0x04);
    QCOMPARE(int((sys_->expander(n).controlParams[s.paramIndex()][5] >> 4) & 3), 1);
    QCOMPARE(s.partition(), 6);
  }
};

// Creates the application and runs every private slot in turn, with init before each one.
QTEST_MAIN(ActuatorSheetTest)
#include "actuator_sheet_test.moc"
