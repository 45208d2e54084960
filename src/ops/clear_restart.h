#pragma once
// Clearing an expander back to its factory state (operation kind 3): the
// configuration memory gets a fixed empty image, the access code goes back to
// the factory default and the unit restarts. Restarting an expander
// (operation kind 6): the connected coordinator directly, any other expander
// through the coordinator.
#include <array>
#include <cstdint>
#include <string>

#include "link/commands.h"
#include "model/system_config.h"
#include "ops/operation.h"

namespace norvane {

// ROM 0x6000..0x6FFF as clearing leaves it: empty device table (system code
// 0xFF00), each partition arming only itself, the default interference
// criterion, the event log erased. `model` is the configured model of the
// expander (identity byte 7 is 0x08 for model 0, 0x0C otherwise).
inline constexpr int kEmptyImageSize = 4096;
using EmptyImage = std::array<std::uint8_t, kEmptyImageSize>;
EmptyImage BuildEmptyImage(int model);

// Units whose model code is 2, 3, 4 or 6 keep the model-specific address
// tables at 0x78C0..0x7ABF, which clearing fills with 0xFF.
bool HasAddressTables(std::uint8_t modelByte);

// Kind 3 on expander n of the request: 0 success; 1 connection failed; 2
// transfer failed or cancelled; 10 refused by a check or by the user's No.
// The record (access code, the framework's marks) is touched only when the
// connected unit is expander n of this system; otherwise the request's
// skipRecordUpdate is set on success.
OpResult ClearExpander(LinkOperation& op, OperationRequest& req);

// Kind 6 on expander n: 0 success; 1 connection failed; 2 transfer failed; 3
// the coordinator did not take the command; 10 refused by a check.
OpResult RestartExpander(LinkOperation& op, OperationRequest& req);

// The clearing utility's configuration: all zero, expander n's (normally 0)
// pending code change cleared and its access code taken from the code text (up
// to four hex digits; empty = the factory-default code). False when the text
// is not such a code (the record is then left all zero with the factory code).
bool PrepareClearingConfig(SystemConfig& temp, const std::string& codeText, int n = 0);

}  // namespace norvane
