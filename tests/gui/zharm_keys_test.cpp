// The ЖАРМ-Р key page against the simulated unit: keys added, registered in
// the unit, read back from it and deleted, with the record kept in step with
// the unit even when the sheet is cancelled; no key editing at add time.
#include "model/zharm_keys.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>
#include <cstring>
#include <memory>

#include "common/ops_test_support.h"
#include "editor/device_sheet.h"
#include "editor/editor_context.h"
#include "editor/zharm_pages.h"
#include "gui_test_support.h"

using namespace norvane;

// Each test builds a new populated system and simulated rig in init(), then drives a CDeviceSheet
// for the first control-unit slot of expander 1 through ZharmKeyCommand and checks both the page's
// "keys" table and the stored record.
class ZharmKeysTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<SystemConfig> sys_;
  std::unique_ptr<test::SimRig> rig_;
  ScriptedMessagePort messages_;
  EditorContext ctx_;
  // Slot index of the first control unit on expander 1, set in init(); Block() and UnitGroupByte()
  // both depend on it.
  int d_ = 0;

  // The slot's control-parameter block inside expander 1's record; KeysOf reads its first 32
  // bytes, and the tests check byte 30.
  std::uint8_t* Block() { return sys_->expander(1).controlParams[sys_->slot(1, d_).paramIndex()]; }
  // Reads from unit 1's ROM the byte holding key k's group: 32 bytes per parameter index from
  // 0x621A, and four keys per byte, so keys 1 to 4 share one byte; e.g. index 2, key 5 reads
  // 0x621A + 64 + 1 = 0x625B.
  std::uint8_t UnitGroupByte(int k) {
    const int index = sys_->slot(1, d_).paramIndex();
    return rig_->units[1]->RomByte(static_cast<std::uint16_t>(0x621A + 32 * index + (k - 1) / 4));
  }
  // Selects tab 2 before returning its widget, so commands act on the current page.
  QWidget* KeyPage(CDeviceSheet& sheet) {
    sheet.tabs()->setCurrentIndex(2);
    return sheet.tabs()->widget(2);
  }

 private Q_SLOTS:
  // Clears the six bytes from offset 26 of the block, sets bit 0 of the key-mask entry at 64 + d_
  // and marks the slot stored; a later test shows that reading keys is refused once the slot is
  // not stored.
  void init() {
    sys_ = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*sys_);
    d_ = test::FirstSlotOfType(*sys_, 1, kTypeControlUnit);
    std::memset(Block() + 26, 0, 6);
    sys_->tmKeyMask[64 + d_].set(0);
    sys_->slot(1, d_).setStored(true);
    rig_ = std::make_unique<test::SimRig>();
    // Expanders 0 and 1 both get programmed simulated units, but only unit 1 is plugged in, which
    // is the expander the sheets target.
    for (int n : {0, 1}) rig_->AddUnit(*sys_, n, test::UnitStart::Programmed);
    rig_->net.WriteCoordinatorTreeTable();
    rig_->PlugIn(1);
    messages_.shown.clear();
    ctx_ = {};
    ctx_.system = sys_.get();
    ctx_.messages = &messages_;
    // Only copies its arguments into the request; runRequest then runs it on the rig and returns
    // its window.
    ctx_.makeRequest = [](int kind, int n, int a, const std::string& title) {
      OperationRequest r;
      r.kind = kind;
      r.expander = n;
      r.device = a;
      r.title = title;
      return r;
    };
    ctx_.runRequest = [this](OperationRequest& r) { return rig_->Run(r, *sys_).window; };
  }

  void addRegisterAndCancelKeepsTheUnitsKey() {
    {
      CDeviceSheet sheet(ctx_, 1, d_, nullptr);
      sheet.show();
      QCOMPARE(sheet.tabs()->tabText(2), QStringLiteral("Ключи TouchMemory (TM) / Карты Proximity"));
      QWidget* page = KeyPage(sheet);
      // Command 0 with no row opens the add-key dialog as a modal; the second lambda fills in
      // group index 1 and the owner, then accepts.
      QVERIFY(testing::WithModal([&] { ZharmKeyCommand(page, 0, -1); },
                                 [](QWidget* m) {
                                   m->findChild<QComboBox*>("group")->setCurrentIndex(1);
                                   m->findChild<QLineEdit*>("owner")->setText(QStringLiteral("Иванов"));
                                   qobject_cast<QDialog*>(m)->accept();
                                 }));
      auto* keys = page->findChild<QTableWidget*>("keys");
      QCOMPARE(keys->rowCount(), 1);
      QCOMPARE(keys->item(0, 2)->text(), QStringLiteral("Иванов"));
      // Column 3 shows "-" while the key is only in the record, and "+" once it has been
      // registered in the unit.
      QCOMPARE(keys->item(0, 3)->text(), QStringLiteral("-"));
      ZharmKeyCommand(page, 3, 0);  // register key 1 in the unit
      QCOMPARE(keys->item(0, 3)->text(), QStringLiteral("+"));
      // Key 1 sits in the low two bits of its group byte.
      QCOMPARE(UnitGroupByte(1) & 3, 1);
      sheet.reject();
    }
    // Cancelled, yet the record holds what the unit holds.
    const KeyState live = KeysOf(*sys_, 1, d_, {Block(), 32});
    QCOMPARE(int(live.registered), 1);
    QCOMPARE(int(live.configured), 1);
    QCOMPARE(live.group(0), 1);
    QCOMPARE(QString::fromStdString(KeyOwner(*sys_, 1, d_, 0)), QStringLiteral("Иванов"));
  }

  void readTheUnitThenDeleteARegisteredKey() {
    // The answer has bits 1 and 3 set.
    rig_->units[1]->SetControlUnitAnswer(d_, {0x0A, 0x00, 0x00});  // keys 1 and 3
    {
      CDeviceSheet sheet(ctx_, 1, d_, nullptr);
      sheet.show();
      QWidget* page = KeyPage(sheet);
      // Command 4 reads the keys from the unit into the table.
      ZharmKeyCommand(page, 4, -1);
      auto* keys = page->findChild<QTableWidget*>("keys");
      QCOMPARE(keys->rowCount(), 2);
      QCOMPARE(keys->item(1, 0)->text(), QStringLiteral("3"));
      // Queues the Yes answer for the delete confirmation; the shown text checked next warns that
      // the key is in the unit's memory.
      messages_.answers.push_back(MessageAnswer::Yes);
      ZharmKeyCommand(page, 1, 0);  // delete key 1: first in the unit
      QVERIFY(messages_.shown.back().text.find("был занесён в память ЖАРМ-Р") != std::string::npos);
      QCOMPARE(keys->rowCount(), 1);
      sheet.accept();
      QCOMPARE(sheet.result(), int(QDialog::Accepted));
      // Only key 3 is left, and after the commit both block byte 30 and the key mask read 0x04.
      sheet.Commit();
    }
    QCOMPARE(int(Block()[30]), 0x04);
    QCOMPARE(sys_->tmKeyMask[64 + d_].get(), 0x04u);
    // Without the unit programmed into its expander nothing runs.
    sys_->slot(1, d_).setStored(false);
    CDeviceSheet sheet(ctx_, 1, d_, nullptr);
    sheet.show();
    ZharmKeyCommand(KeyPage(sheet), 4, -1);
    QCOMPARE(QString::fromStdString(messages_.shown.back().text),
             QStringLiteral("Устройство ЖАРМ-Р %1 не запрограммировано в РР!\r\nЗапрограммируйте его в РР!")
                 .arg(d_));
    sheet.reject();
  }

  // A key operation writes the unit's state of that key into the record; the
  // owners typed for the other keys in this sheet are kept and saved.
  void keyOperationsKeepTheOtherOwnersTyped() {
    const char* owners[] = {"Иванов", "Петров", "Сидоров"};
    {
      CDeviceSheet sheet(ctx_, 1, d_, nullptr);
      sheet.show();
      QWidget* page = KeyPage(sheet);
      for (const char* owner : owners)
        QVERIFY(testing::WithModal([&] { ZharmKeyCommand(page, 0, -1); },
                                   [owner](QWidget* m) {
                                     m->findChild<QLineEdit*>("owner")->setText(QString::fromUtf8(owner));
                                     qobject_cast<QDialog*>(m)->accept();
                                   }));
      // Registers row 1 only; row 0 must keep the owner that was typed for it.
      ZharmKeyCommand(page, 3, 1);  // register key 2 in the unit
      QCOMPARE(page->findChild<QTableWidget*>("keys")->item(0, 2)->text(), QStringLiteral("Иванов"));
      sheet.accept();
      QCOMPARE(sheet.result(), int(QDialog::Accepted));
      sheet.Commit();
    }
    // Owners are indexed from zero, so key k here is row k of the table.
    for (int k = 0; k < 3; ++k) QCOMPARE(KeyOwner(*sys_, 1, d_, k), std::string(owners[k]));
  }

  // The template constructor opens the sheet for a device being added, and the keys table must be
  // disabled there.
  void noKeyEditingWhileAdding() {
    ChildDeviceTemplate tmpl;
    tmpl.slot = sys_->slot(1, d_);
    tmpl.variant = 0;
    CDeviceSheet sheet(ctx_, 1, tmpl, d_, nullptr);
    sheet.show();
    QVERIFY(!KeyPage(sheet)->findChild<QTableWidget*>("keys")->isEnabled());
    sheet.reject();
  }
};

QTEST_MAIN(ZharmKeysTest)
#include "zharm_keys_test.moc"
