// Verbs that run operations on the hardware, and the plumbing they share with
// the other operation verbs: program an expander, read expanders back.
#include "cli/ops_verbs.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include "cli/verbs.h"
#include "link/link_log.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "model/random.h"
#include "model/topology.h"
#include "ops/operation_titles.h"
#include "storage/program_dir.h"
#include "storage/settings.h"
#include "storage/system_file.h"

namespace norvane::cli {

namespace {

// Ctrl+C during an operation: the window's "Отмена".
std::atomic<bool> gInterrupted{false};
// Only stores into the atomic flag, the kind of work a signal handler may do.
// StreamProgressHost::Cancelled reads the flag, so Ctrl+C reaches the operation at its next poll
// instead of ending the process.
extern "C" void OnInterrupt(int) { gInterrupted.store(true); }

// Turns a multi-line text into one output line by replacing each newline with " | ", so
// "Step\nBlock 3" becomes "Step | Block 3".
std::string OneLine(std::string text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
    text.replace(at, 1, " | ");
    // Moves past the three inserted characters, so the next search starts after them.
    at += 3;
  }
  return text;
}

// Gives the step part of a progress text: everything before the first colon or newline, or the
// whole text when it has neither. "Writing: 12 of 40" gives "Writing". SetText1 uses it to tell a
// new step from a counter update of the same step.
std::string FirstLine(const std::string& text) {
  const std::size_t at = text.find_first_of(":\n");
  return at == std::string::npos ? text : text.substr(0, at);
}

}  // namespace

// Clears the flag so a Ctrl+C from an earlier host cannot cancel this run, then sends SIGINT to
// OnInterrupt while the host exists.
StreamProgressHost::StreamProgressHost(std::ostream& err, Clock& clock) : err_(err), clock_(clock) {
  gInterrupted.store(false);
  std::signal(SIGINT, OnInterrupt);
}

// Puts back the default SIGINT action, not whatever handler was there before, so Ctrl+C outside an
// operation ends the process again.
StreamProgressHost::~StreamProgressHost() { std::signal(SIGINT, SIG_DFL); }

// An identical text is skipped outright. A changed text of the same step prints only when a second
// has passed since the last print, while a new step prints at once. "Writing: 1 of 40" at 0 ms
// prints, "Writing: 2 of 40" at 400 ms is dropped, and "Writing: 5 of 40" at 1100 ms prints.
// lastText1_ is updated even when the line is dropped.
void StreamProgressHost::SetText1(const std::string& text) {
  if (text == lastText1_) return;
  lastText1_ = text;
  const std::string step = FirstLine(text);
  const std::int64_t now = clock_.NowMs();
  // The counters of a long transfer change with every piece: a line a second is enough.
  if (step == lastStep_ && now - lastPrintMs_ < 1000) return;
  lastStep_ = step;
  lastPrintMs_ = now;
  // A printed text-1 line clears the percent memory, so the same round percentage can appear again
  // under the new line.
  lastPercent_ = -1;
  err_ << OneLine(text) << "\n";
}

// Accepts only a text that starts with an integer followed directly by '%', such as "50%"; "50 %"
// and plain words are ignored. Only multiples of 25 print, and never the same one twice in a row,
// so "37%" is dropped and "50%" repeated prints once.
void StreamProgressHost::SetText2(const std::string& text) {
  int percent = -1;
  char sign = 0;
  if (std::sscanf(text.c_str(), "%d%c", &percent, &sign) != 2 || sign != '%') return;
  if (percent % 25 != 0 || percent == lastPercent_) return;
  lastPercent_ = percent;
  err_ << "  " << percent << "%\n";
}

bool StreamProgressHost::Cancelled() { return gInterrupted.load(); }

void StreamProgressHost::Sleep(int ms) { clock_.SleepMs(ms); }

void StreamLog::Log(LogLevel, std::string_view line) { out_ << line << "\n"; }

