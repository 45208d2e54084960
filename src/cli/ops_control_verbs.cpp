// Verbs for control commands and for the exchange with the radio control
// panel: control, export-panel, import-panel.
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "cli/ops_verbs.h"
#include "cli/verbs.h"
#include "model/random.h"
#include "model/system_model.h"
#include "model/text_format.h"
#include "ops/control.h"
#include "ops/operation.h"
#include "ops/operation_titles.h"
#include "ops/panel_exchange.h"

namespace norvane::cli {

namespace {

// Reports an absent expander under the control verb and returns false.
bool NeedsPresentExpander(Context& ctx, const SystemConfig& sys, int n) {
  if (sys.expander(n).present()) return true;
  ctx.err << "norvane-cli: control: expander " << n << " is not in the system\n";
  return false;
}

// Fills the request of a control kind from the options; false after an error message.
bool ControlRequestFromOptions(Context& ctx, const SystemConfig& sys, OperationRequest& req) {
  const char* verb = "control";
  const std::optional<int> n = IntOption(ctx, verb, "expander", 0, kExpanderCount - 1, 0);
  if (!n) return false;
  req.expander = *n;
  switch (req.kind) {
    case kOpPartitionCommand: {
      const std::optional<int> code = IntOption(ctx, verb, "device", kCommandArm, kCommandResetPartition);
      // The parameter is a partition index, plus 256 to mark it local. Taking the 0..15 of the
      // error text, 258 is local partition 2 and 5 is global partition 5. A value such as 20
      // passes the range check but fails the low-byte check.
      const std::optional<int> p = IntOption(ctx, verb, "parameter", 0, 256 + kLocalPartitions - 1);
      if (!code || !p) return false;
      const bool local = *p >= 256;
      if ((*p & 0xFF) >= kLocalPartitions) {
        ctx.err << "norvane-cli: control: --parameter takes a partition 0..15, plus 256 for a local one\n";
        return false;
      }
      // Global partitions are commanded only through expander 0.
      if (!local && req.expander != 0) {
        ctx.err << "norvane-cli: control: a global partition takes --expander 0\n";
        return false;
      }
      if (!NeedsPresentExpander(ctx, sys, req.expander)) return false;
      req.device = *code;
      req.parameter = *p;
      req.title = OperationTitle(req);
      return true;
    }
    case kOpModeChange:
    case kOpModeChange2: {
      const std::optional<int> mode = IntOption(ctx, verb, "device", 0, 3);
      if (!mode) return false;
      // Mode changes always go to expander 0, whatever --expander says.
      req.expander = 0;
      req.device = *mode;
      req.title = OperationTitle(req);
      return true;
    }
    case kOpDetectorControl: {
      // Device 0 is out of range here, and the chosen device must also be present in the file.
      const std::optional<int> d = IntOption(ctx, verb, "device", 1, kSlotsPerExpander - 1);
      const std::optional<int> p = IntOption(ctx, verb, "parameter", 0, 6);
      if (!d || !p || !NeedsPresentExpander(ctx, sys, req.expander)) return false;
      if (!sys.slot(req.expander, *d).present()) {
        ctx.err << "norvane-cli: control: expander " << req.expander << " has no device " << *d << "\n";
        return false;
      }
      req.device = *d;
      req.parameter = *p;
      req.title = OperationTitle(req);
      return true;
    }
    case kOpBypass: {
      const std::optional<int> d = IntOption(ctx, verb, "device", 0, kSlotsPerExpander - 1);
      const std::optional<int> p = IntOption(ctx, verb, "parameter", 0, 1);
      if (!d || !p || !NeedsPresentExpander(ctx, sys, req.expander)) return false;
      req.device = *d;
      req.parameter = *p;
      req.title = OperationTitle(req);
      return true;
    }
    case kOpReadExpanderState: {
      const std::optional<int> p = IntOption(ctx, verb, "parameter", 0, kLocalPartitions - 1);
      if (!p || !NeedsPresentExpander(ctx, sys, req.expander)) return false;
      req.parameter = *p;
      req.title = OperationTitle(req);
      return true;
    }
    case kOpGroupCommand: {
      const std::optional<int> on = IntOption(ctx, verb, "device", 0, 1);
      // The mask runs from 1 to 255, so at least one bit is set. The command always goes to
      // expander 0.
      const std::optional<int> mask = IntOption(ctx, verb, "parameter", 1, 255);
      if (!on || !mask) return false;
      req.expander = 0;
      req.device = *on;
      req.parameter = *mask;
      req.title = OperationTitle(req);
      return true;
    }
    default:
      ctx.err << "norvane-cli: control: --kind takes 4, 5, 9, 11, 14, 17 or 20\n";
      return false;
  }
}

// A port that could not be used counts as a usage error (exit code 2). Otherwise OperationFailed
// reports the outcome and picks the exit code.
int Failed(Context& ctx, const char* verb, const PortRun& run) {
  return run.portOk ? OperationFailed(ctx, verb, run.outcome) : 2;
}

}  // namespace

// control FILE --kind K [--expander N] [--device D] [--parameter P]
int VerbControl(Context& ctx) {
  // The argument count, --kind and the port settings are checked before the file is loaded. The
  // request is checked afterwards because its checks need the record. The copy taken before the
  // run lets SaveAfterOperation compare the old and new records when the operation did not start
  // or failed.
  if (!OneFileArgument(ctx, "control")) return 2;
  const std::optional<int> kind = IntOption(ctx, "control", "kind", 1, kOpLastKind);
  if (!kind || !PortSettings(ctx, "control")) return 2;
  const std::string path = ctx.args.positional[0];
  std::unique_ptr<SystemConfig> record = LoadSystemFile(ctx, "control", path);
  if (!record) return 1;
  OperationRequest req;
  req.system = record.get();
  req.kind = *kind;
  if (!ControlRequestFromOptions(ctx, *record, req)) return 2;

  const auto before = std::make_unique<SystemConfig>(*record);
  const PortRun run = RunOnPort(ctx, "control", req);
  // portOk false means the port itself could not be used, so the verb exits with 2 and nothing is
  // saved.
  if (!run.portOk) return 2;
  if (!run.outcome.started || run.outcome.result != kOpOk)
    return SaveAfterOperation(ctx, "control", path, *record, *before, run.outcome);
  if (req.kind == kOpReadExpanderState) {
    // The state bytes of the expander's devices, eight to a line.
    const auto& states = deviceStates[static_cast<std::size_t>(req.expander)];
    // The loop reads states[d] through states[d + 7], so each row assumes kSlotsPerExpander is a
    // multiple of eight. Each row starts with the index of its first device.
    for (int d = 0; d < kSlotsPerExpander; d += 8) {
      char line[64];
      std::snprintf(line, sizeof line, "%2d: %02x %02x %02x %02x %02x %02x %02x %02x", d, states[d],
                    states[d + 1], states[d + 2], states[d + 3], states[d + 4], states[d + 5], states[d + 6],
                    states[d + 7]);
      ctx.out << line << "\n";
    }
  }
  // Only a changed record (a detector mode, an access code changed on the way) is written back.
  if (std::memcmp(before.get(), record.get(), sizeof(SystemConfig)) == 0) return 0;
  return SaveSystemFile(ctx, path, *record) ? 0 : 1;
}

// export-panel FILE [--no-clock]
int VerbExportPanel(Context& ctx) {
  // A non-zero exit code from OpenVerbFile is passed on. Export needs a coordinator, and nothing
  // is written back to the file afterwards.
  const VerbFile file = OpenVerbFile(ctx, "export-panel");
  if (file.exitCode != 0) return file.exitCode;
  const std::unique_ptr<SystemConfig>& record = file.record;
  if (!record->expander(0).present()) {
    ctx.err << "norvane-cli: export-panel: the system has no coordinator\n";
    return 1;
  }
  OperationRequest req;
  req.system = record.get();
  req.kind = kOpExportPanel;
  req.parameter = ctx.args.Has("no-clock") ? 0 : 1;  // "Синхронизировать время с ПК" is on by default
  req.title = OperationTitle(req);
  const PortRun run = RunOnPort(ctx, "export-panel", req);
  if (!run.portOk || !run.outcome.started || run.outcome.result != kOpOk)
    return Failed(ctx, "export-panel", run);
  return 0;
}

// import-panel FILE: the panel's system into a new system file.
int VerbImportPanel(Context& ctx) {
  // Starts from a freshly reset record with default options and lets the operation fill it from
  // the panel. The record is saved to FILE only when the operation started and succeeded, and FILE
  // is never read beforehand.
  if (!OneFileArgument(ctx, "import-panel") || !PortSettings(ctx, "import-panel")) return 2;
  auto record = std::make_unique<SystemConfig>();
  SystemRandom random;
  ResetSystem(*record, random, DefaultOptions());
  OperationRequest req;
  req.system = record.get();
  req.kind = kOpImportPanel;
  req.title = OperationTitle(req);
  const PortRun run = RunOnPort(ctx, "import-panel", req);
  if (!run.portOk || !run.outcome.started || run.outcome.result != kOpOk)
    return Failed(ctx, "import-panel", run);
  return SaveSystemFile(ctx, ctx.args.positional[0], *record) ? 0 : 1;
}

}  // namespace norvane::cli
