#pragma once
// Port names: the settings keep an index 0..15 for "COM1".."COM16". On this
// platform a COM name becomes a device path through the mapping file beside
// the settings file (lines "COM1=/dev/ttyUSB0"); a name without an entry is
// /dev/ttyS<n-1>. A device path given directly is taken as it is.
#include <filesystem>
#include <optional>
#include <string>

namespace norvane {

inline constexpr const char* kPortMapFileName = "ports.map";

// What the serial port needs from the program settings.
struct LinkSettings {
  std::string portName;    // for messages: "COM3" or the device path
  std::string devicePath;  // what is opened
  bool rtsCts = false;     // hardware handshake
};

// "COM1".."COM16" from the low four bits of the index.
std::string ComPortName(int portIndex);

// The COM number 1..16 of a name such as "COM3" or "com12"; nothing for other text.
std::optional<int> ComPortNumber(const std::string& name);

// The device path the mapping file in `mapDirectory` gives the COM number, or
// /dev/ttyS<n-1>. Unreadable files and malformed lines are ignored.
std::string ResolveComPort(int comNumber, const std::filesystem::path& mapDirectory);

// "COMn" through the mapping, or a device path (anything starting with '/')
// as it is. Nothing for other text.
std::optional<LinkSettings> ResolvePort(const std::string& port, const std::filesystem::path& mapDirectory,
                                        bool rtsCts = false);

// The settings block's port index and handshake bit.
LinkSettings LinkSettingsFor(int portIndex, bool rtsCts, const std::filesystem::path& mapDirectory);

}  // namespace norvane
