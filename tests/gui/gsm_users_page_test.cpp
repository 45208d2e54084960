// The GSM modem's page "SMS / Частные пользователи" offscreen, in a property
// sheet on a working copy of the demo system (which has a GSM modem): it
// loads the list and the numbers, adds, edits and deletes phones through the
// phone and control dialogs, refuses what it must, and commits only on OK.
#include "editor/gsm_users_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <cstring>

#include "gui_test_support.h"
#include "model/catalogue.h"
#include "model/edit_session.h"
#include "model/system_model.h"
#include "model/text_codec.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// setText alone emits only textChanged; the page reacts to what the user types, so textEdited is
// emitted as well, with the same text.
void Type(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  Q_EMIT edit->textEdited(text);
}

// The demo system in the main window; a sheet with the users page on a
// working copy of it.
struct Fixture {
  Harness h;
  CMainDialog* w = nullptr;
  // Stays -1 if the system has no GSM modem; the first test checks it.
  int slot = -1;
  std::unique_ptr<EditSession> session;
  std::unique_ptr<CPropertySheet> sheet;
  // Points to the page added to the current sheet; it is replaced on each Open.
  CSystemGSMAddProps* page = nullptr;

  Fixture() {
    const fs::path file = h.folder / "demo.sts";
    WriteSampleSystem(file);
    h.setup.fileArgument = file.string();
    // Sheets stay open, so the tests can drive them and choose OK or Cancel themselves.
    h.autoAcceptSheets = false;
    w = &h.Start();
    // If several slots held a GSM modem, the last one would be used.
    for (int s = 0; s < kSystemDeviceSlots; ++s)
      if (Live().systemDevices[s].kind == kKindGsmModem) slot = s;
    // Marked saved, so a later commit can be seen to clear the flag.
    Live().setSaved(true);
  }
  SystemConfig& Live() { return w->System(); }
  // The working copy the page edits; it reaches the live system only through Ok.
  SystemConfig& Copy() { return session->copy(); }
  // Read from the working copy, never from the live system.
  PhoneRecords Records() { return ReadPhoneRecords(Copy(), slot); }
  std::span<std::uint8_t> Block() { return SystemDeviceBytes(Copy(), slot); }

  // Each call starts a fresh session copied from the live system as it is now, and replaces any
  // earlier sheet, so a test can open the page several times.
  void Open() {
    session = std::make_unique<EditSession>(Live());
    sheet = std::make_unique<CPropertySheet>(QStringLiteral("Свойства устройства"), nullptr);
    page = new CSystemGSMAddProps(w->Editor(), SystemDeviceTarget{slot, kKindGsmModem, session.get()});
    sheet->addPage(page, QStringLiteral("SMS / Частные пользователи"));
    sheet->resize(760, 900);
    sheet->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    // Message boxes from opening the page are dropped, so each test counts only what its own
    // actions produce.
    h.messages.shown.clear();
  }
  // OK of the sheet, and the commit the sheet's frame makes after it.
  bool Ok() {
    // The page can refuse the accept (for example, on an invalid number); then the sheet is not
    // Accepted and nothing is committed.
    sheet->accept();
    if (sheet->result() != QDialog::Accepted) return false;
    // Copies the slot from the working copy into the live system, as the sheet's frame does after
    // OK.
    CommitSystemDeviceSheet(*session, Live(), slot, nullptr);
    return true;
  }
  QTableWidget* List() { return Find<QTableWidget>(page, "phones"); }
};

QStringList MenuTexts(CSystemGSMAddProps* page) {
  // The menu is built on demand from the copy's current state and deleted on return; separators
  // are listed as "-".
  const std::unique_ptr<QMenu> menu(page->CreatePhoneMenu());
  QStringList texts;
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return texts;
}

