/*
 * Turns COM names into device paths without keeping any state. ComPortNumber accepts only "COM"
 * followed by a number 1..16, trimmed and in any case. ResolveComPort looks that number up in the
 * mapping file and otherwise falls back to /dev/ttyS<n-1>. ResolvePort and LinkSettingsFor wrap
 * the result into LinkSettings. The mapping file is read again on each call.
 */
#include "link/port_names.h"

#include <cctype>
#include <fstream>

namespace norvane {

namespace {

std::string Trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string ComPortName(int portIndex) { return "COM" + std::to_string((portIndex & 0x0F) + 1); }

std::optional<int> ComPortNumber(const std::string& name) {
  const std::string t = Trim(name);
  // A length of 4 or 5 leaves room for only one or two digits after "COM", so "COM123" is rejected
  // before its digits are read.
  if (t.size() < 4 || t.size() > 5) return std::nullopt;
  if (std::toupper(static_cast<unsigned char>(t[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(t[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(t[2])) != 'M')
    return std::nullopt;
  int n = 0;
  for (std::size_t i = 3; i < t.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
    n = n * 10 + (t[i] - '0');
  }
  // A leading zero such as "COM05" or "COM0" is refused, so each number has one spelling. "COM17"
  // gets through the digit loop but fails the range.
  if (t[3] == '0' || n < 1 || n > 16) return std::nullopt;
  return n;
}

std::string ResolveComPort(int comNumber, const std::filesystem::path& mapDirectory) {
  if (!mapDirectory.empty()) {
    std::ifstream in(mapDirectory / kPortMapFileName);
    std::string line;
    // A sane mapping file is a few lines; stop reading a huge or binary one early.
    for (int lines = 0; in && lines < 1000 && std::getline(in, line); ++lines) {
      if (line.size() > 4096) continue;
      const std::string t = Trim(line);
      if (t.empty() || t[0] == '#' || t[0] == ';') continue;
      const auto eq = t.find('=');
      if (eq == std::string::npos) continue;
      const std::optional<int> n = ComPortNumber(t.substr(0, eq));
      const std::string path = Trim(t.substr(eq + 1));
      // The first matching line wins. A matching line with an empty path is skipped, so a later
      // line may still match. The key is parsed by ComPortNumber, which trims, so "com3 = /dev/x"
      // also matches.
      if (n && *n == comNumber && !path.empty()) return path;
    }
  }
  // Example: COM3 with no entry gives /dev/ttyS2.
  return "/dev/ttyS" + std::to_string(comNumber - 1);
}

std::optional<LinkSettings> ResolvePort(const std::string& port, const std::filesystem::path& mapDirectory,
                                        bool rtsCts) {
  // A leading '/' marks a device path, which serves as both the display name and the opened path.
  if (!port.empty() && port[0] == '/') return LinkSettings{port, port, rtsCts};
  const std::optional<int> n = ComPortNumber(port);
  if (!n) return std::nullopt;
  return LinkSettings{"COM" + std::to_string(*n), ResolveComPort(*n, mapDirectory), rtsCts};
}

LinkSettings LinkSettingsFor(int portIndex, bool rtsCts, const std::filesystem::path& mapDirectory) {
  // Only the low four bits of the index count, so index 17 gives COM2, the same as ComPortName.
  const int n = (portIndex & 0x0F) + 1;
  return LinkSettings{ComPortName(portIndex), ResolveComPort(n, mapDirectory), rtsCts};
}

}  // namespace norvane
