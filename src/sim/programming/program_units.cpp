#include "sim/programming/program_units.h"

#include <cstring>
#include <memory>

#include "link/serial_link.h"
#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "model/unit_image.h"
#include "ops/operation.h"
#include "sim/sim_rig.h"
#include "sim/system_image.h"

namespace norvane::sim {

namespace {

// The device transmits this long after the unit entered search mode.
constexpr Micros kAnswerAfterUs = 200'000;

}  // namespace

UnitProgramming ProgramUnitThroughOperations(const SystemConfig& system, int n, ExpanderUnit& unit,
                                             bool pendingToo) {
  UnitProgramming result;
  if (n < 0 || n >= kExpanderCount) {
    result.problem = "no such expander";
    return result;
  }
  auto scratch = std::make_unique<SystemConfig>(system);
  SimRig rig;
  ExpanderUnit& clean = rig.net.AddExpander(SetupFromSystem(*scratch, n, true));
  rig.net.PlugIn(&clean);
  ScriptedMessagePort messages;
  // Global devices are not sent out: each unit gets its copies from its own programming.
  messages.defaultQuestionAnswer = MessageAnswer::No;
  CSerialLink link(rig.transport, messages, rig.clock);
  QuietProgressHost host(&rig.clock);
  OperationContext context{link, host};

  auto run = [&](int device) {
    OperationRequest req;
    req.system = scratch.get();
    req.kind = kOpProgram;
    req.expander = n;
    req.device = device;
    return RunOperation(req, context).result;
  };
  if (run(0) != kOpOk) {
    result.problem = messages.shown.empty() ? "programming failed" : messages.shown.back().text;
    return result;
  }
  result.ok = true;
  for (int d = 1; d < kSlotsPerExpander; ++d) {
    if (!DeviceWrittenByDeviceProgramming(*scratch, n, d)) continue;
    if (!pendingToo && system.slot(n, d).radioPending()) continue;
    RadioDevice device;
    device.type = static_cast<std::uint8_t>(scratch->slot(n, d).type());
    device.variant = static_cast<std::uint8_t>(scratch->variant(n, d) & 7);
    if (n == 0 && IsGlobalCopy(*scratch, 0, d)) {
      std::memcpy(device.identity.data(), scratch->globalDeviceExtra[d - kFirstGlobalSlot], 4);
    } else {
      device.identity = {0x5A, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(d), device.type};
    }
    device.autoTransmitAfterUs = kAnswerAfterUs;
    const int id = rig.net.AddRadioDevice(device);
    if (run(d) == kOpOk) {
      ++result.devicesWritten;
    } else {
      ++result.devicesRefused;
      result.problem += (result.problem.empty() ? "devices not written:" : "") + (" " + std::to_string(d));
    }
    rig.net.Device(id).autoTransmitAfterUs = -1;
  }
  std::memcpy(unit.RomImage().data(), clean.RomImage().data(), unit.RomImage().size());
  unit.RefreshDeviceAreas();
  return result;
}

}  // namespace norvane::sim
