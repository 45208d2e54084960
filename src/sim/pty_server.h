#pragma once
// Serves the simulated network on a pseudo-terminal, so that any program that
// talks to a serial port (norvane-cli, the desktop program, another tool)
// can talk to the simulated units through the slave device path.
#include <atomic>
#include <cstdint>
#include <string>

#include "sim/network.h"
#include "sim/serial_line.h"

namespace norvane::sim {

struct PtyOptions {
  std::string linkPath;  // a symbolic link to the slave device, made on Open (optional)
  // Pace the answers at the real line rate (about 174 us a byte) and count
  // the request's own line time, for benchmarks. Otherwise answers go out at once.
  bool paced = false;
  Micros processingUs = 500;
};

struct PtyStats {
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  std::uint64_t bytesDropped = 0;  // the slave side did not take them
};

class PtyServer {
 public:
  PtyServer(Network& network, PtyOptions options = {});
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Opens the master side in raw mode at 57600 baud and makes the link.
  bool Open(std::string* error);
  // The slave device path, for example /dev/pts/7.
  const std::string& SlavePath() const { return slavePath_; }
  // Serves until stop becomes true; looks at it at least every 10 ms.
  void Serve(const std::atomic<bool>& stop);
  // Closes the master side and removes the link.
  void Close();

  SerialLine& Line() { return line_; }
  PtyStats Stats() const;

 private:
  Micros Now() const;
  void Flush(Micros now);

  Network& network_;
  PtyOptions options_;
  SerialLine line_;
  int master_ = -1;
  std::string slavePath_;
  bool linkMade_ = false;
  Micros timeOffset_ = 0;
  std::atomic<std::uint64_t> bytesIn_{0}, bytesOut_{0}, bytesDropped_{0};
};

}  // namespace norvane::sim
