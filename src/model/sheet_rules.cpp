/*
 * Checks and applies what the user enters on the expander, device and system property sheets. Each
 * Apply function takes the sheet's copy of the configuration and runs every check before its first
 * write. It returns a Refusal with the text, caption and icon the page shows, or Accepted when
 * nothing is wrong. Numbers and access codes go through ParseNumber and ParseCode, field bytes
 * through the Read/Write and ReadShown/WriteShown helpers, and names through the text-field codec.
 * The last part builds and edits the signal-line address table, whose 16-bit entries pack an
 * expander number and a device address.
 */
#include "model/sheet_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "model/catalogue.h"
#include "model/fields.h"
#include "model/text_codec.h"
#include "model/text_format.h"
#include "model/topology.h"

namespace norvane {
namespace {

bool ValidExpander(int n) { return n >= 0 && n < kExpanderCount; }

// Refusals default to the error icon; warnings pass their own icon.
Refusal Refuse(std::string text, std::string caption, MessageIcon icon = MessageIcon::Error) {
  return Refusal{std::move(text), std::move(caption), icon};
}

// An empty text does not count as all digits, so ParseNumber refuses it as out of range.
bool AllDigits(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Shared by CheckAccessCodes and ApplyAccessCodes, so both refuse with the same texts.
constexpr const char* kCodeMismatch = "Код доступа и подтверждение кода доступа не совпадают!";
constexpr const char* kCodeMismatchCaption = "Ошибка изменения кода доступа";
constexpr const char* kCodeLength = "Код доступа должен иметь четыре цифры!";

}  // namespace

// Confirmation texts exported for the pages to show before an option changes; no function in this
// file shows them.
const char* const kLobbyQuestion =
    "Режим 'Лобби' предназначен для организации автоматической постановки\nразделов под охрану, если уже "
    "были поставлены какие-либо \nдругие разделы.\n\nДля использования режима выберите раздел слева и "
    "установите галочки\nнапротив номеров влияющих на него разделов справа.\n\nБудем включать режим лобби?";
const char* const kRelayDuplicateWarning =
    "ПРЕДУПРЕЖДЕНИЕ!\r\n\r\nОпции дублирования состояния реле предназначены для обеспечения "
    "возможности\r\nодновременной активации одноимённых собственных реле всех радиорасширителей в "
    "системе.\r\n\r\nПри этом состояние дублируемых реле определяется состоянием реле "
    "VE-VO.\r\n\r\nНапример, если включена опция дублирования реле Р1 и реле Р1 сработало у VE-VO,\r\nто у "
    "всех радиорасширителей в системе будет также принудительно активировано реле Р1.\r\n\r\nОпции "
    "дублирования состояния реле полезны, например, для одновременного включения оповещения\r\nво всей "
    "системе.\r\n\r\nПримечание 1: На состояние реле также влияют события в собственном расширителе (по "
    "логике ИЛИ).\r\nПримечание 2: Характер и временные параметры срабатывания реле определяются "
    "собственными\r\nнастройками реле.\r\n\r\nВключаем опцию дублирования?";
const char* const kKeypadGlobalQuestion =
    "Внимание!\n\nРежим управления глобальными разделами от ВАЛК\nподдерживается только двухантенным "
    "ЛОДМ.\n\nВключить режим?";
const char* const kKestraTamperQuestion =
    "ВНИМАНИЕ! \n \nПри отключении контроля датчика вскрытия режим оценки качества связи\nс помощью "
    "встроенного индикатора у извещателей ''Кестра-XXР'' НЕ ФУНКЦИОНИРУЕТ!\n \nПри попытке включения "
    "извещателя в режим оценки качества связи\n(переключении переключателя ''ПРОГ'' в рабочем режиме в "
    "положение ''ON'')\nвызовет переход извещателя в режим ПОЖАРНАЯ ТРЕВОГА!\n \nОтключаем контроль датчика "
    "вскрытия?";
const char* const kIncreasedRangeQuestion =
    "ВНИМАНИЕ! \n \nПеред включением этого режима ознакомьтесь, пожалуйста, со следующими\nзамечаниями: \n "
    "\n1. Режим повышенной дальности поддерживается только двухантенными\nрасширителями, а также "
    "радиоизвещателями с версией прошивки \nне ранее второй. \n \n2. Включение режима повышенной дальности "
    "повлечёт за собой ухудшение\nследующих потребительских характеристик: \n   - Периоды передачи "
    "контрольных радиосигналов будут выбираться \n     из следующего ряда: 48 сек, 2 мин, 4 мин, 8 мин \n    "
    " (для стандартного режима, соответственно: 12 сек, 32 сек, 1 мин, 2 мин).\n     Поэтому операции "
    "управления извещателями будут производиться \n     в течение более долгого времени. \n \n   - Период "
    "контроля дочерних устройств будет выбираться из следующего ряда:\n     6 мин, 12 мин, 36 мин, 1 час \n  "
    "   (для стандартного режима, соответственно: 1.5 мин, 3 мин, 9 мин, 15 мин).\n \n   - Передача "
    "извещения о переходе извещателей из нарушенного состояния\n     в нормальное будет производиться только "
    "по истечении 48 сек \n\t (для стандартного режима - 12 сек). \n \nВы уверены, что хотите использовать "
    "режим повышенной дальности?";
const char* const kLineChildrenQuestion = "Отображать в СЛ дочерние радиорасширители?";
const char* const kLineClearQuestion = "Вы уверены, что хотите очистить всю таблицу?";

// A value-initialized Refusal, which the callers' ok() check treats as acceptance.
Refusal Accepted() { return {}; }

// The message carries both bounds, for example 1 and 255 for the interference duration.
Refusal RangeRefusal(int lo, int hi) {
  return Refuse(Printf("Введите целое число от %d до %d.", lo, hi), "Ошибка");
}

// Only plain decimal digits are taken, so signs, spaces and empty texts are refused. The
// nine-digit limit keeps the running value inside a 32-bit long. Leading zeros are fine: "007"
// with lo 1 gives 7. On refusal the value field keeps its default.
ParsedNumber ParseNumber(std::string_view text, int lo, int hi) {
  ParsedNumber r;
  if (!AllDigits(text) || text.size() > 9) {
    r.refusal = RangeRefusal(lo, hi);
    return r;
  }
  long v = 0;
  for (char c : text) v = v * 10 + (c - '0');
  if (v < lo || v > hi) {
    r.refusal = RangeRefusal(lo, hi);
    return r;
  }
  r.value = static_cast<int>(v);
  return r;
}

// Each decimal digit becomes one nibble, so "1234" is stored as 0x1234 rather than as 1234.
std::optional<std::uint16_t> ParseCode(std::string_view text) {
  if (text.size() != 4 || !AllDigits(text)) return std::nullopt;
  std::uint16_t v = 0;
  for (char c : text) v = static_cast<std::uint16_t>((v << 4) | static_cast<unsigned>(c - '0'));
  return v;
}

// The reverse of ParseCode, printed with %x, so a stored nibble above 9 shows as a lowercase
// letter. For example, 0x12AF reads "12af" and would fail ParseCode if typed.
std::string CodeText(std::uint16_t shown) {
  return Printf("%x%x%x%x", (shown >> 12) & 0xF, (shown >> 8) & 0xF, (shown >> 4) & 0xF, shown & 0xF);
}

// --- Expander sheet ------------------------------------------------------------------

std::string ExpanderSheetTitle(const SystemConfig& sys, int n) {
  // Models 0 and 1 name the expander with its number, and model 2 has a fixed title. Any other
  // model, like an invalid number, gives an empty title.
  if (!ValidExpander(n)) return {};
  switch (sys.expander(n).model()) {
    case 0:
      return Printf("Свойства расширителя ЛОДМ %d", n);
    case 1:
      return Printf("Свойства расширителя ГАРТ %d", n);
    case 2:
      return "Свойства расширителя ГАРТ-240";
    default:
      return {};
  }
}

// Model 0 also gets the relay and user pages; an unknown model gets no pages at all.
std::vector<std::string> ExpanderSheetPages(const SystemConfig& sys, int n) {
  if (!ValidExpander(n)) return {};
  switch (sys.expander(n).model()) {
    case 0:
      return {"Общие", "Разделы", "Реле", "Пользователи (ВАЛК-Р или ВАЛК)"};
    case 1:
    case 2:
      return {"Общие", "Разделы"};
    default:
      return {};
  }
}

// The limit is the child supervision of the present expander that sits at this one's parent
// address; if several sit there, the lowest-numbered one wins. The coordinator, an expander at
// depth 0, an invalid number or a missing parent give -1, meaning no limit.
int ReportIntervalLimit(const SystemConfig& sys, int n) {
  if (!ValidExpander(n) || n == 0) return -1;
  const std::uint32_t address = sys.expander(n).treeAddress();
  if (Depth(address) == 0) return -1;
  const std::uint32_t parent = ParentAddress(address);
  for (int e = 0; e < kExpanderCount; ++e) {
    if (e == n || !sys.expander(e).present()) continue;
    if (sys.expander(e).treeAddress() == parent) return sys.expander(e).childSupervision();
  }
  return -1;
}

void PrepareExpanderSheet(SystemConfig& copy, int n) {
  if (!ValidExpander(n)) return;
  ExpanderConfig& e = copy.expander(n);
  // For the coordinator, the relay links to the coordinator are cleared in its descriptor and in
  // every local partition.
  if (n == 0) {
    Set(e.descriptor, fields::kCoordinatorRelayLinks, 0);
    for (LocalPartition& p : e.localPartitions) Set(p.links, fields::kPartitionCoordinatorRelays, 0);
  }
  const int limit = ReportIntervalLimit(copy, n);
  // A report interval above the parent's child supervision is lowered to that value.
  if (limit >= 0 && e.reportInterval() > limit) e.setReportInterval(limit);
}

Refusal CheckAccessCodes(std::string_view current, bool change, std::string_view newCode,
                         std::string_view confirm) {
  // The mismatch is checked before the format, so two different, badly formed codes get the
  // mismatch text. The new code is checked only when a change is asked for.
  if (change && newCode != confirm) return Refuse(kCodeMismatch, kCodeMismatchCaption);
  if (!ParseCode(current) || (change && !ParseCode(newCode))) return Refuse(kCodeLength, "Ошибка");
  return Accepted();
}

Refusal ApplyAccessCodes(SystemConfig& copy, int n, std::string_view current, bool change,
                         std::string_view newCode, std::string_view confirm) {
  // An invalid expander number only checks the texts and writes nothing.
  if (!ValidExpander(n)) return CheckAccessCodes(current, change, newCode, confirm);
  const std::span<std::uint8_t> e = ExpanderBytes(copy, n);
  // A stored code is shown as its hexadecimal nibbles; left as shown it stays
  // as stored, even with a digit above 9 (factory codes may have one). Only a
  // code the user typed must be four decimal digits.
  const bool keepCurrent = current == CodeText(static_cast<std::uint16_t>(ReadShown(e, fields::kAccessCode)));
  // The new code counts as unchanged only while a change is already pending and the text matches
  // the stored new code.
  const bool keepNew = Read(e, fields::kCodeChangePending) != 0 &&
                       newCode == CodeText(static_cast<std::uint16_t>(ReadShown(e, fields::kNewAccessCode)));
  // Every refusal comes before the first write, so a refused entry leaves the copy untouched.
  if (change && newCode != confirm) return Refuse(kCodeMismatch, kCodeMismatchCaption);
  if ((!keepCurrent && !ParseCode(current)) || (change && !keepNew && !ParseCode(newCode)))
    return Refuse(kCodeLength, "Ошибка");
  if (!keepCurrent) WriteShown(e, fields::kAccessCode, *ParseCode(current));
  // The pending flag follows the change choice every time; with no change asked for, the stored
  // new code is left as it was.
  Write(e, fields::kCodeChangePending, change ? 1 : 0);
  if (change && !keepNew) WriteShown(e, fields::kNewAccessCode, *ParseCode(newCode));
  return Accepted();
}

// Slot 0 is skipped. A slot counts when it is present in partition p and is either a fire detector
// or a magnetic detector with bit 0 of its type flags set.
int FireDetectorsInPartition(const SystemConfig& sys, int n, int p) {
  if (!ValidExpander(n)) return 0;
  int count = 0;
  for (int a = 1; a < kSlotsPerExpander; ++a) {
    const DeviceSlot& s = sys.slot(n, a);
    if (!s.present() || s.partition() != p) continue;
    if (s.type() == kTypeFireDetector || (s.type() == kTypeMagnetic && (s.typeFlags & 1) != 0)) ++count;
  }
  return count;
}

// Fewer than two such detectors gives a warning rather than an error.
Refusal FireAttentionAllowed(const SystemConfig& sys, int n, int p) {
  if (FireDetectorsInPartition(sys, n, p) >= 2) return Accepted();
  return Refuse(
      "В разделе менее двух пожарных извещателей.\nПожарная тревога при включении опции не сможет "
      "возникнуть в этом разделе!",
      "Предупреждение", MessageIcon::Warning);
}

// By default each local partition's lobby set holds only its own bit, so partition 2 holds 0b100.
// Any other set on any partition means lobby mode is on.
bool LobbyModeOn(const SystemConfig& sys, int n) {
  if (!ValidExpander(n)) return false;
  for (int p = 0; p < kLocalPartitions; ++p)
    if (sys.expander(n).localPartitions[p].lobbySet() != (1u << p)) return true;
  return false;
}

// Restores the default own-bit set for every local partition, which makes LobbyModeOn false.
void ResetLobby(SystemConfig& sys, int n) {
  if (!ValidExpander(n)) return;
  for (int p = 0; p < kLocalPartitions; ++p)
    Set(sys.expander(n).localPartitions[p].links, fields::kPartitionLobby, 1u << p);
}

// Choice 0 means no time limit; otherwise the choice is the stored limit plus one, so a stored
// limit of 2 shows as choice 3.
int RelayLimitChoice(const SystemConfig& sys, int n, int r) {
  if (!ReadShown(sys, fields::kRelayTimeLimitOn, n, r)) return 0;
  return 1 + static_cast<int>(ReadShown(sys, fields::kRelayTimeLimit, n, r));
}

// The reverse of RelayLimitChoice: choice 3 turns the limit on and stores 2, while choice 0 turns
// it off and leaves the stored limit as it was.
void SetRelayLimitChoice(SystemConfig& sys, int n, int r, int choice) {
  WriteShown(sys, fields::kRelayTimeLimitOn, n, r, choice > 0 ? 1 : 0);
  if (choice > 0) WriteShown(sys, fields::kRelayTimeLimit, n, r, static_cast<std::uint32_t>(choice - 1));
}

// Modes 0..4 have a short text; any other value shows "---".
std::string RelayModeShort(int mode) {
  static constexpr const char* kShort[] = {"н.з.", "н.р.", "имп.", "пркл.", "пркл+нз"};
  return mode >= 0 && mode < 5 ? kShort[mode] : "---";
}

std::string RelayLimitShort(const SystemConfig& sys, int n, int r) {
  const int c = RelayLimitChoice(sys, n, r);
  // The choice itself is the index into the texts, so index 0 is never read here.
  return c == 0 ? "-" : std::string(kRelayLimitChoiceTexts[static_cast<std::size_t>(c)]);
}

// Returns the lowest unregistered user, or -1 when every user slot is registered or the expander
// number is invalid.
int FirstFreeUser(const SystemConfig& sys, int n) {
  if (!ValidExpander(n)) return -1;
  for (int u = 0; u < kUsers; ++u)
    if (!sys.expander(n).users[u].registered()) return u;
  return -1;
}

Refusal UsersFull() { return Refuse("Максимальное количество пользователей - 30", "Предельная ёмкость"); }

// The checks run in the order number, confirmation, code format, partitions, and the first failure
// is returned. The number is typed from 1 and stored from 0, so "5" becomes user 4, and ParseCode
// stores the code as four nibbles.
ParsedUser ParseUserEntry(std::string_view number, std::string_view code, std::string_view confirm,
                          std::uint16_t partitions, std::string_view name) {
  ParsedUser r;
  const ParsedNumber num = ParseNumber(number, 1, kUsers);
  if (!num.refusal.ok()) {
    r.refusal = Refuse("Пользователь должен иметь номер от 1 до 30", "Ошибка");
    return r;
  }
  if (code != confirm) {
    r.refusal = Refuse("Пароль не совпадает", "Ошибка");
    return r;
  }
  const std::optional<std::uint16_t> parsed = ParseCode(code);
  if (!parsed) {
    r.refusal = Refuse("Длина пароля должна быть равной 4 символа", "Ошибка");
    return r;
  }
  if (partitions == 0) {
    r.refusal = Refuse("Пользователь не приписан ни к одному из разделов", "Ошибка");
    return r;
  }
  r.entry.number = num.value - 1;
  r.entry.code = *parsed;
  r.entry.partitions = partitions;
  r.entry.name = std::string(name);
  return r;
}

// True when the entry moves the user to another slot that is already registered, so the page can
// ask before StoreUser overwrites it. Editing a user in place never asks.
bool UserMoveReplaces(const SystemConfig& sys, int n, int u, const UserEntry& entry) {
  const int t = entry.number;
  return ValidExpander(n) && t != u && t >= 0 && t < kUsers && sys.expander(n).users[t].registered();
}

// The number is shown from 1, so slot 4 is asked about as user 5.
std::string UserReplaceQuestion(int t) {
  return Printf("Пользователь с номером %d был зарегистрирован ранее.\nЗаменить его код?", t + 1);
}

// A cleared user has no registration, a code of 0xFFFF, no partitions and a name of sixteen zero
// bytes.
void ClearUser(SystemConfig& sys, int n, int u) {
  if (!ValidExpander(n) || u < 0 || u >= kUsers) return;
  const std::span<std::uint8_t> user = UserBytes(sys, n, u);
  Write(user, fields::kUserRegistered, 0);
  Write(user, fields::kUserCode, 0xFFFF);
  Write(user, fields::kUserPartitions, 0);
  std::memset(sys.userName(n, u), 0, 16);
}

void StoreUser(SystemConfig& sys, int n, int u, const UserEntry& entry) {
  if (!ValidExpander(n) || u < 0 || u >= kUsers) return;
  int t = entry.number;
  // A target number outside 0..kUsers-1 keeps the user in its own slot.
  if (t < 0 || t >= kUsers) t = u;
  // Moving to another number clears the old slot first. The target is overwritten whether or not
  // it was registered, so the caller asks with UserMoveReplaces beforehand.
  if (t != u) ClearUser(sys, n, u);
  const std::span<std::uint8_t> user = UserBytes(sys, n, t);
  Write(user, fields::kUserPartitions, entry.partitions);
  Write(user, fields::kUserRegistered, 1);
  Write(user, fields::kUserCode, entry.code);
  WriteTextField(sys.userName(n, t), 16, entry.name);
}

std::string UserName(const SystemConfig& sys, int n, int u) {
  if (!ValidExpander(n) || u < 0 || u >= kUsers) return {};
  // Names are sixteen-byte text fields, one per user of each expander, laid out in expander order.
  return ReadTextField(sys.userNames[n * kUsers + u], 16);
}

std::string PartitionName(const SystemConfig& sys, int n, int p) {
  if (!ValidExpander(n) || p < 0 || p >= kLocalPartitions) return {};
  return ReadTextField(sys.partitionNames[n * kLocalPartitions + p], 16);
}

bool SetPartitionName(SystemConfig& sys, int n, int p, std::string_view utf8) {
  if (!ValidExpander(n) || p < 0 || p >= kLocalPartitions) return false;
  // Returns false for an invalid index, and otherwise whatever WriteTextField returns.
  return WriteTextField(sys.partitionName(n, p), 16, utf8);
}

// --- Device sheet ----------------------------------------------------------------------

bool HasDeviceSheet(int type, int variant) {
  // kTypeActuator2 has a sheet only for variants 0 and 1, matching the two titles DeviceSheetTitle
  // gives it.
  return type == kTypeInfrared || type == kTypeFireDetector || type == kTypeMagnetic ||
         type == kTypeCallPoint || type == kTypeGlassBreak || type == kTypeActuator1 ||
         (type == kTypeActuator2 && (variant == 0 || variant == 1)) || type == kTypeVoice ||
         type == kTypeKeyFob || type == kTypeKeypad || type == kTypeControlUnit;
}

std::string DeviceSheetTitle(int type, int variant, int address, int n) {
  // Titles depend on the type number and, for types 1, 2 and 11, on the variant. Types with no
  // sheet, and type 11 with any other variant, give an empty title.
  switch (type) {
    case 1:
      return Printf("Свойства извещателя %s (адрес %d) РР %d", variant == 1 ? "Ломин-5Р" : "Ломин-Р", address,
                    n);
    case 2: {
      // Type 2 falls back to its base name for any variant other than 1..3.
      const char* name = variant == 1   ? "Кестра-ДТР"
                         : variant == 2 ? "Кестра-ДР"
                         : variant == 3 ? "Кестра-ТР"
                                        : "Кестра-Р";
      return Printf("Свойства извещателя %s (адрес %d) РР %d", name, address, n);
    }
    case 3:
      return Printf("Свойства извещателя МОЛТ (адрес %d) РР %d", address, n);
    case 4:
      return Printf("Свойства радиобрелка ФИЗМ (адрес %d) %d", address, n);
    case 5:
      return Printf("Свойства извещателя КАЛД-Р (адрес %d) РР %d", address, n);
    case 6:
      return Printf("Свойства исполнительного блока ЛУРК-Р (адрес %d) РР %d", address, n);
    case 7:
      return Printf("Свойства извещателя Вильда-Р (адрес %d) РР %d", address, n);
    case 9:
      return Printf("Свойства пульта управления ВАЛК-Р (адрес %d) РР %d", address, n);
    case 11:
      if (variant == 0) return Printf("Свойства исполнительного блока ЛУРК-Р2 (адрес %d) РР %d", address, n);
      if (variant == 1) return Printf("Свойства звукового оповещателя Гулен-Р (адрес %d) РР %d", address, n);
      return {};
    case 13:
      return Printf("Свойства речевого оповещателя Дорин-Р (адрес %d) РР %d", address, n);
    case 14:
      return Printf("Свойства блока управления и контроля ЖАРМ-Р (адрес %d) РР %d", address, n);
    default:
      return {};
  }
}

Refusal CheckSupervision(int interval, int supervision) {
  // Accepts only when interval <= supervision + 1: interval 1 with supervision 0 passes, while
  // interval 2 with supervision 0 is refused.
  if (interval <= supervision + 1) return Accepted();
  return Refuse(
      "Период контроля устройства должен быть больше двух периодов \nпередачи контрольных сигналов!",
      "Ошибка");
}

void FinishDeviceEdit(DeviceSlot& slot, int address) {
  const std::span<std::uint8_t> bytes{reinterpret_cast<std::uint8_t*>(&slot), sizeof slot};
  // A fire detector above kLastAnalogueAddress loses its analogue flag when the sheet closes.
  if (slot.type() == kTypeFireDetector && address > kLastAnalogueAddress)
    Write(bytes, fields::kSlotAnalogue, 0);
  // A magnetic detector whose loop type is not 1 loses its fire acknowledgement.
  if (slot.type() == kTypeMagnetic && ReadShown(bytes, fields::kMoltLoopType) != 1)
    Write(bytes, fields::kMoltFireAck, 0);
}

// Variant 2 has neither the smoke box nor the heat channel, variant 3 lacks only the smoke box,
// and every other variant keeps the KestraChannels defaults.
KestraChannels KestraChannelsOf(int variant) {
  KestraChannels c;
  if (variant == 2) {
    c.smokeBox = false;
    c.heat = false;
  } else if (variant == 3) {
    c.smokeBox = false;
  }
  return c;
}

// --- System sheet ----------------------------------------------------------------------

std::vector<std::string> SystemSheetPages(const SystemConfig& sys) {
  // The common page is always there; a present coordinator adds one page named by its model, and
  // an unknown model adds none.
  std::vector<std::string> pages{"Общие"};
  if (sys.expander(0).present()) {
    switch (sys.expander(0).model()) {
      case 0:
        pages.push_back("Пелмар-512");
        break;
      case 1:
        pages.push_back("Ормис-2А/4А");
        break;
      case 2:
        pages.push_back("Ормис-240 / Ормис-3");
        break;
      default:
        break;
    }
  }
  return pages;
}

ChannelChoice ChannelChoiceOf(int channel) {
  // Channels below 7 are entries of the 434 MHz list, where channel 1 is entry 0. The others
  // belong to the 868 MHz list, where channel 8 is entry 0. ChannelOf is the reverse.
  if (channel < 7) return {false, channel - 1};
  return {true, channel - 8};
}

int ChannelOf(bool band868, int entry) { return band868 ? entry + 8 : entry + 1; }

int ChannelAfterBandSwitch(bool to868, int entry) {
  // An entry the 434 MHz list does not hold (a "?" shown for an unlisted
  // channel) takes its channel 1.
  if (!to868) return entry >= 0 && entry < 6 ? entry + 1 : 1;
  // Switching to 868 MHz turns entries 0..2 into channels 8..10, and any other entry takes channel
  // 10.
  return entry >= 0 && entry < 3 ? entry + 8 : 10;
}

// The system code must be one or two hexadecimal digits, and with interference detection on, the
// duration must be a number from 1 to 255. Both are checked before anything is written.
Refusal ApplySystemCommon(SystemConfig& copy, const SystemCommonInput& in) {
  const std::string_view code = in.codeHigh;
  const bool hex = !code.empty() && code.size() <= 2 && std::all_of(code.begin(), code.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (!hex)
    return Refuse("Код системы должен состоять из одной или двух шестнадцатеричных цифр (00..FF).", "Ошибка");
  int duration = copy.interferenceDuration;
  if (in.detection) {
    const ParsedNumber d = ParseNumber(in.duration, 1, 255);
    if (!d.refusal.ok()) return d.refusal;
    duration = d.value;
  }
  // The code was checked above, so std::stoi with base 16 gets one or two hex digits: "A" stores
  // 10 and "ff" stores 255.
  Write(SystemBytes(copy), fields::kSystemCodeHigh,
        static_cast<std::uint32_t>(std::stoi(std::string(code), nullptr, 16)));
  // The band control holds 3 - band in 0..1: a stored 2 or 3 stays, anything else becomes 2.
  if (copy.frequencyBand() < 2) copy.setFrequencyBand(2);
  // With detection off, the level becomes 0xFF and the old duration is kept. With detection on, a
  // level outside 1..254 becomes 55, so 0 or 255 is stored as 55.
  if (!in.detection) {
    copy.interferenceLevel = 0xFF;
  } else {
    copy.interferenceLevel =
        static_cast<std::uint8_t>(in.level >= 1 && in.level <= 255 && in.level != 0xFF ? in.level : 55);
    copy.interferenceDuration = static_cast<std::uint8_t>(duration);
  }
  return Accepted();
}

// Bit g-1 is set for each global partition g in 1..kGlobalPartitions that a local partition of a
// present expander refers to; any other value is ignored.
std::uint16_t GlobalPartitionsInUse(const SystemConfig& sys) {
  std::uint16_t used = 0;
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!sys.expander(n).present()) continue;
    for (const LocalPartition& p : sys.expander(n).localPartitions) {
      const int g = p.globalPartition();
      if (g >= 1 && g <= kGlobalPartitions) used = static_cast<std::uint16_t>(used | (1u << (g - 1)));
    }
  }
  return used;
}

// A global partition that no local partition uses is freed: its code becomes 0xFFFF and its panel
// partition 0xFF. ApplyGlobalPartitionEntry treats a code of 0xFFFF as an unused entry.
void ClearUnusedGlobalCodes(SystemConfig& copy) {
  const std::uint16_t used = GlobalPartitionsInUse(copy);
  for (int g = 0; g < kGlobalPartitions; ++g) {
    if (used & (1u << g)) continue;
    WriteShown(copy, fields::kGlobalCode, 0, g, 0xFFFF);
    WriteShown(copy, fields::kGlobalPanelPartition, 0, g, 0xFF);
  }
}

Refusal ApplyGlobalPartitionEntry(SystemConfig& copy, int g, std::string_view panelPartition,
                                  std::string_view code, std::string_view confirm) {
  // An index outside the table gives a refusal with empty texts.
  if (g < 0 || g >= kGlobalPartitions) return Refuse("", "");
  const ParsedNumber panel = ParseNumber(panelPartition, 1, 254);
  if (!panel.refusal.ok()) return panel.refusal;
  // Each panel partition 1..254 may belong to only one global partition; others whose code is
  // 0xFFFF are not counted.
  for (int other = 0; other < kGlobalPartitions; ++other) {
    if (other == g || ReadShown(copy, fields::kGlobalCode, 0, other) == 0xFFFF) continue;
    if (static_cast<int>(ReadShown(copy, fields::kGlobalPanelPartition, 0, other)) == panel.value)
      return Refuse(Printf("Раздел %d в СЛ ''Пелмар-512'' уже ассоциирован с глобальным разделом номер %d.",
                           panel.value, other + 1),
                    "Ошибка");
  }
  const std::optional<std::uint16_t> parsed = ParseCode(code);
  if (!parsed) return Refuse("Код доступа к разделу должен иметь четыре цифры!", "Ошибка");
  const std::uint32_t stored = ReadShown(copy, fields::kGlobalCode, 0, g);
  // The confirmation may be left empty only when the typed code equals the one already stored. A
  // new code, or an entry with no stored code, must be confirmed.
  const bool same = stored != 0xFFFF && *parsed == stored && confirm.empty();
  if (!same && code != confirm) return Refuse("Код доступа и подтверждение кода не совпадают!", "Ошибка");
  WriteShown(copy, fields::kGlobalCode, 0, g, *parsed);
  WriteShown(copy, fields::kGlobalPanelPartition, 0, g, static_cast<std::uint32_t>(panel.value));
  return Accepted();
}

Ormis2Value Ormis2ValueOf(int expander, int partition) {
  Ormis2Value v;
  // A negative expander means no assignment and returns the default value without a refusal.
  if (expander < 0) return v;
  if (expander >= kExpanderCount || partition < 0 || partition >= kLocalPartitions) {
    v.refusal = Refuse("Неверный расширитель или раздел.", "Ошибка");
    return v;
  }
  // The byte is expander * 16 + partition, so expander 2 with partition 3 gives 35, while expander
  // 15 with partition 15 would give 0xFF, the free-address mark.
  const int value = expander * 16 + partition;
  if (value == 0xFF) {
    v.refusal = Refuse(
        "Раздел 16 расширителя 15 не может быть назначен адресу СЛ:\nэто значение означает свободный адрес.",
        "Ошибка");
    return v;
  }
  v.value = static_cast<std::uint8_t>(value);
  return v;
}

std::vector<int> LineControlChoices(const SystemConfig& sys) {
  // Choice 0 is always offered, followed by each address 1..8 whose byte in coordinatorData is not
  // 0xFF.
  std::vector<int> c{0};
  for (int a = 1; a <= 8; ++a)
    if (sys.coordinatorData[a - 1] != 0xFF) c.push_back(a);
  return c;
}

int LineBaseAddress(const SystemConfig& sys) {
  return static_cast<int>(ReadShown(sys, fields::kOrmis240BaseAddress, 0, 0));
}

// Entries run from the base address up to 240, so a base of 1 shows 240 entries.
int ShownLineEntries(const SystemConfig& sys) { return 241 - LineBaseAddress(sys); }

// Bits 13-15 hold the expander, and the zero low byte marks a whole expander rather than a device.
std::uint16_t LineExpanderEntry(int expander) { return static_cast<std::uint16_t>(expander << 13); }
// The high byte holds expander * 32 + address - 1, and the low byte 8 marks a device: expander 1
// with address 3 gives 0x2208.
std::uint16_t LineDeviceEntry(int expander, int address) {
  return static_cast<std::uint16_t>((expander * 32 + address - 1) * 256 + 8);
}
// Any of bits 3-7 set means a device entry; callers test for 0xFFFF, the empty entry, before
// calling this.
bool IsLineDeviceEntry(std::uint16_t entry) { return (entry & 0xF8) != 0; }

bool IsLineDevice(const DeviceSlot& slot) {
  // Only present slots of types 2, 3, 4, 5, 6, 11 and 13 are placed on the line.
  if (!slot.present()) return false;
  switch (slot.type()) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 11:
    case 13:
      return true;
    default:
      return false;
  }
}

