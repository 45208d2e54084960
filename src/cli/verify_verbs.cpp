// verify FILE (--expander N | --all): the system file against what the
// expanders hold.
#include <ostream>

#include "cli/ops_verbs.h"
#include "cli/verbs.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "model/random.h"
#include "ops/compare.h"

namespace norvane::cli {

namespace {

// Exit codes: 0 equal, 1 different, 2 the comparison could not be made (bad
// arguments, the file, the link, a cancel), 3 the unit is not this system's
// expander or cannot be reached.
constexpr int kVerifyEqual = 0;
constexpr int kVerifyDiffer = 1;
constexpr int kVerifyFailed = 2;
constexpr int kVerifyNotThisUnit = 3;

int ExitCodeOf(const CompareReport& report) {
  if (!report.started) return kVerifyFailed;
  if (report.Equal()) return kVerifyEqual;
  if (report.Complete()) return kVerifyDiffer;
  for (const ExpanderComparison& c : report.expanders)
    if (c.state == CompareState::Failed) return kVerifyFailed;
  return kVerifyNotThisUnit;
}

}  // namespace

int VerbVerify(Context& ctx) {
  const bool all = ctx.args.Has("all");
  std::optional<int> n;
  if (!all) {
    n = IntOption(ctx, "verify", "expander", 0, kExpanderCount - 1);
    if (!n) return kVerifyFailed;
  }
  VerbFile file = OpenVerbFile(ctx, "verify");
  if (file.exitCode != 0) return kVerifyFailed;
  if (n && !file.record->expander(*n).present()) {
    ctx.err << "norvane-cli: verify: expander " << *n << " is not in the system\n";
    return kVerifyFailed;
  }

  SerialPort port(file.port);
  SteadyClock clock;
  StreamProgressHost host(ctx.err, clock);
  CSerialLink link(port, ctx.messages, clock);
  StreamLog trace(ctx.err);
  if (ctx.args.Has("trace")) link.SetLogSink(&trace);
  SystemRandom random;
  CompareRequest request;
  request.expander = all ? -1 : *n;
  request.random = &random;
  request.newSystemOptions = DefaultOptions();
  OperationContext context{link, host};
  const CompareReport report = CompareWithNetwork(*file.record, request, context);

  if (ctx.args.Has("json")) {
    for (const ExpanderComparison& c : report.expanders)
      ctx.err << "РР " << c.expander << ": " << CompareStateText(c) << "\n";
    ctx.out << DifferencesJson(report);
  } else {
    ctx.out << DifferencesText(report);
    if (report.Equal()) ctx.out << "Конфигурация в сети совпадает с файлом.\n";
    ctx.out << "Не сравниваются:\n";
    for (const std::string& f : FieldsNotCompared()) ctx.out << "  " << f << "\n";
  }
  return ExitCodeOf(report);
}

}  // namespace norvane::cli
