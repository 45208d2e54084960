/*
 * Serves the settings sheet with the COM-name-to-device mapping and with probes of the machine's
 * serial devices. Loading asks ResolveComPort for each of the 16 names. Saving renders only the
 * entries that differ from their /dev/ttyS default and replaces the file atomically, reporting a
 * failure through the MessagePort. Discovery scans a device directory, lists the by-id links
 * together with their targets, and checks that a device exists and may be read and written.
 * SerialAccessAdvice inspects the process's effective user and groups.
 */
#include "shell/port_map.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "link/port_names.h"
#include "storage/atomic_file.h"

namespace norvane {

namespace fs = std::filesystem;

// COM1 gives /dev/ttyS0 and COM16 gives /dev/ttyS15.
std::string DefaultPortDevice(int comNumber) { return "/dev/ttyS" + std::to_string(comNumber - 1); }

PortDeviceMap LoadPortMap(const fs::path& mapDirectory) {
  PortDeviceMap map;
  for (int n = 1; n <= kComPortCount; ++n) map[n - 1] = ResolveComPort(n, mapDirectory);
  return map;
}

std::string PortMapText(const PortDeviceMap& map) {
  std::string text = "# Serial device opened for each COM port name (COMn=device).\n";
  for (int n = 1; n <= kComPortCount; ++n) {
    const std::string& device = map[n - 1];
    // Only overrides are written. COM2 left at /dev/ttyS1 adds no line, while COM2 set to
    // /dev/ttyUSB0 adds one under the name ComPortName(1) returns.
    if (device.empty() || device == DefaultPortDevice(n)) continue;
    text += ComPortName(n - 1) + "=" + device + "\n";
  }
  return text;
}

bool SavePortMap(const PortDeviceMap& map, const fs::path& mapDirectory, MessagePort& messages) {
  const std::string text = PortMapText(map);
  const AtomicWriteResult r = WriteFileAtomically(
      mapDirectory / kPortMapFileName, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (r.ok()) return true;
  messages.Show(r.ErrorText(), "Системная ошибка", MessageIcon::Error);
  return false;
}

bool IsAcceptableDevicePath(const std::string& path) {
  // A lone "/" fails the size check, so the shortest accepted path has two characters, such as
  // "/x".
  if (path.size() < 2 || path.size() > 255 || path[0] != '/') return false;
  return std::none_of(path.begin(), path.end(), [](char c) { return c == '\n' || c == '\r' || c == '='; });
}

namespace {

// Natural order: the same prefix sorts by the number that follows it.
bool NaturalLess(const std::string& a, const std::string& b) {
  // Splits off the trailing digit run, so "ttyS10" gives ("ttyS", 10) and "ttyUSB" gives
  // ("ttyUSB", -1). Runs longer than nine digits also give -1, which keeps std::stol within a
  // long.
  auto split = [](const std::string& s) {
    std::size_t i = s.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    const std::string digits = s.substr(i);
    const long number = digits.empty() || digits.size() > 9 ? -1 : std::stol(digits);
    return std::make_pair(s.substr(0, i), number);
  };
  const auto sa = split(a);
  const auto sb = split(b);
  if (sa.first != sb.first) return sa.first < sb.first;
  if (sa.second != sb.second) return sa.second < sb.second;
  // An equal prefix and number, as in "ttyS01" and "ttyS1", falls back to plain string order so
  // the ordering stays strict.
  return a < b;
}

bool AllDigits(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// At least one digit must follow the prefix, so "ttyS" alone and "ttyUSBx" are rejected.
bool HasNumberedPrefix(const std::string& name, const std::string& prefix) {
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         AllDigits(name.substr(prefix.size()));
}

}  // namespace

namespace {

// A ttyS node whose UART the kernel found: its type is not PORT_UNKNOWN (0).
bool UartPresent(const fs::path& sysTtyRoot, const std::string& name) {
  std::ifstream in(sysTtyRoot / name / "type");
  int type = 0;
  // A missing or unreadable type file counts as no UART.
  return in && (in >> type) && type != 0;
}

}  // namespace

std::vector<std::string> FindSerialDevices(const fs::path& devRoot, const fs::path& sysTtyRoot) {
  std::vector<std::string> found;
  std::error_code ec;
  // An error opening or stepping the directory ends the scan quietly and returns whatever was
  // found before it.
  for (fs::directory_iterator it(devRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // ttyUSB and ttyACM nodes are taken without any sysfs check; only ttyS nodes must pass the
    // UART type test.
    const bool usb = HasNumberedPrefix(name, "ttyUSB") || HasNumberedPrefix(name, "ttyACM");
    if (usb || (HasNumberedPrefix(name, "ttyS") && UartPresent(sysTtyRoot, name)))
      found.push_back((devRoot / name).string());
  }
  std::sort(found.begin(), found.end(), NaturalLess);
  return found;
}

std::vector<StableSerialName> FindStableSerialNames(const fs::path& devRoot) {
  std::vector<StableSerialName> names;
  std::error_code ec;
  const fs::path byId = devRoot / "serial" / "by-id";
  for (fs::directory_iterator it(byId, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(it->path(), linkError);
    if (linkError) continue;
    // A relative target such as ../../ttyUSB0 is joined onto the link's directory and normalised
    // to /dev/ttyUSB0. An absolute target replaces byId under operator/ and passes through as it
    // is.
    const fs::path device = (byId / target).lexically_normal();
    names.push_back({it->path().string(), device.string()});
  }
  std::sort(names.begin(), names.end(),
            [](const StableSerialName& a, const StableSerialName& b) { return a.path < b.path; });
  return names;
}

DeviceAccess CheckDeviceAccess(const std::string& path) {
  std::error_code ec;
  // An error from exists() also counts as missing.
  if (path.empty() || !fs::exists(path, ec)) return DeviceAccess::kMissing;
  return ::access(path.c_str(), R_OK | W_OK) == 0 ? DeviceAccess::kAvailable : DeviceAccess::kNoPermission;
}

std::string SerialAccessAdvice() {
  // Root needs no group membership.
  if (::geteuid() == 0) return {};
  const group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) return {};
  const gid_t wanted = dialout->gr_gid;
  if (::getegid() == wanted) return {};
  // getgroups(0, nullptr) returns the number of supplementary groups, and the second call fills
  // the list. If that call returns a different count, the user is treated as not a member and gets
  // the advice.
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? count : 0);
  if (count > 0 && ::getgroups(count, groups.data()) == count &&
      std::find(groups.begin(), groups.end(), wanted) != groups.end())
    return {};
  return "Нет доступа к последовательным портам: пользователь не входит в группу dialout. "
         "Выполните в терминале «sudo usermod -aG dialout $USER» и войдите в систему заново.";
}

}  // namespace norvane
