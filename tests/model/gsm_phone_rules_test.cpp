// The GSM modem's user phones: list, add and delete, the phone and control
// dialogs' rules, the relay list, the SMS service centres and the help text.
#include "model/gsm_phone_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "model/build_config.h"
#include "model/catalogue.h"
#include "model/system_device_rules.h"
#include "model/system_model.h"
#include "model/text_codec.h"

namespace norvane {
namespace {

// Every test that needs a modem puts it in this system-device slot, and the reads, writes and name
// offsets below all index by it, so they agree only while they share this one value.
constexpr int kSlot = 2;

// A zeroed record with a GSM modem in system-device slot 2 (blocks 8..10).
std::unique_ptr<SystemConfig> WithModem() {
  auto sys = std::make_unique<SystemConfig>();
  // Zeroing every byte leaves no phone, partition or device set except what each test writes,
  // whatever SystemConfig's constructor does.
  std::memset(sys.get(), 0, sizeof(SystemConfig));
  sys->systemDevices[kSlot].kind = static_cast<std::uint8_t>(kKindGsmModem);
  // The byte holds 8 in its low five bits and 3 above them, which matches the three blocks from 8
  // named above; the record-1 check in ListColumnsRowsAndMenu reads block 9 of this span.
  sys->systemDevices[kSlot].blocks = static_cast<std::uint8_t>(8 | (3 << 5));
  return sys;
}

// RecordOf returns a view, so these writes land in r itself. The number is packed into 7 bytes
// from byte 9, and the partition word fills bytes 0 and 1 high byte first, so 0x0020 gives rec[0]
// = 0x00 and rec[1] = 0x20.
void UsePhone(PhoneRecords& r, int u, const char* number, std::uint16_t partitions = 0) {
  PhoneRecord rec = RecordOf(r, u);
  PackPhone(number, rec.data() + 9, 7);
  rec[0] = static_cast<std::uint8_t>(partitions >> 8);
  rec[1] = static_cast<std::uint8_t>(partitions & 0xFF);
}

// The partition columns are the in-use global bits together with the bits of records that hold a
// number. Rows list only numbered records, and each row's name comes from the 16-byte text field
// with the same record index.
TEST(GsmPhoneRules, ListColumnsRowsAndMenu) {
  auto sys = WithModem();
  sys->globalPartitionUse[0].set(0x0009);  // global partitions 1 and 4 in use
  PhoneRecords r{};
  UsePhone(r, 1, "+79110000001", 0x0020);  // partition 6
  UsePhone(r, 4, "89110000004");
  RecordOf(r, 6)[1] = 0x02;  // a free record's partition bits do not count
  WriteTextField(sys->systemDeviceTexts[kSlot] + 16 * 4, 16, "Дежурный");
  WritePhoneRecords(*sys, kSlot, r);
  EXPECT_EQ(ReadPhoneRecords(*sys, kSlot), r);
  // Record u occupies bytes 16 * u to 16 * u + 15 of r, so index 16 + 9 is the first packed-number
  // byte of record 1.
  EXPECT_EQ(sys->systemDeviceBlocks[9][0 + 16 + 9], r[16 + 9]);  // record 1 at byte 64 + 16 of the modem

  // Columns 0 and 3 come from the global word 0x0009 and column 5 from record 1's 0x0020. Record
  // 6's bit 1 is left out because that record holds no number.
  EXPECT_EQ(PhoneListColumns(GlobalPartitionUseWord(*sys), r), (std::vector<int>{0, 3, 5}));
  const std::vector<PhoneRow> rows = PhoneRows(*sys, kSlot, r);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].record, 1);
  EXPECT_EQ(rows[0].number, "+79110000001");
  EXPECT_EQ(rows[0].partitions, 0x0020);
  EXPECT_EQ(rows[1].record, 4);
  EXPECT_EQ(rows[1].name, "Дежурный");
  // In the dialog, the edited record's own bits count even when the record is free, so record 6's
  // 0x02 adds column 1 to the global 0 and 3.
  EXPECT_EQ(PhoneDialogColumns(GlobalPartitionUseWord(*sys), RecordOf(r, 6)), (std::vector<int>{0, 1, 3}));

