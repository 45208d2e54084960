#pragma once
// What the benchmarks share: norvane-sim --paced as a child process (the path
// of its pseudo-terminal is the first line it prints), a transport that counts
// what crosses the line, a progress window nobody looks at, a record with one
// expander on the factory code, an operation timed on the simulator's line,
// and the floor of line bytes at 57600 baud.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "common/child_process.h"
#include "link/port_names.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "link/transport.h"
#include "model/ports.h"
#include "model/scripted_ports.h"
#include "model/system_config.h"
#include "model/system_model.h"
#include "ops/operation.h"

namespace norvane::bench {

// 57600 baud 8N1: start bit, 8 data bits, stop bit.
inline constexpr double kByteSeconds = 10.0 / 57600.0;

// The time `bytes` take on the line, both directions counted, plus the pauses
// an operation must make.
inline double FloorSeconds(std::uint64_t bytes, int pausesMs) {
  return static_cast<double>(bytes) * kByteSeconds + pausesMs / 1000.0;
}

// norvane-sim of this build tree as a child process, started with `args`
// (after the program name); the path of its pseudo-terminal is read from its
// output. Error() says why it is not usable.
using testing::SimProcess;

// Counts what crosses the line: the bytes in both directions, the request
// frames that go out (a retry shows as an extra frame) and the time spent
// handing them to the port (write and drain).
class CountingTransport : public ByteTransport {
 public:
  explicit CountingTransport(ByteTransport& inner) : inner_(inner) {}
  OpenStatus Open() override { return inner_.Open(); }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  void Purge() override { inner_.Purge(); }
  bool Write(const std::uint8_t* data, std::size_t n) override {
    bytes += n;
    ++frames;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = inner_.Write(data, n);
    writeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return ok;
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t n, int intervalMs, int totalMs) override {
    const std::size_t got = inner_.Read(buffer, n, intervalMs, totalMs);
    bytes += got;
    return got;
  }
  void Sleep(int ms) override { inner_.Sleep(ms); }
  std::string PortName() const override { return inner_.PortName(); }

  std::uint64_t bytes = 0;
  std::uint64_t frames = 0;
  double writeSeconds = 0;

 private:
  ByteTransport& inner_;
};

// A window nobody looks at: sleeps for real and counts what it slept.
class TimedHost : public QuietProgressHost {
 public:
  explicit TimedHost(Clock& clock) : QuietProgressHost(&clock) {}
  void Sleep(int ms) override {
    sleptMs += ms;
    QuietProgressHost::Sleep(ms);
  }
  std::int64_t sleptMs = 0;
};

// A record whose expander 0 is present, of `model`, with the factory access
// code (the code of a unit the simulator starts with --expander).
inline std::unique_ptr<SystemConfig> OneExpanderSystem(std::uint16_t systemCode, int model) {
  auto sys = std::make_unique<SystemConfig>();
  std::memset(sys->bytes(), 0, sizeof(SystemConfig));
  sys->systemCode.set(systemCode);
  ExpanderConfig& e = sys->expander(0);
  e.setPresent(true);
  e.setModel(model);
  const auto code = FactoryAccessCode();
  std::memcpy(e.accessCode, code.data(), 4);
  std::memcpy(e.newAccessCode, code.data(), 4);
  return sys;
}

// One operation on the simulator's pseudo-terminal, in real time, with every
// question answered yes.
struct TimedOperation {
  OperationOutcome outcome;
  std::string lastMessage;  // the last message shown ("" when none)
  double seconds = 0;       // RunOperation from start to end
  std::uint64_t bytes = 0;  // on the line, both directions
  std::uint64_t frames = 0;
  std::int64_t sleptMs = 0;  // the pauses the operation made
};

// Runs `req` (its record set) on the pseudo-terminal at `ttyPath`.
inline TimedOperation RunTimed(const std::string& ttyPath, OperationRequest& req) {
  SerialPort port(LinkSettings{"COM1", ttyPath, false});
  CountingTransport line(port);
  SteadyClock clock;
  ScriptedMessagePort messages;
  messages.defaultQuestionAnswer = MessageAnswer::Yes;
  CSerialLink link(line, messages, clock);
  TimedHost host(clock);
  OperationContext ctx{link, host};

  TimedOperation run;
  const auto t0 = std::chrono::steady_clock::now();
  run.outcome = RunOperation(req, ctx);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!messages.shown.empty()) run.lastMessage = messages.shown.back().text;
  run.bytes = line.bytes;
  run.frames = line.frames;
  run.sleptMs = host.sleptMs;
  return run;
}

}  // namespace norvane::bench