// Returns an empty string when the context has no input stream. Echo is turned off only when the
// input is std::cin on a terminal; piped input is read as it is, with no prompt. The saved
// terminal modes are restored after the line. The newline on standard error stands in for the
// Enter that was not echoed.
std::string ReadSecret(Context& ctx, const std::string& name) {
  if (ctx.in == nullptr) return {};
  const bool terminal = ctx.in == &std::cin && isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    ctx.err << name << ": " << std::flush;
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(*ctx.in, line);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    ctx.err << "\n";
  }
  // Drops the '\r' of a CRLF line ending, so a code piped from a Windows-style file reads the
  // same.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// --code takes precedence over the environment variable, and "--code -" reads one line through
// ReadSecret instead of taking the dash literally.
std::optional<std::string> AccessCodeText(Context& ctx) {
  if (const std::optional<std::string> given = ctx.args.Get("code")) {
    if (*given == "-") return ReadSecret(ctx, "access code");
    return given;
  }
  if (const char* env = std::getenv(kCodeVariable)) return std::string(env);
  return std::nullopt;
}

// Base 0 in std::stol accepts decimal, 0x hexadecimal and leading-zero octal, so "0x0A" gives 10
// and "010" gives 8. The whole text must be used, so "3x" fails. Non-numeric, overflowing (stol
// throws) and out-of-range values all end at the same range message.
std::optional<int> IntOption(Context& ctx, const char* verb, const char* name, int lo, int hi,
                             std::optional<int> fallback) {
  const std::optional<std::string> text = ctx.args.Get(name);
  if (!text) {
    if (fallback) return fallback;
    ctx.err << "norvane-cli: " << verb << ": --" << name << " is required\n";
    return std::nullopt;
  }
  try {
    std::size_t used = 0;
    const long value = std::stol(*text, &used, 0);
    if (used == text->size() && value >= lo && value <= hi) return static_cast<int>(value);
  } catch (const std::exception&) {
  }
  ctx.err << "norvane-cli: " << verb << ": --" << name << " takes a number from " << lo << " to " << hi
          << "\n";
  return std::nullopt;
}

// An empty --port counts as missing. ResolvePort gets the program directory and whether --rts-cts
// was given; a null result gives one generic message.
std::optional<LinkSettings> PortSettings(Context& ctx, const char* verb) {
  const std::optional<std::string> port = ctx.args.Get("port");
  if (!port || port->empty()) {
    ctx.err << "norvane-cli: " << verb << ": --port COMn|DEVICE is required\n";
    return std::nullopt;
  }
  std::optional<LinkSettings> settings = ResolvePort(*port, ProgramDirectory(), ctx.args.Has("rts-cts"));
  if (!settings) ctx.err << "norvane-cli: " << verb << ": --port takes COM1..COM16 or a device path\n";
  return settings;
}

// Exactly one positional argument is required; none or two both give the message.
bool OneFileArgument(Context& ctx, const char* verb) {
  if (ctx.args.positional.size() == 1) return true;
  ctx.err << "norvane-cli: " << verb << ": expected one FILE argument\n";
  return false;
}

// The argument checks come before the file is read, so a bad --port never touches the file and
// gives 2. A load failure gives 1 with a null record, so callers must check exitCode before using
// record.
VerbFile OpenVerbFile(Context& ctx, const char* verb) {
  VerbFile file;
  if (!OneFileArgument(ctx, verb)) {
    file.exitCode = 2;
    return file;
  }
  const std::optional<LinkSettings> settings = PortSettings(ctx, verb);
  if (!settings) {
    file.exitCode = 2;
    return file;
  }
  file.port = *settings;
  file.path = ctx.args.positional[0];
  file.record = LoadSystemFile(ctx, verb, file.path);
  if (!file.record) file.exitCode = 1;
  return file;
}

// Always returns 1, so callers can return its result directly.
int OperationFailed(Context& ctx, const char* verb, const OperationOutcome& outcome) {
  ctx.err << "norvane-cli: " << verb << ": the operation failed (result " << outcome.result << ")\n";
  return 1;
}

