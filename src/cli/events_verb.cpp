// norvane-cli events: the event log of the expander on the port, as protocol
// lines on standard output (the full reading of the ring, polling for a
// while, or both), through the filter of the settings file when asked.
#include <chrono>
#include <cstring>
#include <fstream>
#include <ostream>
#include <thread>

#include "cli/ops_verbs.h"
#include "cli/verbs.h"
#include "events/event_filter.h"
#include "events/event_record.h"
#include "events/poller.h"
#include "events/protocol_file.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "storage/settings.h"

namespace norvane::cli {
namespace {

constexpr const char* kVerb = "events";

// The settings of --settings FILE, else of the program directory; the
// defaults when there is no file (nothing is created).
ProgramSettings ReadSettingsFile(Context& ctx) {
  ProgramSettings settings{};
  SetDefaults(settings);
  const std::string path = ctx.args.Get("settings").value_or(SettingsFilePath().string());
  std::ifstream in(path, std::ios::binary);
  if (!in) return settings;
  ProgramSettings read = settings;
  in.read(reinterpret_cast<char*>(read.bytes()), kProgramSettingsSize);
  if (in.gcount() > 0 && read.settingsVersion == kSettingsVersion) settings = read;
  return settings;
}

// Prints the rows of a record, through the filter when one is given.
struct LinePrinter {
  Context& ctx;
  const SystemConfig& system;
  const EventFilterMasks* filter;
  int lines = 0;

  void Print(const EventRecord& record, std::uint16_t systemCodeRead) {
    for (const EventRow& row : EventRows(record, system)) {
      if (filter && !EventPasses(row.record, *filter)) continue;
      ctx.out << ProtocolLine(row.cells, systemCodeRead) << "\n";
      ++lines;
    }
    ctx.out.flush();
  }
};

}  // namespace

int VerbEvents(Context& ctx) {
  VerbFile file = OpenVerbFile(ctx, kVerb);
  if (file.exitCode != 0) return file.exitCode;
  const bool all = ctx.args.Has("all");
  const std::optional<int> follow = IntOption(ctx, kVerb, "follow", 1, 86'400, 0);
  if (!follow) return 2;
  if (!all && *follow == 0) {
    ctx.err << "norvane-cli: events: say --all, --follow SECONDS or both\n";
    return 2;
  }
  const ProgramSettings settings = ReadSettingsFile(ctx);
  const EventFilterMasks masks = FilterMasksOf(settings);
  LinePrinter printer{ctx, *file.record, ctx.args.Has("filter") ? &masks : nullptr};

  SerialPort port(file.port);
  SteadyClock clock;
  CSerialLink link(port, ctx.messages, clock);
  StreamLog trace(ctx.err);
  if (ctx.args.Has("trace")) link.SetLogSink(&trace);
  StreamProgressHost host(ctx.err, clock);
  EventPoller poller(link);
  PollInputs in;
  std::memcpy(in.accessCode.data(), file.record->expander(0).accessCode, in.accessCode.size());
  in.systemCode = file.record->systemCode.get();
  in.syncClock = settings.syncClock();
  poller.SetInputs(in);

  if (all) {
    const int rc = poller.ReadWholeLog(
        host, [&](const EventRecord& record) { printer.Print(record, poller.State().systemCodeRead); });
    if (rc != kWholeLogOk) return 1;
  }
  if (*follow == 0) return 0;

  // Polling: each new record as it arrives, until the time is up or Ctrl+C.
  poller.SetExchangeEnabled(true);
  bool connected = false;
  PollSnapshot last;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(*follow);
  while (std::chrono::steady_clock::now() < end && !host.Cancelled()) {
    last = poller.PollStep();
    for (const EventRecord& record : last.records) printer.Print(record, last.state.systemCodeRead);
    if (last.exchangeSwitchedOff) {
      ctx.err << "Ошибка: " << last.openFailure << "\n";
      return 1;
    }
    connected = connected || (last.state.linkOk && last.statusText.rfind("Норма.", 0) == 0);
    if (last.idle) std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  // Switched off: the exit request goes to the unit and the port is closed.
  poller.SetExchangeEnabled(false);
  poller.PollStep();
  if (!connected || !last.state.linkOk) {
    ctx.err << "norvane-cli: events: " << last.statusText << "\n";
    return 1;
  }
  return 0;
}

}  // namespace norvane::cli
