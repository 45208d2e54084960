#include "shell/port_map.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "link/port_names.h"
#include "storage/atomic_file.h"

namespace norvane {

namespace fs = std::filesystem;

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
  if (path.size() < 2 || path.size() > 255 || path[0] != '/') return false;
  return std::none_of(path.begin(), path.end(), [](char c) { return c == '\n' || c == '\r' || c == '='; });
}

namespace {

// Natural order: the same prefix sorts by the number that follows it.
bool NaturalLess(const std::string& a, const std::string& b) {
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
  return a < b;
}

bool AllDigits(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool HasNumberedPrefix(const std::string& name, const std::string& prefix) {
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         AllDigits(name.substr(prefix.size()));
}

}  // namespace

std::vector<std::string> FindSerialDevices(const fs::path& devRoot) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(devRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (HasNumberedPrefix(name, "ttyS") || HasNumberedPrefix(name, "ttyUSB") ||
        HasNumberedPrefix(name, "ttyACM")) {
      found.push_back((devRoot / name).string());
    }
  }
  ec.clear();
  for (fs::directory_iterator it(devRoot / "pts", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (AllDigits(name)) found.push_back((devRoot / "pts" / name).string());
  }
  std::sort(found.begin(), found.end(), NaturalLess);
  return found;
}

}  // namespace norvane
