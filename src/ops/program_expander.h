#pragma once
// Programming an expander (operation kind 1, device 0): the expander's share of
// the configuration as a list of ROM blocks, written locally over the serial
// line or remotely through the coordinator.
#include <array>
#include <cstdint>
#include <vector>

#include "link/commands.h"
#include "model/system_config.h"
#include "ops/operation.h"

namespace norvane {

// One block of the expander's configuration memory.
struct RomBlock {
  std::uint16_t address = 0;
  int size = 0;  // 1..64
  std::array<std::uint8_t, 64> data{};
};

struct ExpanderImage {
  std::vector<RomBlock> blocks;   // in writing order
  std::vector<int> globalCopies;  // global slots 48..63 whose copies are in the list
};

// The blocks of expander n in the order they are written. `local`: programming
// over the serial line (the whole identity block, the link keys and, for a
// stored model byte of 0x11, the fixed block last); otherwise the remote list.
ExpanderImage BuildExpanderImage(const SystemConfig& sys, int n, bool local);

// 0 success; 1 connection failed; 2 transfer failed or cancelled; 10 refused
// by a check after its message.
int ProgramExpander(LinkOperation& op, OperationRequest& req);

}  // namespace norvane
