#pragma once
// Small steps that several operations take in the same way (and, from
// model/text_format.h, texts filled in printf style): the percentage in text 2
// with the bar, a local ROM write with
// the unit's writing pause, keeping the connected unit's model byte, and the
// connection that tries the target's access code before the coordinator's.
#include <cstdint>
#include <string>

#include "link/commands.h"
#include "model/system_config.h"
#include "model/text_format.h"

namespace norvane {

// "N%" in text 2, the bar at N, and a pump.
void ShowPercent(LinkOperation& op, int percent);

// The pause a unit needs after a ROM write before the next request.
inline constexpr int kRomWritePauseMs = 120;

// One local ROM write followed by the unit's writing pause. False after a
// failure (the link's message has been shown, the port is closed).
bool WriteRomBlock(LinkOperation& op, std::uint16_t address, const std::uint8_t* data, int size);

// The connected unit's model byte goes into the record as modelBytes[n]; a new
// value is a change to save.
void StoreModelByte(SystemConfig& sys, int n, std::uint8_t modelByte);

// Connect with the access code of op.target; when the unit refuses it and the
// target is not the coordinator, again with the coordinator's code (the unit
// may be the coordinator in front of the target, or may still carry its
// code). Returns Connect's result and the model byte.
StepResult ConnectTargetFirst(LinkOperation& op, std::uint8_t* modelByte);

// The second connection of programming and reading back: with the
// coordinator's code in remote mode, otherwise with the code that the unit
// took in the first connection (`firstLogin`, the expander whose code
// ConnectTargetFirst logged in with), so that a unit that only takes the
// coordinator's code is not refused now. Returns Connect's result.
StepResult ConnectAgain(LinkOperation& op, bool remote, int firstLogin, std::uint8_t* modelByte);

}  // namespace norvane
