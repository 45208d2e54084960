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
  System,      // the whole record
  Expander,    // one ExpanderConfig (2508 bytes)
  Slot,        // one DeviceSlot (16 bytes)
  Partition,   // one LocalPartition (8 bytes)
  ParamBlock,  // one 32-byte controlParams block
};

// What changing a field asks of the programming marks.
enum class Mark : std::uint8_t {
  Reprogram,       // the expander (or device) must be programmed again
  RadioReprogram,  // and the device's radio parameters sent again (radioPending)
  SaveOnly,        // only the file changes (texts, the marks themselves)
};

// Shown <-> raw values of a field whose shown value is not its raw value.
struct Codec {
  std::uint32_t (*toShown)(std::uint32_t raw);
  std::uint32_t (*toRaw)(std::uint32_t shown);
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

namespace fields {

inline constexpr std::array<std::string_view, 3> kModelTexts{"ЛОДМ", "ГАРТ", "ГАРТ-240"};

// --- Device slot (16 bytes) --------------------------------------------------------
inline constexpr Field kSlotAddress{"slot.address", Scope::Slot, 0, 4, 0, 6, {}, 0, -1, Mark::SaveOnly};
inline constexpr Field kSlotPresent{"slot.present", Scope::Slot, 0, 4, 6, 1};
inline constexpr Field kSlotStored{"slot.stored", Scope::Slot, 0, 4, 7, 1, {}, 0, -1, Mark::SaveOnly};
inline constexpr Field kSlotRadioPending{"slot.radioPending", Scope::Slot, 0, 4, 8, 1, {}, 0, -1,
                                         Mark::SaveOnly};
inline constexpr Field kSlotType{"slot.type", Scope::Slot, 0, 4, 9, 5, {}, 1, 31};
inline constexpr Field kSlotPartition{"slot.partition", Scope::Slot, 0, 4, 14, 4};
inline constexpr Field kSlotSupervisionPeriod{"slot.supervisionPeriod", Scope::Slot, 0, 4, 18, 2};
inline constexpr Field kSlotSupervisionOn{"slot.supervisionOn", Scope::Slot, 0, 4, 20, 1};
inline constexpr Field kSlotNotProgrammed{"slot.notProgrammed", Scope::Slot, 0, 4, 21, 1, {}, 0, -1,
                                          Mark::SaveOnly};
inline constexpr Field kSlotTypeFlags{"slot.typeFlags", Scope::Slot, 4, 1, 0, 8};
// Bit 0 of typeFlags: a global device, for the types that may be global (4, 6, 9, 11, 13).
inline constexpr Field kSlotGlobal{"slot.global", Scope::Slot, 4, 1, 0, 1};
inline constexpr Field kSlotParamIndex{"slot.paramIndex", Scope::Slot, 8, 1, 0, 5};
// Radio byte +12: interval of control signals, frequency band, a fire detector's analogue values.
inline constexpr Field kSlotControlInterval{"slot.controlInterval", Scope::Slot, 12, 1, 2, 2, {}, 0, -1,
                                            Mark::RadioReprogram};
inline constexpr Field kSlotBand{"slot.band", Scope::Slot, 12, 1, 4, 2, {}, 0, -1, Mark::RadioReprogram};
inline constexpr Field kSlotAnalogue{"slot.analogue",     Scope::Slot, 12, 1, 6, 1, {}, 0, -1,
                                     Mark::RadioReprogram};
// The same bit 0 of typeFlags on a МОЛТ (type 3): the module is a fire input.
inline constexpr Field kSlotFireInput{"slot.fireInput", Scope::Slot, 4, 1, 0, 1};
// A security detector's sensitivity (types 1 and 7), radio byte +12 bits 6-7.
inline constexpr Field kSlotSensitivity{"slot.sensitivity",  Scope::Slot, 12, 1, 6, 2, {}, 0, -1,
                                        Mark::RadioReprogram};
// A ЖАРМ-Р (type 14): its inputs 2, 3, 4 are not used (their partitions do not count).
inline constexpr Field kUnitInput2Unused{"slot.unitInput2Unused", Scope::Slot, 12, 1, 7, 1, {}, 0, -1,
                                         Mark::RadioReprogram};
inline constexpr Field kUnitInput3Unused{"slot.unitInput3Unused", Scope::Slot, 13, 1, 0, 1, {}, 0, -1,
                                         Mark::RadioReprogram};
inline constexpr Field kUnitInput4Unused{"slot.unitInput4Unused", Scope::Slot, 13, 1, 1, 1, {}, 0, -1,
                                         Mark::RadioReprogram};
// Radio byte +14 bits 6-7: the antenna generation of the expander (bit 7: two antennas).
inline constexpr Field kSlotAntenna{"slot.antenna",      Scope::Slot, 14, 1, 6, 2, {}, 0, -1,
                                    Mark::RadioReprogram};

// --- Expander (2508 bytes) ---------------------------------------------------------
inline constexpr Field kCodeChangePending{
    "expander.codeChangePending", Scope::Expander, 12, 4, 0, 1, {}, 0, -1, Mark::SaveOnly};
inline constexpr Field kProgrammed{"expander.programmed", Scope::Expander, 12, 4, 1, 1, {}, 0, -1,
                                   Mark::SaveOnly};
inline constexpr Field kNotProgrammed{
    "expander.notProgrammed", Scope::Expander, 12, 4, 2, 1, {}, 0, -1, Mark::SaveOnly};
inline constexpr Field kTreeAddress{"expander.treeAddress", Scope::Expander, 2504, 4, 0, 10};
inline constexpr Field kPresent{"expander.present", Scope::Expander, 2504, 4, 10, 1};
inline constexpr Field kReportInterval{"expander.reportInterval", Scope::Expander, 2504, 4, 11, 2};
inline constexpr Field kChildSupervision{"expander.childSupervision", Scope::Expander, 2504, 4, 13, 2};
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

// --- Local partition (8 bytes) -----------------------------------------------------
inline constexpr Field kPartitionOwnRelays{"partition.ownRelays", Scope::Partition, 0, 4, 0, 5};
inline constexpr Field kPartitionCoordinatorRelays{
    "partition.coordinatorRelays", Scope::Partition, 0, 4, 5, 5};
inline constexpr Field kPartitionLobby{"partition.lobby", Scope::Partition, 0, 4, 10, 16};
inline constexpr Field kPartitionGlobal{
    "partition.globalPartition", Scope::Partition, 0, 4, 26, 5, {}, 0, 16};
inline constexpr Field kArmingDelay{"partition.armingDelay", Scope::Partition, 4, 4, 0, 4};
inline constexpr Field kDisarmingDelay{"partition.disarmingDelay", Scope::Partition, 4, 4, 4, 4};
inline constexpr Field kFireOnFirstDetector{"partition.fireOnFirstDetector", Scope::Partition, 4, 4, 8, 1};
inline constexpr Field kDisarmResetsFire{"partition.disarmResetsFire", Scope::Partition, 4, 4, 9, 1};

// --- System --------------------------------------------------------------------------
inline constexpr Field kFrequencyBand{"system.frequencyBand", Scope::System, 4, 4, 0, 2, {}, 0, -1,
                                      Mark::RadioReprogram};
inline constexpr Field kRadioChannel{"system.radioChannel", Scope::System, 4, 4, 2, 5, {}, 0, -1,
                                     Mark::RadioReprogram};
inline constexpr Field kSaved{"system.saved", Scope::System, 72, 4, 5, 1, {}, 0, -1, Mark::SaveOnly};
inline constexpr Field kSystemCode{"system.systemCode", Scope::System, 76, 2, 0, 16, {}, 0, -1,
                                   Mark::RadioReprogram};
inline constexpr Field kKeypadGlobalControl{"system.keypadGlobalControl", Scope::System, 74316, 4, 0, 1};
inline constexpr Field kIncreasedRange{"system.increasedRange", Scope::System, 74316, 4, 1, 1, {}, 0, -1,
                                       Mark::RadioReprogram};

}  // namespace fields

// Every field above, for look-ups by id and for the table's own tests.
std::span<const Field* const> AllFields();
const Field* FindField(std::string_view id);

}  // namespace norvane
