// norvane-cli state: the partition state of the radio system as the expander
// on the port reports it (one poll cycle with the state block), the actuator
// groups and, with --devices P, the device states of local partition P of the
// connected expander as the device state dialog lists them.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <thread>

#include "cli/ops_verbs.h"
#include "cli/verbs.h"
#include "events/poller.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "model/system_model.h"
#include "model/text_format.h"
#include "state/device_state.h"
#include "state/partition_state.h"

namespace norvane::cli {
namespace {

constexpr const char* kVerb = "state";
constexpr int kWaitSeconds = 10;
// As verify: the unit on the port belongs to another system.
constexpr int kNotThisSystem = 3;

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += Printf("\\u%04x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const char* ClassText(StateClass cls) {
  for (const LegendEntry& e : kLegend)
    if (e.cls == cls) return e.text;
  return "?";
}

bool Bit(std::uint32_t word, int bit) { return ((word >> bit) & 1u) != 0; }

// The state lines of a device's details (after its title and underline), joined by "; ".
std::string StateLines(const std::string& details) {
  std::string out;
  std::size_t at = details.find("\r\n");
  if (at != std::string::npos) at = details.find("\r\n", at + 2);  // past the underline
  while (at != std::string::npos) {
    const std::size_t next = details.find("\r\n", at + 2);
    if (!out.empty()) out += "; ";
    out += details.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    at = next;
  }
  return out;
}

struct DeviceRow {
  std::string text;
  int address = 0;
  std::uint8_t state = 0;
  std::string lines;
};

}  // namespace

int VerbState(Context& ctx) {
  VerbFile file = OpenVerbFile(ctx, kVerb);
  if (file.exitCode != 0) return file.exitCode;
  const std::optional<int> devices = IntOption(ctx, kVerb, "devices", 1, kLocalPartitions, 0);
  if (!devices) return 2;
  SystemConfig& sys = *file.record;
  // The stored in-use words are only as good as the program that wrote the
  // file; which partitions are shown rests on the devices themselves.
  RecomputePartitionUse(sys);
  const auto loaded = std::make_unique<SystemConfig>(sys);

  // One complete poll cycle with the state block.
  PollSnapshot snap;
  RawPartitionState raw;
  bool read = false;
  {
    SerialPort port(file.port);
    SteadyClock clock;
    CSerialLink link(port, ctx.messages, clock);
    StreamLog trace(ctx.err);
    if (ctx.args.Has("trace")) link.SetLogSink(&trace);
    EventPoller poller(link);
    PollInputs in;
    std::memcpy(in.accessCode.data(), sys.expander(0).accessCode, in.accessCode.size());
    in.systemCode = sys.systemCode.get();
    int highest = -1;
    for (int n = 0; n < kExpanderCount; ++n)
      if (sys.expander(n).present()) highest = n;
    in.statePlan = [highest](const PollState&) { return StateBlockReads(highest); };
    in.exchangeEnabled = true;
    poller.SetInputs(in);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (!read && std::chrono::steady_clock::now() < end) {
      snap = poller.PollStep();
      if (snap.exchangeSwitchedOff) {
        ctx.err << "Ошибка: " << snap.openFailure << "\n";
        return 1;
      }
      // Only a block with every table read is shown: a table missing from
      // the cycle would read as a quiet partition.
      const bool complete =
          !snap.stateBlock.empty() &&
          std::all_of(snap.stateBlock.begin(), snap.stateBlock.end(), [](const RawBlock& b) { return b.ok; });
      read = complete && ApplyStateBlock(raw, snap.stateBlock, snap.state.connectedExpander);
      if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Switched off: the exit request goes to the unit and the port is closed.
    poller.SetExchangeEnabled(false);
    poller.PollStep();
  }
  if (!read) {
    ctx.err << "norvane-cli: state: " << snap.statusText << "\n";
    return 1;
  }
  if (snap.state.systemCodeRead != sys.systemCode.get()) {
    // Another system's unit: its states mean nothing against this file.
    ctx.out << snap.statusText << "\n";
    return kNotThisSystem;
  }
  const ComputedState state = ComputePartitionState(sys, raw);
  StorePartitionState(sys, state);
  const int connected = snap.state.connectedExpander;

  std::vector<DeviceRow> rows;
  if (*devices > 0) {
    const int j = *devices - 1;
    OperationRequest req = MakeReadExpanderState(&sys, connected, j);
    const PortRun run = RunOnPort(ctx, kVerb, req);
    if (!run.portOk) return 2;
    // The reading's login delivers a pending access-code change.
    SaveDeliveredCodes(ctx, kVerb, file.path, *loaded, sys);
    if (!run.outcome.started || run.outcome.result != kOpOk) return OperationFailed(ctx, kVerb, run.outcome);
    const DeviceTreeItem root =
        BuildDeviceTree(sys, deviceStates, {false, connected, j, GlobalPartitionOf(sys, connected, j)});
    for (const DeviceTreeItem& x : root.children)
      for (const DeviceTreeItem& p : x.children)
        if (p.data == PartitionData(connected, j))
          for (const DeviceTreeItem& d : p.children) {
            const int a = ItemAddress(d.data);
            rows.push_back({d.text, a, deviceStates[connected][a],
                            StateLines(DeviceDetails(sys, deviceStates, d.data))});
          }
  }

  auto localText = [&](int n, int j) {
    return Bit(state.known, n) ? ClassText(ClassOf(state.local[n], j, true)) : "?";
  };
  auto globalText = [&](int g) {
    return Bit(state.globalKnown, g - 1) ? ClassText(ClassOf(state.global, g - 1, true)) : "?";
  };
  auto labelText = [&](int n) {
    if (!Bit(state.known, n)) return "?";
    switch (ExpanderLabelOf(state.status[n])) {
      case ExpanderLabel::Red:
        return "взлом";
      case ExpanderLabel::Orange:
        return "неисправность";
      default:
        return "норма";
    }
  };

  if (ctx.args.Has("json")) {
    std::ostream& o = ctx.out;
    o << "{\n  \"status\": " << Json(snap.statusText) << ",\n  \"connectedExpander\": " << connected
      << ",\n  \"contact\": " << Json(ContactText(snap.state.currentLevel)) << ",\n  \"global\": [";
    bool first = true;
    for (int g = 1; g <= kGlobalPartitions; ++g) {
      if (!Bit(state.global[kWordInUse], g - 1)) continue;
      o << (first ? "\n" : ",\n") << "    {\"number\": " << g << ", \"state\": " << Json(globalText(g))
        << "}";
      first = false;
    }
    o << "\n  ],\n  \"expanders\": [";
    first = true;
    for (int n = 0; n < kExpanderCount; ++n) {
      if (!sys.expander(n).present()) continue;
      o << (first ? "\n" : ",\n") << "    {\"number\": " << n << ", \"label\": " << Json(labelText(n))
        << ", \"partitions\": [";
      bool firstP = true;
      for (int j = 0; j < kLocalPartitions; ++j) {
        if (!Bit(state.local[n][kWordInUse], j)) continue;
        o << (firstP ? "" : ", ") << "{\"number\": " << j + 1 << ", \"state\": " << Json(localText(n, j))
          << "}";
        firstP = false;
      }
      o << "]}";
      first = false;
    }
    o << "\n  ],\n  \"groups\": [";
    first = true;
    for (int g = 0; g < 8; ++g) {
      if (!Bit(snap.state.actuatorGroups, g)) continue;
      o << (first ? "" : ", ") << g + 1;
      first = false;
    }
    o << "]";
    if (*devices > 0) {
      o << ",\n  \"devices\": [";
      first = true;
      for (const DeviceRow& r : rows) {
        o << (first ? "\n" : ",\n") << "    {\"address\": " << r.address << ", \"text\": " << Json(r.text)
          << ", \"state\": " << int(r.state) << ", \"lines\": " << Json(r.lines) << "}";
        first = false;
      }
      o << "\n  ]";
    }
    o << "\n}\n";
    return 0;
  }

  ctx.out << snap.statusText << "\n" << ContactText(snap.state.currentLevel) << "\n";
  for (int g = 1; g <= kGlobalPartitions; ++g)
    if (Bit(state.global[kWordInUse], g - 1))
      ctx.out << "Глоб. раздел " << g << ": " << globalText(g) << "\n";
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!sys.expander(n).present()) continue;
    ctx.out << "РР " << n << ": " << labelText(n) << "\n";
    for (int j = 0; j < kLocalPartitions; ++j)
      if (Bit(state.local[n][kWordInUse], j))
        ctx.out << "  " << PartitionLine(sys, n, j) << ": " << localText(n, j) << "\n";
  }
  ctx.out << "Группы:";
  for (int g = 0; g < 8; ++g) ctx.out << " " << g + 1 << (Bit(snap.state.actuatorGroups, g) ? "+" : "-");
  ctx.out << "\n";
  for (const DeviceRow& r : rows) ctx.out << r.text << ": " << r.lines << "\n";
  return 0;
}

}  // namespace norvane::cli
