#pragma once
// Reading an expander's configuration back (operation kind 10): the ROM areas
// are read in two phases, locally or through the coordinator, and decoded into
// the record only after both phases are complete.
#include "link/commands.h"
#include "model/system_config.h"
#include "ops/operation.h"

namespace norvane {

// 0 success; non-zero on refusal, cancel or failure (the record is unchanged).
int ReadExpanderBack(LinkOperation& op, OperationRequest& req);

}  // namespace norvane
