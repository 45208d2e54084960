#pragma once
// Control commands through the coordinator and the control-unit operations:
// partition, group, bypass and radio-mode commands (remote commands written
// into the coordinator's request buffer), detector control, reading the device
// states of an expander, and registering or reading the TouchMemory keys of a
// control-and-monitoring unit.
#include <array>
#include <cstdint>

#include "link/commands.h"
#include "model/system_config.h"
#include "ops/operation.h"

namespace norvane {

// One state byte per expander and device address, as the expander keeps them
// at RAM 0x0200 (bit 0 tamper, 1 backup battery low, 2 main power broken,
// 3 zone violated, 4 general fault, 6 substitution attempt, 7 no radio link).
// Written by ReadExpanderState on the user-interface thread and read by the
// device state dialog on the same thread.
using DeviceStateTable = std::array<std::array<std::uint8_t, kSlotsPerExpander>, kExpanderCount>;
inline DeviceStateTable deviceStates{};

// Result of DetectorControl for a parameter outside 0..6.
inline constexpr OpResult kOpBadParameter = OpResult::BadParameter;

// Remote command codes (byte 3 of a command request).
inline constexpr std::uint8_t kCommandBypass = 0x02;
inline constexpr std::uint8_t kCommandArm = 0x03;
inline constexpr std::uint8_t kCommandDisarm = 0x04;
inline constexpr std::uint8_t kCommandResetPartition = 0x05;
inline constexpr std::uint8_t kCommandMode = 0x0B;
inline constexpr std::uint8_t kCommandGroup = 0x0C;

// Key commands of RegisterKeys (the request parameter): add key k (1..16) or
// delete key k (0 = all keys).
inline constexpr int kKeyAdd = 0xC0;
inline constexpr int kKeyDelete = 0xE0;

// A remote command as the coordinator's request buffer receives it: the
// target's tree address, the code and the parameter bytes from byte 4.
struct ControlRequest {
  std::uint32_t treeAddress = 0;
  std::uint8_t code = 0;
  std::array<std::uint8_t, 12> params{};
  int paramCount = 0;
};

// The requests of the remote-command kinds, built from the operation request
// (kinds 4, 20, 14, 5 and 11). Nothing is checked here.
ControlRequest PartitionCommandRequest(const SystemConfig& sys, const OperationRequest& req);
ControlRequest GroupCommandRequest(const OperationRequest& req);
ControlRequest BypassCommandRequest(const SystemConfig& sys, const OperationRequest& req);
ControlRequest ModeCommandRequest(const OperationRequest& req);

// The control byte detector control writes for a parameter 0..6 (-1 outside).
int DetectorControlByte(int parameter);

// The allowed time of a control unit shown while waiting for it: 15, 35, 65
// or 125 s by its control-signal interval index, plus 7 s.
int ControlUnitAllowedSeconds(const DeviceSlot& slot);

// Kind 4. 0 ok; 1 connection; 2 link or check failure; 3 not taken (also a
// command code other than 3, 4, 5); 10 target unknown to the coordinator or off link.
OpResult PartitionCommand(LinkOperation& op, OperationRequest& req);
// Kind 20, same results.
OpResult GroupCommand(LinkOperation& op, OperationRequest& req);
// Kind 14, same results.
OpResult BypassCommand(LinkOperation& op, OperationRequest& req);
// Kinds 5 and 11, same results.
OpResult ModeCommand(LinkOperation& op, OperationRequest& req);

// Kind 9. 0 ok; 1 connection; 2 failure; 9 parameter outside 0..6; 10 target
// unknown to the coordinator or off link.
OpResult DetectorControl(LinkOperation& op, OperationRequest& req);

// Kind 17: reads the state bytes of the target's devices into deviceStates
// (all 64 when connected to the target; through the coordinator only the
// groups of eight that hold stored devices of the partition in the request's
// parameter). 0 ok; 1 connection; 2 failure; 10 target unknown or off link.
OpResult ReadExpanderState(LinkOperation& op, OperationRequest& req);

// Kind 21: registers (parameter 0xC0 + k) or deletes (0xE0 + k) TouchMemory
// key k in the control unit at the request's device; the key data holds the
// key groups, two bits per key. Cancel ends every wait; a wait that sees no
// progress for 100 s fails. 0 ok; 1 connection; 2 failure or cancel; 3 a
// parameter that is no key command; 10 target unknown or off link.
OpResult RegisterKeys(LinkOperation& op, OperationRequest& req);

// Kind 22: asks the control unit for its registered keys; on success the
// request's parameter holds the unit's answer (bytes 2..3 * 128 + byte 1 / 2).
// 0 ok; 1 connection; 2 failure or cancel; 10 target unknown or off link.
OpResult ReadControlUnit(LinkOperation& op, OperationRequest& req);

}  // namespace norvane
