#pragma once
// Starting the simulated network from a system: every present expander of
// the record becomes a unit at its tree address, with its model byte, access
// code and system code, clean or programmed.
#include <functional>
#include <string>

#include "model/system_config.h"
#include "sim/network.h"

namespace norvane::sim {

// Writes the programmed memory image of expander `number` of the record into
// the unit. The programming operation can supply one that writes the whole
// image; without it WriteBasicProgrammedImage is used.
using ProgrammedImageBuilder =
    std::function<void(const SystemConfig& system, int number, ExpanderUnit& unit)>;

struct SystemLoadOptions {
  bool clean = false;    // all units start clean (system code 0xFF00)
  int lineExpander = 0;  // the number of the expander plugged into the PC
  ProgrammedImageBuilder programmedImage;
};

// The unit settings of expander n of the record.
ExpanderSetup SetupFromSystem(const SystemConfig& system, int n, bool clean);

// The identity block as programming writes it, and on the coordinator the
// table of expander tree addresses; the rest of the memory stays as cleared.
void WriteBasicProgrammedImage(const SystemConfig& system, int n, ExpanderUnit& unit);

// Adds a unit for every present expander and plugs in the chosen one (or the
// first). Returns the number of units added.
int AddSystemToNetwork(const SystemConfig& system, Network& network, const SystemLoadOptions& options);

// Reads a system file into the record without showing anything; on failure
// returns false with the reason.
bool ReadSystemFileForSim(const std::string& path, SystemConfig& record, std::string* error);

}  // namespace norvane::sim
