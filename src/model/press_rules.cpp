/*
 * Reads, writes and describes the key presses kept in the 32-byte block of a key fob or keypad.
 * Bytes 0-5 hold one action nibble per press, the even press in the low nibble and the odd press
 * in the high one. Bytes 6-17 hold each press's first data byte and bytes 19-30 its second. Bytes
 * 18 and 31 hold the key fob's state-request partitions. PressDataOf decides how the two data
 * bytes are read, and both the list cells (PressCellsOf) and the dialog's round trip
 * (InputFromPress, PressFromInput) switch on it.
 */
#include "model/press_rules.h"

#include "model/device_fields.h"
#include "model/sheet_rules.h"

namespace norvane {
namespace {

// Short action texts of the press list, indexed by the 4-bit action code; for code 13,
// PressCellsOf puts a command prefix from kCommandPrefix before the text.
constexpr std::array<const char*, 16> kListTexts{"Постановка охр",
                                                 "Снятие охр",
                                                 "Паника",
                                                 "Запрос сост.",
                                                 "Старт реле",
                                                 "Стоп реле",
                                                 "Снятие принужд",
                                                 "Сброс пож. и неиспр.",
                                                 "Пожар",
                                                 "Глоб постановка",
                                                 "Глоб снятие",
                                                 "Глоб сброс",
                                                 "Глоб запрос сост.",
                                                 "групп ИУ",
                                                 "нет",
                                                 "нет"};
// Longer texts of the dialog's action list, indexed the same way; entry 14 is empty, and
// ActionChoices never offers code 14.
constexpr std::array<const char*, 16> kDialogTexts{"Постановка под охрану разделов",
                                                   "Снятие с охраны разделов",
                                                   "Паника в разделе",
                                                   "Запрос состояния разделов",
                                                   "Старт реле",
                                                   "Стоп реле",
                                                   "Снятие с охраны под принуждением",
                                                   "Сброс пожаров и неисправностей",
                                                   "Пожарная тревога в разделе",
                                                   "Глобальные разделы: Постановка",
                                                   "Глобальные разделы: Снятие",
                                                   "Глобальные разделы: Сброс",
                                                   "Глобальные разделы: Запрос сост.",
                                                   "Управление группами ИУ",
                                                   "",
                                                   "Нет"};
// Names of the key fob's twelve presses, shown as rows 0..11 of its list.
constexpr std::array<const char*, 12> kFobNames{"Вз",     "Сн",     "*",      "o или Дл. o",
                                                "Дл. Вз", "Дл. Сн", "Дл. *",  "* + o",
                                                "Вз + *", "Сн + *", "Вз + o", "Сн + o"};
// Prefix of a group action, chosen by its command 0..2, which is kept in bits 1-2 of the second
// data byte.
constexpr std::array<const char*, 3> kCommandPrefix{"Выкл. ", "Вкл. ", "Стоп "};

// Both kinds of device share the 12-press layout; a keypad uses only presses 0..9 of it.
bool InBlock(int press) { return press >= 0 && press < kFobPresses; }

}  // namespace

// Codes 2 and 8 name one partition, 4 and 5 name a relay, 13 names a set of groups, and 14 and 15
// carry no data. Every other code falls to the default and takes a 16-bit partition set spread
// across both data bytes.
PressData PressDataOf(int code) {
  switch (code) {
    case 2:
    case 8:
      return PressData::OnePartition;
    case 4:
    case 5:
      return PressData::Relay;
    case 13:
      return PressData::Groups;
    case 14:
    case 15:
      return PressData::None;
    default:
      return PressData::Partitions;
  }
}

// A key fob has twelve presses plus an empty row and the request row; every other type gets the
// keypad's ten rows.
int PressRows(int type) { return type == 4 ? 14 : kKeypadPresses; }

// Keypad rows 0..8 name long presses of keys 1..9, so row 4 gives key 5, and every later row gives
// the 7+9 combination. A key fob's row 12 has an empty name.
std::string PressName(int type, int row) {
  if (type == 4) {
    if (row < kFobPresses) return kFobNames[static_cast<std::size_t>(row)];
    return row == kFobRequestRow ? "Автоматич" : "";
  }
  if (row < 9) return "Дл. '" + std::to_string(row + 1) + "'";
  return "'7' + '9'";
}

// A press outside 0..11 or a block shorter than 32 bytes gives a default Press, which the list
// shows as no action. Press 3, for example, takes the high nibble of byte 1 and data bytes 9 and
// 22.
Press ReadPress(std::span<const std::uint8_t> block, int press) {
  Press p;
  if (!InBlock(press) || block.size() < 32) return p;
  const std::uint8_t b = block[static_cast<std::size_t>(press / 2)];
  p.code = press % 2 ? b >> 4 : b & 15;
  p.p0 = block[static_cast<std::size_t>(6 + press)];
  p.p1 = block[static_cast<std::size_t>(19 + press)];
  return p;
}

// Only this press's nibble changes: the other press sharing the byte keeps its nibble, and the
// code is cut to four bits.
void WritePress(std::span<std::uint8_t> block, int press, const Press& p) {
  if (!InBlock(press) || block.size() < 32) return;
  std::uint8_t& b = block[static_cast<std::size_t>(press / 2)];
  const int code = p.code & 15;
  b = static_cast<std::uint8_t>(press % 2 ? (b & 0x0F) | (code << 4) : (b & 0xF0) | code);
  block[static_cast<std::size_t>(6 + press)] = p.p0;
  block[static_cast<std::size_t>(19 + press)] = p.p1;
}

// A block shorter than 32 bytes reads as no partitions.
std::uint16_t FobRequestPartitions(std::span<const std::uint8_t> block) {
  return block.size() < 32 ? 0 : static_cast<std::uint16_t>(block[18] | (block[31] << 8));
}
void SetFobRequestPartitions(std::span<std::uint8_t> block, std::uint16_t partitions) {
  if (block.size() < 32) return;
  block[18] = static_cast<std::uint8_t>(partitions);
  block[31] = static_cast<std::uint8_t>(partitions >> 8);
}

// Key fob presses 0 and 4 default to code 0, and 1 and 5 to code 1, each with all sixteen
// partitions set (0xFF, 0xFF). Presses 2 and 6 default to code 2 on partition 0, press 3 to code 3
// on all partitions, and the rest to no action.
Press DefaultPress(int type, int press) {
  if (type == 4) {
    switch (press) {
      case 0:
      case 4:
        return {0, 0xFF, 0xFF};
      case 1:
      case 5:
        return {1, 0xFF, 0xFF};
      case 2:
      case 6:
        return {2, 0, 0};
      case 3:
        return {3, 0xFF, 0xFF};
      default:
        return {kActionNone, 0, 0};
    }
  }
  // Keypad presses 0..7 default to code 3 on the single partition press+1, so press 5 sets bit 5
  // of the first data byte. Press 8 defaults to code 3 on partitions 9..16, and press 9 to code 2
  // on partition 0.
  if (press < 8) return {3, static_cast<std::uint8_t>(1u << press), 0};
  if (press == 8) return {3, 0, 0xFF};
  if (press == 9) return {2, 0, 0};
  return {kActionNone, 0, 0};
}

void SetAllPressDefaults(std::span<std::uint8_t> block, int type) {
  if (block.size() < 32) return;
  // All 32 bytes are cleared first, so the data bytes and the request partitions in bytes 18 and
  // 31 end up zero for both types.
  for (std::uint8_t& b : block.first(32)) b = 0;
  if (type == 4) {
    // The default actions only: arming, disarming and the requests keep no partition.
    const std::uint8_t actions[6] = {0x10, 0x32, 0x10, 0xF2, 0xFF, 0xFF};
    // The six nibble bytes give presses 0..7 the codes 0, 1, 2, 3, 0, 1, 2 and 15, and presses
    // 8..11 code 15. Unlike DefaultPress, this leaves the data bytes at zero.
    for (int i = 0; i < 6; ++i) block[static_cast<std::size_t>(i)] = actions[i];
    return;
  }
  // A keypad gets each of its ten presses from DefaultPress.
  for (int i = 0; i < kKeypadPresses; ++i) WritePress(block, i, DefaultPress(type, i));
}

PressCells PressCellsOf(const Press& p) {
  PressCells c;
  const int code = p.code & 15;
  // A group action's prefix comes from bits 1-2 of the second data byte, capped at 2. A second
  // byte of 2 gives prefix 1, and a second byte of 6 gives 3, which is shown as 2.
  c.action = code == 13 ? std::string(kCommandPrefix[std::min((p.p1 >> 1) & 3, 2)]) + kListTexts[13]
                        : kListTexts[static_cast<std::size_t>(code)];
  // Both data bytes read as one 16-bit set, with the first byte as the low half; only the
  // partition case uses it.
  const std::uint16_t set = static_cast<std::uint16_t>(p.p0 | (p.p1 << 8));
  switch (PressDataOf(code)) {
    case PressData::Partitions:
      for (int k = 0; k < 16; ++k) c.marks[static_cast<std::size_t>(k)] = (set >> k) & 1;
      break;
    case PressData::OnePartition:
      // A single partition marks the column given by the low nibble of the first data byte, 0 to
      // 15.
      c.marks[p.p0 & 15] = true;
      break;
    case PressData::Relay: {
      // A relay action keeps the expander in the high nibble of the first data byte and the relay
      // in its low nibble. A byte of 0x23 shows expander 2 and relay 3, and a relay of 5 or more
      // shows as '?'.
      c.expander = std::to_string(p.p0 >> 4);
      const int relay = p.p0 & 15;
      c.relay = relay < 5 ? std::string(kRelayNames[static_cast<std::size_t>(relay)]) : "?";
      break;
    }
    case PressData::Groups:
      // Groups use only the first data byte, so at most eight columns are marked.
      for (int k = 0; k < 8; ++k) c.marks[static_cast<std::size_t>(k)] = (p.p0 >> k) & 1;
      break;
    case PressData::None:
      break;
  }
  return c;
}

PressCells PressRowCells(std::span<const std::uint8_t> block, int type, int row, bool globalRequest) {
  PressCells c;
  // The key fob's empty row 12 returns blank cells, with no name either.
  if (type == 4 && row == kFobEmptyRow) return c;
  if (type == 4 && row == kFobRequestRow) {
    // Row 13 shows bytes 18 and 31 as its marks; the global flag only picks its action text.
    const std::uint16_t set = FobRequestPartitions(block);
    c.action = globalRequest ? "Глоб. запрос" : "Запрос состояния";
    for (int k = 0; k < 16; ++k) c.marks[static_cast<std::size_t>(k)] = (set >> k) & 1;
  } else {
    // Other rows read the press with the same index; a row outside 0..11 reads as no action.
    c = PressCellsOf(ReadPress(block, row));
  }
  c.name = PressName(type, row);
  return c;
}

// The request row offers only the plain request (0) and, with a coordinator, the global one (1).
// Other rows start with no action (15), then codes 0..8, and with a coordinator codes 9..13 as
// well. Code 14 is never offered.
std::vector<ActionChoice> ActionChoices(bool requestRow, bool coordinator) {
  if (requestRow) {
    std::vector<ActionChoice> c{{"Запрос состояния разделов", 0}};
    if (coordinator) c.push_back({"Глобальные разделы: Запрос сост.", 1});
    return c;
  }
  std::vector<ActionChoice> c{{kDialogTexts[15], 15}};
  for (int code = 0; code <= (coordinator ? 13 : 8); ++code)
    c.push_back({kDialogTexts[static_cast<std::size_t>(code)], code});
  return c;
}

// Expander numbers come out in rising order.
std::vector<int> LodmExpanders(const SystemConfig& sys) {
  std::vector<int> n;
  for (int m = 0; m < kExpanderCount; ++m)
    if (sys.expander(m).present() && sys.expander(m).model() == 0) n.push_back(m);
  return n;
}

// Only the fields that the action's data kind uses are packed; the rest of the input is dropped,
// and any unused data byte stays zero. For a relay, expander 2 and relay 3 give a first byte of
// 0x23. For groups, command 1 gives a second byte of 2.
Press PressFromInput(const PressInput& in) {
  Press p;
  p.code = in.code & 15;
  switch (PressDataOf(p.code)) {
    case PressData::Partitions:
      p.p0 = static_cast<std::uint8_t>(in.set);
      p.p1 = static_cast<std::uint8_t>(in.set >> 8);
      break;
    case PressData::OnePartition:
      p.p0 = static_cast<std::uint8_t>(in.partition & 15);
      break;
    case PressData::Relay:
      p.p0 = static_cast<std::uint8_t>(((in.expander & 15) << 4) | (in.relay & 15));
      break;
    case PressData::Groups:
      p.p0 = static_cast<std::uint8_t>(in.set);
      p.p1 = static_cast<std::uint8_t>((in.command & 3) << 1);
      break;
    case PressData::None:
      break;
  }
  return p;
}

// Decodes the data bytes in every way at once, so the dialog can fill whichever controls the
// action needs. For groups the set is cut to the first byte, because the second byte holds the
// command.
PressInput InputFromPress(const Press& p) {
  PressInput in;
  in.code = p.code;
  in.set = static_cast<std::uint16_t>(p.p0 | (p.p1 << 8));
  in.partition = p.p0 & 15;
  in.expander = p.p0 >> 4;
  in.relay = p.p0 & 15;
  in.command = (p.p1 >> 1) & 3;
  if (PressDataOf(p.code) == PressData::Groups) in.set = p.p0;
  return in;
}

// Interval 3 with any supervision other than 3 is refused through CheckSupervision(4, 0), which
// always fails, so the user sees the same text as for a too-short supervision. Interval 3 with
// supervision 3 passes, since 3 <= 4.
Refusal CheckFobSupervision(int interval, int supervision) {
  if (interval == 3 && supervision != 3) return CheckSupervision(4, 0);  // the same message
  return CheckSupervision(interval, supervision);
}

// Only key fobs (type 4) are changed, and only when the lock-used field reads zero. The slot is
// viewed as raw bytes so that the field helpers can reach it.
void FinishKeyFobEdit(DeviceSlot& slot) {
  if (slot.type() != 4) return;
  std::span<std::uint8_t> bytes{reinterpret_cast<std::uint8_t*>(&slot), sizeof(DeviceSlot)};
  if (Read(bytes, fields::kFobLockUsed) != 0) return;
  Write(bytes, fields::kFobStarFree, 1);  // stored bit 7 = 1: "*" locked too
  Write(bytes, fields::kFobAutoLock, 0);
}

// Refuses only a relay action (code 4 or 5) outside the request row while no present expander is
// of model 0.
Refusal CheckPressInput(const SystemConfig& sys, bool requestRow, const PressInput& in) {
  if (requestRow || PressDataOf(in.code) != PressData::Relay || !LodmExpanders(sys).empty())
    return Accepted();
  return {"В системе нет расширителей ЛОДМ: действие с реле ЛОДМ выбрать нельзя.", "Ошибка",
          MessageIcon::Error};
}

}  // namespace norvane
