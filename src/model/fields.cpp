/*
 * Reads and writes named configuration fields inside the bytes of a SystemConfig record. A Field
 * gives a scope, an offset, a word size of 1, 2 or 4 bytes and a bit range. ScopeBytes turns the
 * scope plus an expander or slot index and an item index into a byte span, Read and Write take out
 * or replace those bits in the word there, and ReadShown and WriteShown also pass the value
 * through the field's codec to convert between stored bits and the value the page shows. An index
 * out of range or a field that does not fit gives an empty span, so reads return 0 and writes
 * change nothing. Text runs (phone numbers and dotted addresses) are handled apart, and each kind
 * of field is found by id in its own registry table.
 */
#include "model/fields.h"

#include <algorithm>

#include "model/device_fields.h"
#include "model/system_config.h"
#include "model/system_device_fields.h"
#include "model/system_device_rules.h"
#include "model/system_model.h"
#include "model/text_format.h"

namespace norvane {
namespace {

// Sizes 1 and 2 read one byte or GetU16, and any other size falls to GetU32; Fits has already
// limited the size to 1, 2 or 4 before Read or Write get here.
std::uint32_t ReadWord(const std::uint8_t* p, int size) {
  switch (size) {
    case 1:
      return p[0];
    case 2:
      return GetU16(p);
    default:
      return GetU32(p);
  }
}

// Mirrors ReadWord, and the value is cut to the word size: 0x1234 written with size 1 stores 0x34.
void WriteWord(std::uint8_t* p, int size, std::uint32_t v) {
  switch (size) {
    case 1:
      p[0] = static_cast<std::uint8_t>(v);
      break;
    case 2:
      SetU16(p, static_cast<std::uint16_t>(v));
      break;
    default:
      SetU32(p, v);
      break;
  }
}

// Keeps every access inside the span. An empty span from a bad index fails for every field, and so
// does a word that runs past the end: offset 30 with size 4 in a 32-byte block needs 34 bytes and
// is refused.
bool Fits(std::size_t scopeSize, const Field& f) {
  return (f.size == 1 || f.size == 2 || f.size == 4) &&
         static_cast<std::size_t>(f.offset) + f.size <= scopeSize;
}

bool ValidExpander(int n) { return n >= 0 && n < kExpanderCount; }

// The registry FindField searches and AllFields returns, in this order; a Field not listed here
// cannot be found by its id. Each of the eight kSelvakRows entries contributes its three fields
// separately.
constexpr const Field* kAll[] = {
    &fields::kSlotAddress,
    &fields::kSlotPresent,
    &fields::kSlotStored,
    &fields::kSlotRadioPending,
    &fields::kSlotType,
    &fields::kSlotPartition,
    &fields::kSlotSupervisionPeriod,
    &fields::kSlotSupervisionOn,
    &fields::kSlotSupervision,
    &fields::kSlotNotProgrammed,
    &fields::kSlotTypeFlags,
    &fields::kSlotGlobal,
    &fields::kSlotParamIndex,
    &fields::kSlotControlInterval,
    &fields::kSlotBand,
    &fields::kSlotAnalogue,
    &fields::kSlotAntenna,
    &fields::kLominIndicateAlarm,
    &fields::kLominIndicateBattery,
    &fields::kLominSensitivity,
    &fields::kKestraIndicateFire,
    &fields::kKestraIndicateBattery,
    &fields::kKestraSmoke,
    &fields::kKestraSensitivity,
    &fields::kKestraHeat,
    &fields::kKestraTamperOff,
    &fields::kMoltIndicateAlarm,
    &fields::kMoltIndicateBattery,
    &fields::kMoltLoopOff,
    &fields::kMoltReedOff,
    &fields::kMoltReedNormallyOpen,
    &fields::kMoltWallOff,
    &fields::kMoltTamperOff,
    &fields::kMoltLoopType,
    &fields::kMoltFireAck,
    &fields::kKaldIndicateFire,
    &fields::kKaldIndicateBattery,
    &fields::kVildaIndicateBattery,
    &fields::kVildaSensitivity,
    &fields::kVildaShards,
    &fields::kVildaLoop,
    &fields::kVildaTamper,
    &fields::kAccessCode,
    &fields::kNewAccessCode,
    &fields::kSlotFireInput,
    &fields::kSlotSensitivity,
    &fields::kUnitInput2Unused,
    &fields::kUnitInput3Unused,
    &fields::kUnitInput4Unused,
    &fields::kCodeChangePending,
    &fields::kProgrammed,
    &fields::kNotProgrammed,
    &fields::kTreeAddress,
    &fields::kPresent,
    &fields::kReportInterval,
    &fields::kChildSupervision,
    &fields::kMainPowerSupervised,
    &fields::kBackupPowerSupervised,
    &fields::kArmingRefusedTampered,
    &fields::kArmingRefusedFaulty,
    &fields::kModel,
    &fields::kOwnRelayLinks,
    &fields::kCoordinatorRelayLinks,
    &fields::kBypassManual,
    &fields::kBypassForced,
    &fields::kPartitionOwnRelays,
    &fields::kPartitionCoordinatorRelays,
    &fields::kPartitionLobby,
    &fields::kPartitionGlobal,
    &fields::kArmingDelay,
    &fields::kDisarmingDelay,
    &fields::kFireAttentionOnOne,
    &fields::kDisarmResetsFire,
    &fields::kAutoRearm,
    &fields::kAutoRearmTime,
    &fields::kRelayEvents,
    &fields::kRelayCoordinatorEvents,
    &fields::kRelayMode,
    &fields::kRelayDelay,
    &fields::kRelayTimeLimitOn,
    &fields::kRelayTimeLimit,
    &fields::kRelayGroup,
    &fields::kUserCode,
    &fields::kUserPartitions,
    &fields::kUserRegistered,
    &fields::kFrequencyBand,
    &fields::kRadioChannel,
    &fields::kPanelLineSupport,
    &fields::kPanelBaseAddress,
    &fields::kPanelAutonomous,
    &fields::kPanelResetWithoutCode,
    &fields::kLineControlAddress,
    &fields::kSaved,
    &fields::kSystemCode,
    &fields::kSystemCodeHigh,
    &fields::kSystemCodeLow,
    &fields::kInterferenceLevel,
    &fields::kInterferenceDuration,
    &fields::kKeypadGlobalControl,
    &fields::kIncreasedRange,
    &fields::kCoordinatorRelayDuplicate,
    &fields::kGlobalCode,
    &fields::kGlobalPanelPartition,
    &fields::kOrmis2Entry,
    &fields::kOrmis240Entry,
    &fields::kOrmis240BaseAddress,
    // The acting child devices (model/device_fields.h).
    &fields::kActorEvents,
    &fields::kActorExpanderFlag,
    &fields::kActorGroup,
    &fields::kFastInterval,
    &fields::kActorLimitOn,
    &fields::kActorLimitValue,
    &fields::kActorDelay,
    &fields::kActorLimit,
    &fields::kLurkIndicateFault,
    &fields::kLurkIndicateBattery,
    &fields::kLurkFaultInputOff,
    &fields::kLurkPowerOff,
    &fields::kLurkWallOff,
    &fields::kLurkMode,
    &fields::kLurkBlockOnFault,
    &fields::kLurk2IndicateBattery,
    &fields::kLurk2FaultInputOff,
    &fields::kLurk2LineCheck,
    &fields::kLurk2OutputOn,
    &fields::kLurk2Voltage,
    &fields::kLurk2Mode,
    &fields::kLurk2BlockOnFault,
    &fields::kLurk2VoltageForm,
    &fields::kGulenIndicateBattery,
    &fields::kGulenTamperOff,
    &fields::kGulenTone,
    &fields::kDorinIndicateBattery,
    &fields::kDorinWallOff,
    &fields::kDorinNoChime,
    &fields::kDorinAttenuation,
    &fields::kDorinPreamp,
    &fields::kDorinRelay,
    &fields::kDorinRepeats,
    &fields::kDorinLimit,
    &fields::kActorPartitions,
    &fields::kVoiceMessage,
    &fields::kVoiceDelay,
    // Key fobs and keypads.
    &fields::kFobInterval,
    &fields::kFobSupervisionList,
    &fields::kFobLockUsed,
    &fields::kFobStarFree,
    &fields::kFobAutoLock,
    &fields::kFobLockCombo,
    &fields::kFobSoundOn,
    &fields::kFobBatteryCheck,
    &fields::kFobGlobalRequest,
    &fields::kSlotSupervision4,
    &fields::kValkIndicationScope,
    &fields::kValkIndicationHalf,
    &fields::kValkSoundOn,
    &fields::kValkBacklightOn,
    &fields::kValkAlarmLimit,
    &fields::kValkTamperOff,
    &fields::kPressActionEven,
    &fields::kPressActionOdd,
    &fields::kPressData0,
    &fields::kPressData1,
    &fields::kFobAutoRequestLow,
    &fields::kFobAutoRequestHigh,
    // ЖАРМ-Р.
    &fields::kZharmHalf,
    &fields::kZharmTamperOrFault,
    &fields::kZharmIndication,
    &fields::kZharmBvi,
    &fields::kZharmLoop1Off,
    &fields::kZharmMode,
    &fields::kZharmTamperOff,
    &fields::kZharmMainPowerOn,
    &fields::kZharmBackupPowerOn,
    &fields::kZharmFireReset,
    &fields::kZharmPartitions,
    &fields::kZharmDelay,
    &fields::kZharmLoopPartition,
    &fields::kZharmLoopKind,
    &fields::kZharmKeyGroup,
    &fields::kZharmRegistered,
    &fields::kDialerPulse,
    &fields::kDialerPulseRatio,
    &fields::kDialerAnswerDetection,
    &fields::kDialerBusyDetection,
    &fields::kDialerPause,
    &fields::kDialerLineCheck,
    &fields::kDialerProtocol,
    &fields::kDialerInformation,
    &fields::kDialerCycles,
    &fields::kDialerTestPeriod,
    &fields::kDialerObjectAddress,
    &fields::kDialerEvents,
    &fields::kSelvakObjectAddress,
    &fields::kSelvakTestPeriod,
    &fields::kSelvakPowerDelay,
    &fields::kSelvakArmingPartitions,
    &fields::kSelvakMainsSupervision,
    &fields::kSelvakBatterySupervision,
    &fields::kSelvakRelayOutput,
    &fields::kSelvakSendDateTime,
    &fields::kSelvakStartCodeF1,
    &fields::kSelvakStartCodeF2,
    &fields::kSelvakRows[0].repeat,
    &fields::kSelvakRows[0].f1,
    &fields::kSelvakRows[0].f2,
    &fields::kSelvakRows[1].repeat,
    &fields::kSelvakRows[1].f1,
    &fields::kSelvakRows[1].f2,
    &fields::kSelvakRows[2].repeat,
    &fields::kSelvakRows[2].f1,
    &fields::kSelvakRows[2].f2,
    &fields::kSelvakRows[3].repeat,
    &fields::kSelvakRows[3].f1,
    &fields::kSelvakRows[3].f2,
    &fields::kSelvakRows[4].repeat,
    &fields::kSelvakRows[4].f1,
    &fields::kSelvakRows[4].f2,
    &fields::kSelvakRows[5].repeat,
    &fields::kSelvakRows[5].f1,
    &fields::kSelvakRows[5].f2,
    &fields::kSelvakRows[6].repeat,
    &fields::kSelvakRows[6].f1,
    &fields::kSelvakRows[6].f2,
    &fields::kSelvakRows[7].repeat,
    &fields::kSelvakRows[7].f1,
    &fields::kSelvakRows[7].f2,
    &fields::kGsmObjectAddress,
    &fields::kGsmDeliveryTime,
    &fields::kGsmSmsFormat,
    &fields::kGsmSmsLanguage,
    &fields::kGsmSmsPartitions,
    &fields::kGsmBalanceThreshold,
    &fields::kGsmEvents,
    &fields::kGsmSimPin,
    &fields::kGsmTestOffHook,
    &fields::kGsmTestConnection,
    &fields::kGsmTestHour,
    &fields::kGsmTestDays,
    &fields::kPhonePartitions,
    &fields::kPhoneSmsEvents,
    &fields::kPhoneRelayIncoming,
    &fields::kPhoneDuplicateByCalls,
    &fields::kPhoneMethod,
    &fields::kPhoneTestSignals,
    &fields::kPhoneAction,
    &fields::kPhoneExpander,
    &fields::kPhonePermissions,
    &fields::kPhoneLocal,
    &fields::kPhoneOperand,
    &fields::kKverPort,
    &fields::kKverObjectAddress,
    &fields::kKverEthernetTest,
    &fields::kKverGsmTest,
};

// The text fields FindTextField searches; they are placed by TextBytes rather than through a scope
// span.
constexpr const TextField* kAllTexts[] = {&fields::kPartitionName, &fields::kUserName, &fields::kPhoneName};

// The 18 runs FindRunField searches; each one's kind decides whether ReadRun and WriteRun treat
// its bytes as a packed phone number or as four address octets.
constexpr const RunField* kAllRuns[] = {
    &fields::kDialerPhone1,   &fields::kDialerPhone2,      &fields::kDialerPhone3, &fields::kDialerPhone4,
    &fields::kGsmPhone1,      &fields::kGsmPhone2,         &fields::kGsmPhone3,    &fields::kGsmPhone4,
    &fields::kGsmSmsCentre,   &fields::kGsmBalanceRequest, &fields::kPhoneNumber,  &fields::kKverAddress,
    &fields::kKverSubnetMask, &fields::kKverGateway,       &fields::kKverPhone1,   &fields::kKverPhone2,
    &fields::kKverPhone3,     &fields::kKverPhone4};

}  // namespace

namespace fields {
namespace {
// Exchanges the two low bytes and drops anything above them: 0x1234 becomes 0x3412. SwapToRaw
// applies the same swap, so the codec is its own inverse and kCodeDigits and kBigEndian16 share
// it.
std::uint32_t Swap16(std::uint32_t v) { return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }
std::uint32_t SwapToRaw(std::uint32_t shown, std::uint32_t) { return Swap16(shown); }
// Bits 18-19 period, bit 20 on: shown 0..3 with supervision on, 4 = "выкл.".
std::uint32_t SupervisionShown(std::uint32_t raw) { return (raw & 4) ? (raw & 3) : 4; }
// Shown 0..3 sets the on bit (4) with the period in the low bits, so 2 stores 6 and reads back 2;
// shown 4 or more stores 3, whose missing on bit reads back as 4.
std::uint32_t SupervisionRaw(std::uint32_t shown, std::uint32_t) {
  return shown >= 4 ? 3 : (4 | (shown & 3));
}
// The sensitivity is read from bits 0-1 and written to bits 0-1, 2-3 and 4-5.
std::uint32_t TripleShown(std::uint32_t raw) { return raw & 3; }
// Writes the same two bits three times: shown 2 gives 2 | 8 | 32 = 42, and only bits 0-1 are read
// back, so it shows 2.
std::uint32_t TripleRaw(std::uint32_t shown, std::uint32_t) {
  const std::uint32_t v = shown & 3;
  return v | (v << 2) | (v << 4);
}
// Loop type index bit 0 in typeFlags bit 0, index bit 1 in bit 2; bit 1 (fire
// acknowledgement) is kept.
std::uint32_t LoopShown(std::uint32_t raw) { return (raw & 1) | ((raw >> 1) & 2); }
// The old bit 1 survives: old raw 3 with shown 2 gives 2 | 0 | 4 = 6, and LoopShown(6) = 0 | 2 =
// 2.
std::uint32_t LoopRaw(std::uint32_t shown, std::uint32_t oldRaw) {
  return (oldRaw & 2) | (shown & 1) | ((shown & 2) << 1);
}
// Actuators: +13 bit 5 (raw bit 0) switches the limit on, +14 bits 4-5 (raw
// bits 7-8) hold it and are kept while it is off.
std::uint32_t ActuatorLimitShown(std::uint32_t raw) { return (raw & 1) ? 1 + ((raw >> 7) & 3) : 0; }
// Shown 0 only clears the on bit, so the stored limit in bits 7-8 comes back if the limit is
// switched on again without a new value. Shown 3 clears bits 0, 7 and 8, then sets bit 0 and 2 <<
// 7, giving 0x101, which reads back as 1 + 2 = 3. Shown values above 4 wrap: 5 stores 0 in bits
// 7-8 and reads back 1.
std::uint32_t ActuatorLimitRaw(std::uint32_t shown, std::uint32_t oldRaw) {
  if (shown == 0) return oldRaw & ~1u;
  return (oldRaw & ~(1u | (3u << 7))) | 1u | (((shown - 1) & 3) << 7);
}
// Voice annunciator: as above, plus +14 bits 2-3 (raw bits 5-6) counting the
// repetitions of "4 раза", "2 раза", "1 раз".
std::uint32_t VoiceLimitShown(std::uint32_t raw) {
  // With the on bit set the shown value is 1..4 from bits 7-8, as for the actuators.
  if (raw & 1) return 1 + ((raw >> 7) & 3);
  // Otherwise the repetition bits map 1, 2, 3 to shown 7, 6, 5, and 0 to shown 0.
  const std::uint32_t times = (raw >> 5) & 3;
  return times ? 8 - times : 0;
}
// keep clears the on bit, the repetition bits 5-6 and the limit bits 7-8; each branch below adds
// back only what its shown value needs.
std::uint32_t VoiceLimitRaw(std::uint32_t shown, std::uint32_t oldRaw) {
  const std::uint32_t keep = oldRaw & ~(1u | (3u << 5) | (3u << 7));
  // Off clears the repetitions but restores the old limit bits, as the actuator codec does.
  if (shown == 0) return keep | (oldRaw & (3u << 7));
  // 1..4 sets the on bit and the limit, leaving the repetition bits cleared, so a voice limit and
  // repetitions never both stay set.
  if (shown <= 4) return keep | 1u | ((shown - 1) << 7);
  // 5..7 stores 8 minus the value in bits 5-6: 5 gives 3, 6 gives 2, 7 gives 1. Values above 7 are
  // clamped to 7 and store 1.
  return keep | (((8 - std::min<std::uint32_t>(shown, 7)) & 3) << 5);
}
// Key fob: the list index is the period; "выкл." (3) also clears supervisionOn.
std::uint32_t FobSupervisionShown(std::uint32_t raw) { return raw & 3; }
// Shown 0..2 adds the on bit, so 1 stores 5; shown 3 stores 3 without it. Only the low two bits
// are shown, so raw 3 reads back as 3.
std::uint32_t FobSupervisionRaw(std::uint32_t shown, std::uint32_t) {
  return (shown & 3) | ((shown & 3) != 3 ? 4u : 0u);
}
// A stored 1 shows as 0 and a stored 0 shows as 1; only bit 0 is used.
std::uint32_t InvertShown(std::uint32_t raw) { return (raw & 1) ^ 1; }
std::uint32_t InvertRaw(std::uint32_t shown, std::uint32_t) { return (shown & 1) ^ 1; }
// Only the low byte is read before the modulo: raw 0x1F5 has low byte 245, which shows as 4. Both
// directions keep the value in 0..240.
std::uint32_t BaseShown(std::uint32_t raw) { return (raw & 0xFF) % 241; }
std::uint32_t BaseRaw(std::uint32_t shown, std::uint32_t) { return shown % 241; }
}  // namespace

// Each Codec pairs a shown-from-raw function with a raw-from-shown function that also gets the old
// raw value, so a codec can keep bits it does not own (LoopRaw, ActuatorLimitRaw, VoiceLimitRaw).
const Codec kCodeDigits{Swap16, SwapToRaw};
const Codec kDeviceSupervision{SupervisionShown, SupervisionRaw};
const Codec kTripleSensitivity{TripleShown, TripleRaw};
const Codec kLoopType{LoopShown, LoopRaw};
const Codec kInverted{InvertShown, InvertRaw};
const Codec kLineBaseAddress{BaseShown, BaseRaw};
const Codec kActuatorLimit{ActuatorLimitShown, ActuatorLimitRaw};
const Codec kVoiceLimit{VoiceLimitShown, VoiceLimitRaw};
const Codec kFobSupervision{FobSupervisionShown, FobSupervisionRaw};

namespace {
std::uint32_t Bit0(std::uint32_t raw) { return raw & 1; }
std::uint32_t Bit0Raw(std::uint32_t shown, std::uint32_t) { return shown & 1; }
std::uint32_t Bits01(std::uint32_t raw) { return raw & 3; }
std::uint32_t Bits01Raw(std::uint32_t shown, std::uint32_t) { return shown & 3; }
std::uint32_t Bits012(std::uint32_t raw) { return raw & 7; }
std::uint32_t Bits012Raw(std::uint32_t shown, std::uint32_t) { return shown & 7; }
// Reads bit 1 alone but writes both bits: any nonzero shown value stores 3, zero stores 0.
std::uint32_t PairShown(std::uint32_t raw) { return (raw >> 1) & 1; }
std::uint32_t PairRaw(std::uint32_t shown, std::uint32_t) { return shown ? 3 : 0; }
// Raw 0 and raw 1 both show as 0; writing shown 0 stores 1, so a raw 0 is never written back.
std::uint32_t OneBasedShown(std::uint32_t raw) { return raw == 0 ? 0 : raw - 1; }
std::uint32_t OneBasedRaw(std::uint32_t shown, std::uint32_t) { return shown + 1; }
// Both directions reduce modulo 24: a typed 25 is stored as 1.
std::uint32_t HourShown(std::uint32_t raw) { return raw % 24; }
std::uint32_t HourRaw(std::uint32_t shown, std::uint32_t) { return shown % 24; }
// The shown value is whatever NearestEntry gives for the stored raw value against the table, so a
// raw value missing from the table still shows one of its entries.
std::uint32_t EntryOf(std::uint32_t raw, std::span<const int> entries) {
  return static_cast<std::uint32_t>(NearestEntry(static_cast<int>(raw), entries));
}
// The shown value picks a table entry and is clamped to the last one: shown 99 on a four-entry
// table stores entries[3].
std::uint32_t MinutesOf(std::uint32_t shown, std::span<const int> entries) {
  return static_cast<std::uint32_t>(entries[std::min<std::size_t>(shown, entries.size() - 1)]);
}
// The test-period and power-delay codecs store the table value in the record and show its place in
// kSelvakTestMinutes or kSelvakPowerDelayMinutes.
std::uint32_t TestShown(std::uint32_t raw) { return EntryOf(raw, kSelvakTestMinutes); }
std::uint32_t TestRaw(std::uint32_t shown, std::uint32_t) { return MinutesOf(shown, kSelvakTestMinutes); }
std::uint32_t DelayShown(std::uint32_t raw) { return EntryOf(raw, kSelvakPowerDelayMinutes); }
std::uint32_t DelayRaw(std::uint32_t shown, std::uint32_t) {
  return MinutesOf(shown, kSelvakPowerDelayMinutes);
}
}  // namespace

const Codec kBigEndian16{Swap16, SwapToRaw};
const Codec kLowBitOnly{Bit0, Bit0Raw};
const Codec kLowTwoBits{Bits01, Bits01Raw};
const Codec kLowThreeBits{Bits012, Bits012Raw};
const Codec kPairedBits{PairShown, PairRaw};
const Codec kOneBased{OneBasedShown, OneBasedRaw};
const Codec kHourOfDay{HourShown, HourRaw};
const Codec kSelvakMinutes{TestShown, TestRaw};
const Codec kSelvakDelay{DelayShown, DelayRaw};
}  // namespace fields

// Number of indices a field has in its scope: fixed counts for slots, partitions, parameter
// blocks, relays, users and GSM phones, the field's own items for System and Expander scope, and 0
// for a system device.
int ItemCount(const Field& f) {
  switch (f.scope) {
    case Scope::Slot:
      return kSlotsPerExpander;
    case Scope::Partition:
      return kLocalPartitions;
    case Scope::ParamBlock:
      return kControlBlocks;
    case Scope::Relay:
      return kRelays;
    case Scope::User:
      return kUsers;
    case Scope::SystemDevice:
      return 0;
    case Scope::GsmPhone:
      return kGsmPhones;
    case Scope::System:
    case Scope::Expander:
      return f.items;
  }
  // Reached only for a Scope value outside the listed cases.
  return 0;
}

// Takes f.width bits starting at bit f.lo from the word at f.offset of the span; a field that does
// not fit reads as 0.
std::uint32_t Read(std::span<const std::uint8_t> scope, const Field& f) {
  if (!Fits(scope.size(), f)) return 0;
  return GetBits(ReadWord(scope.data() + f.offset, f.size), f.lo, f.width);
}

// Read-modify-write of the whole word, so only the field's bits change and the other bits sharing
// that word keep their values.
void Write(std::span<std::uint8_t> scope, const Field& f, std::uint32_t value) {
  if (!Fits(scope.size(), f)) return;
  std::uint8_t* p = scope.data() + f.offset;
  WriteWord(p, f.size, SetBits(ReadWord(p, f.size), f.lo, f.width, value));
}

// The whole record as one span; System-scope fields are placed in it by their own offsets.
std::span<std::uint8_t> SystemBytes(SystemConfig& sys) { return {sys.bytes(), sizeof(SystemConfig)}; }
std::span<const std::uint8_t> SystemBytes(const SystemConfig& sys) {
  return {sys.bytes(), sizeof(SystemConfig)};
}

// An invalid expander yields an empty span, which makes every later Read return 0 and every Write
// do nothing.
std::span<std::uint8_t> ExpanderBytes(SystemConfig& sys, int n) {
  if (!ValidExpander(n)) return {};
  return {reinterpret_cast<std::uint8_t*>(&sys.expander(n)), sizeof(ExpanderConfig)};
}
std::span<const std::uint8_t> ExpanderBytes(const SystemConfig& sys, int n) {
  if (!ValidExpander(n)) return {};
  return {reinterpret_cast<const std::uint8_t*>(&sys.expander(n)), sizeof(ExpanderConfig)};
}

// Valid addresses are 0 to kSlotsPerExpander - 1 on a valid expander; anything else gives an empty
// span.
std::span<std::uint8_t> SlotBytes(SystemConfig& sys, int n, int address) {
  if (!ValidExpander(n) || address < 0 || address >= kSlotsPerExpander) return {};
  return {reinterpret_cast<std::uint8_t*>(&sys.slot(n, address)), sizeof(DeviceSlot)};
}
std::span<const std::uint8_t> SlotBytes(const SystemConfig& sys, int n, int address) {
  if (!ValidExpander(n) || address < 0 || address >= kSlotsPerExpander) return {};
  return {reinterpret_cast<const std::uint8_t*>(&sys.slot(n, address)), sizeof(DeviceSlot)};
}

std::span<std::uint8_t> PartitionBytes(SystemConfig& sys, int n, int p) {
  if (!ValidExpander(n) || p < 0 || p >= kLocalPartitions) return {};
  return {reinterpret_cast<std::uint8_t*>(&sys.expander(n).localPartitions[p]), sizeof(LocalPartition)};
}
std::span<const std::uint8_t> PartitionBytes(const SystemConfig& sys, int n, int p) {
  if (!ValidExpander(n) || p < 0 || p >= kLocalPartitions) return {};
  return {reinterpret_cast<const std::uint8_t*>(&sys.expander(n).localPartitions[p]), sizeof(LocalPartition)};
}

std::span<std::uint8_t> RelayBytes(SystemConfig& sys, int n, int r) {
  if (!ValidExpander(n) || r < 0 || r >= kRelays) return {};
  return {reinterpret_cast<std::uint8_t*>(&sys.expander(n).relays[r]), sizeof(Relay)};
}
std::span<std::uint8_t> UserBytes(SystemConfig& sys, int n, int u) {
  if (!ValidExpander(n) || u < 0 || u >= kUsers) return {};
  return {reinterpret_cast<std::uint8_t*>(&sys.expander(n).users[u]), sizeof(User)};
}
// The span covers the 32 bytes of controlParams[k] for control block k.
std::span<std::uint8_t> BlockBytes(SystemConfig& sys, int n, int k) {
  if (!ValidExpander(n) || k < 0 || k >= kControlBlocks) return {};
  return {sys.expander(n).controlParams[k], 32};
}

// What n and item mean depends on the scope: for SystemDevice n is the system-device slot, and for
// GsmPhone n is that slot and item the phone record.
std::span<std::uint8_t> ScopeBytes(SystemConfig& sys, Scope scope, int n, int item) {
  switch (scope) {
    case Scope::System:
      return SystemBytes(sys);
    case Scope::Expander:
      return ExpanderBytes(sys, n);
    case Scope::Slot:
      return SlotBytes(sys, n, item);
    case Scope::Partition:
      return PartitionBytes(sys, n, item);
    case Scope::ParamBlock:
      return BlockBytes(sys, n, item);
    case Scope::Relay:
      return RelayBytes(sys, n, item);
    case Scope::User:
      return UserBytes(sys, n, item);
    case Scope::SystemDevice:
      return SystemDeviceBytes(sys, n);
    case Scope::GsmPhone:
      return GsmPhoneBytes(sys, n, item);
  }
  // Reached only for a Scope value outside the listed cases.
  return {};
}
// Reuses the mutable overload by casting away const and hands back a read-only span.
std::span<const std::uint8_t> ScopeBytes(const SystemConfig& sys, Scope scope, int n, int item) {
  return ScopeBytes(const_cast<SystemConfig&>(sys), scope, n, item);
}

namespace {
// Only System-scope fields are checked here: their per-expander and per-item strides or bits place
// the entry inside the whole record, so n and item must be in range first. Other scopes rely on
// the byte helpers returning empty spans.
bool ValidEntry(const Field& f, int n, int item) {
  if (f.scope != Scope::System) return true;
  if ((f.expanderStride || f.expanderBits) && !ValidExpander(n)) return false;
  if ((f.itemStride || f.itemBits) && (item < 0 || item >= f.items)) return false;
  return true;
}
}  // namespace

// Reads the stored bits first and then converts them through the field's codec.
std::uint32_t ReadShown(std::span<const std::uint8_t> scope, const Field& f) {
  return ToShown(f, Read(scope, f));
}
// The current raw value is passed as the old raw value, so codecs such as LoopRaw can keep bits
// they do not own.
void WriteShown(std::span<std::uint8_t> scope, const Field& f, std::uint32_t shown) {
  Write(scope, f, ToRaw(f, shown, Read(scope, f)));
}

// Located gives the field moved to expander n and item; an entry out of range reads as 0 and is
// never placed.
std::uint32_t ReadShown(const SystemConfig& sys, const Field& f, int n, int item) {
  if (!ValidEntry(f, n, item)) return 0;
  return ReadShown(ScopeBytes(sys, f.scope, n, item), Located(f, n, item));
}
// An entry out of range is skipped, so nothing in the record changes.
void WriteShown(SystemConfig& sys, const Field& f, int n, int item, std::uint32_t shown) {
  if (!ValidEntry(f, n, item)) return;
  WriteShown(ScopeBytes(sys, f.scope, n, item), Located(f, n, item), shown);
}

std::span<const Field* const> AllFields() { return kAll; }
std::span<const TextField* const> AllTextFields() { return kAllTexts; }

// The pointer is counted from the record start: offset 100, expanderStride 200, itemStride 16, n 2
// and i 3 give byte 100 + 400 + 48 = 548.
std::uint8_t* TextBytes(SystemConfig& sys, const TextField& t, int n, int i) {
  return sys.bytes() + t.offset + n * t.expanderStride + i * t.itemStride;
}
const std::uint8_t* TextBytes(const SystemConfig& sys, const TextField& t, int n, int i) {
  return TextBytes(const_cast<SystemConfig&>(sys), t, n, i);
}
// Linear search by id; nullptr when no text field has it.
const TextField* FindTextField(std::string_view id) {
  for (const TextField* t : kAllTexts)
    if (t->id == id) return t;
  return nullptr;
}

// An unoccupied or out-of-range slot gives an empty span. The device's 64-byte blocks start at
// firstBlock, and the count is clipped at kSystemDeviceBlocks: first two blocks before the end
// with blockCount 5 gives 2 blocks, 128 bytes. A first block at or past the end gives an empty
// span.
std::span<std::uint8_t> SystemDeviceBytes(SystemConfig& sys, int s) {
  if (s < 0 || s >= kSystemDeviceSlots || !sys.systemDevices[s].occupied()) return {};
  const int first = sys.systemDevices[s].firstBlock();
  const int count = std::min(sys.systemDevices[s].blockCount(), kSystemDeviceBlocks - first);
  if (count <= 0) return {};
  return {sys.systemDeviceBlocks[first], static_cast<std::size_t>(64 * count)};
}
std::span<const std::uint8_t> SystemDeviceBytes(const SystemConfig& sys, int s) {
  return SystemDeviceBytes(const_cast<SystemConfig&>(sys), s);
}
// Record u is 16 bytes at kGsmPhoneRecords + 16 * u within the device's blocks, so u = 2 starts 32
// bytes after the first record; a bad u or blocks too short for the record give an empty span.
std::span<std::uint8_t> GsmPhoneBytes(SystemConfig& sys, int s, int u) {
  const std::span<std::uint8_t> blocks = SystemDeviceBytes(sys, s);
  const std::size_t at = static_cast<std::size_t>(kGsmPhoneRecords + 16 * u);
  if (u < 0 || u >= kGsmPhones || blocks.size() < at + 16) return {};
  return blocks.subspan(at, 16);
}

std::string ReadRun(std::span<const std::uint8_t> scope, const RunField& f) {
  if (static_cast<std::size_t>(f.offset) + f.bytes > scope.size()) return {};
  const std::uint8_t* p = scope.data() + f.offset;
  if (f.kind == RunKind::Phone) return UnpackPhone(p, f.bytes);
  return Printf("%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
}

// False when the run does not fit; a phone run is packed and always reported as written.
bool WriteRun(std::span<std::uint8_t> scope, const RunField& f, std::string_view utf8) {
  if (static_cast<std::size_t>(f.offset) + f.bytes > scope.size()) return false;
  std::uint8_t* p = scope.data() + f.offset;
  if (f.kind == RunKind::Phone) {
    PackPhone(utf8, p, f.bytes);
    return true;
  }
  // The address is parsed into a local array and copied only after the whole text passes, so a
  // failed parse leaves the record's bytes unchanged.
  std::uint8_t octets[4] = {};
  int k = 0;
  std::size_t i = 0;
  for (; k < 4; ++k) {
    unsigned value = 0;
    std::size_t digits = 0;
    // The loop may take a fourth digit so that "1234" counts 4 digits and is refused just below,
    // instead of leaving a digit that would fail later as a missing dot.
    while (i < utf8.size() && utf8[i] >= '0' && utf8[i] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(utf8[i++] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    octets[k] = static_cast<std::uint8_t>(value);
    if (k < 3) {
      if (i >= utf8.size() || utf8[i] != '.') return false;
      ++i;
    }
  }
  if (i != utf8.size()) return false;
  std::copy(std::begin(octets), std::end(octets), p);
  return true;
}

std::span<const RunField* const> AllRunFields() { return kAllRuns; }
// Linear search by id; nullptr when no run has it.
const RunField* FindRunField(std::string_view id) {
  for (const RunField* r : kAllRuns)
    if (r->id == id) return r;
  return nullptr;
}

// Returns the first field in kAll with this id, or nullptr when none has it.
const Field* FindField(std::string_view id) {
  const auto it =
      std::find_if(std::begin(kAll), std::end(kAll), [id](const Field* f) { return f->id == id; });
  return it == std::end(kAll) ? nullptr : *it;
}

}  // namespace norvane
