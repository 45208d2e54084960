#pragma once
// Rules of the GSM modem's user phones (page "SMS / Частные пользователи",
// the phone dialog and its control dialog): the phone list and its columns,
// adding and deleting records, the SMS event list, the control dialog's
// action table and relay list, the SMS service-centre list and the help
// text of the SMS commands. No Qt: the pages only show what these return.
//
// The eight user phone records (16 bytes each) are handled as one run of
// 128 bytes (PhoneRecords), the way the page and its dialogs keep them.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/sheet_rules.h"
#include "model/system_config.h"
#include "model/system_device_fields.h"

namespace norvane {

inline constexpr int kPhoneRecordSize = 16;
using PhoneRecords = std::array<std::uint8_t, kGsmPhones * kPhoneRecordSize>;
using PhoneRecord = std::span<std::uint8_t, kPhoneRecordSize>;
using ConstPhoneRecord = std::span<const std::uint8_t, kPhoneRecordSize>;

inline PhoneRecord RecordOf(PhoneRecords& r, int u) {
  return PhoneRecord(r.data() + kPhoneRecordSize * u, kPhoneRecordSize);
}
inline ConstPhoneRecord RecordOf(const PhoneRecords& r, int u) {
  return ConstPhoneRecord(r.data() + kPhoneRecordSize * u, kPhoneRecordSize);
}

// The records of the GSM modem in slot s of `sys` (all zero when the slot's
// blocks do not reach them), and their write-back.
PhoneRecords ReadPhoneRecords(const SystemConfig& sys, int s);
void WritePhoneRecords(SystemConfig& sys, int s, const PhoneRecords& records);

// A record is used while byte 9 (the first byte of its number) is not zero.
bool PhoneUsed(ConstPhoneRecord record);
std::string PhoneNumberOf(ConstPhoneRecord record);
std::uint16_t PhonePartitions(ConstPhoneRecord record);  // bit g = global partition g + 1
// Name of user phone u (at most 15 characters) in the modem's texts.
std::string PhoneName(const SystemConfig& sys, int s, int u);

// --- The page's list -----------------------------------------------------------------

// The global partitions in use as the record's partition-use word says
// (after RecomputePartitionUse): bit g = global partition g + 1.
std::uint16_t GlobalPartitionUseWord(const SystemConfig& sys);

// Columns "%d" under "Связь с глобальными разделами": each global partition
// (0..15) that is in use or belongs to a used phone, in increasing order.
std::vector<int> PhoneListColumns(std::uint16_t inUse, const PhoneRecords& records);

struct PhoneRow {
  int record = 0;  // "N" shows record + 1
  std::string number;
  std::string name;
  std::uint16_t partitions = 0;
};
// One row per used record, in record order.
std::vector<PhoneRow> PhoneRows(const SystemConfig& sys, int s, const PhoneRecords& records);

// The context menu: "Добавить телефон" unless all eight are used, "Удалить
// все телефоны" when any is used, "Удалить телефон" and "Свойства" with a selected row.
struct PhoneMenu {
  bool add = false;
  bool deleteAll = false;
  bool deleteOne = false;
  bool properties = false;
};
PhoneMenu PhoneMenuOf(const PhoneRecords& records, bool rowSelected);

// The first free record, or -1 when all eight are used (PhonesFull says so).
int FirstFreePhone(const PhoneRecords& records);
Refusal PhonesFull();

std::string DeletePhoneQuestion(int u);
inline constexpr const char* kDeleteAllPhonesQuestion = "Вы уверены, что хотите удалить все телефоны?";
inline constexpr const char* kDeletePhoneCaption = "Подтверждение";
// A deleted record is 16 zero bytes; the stored names are left as they are.
void DeletePhone(PhoneRecords& records, int u);
void DeleteAllPhones(PhoneRecords& records);

// --- The phone dialog ----------------------------------------------------------------

// Its partition row: each global partition that is in use or belongs to this phone.
std::vector<int> PhoneDialogColumns(std::uint16_t inUse, ConstPhoneRecord record);
void TogglePhonePartition(PhoneRecord record, int g);

bool SmsEventOn(ConstPhoneRecord record, int row);  // a row of fields::kSmsEventRows; separators: false
void ToggleSmsEvent(PhoneRecord record, int row);   // separators do nothing
// A click on the header "SMS": all events on when bit 0 is clear, else all off.
void ToggleAllSmsEvents(PhoneRecord record);

inline constexpr const char* kEmptyNumberQuestion =
    "Не введён номер телефона, настройки не будут сохранены. Закрыть окно?";

// "Принять" of the phone dialog: the dialog's eight records become the
// page's, then user phone u gets its number (packed into bytes 9..15) and
// its name (16 bytes: zeroed, then at most 15 characters).
void StorePhone(SystemConfig& sys, int s, int u, const PhoneRecords& dialogRecords, std::string_view number,
                std::string_view name);

// --- The control dialog --------------------------------------------------------------

inline constexpr int kActionNoCall = 0;
inline constexpr int kActionPanic = 10;
inline constexpr int kCallActions = 12;  // entries of fields::kCallActionTexts

// The dialog's values: byte 5 (action, expander), byte 6 (permissions, local
// flag) and bytes 7..8 (operand).
struct CallControl {
  int action = 0;
  int expander = 0;
  bool local = false;
  std::uint8_t permissions = 0;  // bits 0..4
  std::uint16_t operand = 0;
};
CallControl CallControlOf(ConstPhoneRecord record);
// "Принять": byte 5 = expander × 16 + action, byte 6 = permissions + local ×
// 128 (bits 5..6 zero), bytes 7..8 = operand (little-endian).
void StoreCallControl(PhoneRecord record, const CallControl& c);

// What the action makes of the controls.
enum class OperandKind { None, Partitions, Relay, Groups, OnePartition, Unknown };
OperandKind OperandKindOf(int action);
struct CallControlLayout {
  bool globalBox = false;  // "Глобальные разделы"
  bool expander = false;   // "Расширитель"
  bool relay = false;      // "Реле"
  int toggles = 0;         // toggles 1..toggles enabled (0, 8 or 16)
  int visibleToggles = 16;
};
CallControlLayout LayoutOf(const CallControl& c);
// Re-applies the action table after the action, the box or the expander
// changed: clears what the action does not use. An action no list entry
// holds (12..15) keeps everything.
void ApplyActionTable(CallControl& c);
// Toggle k (0..15): on for bit k of the operand, or, for "Паника", when the
// operand is k. A click flips bit k, or makes k the operand for "Паника".
bool ToggleOn(const CallControl& c, int k);
void ClickToggle(CallControl& c, int k);

// The "Реле" list of expander n: for a ЛОДМ "Р1", "Р2", "Р3", "СО", "ЗО"
// (selectors 1, 2, 4, 8, 16), then each present actuator (types 6, 11, 13) in
// slots 0..47 (0..62 on the coordinator) as "%d %s" with the selector
// (0x100 + address) | 1.
struct RelayChoice {
  std::string text;
  std::uint16_t selector = 0;
};
std::vector<RelayChoice> CallRelayChoices(const SystemConfig& sys, int n);
// The entry of the stored selector (the first with that selector), or -1.
int RelayChoiceOf(const std::vector<RelayChoice>& choices, std::uint16_t selector);
// The present expanders, for "Расширитель".
std::vector<int> PresentExpanders(const SystemConfig& sys);

// The help window of "Формат SMS команд": its title and its 46 lines, each
// ending with CR LF.
inline constexpr const char* kSmsHelpTitle = "Информация о формате SMS-команд управления";
std::string SmsCommandHelpText();

// --- SMS service centre and balance request ---------------------------------------

// The list "Сервис-центр SMS" (not stored): entry 0 "Автоматически", 1..4 the
// operators, 5 "Другой".
inline constexpr std::array<std::string_view, 6> kServiceCentreTexts{
    "Автоматически", "Мегафон SPb", "МТС SPb", "Теле-2 SPb", "Билайн SPb", "Другой"};
inline constexpr int kCentreAutomatic = 0;
inline constexpr int kCentreOther = 5;
// The operators' USSD balance requests, in the list's order.
inline constexpr std::array<std::string_view, 4> kOperatorBalanceRequests{"*100#", "*102#", "*105#", "*100#"};

// The entry a stored service-centre number selects, given the four operators'
// numbers: empty -> "Автоматически", an operator's number -> that operator,
// anything else -> "Другой".
int ServiceCentreEntry(std::string_view number, std::span<const std::string_view> centres);
// What choosing an entry puts into the number field and into "Номер" of the
// balance request (both empty for "Автоматически" and "Другой").
struct ServiceCentreChoice {
  std::string number;
  std::string balanceRequest;
};
ServiceCentreChoice ChooseServiceCentre(int entry, std::span<const std::string_view> centres);

}  // namespace norvane
