// norvane-cli walktest: the walk test of commissioning on the expander of the
// port. It polls as the event page does (the log, the link-quality block),
// prints each device as it is tested and a summary, and writes the handover
// act when asked. Exit code 0 when every device was tested with a healthy
// link and no fault, 1 when some were not, 3 when the link failed (2: bad
// arguments).
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <thread>

#include "cli/ops_verbs.h"
#include "cli/verbs.h"
#include "commissioning/walk_act.h"
#include "commissioning/walk_test.h"
#include "events/poller.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "model/text_format.h"
#include "quality/link_quality.h"
#include "storage/atomic_file.h"

namespace norvane::cli {

namespace {

// Used as the verb name in IntOption and OpenVerbFile; the error texts spell it out.
constexpr const char* kVerb = "walktest";
// Exit code for a link that failed or never became healthy, distinct from 1 (devices untested or
// with remarks) and 2 (arguments).
constexpr int kLinkFailed = 3;

std::string JsonText(const std::string& text) {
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

// kTestedWithRemark breaks out of the switch to the final return, so it yields "remark".
const char* StateWord(WalkState s) {
  switch (s) {
    case WalkState::kNotTested:
      return "untested";
    case WalkState::kTested:
      return "tested";
    case WalkState::kTestedWithRemark:
      break;
  }
  return "remark";
}

// The tamper and power parts are appended only when their texts are non-empty, so a device without
// them gives a shorter line.
std::string DeviceLine(const WalkDevice& d, const WalkResult* r) {
  std::string line = d.expanderName + ", " + d.place + " " + d.name + Printf(", раздел %d", d.partition);
  if (!d.comment.empty()) line += " (" + d.comment + ")";
  line += ": " + WalkStateText(r) + ", сработка " + WalkTriggerText(r) + ", связь " + WalkLinkText(r);
  const std::string tamper = WalkTamperText(r);
  if (!tamper.empty()) line += ", корпус " + tamper;
  const std::string power = WalkPowerText(r);
  if (!power.empty()) line += ", питание: " + power;
  return line;
}

// System devices are left out, as in the text summary and in CountWalk's device list.
void PrintJson(std::ostream& out, const WalkTest& walk, const std::vector<WalkDevice>& devices,
               const WalkCount& count, bool linkOk) {
  out << "{\n  \"started\": " << JsonText(WalkTimeText(walk.startedAt)) << ",\n";
  out << "  \"tested\": " << count.tested << ",\n  \"total\": " << count.total << ",\n";
  out << "  \"remarks\": " << count.remarks << ",\n  \"link\": " << (linkOk ? "true" : "false") << ",\n";
  out << "  \"devices\": [";
  const char* sep = "\n";
  for (const WalkDevice& d : devices) {
    if (d.group == WalkGroup::kSystem) continue;
    const WalkResult* r = walk.Find(d.expander, d.address);
    // Levels print as 1.5 times the stored value with one decimal, e.g. 20 gives "30.0"; a zero
    // level prints null. The trigger is empty unless the device was tested.
    out << sep << "    {\"expander\": " << d.expander << ", \"address\": " << d.address
        << ", \"global\": " << (d.group == WalkGroup::kGlobal ? "true" : "false")
        << ", \"name\": " << JsonText(d.name) << ", \"partition\": " << d.partition
        << ", \"state\": " << JsonText(StateWord(WalkStateOf(r)))
        << ", \"trigger\": " << JsonText(r && r->Tested() ? WalkTriggerText(r) : "")
        << ", \"tamper\": " << JsonText(WalkTamperText(r))
        << ", \"lastDb\": " << (r && r->lastLevel ? Printf("%.1f", 1.5 * r->lastLevel) : "null")
        << ", \"weakestDb\": " << (r && r->weakestLevel ? Printf("%.1f", 1.5 * r->weakestLevel) : "null")
        << ", \"power\": " << JsonText(WalkPowerText(r)) << "}";
    sep = ",\n";
  }
  out << "\n  ]\n}\n";
}

// The act is written in the format chosen by the extension of out: ".pdf" goes through the
// registered PDF writer, and anything else is written as HTML.
bool WriteAct(Context& ctx, const SystemConfig& sys, const WalkTest& walk, const std::string& file,
              const std::string& out) {
  WalkActInfo info;
  info.fileName = std::filesystem::path(file).filename().string();
  info.installer = ctx.args.Get("installer").value_or("");
  info.customer = ctx.args.Get("customer").value_or("");
  const std::time_t now = std::time(nullptr);
  info.endedAt = now;
  // The act date is the first ten characters of the time text of the end moment, and endedAt
  // records that same moment.
  info.date = WalkTimeText(now).substr(0, 10);
  const std::string html = WalkActHtml(sys, walk, info);
  const std::string ext = std::filesystem::path(out).extension().string();
  // This comparison is case-sensitive, like the check in VerbWalkTest, which has already refused
  // any extension other than .pdf, .html or .htm.
  if (ext == ".pdf") {
    PdfWriter writer = CurrentPdfWriter();
    if (!writer) {
      ctx.err << "norvane-cli: walktest: this build has no PDF output (Qt was not found)\n";
      return false;
    }
    std::string error;
    if (!writer(html, out, &error)) {
      ctx.err << "norvane-cli: walktest: cannot write " << out << ": " << error << "\n";
      return false;
    }
    return true;
  }
  // An atomic write, so a failed write leaves an earlier act at that path whole.
  const AtomicWriteResult r =
      WriteFileAtomically(out, reinterpret_cast<const std::uint8_t*>(html.data()), html.size());
  if (!r.ok()) {
    ctx.err << "norvane-cli: walktest: cannot write " << out << ": " << r.ErrorText() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int VerbWalkTest(Context& ctx) {
  const bool untilAll = ctx.args.Has("until-all");
  // --until-all ignores the deadline, so together with --seconds it would be ambiguous.
  if (untilAll && ctx.args.Has("seconds")) {
    ctx.err << "norvane-cli: walktest: say --seconds S or --until-all, not both\n";
    return 2;
  }
  // Range 1..86400 with a default of 600; the default is still parsed under --until-all but then
  // goes unused.
  const std::optional<int> seconds = IntOption(ctx, kVerb, "seconds", 1, 86'400, 600);
  if (!seconds) return 2;
  const std::optional<std::string> act = ctx.args.Get("act");
  // The act's extension is checked before the file and the port are opened, so a bad name returns
  // 2 without touching the hardware.
  if (act) {
    const std::string ext = std::filesystem::path(*act).extension().string();
    if (ext != ".pdf" && ext != ".html" && ext != ".htm") {
      ctx.err << "norvane-cli: walktest: --act takes a file ending in .pdf or .html\n";
      return 2;
    }
  }
  VerbFile file = OpenVerbFile(ctx, kVerb);
  if (file.exitCode != 0) return file.exitCode;
  const SystemConfig& sys = *file.record;
  const bool json = ctx.args.Has("json");

  SerialPort port(file.port);
  SteadyClock clock;
  CSerialLink link(port, ctx.messages, clock);
  StreamLog trace(ctx.err);
  if (ctx.args.Has("trace")) link.SetLogSink(&trace);
  StreamProgressHost host(ctx.err, clock);
  EventPoller poller(link);
  PollInputs in;
  // The poll logs in with the access code of expander 0 and the file's system code.
  std::memcpy(in.accessCode.data(), sys.expander(0).accessCode, in.accessCode.size());
  in.systemCode = sys.systemCode.get();
  // The walk asks for nothing the event page does not read: the log and the link-quality block.
  in.qualityPlan = LinkQualityReads;
  poller.SetInputs(in);
  poller.SetExchangeEnabled(true);

  const std::vector<WalkDevice> devices = WalkDevices(sys);
  WalkTest walk;
  StartWalk(walk, sys, std::time(nullptr));
  // Zero-initialised so the tables hold only blocks read during this walk; ApplyWalkLevels sees
  // them grow cycle by cycle.
  LinkQualityTables tables{};  // only what was read since the start
  // A linear search that skips system devices, so events from them are never printed as tested.
  const auto findDevice = [&devices](int n, int a) -> const WalkDevice* {
    for (const WalkDevice& d : devices)
      if (d.group != WalkGroup::kSystem && d.expander == n && d.address == a) return &d;
    return nullptr;
  };

  bool connected = false;
  PollSnapshot last;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(*seconds);
  std::ostream& progress = json ? ctx.err : ctx.out;
  // The loop ends on a cancel, the deadline (unless --until-all), every device tested (with
  // --until-all), or the fail count reaching kFailLimit.
  while (!host.Cancelled()) {
    if (!untilAll && std::chrono::steady_clock::now() >= end) break;
    last = poller.PollStep();
    // The exchange could not run; the verb exits 3 at once with the open failure text.
    if (last.exchangeSwitchedOff) {
      ctx.err << "Ошибка: " << last.openFailure << "\n";
      return kLinkFailed;
    }
    const std::int64_t now = std::time(nullptr);
    for (const EventRecord& record : last.records) {
      const WalkChange change = ApplyWalkEvent(walk, sys, record, now);
      // A device is printed only on its first test, so repeated triggers add no lines; with --json
      // the lines go to stderr to keep stdout pure JSON.
      if (!change.firstTest) continue;
      if (const WalkDevice* d = findDevice(change.expander, change.address))
        progress << DeviceLine(*d, walk.Find(d->expander, d->address)) << "\n" << std::flush;
    }
    if (!last.qualityBlock.empty() && ReadLinkQualityBlock(tables, last.state, last.qualityBlock))
      ApplyWalkLevels(walk, sys, tables);
    // Latches once the link was seen healthy with a status text starting "Норма."; later cycles
    // cannot clear it.
    connected = connected || (last.state.linkOk && last.statusText.rfind("Норма.", 0) == 0);
    const WalkCount count = CountWalk(walk, devices);
    // With zero countable devices, tested == total holds on the first cycle and the walk ends at
    // once.
    if (untilAll && count.tested == count.total) break;
    // A hundred cycles without an answer is a dead link, not a quiet walk.
    if (last.state.failCount >= kFailLimit) break;
    // The sleep only happens on an idle cycle, so a busy exchange is polled back-to-back.
    if (last.idle) std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  // Switching the exchange off and polling once more sends the exit request to the unit before the
  // port closes.
  poller.SetExchangeEnabled(false);
  poller.PollStep();

  // The link counts as healthy only when it was seen normal at some point and the last cycle still
  // reports it up.
  const bool linkOk = connected && last.state.linkOk;
  const WalkCount count = CountWalk(walk, devices);
  if (json) {
    PrintJson(ctx.out, walk, devices, count, linkOk);
  } else {
    ctx.out << "\n" << WalkCountText(count) << Printf(", с замечаниями %d", count.remarks) << "\n";
    // The text summary lists every non-system device that is untested or has a remark.
    for (const WalkDevice& d : devices) {
      if (d.group == WalkGroup::kSystem) continue;
      const WalkResult* r = walk.Find(d.expander, d.address);
      if (WalkStateOf(r) != WalkState::kTested) ctx.out << "  " << DeviceLine(d, r) << "\n";
    }
  }
  // The act is written even when the link failed; a failed write returns 1 before the link check
  // is reached.
  if (act && !WriteAct(ctx, sys, walk, file.path, *act)) return 1;
  if (!linkOk) {
    ctx.err << "norvane-cli: walktest: " << last.statusText << "\n";
    return kLinkFailed;
  }
  // 0 only when every countable device was tested and none has a remark.
  return count.tested == count.total && count.remarks == 0 ? 0 : 1;
}

}  // namespace norvane::cli
