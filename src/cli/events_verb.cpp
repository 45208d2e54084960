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

// As verify: the unit on the port belongs to another system.
constexpr int kNotThisSystem = 3;

// The host of the full reading, which ends the reading early once the unit
// has shown it belongs to another system.
class StoppableHost : public ProgressHost {
 public:
  explicit StoppableHost(ProgressHost& host) : host_(host) {}
  void SetText1(const std::string& text) override { host_.SetText1(text); }
  void SetText2(const std::string& text) override { host_.SetText2(text); }
  void SetRange(int lo, int hi) override { host_.SetRange(lo, hi); }
  void SetPos(int pos) override { host_.SetPos(pos); }
  void Pump() override { host_.Pump(); }
  bool Cancelled() override { return stop || host_.Cancelled(); }
  void Sleep(int ms) override { host_.Sleep(ms); }
  bool stop = false;

 private:
  ProgressHost& host_;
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
    StoppableHost reading(host);
    const int rc = poller.ReadWholeLog(reading, [&](const EventRecord& record) {
      const PollState state = poller.State();
      if (state.systemCodeRead != in.systemCode) {
        reading.stop = true;
        return;
      }
      printer.Print(record, state.systemCodeRead);
    });
    const PollState state = poller.State();
    if (state.systemCodeRead != 0 && state.systemCodeRead != in.systemCode) {
      // Its records mean nothing against this file: only the status line.
      ctx.out << WrongSystemStatusText(state.connectedExpander, state.systemCodeRead, in.systemCode) << "\n";
      return kNotThisSystem;
    }
    if (rc != kWholeLogOk) return 1;
    if (host.Cancelled()) {
      ctx.err << "norvane-cli: events: the reading was interrupted; the list is not complete\n";
      return 1;
    }
  }
  if (*follow == 0) return 0;

  // Polling: each new record as it arrives, until the time is up or Ctrl+C.
  poller.SetExchangeEnabled(true);
  bool connected = false;
  // Whether the last cycle was answered to its end, and whether polling had
  // then read up to the write index the unit announced.
  bool answered = false;
  bool caughtUp = false;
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
    answered = last.complete;
    if (answered) caughtUp = last.state.eventIndex == last.state.writeIndex;
    if (last.idle) std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  // A cycle cut short by a passing glitch just as the time ran out gets a
  // few more tries before the reading is called incomplete.
  for (int extra = 0; connected && !answered && extra < 3 && !host.Cancelled(); ++extra) {
    last = poller.PollStep();
    for (const EventRecord& record : last.records) printer.Print(record, last.state.systemCodeRead);
    answered = last.complete;
    if (answered) caughtUp = last.state.eventIndex == last.state.writeIndex;
  }
  // Switched off: the exit request goes to the unit and the port is closed.
  poller.SetExchangeEnabled(false);
  poller.PollStep();
  if (!connected || !last.state.linkOk) {
    ctx.err << "norvane-cli: events: " << last.statusText << "\n";
    return 1;
  }
  if (!answered) {
    ctx.err << "norvane-cli: events: the unit stopped answering; records logged since may be missing\n";
    return 1;
  }
  if (!caughtUp) {
    const int unread = (last.state.writeIndex - last.state.eventIndex + 256) % 256;
    ctx.err << "norvane-cli: events: " << unread
            << " records the unit announced are not read yet (write index " << last.state.writeIndex
            << ", read position " << last.state.eventIndex << ")\n";
    return 1;
  }
  return 0;
}

}  // namespace norvane::cli
