// Verbs for clearing and restarting expanders and for child and system
// devices on the hardware: clear, restart, program-device, delete-device,
// program-sysdev, delete-sysdev.
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "cli/ops_verbs.h"
#include "cli/verbs.h"
#include "model/catalogue.h"
#include "model/editing.h"
#include "model/system_model.h"
#include "model/text_format.h"
#include "ops/clear_restart.h"
#include "ops/device_plan.h"
#include "ops/operation.h"
#include "ops/operation_titles.h"

namespace norvane::cli {

namespace {

// --expander N and --device D of a present child device of the system.
struct DeviceChoice {
  int expander = 0;
  int device = 0;
};
std::optional<DeviceChoice> DeviceOptions(Context& ctx, const char* verb) {
  const std::optional<int> n = IntOption(ctx, verb, "expander", 0, kExpanderCount - 1);
  const std::optional<int> d = IntOption(ctx, verb, "device", 1, kSlotsPerExpander - 1);
  if (!n || !d) return std::nullopt;
  return DeviceChoice{*n, *d};
}

bool DevicePresent(Context& ctx, const char* verb, const SystemConfig& sys, const DeviceChoice& c) {
  if (!sys.expander(c.expander).present()) {
    ctx.err << "norvane-cli: " << verb << ": expander " << c.expander << " is not in the system\n";
    return false;
  }
  if (!sys.slot(c.expander, c.device).present()) {
    ctx.err << "norvane-cli: " << verb << ": expander " << c.expander << " has no device " << c.device
            << "\n";
    return false;
  }
  return true;
}

// The system file of a verb on one child device: --expander N and --device D
// (exit code 2 when they are bad), the file as OpenVerbFile gives it, and the
// device present in it (exit code 1 when not).
VerbFile OpenDeviceFile(Context& ctx, const char* verb, DeviceChoice* choice) {
  VerbFile file;
  const std::optional<DeviceChoice> options = DeviceOptions(ctx, verb);
  if (!options) {
    file.exitCode = 2;
    return file;
  }
  *choice = *options;
  file = OpenVerbFile(ctx, verb);
  if (file.exitCode == 0 && !DevicePresent(ctx, verb, *file.record, *choice)) file.exitCode = 1;
  return file;
}

bool PrepareRestart(Context& ctx, SystemConfig& sys, OperationRequest& req) {
  if (sys.expander(req.expander).present()) return true;
  ctx.err << "norvane-cli: restart: expander " << req.expander << " is not in the system\n";
  return false;
}

bool PrepareClear(Context& ctx, SystemConfig& sys, OperationRequest& req) {
  if (sys.expander(req.expander).present()) return true;
  ctx.err << "norvane-cli: clear: expander " << req.expander << " is not in the system\n";
  return false;
}

bool PrepareSystemDevice(Context& ctx, SystemConfig& sys, OperationRequest& req) {
  if (!sys.expander(0).present()) {
    ctx.err << "norvane-cli: the system has no coordinator\n";
    return false;
  }
  if (sys.systemDevices[req.device].occupied()) return true;
  ctx.err << "norvane-cli: system-device slot " << req.device << " is empty\n";
  return false;
}

}  // namespace

// clear [FILE] --expander N [--code HHHH]
int VerbClear(Context& ctx) {
  const std::optional<int> n = IntOption(ctx, "clear", "expander", 0, kExpanderCount - 1);
  if (!n) return 2;
  OperationRequest req;
  req.kind = kOpClear;
  req.expander = *n;
  req.title = OperationTitle(req);
  if (!ctx.args.positional.empty()) {
    if (ctx.args.Has("code")) {
      ctx.err
          << "norvane-cli: clear: --code is for clearing without a system file (the file has the codes)\n";
      return 2;
    }
    return RunFileOperation(ctx, "clear", req, PrepareClear);
  }

  // Without a system file: the clearing utility's empty configuration, which
  // nothing is saved from.
  auto temp = std::make_unique<SystemConfig>();
  if (!PrepareClearingConfig(*temp, AccessCodeText(ctx).value_or(""), *n)) {
    ctx.err << "norvane-cli: clear: the access code is up to four hexadecimal digits\n";
    return 2;
  }
  req.system = temp.get();
  req.title = "Прогресс очистки памяти расширителя";
  const PortRun run = RunOnPort(ctx, "clear", req);
  if (!run.portOk) return 2;
  if (!run.outcome.started || run.outcome.result != kOpOk) return OperationFailed(ctx, "clear", run.outcome);
  return 0;
}

// restart FILE --expander N
int VerbRestart(Context& ctx) {
  const std::optional<int> n = IntOption(ctx, "restart", "expander", 0, kExpanderCount - 1);
  if (!n) return 2;
  OperationRequest req;
  req.kind = kOpRestart;
  req.expander = *n;
  req.title = OperationTitle(req);
  return RunFileOperation(ctx, "restart", req, PrepareRestart);
}

// program-device FILE --expander N --device D [--remote] [--search]
//
// As on the configuration page: the coordinator's devices only locally; a copy
// of a global device on another expander only remotely (with its radioPending
// bit cleared first); --search reinitialises a device whose radio parameters
// are current (a new radio search), and the bit goes back afterwards.
int VerbProgramDevice(Context& ctx) {
  const char* verb = "program-device";
  DeviceChoice choice;
  VerbFile file = OpenDeviceFile(ctx, verb, &choice);
  if (file.exitCode != 0) return file.exitCode;
  const std::string& path = file.path;
  std::unique_ptr<SystemConfig>& sys = file.record;
  const int n = choice.expander;
  const int a = choice.device;
  DeviceProgrammingOptions options;
  options.remote = ctx.args.Has("remote");
  options.search = ctx.args.Has("search");
  const DeviceProgrammingPlan plan = PlanDeviceProgramming(*sys, n, a, options);
  if (!plan.ok()) {
    ctx.err << "norvane-cli: " << verb << ": " << plan.error << "\n";
    return 2;
  }
  if (!plan.note.empty()) ctx.err << "norvane-cli: " << verb << ": " << plan.note << "\n";
  const auto before = std::make_unique<SystemConfig>(*sys);
  const bool pendingBefore = BeginDeviceProgramming(*sys, n, a, plan);
  OperationRequest req = DeviceProgrammingRequest(*sys, n, a, plan);
  ctx.err << (plan.remote ? "remote" : "local")
          << (sys->slot(n, a).radioPending() ? " programming with radio search" : " programming")
          << " of device " << a << " on expander " << n << "\n";
  const PortRun run = RunOnPort(ctx, verb, req);
  EndDeviceProgramming(*sys, n, a, plan, pendingBefore);
  return SaveAfterOperation(ctx, verb, path, *sys, *before, run.outcome);
}

// delete-device FILE --expander N --device D [--remote]
//
// The device goes out of the expander (when it was ever written there) and
// then out of the system, as the configuration page's delete command does.
int VerbDeleteDevice(Context& ctx) {
  const char* verb = "delete-device";
  DeviceChoice choice;
  VerbFile file = OpenDeviceFile(ctx, verb, &choice);
  if (file.exitCode != 0) return file.exitCode;
  const std::string& path = file.path;
  std::unique_ptr<SystemConfig>& sys = file.record;
  const int n = choice.expander;
  const int a = choice.device;
  const bool remote = ctx.args.Has("remote");
  if (remote && n == 0) {
    ctx.err << "norvane-cli: " << verb << ": the coordinator's devices are deleted locally\n";
    return 2;
  }
  if (sys->slot(n, a).stored()) {
    const auto before = std::make_unique<SystemConfig>(*sys);
    OperationRequest req;
    req.system = sys.get();
    req.kind = remote ? kOpDeleteRemote : kOpDeleteDevice;
    req.expander = n;
    req.device = a;
    req.title = OperationTitle(req);
    const PortRun run = RunOnPort(ctx, verb, req);
    if (!run.outcome.started || run.outcome.window != WindowResult::Ok) {
      OperationOutcome failed = run.outcome;
      if (failed.result == kOpOk) failed.result = kOpNotTaken;
      return SaveAfterOperation(ctx, verb, path, *sys, *before, failed);
    }
  } else {
    ctx.err << "device " << a << " on expander " << n
            << " was never written into the expander; it is removed from the system only\n";
  }
  RemoveChildDeviceFromRecord(*sys, n, a, remote);
  return SaveSystemFile(ctx, path, *sys) ? 0 : 1;
}

// program-sysdev FILE --slot S
int VerbProgramSystemDevice(Context& ctx) {
  const std::optional<int> s = IntOption(ctx, "program-sysdev", "slot", 0, kSystemDeviceSlots - 1);
  if (!s) return 2;
  OperationRequest req;
  req.kind = kOpProgramSystemDevice;
  req.expander = 0;
  req.device = *s;
  req.title = OperationTitle(req);
  return RunFileOperation(ctx, "program-sysdev", req, PrepareSystemDevice);
}

// delete-sysdev FILE --slot S: out of the coordinator, then out of the system.
int VerbDeleteSystemDevice(Context& ctx) {
  const char* verb = "delete-sysdev";
  const std::optional<int> s = IntOption(ctx, verb, "slot", 0, kSystemDeviceSlots - 1);
  if (!s) return 2;
  VerbFile file = OpenVerbFile(ctx, verb);
  if (file.exitCode != 0) return file.exitCode;
  const std::string& path = file.path;
  std::unique_ptr<SystemConfig>& sys = file.record;
  OperationRequest req;
  req.system = sys.get();
  req.kind = kOpDeleteSystemDevice;
  req.expander = 0;
  req.device = *s;
  req.title = OperationTitle(req);
  if (!PrepareSystemDevice(ctx, *sys, req)) return 1;
  const auto before = std::make_unique<SystemConfig>(*sys);
  const PortRun run = RunOnPort(ctx, verb, req);
  if (!run.outcome.started || run.outcome.result != kOpOk)
    return SaveAfterOperation(ctx, verb, path, *sys, *before, run.outcome);
  RemoveSystemDeviceFromRecord(*sys, *s);
  return SaveSystemFile(ctx, path, *sys) ? 0 : 1;
}

}  // namespace norvane::cli