// Builds a fresh ProgramSettings on each call, fills it with SetDefaults and converts it to
// new-system options.
NewSystemOptions DefaultOptions() {
  ProgramSettings defaults{};
  SetDefaults(defaults);
  return NewSystemOptionsOf(defaults);
}

// The reader needs a random source and new-system options, so it gets a local SystemRandom and
// DefaultOptions. On failure the partly filled record is dropped and null is returned.
std::unique_ptr<SystemConfig> LoadSystemFile(Context& ctx, const char* verb, const std::string& path) {
  auto record = std::make_unique<SystemConfig>();
  SystemRandom random;
  if (!ReadSystemFile(path, *record, ctx.messages, random, DefaultOptions()).loaded()) {
    ctx.err << "norvane-cli: " << verb << ": cannot read " << path << "\n";
    return nullptr;
  }
  return record;
}

// Prints "saved PATH" on standard output only when the writer returns kWriteSaved. Any other
// result gives false, and the report is left to the writer's messages.
bool SaveSystemFile(Context& ctx, const std::string& path, SystemConfig& record) {
  if (WriteSystemFile(path, record, ctx.messages) != kWriteSaved) return false;
  ctx.out << "saved " << path << "\n";
  return true;
}

// Copies record, gives the copy the saved flag of before, and compares the whole SystemConfig byte
// by byte. A difference only in that flag therefore counts as unchanged.
bool RecordChanged(const SystemConfig& before, const SystemConfig& record) {
  auto same = std::make_unique<SystemConfig>(record);
  same->setSaved(before.saved());
  return std::memcmp(same.get(), &before, sizeof(SystemConfig)) != 0;
}

// A loaded expander takes only the current code from now, and only when three things hold: it had
// a change pending, now has none pending, and now's current code equals the loaded pending new
// code. With new code A pending over current B, and A current in now, the copy gets current A and
// no pending change. Everything else stays as loaded.
std::unique_ptr<SystemConfig> WithDeliveredCodes(const SystemConfig& loaded, const SystemConfig& now) {
  auto kept = std::make_unique<SystemConfig>(loaded);
  for (int n = 0; n < kExpanderCount; ++n) {
    ExpanderConfig& k = kept->expander(n);
    const ExpanderConfig& after = now.expander(n);
    // Delivered: the unit took the new code, which is now the current one.
    if (!k.codeChangePending() || after.codeChangePending() ||
        std::memcmp(after.accessCode, k.newAccessCode, sizeof k.accessCode) != 0)
      continue;
    std::memcpy(k.accessCode, after.accessCode, sizeof k.accessCode);
    k.setCodeChangePending(false);
  }
  if (!RecordChanged(loaded, *kept)) return nullptr;
  kept->setSaved(false);
  return kept;
}

// Does nothing when no code was delivered. A failed write prints nothing here, leaving the report
// to the writer's messages.
void SaveDeliveredCodes(Context& ctx, const char* verb, const std::string& path, const SystemConfig& loaded,
                        const SystemConfig& now) {
  const std::unique_ptr<SystemConfig> kept = WithDeliveredCodes(loaded, now);
  if (!kept) return;
  if (WriteSystemFile(path, *kept, ctx.messages) == kWriteSaved)
    ctx.err << "norvane-cli: " << verb << ": the unit took its new access code; the file keeps it\n";
}

// Success needs both a started operation and kOpOk. On failure the record is written only when it
// differs from before in more than the saved flag, and the exit code stays 1 whether or not that
// save works.
int SaveAfterOperation(Context& ctx, const char* verb, const std::string& path, SystemConfig& record,
                       const SystemConfig& before, const OperationOutcome& outcome) {
  if (outcome.started && outcome.result == kOpOk) return SaveSystemFile(ctx, path, record) ? 0 : 1;
  OperationFailed(ctx, verb, outcome);
  if (!RecordChanged(before, record)) return 1;
  ctx.err << "norvane-cli: " << verb
          << ": the record took changes from the units before the failure (an access code, marks); "
             "they are saved so that the file matches the units\n";
  SaveSystemFile(ctx, path, record);
  return 1;
}

