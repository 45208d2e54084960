/*
 * Runs one operation request from start to end. RunOperation checks the request and answers some
 * kinds at once without touching the link. For the rest it takes the process-wide
 * OperationInProgress flag and the link's ownership, lets DispatchOperation route the kind to its
 * own operation, and closes the port. Record updates and the success text follow only a success.
 */
#include "ops/operation.h"

#include <cmath>
#include <cstdio>

#include "model/catalogue.h"
#include "ops/clear_restart.h"
#include "ops/control.h"
#include "ops/devices.h"
#include "ops/panel_exchange.h"
#include "ops/program_expander.h"
#include "ops/read_back.h"

namespace norvane {

namespace {

// Detector modes 0..3 chosen by detector control with parameters 3..6.
void StoreDetectorMode(SystemConfig& sys, int n, int d, int mode) {
  DeviceSlot& slot = sys.slot(n, d);
  // Masking to two bits keeps m inside every field it is written into.
  const auto m = static_cast<std::uint8_t>(mode & 3);
  switch (slot.type()) {
    case kTypeInfrared:
    case kTypeGlassBreak:
      slot.radioParams[0] =
          static_cast<std::uint8_t>(WithField(slot.radioParams[0], fields::kSlotSensitivity, m));
      break;
    case kTypeFireDetector:
      // The fire detector repeats the mode in three 2-bit fields and keeps the top two bits: mode
      // 2 on byte 0xC5 gives 0xC0 | 0x02 | 0x08 | 0x20 = 0xEA.
      slot.radioParams[1] = static_cast<std::uint8_t>((slot.radioParams[1] & 0xC0) | m | (m << 2) | (m << 4));
      break;
    default:
      break;
  }
}

}  // namespace

OpResult DispatchOperation(LinkOperation& op, OperationRequest& req) {
  switch (req.kind) {
    case kOpProgram:
      if (req.device == 0) return ProgramExpander(op, req);
      // Child device: ProgramDeviceWithSearch when the slot's radioPending bit
      // is set, else ProgramDeviceParameters.
      return ProgramChildDevice(op, req);
    case kOpDeleteDevice:
      // Device 0 never arrives here through RunOperation, because ShortcutFor answers it with
      // success first.
      return DeleteChildDevice(op, req);
    case kOpClear:
      return ClearExpander(op, req);
    case kOpPartitionCommand:
      return PartitionCommand(op, req);
    case kOpModeChange:
    case kOpModeChange2:
      return ModeCommand(op, req);
    case kOpRestart:
      return RestartExpander(op, req);
    case kOpProgramRemote:
      // Remote programming has no expander branch: device 0 also takes the child-device path.
      return ProgramChildDevice(op, req);
    case kOpDeleteRemote:
      return DeleteChildDevice(op, req);
    case kOpDetectorControl:
      return DetectorControl(op, req);
    case kOpReadBack:
      // Reading a device's properties is not an operation of its own.
      if (req.device != 0) return kOpNotTaken;
      return ReadExpanderBack(op, req);
    case kOpBypass:
      return BypassCommand(op, req);
    case kOpProgramSystemDevice:
      return ProgramSystemDevice(op, req);
    case kOpDeleteSystemDevice:
      return DeleteSystemDevice(op, req);
    case kOpReadExpanderState:
      return ReadExpanderState(op, req);
    case kOpExportPanel:
      return ExportToPanel(op, req);
    case kOpImportPanel:
      return ImportFromPanel(op, req);
    case kOpGroupCommand:
      return GroupCommand(op, req);
    case kOpRegisterKeys:
      return RegisterKeys(op, req);
    case kOpReadControlUnit:
      return ReadControlUnit(op, req);
    case kOpNone12:
    case kOpNone13:
    default:
      return kOpNotTaken;
  }
}

void ApplyRecordUpdates(OperationRequest& req) {
  // A missing record, or an operation that set skipRecordUpdate, leaves the configuration
  // untouched even after a success.
  if (req.skipRecordUpdate || !req.system) return;
  SystemConfig& sys = *req.system;
  const int n = req.expander;
  switch (req.kind) {
    case kOpProgram:
    case kOpProgramRemote:
      // Kind 7 for device 0, and any device outside 1..kSlotsPerExpander-1, matches neither branch
      // and changes nothing.
      if (req.kind == kOpProgram && req.device == 0) {
        ExpanderConfig& e = sys.expander(n);
        e.setProgrammed(true);
        e.setNotProgrammed(false);
        sys.setSaved(false);
      } else if (req.device >= 1 && req.device < kSlotsPerExpander) {
        DeviceSlot& slot = sys.slot(n, req.device);
        slot.setStored(true);
        slot.setRadioPending(false);
        slot.setNotProgrammed(false);
        sys.setSaved(false);
      }
      break;
    case kOpClear: {
      ExpanderConfig& e = sys.expander(n);
      e.setProgrammed(true);
      // Slot 0 is the expander. Only present child slots are marked, so the next programming of
      // each one searches for it again.
      for (int d = 1; d < kSlotsPerExpander; ++d) {
        DeviceSlot& slot = e.slots[d];
        if (!slot.present()) continue;
        slot.setRadioPending(true);
        slot.setNotProgrammed(true);
      }
      sys.setSaved(false);
      break;
    }
    case kOpDetectorControl:
      // Parameters 3..6 map to modes 0..3. Any other parameter changes no record field.
      if (req.parameter >= 3 && req.parameter <= 6 && req.device >= 1 && req.device < kSlotsPerExpander) {
        StoreDetectorMode(sys, n, req.device, req.parameter - 3);
        sys.setSaved(false);
      }
      break;
    case kOpReadBack:
      sys.setSaved(false);
      break;
    default:
      break;
  }
}

std::string SuccessText(const OperationRequest& req) {
  switch (req.kind) {
    case kOpProgram:
    case kOpProgramRemote:
      return "Программирование прошло успешно!";
    case kOpDeleteDevice:
    case kOpDeleteRemote:
    case kOpDeleteSystemDevice:
      return "Удаление прошло успешно!";
    case kOpClear:
      return "Очистка расширителя прошла успешно!";
    case kOpPartitionCommand:
      return "Управление разделом прошло успешно!";
    case kOpModeChange:
    case kOpModeChange2:
      return "Изменение режима прошло успешно!";
    case kOpRestart:
      return "Перезапуск расширителя прошёл успешно!";
    case kOpDetectorControl:
    case kOpBypass:
      return "Управление прошло успешно!";
    case kOpReadBack:
      return req.quiet ? "" : "Считывание свойств прошло успешно!";
    case kOpProgramSystemDevice:
      return "Программирование свойств прошло успешно!";
    case kOpExportPanel:
      return "Экспорт системы в пульт проведён успешно!";
    case kOpRegisterKeys:
    case kOpReadControlUnit:
      return "Конфигурирование прошло успешно!";
    default:
      return "";  // 12, 13, 17, 19, 20 and unknown kinds show nothing
  }
}

WindowResult WindowResultFor(const OperationRequest& req, OpResult result) {
  if (req.kind < kOpFirstKind || req.kind > kOpLastKind) return WindowResult::Cancel;
  // Programming always ends with cancel, also after a success.
  if (req.kind == kOpProgram || req.kind == kOpProgramRemote) return WindowResult::Cancel;
  if (req.kind == kOpNone12 || req.kind == kOpNone13) return WindowResult::Cancel;
  // Other kinds are OK only with kOpOk, so deleting device 0 through the shortcut answers OK.
  return result == kOpOk ? WindowResult::Ok : WindowResult::Cancel;
}

namespace {

// Requests that end without any transaction: the window's answer is known at once.
struct Shortcut {
  bool taken = false;
  OpResult result = kOpNotTaken;
};

// Looks only at kind and device. It runs before the in-progress flag, so these answers come even
// while another operation holds the link.
Shortcut ShortcutFor(const OperationRequest& req) {
  switch (req.kind) {
    case kOpNone12:
    case kOpNone13:
      return {true, kOpNotTaken};
    case kOpDeleteDevice:
    case kOpDeleteRemote:
      // Nothing to delete for the expander itself; the page still hears of success.
      if (req.device == 0) return {true, kOpOk};
      break;
    case kOpDetectorControl:
    case kOpRegisterKeys:
    case kOpReadControlUnit:
      // Detector control, key registration and control-unit reading need a device, so device 0 is
      // refused without any message.
      if (req.device == 0) return {true, kOpNotTaken};
      break;
    case kOpReadBack:
      if (req.device != 0) return {true, kOpNotTaken};
      break;
    default:
      break;
  }
  return {};
}

// A request that fails this check leaves started false and the window at cancel, the same as when
// another operation is running.
bool RequestUsable(const OperationRequest& req) {
  return req.system && req.kind >= kOpFirstKind && req.kind <= kOpLastKind && req.expander >= 0 &&
         req.expander < kExpanderCount && req.device >= 0 && req.device < kSlotsPerExpander;
}

}  // namespace

OperationOutcome RunOperation(OperationRequest& req, OperationContext& ctx) {
  OperationOutcome outcome;
  if (!RequestUsable(req)) return outcome;  // closes at once with cancel

  const Shortcut shortcut = ShortcutFor(req);
  if (shortcut.taken) {
    outcome.started = true;
    outcome.result = shortcut.result;
    outcome.window = WindowResultFor(req, shortcut.result);
    if (shortcut.result == kOpOk) {
      const std::string text = SuccessText(req);
      if (!text.empty()) ctx.link.Messages().Show(text, kSuccessCaption, MessageIcon::Information);
    }
    return outcome;
  }

  bool idle = false;
  // Only the caller that turns the flag from false to true runs. A second request returns with
  // started still false and result kOpNotTaken.
  if (!OperationInProgress.compare_exchange_strong(idle, true)) return outcome;
  outcome.started = true;
  // Cleared before dispatch, so a value left from an earlier run of the same request cannot
  // suppress this run's updates.
  req.skipRecordUpdate = false;
  {
    // The link is ours from the first Open to the final Close, so the
    // monitoring thread never slips a poll cycle in between two steps.
    // A poll cycle under way ends first; the window keeps answering meanwhile.
    CSerialLink::Ownership owner = ctx.link.AcquirePumping([&] { ctx.host.Pump(); });
    LinkOperation op(ctx.link, *req.system, ctx.host, req.expander);
    outcome.result = DispatchOperation(op, req);
    // Closes the port whatever the operation left open, while ownership still holds. Ownership
    // ends with this scope, before the flag is released.
    ctx.link.Close();
  }
  OperationInProgress.store(false);

  if (req.kind == kOpModeChange || req.kind == kOpModeChange2 || req.kind == kOpRestart)
    req.failed = outcome.result == kOpOk ? 0 : 1;
  outcome.window = WindowResultFor(req, outcome.result);
  // A failed operation has already shown its own message, so updates and the success text are for
  // success only.
  if (outcome.result != kOpOk) return outcome;

  ApplyRecordUpdates(req);
  const std::string text = SuccessText(req);
  if (!text.empty()) ctx.link.Messages().Show(text, kSuccessCaption, MessageIcon::Information);
  return outcome;
}

std::string FormatDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Fractions are dropped, not rounded: 125.7 s gives whole 125 and minutes 2, shown as " 2 мин  5
  // сек" with the %2.0f padding.
  const double whole = std::floor(seconds);
  const double minutes = std::floor(whole / 60.0);
  char text[64];
  if (minutes > 0) {
    std::snprintf(text, sizeof text, "%2.0f мин %2.0f сек", minutes, whole - 60.0 * minutes);
  } else {
    std::snprintf(text, sizeof text, "%2.0f сек", whole);
  }
  return text;
}

std::string FormatRemaining(double percent, double elapsedSeconds) {
  // The negated test also rejects NaN, so no estimate appears until progress is positive.
  if (!(percent > 0)) return "";
  if (percent >= 100) return FormatDuration(0);
  // At 25 % after 30 s the rest is 75 / 25 * 30 = 90 s, shown as " 1 мин 30 сек".
  return FormatDuration((100.0 - percent) / percent * elapsedSeconds);
}

}  // namespace norvane
