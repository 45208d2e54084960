#include "shell/demo_system.h"

#include <memory>
#include <string_view>

#include "model/catalogue.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/text_codec.h"
#include "model/topology.h"
#include "storage/system_file.h"

namespace norvane {
namespace {

// The seed of the sample's draws (access codes, radio channel).
constexpr std::uint64_t kDemoSampleSeed = 0x4E6F7276;

// Puts a child device into the first free local slot of expander n (or the
// first free global slot of the coordinator for a global device). A control
// or actuator type gets a free parameter block. Returns the slot, or -1.
int PlaceDevice(SystemConfig& sys, int n, int type, int variant, bool global, int partition, bool programmed,
                std::string_view comment) {
  const ChildDeviceCapacity capacity = CountChildDevices(sys, n);
  const auto& freeSlots = global ? capacity.freeGlobalSlots : capacity.freeLocalSlots;
  if (freeSlots.empty()) return -1;
  if (IsControlType(type) && capacity.freeBlocks.empty()) return -1;
  const int address = freeSlots.front();

  DeviceSlot& slot = sys.slot(n, address);
  ResetSlot(slot, address);
  slot.setPresent(true);
  slot.setType(type);
  slot.setPartition(partition);
  slot.setGlobal(global);
  slot.setStored(programmed);
  slot.setRadioPending(!programmed);
  slot.setNotProgrammed(!programmed);
  ApplyAntennaBits(slot, sys.modelBytes[n]);
  if (IsControlType(type)) {
    const int block = capacity.freeBlocks.front();
    slot.setParamIndex(block);
    ResetControlParams(sys, n, block);
  }
  sys.variant(n, address) = static_cast<std::uint8_t>(variant);
  WriteTextField(sys.comment(n, address), sizeof sys.comments[0], comment);
  return address;
}

void MarkExpander(SystemConfig& sys, int n, bool programmed, std::uint8_t modelByte) {
  ExpanderConfig& e = sys.expander(n);
  e.setProgrammed(programmed);
  e.setNotProgrammed(!programmed);
  sys.modelBytes[n] = modelByte;
}

void PlaceSystemDevice(SystemConfig& sys, int kind) {
  const int slot = FirstFreeSystemDeviceSlot(sys);
  if (slot < 0) return;
  const int count = DeviceBlocks(kind);
  const int first = AllocateSystemDeviceBlocks(sys, count, slot);
  if (first < 0) return;
  sys.systemDevices[slot].kind = static_cast<std::uint8_t>(kind);
  sys.systemDevices[slot].blocks = static_cast<std::uint8_t>((first & 0x1F) | ((count & 7) << 5));
}

}  // namespace

void BuildDemoSystem(SystemConfig& sys, RandomSource& random, const NewSystemOptions& options) {
  ResetSystem(sys, random, options);
  sys.systemCode.set(kDemoSystemCode);
  ScriptedMessagePort quiet;  // the sample stays within every limit; nothing to tell

  // Layer 1: the coordinator, programmed, with its own devices and the
  // global devices that every expander carries a copy of.
  AddCoordinator(sys, kModelLodm);
  MarkExpander(sys, 0, true, kDemoLodmModelByte);
  PlaceDevice(sys, 0, kTypeInfrared, 0, false, 0, true, "Холл, ИК");
  PlaceDevice(sys, 0, kTypeMagnetic, 0, false, 0, true, "Входная дверь");
  PlaceDevice(sys, 0, kTypeFireDetector, 0, false, 1, true, "Серверная, дым");
  PlaceDevice(sys, 0, kTypeCallPoint, 0, false, 1, false, "Коридор, ИПР");
  PlaceDevice(sys, 0, kTypeControlUnit, 0, false, 0, true, "Пост охраны, ЖАРМ");
  PlaceDevice(sys, 0, kTypeKeyFob, 0, true, 0, true, "Брелок директора");
  PlaceDevice(sys, 0, kTypeActuator2, 1, true, 0, false, "Сирена, фасад");

  // Layer 2: two expanders below the coordinator.
  const int first = AddExpander(sys, 0, kModelLodm, random, options, quiet);
  if (first >= 0) {
    MarkExpander(sys, first, true, kDemoLodmModelByte);
    PlaceDevice(sys, first, kTypeInfrared, 0, false, 0, true, "Склад, ИК");
    PlaceDevice(sys, first, kTypeGlassBreak, 0, false, 0, true, "Склад, окно");
    PlaceDevice(sys, first, kTypeKeypad, 0, false, 0, true, "Склад, клавиатура");
    PlaceDevice(sys, first, kTypeActuator1, 0, false, 0, false, "Склад, ворота");
  }
  const int second = AddExpander(sys, 0, kModelGart, random, options, quiet);
  if (second >= 0) {
    MarkExpander(sys, second, false, kDemoGartModelByte);
    PlaceDevice(sys, second, kTypeFireDetector, 0, false, 0, false, "Цех 1, дым");
    PlaceDevice(sys, second, kTypeFireDetector, 0, false, 0, false, "Цех 2, дым");
    PlaceDevice(sys, second, kTypeVoice, 0, false, 0, false, "Цех, оповещатель");
  }

  // Layer 3: one expander below the first, never programmed.
  if (first >= 0) {
    const int third = AddExpander(sys, sys.expander(first).treeAddress(), kModelLodm, random, options, quiet);
    if (third >= 0) {
      MarkExpander(sys, third, false, kDemoLodmModelByte);
      PlaceDevice(sys, third, kTypeMagnetic, 0, false, 0, false, "Офис, окно");
      PlaceDevice(sys, third, kTypeKeyFob, 0, false, 0, false, "Брелок охраны");
    }
  }

  // System devices of the coordinator: the radio control panel and a GSM modem.
  PlaceSystemDevice(sys, kKindControlPanel);
  PlaceSystemDevice(sys, kKindGsmModem);

  RecomputePartitionUse(sys);
  sys.setSaved(true);
}

void BuildDemoSample(SystemConfig& sys) {
  SystemRandom random(kDemoSampleSeed);
  NewSystemOptions options;
  options.allPartitionsInFirstGlobal = true;
  BuildDemoSystem(sys, random, options);
}

bool WriteDemoSystemFile(const std::filesystem::path& path, RandomSource& random,
                         const NewSystemOptions& options, MessagePort& messages) {
  auto sys = std::make_unique<SystemConfig>();
  BuildDemoSystem(*sys, random, options);
  return WriteSystemFile(path.string(), *sys, messages) == kWriteSaved;
}

}  // namespace norvane
