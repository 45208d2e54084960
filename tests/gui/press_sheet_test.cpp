// Key fob and keypad sheets offscreen: the common pages' rules, the press list,
// the key-press dialog, the defaults, OK, Cancel and the supervision refusal.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>
#include <cstring>
#include <memory>

#include "common/ops_test_support.h"
#include "editor/device_sheet.h"
#include "editor/editor_context.h"
#include "editor/press_pages.h"
#include "gui_test_support.h"
#include "model/device_fields.h"
#include "model/scripted_ports.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// Returns the entry of the combo box whose user data equals the given code, so a test picks an
// action by its stored code rather than by its position; findData gives -1 when no entry holds the
// code, and setCurrentIndex(-1) then clears the selection.
int IndexOfCode(QComboBox* list, int code) { return list->findData(code); }

}  // namespace

// Fixture for the key fob and keypad sheets: init rebuilds a populated system before each slot,
// Place resets one device of the wanted type to known values, and each test drives a CDeviceSheet
// on it and then reads the bytes that OK and Commit stored.
class PressSheetTest : public QObject {
  Q_OBJECT

 private:
  // Held by unique_ptr so init can replace the whole configuration before every test; ctx_ and
  // Block point into it.
  std::unique_ptr<SystemConfig> sys_;
  // Records every message a sheet or dialog shows; tests count its entries or read the last one to
  // see a refusal.
  ScriptedMessagePort messages_;
  EditorContext ctx_;

  // Takes the first slot of the given type on expander n and clears its radio bytes, type flags,
  // both pending marks and its control block, so every bit a test later finds set was written by
  // the sheet. Returns the slot address.
  int Place(int n, int type) {
    const int a = test::FirstSlotOfType(*sys_, n, type);
    DeviceSlot& s = sys_->slot(n, a);
    s.radioParams[0] = 0;
    s.radioParams[1] = 0;
    s.radioParams[2] = 0;
    s.typeFlags = 0;
    // Writes the shown supervision value 2 through the field table rather than into a raw byte, so
    // the sheet starts from a known supervision setting.
    WriteShown(SlotBytes(*sys_, n, a), fields::kSlotSupervision, 2);
    s.setNotProgrammed(false);
    s.setRadioPending(false);
    // Zeroes the 32-byte control block chosen by the slot's paramIndex; pressDialogAndDefaults
    // reads bytes 1, 8, 9 and 31 of this block after Commit.
    std::memset(sys_->expander(n).controlParams[s.paramIndex()], 0, 32);
    return a;
  }
  // Returns the same block that Place cleared, looked up again after Commit because the slot's
  // paramIndex picks it.
  std::uint8_t* Block(int n, int a) { return sys_->expander(n).controlParams[sys_->slot(n, a).paramIndex()]; }