void UsePhone(SystemConfig& sys, int s, int u, const char* number, std::uint16_t partitions,
              const char* name) {
  PhoneRecords r = ReadPhoneRecords(sys, s);
  PhoneRecord rec = RecordOf(r, u);
  // Records are 16 bytes: the number is packed into the 7 bytes from offset 9, and the partition
  // mask is stored high byte first. For example, 0x0010 gives rec[0] = 0x00 and rec[1] = 0x10.
  PackPhone(number, rec.data() + 9, 7);
  rec[0] = static_cast<std::uint8_t>(partitions >> 8);
  rec[1] = static_cast<std::uint8_t>(partitions & 0xFF);
  // An empty number frees the record but leaves its name, which is stored separately in
  // 16-character text slots.
  WritePhoneRecords(sys, s, r);
  WriteTextField(sys.systemDeviceTexts[s] + 16 * u, 16, name);
}

}  // namespace

class GsmUsersPageTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void loadsTheListAndTheNumbers();
  void addsAndEditsAPhoneThroughItsDialogs();
  void refusesAndDeletes();
  void okCommitsAndCancelDrops();
  void controlDialogRelays();
  void helpWindowShowsTheCommands();
  void storedNumbersPassUntouched();
};

void GsmUsersPageTest::loadsTheListAndTheNumbers() {
  Fixture f;
  QVERIFY(f.slot >= 0);
  // Global partition 2 in use; phone 3 also belongs to partition 5.
  f.Live().expander(1).localPartitions[0].setGlobalPartition(2);
  // Index 2 is the phone shown as number 3; mask bit 4 (0x0010) is the partition that appears as
  // column "5".
  UsePhone(f.Live(), f.slot, 2, "+79110000003", 0x0010, "Дежурный");
  std::span<std::uint8_t> block = SystemDeviceBytes(f.Live(), f.slot);
  // The two service numbers sit at offsets 38 and 45 of the device block, 7 bytes each.
  PackPhone("+79168999100", block.data() + 38, 7);
  PackPhone("*102#", block.data() + 45, 7);
  // 7 | (2 << 5) = 71: hour 7 in the low bits, and 2 in the upper bits, which the days list shows
  // as "3".
  block[37] = 7 | (2 << 5);  // 07:00, every 3 days
  f.Open();

  QTableWidget* list = f.List();
  // Only the one phone is in use, so there is one row.
  QCOMPARE(list->rowCount(), 1);
  QStringList header;
  for (int c = 0; c < list->columnCount(); ++c) header << list->horizontalHeaderItem(c)->text();
  // After the fixed columns comes one column per global partition in use: 2 from the expander, 5
  // from the phone's mask.
  QCOMPARE(header, (QStringList{"N", "Телефон", "Имя", "2", "5"}));
  QCOMPARE(list->item(0, 0)->text(), QStringLiteral("3"));
  QCOMPARE(list->item(0, 1)->text(), QStringLiteral("+79110000003"));
  QCOMPARE(list->item(0, 2)->text(), QStringLiteral("Дежурный"));
  // The phone is not in partition 2, so that cell is empty; partition 5 shows "+".
  QCOMPARE(list->item(0, 3)->text(), QString());
  QCOMPARE(list->item(0, 4)->text(), QStringLiteral("+"));

  auto* centres = Find<QComboBox>(f.page, "centreList");
  auto* centre = Find<QLineEdit>(f.page, "gsm.smsCentre");
  auto* ussd = Find<QLineEdit>(f.page, "gsm.balanceRequest");
  // The stored SMS centre number is recognised as that operator's entry.
  QCOMPARE(centres->currentText(), QStringLiteral("МТС SPb"));
  QVERIFY(centre->isEnabled());
  QCOMPARE(ussd->text(), QStringLiteral("*102#"));
  QCOMPARE(Find<QComboBox>(f.page, "gsm.testHour")->currentText(), QStringLiteral("07:00"));
  QCOMPARE(Find<QComboBox>(f.page, "gsm.testDays")->currentText(), QStringLiteral("3"));

  // An operator fills both numbers; "Автоматически" empties them and the field.
  Choose(centres, 3);
  QCOMPARE(centre->text(), QStringLiteral("+79043490000"));
  QCOMPARE(ussd->text(), QStringLiteral("*105#"));
  QCOMPARE(ReadRun(f.Block(), fields::kGsmSmsCentre), std::string("+79043490000"));
  QCOMPARE(ReadRun(f.Block(), fields::kGsmBalanceRequest), std::string("*105#"));
  // "Автоматически" disables the field and zeroes the first byte of each number in the block.
  Choose(centres, 0);
  QVERIFY(!centre->isEnabled());
  QCOMPARE(centre->text(), QString());
  QCOMPARE(f.Block()[38], std::uint8_t{0});
  QCOMPARE(f.Block()[45], std::uint8_t{0});
  // Any other number is "Другой".
  Choose(centres, 5);
  Type(centre, QStringLiteral("+79990001122"));
  QCOMPARE(ReadRun(f.Block(), fields::kGsmSmsCentre), std::string("+79990001122"));
  // Discards the working copy; the live system is not touched.
  f.sheet->reject();
}

