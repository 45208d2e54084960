/*
 * Turns the norvane-sim command line into SimOptions, then into a populated Network, and formats
 * console summaries of the network and of a run. ParseSimOptions walks the arguments once, taking
 * each option's value from the next argument and checking numbers against fixed ranges. It checks
 * how options combine only after the loop. BuildSimNetwork picks one source of expanders: a system
 * file, --expander specs or a single default expander. It then adds the panel, off-air switches,
 * radio devices, fault rules with their seed, logged events, and the event and drift scenarios.
 */
#include "sim/sim_options.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "sim/link_drift.h"
#include "sim/pty_server.h"
#include "sim/system_image.h"

namespace norvane::sim {
namespace {

// Accepts decimal, or hexadecimal after 0x or 0X, and fails unless the whole string is one number
// within lo..hi. "0x" alone and "12ab" both fail because from_chars stops before the end.
bool ParseNumber(std::string_view s, long long& out, long long lo, long long hi) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Always returns at least one part. An empty string gives one empty part, and separators next to
// each other or at either end give empty parts, which ParseNumber then rejects.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool ParseExpander(const std::string& text, ExpanderSpec& setup) {
  const auto parts = Split(text, ':');
  // Two to four colon-separated fields: the number 0..15, the tree address, then optionally the
  // model byte and the system code.
  if (parts.size() < 2 || parts.size() > 4) return false;
  long long v = 0;
  if (!ParseNumber(parts[0], v, 0, 15)) return false;
  setup.number = static_cast<int>(v);
  if (!ParseTreeAddress(parts[1], setup.treeAddress)) return false;
  if (parts.size() >= 3) {
    if (!ParseNumber(parts[2], v, 0, 255)) return false;
    setup.modelByte = static_cast<std::uint8_t>(v);
  }
  if (parts.size() == 4) {
    if (!ParseNumber(parts[3], v, 0, 0xFFFF)) return false;
    setup.systemCode = static_cast<std::uint16_t>(v);
    // Only a fourth field changes clean; without it the spec keeps its default.
    setup.clean = setup.systemCode == kSystemCodeClean;
  }
  return true;
}

// serial is the device's 1-based position, supplied by ParseSimOptions. Its low 16 bits go into
// the identity, so the first 65535 devices get distinct identities.
bool ParseSearchDevice(const std::string& text, RadioDevice& device, std::uint32_t serial) {
  const auto parts = Split(text, ':');
  if (parts.empty() || parts.size() > 3) return false;
  long long v = 0;
  // Type is 1..31 and variant 0..7. The delay is given in ms, up to an hour, and stored in
  // microseconds, so 1500 becomes 1500000.
  if (!ParseNumber(parts[0], v, 1, 31)) return false;
  device.type = static_cast<std::uint8_t>(v);
  if (parts.size() >= 2) {
    if (!ParseNumber(parts[1], v, 0, 7)) return false;
    device.variant = static_cast<std::uint8_t>(v);
  }
  long long delayMs = 1500;
  if (parts.size() == 3 && !ParseNumber(parts[2], delayMs, 0, 3'600'000)) return false;
  device.autoTransmitAfterUs = delayMs * 1000;
  // A made-up radio identity, different for every device of the run.
  device.identity = {0x5A, static_cast<std::uint8_t>(serial >> 8), static_cast<std::uint8_t>(serial),
                     device.type};
  return true;
}

}  // namespace

