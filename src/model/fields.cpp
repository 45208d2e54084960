#include "model/fields.h"

#include <algorithm>

#include "model/system_config.h"

namespace norvane {
namespace {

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

bool Fits(std::size_t scopeSize, const Field& f) {
  return (f.size == 1 || f.size == 2 || f.size == 4) &&
         static_cast<std::size_t>(f.offset) + f.size <= scopeSize;
}

bool ValidExpander(int n) { return n >= 0 && n < kExpanderCount; }

constexpr const Field* kAll[] = {
    &fields::kSlotAddress,
    &fields::kSlotPresent,
    &fields::kSlotStored,
    &fields::kSlotRadioPending,
    &fields::kSlotType,
    &fields::kSlotPartition,
    &fields::kSlotSupervisionPeriod,
    &fields::kSlotSupervisionOn,
    &fields::kSlotNotProgrammed,
    &fields::kSlotTypeFlags,
    &fields::kSlotGlobal,
    &fields::kSlotParamIndex,
    &fields::kSlotControlInterval,
    &fields::kSlotBand,
    &fields::kSlotAnalogue,
    &fields::kSlotAntenna,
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
    &fields::kPartitionOwnRelays,
    &fields::kPartitionCoordinatorRelays,
    &fields::kPartitionLobby,
    &fields::kPartitionGlobal,
    &fields::kArmingDelay,
    &fields::kDisarmingDelay,
    &fields::kFireOnFirstDetector,
    &fields::kDisarmResetsFire,
    &fields::kFrequencyBand,
    &fields::kRadioChannel,
    &fields::kSaved,
    &fields::kSystemCode,
    &fields::kKeypadGlobalControl,
    &fields::kIncreasedRange,
};

}  // namespace

std::uint32_t Read(std::span<const std::uint8_t> scope, const Field& f) {
  if (!Fits(scope.size(), f)) return 0;
  return GetBits(ReadWord(scope.data() + f.offset, f.size), f.lo, f.width);
}

void Write(std::span<std::uint8_t> scope, const Field& f, std::uint32_t value) {
  if (!Fits(scope.size(), f)) return;
  std::uint8_t* p = scope.data() + f.offset;
  WriteWord(p, f.size, SetBits(ReadWord(p, f.size), f.lo, f.width, value));
}

std::span<std::uint8_t> SystemBytes(SystemConfig& sys) { return {sys.bytes(), sizeof(SystemConfig)}; }
std::span<const std::uint8_t> SystemBytes(const SystemConfig& sys) {
  return {sys.bytes(), sizeof(SystemConfig)};
}

std::span<std::uint8_t> ExpanderBytes(SystemConfig& sys, int n) {
  if (!ValidExpander(n)) return {};
  return {reinterpret_cast<std::uint8_t*>(&sys.expander(n)), sizeof(ExpanderConfig)};
}
std::span<const std::uint8_t> ExpanderBytes(const SystemConfig& sys, int n) {
  if (!ValidExpander(n)) return {};
  return {reinterpret_cast<const std::uint8_t*>(&sys.expander(n)), sizeof(ExpanderConfig)};
}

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

std::span<const Field* const> AllFields() { return kAll; }

const Field* FindField(std::string_view id) {
  const auto it =
      std::find_if(std::begin(kAll), std::end(kAll), [id](const Field* f) { return f->id == id; });
  return it == std::end(kAll) ? nullptr : *it;
}

}  // namespace norvane