LineRow LineRowOf(const SystemConfig& sys, int k) {
  LineRow row;
  // Entry k, counted from 1, sits at line address base + k - 1.
  row.lineAddress = LineBaseAddress(sys) + k - 1;
  const std::uint16_t e = sys.lineAddressTable[k].get();
  if (e == 0xFFFF) {
    row.expander = "-";
    row.device = "-";
    return row;
  }
  const int n = e >> 13;
  row.expander = std::to_string(n);
  if (!IsLineDeviceEntry(e)) {
    row.device = "РР";
  } else {
    // The address comes from bits 8-12 plus one and the expander from bits 13-15, so 0x2208 shows
    // expander 1 and device 3 with its short name.
    const int a = ((e >> 8) & 0x1F) + 1;
    const DeviceSlot& s = sys.slot(n, a);
    row.device = Printf("%d %s", a, ShortName(s.type(), sys.variant(n, a)).c_str());
  }
  return row;
}

void ClearLineTable(SystemConfig& copy) {
  // Every entry, index 0 included, becomes 0xFFFF, the empty entry.
  for (LeU16& e : copy.lineAddressTable) e.set(0xFFFF);
}

// Entries are filled from 1 up to the shown count, at most 254; once they are used up, put returns
// false and the fill stops. Each present expander 0..7 is visited in turn. The coordinator always
// gets an entry of its own, the others only when withChildExpanders is set, and each line device
// follows in address order 1..32.
void AutoFillLineTable(SystemConfig& copy, bool withChildExpanders) {
  ClearLineTable(copy);
  const int last = std::min(ShownLineEntries(copy), 254);
  int k = 1;
  const auto put = [&](std::uint16_t v) {
    if (k > last) return false;
    copy.lineAddressTable[k++].set(v);
    return true;
  };
  for (int n = 0; n < 8; ++n) {
    if (!copy.expander(n).present()) continue;
    if ((n == 0 || withChildExpanders) && !put(LineExpanderEntry(n))) return;
    for (int a = 1; a <= 32; ++a)
      if (IsLineDevice(copy.slot(n, a)) && !put(LineDeviceEntry(n, a))) return;
  }
}

// Only entries 1..last can be set; any other index gets a refusal with empty texts. Clearing an
// entry with 0xFFFF is always allowed. Any other value must not already stand in another entry,
// and the refusal names that entry's line address.
Refusal ApplyLineEntry(SystemConfig& copy, int k, std::uint16_t value) {
  const int last = std::min(ShownLineEntries(copy), 254);
  if (k < 1 || k > last) return Refuse("", "");
  if (value != 0xFFFF) {
    for (int i = 1; i <= last; ++i) {
      if (i != k && copy.lineAddressTable[i].get() == value)
        return Refuse(Printf("Выбранное устройство уже отображается\nв сигнальной линии по адресу %d",
                             LineBaseAddress(copy) + i - 1),
                      "Ошибка");
    }
  }
  copy.lineAddressTable[k].set(value);
  return Accepted();
}

}  // namespace norvane
