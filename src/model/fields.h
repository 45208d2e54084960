#pragma once
// The fields of the configuration record, each named once: where it lives
// (scope and offset), the little-endian word its bits are in, the bits, the
// list texts and range a page offers, and what a change of it marks. Pages
// bind their controls to these, the command line names them by id, and the
// record's accessors, the programming image and read-back take their bit
// positions from here instead of spelling numbers.
//
// No dependency on SystemConfig: the record's own header uses these.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/bytes.h"

namespace norvane {

struct SystemConfig;

// What a field's offset is relative to.
enum class Scope : std::uint8_t {
  System,        // the whole record
  Expander,      // one ExpanderConfig (2508 bytes)
  Slot,          // one DeviceSlot (16 bytes)
  Partition,     // one LocalPartition (8 bytes)
  ParamBlock,    // one 32-byte controlParams block
  Relay,         // one Relay (8 bytes)
  User,          // one User (8 bytes)
  SystemDevice,  // the parameter blocks of system-device slot n (model/system_device_fields.h)
  GsmPhone,      // user phone record `item` of the GSM modem in system-device slot n
};

// What changing a field asks of the programming marks.
enum class Mark : std::uint8_t {
  Reprogram,       // the expander (or device) must be programmed again
  RadioReprogram,  // and the device's radio parameters sent again (radioPending)
  SaveOnly,        // only the file changes (texts, the marks themselves)
};

// Shown <-> raw values of a field whose shown value is not its raw value.
// toRaw gets the field's raw value before the write, so a codec can keep bits
// that the shown value does not speak about.
struct Codec {
  std::uint32_t (*toShown)(std::uint32_t raw);
  std::uint32_t (*toRaw)(std::uint32_t shown, std::uint32_t oldRaw);
};

struct Field {
  std::string_view id;  // "expander.reportInterval": objectName, command-line key, test name
  Scope scope;
  std::uint32_t offset;  // inside the scope
  std::uint8_t size;     // 1, 2 or 4: the little-endian word the bits live in
  std::uint8_t lo;       // the bits inside that word
  std::uint8_t width;
  std::span<const std::string_view> texts{};  // list texts, index = shown value
  int min = 0;
  int max = -1;  // -1: from the width or the texts
  Mark mark = Mark::Reprogram;
  const Codec* codec = nullptr;
  // Tables of the whole record (Scope::System) with an entry per expander and
  // per item (partition, relay, global partition, line address): the entry of
  // (n, i) is `offset + n * expanderStride + i * itemStride`, its bits start
  // at `lo + n * expanderBits + i * itemBits`. Located() resolves them.
  std::uint16_t expanderStride = 0;
  std::uint8_t itemStride = 0;
  std::uint8_t expanderBits = 0;
  std::uint8_t itemBits = 0;
  std::uint8_t items = 0;   // entries of such a table (System scope); 0: not indexed by item
  std::uint32_t types = 0;  // slot fields: bit t = the field means something for type t; 0 = all
  bool alias = false;       // names bits other fields name too (a declared overlap)
  bool secret = false;      // an access code: never shown, never logged
  bool readOnly = false;    // shown, never written by a page or the command line

