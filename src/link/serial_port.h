#pragma once
// The real serial port on POSIX systems (termios). Opened exclusively: a second
// program, or a second Open, gets "busy". 57600 baud 8N1 raw, DTR off, RTS/CTS
// by the setting. Reads wait with poll() so the time-outs have millisecond
// resolution; writes are completed and drained before the answer is awaited.
#include <string>

#include "link/port_names.h"
#include "link/transport.h"

namespace norvane {

class SerialPort : public ByteTransport {
 public:
  SerialPort() = default;
  explicit SerialPort(LinkSettings settings) : settings_(std::move(settings)) {}
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // New settings take effect at the next Open; change them while holding the
  // link and after closing it, as the settings dialog does.
  void SetSettings(const LinkSettings& settings) { settings_ = settings; }
  const LinkSettings& Settings() const { return settings_; }

  OpenStatus Open() override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  void Purge() override;
  bool Write(const std::uint8_t* data, std::size_t n) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t n, int intervalMs, int totalMs) override;
  void Sleep(int ms) override;
  std::string PortName() const override {
    return settings_.portName.empty() ? settings_.devicePath : settings_.portName;
  }

 private:
  LinkSettings settings_;
  int fd_ = -1;
};

// The user's words for why a port could not be opened (errno of open or flock).
std::string OpenFailureReason(int error, const std::string& devicePath);

}  // namespace norvane