 private Q_SLOTS:
  void init() {
    sys_ = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*sys_);
    messages_.shown.clear();
    // sys_ was replaced just above, so the old context still points at the freed system; clearing
    // it and setting both pointers again keeps ctx_ on the current test's objects.
    ctx_ = {};
    ctx_.system = sys_.get();
    ctx_.messages = &messages_;
  }

  void keyFobCommonPage() {
    const int n = 1;
    const int a = Place(n, kTypeKeyFob);
    {
      CDeviceSheet sheet(ctx_, n, a, nullptr);
      sheet.show();
      QWidget* common = sheet.tabs()->widget(0);
      QCOMPARE(sheet.tabs()->tabText(1), QStringLiteral("Нажатия клавиш"));
      auto* star = common->findChild<QCheckBox*>("fizm.starFree");
      QVERIFY(!star->isEnabled());
      common->findChild<QCheckBox*>("fizm.lockUsed")->click();
      QVERIFY(star->isEnabled());
      common->findChild<QCheckBox*>("fizm.autoLock")->click();
      common->findChild<QCheckBox*>("fizm.lockUsed")->click();  // off again: OK stores the unlocked form
      // Transmissions "выкл." need supervision "выкл.".
      Choose(common->findChild<QComboBox*>("fizm.interval"), 3);
      // The first accept is refused because interval choice 3 is set while supervision is still
      // on: the result is not Accepted and exactly one message is shown.
      sheet.accept();
      QVERIFY(sheet.result() != int(QDialog::Accepted));
      QCOMPARE(messages_.shown.size(), std::size_t{1});
      Choose(common->findChild<QComboBox*>("fizm.supervision"), 3);
      sheet.accept();
      QCOMPARE(sheet.result(), int(QDialog::Accepted));
      // Commit is what writes into sys_; accept alone leaves the slot unchanged.
      sheet.Commit();
    }
    const DeviceSlot& s = sys_->slot(n, a);
    // 0x80 | (3 << 2) = 0x80 | 0x0C = 0x8C; the lock and auto-lock bits are clear because the
    // second lockUsed click undid the first.
    QCOMPARE(int(s.radioParams[0]), 0x80 | (3 << 2));  // "*" locked, no auto lock, interval off
    QVERIFY(!s.supervisionOn());
    QCOMPARE(s.supervisionPeriod(), 3);
    // Place cleared the radio-pending mark, so finding it set shows that Commit marked the changed
    // radio bytes.
    QVERIFY(s.radioPending());
  }

  void pressDialogAndDefaults() {
    const int n = 0;
    const int a = Place(n, kTypeKeyFob);
    CDeviceSheet sheet(ctx_, n, a, nullptr);
    sheet.show();
    // The presses table is on tab 1; tab 0 is the common page.
    sheet.tabs()->setCurrentIndex(1);
    auto* list = sheet.tabs()->widget(1)->findChild<QTableWidget*>("presses");
    // A key fob lists 14 presses, and row 13 is the automatic one handled separately below.
    QCOMPARE(list->rowCount(), 14);
    QCOMPARE(list->item(13, 0)->text(), QStringLiteral("Автоматич"));
    // "Паника" with toggle 5.
    QVERIFY(testing::WithModal([&] { Q_EMIT list->cellDoubleClicked(2, 0); },
                               [](QWidget* m) {
                                 // WithModal runs this lambda on the dialog opened by the
                                 // double-click; a failing QVERIFY here leaves only the lambda,
                                 // and WithModal's own result is checked outside.
                                 auto* d = qobject_cast<CAction*>(m);
                                 QVERIFY(d);
                                 d->actionList()->setCurrentIndex(IndexOfCode(d->actionList(), 2));
                                 d->toggle(4)->click();
                                 QVERIFY(d->toggle(4)->isChecked());
                                 QVERIFY(!d->toggle(0)->isChecked());
                                 d->accept();
                               }));
    // Column 1 shows the chosen action's name and column 6 shows "+" for toggle 4, the one clicked
    // in the dialog.
    QCOMPARE(list->item(2, 1)->text(), QStringLiteral("Паника"));
    QCOMPARE(list->item(2, 6)->text(), QStringLiteral("+"));
    // "Старт реле" on expander 3 is not offered: 3 is a ГАРТ; the ЛОДМ list holds 0, 1, 4, 5.
    QVERIFY(testing::WithModal([&] { Q_EMIT list->cellDoubleClicked(3, 0); },
                               [](QWidget* m) {
                                 auto* d = qobject_cast<CAction*>(m);
                                 // Code 4 enables the ЛОДМ and relay combos; the ЛОДМ list has 4
                                 // entries, so index 3 is its last, which column 18 then shows as
                                 // "5".
                                 d->actionList()->setCurrentIndex(IndexOfCode(d->actionList(), 4));
                                 auto* lodm = d->findChild<QComboBox*>("lodm");
                                 QVERIFY(lodm->isEnabled());
                                 QCOMPARE(lodm->count(), 4);
                                 lodm->setCurrentIndex(3);
                                 d->findChild<QComboBox*>("relay")->setCurrentIndex(3);
                                 d->accept();
                               }));
    QCOMPARE(list->item(3, 18)->text(), QStringLiteral("5"));
    QCOMPARE(list->item(3, 19)->text(), QStringLiteral("СО"));
    // Row 13: the global request goes into the slot's flag and bytes 18, 31.
    QVERIFY(testing::WithModal([&] { Q_EMIT list->cellDoubleClicked(13, 0); },
                               [](QWidget* m) {
                                 auto* d = qobject_cast<CAction*>(m);
                                 // Row 13 offers only two actions, unlike the ordinary press rows.
                                 QCOMPARE(d->actionList()->count(), 2);
                                 d->actionList()->setCurrentIndex(1);
                                 d->toggle(15)->click();
                                 d->accept();
                               }));
    QCOMPARE(list->item(13, 1)->text(), QStringLiteral("Глоб. запрос"));
    sheet.accept();
    sheet.Commit();
    const std::uint8_t* b = Block(n, a);
    // Checks the committed block at fixed offsets; b[6 + 2] and b[6 + 3] are written as offset 6
    // plus the rows 2 and 3 edited above.
    QCOMPARE(int(b[1]), 0x42);
    QCOMPARE(int(b[6 + 2]), 4);
    QCOMPARE(int(b[6 + 3]), 0x53);
    QCOMPARE(int(b[31]), 0x80);
    // Place cleared typeFlags, so bit 1 being set comes only from the global request chosen for
    // row 13.
    QCOMPARE(int(sys_->slot(n, a).typeFlags & 2), 2);
  }

  // Stored values the lists do not hold come back unchanged from "Принять".
  void pressDialogKeepsUnlistedValues() {
    // Each case names the dialog and holds an input with values no list entry can show.
    struct Case {
      const char* what;
      PressInput in;
    };
    PressInput relay;
    relay.code = 4;
    relay.expander = 3;  // a ГАРТ: not in the ЛОДМ list
    relay.relay = 9;     // no relay Р1..ЗО
    PressInput group;
    group.code = 13;
    group.set = 0x21;
    group.command = 3;  // no command of the list
    for (const Case& c : {Case{"relay", relay}, Case{"group", group}}) {
      // The dialog is built directly on the input and accepted without touching any control, so
      // its output must equal its input even though its combos cannot display these values.
      CAction d(QString::fromUtf8(c.what), false, c.in, true, *sys_, nullptr);
      d.setMessages(&messages_);
      d.accept();
      QCOMPARE(d.result(), int(QDialog::Accepted));
      const PressInput out = d.input();
      QCOMPARE(out.code, c.in.code);
      QCOMPARE(out.expander, c.in.expander);
      QCOMPARE(out.relay, c.in.relay);
      QCOMPARE(out.command, c.in.command);
      // The encoded press bytes p0 and p1 must match too, not just the decoded fields.
      QCOMPARE(int(PressFromInput(out).p0), int(PressFromInput(c.in).p0));
      QCOMPARE(int(PressFromInput(out).p1), int(PressFromInput(c.in).p1));
    }
    // Without a ЛОДМ in the system a relay action is refused.
    for (int n = 0; n < kExpanderCount; ++n) Set(sys_->expander(n).descriptor, fields::kModel, 1);
    CAction d(QStringLiteral("Вз"), false, relay, true, *sys_, nullptr);
    d.setMessages(&messages_);
    d.accept();
    // A relay action with no ЛОДМ present is refused on accept, and the last message names the
    // reason.
    QVERIFY(d.result() != int(QDialog::Accepted));
    QVERIFY(!messages_.shown.empty());
    QCOMPARE(messages_.shown.back().text,
             std::string("В системе нет расширителей ЛОДМ: действие с реле ЛОДМ выбрать нельзя."));
  }

  void keypadPagesAndCancel() {
    const int n = 1;
    const int a = Place(n, kTypeKeypad);
    // Full copy of the configuration; the raw memcmp below then detects any byte that reject
    // wrote.
    auto before = std::make_unique<SystemConfig>(*sys_);
    {
      CDeviceSheet sheet(ctx_, n, a, nullptr);
      sheet.show();
      QWidget* common = sheet.tabs()->widget(0);
      // The indication scope combo starts disabled for this keypad, and the four-entry supervision
      // list differs from the key fob's.
      QVERIFY(!common->findChild<QComboBox*>("valk.indicationScope")->isEnabled());
      QCOMPARE(common->findChild<QComboBox*>("slot.supervision4")->count(), 4);
      common->findChild<QCheckBox*>("valk.soundOn")->click();
      sheet.reject();
    }
    QVERIFY(std::memcmp(before.get(), sys_.get(), sizeof(SystemConfig)) == 0);
    // A second sheet on the same slot, kept until the end of the test, to check the stored sound
    // bit and the keypad's press page.
    CDeviceSheet sheet(ctx_, n, a, nullptr);
    sheet.show();
    sheet.tabs()->widget(0)->findChild<QCheckBox*>("valk.soundOn")->click();  // sound off: stored bit set
    sheet.tabs()->setCurrentIndex(1);
    QWidget* page = sheet.tabs()->widget(1);
    QCOMPARE(page->objectName(), QStringLiteral("CValkRButtonProps"));
    auto* list = page->findChild<QTableWidget*>("presses");
    // A keypad lists 10 presses, and its last row is the combination of keys '7' and '9'.
    QCOMPARE(list->rowCount(), 10);
    QCOMPARE(list->item(9, 0)->text(), QStringLiteral("'7' + '9'"));
    sheet.accept();
    sheet.Commit();
    // Place cleared radioParams[1], so bit 1 being set comes from the sound click committed here.
    QCOMPARE(int(sys_->slot(n, a).radioParams[1] & 2), 2);
  }
};

// QTEST_MAIN creates the application and runs every private slot, calling init before each one.
QTEST_MAIN(PressSheetTest)
#include "press_sheet_test.moc"
