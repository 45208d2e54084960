#pragma once
// Simulated units that start "programmed" get their memory through our own
// operations, never from a builder of their own: a clean unit of the same
// setup is programmed in process, on a virtual clock, by ProgramExpander and
// device programming with a radio search, and its memory is handed over.
// The simulator's --system, the demo and tests use it.
#include <string>

#include "model/system_config.h"
#include "sim/network.h"

namespace norvane::sim {

struct UnitProgramming {
  bool ok = false;         // the expander was programmed
  std::string problem;     // why not, or which devices were left out
  int devicesWritten = 0;  // devices searched and written
  int devicesRefused = 0;  // devices the unit's firmware refused or the search did not write
};

// Programs expander n of `system` into a clean unit of its setup through the
// operations, then each of its devices with its radio search (those still
// waiting for their search in the record only with `pendingToo`), and copies
// the resulting memory into `unit`.
// The record is not changed. A device of the coordinator that is global
// answers its search with the identity the record keeps for it, so that the
// copies programming writes into the other expanders match.
UnitProgramming ProgramUnitThroughOperations(const SystemConfig& system, int n, ExpanderUnit& unit,
                                             bool pendingToo = true);

}  // namespace norvane::sim
