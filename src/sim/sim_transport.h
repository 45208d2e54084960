#pragma once
// An in-process byte transport over the simulated network, on a virtual
// clock. Writing takes the line time of the bytes; reading waits (in virtual
// time) for the answer bytes as the line delivers them, with the caller's
// time-outs (the total from the call, the interval between bytes). Sleeping
// advances the clock. Tests of the link and of the operations run on it
// without real time passing.
#include <cstdint>
#include <string>

#include "link/transport.h"
#include "sim/network.h"
#include "sim/serial_line.h"
#include "sim/virtual_clock.h"

namespace norvane {

class SimTransport : public ByteTransport {
 public:
  SimTransport(sim::Network& network, VirtualClock& clock, sim::LineTiming timing = {});

  OpenStatus Open() override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  void Purge() override;
  bool Write(const std::uint8_t* data, std::size_t n) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t n, int intervalMs, int totalMs) override;
  void Sleep(int ms) override;
  std::string PortName() const override { return "SIM"; }

  sim::SerialLine& Line() { return line_; }
  sim::Network& Net() { return network_; }
  VirtualClock& Clock() { return clock_; }

  // Makes Open fail with this result until ClearOpenFailure (a missing or busy port).
  void FailOpen(OpenResult result, std::string reason);
  void ClearOpenFailure() { failOpen_ = false; }
  int OpenCount() const { return openCount_; }
  int PurgeCount() const { return purgeCount_; }

 private:
  sim::Network& network_;
  VirtualClock& clock_;
  sim::SerialLine line_;
  bool open_ = false;
  bool failOpen_ = false;
  OpenStatus failure_;
  int openCount_ = 0;
  int purgeCount_ = 0;
};

}  // namespace norvane