void GsmUsersPageTest::addsAndEditsAPhoneThroughItsDialogs() {
  Fixture f;
  f.Live().expander(1).localPartitions[0].setGlobalPartition(2);
  f.Open();
  QCOMPARE(f.List()->rowCount(), 0);
  bool controlled = false;
  // WithModal runs the first action and hands the modal dialog it opens to the second.
  QVERIFY(WithModal([&] { f.page->Add(); },
                    [&](QWidget* m) {
                      auto* d = qobject_cast<CGSMPhone*>(m);
                      QVERIFY(d);
                      QCOMPARE(d->windowTitle(), QStringLiteral("Свойства номера телефона"));
                      // Without a number only the number is enabled.
                      QVERIFY(!Find<QComboBox>(d, "phone.method")->isEnabled());
                      Find<QLineEdit>(d, "number")->setText(QStringLiteral("+79215550011"));
                      QVERIFY(Find<QComboBox>(d, "phone.method")->isEnabled());
                      Find<QLineEdit>(d, "name")->setText(QStringLiteral("Охрана"));
                      Choose(Find<QComboBox>(d, "phone.testSignals"), 2);  // "SMS" = 3
                      Choose(Find<QComboBox>(d, "phone.method"), 1);
                      Find<QCheckBox>(d, "phone.relayIncoming")->click();
                      auto* events = Find<QTableWidget>(d, "smsEvents");
                      // A click on the header turns the whole column on; the cell click then turns
                      // row 5 off again.
                      Q_EMIT events->horizontalHeader()->sectionClicked(1);  // all on
                      Q_EMIT events->cellClicked(5, 1);  // "Охранные тревоги" off
                      QCOMPARE(events->item(5, 1)->text(), QString());
                      QCOMPARE(events->item(6, 1)->text(), QStringLiteral("+"));
                      auto* partitions = Find<QTableWidget>(d, "partitions");
                      QVERIFY(partitions->columnCount() >= 2);
                      Q_EMIT partitions->cellClicked(0, 1);
                      QCOMPARE(partitions->item(0, 1)->text(), QStringLiteral("+"));
                      // The control dialog opens from the phone dialog, prefilled with the number
                      // typed so far.
                      QVERIFY(WithModal(
                          [&] { d->Configure(); },
                          [&](QWidget* c) {
                            auto* control = qobject_cast<CGSMPhoneControl*>(c);
                            QVERIFY(control);
                            QCOMPARE(Find<QLineEdit>(c, "number")->text(), QStringLiteral("+79215550011"));
                            Find<QCheckBox>(c, "permitArm")->click();
                            // For a panic action the toggles act as a single choice: after 4, 6, 4
                            // only toggle 4 stays on.
                            Choose(Find<QComboBox>(c, "action"), 10);  // "Паника"
                            // The global-partitions switch is disabled for this action.
                            QVERIFY(!Find<QCheckBox>(c, "globalPartitions")->isEnabled());
                            Find<QPushButton>(c, "toggle/4")->click();
                            QVERIFY(Find<QPushButton>(c, "toggle/4")->isChecked());
                            Find<QPushButton>(c, "toggle/6")->click();
                            Find<QPushButton>(c, "toggle/4")->click();  // "Паника": the last one
                            QVERIFY(Find<QPushButton>(c, "toggle/4")->isChecked());
                            QVERIFY(!Find<QPushButton>(c, "toggle/6")->isChecked());
                            controlled = true;
                            control->accept();
                          }));
                      d->accept();
                    }));
  QVERIFY(controlled);
  const PhoneRecords r = f.Records();
  const ConstPhoneRecord rec = RecordOf(r, 0);
  QCOMPARE(PhoneNumberOf(rec), std::string("+79215550011"));
  QCOMPARE(PhoneName(f.Copy(), f.slot, 0), std::string("Охрана"));
  QCOMPARE(int(rec[4]), 0x30 | 0x04 | 0x01);  // SMS tests, method 1, relay incoming
  // One event bit is cleared for the row turned off; the second event byte stays full.
  QCOMPARE(int(rec[2]), 0xEF);
  QCOMPARE(int(rec[3]), 0xFF);
  // rec[5] holds the action chosen in the control dialog.
  QCOMPARE(int(rec[5]), 10);
  QCOMPARE(int(rec[6]), 0x10);
  // The operand is stored low byte first in rec[7] and rec[8]; panic index 4 gives 4.
  QCOMPARE(int(rec[7] | rec[8] << 8), 4);
  QVERIFY(PhonePartitions(rec) != 0);
  QCOMPARE(f.List()->rowCount(), 1);
  // The phone just added becomes the selected one.
  QCOMPARE(f.page->SelectedPhone(), 0);

  // "Взятие разделов" with toggles 1 and 3 on the local partitions of an expander.
  QVERIFY(WithModal([&] { f.page->OpenPhone(0); },
                    [&](QWidget* m) {
                      auto* d = qobject_cast<CGSMPhone*>(m);
                      QVERIFY(WithModal([&] { d->Configure(); },
                                        [&](QWidget* c) {
                                          Choose(Find<QComboBox>(c, "action"), 2);
                                          // The panic index 4 now reads as a set: partition 3.
                                          QVERIFY(Find<QPushButton>(c, "toggle/2")->isChecked());
                                          Find<QPushButton>(c, "toggle/2")->click();
                                          auto* global = Find<QCheckBox>(c, "globalPartitions");
                                          QVERIFY(global->isChecked());
                                          QVERIFY(!Find<QComboBox>(c, "expander")->isEnabled());
                                          // Turning global partitions off enables the expander
                                          // choice.
                                          global->click();
                                          auto* expander = Find<QComboBox>(c, "expander");
                                          QVERIFY(expander->isEnabled());
                                          Choose(expander, 1);
                                          // Toggles 0 and 2 set bits 0 and 2, giving the operand
                                          // 0x0005 checked below.
                                          Find<QPushButton>(c, "toggle/0")->click();
                                          Find<QPushButton>(c, "toggle/2")->click();
                                          qobject_cast<QDialog*>(c)->accept();
                                        }));
                      d->accept();
                    }));
  const PhoneRecords again = f.Records();
  const ConstPhoneRecord edited = RecordOf(again, 0);
  QCOMPARE(int(edited[7] | edited[8] << 8), 0x0005);
  // The action goes in the low nibble of rec[5], and the chosen expander's number in the high
  // nibble.
  QCOMPARE(int(edited[5] & 0x0F), 2);
  QCOMPARE(int(edited[5] >> 4), PresentExpanders(f.Live())[1]);
  // 0x10 stays from the first edit; 0x80 is added by this one.
  QCOMPARE(int(edited[6]), 0x80 | 0x10);
  f.sheet->reject();
}

