/*
 * Programs one expander in a throwaway rig, driving a clean unit through the program operation on
 * a copy of the record. Devices follow one by one, each with a radio device registered for the
 * unit's search, and then the coordinator's system devices. Finally the clean unit's ROM, apart
 * from its event log, is copied into the target unit. SearchingHost links the two steps: its
 * device field is set only around each device run.
 */
#include "sim/programming/program_units.h"

#include <cstring>
#include <memory>

#include "link/serial_link.h"
#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "model/unit_image.h"
#include "ops/operation.h"
#include "sim/memory_map.h"
#include "sim/sim_rig.h"
#include "sim/system_image.h"

namespace norvane::sim {

namespace {

// A window nobody looks at, where the installer makes the device being
// programmed transmit whenever the window breathes (it is taken only while
// the unit searches).
class SearchingHost : public QuietProgressHost {
 public:
  SearchingHost(Clock& clock, Network& net) : QuietProgressHost(&clock), net_(net) {}
  // While a device run waits on the host, each pump makes the network transmit the current device,
  // so a unit in search mode can take it.
  void Pump() override {
    if (device >= 0) net_.Transmit(device);
  }
  int device = -1;

 private:
  Network& net_;
};

}  // namespace

UnitProgramming ProgramUnitThroughOperations(const SystemConfig& system, int n, ExpanderUnit& unit,
                                             bool pendingToo) {
  UnitProgramming result;
  if (n < 0 || n >= kExpanderCount) {
    result.problem = "no such expander";
    return result;
  }
  // The operations work on this copy, so the caller's record stays as it was.
  auto scratch = std::make_unique<SystemConfig>(system);
  SimRig rig;
  ExpanderUnit& clean = rig.net.AddExpander(SetupFromSystem(*scratch, n, true));
  rig.net.PlugIn(&clean);
  ScriptedMessagePort messages;
  // Global devices are not sent out: each unit gets its copies from its own programming.
  messages.defaultQuestionAnswer = MessageAnswer::No;
  CSerialLink link(rig.transport, messages, rig.clock);
  SearchingHost host(rig.clock, rig.net);
  OperationContext context{link, host};

  auto run = [&](int device) {
    OperationRequest req;
    req.system = scratch.get();
    req.kind = kOpProgram;
    req.expander = n;
    req.device = device;
    return RunOperation(req, context).result;
  };
  // Device 0 programs the expander itself; on failure the last message shown becomes the reason.
  if (run(0) != kOpOk) {
    result.problem = messages.shown.empty() ? "programming failed" : messages.shown.back().text;
    return result;
  }
  result.ok = true;
  for (int d = 1; d < kSlotsPerExpander; ++d) {
    if (!DeviceWrittenByDeviceProgramming(*scratch, n, d)) continue;
    // Pending state is read from the caller's record, not from the copy the runs work on.
    if (!pendingToo && system.slot(n, d).radioPending()) continue;
    RadioDevice device;
    device.type = static_cast<std::uint8_t>(scratch->slot(n, d).type());
    device.variant = static_cast<std::uint8_t>(scratch->variant(n, d) & 7);
    if (n == 0 && IsGlobalCopy(*scratch, 0, d)) {
      std::memcpy(device.identity.data(), scratch->globalDeviceExtra[d - kFirstGlobalSlot], 4);
    } else {
      // The other devices get an identity built from their place: expander 2, slot 5, type 3 gives
      // {0x5A, 2, 5, 3}.
      device.identity = {0x5A, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(d), device.type};
    }
    host.device = rig.net.AddRadioDevice(device);
    const OpResult r = run(d);
    host.device = -1;
    if (r == kOpOk) {
      ++result.devicesWritten;
    } else {
      ++result.devicesRefused;
      // Refused slots build up one reason, e.g. "devices not written: 3 7", while ok stays true.
      result.problem += (result.problem.empty() ? "devices not written:" : "") + (" " + std::to_string(d));
    }
  }
  // A failed system device is added to the reason but does not clear ok.
  if (n == 0) {
    for (int slot = 0; slot < kSystemDeviceSlots; ++slot) {
      if (!scratch->systemDevices[slot].occupied()) continue;
      OperationRequest req;
      req.system = scratch.get();
      req.kind = kOpProgramSystemDevice;
      req.expander = 0;
      req.device = slot;
      if (RunOperation(req, context).result != kOpOk)
        result.problem += " system device " + std::to_string(slot + 1) + " not written;";
    }
  }
  // The configuration memory only: the unit keeps its own event log (the
  // programming events of this run are not the installer's).
  auto& to = unit.RomImage();
  const auto& from = clean.RomImage();
  const std::size_t logAt = kRomEventLog - kRomBase;
  const std::size_t logEnd = logAt + kEventLogRecords * kEventRecordSize;
  // Two copies skip the event-log span, so the unit keeps its own log bytes between logAt and
  // logEnd.
  std::memcpy(to.data(), from.data(), logAt);
  std::memcpy(to.data() + logEnd, from.data() + logEnd, to.size() - logEnd);
  // Brings the unit's device areas in line with the ROM bytes just copied in.
  unit.RefreshDeviceAreas();
  return result;
}

}  // namespace norvane::sim