// Members are built in declaration order, so port and clock exist before host and link receive
// them; reordering the declarations would hand them unbuilt members. trace is given to the link
// only in the constructor body, after every member is built.
struct PortSession::Impl {
  Impl(Context& c, const LinkSettings& settings)
      : ctx(c), port(settings), host(c.err, clock), link(port, c.messages, clock), trace(c.err) {
    if (c.args.Has("trace")) link.SetLogSink(&trace);
  }
  Context& ctx;
  SerialPort port;
  SteadyClock clock;
  StreamProgressHost host;
  CSerialLink link;
  StreamLog trace;
};

// Several Run calls share one link and one progress host, so the Ctrl+C handler stays installed
// until the session is destroyed.
PortSession::PortSession(Context& ctx, const LinkSettings& settings)
    : impl_(std::make_unique<Impl>(ctx, settings)) {}

PortSession::~PortSession() = default;

// Each call wraps the session's link and host in a new OperationContext. The request is passed by
// reference, so anything RunOperation writes into it reaches the caller.
OperationOutcome PortSession::Run(OperationRequest& request) {
  OperationContext context{impl_->link, impl_->host};
  return RunOperation(request, context);
}

MessagePort& PortSession::Messages() { return impl_->ctx.messages; }

// portOk false means --port was unusable and nothing ran, and outcome keeps its default. The
// session lasts only for this one operation.
PortRun RunOnPort(Context& ctx, const char* verb, OperationRequest& request) {
  PortRun run;
  const std::optional<LinkSettings> settings = PortSettings(ctx, verb);
  if (!settings) return run;
  run.portOk = true;
  PortSession session(ctx, *settings);
  run.outcome = session.Run(request);
  return run;
}

// request is a copy, so the caller's value is untouched. A refusal from prepare returns 1 before
// any session is made. The snapshot is taken after prepare, so prepare's own edits never count as
// changes taken from the units.
int RunFileOperation(Context& ctx, const char* verb, OperationRequest request,
                     bool (*prepare)(Context&, SystemConfig&, OperationRequest&)) {
  VerbFile file = OpenVerbFile(ctx, verb);
  if (file.exitCode != 0) return file.exitCode;
  request.system = file.record.get();
  if (prepare && !prepare(ctx, *file.record, request)) return 1;

  const auto before = std::make_unique<SystemConfig>(*file.record);
  PortSession session(ctx, file.port);
  const OperationOutcome outcome = session.Run(request);
  return SaveAfterOperation(ctx, verb, file.path, *file.record, *before, outcome);
}

// ---------------------------------------------------------------------------
// program FILE --expander N