void GsmUsersPageTest::refusesAndDeletes() {
  Fixture f;
  // All eight records are used; record 3 is then freed but keeps its name, which leaves seven
  // rows.
  for (int u = 0; u < 8; ++u) UsePhone(f.Live(), f.slot, u, "+7921000000", 0, "Имя");
  UsePhone(f.Live(), f.slot, 3, "", 0, "Имя 4");  // record 3 free, its name kept
  f.Open();
  QCOMPARE(f.List()->rowCount(), 7);

  // An empty number is not stored: the question, then the dialog closes cancelled.
  const PhoneRecords before = f.Records();
  // The answers are used in order by the three message boxes: No to the first question, Ok for the
  // error, Yes to the second question.
  f.h.messages.answers = {MessageAnswer::No, MessageAnswer::Ok, MessageAnswer::Yes};
  bool closed = false;
  QVERIFY(WithModal([&] { f.page->Add(); },
                    [&](QWidget* m) {
                      auto* d = qobject_cast<CGSMPhone*>(m);
                      Find<QLineEdit>(d, "name")->setText(QStringLiteral("Новый"));
                      d->accept();  // No: stays open
                      QVERIFY(d->isVisible());
                      Find<QLineEdit>(d, "number")->setText(QStringLiteral("8-812"));
                      d->accept();  // refused: a character no number holds
                      QVERIFY(d->isVisible());
                      Find<QLineEdit>(d, "number")->clear();
                      d->accept();  // Yes: closed as cancelled
                      closed = !d->isVisible() && d->result() == QDialog::Rejected;
                    }));
  QVERIFY(closed);
  QCOMPARE(f.h.messages.Texts(),
           (std::vector<std::string>{kEmptyNumberQuestion, "Допустимые символы: '0'-'9', '+'",
                                     kEmptyNumberQuestion}));
  // Neither the records nor the freed record's name changed.
  QVERIFY(f.Records() == before);
  QCOMPARE(PhoneName(f.Copy(), f.slot, 3), std::string("Имя 4"));

  // With no selection, the menu only offers adding a phone and deleting all phones.
  QCOMPARE(MenuTexts(f.page), (QStringList{"Добавить телефон", "Удалить все телефоны"}));
  f.List()->selectRow(2);
  QCOMPARE(f.page->SelectedPhone(), 2);
  QCOMPARE(MenuTexts(f.page),
           (QStringList{"Добавить телефон", "Удалить все телефоны", "Удалить телефон", "-", "Свойства"}));
  f.List()->clearSelection();

  // Record 3 is taken; with all eight used the menu has no "Добавить телефон"
  // and a double click on the empty part of the list refuses with the capacity error.
  UsePhone(f.Copy(), f.slot, 3, "5", 0, "Имя 4");
  QCOMPARE(MenuTexts(f.page), (QStringList{"Удалить все телефоны"}));
  f.h.messages.shown.clear();
  QTableWidget* list = f.List();
  // A point 3 pixels above the viewport's bottom edge, below the last row, as rowAt confirms.
  const QPoint below(10, list->viewport()->height() - 3);
  QVERIFY(list->rowAt(below.y()) < 0);
  // A double click there tries to add a phone, which the capacity check refuses.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, below);
  QCOMPARE(f.h.messages.Texts(), std::vector<std::string>{"Максимальное количество телефонов - 8"});
  QCOMPARE(f.h.messages.shown.front().caption, std::string("Предельная ёмкость"));

  // Deleting asks; Yes zeroes the record and keeps the name.
  f.h.messages.shown.clear();
  f.h.messages.answers = {MessageAnswer::No};
  // Answering No leaves the record in use.
  f.page->DeletePhone(5);
  QVERIFY(PhoneUsed(RecordOf(f.Records(), 5)));
  f.h.messages.answers = {MessageAnswer::Yes};
  f.page->DeletePhone(5);
  // Phones are numbered from 1 in the question, so index 5 is "телефон 6".
  QCOMPARE(f.h.messages.shown.back().text, std::string("Вы уверены, что хотите удалить телефон 6?"));
  QCOMPARE(f.h.messages.shown.back().caption, std::string("Подтверждение"));
  const PhoneRecords after = f.Records();
  // All 16 bytes of the record are zeroed.
  for (int i = 0; i < 16; ++i) QCOMPARE(int(RecordOf(after, 5)[static_cast<std::size_t>(i)]), 0);
  QCOMPARE(PhoneName(f.Copy(), f.slot, 5), std::string("Имя"));
  // Eight were in use before this delete, so seven rows remain.
  QCOMPARE(list->rowCount(), 7);
  f.h.messages.answers = {MessageAnswer::Yes};
  f.page->DeleteAllPhones();
  QCOMPARE(f.h.messages.shown.back().text, std::string(kDeleteAllPhonesQuestion));
  // Deleting all phones empties every record and the list.
  QVERIFY(f.Records() == PhoneRecords{});
  QCOMPARE(list->rowCount(), 0);
  f.sheet->reject();
}