  constexpr std::uint32_t Mask() const { return BitMask(width); }
  constexpr int Max() const {
    if (max >= 0) return max;
    if (!texts.empty()) return static_cast<int>(texts.size()) - 1;
    return static_cast<int>(Mask());
  }
};

// The field's bits in a word already read / the word with them replaced (masked).
constexpr std::uint32_t FieldOf(std::uint32_t word, const Field& f) { return GetBits(word, f.lo, f.width); }
constexpr std::uint32_t WithField(std::uint32_t word, const Field& f, std::uint32_t value) {
  return SetBits(word, f.lo, f.width, value);
}
inline std::uint32_t Get(const LeU32& word, const Field& f) { return word.bits(f.lo, f.width); }
inline void Set(LeU32& word, const Field& f, std::uint32_t value) { word.setBits(f.lo, f.width, value); }
inline bool IsSet(const LeU32& word, const Field& f) { return Get(word, f) != 0; }

// The field of entry (n, item) of a table with strides; fields without
// strides come back unchanged.
constexpr Field Located(const Field& f, int n, int item) {
  Field g = f;
  g.offset = f.offset + static_cast<std::uint32_t>(n * f.expanderStride + item * f.itemStride);
  g.lo = static_cast<std::uint8_t>(f.lo + n * f.expanderBits + item * f.itemBits);
  g.expanderStride = 0;
  g.itemStride = 0;
  g.expanderBits = 0;
  g.itemBits = 0;
  return g;
}

// Shown <-> raw through the field's codec (the identity without one).
inline std::uint32_t ToShown(const Field& f, std::uint32_t raw) {
  return f.codec ? f.codec->toShown(raw) : raw;
}
inline std::uint32_t ToRaw(const Field& f, std::uint32_t shown, std::uint32_t oldRaw) {
  return (f.codec ? f.codec->toRaw(shown, oldRaw) : shown) & f.Mask();
}
// True when a page's list or range holds this shown value (else it shows "?").
constexpr bool IsListed(const Field& f, std::uint32_t shown) {
  return static_cast<std::int64_t>(shown) >= f.min && static_cast<std::int64_t>(shown) <= f.Max();
}
// Number of items (scope entries) the field is indexed by: partitions,
// relays, users, slot addresses, blocks, or the table's entries; 0 = none.
int ItemCount(const Field& f);

// Reads and writes a field in the bytes of its scope. Out of range reads give
// 0 and writes do nothing; a write is always masked to the field's width.
std::uint32_t Read(std::span<const std::uint8_t> scope, const Field& f);
void Write(std::span<std::uint8_t> scope, const Field& f, std::uint32_t value);

// The bytes of a scope of the record.
std::span<std::uint8_t> SystemBytes(SystemConfig& sys);
std::span<std::uint8_t> ExpanderBytes(SystemConfig& sys, int n);
std::span<std::uint8_t> SlotBytes(SystemConfig& sys, int n, int address);
std::span<std::uint8_t> PartitionBytes(SystemConfig& sys, int n, int p);
std::span<const std::uint8_t> SystemBytes(const SystemConfig& sys);
std::span<const std::uint8_t> ExpanderBytes(const SystemConfig& sys, int n);
std::span<const std::uint8_t> SlotBytes(const SystemConfig& sys, int n, int address);
std::span<const std::uint8_t> PartitionBytes(const SystemConfig& sys, int n, int p);
std::span<std::uint8_t> RelayBytes(SystemConfig& sys, int n, int r);
std::span<std::uint8_t> UserBytes(SystemConfig& sys, int n, int u);
std::span<std::uint8_t> BlockBytes(SystemConfig& sys, int n, int k);
// The bytes of `scope` for expander n and item i (slot address, partition,
// relay, user, block; ignored for System and Expander).
std::span<std::uint8_t> ScopeBytes(SystemConfig& sys, Scope scope, int n, int item);
std::span<const std::uint8_t> ScopeBytes(const SystemConfig& sys, Scope scope, int n, int item);

// A field of the record by expander and item, in shown values; a write goes
// through the codec and is masked.
std::uint32_t ReadShown(const SystemConfig& sys, const Field& f, int n, int item);
void WriteShown(SystemConfig& sys, const Field& f, int n, int item, std::uint32_t shown);
std::uint32_t ReadShown(std::span<const std::uint8_t> scope, const Field& f);
void WriteShown(std::span<std::uint8_t> scope, const Field& f, std::uint32_t shown);

// A text of the record (names of partitions and users): `size` bytes of
// CP1251 with the terminating zero, entry (n, i) at offset + n * expanderStride
// + i * itemStride. Changing one only clears `saved`.
struct TextField {
  std::string_view id;
  std::uint32_t offset;
  std::uint16_t size;
  std::uint16_t expanderStride;
  std::uint8_t itemStride;
  std::uint8_t items;
};
// The `size` bytes of entry (n, i): n is the expander, or for a GSM modem's
// phone names the system-device slot.
std::uint8_t* TextBytes(SystemConfig& sys, const TextField& t, int n, int i);
const std::uint8_t* TextBytes(const SystemConfig& sys, const TextField& t, int n, int i);

namespace fields {

using T = std::string_view;
constexpr std::uint32_t TypeBit(int t) { return 1u << t; }

inline constexpr std::array<T, 3> kModelTexts{"ЛОДМ", "ГАРТ", "ГАРТ-240"};
inline constexpr std::array<T, 4> kIntervalTexts{"12 сек", "32 сек", "1 мин", "2 мин"};
inline constexpr std::array<T, 4> kSupervisionTexts{"1.5 мин", "3 мин", "9 мин", "15 мин"};
// A device's "Период контроля": period and "выкл." in one list (index 4 = off).
inline constexpr std::array<T, 5> kDeviceSupervisionTexts{"1.5 мин", "3 мин", "9 мин", "15 мин", "выкл."};
inline constexpr std::array<T, 16> kPartitionNumberTexts{"1", "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                                         "9", "10", "11", "12", "13", "14", "15", "16"};
inline constexpr std::array<T, 17> kGlobalPartitionTexts{"нет", "1",  "2",  "3",  "4",  "5",  "6",  "7", "8",
                                                         "9",   "10", "11", "12", "13", "14", "15", "16"};
inline constexpr std::array<T, 16> kDelayTexts{
    "0",       "16 сек",  "32 сек",  "48 сек",  "64 сек",  "80 сек",  "96 сек",  "112 сек",
    "128 сек", "144 сек", "160 сек", "176 сек", "192 сек", "208 сек", "224 сек", "240 сек"};
inline constexpr std::array<T, 5> kRelayModeTexts{"нормально замкнуто", "нормально разомкнуто",
                                                  "импульсное (3 сек)", "период. переключение + н.р.",
                                                  "период. переключение + н.з."};
inline constexpr std::array<T, 4> kRelayLimitTexts{"8 мин", "4 мин", "2 мин", "1 мин"};
inline constexpr std::array<T, 8> kGroupTexts{"1", "2", "3", "4", "5", "6", "7", "8"};
inline constexpr std::array<T, 3> kSensitivityTexts{"Повышенная", "Нормальная", "Пониженная"};
inline constexpr std::array<T, 4> kHeatTexts{"выкл.", "Максимальный", "Дифференциальный", "Макс.-Дифференц."};
inline constexpr std::array<T, 3> kLoopTypeTexts{"Охранный", "Пожарный", "Тревожный"};
inline constexpr std::array<T, 4> kGlassSensitivityTexts{"Повышенная, 3-6 м", "Нормальная, 3-6 м",
                                                         "Повышенная, 0-3 м", "Нормальная, 0-3 м"};

// Codecs (fields.cpp).
extern const Codec kCodeDigits;         // access codes kept first digit first: the word's bytes swapped
extern const Codec kDeviceSupervision;  // bits 18-20 of a slot <-> "Период контроля" 0..4
extern const Codec kTripleSensitivity;  // a fire detector's sensitivity stored three times
extern const Codec kLoopType;           // МОЛТ loop type: bit 0 and bit 2 of typeFlags
extern const Codec kInverted;           // a one-bit "on" shown for a stored "off"
extern const Codec kLineBaseAddress;    // Ормис-240 base address: low byte mod 241

// --- Device slot (16 bytes) --------------------------------------------------------
inline constexpr Field kSlotAddress{"slot.address", Scope::Slot, 0, 4, 0, 6, {}, 0, -1, Mark::SaveOnly};
inline constexpr Field kSlotPresent{"slot.present", Scope::Slot, 0, 4, 6, 1};
inline constexpr Field kSlotStored{"slot.stored", Scope::Slot, 0, 4, 7, 1, {}, 0, -1, Mark::SaveOnly};
inline constexpr Field kSlotRadioPending{"slot.radioPending", Scope::Slot, 0, 4, 8, 1, {}, 0, -1,
                                         Mark::SaveOnly};
inline constexpr Field kSlotType{"slot.type", Scope::Slot, 0, 4, 9, 5, {}, 1, 31};
inline constexpr Field kSlotPartition{"slot.partition", Scope::Slot, 0, 4, 14, 4, kPartitionNumberTexts};
inline constexpr Field kSlotSupervisionPeriod{"slot.supervisionPeriod", Scope::Slot, 0, 4, 18, 2,
                                              kSupervisionTexts};
inline constexpr Field kSlotSupervisionOn{"slot.supervisionOn", Scope::Slot, 0, 4, 20, 1};
// Period and on/off as the one list of the "Общие" pages (key fobs have their own).
inline constexpr Field kSlotSupervision{.id = "slot.supervision",
                                        .scope = Scope::Slot,
                                        .offset = 0,
                                        .size = 4,
                                        .lo = 18,
                                        .width = 3,
                                        .texts = kDeviceSupervisionTexts,
                                        .codec = &kDeviceSupervision,
                                        .alias = true};
inline constexpr Field kSlotNotProgrammed{"slot.notProgrammed", Scope::Slot, 0, 4, 21, 1, {}, 0, -1,
                                          Mark::SaveOnly};
inline constexpr Field kSlotTypeFlags{
    .id = "slot.typeFlags", .scope = Scope::Slot, .offset = 4, .size = 1, .lo = 0, .width = 8, .alias = true};
// Bit 0 of typeFlags: a global device, for the types that may be global (4, 6, 9, 11, 13).
inline constexpr Field kSlotGlobal{
    .id = "slot.global",
    .scope = Scope::Slot,
    .offset = 4,
    .size = 1,
    .lo = 0,
    .width = 1,
    .types = TypeBit(4) | TypeBit(6) | TypeBit(9) | TypeBit(11) | TypeBit(13) | TypeBit(14)};
inline constexpr Field kSlotParamIndex{"slot.paramIndex", Scope::Slot, 8, 1, 0, 5};
// Radio byte +12: interval of control signals, frequency band, a fire detector's analogue values.
inline constexpr Field kSlotControlInterval{
    "slot.controlInterval", Scope::Slot, 12, 1, 2, 2, kIntervalTexts, 0, -1, Mark::RadioReprogram};
inline constexpr Field kSlotBand{"slot.band", Scope::Slot, 12, 1, 4, 2, {}, 0, -1, Mark::RadioReprogram};
inline constexpr Field kSlotAnalogue{.id = "kestra.analogue",
                                     .scope = Scope::Slot,
                                     .offset = 12,
                                     .size = 1,
                                     .lo = 6,
                                     .width = 1,
                                     .mark = Mark::RadioReprogram,
                                     .types = TypeBit(2)};
// The same bit 0 of typeFlags on a МОЛТ (type 3): the module is a fire input
// (bit 0 of its loop type).
inline constexpr Field kSlotFireInput{.id = "slot.fireInput",
                                      .scope = Scope::Slot,
                                      .offset = 4,
                                      .size = 1,
                                      .lo = 0,
                                      .width = 1,
                                      .types = TypeBit(3),
                                      .alias = true};
// A security detector's sensitivity (types 1 and 7), radio byte +12 bits 6-7.
inline constexpr Field kSlotSensitivity{.id = "slot.sensitivity",
                                        .scope = Scope::Slot,
                                        .offset = 12,
                                        .size = 1,
                                        .lo = 6,
                                        .width = 2,
                                        .mark = Mark::RadioReprogram,
                                        .types = TypeBit(1) | TypeBit(7),
                                        .alias = true};
// A ЖАРМ-Р (type 14): its inputs 2, 3, 4 are not used (their partitions do not count).
inline constexpr Field kUnitInput2Unused{.id = "slot.unitInput2Unused",
                                         .scope = Scope::Slot,
                                         .offset = 12,
                                         .size = 1,
                                         .lo = 7,
                                         .width = 1,
                                         .mark = Mark::RadioReprogram,
                                         .types = TypeBit(14)};
inline constexpr Field kUnitInput3Unused{.id = "slot.unitInput3Unused",
                                         .scope = Scope::Slot,
                                         .offset = 13,
                                         .size = 1,
                                         .lo = 0,
                                         .width = 1,
                                         .mark = Mark::RadioReprogram,
                                         .types = TypeBit(14)};
inline constexpr Field kUnitInput4Unused{.id = "slot.unitInput4Unused",
                                         .scope = Scope::Slot,
                                         .offset = 13,
                                         .size = 1,
                                         .lo = 1,
                                         .width = 1,
                                         .mark = Mark::RadioReprogram,
                                         .types = TypeBit(14)};
// Radio byte +14 bits 6-7: the antenna generation of the expander (bit 7: two antennas).
inline constexpr Field kSlotAntenna{"slot.antenna",      Scope::Slot, 14, 1, 6, 2, {}, 0, -1,
                                    Mark::RadioReprogram};

// A detector's bit in its radio bytes (+12..+14).
constexpr Field RadioBit(T id, int byte, int bit, std::uint32_t types, const Codec* codec = nullptr) {
  return Field{.id = id,
               .scope = Scope::Slot,
               .offset = static_cast<std::uint32_t>(byte),
               .size = 1,
               .lo = static_cast<std::uint8_t>(bit),
               .width = 1,
               .mark = Mark::RadioReprogram,
               .codec = codec,
               .types = types};
}
// Ломин-Р (type 1).
inline constexpr Field kLominIndicateAlarm = RadioBit("lomin.indicateAlarm", 12, 0, TypeBit(1));
inline constexpr Field kLominIndicateBattery = RadioBit("lomin.indicateBattery", 12, 1, TypeBit(1));
inline constexpr Field kLominSensitivity{.id = "lomin.sensitivity",
                                         .scope = Scope::Slot,
                                         .offset = 12,
                                         .size = 1,
                                         .lo = 6,
                                         .width = 2,
                                         .texts = kSensitivityTexts,
                                         .mark = Mark::RadioReprogram,
                                         .types = TypeBit(1)};
// Кестра-Р (type 2).
inline constexpr Field kKestraIndicateFire = RadioBit("kestra.indicateFire", 12, 0, TypeBit(2));
inline constexpr Field kKestraIndicateBattery = RadioBit("kestra.indicateBattery", 12, 1, TypeBit(2));
inline constexpr Field kKestraSmoke = RadioBit("kestra.smoke", 14, 0, TypeBit(2));
inline constexpr Field kKestraSensitivity{.id = "kestra.sensitivity",
                                          .scope = Scope::Slot,
                                          .offset = 13,
                                          .size = 1,
                                          .lo = 0,
                                          .width = 6,
                                          .texts = kSensitivityTexts,
                                          .mark = Mark::RadioReprogram,
                                          .codec = &kTripleSensitivity,
                                          .types = TypeBit(2)};
// Heat channel: 0 = not processed, 1..3 = "Максимальный", "Дифференциальный", "Макс.-Дифференц.".
inline constexpr Field kKestraHeat{.id = "kestra.heat",
                                   .scope = Scope::Slot,
                                   .offset = 14,
                                   .size = 1,
                                   .lo = 1,
                                   .width = 2,
                                   .texts = kHeatTexts,
                                   .mark = Mark::RadioReprogram,
                                   .types = TypeBit(2)};
inline constexpr Field kKestraTamperOff = RadioBit("kestra.tamperOff", 14, 5, TypeBit(2));
// МОЛТ (type 3).
inline constexpr Field kMoltIndicateAlarm = RadioBit("molt.indicateAlarm", 12, 0, TypeBit(3));
inline constexpr Field kMoltIndicateBattery = RadioBit("molt.indicateBattery", 12, 1, TypeBit(3));
inline constexpr Field kMoltLoopOff = RadioBit("molt.loopOff", 12, 6, TypeBit(3));
inline constexpr Field kMoltReedOff = RadioBit("molt.reedOff", 12, 7, TypeBit(3));
inline constexpr Field kMoltReedNormallyOpen = RadioBit("molt.reedNormallyOpen", 13, 0, TypeBit(3));
inline constexpr Field kMoltWallOff = RadioBit("molt.wallOff", 13, 1, TypeBit(3));
inline constexpr Field kMoltTamperOff = RadioBit("molt.tamperOff", 13, 2, TypeBit(3));
inline constexpr Field kMoltLoopType{.id = "molt.loopType",
                                     .scope = Scope::Slot,
                                     .offset = 4,
                                     .size = 1,
                                     .lo = 0,
                                     .width = 3,
                                     .texts = kLoopTypeTexts,
                                     .codec = &kLoopType,
                                     .types = TypeBit(3)};
inline constexpr Field kMoltFireAck{.id = "molt.fireAck",
                                    .scope = Scope::Slot,
                                    .offset = 4,
                                    .size = 1,
                                    .lo = 1,
                                    .width = 1,
                                    .types = TypeBit(3),
                                    .alias = true};
// КАЛД-Р (type 5).
inline constexpr Field kKaldIndicateFire = RadioBit("kald.indicateFire", 12, 0, TypeBit(5));
inline constexpr Field kKaldIndicateBattery = RadioBit("kald.indicateBattery", 12, 1, TypeBit(5));
// Вильда-Р (type 7).
inline constexpr Field kVildaIndicateBattery = RadioBit("vilda.indicateBattery", 12, 1, TypeBit(7));
inline constexpr Field kVildaSensitivity{.id = "vilda.sensitivity",
                                         .scope = Scope::Slot,
                                         .offset = 12,
                                         .size = 1,
                                         .lo = 6,
                                         .width = 2,
                                         .texts = kGlassSensitivityTexts,
                                         .mark = Mark::RadioReprogram,
                                         .types = TypeBit(7)};
inline constexpr Field kVildaShards = RadioBit("vilda.shards", 13, 0, TypeBit(7));
inline constexpr Field kVildaLoop = RadioBit("vilda.loop", 13, 1, TypeBit(7));
// "Контролировать датчик вскрытия": the stored bit means "not supervised".
inline constexpr Field kVildaTamper = RadioBit("vilda.tamper", 14, 5, TypeBit(7), &kInverted);

// --- Expander (2508 bytes) ---------------------------------------------------------
inline constexpr Field kAccessCode{.id = "expander.accessCode",
                                   .scope = Scope::Expander,
                                   .offset = 4,
                                   .size = 2,
                                   .lo = 0,
                                   .width = 16,
                                   .codec = &kCodeDigits,
                                   .secret = true};
inline constexpr Field kNewAccessCode{.id = "expander.newAccessCode",
                                      .scope = Scope::Expander,
                                      .offset = 8,
                                      .size = 2,
                                      .lo = 0,
                                      .width = 16,
                                      .codec = &kCodeDigits,
                                      .secret = true};
inline constexpr Field kCodeChangePending{
    "expander.codeChangePending", Scope::Expander, 12, 4, 0, 1, {}, 0, -1, Mark::SaveOnly};
inline constexpr Field kProgrammed{"expander.programmed", Scope::Expander, 12, 4, 1, 1, {}, 0, -1,
                                   Mark::SaveOnly};
inline constexpr Field kNotProgrammed{
    "expander.notProgrammed", Scope::Expander, 12, 4, 2, 1, {}, 0, -1, Mark::SaveOnly};
inline constexpr Field kTreeAddress{"expander.treeAddress", Scope::Expander, 2504, 4, 0, 10};
inline constexpr Field kPresent{"expander.present", Scope::Expander, 2504, 4, 10, 1};
inline constexpr Field kReportInterval{
    "expander.reportInterval", Scope::Expander, 2504, 4, 11, 2, kIntervalTexts};
inline constexpr Field kChildSupervision{
    "expander.childSupervision", Scope::Expander, 2504, 4, 13, 2, kSupervisionTexts};
inline constexpr Field kMainPowerSupervised{"expander.mainPowerSupervised", Scope::Expander, 2504, 4, 15, 1};
inline constexpr Field kBackupPowerSupervised{
    "expander.backupPowerSupervised", Scope::Expander, 2504, 4, 16, 1};
inline constexpr Field kArmingRefusedTampered{
    "expander.armingRefusedTampered", Scope::Expander, 2504, 4, 17, 1};
inline constexpr Field kArmingRefusedFaulty{"expander.armingRefusedFaulty", Scope::Expander, 2504, 4, 18, 1};
inline constexpr Field kModel{"expander.model", Scope::Expander, 2504, 4, 19, 2, kModelTexts};
// The expander's own events switch its relays Р1, Р2, Р3, СО, ЗО / the coordinator's.
inline constexpr Field kOwnRelayLinks{"expander.ownRelayLinks", Scope::Expander, 2504, 4, 21, 5};
inline constexpr Field kCoordinatorRelayLinks{
    "expander.coordinatorRelayLinks", Scope::Expander, 2504, 4, 26, 5};
// Bit n of the system's bypass words: expander n allows manual / forced address bypass.
inline constexpr Field kBypassManual{.id = "expander.bypassManual",
                                     .scope = Scope::System,
                                     .offset = 74312,
                                     .size = 2,
                                     .lo = 0,
                                     .width = 1,
                                     .expanderBits = 1};
inline constexpr Field kBypassForced{.id = "expander.bypassForced",
                                     .scope = Scope::System,
                                     .offset = 74310,
                                     .size = 2,
                                     .lo = 0,
                                     .width = 1,
                                     .expanderBits = 1};

// --- Local partition (8 bytes) -----------------------------------------------------
inline constexpr Field kPartitionOwnRelays{"partition.ownRelays", Scope::Partition, 0, 4, 0, 5};
inline constexpr Field kPartitionCoordinatorRelays{
    "partition.coordinatorRelays", Scope::Partition, 0, 4, 5, 5};
inline constexpr Field kPartitionLobby{"partition.lobby", Scope::Partition, 0, 4, 10, 16};
inline constexpr Field kPartitionGlobal{
    "partition.globalPartition", Scope::Partition, 0, 4, 26, 5, kGlobalPartitionTexts, 0, 16};
inline constexpr Field kArmingDelay{"partition.armingDelay", Scope::Partition, 4, 4, 0, 4, kDelayTexts};
inline constexpr Field kDisarmingDelay{"partition.disarmingDelay", Scope::Partition, 4, 4, 4, 4, kDelayTexts};
inline constexpr Field kFireAttentionOnOne{"partition.fireAttentionOnOne", Scope::Partition, 4, 4, 8, 1};
inline constexpr Field kDisarmResetsFire{"partition.disarmResetsFire", Scope::Partition, 4, 4, 9, 1};
// Automatic re-arming (per expander and partition, tables of the whole record).
inline constexpr Field kAutoRearm{.id = "partition.autoRearm",
                                  .scope = Scope::System,
                                  .offset = 74022,
                                  .size = 2,
                                  .lo = 0,
                                  .width = 1,
                                  .expanderStride = 2,
                                  .itemBits = 1,
                                  .items = 16};
inline constexpr Field kAutoRearmTime{.id = "partition.autoRearmTime",
                                      .scope = Scope::System,
                                      .offset = 74054,
                                      .size = 1,
                                      .lo = 0,
                                      .width = 8,
                                      .expanderStride = 16,
                                      .itemStride = 1,
                                      .items = 16};

// --- Relay (8 bytes) and the relay tables of the whole record ------------------------
inline constexpr Field kRelayEvents{"relay.events", Scope::Relay, 0, 4, 0, 6};
inline constexpr Field kRelayCoordinatorEvents{"relay.coordinatorEvents", Scope::Relay, 0, 4, 6, 6};
inline constexpr Field kRelayMode{"relay.mode", Scope::Relay, 0, 4, 12, 3, kRelayModeTexts};
inline constexpr Field kRelayDelay{"relay.delay", Scope::Relay, 4, 1, 0, 8};
inline constexpr Field kRelayTimeLimitOn{.id = "relay.timeLimitOn",
                                         .scope = Scope::System,
                                         .offset = 73958,
                                         .size = 1,
                                         .lo = 0,
                                         .width = 1,
                                         .expanderStride = 1,
                                         .itemBits = 1,
                                         .items = 5};
inline constexpr Field kRelayTimeLimit{.id = "relay.timeLimit",
                                       .scope = Scope::System,
                                       .offset = 88592,
                                       .size = 4,
                                       .lo = 0,
                                       .width = 2,
                                       .texts = kRelayLimitTexts,
                                       .expanderStride = 4,
                                       .itemBits = 2,
                                       .items = 5};
inline constexpr Field kRelayGroup{.id = "relay.group",
                                   .scope = Scope::System,
                                   .offset = 88656,
                                   .size = 4,
                                   .lo = 0,
                                   .width = 3,
                                   .texts = kGroupTexts,
                                   .expanderStride = 4,
                                   .itemBits = 4,
                                   .items = 5};

// --- User (8 bytes) ----------------------------------------------------------------
inline constexpr Field kUserCode{
    .id = "user.code", .scope = Scope::User, .offset = 0, .size = 2, .lo = 0, .width = 16, .secret = true};
inline constexpr Field kUserPartitions{"user.partitions", Scope::User, 2, 2, 0, 16};
inline constexpr Field kUserRegistered{"user.registered", Scope::User, 4, 4, 0, 1};

// --- System --------------------------------------------------------------------------
inline constexpr Field kFrequencyBand{"system.frequencyBand", Scope::System, 4, 4, 0, 2, {}, 0, -1,
                                      Mark::RadioReprogram};
inline constexpr Field kRadioChannel{"system.radioChannel", Scope::System, 4, 4, 2, 5, {}, 1, 14,
                                     Mark::RadioReprogram};
// The Пелмар-512 signal line (radioSettings bits 7..15).
inline constexpr Field kPanelLineSupport{"system.panelLineSupport", Scope::System, 4, 4, 7, 1};
inline constexpr Field kPanelBaseAddress{"system.panelBaseAddress", Scope::System, 4, 4, 8, 6};
inline constexpr Field kPanelAutonomous{"system.panelAutonomous", Scope::System, 4, 4, 14, 1};
inline constexpr Field kPanelResetWithoutCode{"system.panelResetWithoutCode", Scope::System, 4, 4, 15, 1};
// Ормис-2А/4А line-control mode: 0 off, 1..8 the line address.
inline constexpr Field kLineControlAddress{"system.lineControlAddress", Scope::System, 72, 4, 0, 4, {}, 0, 8};
inline constexpr Field kSaved{"system.saved", Scope::System, 72, 4, 5, 1, {}, 0, -1, Mark::SaveOnly};
inline constexpr Field kSystemCode{.id = "system.systemCode",
                                   .scope = Scope::System,
                                   .offset = 76,
                                   .size = 2,
                                   .lo = 0,
                                   .width = 16,
                                   .mark = Mark::RadioReprogram,
                                   .alias = true,
                                   .readOnly = true};
// The part of the system code a user may change, and the part that is only shown.
inline constexpr Field kSystemCodeHigh{"system.codeHigh",   Scope::System, 77, 1, 0, 8, {}, 0, -1,
                                       Mark::RadioReprogram};
inline constexpr Field kSystemCodeLow{.id = "system.codeLow",
                                      .scope = Scope::System,
                                      .offset = 76,
                                      .size = 1,
                                      .lo = 0,
                                      .width = 8,
                                      .readOnly = true};
// External interference: level 1..55 (255 = detection off) and duration in seconds.
inline constexpr Field kInterferenceLevel{
    "system.interferenceLevel", Scope::System, 40676, 1, 0, 8, {}, 1, 255};
inline constexpr Field kInterferenceDuration{
    "system.interferenceDuration", Scope::System, 40677, 1, 0, 8, {}, 1, 255};
inline constexpr Field kKeypadGlobalControl{"system.keypadGlobalControl", Scope::System, 74316, 4, 0, 1};
inline constexpr Field kIncreasedRange{"system.increasedRange", Scope::System, 74316, 4, 1, 1, {}, 0, -1,
                                       Mark::RadioReprogram};
// The coordinator's relays Р1..ЗО duplicated on every ЛОДМ expander.
inline constexpr Field kCoordinatorRelayDuplicate{
    "system.coordinatorRelayDuplicate", Scope::System, 88720, 1, 0, 5};
// Global partition g (item 0..15): its Пелмар-512 code and panel partition (255 = none).
inline constexpr Field kGlobalCode{.id = "global.code",
                                   .scope = Scope::System,
                                   .offset = 73974,
                                   .size = 2,
                                   .lo = 0,
                                   .width = 16,
                                   .codec = &kCodeDigits,
                                   .itemStride = 2,
                                   .items = 16,
                                   .secret = true};
inline constexpr Field kGlobalPanelPartition{.id = "global.panelPartition",
                                             .scope = Scope::System,
                                             .offset = 74006,
                                             .size = 1,
                                             .lo = 0,
                                             .width = 8,
                                             .min = 1,
                                             .max = 255,
                                             .itemStride = 1,
                                             .items = 16};
// Ормис-2А/4А map: line address a (item a - 1); 0xFF = unassigned, else expander << 4 | partition.
inline constexpr Field kOrmis2Entry{.id = "ormis2.entry",
                                    .scope = Scope::System,
                                    .offset = 8,
                                    .size = 1,
                                    .lo = 0,
                                    .width = 8,
                                    .itemStride = 1,
                                    .items = 64};
// Ормис-240 / Ормис-3 map entries (0..254) and the base address.
inline constexpr Field kOrmis240Entry{.id = "ormis240.entry",
                                      .scope = Scope::System,
                                      .offset = 40678,
                                      .size = 2,
                                      .lo = 0,
                                      .width = 16,
                                      .itemStride = 2,
                                      .items = 255};
inline constexpr Field kOrmis240BaseAddress{.id = "ormis240.baseAddress",
                                            .scope = Scope::System,
                                            .offset = 41188,
                                            .size = 2,
                                            .lo = 0,
                                            .width = 16,
                                            .min = 1,
                                            .max = 240,
                                            .codec = &kLineBaseAddress};

// --- Texts ---------------------------------------------------------------------------
inline constexpr TextField kPartitionName{"partition.name", 76816, 16, 256, 16, 16};
inline constexpr TextField kUserName{"user.name", 80912, 16, 480, 16, 30};

}  // namespace fields

// Every field above, for look-ups by id and for the table's own tests.
std::span<const Field* const> AllFields();
const Field* FindField(std::string_view id);
std::span<const TextField* const> AllTextFields();
const TextField* FindTextField(std::string_view id);

}  // namespace norvane
