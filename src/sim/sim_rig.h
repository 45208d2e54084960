#pragma once
// Everything an in-process test of the link or of the operations needs: a
// virtual clock, a simulated network and the byte transport over it.
//
//   norvane::sim::SimRig rig;
//   rig.AddCoordinator(0x4A21);                 // programmed, plugged into the PC
//   rig.AddExpander(1, 0x100, 0x4A21);          // 1.0.0.0.0 behind it
//   CSerialLink link(rig.transport, messages, rig.clock);
//
// The transport's Sleep and the clock's SleepMs both move the virtual time;
// radio delays, the login pause and restarts run on it.
#include <cstdint>

#include "sim/network.h"
#include "sim/serial_line.h"
#include "sim/sim_transport.h"
#include "sim/virtual_clock.h"

namespace norvane::sim {

struct SimRig {
  explicit SimRig(NetworkTiming timing = {}, LineTiming line = {})
      : net(timing), transport(net, clock, line) {}

  // The coordinator (number 0 at tree address 0), programmed into the system.
  ExpanderUnit& AddCoordinator(std::uint16_t systemCode, std::uint8_t modelByte = 0x53) {
    return AddExpander(0, 0, systemCode, modelByte);
  }
  // A programmed expander; the coordinator's table of tree addresses follows.
  ExpanderUnit& AddExpander(int number, std::uint16_t treeAddress, std::uint16_t systemCode,
                            std::uint8_t modelByte = 0x53) {
    ExpanderSetup s;
    s.number = number;
    s.treeAddress = treeAddress;
    s.modelByte = modelByte;
    s.clean = false;
    s.systemCode = systemCode;
    ExpanderUnit& u = net.AddExpander(s);
    net.WriteCoordinatorTreeTable();
    return u;
  }
  // A clean expander (system code 0xFF00), as from the factory or after clearing.
  ExpanderUnit& AddCleanExpander(std::uint8_t modelByte = 0x53) {
    ExpanderSetup s;
    s.modelByte = modelByte;
    return net.AddExpander(s);
  }

  VirtualClock clock;
  Network net;
  SimTransport transport;
};

}  // namespace norvane::sim
