#pragma once
// The byte transport under the frame layer: the real POSIX serial port, the
// in-process simulator and test doubles all implement it. The link layer is
// given one; it never chooses one itself.
#include <cstddef>
#include <cstdint>
#include <string>

namespace norvane {

// Result of opening the port, as the link layer reports it.
enum class OpenResult : int {
  Ok = 0,           // port open (also when it was already open)
  CannotOpen = 1,   // missing, busy, not permitted, not a serial device
  GetSettings = 2,  // reading the port's settings failed
  SetSettings = 3,  // applying the new settings failed
};

struct OpenStatus {
  OpenResult result = OpenResult::Ok;
  std::string reason;  // the operating system's reason, for the user, when it helps
};

class ByteTransport {
 public:
  virtual ~ByteTransport() = default;

  // Opens and configures the port: 57600 baud 8N1, DTR off, RTS/CTS by the setting.
  virtual OpenStatus Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Drops whatever is waiting in both directions.
  virtual void Purge() = 0;
  // Writes all n bytes and waits until they have left.
  virtual bool Write(const std::uint8_t* data, std::size_t n) = 0;
  // Reads up to n bytes. Returns early when intervalMs pass between two bytes
  // or when totalMs have passed since the call (before the first byte only the
  // total applies). Returns the number of bytes read.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t n, int intervalMs, int totalMs) = 0;
  // Waits; the in-process simulator advances its virtual clock instead.
  virtual void Sleep(int ms) = 0;
  // The name the user knows the port by ("COM3", "/dev/ttyUSB0"), for messages.
  virtual std::string PortName() const { return {}; }
};

}  // namespace norvane