std::string SimUsage() {
  return "usage: norvane-sim [options]\n"
         "Serves a simulated radio network on a pseudo-terminal and prints its path.\n"
         "  --system FILE.sts       every present expander of the system becomes a unit\n"
         "  --clean                 with --system: the units start clean (system code FF00)\n"
         "  --expander N:TREE[:MODELBYTE[:SYSTEMCODE]]\n"
         "                          add an expander (TREE as 1.2.0.0.0); with a system code it\n"
         "                          starts programmed into that system, otherwise clean\n"
         "  --line N                the expander number plugged into the PC (default: the first)\n"
         "  --no-panel              no radio control panel on the line\n"
         "  --off-air N             expander N is switched off (repeatable)\n"
         "  --search-device TYPE[:VARIANT[:DELAYMS]]\n"
         "                          a radio device that transmits DELAYMS (1500) after a search starts\n"
         "  --link PATH             also make PATH a symbolic link to the pseudo-terminal\n"
         "  --save-memory DIR       save every unit's RAM and ROM into DIR on exit\n"
         "  --paced                 pace the line at 57600 baud (about 174 us a byte)\n"
         "  --processing-us N       unit processing time per request (500)\n"
         "  --take-ms N             coordinator takes a remote request after N ms (20)\n"
         "  --hop-ms N              one radio hop takes N ms each way (60)\n"
         "  --rom-busy-ms N         a unit answers busy for N ms after a ROM write (100)\n"
         "  --fault MODE[:after=N,count=N,p=P,address=A,command=C,value=V,ms=N]\n"
         "                          inject a fault (repeatable); modes: lost-request, lost-answer,\n"
         "                          corrupt, short, busy, checksum-status, unexpected-status,\n"
         "                          bad-echo, flood, trickle, late, never-answers, remote-not-taken,\n"
         "                          remote-lost, remote-wrong-expander; ms= is the delay of\n"
         "                          late (answer sent N ms late) and trickle (N ms per byte)\n"
         "  --seed N                seed of the fault injector (1)\n"
         "  --events-every MS       the expanders log a scenario of events, one every MS\n"
         "                          (alarms, faults, arming, tamper, power, radio links, programming)\n"
         "  --link-drift MS         signal levels, noise and traffic drift, changing every MS;\n"
         "                          the coordinator's first local device fades every 6 minutes\n"
         "                          and its last local device is noisy\n"
         "  --event N:CODE:B1:B2:B3[@MS]\n"
         "                          expander N logs a record with these first four bytes MS (0)\n"
         "                          after the start (repeatable; numbers decimal or 0x hex)\n"
         "  --help\n"
         "Stop it with Ctrl+C (SIGINT) or SIGTERM.\n";
}

// Five dot-separated digits 0..3 are packed two bits each, first digit highest: 1.3.2.1.0 is 1<<8
// | 3<<6 | 2<<4 | 1<<2 | 0 = 0x1E4. Any other count of parts must be exactly one plain number up
// to 0x3FF, the same 10-bit range.
bool ParseTreeAddress(const std::string& text, std::uint16_t& address) {
  const auto parts = Split(text, '.');
  if (parts.size() == 5) {
    std::uint16_t a = 0;
    for (const auto& p : parts) {
      long long d = 0;
      if (!ParseNumber(p, d, 0, 3)) return false;
      a = static_cast<std::uint16_t>(a << 2 | d);
    }
    address = a;
    return true;
  }
  long long v = 0;
  if (parts.size() != 1 || !ParseNumber(text, v, 0, 0x3FF)) return false;
  address = static_cast<std::uint16_t>(v);
  return true;
}

std::string FormatTreeAddress(std::uint16_t a) {
  char s[16];
  // Unpacks the same two-bit fields, so bits above the tenth are not shown; 0x1E4 prints as
  // 1.3.2.1.0.
  std::snprintf(s, sizeof s, "%d.%d.%d.%d.%d", a >> 8 & 3, a >> 6 & 3, a >> 4 & 3, a >> 2 & 3, a & 3);
  return s;
}

bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& o, std::string* error) {
  // Stores the reason when the caller asked for one and returns false, so each check ends with
  // return fail(...).
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Consumes the next argument as this option's value by advancing the loop index; returns false
    // when the option is the last argument.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    auto number = [&](long long& out, long long lo, long long hi) {
      std::string v;
      return value(v) && ParseNumber(v, out, lo, hi);
    };
    long long n = 0;
    std::string v;
    // --help only sets a flag; parsing goes on, and later errors still fail.
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--system") {
      if (!value(o.systemFile)) return fail("--system needs a file");
    } else if (a == "--clean") {
      o.clean = true;
    } else if (a == "--expander") {
      ExpanderSpec setup;
      if (!value(v) || !ParseExpander(v, setup))
        return fail("--expander needs N:TREE[:MODELBYTE[:SYSTEMCODE]]");
      o.expanders.push_back(setup);
    } else if (a == "--line") {
      if (!number(n, 0, 15)) return fail("--line needs an expander number 0..15");
      o.line = static_cast<int>(n);
    } else if (a == "--no-panel") {
      o.panel = false;
    } else if (a == "--off-air") {
      if (!number(n, 0, 15)) return fail("--off-air needs an expander number 0..15");
      o.offAir.push_back(static_cast<int>(n));
    } else if (a == "--search-device") {
      RadioDevice d;
      // Each device gets its 1-based position as the serial of its made-up identity.
      if (!value(v) || !ParseSearchDevice(v, d, static_cast<std::uint32_t>(o.searchDevices.size() + 1)))
        return fail("--search-device needs TYPE[:VARIANT[:DELAYMS]] (type 1..31, variant 0..7)");
      o.searchDevices.push_back(d);
    } else if (a == "--link") {
      if (!value(o.linkPath)) return fail("--link needs a path");
    } else if (a == "--save-memory") {
      if (!value(o.saveMemoryDir)) return fail("--save-memory needs a folder");
    } else if (a == "--paced") {
      o.paced = true;
    } else if (a == "--processing-us") {
      if (!number(n, 0, 10'000'000)) return fail("--processing-us needs a number of microseconds");
      o.processingUs = n;
    } else if (a == "--take-ms") {
      if (!number(n, 0, 60'000)) return fail("--take-ms needs a number of milliseconds");
      // Millisecond options are stored in microseconds; the upper bounds keep n * 1000 small.
      o.timing.takeDelayUs = n * 1000;
    } else if (a == "--hop-ms") {
      if (!number(n, 0, 60'000)) return fail("--hop-ms needs a number of milliseconds");
      o.timing.hopDelayUs = n * 1000;
    } else if (a == "--rom-busy-ms") {
      if (!number(n, 0, 60'000)) return fail("--rom-busy-ms needs a number of milliseconds");
      o.timing.unit.romWriteBusyUs = n * 1000;
    } else if (a == "--fault") {
      if (!value(v)) return fail("--fault needs a mode");
      std::string why;
      auto rule = ParseFaultRule(v, &why);
      if (!rule) return fail(why);
      o.faults.push_back(*rule);
    } else if (a == "--events-every") {
      if (!number(n, 1, 86'400'000)) return fail("--events-every needs a number of milliseconds");
      o.eventsEveryMs = n;
    } else if (a == "--link-drift") {
      if (!number(n, 1, 86'400'000)) return fail("--link-drift needs a number of milliseconds");
      o.linkDriftMs = n;
    } else if (a == "--event") {
      LoggedEvent e;
      if (!value(v) || !ParseLoggedEvent(v, e)) return fail("--event needs N:CODE:B1:B2:B3[@MS]");
      o.loggedEvents.push_back(e);
    } else if (a == "--seed") {
      // The seed must fit a signed 64-bit number because it is parsed as long long, then stored
      // unsigned.
      if (!number(n, 0, 0x7FFFFFFFFFFFFFFFLL)) return fail("--seed needs a number");
      o.seed = static_cast<std::uint64_t>(n);
    } else {
      return fail("unknown option " + a);
    }
  }
  // Combinations are checked only after every argument is read, so option order does not matter
  // for these checks.
  if (o.clean && o.systemFile.empty()) return fail("--clean goes with --system");
  if (!o.systemFile.empty() && !o.expanders.empty())
    return fail("--system and --expander exclude each other");
  return true;
}

bool BuildSimNetwork(const SimOptions& o, Network& network, std::string* error) {
  // Exactly one source of expanders is used; ParseSimOptions has already refused --system together
  // with --expander.
  if (!o.systemFile.empty()) {
    auto system = std::make_unique<SystemConfig>();
    if (!ReadSystemFileForSim(o.systemFile, *system, error)) return false;
    SystemLoadOptions load;
    load.clean = o.clean;
    // With no --line, 0 is passed as the line expander.
    load.lineExpander = o.line >= 0 ? o.line : 0;
    load.programmedImage = o.programmedImage;
    if (AddSystemToNetwork(*system, network, load) == 0) {
      if (error) *error = "the system " + o.systemFile + " has no expander";
      return false;
    }
  } else if (!o.expanders.empty()) {
    // Only an expander whose number equals --line is plugged in. If numbers repeat, the last match
    // wins; with no --line (-1), none matches here.
    ExpanderUnit* line = nullptr;
    for (const ExpanderSpec& setup : o.expanders) {
      ExpanderSetup s;
      s.number = setup.number;
      s.treeAddress = setup.treeAddress;
      s.modelByte = setup.modelByte;
      s.clean = setup.clean;
      s.systemCode = setup.systemCode;
      ExpanderUnit& u = network.AddExpander(s);
      if (setup.number == o.line) line = &u;
    }
    if (line) network.PlugIn(line);
    // Written after every expander is added, so the coordinator's table covers them all.
    network.WriteCoordinatorTreeTable();
  } else {
    // With neither source given, one expander with the default setup is added.
    network.AddExpander(ExpanderSetup{});
  }
  if (o.panel) network.AddPanel();
  // Off-air numbers match only programmed units; clean units are never switched off here, and an
  // unknown number changes nothing.
  for (int n : o.offAir) {
    for (std::size_t i = 0; i < network.UnitCount(); ++i) {
      ExpanderUnit& u = network.Unit(i);
      if (!u.IsClean() && u.Number() == n) network.SetOnAir(u, false);
    }
  }
  for (const RadioDevice& d : o.searchDevices) network.AddRadioDevice(d);
  // Seeded before the rules are added; the same seed also drives link drift.
  network.Faults().Seed(o.seed);
  for (const FaultRule& r : o.faults) network.Faults().Add(r);
  for (const LoggedEvent& e : o.loggedEvents) ScheduleEvent(network, e);
  // Scenario periods are given in ms and passed on in microseconds.
  if (o.eventsEveryMs > 0) StartEventScenario(network, o.eventsEveryMs * 1000);
  if (o.linkDriftMs > 0) {
    LinkDriftOptions drift;
    drift.stepUs = o.linkDriftMs * 1000;
    drift.profiles = DemoLinkProfiles(network, kDemoFadePeriodUs);
    drift.seed = o.seed;
    StartLinkDrift(network, drift);
  }
  return true;
}

// One line per unit in the network's order, marking the line unit and the coordinator; clean units
// show only their model byte.
std::string DescribeNetwork(Network& network) {
  std::string out;
  char line[160];
  for (std::size_t i = 0; i < network.UnitCount(); ++i) {
    ExpanderUnit& u = network.Unit(i);
    if (u.IsClean()) {
      std::snprintf(line, sizeof line, "unit %zu: clean expander, model byte 0x%02X", i, u.ModelByte());
    } else {
      std::snprintf(line, sizeof line, "unit %zu: expander %d at %s, model byte 0x%02X, system %04X%s", i,
                    u.Number(), FormatTreeAddress(u.TreeAddress()).c_str(), u.ModelByte(), u.SystemCode(),
                    network.OnAir(u) ? "" : ", off air");
    }
    out += line;
    if (&u == network.LineUnit()) out += " (on the line)";
    if (&u == network.Coordinator()) out += " (coordinator)";
    out += '\n';
  }
  if (network.Panel()) out += "radio control panel on the line (address E5)\n";
  for (const FaultRule& r : network.Faults().Rules()) {
    std::snprintf(line, sizeof line, "fault %s: after %d, count %d, p %.3g\n",
                  std::string(FaultModeName(r.mode)).c_str(), r.after, r.count, r.probability);
    out += line;
  }
  return out;
}

// Summarises the run: the line's frame count, the server's byte counters, the number of logged
// remote requests, and how often each fault rule matched and was applied.
std::string DescribeRun(Network& network, PtyServer& server) {
  std::string out;
  char line[160];
  const PtyStats s = server.Stats();
  std::snprintf(line, sizeof line, "frames %d, bytes in %llu, out %llu, dropped %llu, remote requests %zu\n",
                server.Line().FramesReceived(), static_cast<unsigned long long>(s.bytesIn),
                static_cast<unsigned long long>(s.bytesOut), static_cast<unsigned long long>(s.bytesDropped),
                network.RemoteLog().size());
  out += line;
  for (const FaultRule& r : network.Faults().Rules()) {
    std::snprintf(line, sizeof line, "fault %s: %d matched, %d applied\n",
                  std::string(FaultModeName(r.mode)).c_str(), r.matched, r.applied);
    out += line;
  }
  return out;
}

}  // namespace norvane::sim