void GsmUsersPageTest::okCommitsAndCancelDrops() {
  Fixture f;
  UsePhone(f.Live(), f.slot, 1, "+79110000002", 0, "Старое имя");
  f.Live().setSaved(true);
  // A heap copy of the whole configuration, so it can be compared byte for byte with memcmp.
  const auto before = std::make_unique<SystemConfig>(f.Live());
  // Opens phone 1's dialog, sets its name and accepts it.
  auto rename = [&](const char* name) {
    QVERIFY(WithModal([&] { f.page->OpenPhone(1); },
                      [&](QWidget* m) {
                        Find<QLineEdit>(m, "name")->setText(QString::fromUtf8(name));
                        qobject_cast<QDialog*>(m)->accept();
                      }));
  };

  // Cancel after edits: the live record is as it was.
  f.Open();
  rename("Другое");
  Choose(Find<QComboBox>(f.page, "gsm.smsFormat"), 1);
  f.sheet->reject();
  // Edits made to the working copy leave the live system byte-identical on Cancel.
  QCOMPARE(std::memcmp(before.get(), &f.Live(), sizeof(SystemConfig)), 0);

  // A USSD number with a character it cannot hold keeps the sheet open.
  f.Open();
  Type(Find<QLineEdit>(f.page, "gsm.balanceRequest"), QStringLiteral("*10a#"));
  // The page refuses OK, nothing is committed, and only the character error is shown.
  QVERIFY(!f.Ok());
  QCOMPARE(f.h.messages.Texts(), std::vector<std::string>{"Допустимые символы: '0'-'9', '+', '*', '#'"});
  QCOMPARE(std::memcmp(before.get(), &f.Live(), sizeof(SystemConfig)), 0);
  f.sheet->reject();

  // Only a name changed: the texts differ, so the system is unsaved.
  f.Open();
  rename("Новое имя");
  QVERIFY(f.Ok());
  QCOMPARE(PhoneName(f.Live(), f.slot, 1), std::string("Новое имя"));
  // Names are not in the device block, so the block is unchanged; the changed texts alone clear
  // the saved flag.
  QVERIFY(!f.Live().saved());
  QCOMPARE(std::memcmp(SystemDeviceBytes(*before, f.slot).data(), SystemDeviceBytes(f.Live(), f.slot).data(),
                       SystemDeviceBytes(f.Live(), f.slot).size()),
           0);
}

