/*
 * Reads, edits and writes back the eight 16-byte phone records of a GSM modem slot, and works out
 * what the phone list, its menu and its dialogs show from them. ReadPhoneRecords copies the
 * records out of the slot's device bytes into a PhoneRecords buffer. The page and its dialogs edit
 * that buffer through the toggle, delete and call-control helpers, and StorePhone or
 * WritePhoneRecords copies it back. Names live apart from the records, in the modem's text area
 * reached through TextBytes, so clearing a record leaves its name in place. In the control dialog,
 * an action number maps to an operand kind, which decides both the enabled controls and the fields
 * ApplyActionTable clears.
 */
#include "model/gsm_phone_rules.h"

#include <algorithm>
#include <cstring>

#include "model/catalogue.h"
#include "model/fields.h"
#include "model/system_model.h"
#include "model/text_codec.h"
#include "model/text_format.h"

namespace norvane {
namespace {

// Lists the set bits of a 16-bit mask as indices in increasing order; for example mask 0x0105
// gives {0, 2, 8}.
std::vector<int> Columns(std::uint16_t mask) {
  std::vector<int> out;
  for (int g = 0; g < 16; ++g)
    if ((mask >> g) & 1u) out.push_back(g);
  return out;
}

std::uint16_t SmsEvents(ConstPhoneRecord r) {
  return static_cast<std::uint16_t>(ReadShown(r, fields::kPhoneSmsEvents));
}
void SetSmsEvents(PhoneRecord r, std::uint16_t v) { WriteShown(r, fields::kPhoneSmsEvents, v); }

}  // namespace

// Only the first element of globalPartitionUse is read, and the cast keeps its low 16 bits as the
// partition mask.
std::uint16_t GlobalPartitionUseWord(const SystemConfig& sys) {
  return static_cast<std::uint16_t>(sys.globalPartitionUse[0].get());
}

PhoneRecords ReadPhoneRecords(const SystemConfig& sys, int s) {
  PhoneRecords r{};
  const std::span<const std::uint8_t> blocks = SystemDeviceBytes(sys, s);
  // When the slot's bytes end before offset kGsmPhoneRecords plus 128, nothing is copied and the
  // zero-initialised result makes every record read as unused.
  if (blocks.size() >= static_cast<std::size_t>(kGsmPhoneRecords) + r.size())
    std::memcpy(r.data(), blocks.data() + kGsmPhoneRecords, r.size());
  return r;
}

void WritePhoneRecords(SystemConfig& sys, int s, const PhoneRecords& records) {
  const std::span<std::uint8_t> blocks = SystemDeviceBytes(sys, s);
  // Uses the same length check as the read; for a slot too short to hold the records, the write is
  // skipped without any report.
  if (blocks.size() >= static_cast<std::size_t>(kGsmPhoneRecords) + records.size())
    std::memcpy(blocks.data() + kGsmPhoneRecords, records.data(), records.size());
}

// Only the first byte of the number field is tested, so zeroing a whole record, as DeletePhone
// does, is enough to free it.
bool PhoneUsed(ConstPhoneRecord record) { return record[fields::kPhoneNumber.offset] != 0; }

std::string PhoneNumberOf(ConstPhoneRecord record) { return ReadRun(record, fields::kPhoneNumber); }

std::uint16_t PhonePartitions(ConstPhoneRecord record) {
  return static_cast<std::uint16_t>(ReadShown(record, fields::kPhonePartitions));
}

std::string PhoneName(const SystemConfig& sys, int s, int u) {
  // An out-of-range slot or phone index gives an empty name rather than reaching into the text
  // area.
  if (s < 0 || s >= kSystemDeviceSlots || u < 0 || u >= kGsmPhones) return {};
  return ReadTextField(TextBytes(sys, fields::kPhoneName, s, u), fields::kPhoneName.size);
}

std::vector<int> PhoneListColumns(std::uint16_t inUse, const PhoneRecords& records) {
  // Starts from the in-use mask and ORs in each used phone's partitions, so a partition a phone
  // still references keeps its column. For example, inUse 0x0003 and one phone with 0x0010 give
  // columns {0, 1, 4}.
  std::uint16_t mask = inUse;
  for (int u = 0; u < kGsmPhones; ++u)
    if (PhoneUsed(RecordOf(records, u))) mask |= PhonePartitions(RecordOf(records, u));
  return Columns(mask);
}

std::vector<PhoneRow> PhoneRows(const SystemConfig& sys, int s, const PhoneRecords& records) {
  std::vector<PhoneRow> rows;
  for (int u = 0; u < kGsmPhones; ++u) {
    const ConstPhoneRecord r = RecordOf(records, u);
    if (!PhoneUsed(r)) continue;
    rows.push_back({u, PhoneNumberOf(r), PhoneName(sys, s, u), PhonePartitions(r)});
  }
  return rows;
}

PhoneMenu PhoneMenuOf(const PhoneRecords& records, bool rowSelected) {
  PhoneMenu m;
  int used = 0;
  // Counts the used records: add is offered only while fewer than kGsmPhones are used, and
  // deleteAll once at least one is. The two row items depend only on the selection.
  for (int u = 0; u < kGsmPhones; ++u) used += PhoneUsed(RecordOf(records, u)) ? 1 : 0;
  m.add = used < kGsmPhones;
  m.deleteAll = used > 0;
  m.deleteOne = rowSelected;
  m.properties = rowSelected;
  return m;
}

// Returns the lowest unused index, so gaps left by deletions are refilled first; -1 means the
// caller should show PhonesFull.
int FirstFreePhone(const PhoneRecords& records) {
  for (int u = 0; u < kGsmPhones; ++u)
    if (!PhoneUsed(RecordOf(records, u))) return u;
  return -1;
}

Refusal PhonesFull() { return {"Максимальное количество телефонов - 8", "Предельная ёмкость"}; }

// u is zero-based, and the question shows u + 1 to match the list's "N" column.
std::string DeletePhoneQuestion(int u) { return Printf("Вы уверены, что хотите удалить телефон %d?", u + 1); }

void DeletePhone(PhoneRecords& records, int u) {
  if (u < 0 || u >= kGsmPhones) return;
  // Zeros all 16 bytes, including the number and the call-control bytes; the name in the text area
  // is not touched.
  std::fill_n(RecordOf(records, u).begin(), kPhoneRecordSize, std::uint8_t{0});
}

void DeleteAllPhones(PhoneRecords& records) { records.fill(0); }

std::vector<int> PhoneDialogColumns(std::uint16_t inUse, ConstPhoneRecord record) {
  return Columns(static_cast<std::uint16_t>(inUse | PhonePartitions(record)));
}

void TogglePhonePartition(PhoneRecord record, int g) {
  if (g < 0 || g >= 16) return;
  // XOR flips one partition bit; g outside 0..15 was rejected above because the word holds only 16
  // bits.
  WriteShown(record, fields::kPhonePartitions, PhonePartitions(record) ^ (1u << g));
}

bool SmsEventOn(ConstPhoneRecord record, int row) {
  if (row < 0 || row >= static_cast<int>(fields::kSmsEventRows.size())) return false;
  const int bit = fields::kSmsEventRows[static_cast<std::size_t>(row)].bit;
  // A row whose bit is negative is a separator and always reads as off.
  return bit >= 0 && ((SmsEvents(record) >> bit) & 1u) != 0;
}

void ToggleSmsEvent(PhoneRecord record, int row) {
  if (row < 0 || row >= static_cast<int>(fields::kSmsEventRows.size())) return;
  const int bit = fields::kSmsEventRows[static_cast<std::size_t>(row)].bit;
  if (bit < 0) return;
  SetSmsEvents(record, static_cast<std::uint16_t>(SmsEvents(record) ^ (1u << bit)));
}

void ToggleAllSmsEvents(PhoneRecord record) {
  // Bit 0 alone decides the direction: if it is set, the word becomes 0; otherwise all 16 bits are
  // set.
  SetSmsEvents(record, (SmsEvents(record) & 1u) ? 0x0000 : 0xFFFF);
}

void StorePhone(SystemConfig& sys, int s, int u, const PhoneRecords& dialogRecords, std::string_view number,
                std::string_view name) {
  if (s < 0 || s >= kSystemDeviceSlots || u < 0 || u >= kGsmPhones) return;
  // Works on a copy, so dialogRecords stays unchanged; all eight of the dialog's records replace
  // the slot's, not only record u.
  PhoneRecords records = dialogRecords;
  WriteRun(RecordOf(records, u), fields::kPhoneNumber, number);
  WritePhoneRecords(sys, s, records);
  std::uint8_t* text = TextBytes(sys, fields::kPhoneName, s, u);
  // Clears the whole name field first, so a shorter new name leaves no tail of the old one.
  std::memset(text, 0, fields::kPhoneName.size);
  WriteTextField(text, fields::kPhoneName.size, name);
}

CallControl CallControlOf(ConstPhoneRecord record) {
  CallControl c;
  c.action = static_cast<int>(ReadShown(record, fields::kPhoneAction));
  c.expander = static_cast<int>(ReadShown(record, fields::kPhoneExpander));
  c.permissions = static_cast<std::uint8_t>(ReadShown(record, fields::kPhonePermissions));
  c.local = ReadShown(record, fields::kPhoneLocal) != 0;
  c.operand = static_cast<std::uint16_t>(ReadShown(record, fields::kPhoneOperand));
  return c;
}

void StoreCallControl(PhoneRecord record, const CallControl& c) {
  WriteShown(record, fields::kPhoneAction, static_cast<std::uint32_t>(c.action));
  WriteShown(record, fields::kPhoneExpander, static_cast<std::uint32_t>(c.expander));
  // Byte 6 is written whole: permissions, bits 5-6 zero, the local flag.
  record[6] = 0;
  // Permissions and the local flag are written into the byte just zeroed, so stale bits from the
  // old value do not survive.
  WriteShown(record, fields::kPhonePermissions, c.permissions);
  WriteShown(record, fields::kPhoneLocal, c.local ? 1 : 0);
  WriteShown(record, fields::kPhoneOperand, c.operand);
}

// Action numbers not listed, such as 12 to 15, map to Unknown, and LayoutOf and ApplyActionTable
// then leave them alone.
OperandKind OperandKindOf(int action) {
  switch (action) {
    case 0:
      return OperandKind::None;
    case 1:
    case 2:
    case 3:
    case 11:
      return OperandKind::Partitions;
    case 4:
    case 5:
    case 6:
      return OperandKind::Relay;
    case 7:
    case 8:
    case 9:
      return OperandKind::Groups;
    case kActionPanic:
      return OperandKind::OnePartition;
    default:
      return OperandKind::Unknown;
  }
}

CallControlLayout LayoutOf(const CallControl& c) {
  CallControlLayout l;
  switch (OperandKindOf(c.action)) {
    case OperandKind::Partitions:
      // Partition actions show the global box, enable the expander only while the local flag is
      // set, and enable all 16 toggles; group actions enable and show only 8.
      l.globalBox = true;
      l.expander = c.local;
      l.toggles = 16;
      break;
    case OperandKind::Relay:
      l.expander = true;
      l.relay = true;
      break;
    case OperandKind::Groups:
      l.toggles = 8;
      l.visibleToggles = 8;
      break;
    case OperandKind::OnePartition:
      l.toggles = 16;
      break;
    case OperandKind::None:
    case OperandKind::Unknown:
      break;
  }
  return l;
}

void ApplyActionTable(CallControl& c) {
  switch (OperandKindOf(c.action)) {
    case OperandKind::None:
      c.expander = 0;
      c.operand = 0;
      c.local = false;
      break;
    case OperandKind::Partitions:
      // A partition action keeps its expander only while the local flag is set; action 1 with
      // local false and expander 3 ends with expander 0.
      if (!c.local) c.expander = 0;
      break;
    case OperandKind::Relay:
      c.local = false;
      break;
    case OperandKind::Groups:
      c.expander = 0;
      c.local = false;
      // Groups use only the operand's low byte: 0x1234 becomes 0x0034.
      c.operand &= 0x00FF;
      break;
    case OperandKind::OnePartition:
      c.expander = 0;
      c.local = false;
      break;
    case OperandKind::Unknown:
      break;
  }
}

bool ToggleOn(const CallControl& c, int k) {
  if (k < 0 || k >= 16) return false;
  // For Panic the operand holds a partition index, not a mask: operand 3 turns on toggle 3 only.
  if (c.action == kActionPanic) return c.operand == k;
  return ((c.operand >> k) & 1u) != 0;
}

void ClickToggle(CallControl& c, int k) {
  if (k < 0 || k >= 16) return;
  if (c.action == kActionPanic) {
    // A Panic click makes k the operand, so exactly one toggle is on, and clicking it again keeps
    // it on.
    c.operand = static_cast<std::uint16_t>(k);
  } else {
    c.operand = static_cast<std::uint16_t>(c.operand ^ (1u << k));
  }
}

std::vector<RelayChoice> CallRelayChoices(const SystemConfig& sys, int n) {
  std::vector<RelayChoice> out;
  if (n < 0 || n >= kExpanderCount) return out;
  const ExpanderConfig& e = sys.expander(n);
  if (e.model() == kModelLodm) {
    static constexpr const char* kOwn[5] = {"Р1", "Р2", "Р3", "СО", "ЗО"};
    // A ЛОДМ's own five outputs come first, entry i with selector bit i: 1, 2, 4, 8, 16.
    for (int i = 0; i < 5; ++i) out.push_back({kOwn[i], static_cast<std::uint16_t>(1u << i)});
  }
  // The coordinator's slots are scanned up to 62, other expanders' slots up to 47.
  const int last = n == 0 ? 62 : 47;
  for (int a = 0; a <= last; ++a) {
    const DeviceSlot& slot = e.slots[a];
    if (!slot.present()) continue;
    const int type = slot.type();
    if (type != kTypeActuator1 && type != kTypeActuator2 && type != kTypeVoice) continue;
    out.push_back({Printf("%d %s", a, ShortName(type, sys.variant(n, a)).c_str()),
                   static_cast<std::uint16_t>((0x100 + a) | 1)});
  }
  return out;
}

int RelayChoiceOf(const std::vector<RelayChoice>& choices, std::uint16_t selector) {
  // The first entry with a matching selector wins; if none matches, -1 is returned.
  for (std::size_t i = 0; i < choices.size(); ++i)
    if (choices[i].selector == selector) return static_cast<int>(i);
  return -1;
}

std::vector<int> PresentExpanders(const SystemConfig& sys) {
  std::vector<int> out;
  for (int n = 0; n < kExpanderCount; ++n)
    if (sys.expander(n).present()) out.push_back(n);
  return out;
}

std::string SmsCommandHelpText() {
  static constexpr const char* kLines[] = {
      "ФОРМАТ команд управления в SMS следующий:",
      "",
      "~~~~~~~~~~~~~~~~~~~~",
      "COMMAND  PAR1  PAR2  PAR3",
      "~~~~~~~~~~~~~~~~~~~~",
      "",
      "где COMMAND - код, либо текст команды (на рус. либо англ. языке), PAR1-PAR3 - параметры команды.",
      "",
      "Существующие команды:",
      "------",
      "01/Arm/Взять - поставить на охрану",
      "02/Disarm/Снять - снять с охраны",
      "03/Reset/Сброс - сбросить пожарные тревоги и неисправности ",
      "PAR1 = 00-15 - Номер РР, 16 - для глобальных разделов, 99 - все глоб. разделы",
      "PAR2 = Номера разделов, в нотации: (1,2,3-16)",
      "------",
      "04/State/Статус - запрос состояния",
      "PAR1 = 00-15 - Номер РР, 16 - для глобальных разделов",
      "------",
      "05/On/Вкл - старт реле",
      "06/Off/Выкл - стоп реле",
      "PAR1 = 00-15 - Номер РР",
      "PAR2 = Номера реле, в нотации: (1-3,4,01-22), 1-5 - реле ЛОДМ, 01–63 - ЛУРК-Р ",
      "------",
      "07/GrpOn/ГрпВкл - включить группы исполнительных устройств (ИУ)",
      "08/GrpOff/ГрпВыкл - выключить группы ИУ",
      "PAR1 = Номера групп ИУ, в нотации: (1-3,5-7)",
      "------",
      "09/Balance/Баланс - запрос баланса SIM-карты",
      "PAR1 = нет, либо номер USSD запроса (например, *102#)",
      "------",
      "10/Help/Помощь - запрос SMS с описанием команд",
      "PAR1 = нет, либо код или текст команды",
      "------",
      "11/Time/Время - установить время в VE-VO 'Мерок' (взять из сети GSM)",
      "PAR1 = нет - взять из сети GSM или DD/MM/YY-день,мес,год",
      "PAR2 = нет - взять из сети GSM или HH:MM-часы,мин",
      "------",
      "12/Info/Инфо - вернуть информацию о GSM-модеме",
      "(уровень GSM-сигнала, номера версий прошивок).",
      "",
      "",
      "Примеры:",
      "Поставить на охрану разделы 1-5 у РР0: \tArm 00 (1-5)\tили\tВзять 00 (1-5)",
      "Запросить состояние РР0: \t\t\tState 00\t\tили\tСостояние 00",
      "Старт реле Р3 у РР0: \t\t\tOn 00 R3\t\tили\tВкл 00 Р3",
  };
  // Keeps the count of lines equal to the 46 the header documents; adding or removing a line stops
  // the build until both agree.
  static_assert(std::size(kLines) == 46);
  std::string text;
  for (const char* line : kLines) {
    text += line;
    // Every line, the last included, ends with CR LF.
    text += "\r\n";
  }
  return text;
}

int ServiceCentreEntry(std::string_view number, std::span<const std::string_view> centres) {
  // An empty number is handled before the operators are compared, so it always selects
  // "Автоматически".
  if (number.empty()) return kCentreAutomatic;
  for (std::size_t i = 0; i < centres.size() && i < 4; ++i)
    if (number == centres[i]) return static_cast<int>(i) + 1;
  return kCentreOther;
}

ServiceCentreChoice ChooseServiceCentre(int entry, std::span<const std::string_view> centres) {
  // Entries 0 and 5, and any entry beyond the given centres, return an empty number and an empty
  // balance request.
  if (entry < 1 || entry > 4 || static_cast<std::size_t>(entry) > centres.size()) return {};
  const std::size_t i = static_cast<std::size_t>(entry - 1);
  // Entry 2 gives centres[1] and kOperatorBalanceRequests[1], which is "*102#".
  return {std::string(centres[i]), std::string(kOperatorBalanceRequests[i])};
}

}  // namespace norvane