namespace {

// The expander must exist, and one below the coordinator only after its parent
// (and with the parent's link key), as the configuration page demands.
bool PrepareProgram(Context& ctx, SystemConfig& sys, OperationRequest& req) {
  // req.expander is already within 0..kExpanderCount-1 from IntOption. The topology check reports
  // through ctx.messages, and any result other than kTopologyOk refuses with exit code 1.
  if (!sys.expander(req.expander).present()) {
    ctx.err << "norvane-cli: program: expander " << req.expander << " is not in the system\n";
    return false;
  }
  return CheckProgrammingOrder(sys, req.expander, ctx.messages) == kTopologyOk;
}

bool PrepareRead(Context& ctx, SystemConfig& sys, OperationRequest& req) {
  // Reading back an expander the system does not have does nothing.
  if (!sys.expander(req.expander).present()) {
    ctx.err << "norvane-cli: read: expander " << req.expander << " is not in the system\n";
    return false;
  }
  return true;
}

// Collecting the whole network: the coordinator first (quietly), then every
// expander it knows, stopping at the first reading that fails.
int CollectNetwork(Context& ctx) {
  // One session and one SystemRandom serve every reading. Each reading builds a quiet request on
  // the same record, so the readings add up in *sys. Success here means a started operation whose
  // window ended Ok, not a kOpOk result.
  VerbFile file = OpenVerbFile(ctx, "read");
  if (file.exitCode != 0) return file.exitCode;
  const std::string& path = file.path;
  std::unique_ptr<SystemConfig>& sys = file.record;
  SystemRandom random;
  PortSession session(ctx, file.port);
  auto read = [&](int n) {
    OperationRequest req;
    req.system = sys.get();
    req.kind = kOpReadBack;
    req.expander = n;
    req.quiet = true;
    req.random = &random;
    req.newSystemOptions = DefaultOptions();
    req.title = OperationTitle(req);
    const OperationOutcome out = session.Run(req);
    return out.started && out.window == WindowResult::Ok;
  };

  // The record as loaded. On failure only the delivered codes are carried onto it, and everything
  // read is dropped.
  const auto before = std::make_unique<SystemConfig>(*sys);
  // A failed collection keeps none of what was read, only the access codes
  // the units took on the way.
  auto saveCodesOnly = [&]() {
    const std::unique_ptr<SystemConfig> kept = WithDeliveredCodes(*before, *sys);
    if (!kept) return 1;
    ctx.err << "norvane-cli: read: the units took a new access code before the failure; the file keeps "
               "it (and nothing that was read)\n";
    SaveSystemFile(ctx, path, *kept);
    return 1;
  };
  const std::uint16_t code = sys->systemCode.get();
  const bool coordinatorPresent = sys->expander(0).present();
  // The coordinator is marked present for its reading. On failure the old flag is put back, though
  // the file is then written from before.
  sys->expander(0).setPresent(true);
  if (!read(0)) {
    sys->expander(0).setPresent(coordinatorPresent);
    ctx.err << "norvane-cli: read: the coordinator could not be read\n";
    return saveCodesOnly();
  }
  // A system code that differs after the coordinator's reading means a different system.
  if (sys->systemCode.get() != code) {
    // Another system: the texts of the old one mean nothing there.
    std::memset(sys->comments, 0, sizeof sys->comments);
    std::memset(sys->partitionNames, 0, sizeof sys->partitionNames);
    std::memset(sys->userNames, 0, sizeof sys->userNames);
  }
  // Expanders from 1 up are read by their present flags as they stand after the coordinator's
  // reading. The first failure stops the loop.
  for (int n = 1; n < kExpanderCount; ++n) {
    if (!sys->expander(n).present()) continue;
    if (!read(n)) {
      ctx.err << "norvane-cli: read: expander " << n << " could not be read; what was read is not saved\n";
      return saveCodesOnly();
    }
  }
  // Success is reported through the session's message port before saving, and the exit code is 0
  // only when the save also works.
  session.Messages().Show("Считывание свойств сети выполнено успешно!", kSuccessCaption,
                          MessageIcon::Information);
  return SaveSystemFile(ctx, path, *sys) ? 0 : 1;
}

}  // namespace

int VerbProgram(Context& ctx) {
  // A missing or out-of-range --expander gives exit code 2 before the file or port is touched.
  const std::optional<int> n = IntOption(ctx, "program", "expander", 0, kExpanderCount - 1);
  if (!n) return 2;
  OperationRequest req;
  req.kind = kOpProgram;
  req.expander = *n;
  req.device = 0;
  req.changesOnly = ctx.args.Has("changes-only");
  req.title = OperationTitle(req);
  return RunFileOperation(ctx, "program", req, PrepareProgram);
}

int VerbRead(Context& ctx) {
  // --all goes straight to collecting the network, and --expander is then ignored.
  if (ctx.args.Has("all")) return CollectNetwork(ctx);
  const std::optional<int> n = IntOption(ctx, "read", "expander", 0, kExpanderCount - 1);
  if (!n) return 2;
  // Static, so the random source the request points at outlives the whole operation.
  static SystemRandom random;
  OperationRequest req;
  req.kind = kOpReadBack;
  req.expander = *n;
  req.random = &random;
  req.newSystemOptions = DefaultOptions();
  req.title = OperationTitle(req);
  return RunFileOperation(ctx, "read", req, PrepareRead);
}

}  // namespace norvane::cli