// Stored numbers may hold what cannot be typed (t, p, * and #, a request of 14
// characters): shown whole and left alone, they never block OK.
void GsmUsersPageTest::storedNumbersPassUntouched() {
  Fixture f;
  std::span<std::uint8_t> block = SystemDeviceBytes(f.Live(), f.slot);
  // Values that could not be typed in, written directly into the block and into record 1.
  PackPhone("+7812p123t45", block.data() + 38, 7);
  PackPhone("*1234567890*1#", block.data() + 45, 7);
  UsePhone(f.Live(), f.slot, 1, "8812t1234p5", 1, "Дом");
  f.Live().setSaved(true);
  const auto before = std::make_unique<SystemConfig>(f.Live());
  f.Open();
  QCOMPARE(Find<QLineEdit>(f.page, "gsm.balanceRequest")->text(), QStringLiteral("*1234567890*1#"));
  // The phone dialog is accepted with no edits.
  QVERIFY(WithModal([&] { f.page->OpenPhone(1); }, [](QWidget* m) { qobject_cast<QDialog*>(m)->accept(); }));
  QVERIFY(f.Ok());
  // No message box at all, and the live system stays byte for byte as it was: nothing is
  // rewritten.
  QCOMPARE(f.h.messages.Texts(), std::vector<std::string>{});
  QCOMPARE(std::memcmp(before.get(), &f.Live(), sizeof(SystemConfig)), 0);
}

