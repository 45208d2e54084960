/*
 * Helpers that operations call between link requests: progress display, a ROM write that closes
 * the port when it fails, a model byte stored only when it changed, and connections that try
 * another access code.
 */
#include "ops/op_steps.h"

namespace norvane {

void ShowPercent(LinkOperation& op, int percent) {
  op.host.SetText2(Printf("%d%%", percent));
  op.host.SetPos(percent);
  op.host.Pump();
}

bool WriteRomBlock(LinkOperation& op, std::uint16_t address, const std::uint8_t* data, int size) {
  if (WriteMemory(op.link, Memory::Rom, address, data, size) != LinkResult::Ok) {
    op.link.Close();
    return false;
  }
  op.host.Sleep(kRomWritePauseMs);
  return true;
}

void StoreModelByte(SystemConfig& sys, int n, std::uint8_t modelByte) {
  if (sys.modelBytes[n] == modelByte) return;
  sys.modelBytes[n] = modelByte;
  sys.setSaved(false);
}

StepResult ConnectTargetFirst(LinkOperation& op, std::uint8_t* modelByte) {
  StepResult r = Connect(op, false, modelByte);
  if (r == StepResult::WrongCode && op.target != 0) r = Connect(op, true, modelByte);
  return r;
}

StepResult ConnectAgain(LinkOperation& op, bool remote, int firstLogin, std::uint8_t* modelByte) {
  // Expander 0 is the coordinator, so a first login with its code asks again for the coordinator's
  // code. Otherwise false reconnects with op.target's code.
  return Connect(op, remote || firstLogin == 0, modelByte);
}

}  // namespace norvane
