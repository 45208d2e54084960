#pragma once
// The port mapping of this platform as the settings sheet edits it: which
// serial device each COM name ("COM1".."COM16") opens. The link layer reads
// the mapping file ("ports.map" beside the settings file); this side reads the
// effective device of every name and writes the file back whole.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "model/ports.h"

namespace norvane {

inline constexpr int kComPortCount = 16;

// Device path per COM number 1..16 (index 0 = COM1).
using PortDeviceMap = std::array<std::string, kComPortCount>;

// The device a COM number opens when the file names none: /dev/ttyS<n-1>.
std::string DefaultPortDevice(int comNumber);

// The effective device of every COM name, as the link layer resolves it from
// the mapping file in `mapDirectory`.
PortDeviceMap LoadPortMap(const std::filesystem::path& mapDirectory);

// The text of the mapping file: a comment and one "COMn=device" line for every
// name whose device is not its default. Empty devices count as the default.
std::string PortMapText(const PortDeviceMap& map);

// Replaces the mapping file in `mapDirectory` whole. A failure shows the
// operating system's reason under "Системная ошибка" and keeps the old file.
bool SavePortMap(const PortDeviceMap& map, const std::filesystem::path& mapDirectory, MessagePort& messages);

// A device typed by the user is taken when it is an absolute path without
// line breaks or "=" that would break the file's lines.
bool IsAcceptableDevicePath(const std::string& path);

// The serial devices the machine has under `devRoot`: ttyS*, ttyUSB*,
// ttyACM* and the pseudo-terminals pts/N, in natural order (ttyS2 before ttyS10).
std::vector<std::string> FindSerialDevices(const std::filesystem::path& devRoot = "/dev");

}  // namespace norvane