void GsmUsersPageTest::controlDialogRelays() {
  Fixture f;
  // "Старт реле" with a selector no entry holds and a stale local flag: both
  // kept until the user changes something.
  const CallControl stored{5, 0, true, 0x03, 0x0300};
  CGSMPhoneControl control(QStringLiteral("+79110000001"), stored, f.Live(), nullptr);
  auto* relay = Find<QComboBox>(&control, "relay");
  auto* expander = Find<QComboBox>(&control, "expander");
  QVERIFY(relay->isEnabled());
  QVERIFY(expander->isEnabled());
  QVERIFY(!Find<QCheckBox>(&control, "globalPartitions")->isEnabled());
  QVERIFY(!Find<QPushButton>(&control, "toggle/8")->isChecked());  // a selector shows no toggles
  // No relay entry has selector 0x0300, so "?" is shown and the operand is kept as it was.
  QCOMPARE(relay->currentText(), QStringLiteral("?"));
  QCOMPARE(control.control().operand, 0x0300);
  QVERIFY(control.control().local);

  // The coordinator (a ЛОДМ): its own relays, then its actuators by address.
  Choose(expander, expander->findData(0));
  QVERIFY(!control.control().local);
  const std::vector<RelayChoice> choices = CallRelayChoices(f.Live(), 0);
  QVERIFY(choices.size() > 5);
  // The list has one entry per relay choice, plus the kept "?".
  QCOMPARE(relay->count(), static_cast<int>(choices.size()) + 1);  // and the kept "?"
  QCOMPARE(relay->itemText(0), QStringLiteral("Р1"));
  Choose(relay, 2);
  QCOMPARE(control.control().operand, 4);
  Choose(relay, 5);
  QCOMPARE(int(control.control().operand), int(choices[5].selector));
  QCOMPARE(relay->currentText(), QString::fromStdString(choices[5].text));

  // Groups: toggles 9..16 are hidden and the operand's high byte goes.
  Choose(Find<QComboBox>(&control, "action"), 8);
  QVERIFY(Find<QPushButton>(&control, "toggle/7")->isEnabled());
  QVERIFY(Find<QPushButton>(&control, "toggle/8")->isHidden());
  QVERIFY(!relay->isEnabled());
  QCOMPARE(int(control.control().operand), int(choices[5].selector) & 0xFF);
  QCOMPARE(control.control().expander, 0);
  // The expander and the permissions are left as they were.
  QCOMPARE(int(control.control().permissions), 0x03);
}

void GsmUsersPageTest::helpWindowShowsTheCommands() {
  // A zeroed configuration is enough to build the control dialog.
  auto live = std::make_unique<SystemConfig>();
  std::memset(live.get(), 0, sizeof(SystemConfig));
  CGSMPhoneControl control(QStringLiteral("+7"), CallControl{}, *live, nullptr);
  auto* help = Find<QPushButton>(&control, "help");
  QVERIFY(WithModal([&] { help->click(); },
                    [](QWidget* m) {
                      QCOMPARE(m->windowTitle(),
                               QStringLiteral("Информация о формате SMS-команд управления"));
                      auto* text = Find<QPlainTextEdit>(m, "helpText");
                      QVERIFY(text->isReadOnly());
                      const QString shown = text->toPlainText();
                      // The help source uses CRLF line ends, while the editor returns LF, so the
                      // expected text is converted before comparing.
                      QCOMPARE(shown, QString::fromStdString(SmsCommandHelpText()).replace("\r\n", "\n"));
                      QCOMPARE(text->document()->blockCount(), 47);  // 46 lines and the empty end
                      qobject_cast<QDialog*>(m)->reject();
                    }));
}

QTEST_MAIN(GsmUsersPageTest)
#include "gsm_users_page_test.moc"
