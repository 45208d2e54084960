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

// The serial devices the machine has under `devRoot`, in natural order (ttyS2
// before ttyS10): ttyUSB* and ttyACM*, and the ttyS* whose UART the kernel
// found (its "type" under `sysTtyRoot` is not 0; the kernel keeps a ttyS node
// for every possible port). Pseudo-terminals of other programs are no serial
// devices and are not offered.
std::vector<std::string> FindSerialDevices(const std::filesystem::path& devRoot = "/dev",
                                           const std::filesystem::path& sysTtyRoot = "/sys/class/tty");

// A stable name of a USB serial adapter (/dev/serial/by-id/...), which stays
// the same whichever ttyUSB number the adapter gets, and the device it leads to now.
struct StableSerialName {
  std::string path;    // /dev/serial/by-id/usb-FTDI_..._A1B2-if00-port0
  std::string device;  // /dev/ttyUSB0
};
std::vector<StableSerialName> FindStableSerialNames(const std::filesystem::path& devRoot = "/dev");

// Whether a mapped device is there and may be opened for reading and writing.
enum class DeviceAccess { kMissing, kNoPermission, kAvailable };
DeviceAccess CheckDeviceAccess(const std::string& path);

// A line for the ports page when the user may not open serial devices: how to
// join the group that owns them. Empty when nothing is in the way (root, a
// member of the group, or no group "dialout" on this machine).
std::string SerialAccessAdvice();

}  // namespace norvane