  struct Case {
    int used;
    bool selected;
    PhoneMenu menu;
  };
  // With no record used, only add is offered. Any used record enables delete-all, and a selection
  // enables the two per-phone entries. Eight used records disable add.
  const Case cases[] = {
      {0, false, {true, false, false, false}},
      {2, false, {true, true, false, false}},
      {2, true, {true, true, true, true}},
      {8, true, {false, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used);
    PhoneRecords some{};
    // Filling records 0 to used - 1 makes the first free record equal used, or -1 once all 8 are
    // taken.
    for (int u = 0; u < c.used; ++u) UsePhone(some, u, "1");
    const PhoneMenu m = PhoneMenuOf(some, c.selected);
    EXPECT_EQ(m.add, c.menu.add);
    EXPECT_EQ(m.deleteAll, c.menu.deleteAll);
    EXPECT_EQ(m.deleteOne, c.menu.deleteOne);
    EXPECT_EQ(m.properties, c.menu.properties);
    EXPECT_EQ(FirstFreePhone(some), c.used < 8 ? c.used : -1);
  }
  EXPECT_EQ(PhonesFull().text, "Максимальное количество телефонов - 8");
  EXPECT_EQ(PhonesFull().caption, "Предельная ёмкость");
}

// Deleting one phone zeroes exactly its 16 bytes and leaves its neighbours, and delete-all empties
// every record. Storing from the dialog writes back the dialog's whole record set and rewrites
// only the chosen name field.
TEST(GsmPhoneRules, DeleteZeroesRecordsAndKeepsNames) {
  auto sys = WithModem();
  PhoneRecords r{};
  for (int u = 0; u < 3; ++u) {
    // Every byte set here is nonzero, so the loop below can show that all 16 bytes of record 1
    // were cleared.
    UsePhone(r, u, "123", 0xFFFF);
    RecordOf(r, u)[4] = 0xC5;
  }
  DeletePhone(r, 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(RecordOf(r, 1)[static_cast<std::size_t>(i)], 0) << i;
  EXPECT_TRUE(PhoneUsed(RecordOf(r, 0)));
  EXPECT_TRUE(PhoneUsed(RecordOf(r, 2)));
  // Record indices start at 0 but the question numbers phones from 1, so record 1 is asked about
  // as phone 2.
  EXPECT_EQ(DeletePhoneQuestion(1), "Вы уверены, что хотите удалить телефон 2?");
  DeleteAllPhones(r);
  EXPECT_EQ(r, PhoneRecords{});

  // Storing a phone: the dialog's records, the number and a name of at most
  // 15 characters in a zeroed 16-byte field; other names stay.
  WriteTextField(sys->systemDeviceTexts[kSlot] + 16 * 3, 16, "Другой");
  // Slot 2's name is filled with 'x' and no terminator, so the later check shows that StorePhone
  // clears the whole field before writing the shorter name.
  std::memset(sys->systemDeviceTexts[kSlot] + 16 * 2, 'x', 16);
  PhoneRecords dialog{};
  RecordOf(dialog, 2)[4] = 0xC0 | 0x31;  // bits 6-7 are the dialog copy's own
  // Record 5 is not the one being stored, yet its byte reaches the stored records, so StorePhone
  // writes the dialog's full record set.
  RecordOf(dialog, 5)[0] = 0x80;
  StorePhone(*sys, kSlot, 2, dialog, "+7 (921) 000-11-22", "Очень длинное имя абонента");
  const PhoneRecords stored = ReadPhoneRecords(*sys, kSlot);
  // In this example the spaces, parentheses and dashes of the typed number are dropped, leaving
  // the plus and the digits.
  EXPECT_EQ(PhoneNumberOf(RecordOf(stored, 2)), "+79210001122");
  // 0xF1 equals the dialog's 0xC0 | 0x31, so all eight bits of byte 4, bits 6 and 7 included,
  // arrive unchanged.
  EXPECT_EQ(RecordOf(stored, 2)[4], 0xF1);
  EXPECT_EQ(RecordOf(stored, 5)[0], 0x80);
  // The 26-character name is cut to its first 15 characters. Those 15 Cyrillic characters fill
  // bytes 0 to 14, so the field stores one byte per character and byte 15 stays zero.
  EXPECT_EQ(PhoneName(*sys, kSlot, 2), "Очень длинное и");
  EXPECT_EQ(sys->systemDeviceTexts[kSlot][16 * 2 + 15], 0);
  EXPECT_EQ(PhoneName(*sys, kSlot, 3), "Другой");
}

// Event rows map to bits of a 16-bit word split over bytes 2 (bits 0-7) and 3 (bits 8-15). So bit
// 4 gives rec[2] = 0x10 and bit 14 gives rec[3] = 0x40.
TEST(GsmPhoneRules, SmsEventRows) {
  PhoneRecords r{};
  PhoneRecord rec = RecordOf(r, 0);
  ToggleSmsEvent(rec, 4);  // a separator carries no bit
  EXPECT_EQ(rec[2] | rec[3], 0);
  ToggleSmsEvent(rec, 5);   // "Охранные тревоги": bit 4
  ToggleSmsEvent(rec, 17);  // "Все остальные": bit 14
  EXPECT_EQ(rec[2], 0x10);
  EXPECT_EQ(rec[3], 0x40);
  EXPECT_TRUE(SmsEventOn(rec, 5));
  EXPECT_FALSE(SmsEventOn(rec, 4));
  ToggleAllSmsEvents(rec);  // bit 0 clear: all on
  EXPECT_EQ(rec[2], 0xFF);
  EXPECT_EQ(rec[3], 0xFF);
  // Bit 0 is now set, so the same call turns every event off. The all-events toggle switches
  // according to bit 0.
  ToggleAllSmsEvents(rec);
  EXPECT_EQ(rec[2] | rec[3], 0);
  // Partition 9 is bit 9 of the word whose high byte is rec[0], so 0x0200 puts 0x02 there.
  TogglePhonePartition(rec, 9);
  EXPECT_EQ(PhonePartitions(rec), 0x0200);
  EXPECT_EQ(rec[0], 0x02);
}

// ApplyActionTable zeroes the fields the chosen action does not use, and LayoutOf says which
// controls the dialog shows. Action 0 keeps only permissions, and action 2 keeps the expander only
// when local is set. Action 8 cuts 0x1281 to its low byte 0x81 and shows 8 toggles. Action 13 is
// absent from the table and keeps everything.
TEST(GsmPhoneRules, ActionTableClearsWhatTheActionDoesNotUse) {
  struct Case {
    CallControl in;
    CallControl out;
    CallControlLayout layout;
  };
  //                 action exp local perm operand
  const Case cases[] = {
      {{0, 3, true, 0x1F, 0x1234}, {0, 0, false, 0x1F, 0}, {false, false, false, 0, 16}},
      {{2, 3, true, 0, 0x0005}, {2, 3, true, 0, 0x0005}, {true, true, false, 16, 16}},
      {{2, 3, false, 0, 0x0005}, {2, 0, false, 0, 0x0005}, {true, false, false, 16, 16}},
      {{11, 4, false, 0, 0x0100}, {11, 0, false, 0, 0x0100}, {true, false, false, 16, 16}},
      {{5, 2, true, 0, 0x0107}, {5, 2, false, 0, 0x0107}, {false, true, true, 0, 16}},
      {{8, 2, true, 0, 0x1281}, {8, 0, false, 0, 0x0081}, {false, false, false, 8, 8}},
      {{10, 2, true, 0, 4}, {10, 0, false, 0, 4}, {false, false, false, 16, 16}},
      {{13, 2, true, 0, 0x5555}, {13, 2, true, 0, 0x5555}, {false, false, false, 0, 16}},  // unlisted: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.action);
    CallControl v = c.in;
    // The layout is taken from the cleaned value, so each expected layout goes with the output
    // column, not the input.
    ApplyActionTable(v);
    EXPECT_EQ(v.expander, c.out.expander);
    EXPECT_EQ(v.local, c.out.local);
    EXPECT_EQ(v.operand, c.out.operand);
    EXPECT_EQ(v.permissions, c.out.permissions);
    const CallControlLayout l = LayoutOf(v);
    EXPECT_EQ(l.globalBox, c.layout.globalBox);
    EXPECT_EQ(l.expander, c.layout.expander);
    EXPECT_EQ(l.relay, c.layout.relay);
    EXPECT_EQ(l.toggles, c.layout.toggles);
    EXPECT_EQ(l.visibleToggles, c.layout.visibleToggles);
  }
}

// Panic toggles are a single choice stored as the toggle's index, replacing the old operand.
// Arming toggles instead OR their bits into the operand.
TEST(GsmPhoneRules, TogglesAndStoredBytes) {
  // "Паника" with toggle 5 stores the index 4.
  CallControl panic{kActionPanic, 0, false, 0, 0x0005};
  // Index 4 replaces the previous 0x0005, and ToggleOn compares the operand with the index, so
  // only toggle 4 reads as on.
  ClickToggle(panic, 4);
  EXPECT_EQ(panic.operand, 4);
  EXPECT_TRUE(ToggleOn(panic, 4));
  EXPECT_FALSE(ToggleOn(panic, 2));
  // "Взятие разделов" with toggles 1 and 3 stores 0x0005.
  CallControl arm{2, 0, false, 0, 0};
  ClickToggle(arm, 0);
  ClickToggle(arm, 2);
  EXPECT_EQ(arm.operand, 0x0005);
  EXPECT_TRUE(ToggleOn(arm, 2));

  PhoneRecords r{};
  PhoneRecord rec = RecordOf(r, 3);
  rec[6] = 0x60;  // bits 5-6 are written as zero
  // Byte 5 puts expander 7 in the high nibble and action 3 in the low, giving 0x73. Byte 6 puts
  // local at bit 7 plus permissions 0x15, giving 0x95, and the old 0x60 bits are cleared. Bytes 7
  // and 8 hold operand 0xA005, low byte first.
  StoreCallControl(rec, {3, 7, true, 0x15, 0xA005});
  EXPECT_EQ(rec[5], 0x73);
  EXPECT_EQ(rec[6], 0x95);
  EXPECT_EQ(rec[7], 0x05);
  EXPECT_EQ(rec[8], 0xA0);
  // Reading the bytes back yields every field stored above, so storing and reading round-trip.
  const CallControl back = CallControlOf(rec);
  EXPECT_EQ(back.action, 3);
  EXPECT_EQ(back.expander, 7);
  EXPECT_TRUE(back.local);
  EXPECT_EQ(back.permissions, 0x15);
  EXPECT_EQ(back.operand, 0xA005);
}

// An expander's relay list opens with five fixed outputs whose selectors are the single bits 1 to
// 16. Then comes one entry per listed slot device, labelled with its address and short name. The
// infrared device and slot 63 get no entry, and the model-1 expander gets only slot entries.
TEST(GsmPhoneRules, RelayListOfAnExpander) {
  auto sys = WithModem();
  // Marks slot a of expander n present and sets its type and variant byte.
  auto place = [&](int n, int a, int type, int variant = 0) {
    sys->slot(n, a).setPresent(true);
    sys->slot(n, a).setType(type);
    sys->variant(n, a) = static_cast<std::uint8_t>(variant);
  };
  for (int n : {0, 3}) {
    sys->expander(n).setPresent(true);
    place(n, 5, kTypeActuator1);
    place(n, 12, kTypeActuator2, 1);
    place(n, 13, kTypeActuator2);
    place(n, 20, kTypeVoice);
    place(n, 30, kTypeInfrared);
    place(n, 62, kTypeActuator1);  // a global copy: only the coordinator's list
    place(n, 63, kTypeActuator1);  // never
  }
  sys->expander(3).setModel(1);  // ГАРТ: no relays of its own

  const std::vector<RelayChoice> own = CallRelayChoices(*sys, 0);
  const std::vector<std::pair<std::string, int>> expected{
      {"Р1", 1},
      {"Р2", 2},
      {"Р3", 4},
      {"СО", 8},
      {"ЗО", 16},
      {"5 " + ShortName(kTypeActuator1, 0), 0x105},
      {"12 " + ShortName(kTypeActuator2, 1), 0x10D},
      {"13 " + ShortName(kTypeActuator2, 0), 0x10D},
      {"20 " + ShortName(kTypeVoice, 0), 0x115},
      {"62 " + ShortName(kTypeActuator1, 0), 0x13F},
  };
  ASSERT_EQ(own.size(), expected.size());
  for (std::size_t i = 0; i < own.size(); ++i) {
    EXPECT_EQ(own[i].text, expected[i].first) << i;
    EXPECT_EQ(own[i].selector, expected[i].second) << i;
  }
  // Slots 12 and 13 share the selector 0x10D, so the lookup returns index 6, slot 12's entry, the
  // earlier of the two.
  EXPECT_EQ(RelayChoiceOf(own, 0x10D), 6);  // the first entry with that selector
  // A selector absent from the list gives -1.
  EXPECT_EQ(RelayChoiceOf(own, 0x0300), -1);

  // Expander 3 gets only slots 5, 12, 13 and 20: it has no fixed relays and no entry for slot 62.
  const std::vector<RelayChoice> gart = CallRelayChoices(*sys, 3);
  ASSERT_EQ(gart.size(), 4u);
  EXPECT_EQ(gart.front().selector, 0x105);
  EXPECT_EQ(gart.back().selector, 0x115);
  EXPECT_EQ(PresentExpanders(*sys), (std::vector<int>{0, 3}));
}

// A stored number maps to its 1-based entry in the centre list. An empty number maps to automatic
// and any other number to kCentreOther. Each entry also picks a balance request.
TEST(GsmPhoneRules, ServiceCentres) {
  // The build's default numbers (a build may set others).
  constexpr std::string_view kCentres[4] = {"+79219909090", "+79168999100", "+79043490000", "+79037011111"};
  // The test passes its own list, so only the count of the build's list is tied to it.
  const std::span<const std::string_view> centres = kCentres;
  EXPECT_EQ(build::kSmsCentres.size(), 4u);
  struct Case {
    const char* stored;
    int entry;
  };
  const Case cases[] = {{"", kCentreAutomatic}, {"+79219909090", 1}, {"+79168999100", 2},
                        {"+79043490000", 3},    {"+79037011111", 4}, {"+79037011112", kCentreOther}};
  // A number one digit away from the fourth entry is not matched, so the comparison is exact.
  for (const Case& c : cases) EXPECT_EQ(ServiceCentreEntry(c.stored, centres), c.entry) << c.stored;
  const std::string_view requests[6] = {"", "*100#", "*102#", "*105#", "*100#", ""};
  for (int e = 0; e < 6; ++e) {
    SCOPED_TRACE(e);
    const ServiceCentreChoice choice = ChooseServiceCentre(e, centres);
    // Entries 1 to 4 return their list number, while entry 0 and entry 5 return an empty number.
    EXPECT_EQ(choice.number, e >= 1 && e <= 4 ? std::string(centres[static_cast<std::size_t>(e - 1)]) : "");
    EXPECT_EQ(choice.balanceRequest, requests[e]);
  }
  // The balance request keeps '*' and '#' through the packed field.
  std::uint8_t field[7];
  PackPhone("*102#", field, 7);
  EXPECT_EQ(UnpackPhone(field, 7), "*102#");
  // The USSD kind accepts '*' and '#', which the GSM kind rejects. A letter, or more than 12
  // characters, fails as well.
  EXPECT_TRUE(CheckPhoneNumber("*102#", PhoneKind::Ussd).ok());
  EXPECT_FALSE(CheckPhoneNumber("*102#", PhoneKind::Gsm).ok());
  EXPECT_FALSE(CheckPhoneNumber("*1021234567890#", PhoneKind::Ussd).ok());  // more than 12
  EXPECT_FALSE(CheckPhoneNumber("*10a#", PhoneKind::Ussd).ok());
}

TEST(GsmPhoneRules, HelpTextHasItsLinesWithCrLf) {
  const std::string text = SmsCommandHelpText();
  std::vector<std::string> lines;
  std::size_t from = 0;
  // Splits at each CR LF. from ends just past the last separator, so any text after it would leave
  // from short of the size.
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  EXPECT_EQ(from, text.size());  // every line ends with CR LF
  ASSERT_EQ(lines.size(), 46u);
  EXPECT_EQ(lines[0], "ФОРМАТ команд управления в SMS следующий:");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[3], "COMMAND  PAR1  PAR2  PAR3");
  EXPECT_EQ(lines[12], "03/Reset/Сброс - сбросить пожарные тревоги и неисправности ");
  EXPECT_EQ(lines[22], "PAR2 = Номера реле, в нотации: (1-3,4,01-22), 1-5 - реле ЛОДМ, 01–63 - ЛУРК-Р ");
  EXPECT_EQ(lines[44], "Запросить состояние РР0: \t\t\tState 00\t\tили\tСостояние 00");
  EXPECT_EQ(lines[45], "Старт реле Р3 у РР0: \t\t\tOn 00 R3\t\tили\tВкл 00 Р3");
  // The first LF is the one right after the first CR, so no bare LF comes before the first line
  // break.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

}  // namespace
}  // namespace norvane
