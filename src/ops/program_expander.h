#pragma once
// Programming an expander (operation kind 1, device 0): the expander's share of
// the configuration as a list of ROM blocks, written locally over the serial
// line or remotely through the coordinator.
#include <array>
#include <cstdint>
#include <vector>

#include "link/commands.h"
#include "model/system_config.h"
#include "model/unit_image.h"
#include "ops/operation.h"

namespace norvane {

struct ExpanderImage {
  std::vector<RomBlock> blocks;    // the block list, in writing order
  std::vector<RomBlock> trailing;  // written after the list: the fixed block of model byte 0x11
  std::vector<int> globalCopies;   // global slots 48..63 whose copies are in the list
};

// The blocks of expander n in the order they are written, taken from its unit
// image (model/unit_image.h). `local`: programming over the serial line (whole
// identity block, link keys, the fixed block of a stored model byte 0x11);
// otherwise the remote list. Reads the record only.
ExpanderImage BuildExpanderImage(const SystemConfig& sys, int n, bool local);
// The same from an image already built.
ExpanderImage ProgrammingList(const UnitImage& unit, bool local);

// What programming with req.changesOnly does to a unit whose memory is
// `memory` (from 0x6000), in whole units of the operations: the blocks of the
// programming list that differ; a device the unit holds and the record does
// not deleted as device deletion does (empty entry, radio parameters FF FF FF,
// its control block zeroed when no device of the record uses it); for each
// device of the record that needs no radio search, the first 4 bytes of its
// entry and its control block where they differ. A device the unit does not
// hold, or whose radio parameters differ, is not written: it needs its search.
struct ChangesPlan {
  std::vector<RomBlock> writes;  // in writing order
  std::vector<int> written;      // devices whose entries now match the record
  std::vector<int> needSearch;   // devices that wait for their radio search
  std::vector<int> deleted;      // devices removed from the unit (event 0x45 each)
};
ChangesPlan PlanChanges(const SystemConfig& sys, int n, const UnitImage& unit, const std::uint8_t* memory);

// Programs expander req.expander. 0 success; 1 connection failed; 2 transfer
// failed or cancelled; 10 refused by a check after its message. On success the
// global copies written are marked stored; the framework then marks the
// expander programmed.
//
// With req.changesOnly, an expander of this system programmed over the serial
// line is read first and only the blocks that differ from its memory are
// written (see PlanChanges); the programming then ends as a full one (event,
// restart). The devices whose entries match are marked programmed; those that
// need a search are marked for it and a warning lists them. Remotely, on
// a clean unit, or when the reading fails, the whole list is written.
OpResult ProgramExpander(LinkOperation& op, OperationRequest& req);

// The whole memory image a programmed expander holds: the local block list
// plus the device table, radio parameters, control blocks and, on the
// coordinator, the system devices, as device programming writes them. For
// starting a simulated network "programmed" from a system file.
std::vector<RomBlock> BuildProgrammedMemory(const SystemConfig& sys, int n);

}  // namespace norvane
