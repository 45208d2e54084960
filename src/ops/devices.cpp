/*
 * Programs and deletes the child devices of an expander, and the system devices of the
 * coordinator, over the serial link. Writes go either straight into the connected unit's ROM or,
 * remotely, through the coordinator in requests of up to kRemoteMaxCount bytes. Each public
 * operation validates the request, connects and checks identity, and writes the device entry, the
 * radio parameters and any parameter block. It then logs a configuration event and ends with
 * FinishProgramming. ProgramChildDevice takes the radio-search path when the slot's radioPending
 * bit is set and a parameter-only write otherwise. Global devices written on the coordinator may
 * afterwards be sent to every other present expander. The local helpers here close the port when a
 * link step fails.
 */
#include "ops/devices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "link/memory_map.h"
#include "link/remote.h"
#include "model/catalogue.h"
#include "model/system_model.h"
#include "ops/op_steps.h"

namespace norvane {

namespace {

constexpr int kStepPauseMs = 120;
constexpr int kSearchFirstPollMs = 100;
constexpr int kSearchPollMs = 50;
constexpr int kControlBlockSize = 32;
constexpr int kRadioParamsSize = 3;
constexpr std::uint8_t kFoundBit = 0x80;
constexpr std::uint8_t kNoIncreasedRangeBit = 0x20;
constexpr std::uint8_t kSearchRadioBits = 0x30;
constexpr std::uint8_t kEventDeviceProgrammed = 0x44;
constexpr std::uint8_t kEventDeviceDeleted = 0x45;
constexpr std::uint8_t kEventSystemDevice = 0x43;
constexpr const char* kRequestCaption = "Запрос";
// Highest device type a single-antenna unit may search for remotely. Above it
// SearchFirmwareRefusal refuses with the two-antenna message.
constexpr int kHighestSingleAntennaRemoteType = 4;

MessageAnswer Ask(LinkOperation& op, const std::string& text, const char* caption,
                  MessageButtons buttons = MessageButtons::YesNo, MessageIcon icon = MessageIcon::Question) {
  return op.link.Messages().Show(text, caption, icon, buttons);
}

// After a failure or cancel in the middle of a run: end the run on the unit
// when the port is still open. Always the transfer-failure result.
OpResult EndAfterFailure(LinkOperation& op) {
  if (op.link.PortOpen()) FinishProgramming(op);
  return kOpTransferFailed;
}

// Connect, identity and (remotely) the target's presence; the connected
// unit's model byte is stored. Returns an operation result.
OpResult ConnectForDevice(LinkOperation& op, bool remote, std::uint8_t* modelByte) {
  if (Connect(op, remote, modelByte) != kResultOk) return kOpConnectionFailed;
  // Remotely the identity check requires the coordinator; locally it requires the target's own
  // number.
  const unsigned flags = kCheckNotClean | kCheckSystem | (remote ? kCheckCoordinator : kCheckTargetNumber);
  const StepResult checked = CheckIdentity(op, flags, nullptr);
  if (checked == kResultRefused) return kOpRefused;
  if (checked != kResultOk) return kOpConnectionFailed;
  if (remote) {
    const StepResult known = CheckRemoteKnown(op, op.target);
    if (known != kResultOk) {
      op.link.Close();
      // A link failure on the presence check counts as a connection failure, and any other non-ok
      // answer counts as refused. The port is closed either way.
      return known == kResultLinkFailure ? kOpConnectionFailed : kOpRefused;
    }
  }
  // Remotely the byte just read belongs to the coordinator, so it is stored under expander 0
  // rather than the target.
  StoreModelByte(op.config, remote ? 0 : op.target, *modelByte);
  return kOpOk;
}

bool WriteRam(LinkOperation& op, std::uint16_t address, const std::uint8_t* data, int size) {
  // Closing the port on failure lets callers return kOpTransferFailed without a cleanup of their
  // own.
  if (WriteMemory(op.link, Memory::Ram, address, data, size) == LinkResult::Ok) return true;
  op.link.Close();
  return false;
}

bool SendSimple(LinkOperation& op, Command command) {
  if (SendCommand(op.link, command) == LinkResult::Ok) return true;
  op.link.Close();
  return false;
}

// A piece of an expander's ROM to be written.
struct RomWrite {
  std::uint16_t address = 0;
  std::vector<std::uint8_t> data;
};

// Writes the plan into the target through the coordinator, 8 bytes a
// request, with the percentage in text 1 (0 at the start, 10 after the first
// piece, 100 after the last). 0, or the transfer-failure result.
OpResult RemoteWritePlan(LinkOperation& op, std::uint32_t treeAddress, const std::vector<RomWrite>& plan,
                         const char* format) {
  int total = 0;
  // Requests are counted by ceiling division. With 8 bytes a request, an 8-byte entry, 3 radio
  // bytes and a 32-byte block make 1 + 1 + 4 = 6.
  for (const RomWrite& w : plan)
    total += (static_cast<int>(w.data.size()) + kRemoteMaxCount - 1) / kRemoteMaxCount;
  int done = 0;
  op.host.SetText1(Printf(format, 0));
  op.host.SetPos(0);
  op.host.Pump();
  for (const RomWrite& w : plan) {
    const int size = static_cast<int>(w.data.size());
    for (int offset = 0; offset < size; offset += kRemoteMaxCount) {
      op.host.Pump();
      // Cancel is checked before each request. A cancelled run is ended on the unit and reported
      // as a transfer failure.
      if (op.Cancelled()) return EndAfterFailure(op);
      const int count = std::min(kRemoteMaxCount, size - offset);
      if (RemoteWrite(op, treeAddress, static_cast<std::uint16_t>(w.address + offset), Memory::Rom, count,
                      w.data.data() + offset) != kRemoteOk)
        return EndAfterFailure(op);
      ++done;
      // For 6 requests the bar shows 10, 28, 46, 64, 82 and then 100. The done >= total test comes
      // first, so a single request shows 100 and total - 1 is never zero in the division.
      const int percent = done >= total ? 100 : done == 1 ? 10 : 10 + 90 * (done - 1) / (total - 1);
      op.host.SetText1(Printf(format, percent));
      op.host.SetPos(percent);
    }
  }
  return kOpOk;
}

RomWrite Piece(std::uint16_t address, const std::uint8_t* data, int size) {
  return RomWrite{address, std::vector<std::uint8_t>(data, data + size)};
}

// Only expanders other than the coordinator hold copies; on the coordinator a global slot is the
// original.
bool IsCopyOnOtherExpander(const SystemConfig& sys, int n, int d) {
  return n != 0 && IsGlobalCopy(sys, n, d);
}

// Devices with a parameter block of their own on this expander (a copy of a
// global device has none: its paramIndex 31 names no block of its own).
bool OwnsControlBlock(const SystemConfig& sys, int n, int d) {
  // A copy on another expander writes no block of its own, even when it is a control type.
  return IsControlType(sys.slot(n, d).type()) && !IsCopyOnOtherExpander(sys, n, d);
}

ConfigEvent DeviceEvent(std::uint8_t code, int n, int d) {
  // Device number in byte 2 and expander number times 16 in byte 4. For example, expander 3,
  // device 9 gives bytes 2 and 4 equal to 9 and 48.
  return {code, 0x80, static_cast<std::uint8_t>(d), 0, static_cast<std::uint8_t>(n * 16)};
}

// Sends global device d of the coordinator to the other expanders (or clears
// it there). 0 when sent, skipped or not needed; kOpTransferFailed when the
// user ended the operation. Whatever happens, the port is open afterwards or
// the result says failure.
OpResult SendGlobalToExpanders(LinkOperation& op, int d, bool deleting) {
  SystemConfig& sys = op.config;
  // Nothing is sent unless the target is the coordinator, d is a global slot holding a global
  // device, and at least one other expander is present.
  if (!DistributesGlobalDevice(sys, op.target, d)) return kOpOk;
  const char* question = deleting
                             ? "Устройство является глобальным,\nудалять его изо всех расширителей радиосети?"
                             : "Устройство является глобальным,\nотправлять его параметры всем расширителям "
                               "радиосети?";
  // Declining the first question is no error: the run goes on without distribution.
  if (Ask(op, question, kRequestCaption) != MessageAnswer::Yes) return kOpOk;

  op.host.SetText1("Определение списка доступных расширителей.");
  op.host.Pump();
  std::uint8_t mask[2] = {};
  // On a failed read of the on-link mask the port is closed and the transfer-failure result
  // returned.
  if (ReadMemory(op.link, Memory::Ram, mem::kOnLinkMask, 2, mask) != LinkResult::Ok) {
    op.link.Close();
    return kOpTransferFailed;
  }
  std::string missing;
  for (int t = 1; t < kExpanderCount; ++t) {
    if (!sys.expander(t).present()) continue;
    // The on-link mask has one bit per expander, expander t at bit t % 8 of byte t / 8. Expander
    // 10, for example, is bit 2 of byte 1. Each present expander with a clear bit is listed.
    if (((mask[t / 8] >> (t % 8)) & 1) == 0) missing += Printf("РР%d, ", t);
  }
  if (!missing.empty()) {
    char text[768];
    std::snprintf(text, sizeof text,
                  deleting
                      ? "Внимание, в данный момент отсутствует связь с расширителем/лями: %s\nбудем удалять "
                        "всё равно?"
                      : "Внимание, в данный момент отсутствует связь с расширителем/лями: %s\nбудем "
                        "отправлять параметры всё равно?",
                  missing.c_str());
    // Declining after the missing-link warning ends the run as a failure, unlike declining the
    // first question.
    if (Ask(op, text, "Запрос подтверждения.") != MessageAnswer::Yes) return EndAfterFailure(op);
  }

  op.host.SetText1("Передача параметров расширителям");
  op.host.Pump();
  // The same entry goes to every expander: the empty entry when deleting, otherwise the copy entry
  // built from the coordinator's slot d.
  const DeviceEntryBytes entry = deleting ? EmptyDeviceEntry() : GlobalCopyEntry(sys, sys.slot(0, d), d);
  for (int t = 1; t < kExpanderCount; ++t) {
    if (!sys.expander(t).present()) continue;
    for (;;) {
      op.host.Pump();
      if (op.Cancelled()) return EndAfterFailure(op);
      // Each attempt reconnects to the coordinator first. Success needs both the connection and
      // the remote write of the entry at the slot's ROM address.
      bool done = Connect(op, true, nullptr) == kResultOk;
      op.host.SetText1(Printf("Передача параметров расширителю %d ...", t));
      if (done)
        done = RemoteWrite(op, sys.expander(t).treeAddress(), mem::DeviceEntry(d), Memory::Rom,
                           static_cast<int>(entry.size()), entry.data()) == kRemoteOk;
      if (done) {
        // Only when sending is the expander's slot marked stored, current and programmed, and the
        // configuration unsaved. A deletion leaves the model as it is.
        if (!deleting) {
          DeviceSlot& slot = sys.slot(t, d);
          slot.setStored(true);
          slot.setRadioPending(false);
          slot.setNotProgrammed(false);
          sys.setSaved(false);
        }
        break;
      }
      // The remote routines give up for the whole operation; here the user decides.
      if (op.host.Cancelled()) return EndAfterFailure(op);
      // The operation's cancel flag is cleared so the next attempt is not stopped at once. Yes
      // retries this expander, No skips it, and Cancel ends the run as a failure.
      op.ClearCancel();
      const MessageAnswer again =
          Ask(op, "Повторить попытку передачи?", kRequestCaption, MessageButtons::YesNoCancel);
      if (again == MessageAnswer::Yes) continue;
      if (again == MessageAnswer::No) break;
      return EndAfterFailure(op);
    }
  }
  // The run goes on with the coordinator: make sure the link is up again.
  if (!op.link.PortOpen() && Connect(op, true, nullptr) != kResultOk) return kOpTransferFailed;
  return kOpOk;
}

// Found false with failed false means the user cancelled; the port is then still open.
struct SearchResult {
  bool failed = false;  // link failure; the port is closed
  bool found = false;
  std::uint8_t answer = 0;
};

// Step 3 of the search: polls the search result until a device has answered
// or the user cancels.
SearchResult WaitForDevice(LinkOperation& op) {
  SearchResult result;
  op.host.SetText1("Поиск доступных устройств.\n Активизируйте радиопередачу ...");
  op.host.SetText2("");
  op.host.SetPos(0);
  op.host.Pump();
  op.host.Sleep(kSearchFirstPollMs);
  // The bar only shows activity: it cycles 0..100 and starts again at 0.
  int bar = 0;
  for (;;) {
    std::uint8_t answer = 0;
    if (ReadMemory(op.link, Memory::Ram, mem::kSearchParams, 1, &answer) != LinkResult::Ok) {
      op.link.Close();
      result.failed = true;
      return result;
    }
    // The expander sets bit 7 of the search-parameters byte once a device answers. The caller
    // takes the found type from bits 0-4 and the no-increased-range flag from bit 5.
    if (answer & kFoundBit) {
      result.found = true;
      result.answer = answer;
      return result;
    }
    bar = (bar + 1) % 101;
    op.host.SetPos(bar);
    op.host.Pump();
    // Cancel returns with the port open, so the caller still reads the identity and leaves search
    // mode.
    if (op.Cancelled()) return result;
    op.host.Sleep(kSearchPollMs);
  }
}

// Step 8 of the search: the entry with the identity, the radio parameters and
// the parameter block go into the expander; then the global distribution and
// the configuration event. 0 or an operation result.
OpResult WriteFoundDevice(LinkOperation& op, int n, int d, bool remote, const std::uint8_t* identity,
                          std::uint8_t modelByte) {
  SystemConfig& sys = op.config;
  const DeviceSlot& slot = sys.slot(n, d);
  const DeviceEntryBytes entry = DeviceEntryFor(sys, n, d, identity);
  const int block = slot.paramIndex();
  // The target's own block index is taken from the slot; a copy on another expander gets no block.
  const bool control = OwnsControlBlock(sys, n, d);
  // The remote path has no global distribution; ProgramDeviceWithSearch only goes remote for n
  // other than 0, and distribution needs the coordinator.
  if (remote) {
    std::vector<RomWrite> plan = {Piece(mem::DeviceEntry(d), entry.data(), 8),
                                  Piece(mem::RadioParams(d), slot.radioParams, kRadioParamsSize)};
    if (control)
      plan.push_back(
          Piece(mem::ControlBlock(block), sys.expander(n).controlParams[block], kControlBlockSize));
    const OpResult r =
        RemoteWritePlan(op, sys.expander(n).treeAddress(), plan, "Удалённая передача информации: %d%%");
    if (r != kOpOk) return r;
  } else {
    op.host.SetText1("Завершение программирования");
    ShowPercent(op, 0);
    if (!WriteRomBlock(op, mem::DeviceEntry(d), entry.data(), 8)) return kOpTransferFailed;
    if (!WriteRomBlock(op, mem::RadioParams(d), slot.radioParams, kRadioParamsSize)) return kOpTransferFailed;
    if (control &&
        !WriteRomBlock(op, mem::ControlBlock(block), sys.expander(n).controlParams[block], kControlBlockSize))
      return kOpTransferFailed;
    ShowPercent(op, 100);
    // The coordinator keeps a global device's identity for every copy written
    // later (another expander, the panel), whether or not it is sent out now.
    if (n == 0 && d >= kFirstGlobalSlot && IsGlobalCopy(sys, 0, d)) {
      std::uint8_t* extra = sys.globalDeviceExtra[d - kFirstGlobalSlot];
      if (std::memcmp(extra, identity, 4) != 0) {
        std::memcpy(extra, identity, 4);
        sys.setSaved(false);
      }
    }
    // Returns ok at once for any target other than a coordinator global device, so it runs for
    // every local write.
    const OpResult r = SendGlobalToExpanders(op, d, false);
    if (r != kOpOk) return r;
  }
  // The event is logged with the connected unit's model byte, which is the coordinator's when
  // remote.
  if (LogEvent(op.link, modelByte, DeviceEvent(kEventDeviceProgrammed, n, d)) != kResultOk)
    return kOpTransferFailed;
  return kOpOk;
}

bool ValidDevice(const OperationRequest& req, const SystemConfig& sys) {
  // Slot 0 is never a valid device, and an absent slot is refused too.
  return req.expander >= 0 && req.expander < kExpanderCount && req.device >= 1 &&
         req.device < kSlotsPerExpander && sys.slot(req.expander, req.device).present();
}

}  // namespace

// Builds the 8-byte ROM entry. Byte 0 holds the type in bits 0-4 and the variant in bits 5-7; type
// 3 with variant 2, for example, gives 0x43. Byte 1 holds the partition in bits 0-3, the
// supervision period from bit 5 and the supervision switch in bit 7. Byte 2 holds the type flags
// and byte 3 the parameter byte. Bytes 4..7 hold the radio identity, or stay zero when identity is
// null.
DeviceEntryBytes DeviceEntryFor(const SystemConfig& sys, int n, int d, const std::uint8_t* identity) {
  const DeviceSlot& slot = sys.slot(n, d);
  DeviceEntryBytes e{};
  const int type = slot.type();
  int variant = sys.variant(n, d) & 7;
  // For revision 2 firmware a fire detector's variant is written as 0 whatever the configuration
  // holds.
  if (FirmwareRevision(sys.modelBytes[n]) == 2 && type == kTypeFireDetector) variant = 0;
  e[0] = static_cast<std::uint8_t>((type & 0x1F) | (variant << 5));
  e[1] = static_cast<std::uint8_t>((slot.partition() & 0x0F) | (slot.supervisionPeriod() << 5) |
                                   (slot.supervisionOn() ? 0x80 : 0));
  e[2] = slot.typeFlags;
  // The whole byte +8: the parameter block in bits 0-4 and, for actuators and
  // control units, their actuator group in bits 5-7, which the expander needs
  // for group commands.
  e[3] = slot.param;
  if (identity) std::memcpy(e.data() + 4, identity, 4);
  return e;
}

// The entry written when deleting: 0xFF in the type byte and zeros elsewhere, including the
// identity.
DeviceEntryBytes EmptyDeviceEntry() { return {0xFF, 0, 0, 0, 0, 0, 0, 0}; }

// Packs the target into two bytes: address bits 2-9 in byte 0, and in byte 1 the slot in bits 0-5
// with address bits 0-1 in bits 6-7. For example, address 0x0D and slot 5 give 0x03 and 0x45.
// Higher address bits are dropped.
std::array<std::uint8_t, 2> SearchTarget(std::uint32_t treeAddress, int d) {
  return {static_cast<std::uint8_t>((treeAddress >> 2) & 0xFF),
          static_cast<std::uint8_t>((d & 0x3F) | ((treeAddress & 3) << 6))};
}

// Four bytes: the slot's type, then its radio parameters with bits 4 and 5 of the first byte
// forced on.
std::array<std::uint8_t, 4> SearchParams(const DeviceSlot& slot) {
  return {static_cast<std::uint8_t>(slot.type()),
          static_cast<std::uint8_t>(slot.radioParams[0] | kSearchRadioBits), slot.radioParams[1],
          slot.radioParams[2]};
}

// First fits the slot's antenna bits to the model byte, marking the configuration unsaved when
// byte 2 changed. It then returns the refusal text, or an empty string when the search is allowed.
std::string SearchFirmwareRefusal(SystemConfig& sys, int n, int d, std::uint8_t modelByte, bool remote) {
  DeviceSlot& slot = sys.slot(n, d);
  const std::uint8_t before = slot.radioParams[2];
  ApplyAntennaBits(slot, modelByte);
  if (slot.radioParams[2] != before) sys.setSaved(false);
  const int type = slot.type();
  const int variant = sys.variant(n, d) & 7;
  // Locally the full firmware check applies to type, variant and type flags.
  if (!remote) return CheckFirmware(modelByte, type, variant, slot.typeFlags).message;
  // Remotely only the antenna rule holds, from the lower type limit.
  if (IsSingleAntenna(modelByte) && type > kHighestSingleAntennaRemoteType)
    return FirmwareRefusalText(FirmwareRefusal::kNeedsTwoAntennas, type, variant);
  return {};
}

bool DistributesGlobalDevice(const SystemConfig& sys, int n, int d) {
  // True only for coordinator global slots holding a global device while at least two expanders
  // are present.
  if (n != 0 || d < kFirstGlobalSlot || d >= kSlotsPerExpander) return false;
  if (!IsGlobalCopy(sys, 0, d)) return false;
  int present = 0;
  for (int k = 0; k < kExpanderCount; ++k) present += sys.expander(k).present() ? 1 : 0;
  return present > 1;
}

OpResult ProgramDeviceWithSearch(LinkOperation& op, OperationRequest& req, bool remote) {
  SystemConfig& sys = op.config;
  // A remote search of a coordinator device is not taken.
  if (!ValidDevice(req, sys) || (remote && req.expander == 0)) return kOpNotTaken;
  const int n = req.expander;
  const int d = req.device;
  // A Yes to either search question starts everything again from the connection.
  for (;;) {
    std::uint8_t modelByte = 0;
    const OpResult connected = ConnectForDevice(op, remote, &modelByte);
    if (connected != kOpOk) return connected;
    const std::string refusal =
        SearchFirmwareRefusal(sys, n, d, remote ? sys.modelBytes[n] : modelByte, remote);
    if (!refusal.empty()) {
      op.link.Messages().Show(refusal, std::string(kFirmwareErrorCaption), MessageIcon::Error);
      op.link.Close();
      return kOpConnectionFailed;
    }
    DeviceSlot& slot = sys.slot(n, d);
    const auto target = SearchTarget(sys.expander(n).treeAddress(), d);
    const auto params = SearchParams(slot);

    op.host.SetText1("Подготовка расширителя");
    ShowPercent(op, 0);
    op.host.Sleep(kStepPauseMs);
    // Any failed RAM write or command closes the port and ends with the transfer-failure result.
    if (!WriteRam(op, mem::kSearchTarget, target.data(), 2)) return kOpTransferFailed;
    ShowPercent(op, 50);
    op.host.Sleep(kStepPauseMs);
    if (!WriteRam(op, mem::kSearchParams, params.data(), 4)) return kOpTransferFailed;
    ShowPercent(op, 100);
    op.host.Sleep(kStepPauseMs);

    op.host.SetText1("Переключение в режим поиска устройств");
    ShowPercent(op, 0);
    if (!SendSimple(op, Command::StartSearch)) return kOpTransferFailed;
    ShowPercent(op, 100);
    op.host.Sleep(kStepPauseMs);
    if (!WriteRam(op, mem::kSearchTarget, target.data(), 2)) return kOpTransferFailed;
    op.host.Sleep(kStepPauseMs);
    if (!WriteRam(op, mem::kSearchParams, params.data(), 4)) return kOpTransferFailed;
    op.host.Sleep(kStepPauseMs);

    const SearchResult search = WaitForDevice(op);
    if (search.failed) return kOpTransferFailed;
    // Bits 0-4 of the answer are the found device's type.
    const int foundType = search.answer & 0x1F;
    // Yes to continuing restarts the whole loop from the connection. No falls through with the
    // found device still taken.
    if (search.found && (search.answer & kNoIncreasedRangeBit) &&
        Ask(op,
            "Программируемое устройство не поддерживает режим повышенной дальности.\nДля использования "
            "режима "
            "повышенной дальности \nнеобходимо оборудование с версией прошивки не менее 2. \nПродолжить "
            "поиск "
            "устройств ?",
            "Ошибка версии программного обеспечения", MessageButtons::YesNo,
            MessageIcon::Information) == MessageAnswer::Yes)
      continue;
    // False both on cancel and for a device of another type. Either way search mode is left and
    // nothing is written.
    const bool matches = search.found && foundType == slot.type();
    if (search.found && !matches) {
      char text[768];
      std::snprintf(text, sizeof text,
                    "Обнаружено устройство:\t''%s''\nвместо ожидаемого:\t''%s''. \n\n Продолжить поиск ?",
                    LongName(foundType, 0).c_str(), LongName(slot.type(), sys.variant(n, d)).c_str());
      if (Ask(op, text, "Ошибка типа устройства", MessageButtons::YesNo, MessageIcon::Information) ==
          MessageAnswer::Yes)
        continue;
    }

    // The variant is taken only from a device of the expected type.
    if (matches) {
      std::uint8_t variant = 0;
      // Below revision 2 the variant becomes 0. From revision 2 it is the top three bits of the
      // found-variant byte.
      if (FirmwareRevision(modelByte) >= 2) {
        std::uint8_t found = 0;
        if (ReadMemory(op.link, Memory::Ram, mem::kFoundVariant, 1, &found) != LinkResult::Ok) {
          op.link.Close();
          return kOpTransferFailed;
        }
        variant = static_cast<std::uint8_t>(found >> 5);
      }
      if (sys.variant(n, d) != variant) {
        sys.variant(n, d) = variant;
        sys.setSaved(false);
      }
    }

    op.host.SetText1("Выход из режима поиска устройств");
    ShowPercent(op, 0);
    std::uint8_t identity[4] = {};
    // The identity is read before leaving search mode, even when nothing matched and it goes
    // unused.
    if (ReadMemory(op.link, Memory::Ram, mem::kFoundIdentity, 4, identity) != LinkResult::Ok) {
      op.link.Close();
      return kOpTransferFailed;
    }
    ShowPercent(op, 50);
    if (!SendSimple(op, Command::StopSearch)) return kOpTransferFailed;
    ShowPercent(op, 100);

    if (matches) {
      const OpResult written = WriteFoundDevice(op, n, d, remote, identity, modelByte);
      if (written != kOpOk) return written;
    }
    if (FinishProgramming(op) != kResultOk) return kOpTransferFailed;
    // Cancelled, or a device of another type: nothing was written.
    return matches ? kOpOk : kOpConnectionFailed;
  }
}

OpResult ProgramDeviceParameters(LinkOperation& op, OperationRequest& req) {
  SystemConfig& sys = op.config;
  // A parameter-only write, with no search. The radio identity already in the expander stays where
  // it is.
  if (!ValidDevice(req, sys)) return kOpNotTaken;
  const int n = req.expander;
  const int d = req.device;
  std::uint8_t modelByte = 0;
  const OpResult connected = ConnectForDevice(op, false, &modelByte);
  if (connected != kOpOk) return connected;

  op.host.SetText1("Завершение программирования");
  ShowPercent(op, 50);
  if (op.Cancelled()) return EndAfterFailure(op);
  if (IsCopyOnOtherExpander(sys, n, d)) {
    const DeviceEntryBytes copy = GlobalCopyEntry(sys, sys.slot(n, d), d);
    // A copy on another expander gets the full 8-byte copy entry.
    if (!WriteRomBlock(op, mem::DeviceEntry(d), copy.data(), 8)) return kOpTransferFailed;
  } else {
    const DeviceEntryBytes entry = DeviceEntryFor(sys, n, d, nullptr);
    // Only the first 4 bytes are written, so the identity in bytes 4..7 of the stored entry is
    // kept.
    if (!WriteRomBlock(op, mem::DeviceEntry(d), entry.data(), 4)) return kOpTransferFailed;
  }
  ShowPercent(op, 75);
  if (OwnsControlBlock(sys, n, d)) {
    if (op.Cancelled()) return EndAfterFailure(op);
    const int block = sys.slot(n, d).paramIndex();
    if (!WriteRomBlock(op, mem::ControlBlock(block), sys.expander(n).controlParams[block], kControlBlockSize))
      return kOpTransferFailed;
  }
  // Reached only when no cancel came earlier. On the coordinator this may also send a global
  // device to the other expanders.
  const OpResult sent = SendGlobalToExpanders(op, d, false);
  if (sent != kOpOk) return sent;
  ShowPercent(op, 100);
  if (LogEvent(op.link, modelByte, DeviceEvent(kEventDeviceProgrammed, n, d)) != kResultOk)
    return kOpTransferFailed;
  return FinishProgramming(op) == kResultOk ? kOpOk : kOpTransferFailed;
}

OpResult TransferDeviceRemotely(LinkOperation& op, OperationRequest& req) {
  SystemConfig& sys = op.config;
  // Remote transfer of a coordinator device is not taken.
  if (!ValidDevice(req, sys) || req.expander == 0) return kOpNotTaken;
  const int n = req.expander;
  const int d = req.device;
  std::uint8_t modelByte = 0;
  const OpResult connected = ConnectForDevice(op, true, &modelByte);
  if (connected != kOpOk) return connected;

  // The same split as the local write: an 8-byte entry for a copy, otherwise 4 entry bytes plus
  // any owned block. The radio parameters are not written.
  std::vector<RomWrite> plan;
  if (IsCopyOnOtherExpander(sys, n, d)) {
    const DeviceEntryBytes copy = GlobalCopyEntry(sys, sys.slot(n, d), d);
    plan.push_back(Piece(mem::DeviceEntry(d), copy.data(), 8));
  } else {
    const DeviceEntryBytes entry = DeviceEntryFor(sys, n, d, nullptr);
    plan.push_back(Piece(mem::DeviceEntry(d), entry.data(), 4));
    if (OwnsControlBlock(sys, n, d)) {
      const int block = sys.slot(n, d).paramIndex();
      plan.push_back(
          Piece(mem::ControlBlock(block), sys.expander(n).controlParams[block], kControlBlockSize));
    }
  }
  const OpResult r =
      RemoteWritePlan(op, sys.expander(n).treeAddress(), plan, "Удалённая передача информации: %d%%");
  if (r != kOpOk) return r;
  if (LogEvent(op.link, modelByte, DeviceEvent(kEventDeviceProgrammed, n, d)) != kResultOk)
    return kOpTransferFailed;
  return FinishProgramming(op) == kResultOk ? kOpOk : kOpTransferFailed;
}

OpResult DeleteDevice(LinkOperation& op, OperationRequest& req, bool remote) {
  SystemConfig& sys = op.config;
  if (!ValidDevice(req, sys) || (remote && req.expander == 0)) return kOpNotTaken;
  const int n = req.expander;
  const int d = req.device;
  std::uint8_t modelByte = 0;
  const OpResult connected = ConnectForDevice(op, remote, &modelByte);
  if (connected != kOpOk) return connected;

  const DeviceEntryBytes empty = EmptyDeviceEntry();
  // Deletion resets the radio parameters to 0xFF and zeroes an owned parameter block.
  const std::uint8_t noRadio[kRadioParamsSize] = {0xFF, 0xFF, 0xFF};
  const std::uint8_t zeros[kControlBlockSize] = {};
  const bool control = OwnsControlBlock(sys, n, d);
  const int block = sys.slot(n, d).paramIndex();
  if (remote) {
    std::vector<RomWrite> plan = {Piece(mem::DeviceEntry(d), empty.data(), 8),
                                  Piece(mem::RadioParams(d), noRadio, kRadioParamsSize)};
    if (control) plan.push_back(Piece(mem::ControlBlock(block), zeros, kControlBlockSize));
    const OpResult r =
        RemoteWritePlan(op, sys.expander(n).treeAddress(), plan, "Передача удалённой информации: %d%%");
    if (r != kOpOk) return r;
  } else {
    op.host.SetText1("Удаление устройства");
    ShowPercent(op, 0);
    if (op.Cancelled()) return EndAfterFailure(op);
    if (!WriteRomBlock(op, mem::DeviceEntry(d), empty.data(), 8)) return kOpTransferFailed;
    ShowPercent(op, 75);
    op.host.SetText1("Завершение программирования");
    if (op.Cancelled()) return EndAfterFailure(op);
    if (!WriteRomBlock(op, mem::RadioParams(d), noRadio, kRadioParamsSize)) return kOpTransferFailed;
    if (control && !WriteRomBlock(op, mem::ControlBlock(block), zeros, kControlBlockSize))
      return kOpTransferFailed;
    // Only the local path asks to clear a global device's copies on the other expanders.
    const OpResult sent = SendGlobalToExpanders(op, d, true);
    if (sent != kOpOk) return sent;
    ShowPercent(op, 100);
  }
  if (LogEvent(op.link, modelByte, DeviceEvent(kEventDeviceDeleted, n, d)) != kResultOk)
    return kOpTransferFailed;
  return FinishProgramming(op) == kResultOk ? kOpOk : kOpTransferFailed;
}

namespace {

// Programs or deletes system device s on the coordinator: its slot and
// exactly the parameter blocks the slot names (none for a device without
// blocks), zeroed when deleting.
OpResult WriteSystemDevice(LinkOperation& op, OperationRequest& req, bool deleting) {
  SystemConfig& sys = op.config;
  const int s = req.device;
  // System devices exist only on the coordinator, slots 0..kSystemDeviceSlots-1.
  if (req.expander != 0 || s < 0 || s >= kSystemDeviceSlots) return kOpNotTaken;
  std::uint8_t modelByte = 0;
  if (Connect(op, false, &modelByte) != kResultOk) return kOpConnectionFailed;
  const StepResult checked = CheckIdentity(op, kCheckNotClean | kCheckSystem | kCheckCoordinator, nullptr);
  if (checked == kResultRefused) return kOpRefused;
  if (checked != kResultOk) return kOpConnectionFailed;
  const int code = ModelCode(modelByte);
  // Model codes 1 and 5 count as the connected unit being of the kModelLodm kind. A mismatch with
  // the configured coordinator model is shown and refused.
  const bool connectedLodm = code == 1 || code == 5;
  const int model = sys.expander(0).model();
  if (connectedLodm != (model == kModelLodm)) {
    char text[512];
    std::snprintf(text, sizeof text, "К компьютеру подключено устройство: %s,\nвместо ожидаемого: %s",
                  std::string(ModelName(modelByte)).c_str(), std::string(ConfiguredModelName(model)).c_str());
    op.link.Messages().Show(text, "Ошибка программирования.", MessageIcon::Error);
    op.link.Close();
    return kOpRefused;
  }
  if (Connect(op, false, &modelByte) != kResultOk) return kOpConnectionFailed;
  StoreModelByte(sys, 0, modelByte);

  const SystemDeviceSlot& slot = sys.systemDevices[s];
  op.host.SetText1(deleting ? "Удаление ..." : "Программирование ...");
  ShowPercent(op, 0);
  // Slot s is two ROM bytes at kSystemDeviceSlots + 2s, holding kind and block bytes; both are
  // zero when deleting.
  const std::uint8_t slotBytes[2] = {deleting ? std::uint8_t{0} : slot.kind,
                                     deleting ? std::uint8_t{0} : slot.blocks};
  if (!WriteRomBlock(op, static_cast<std::uint16_t>(mem::kSystemDeviceSlots + 2 * s), slotBytes, 2))
    return kOpTransferFailed;

  // The slot's own run of blocks, within the pool of 22.
  const int first = slot.firstBlock();
  // The run is clamped to the block pool, so a slot naming blocks past its end writes fewer.
  const int last = std::min(first + slot.blockCount(), kSystemDeviceBlocks);
  const std::uint8_t zeros[64] = {};
  // Blocks other than block 0 fill 30..90 percent. Blocks 0..2, for example, give further = 2 and
  // the bar shows 30, 60 and 90.
  const int further = std::max(0, last - std::max(first, 1));
  int k = 0;
  for (int b = first; b < last; ++b) {
    op.host.Pump();
    if (op.Cancelled()) return EndAfterFailure(op);
    const std::uint8_t* data = deleting ? zeros : sys.systemDeviceBlocks[b];
    // Block 0 has its own address and is written as two 32-byte halves; the others go as one
    // 64-byte write.
    if (b == 0) {
      if (!WriteRomBlock(op, mem::kSystemDeviceBlock0, data, 32)) return kOpTransferFailed;
      if (!WriteRomBlock(op, static_cast<std::uint16_t>(mem::kSystemDeviceBlock0 + 32), data + 32, 32))
        return kOpTransferFailed;
      ShowPercent(op, 30);
    } else {
      if (!WriteRomBlock(op, mem::SystemDeviceBlock(b), data, 64)) return kOpTransferFailed;
      ++k;
      ShowPercent(op, 30 + 60 * k / further);
    }
  }
  // The event carries s + 1, so system device 0 is reported as 1.
  const ConfigEvent event{kEventSystemDevice, 0x80, static_cast<std::uint8_t>(s + 1), 0,
                          static_cast<std::uint8_t>(req.expander * 16)};
  if (LogEvent(op.link, modelByte, event) != kResultOk) return kOpTransferFailed;
  return FinishProgramming(op) == kResultOk ? kOpOk : kOpTransferFailed;
}

}  // namespace

OpResult ProgramSystemDevice(LinkOperation& op, OperationRequest& req) {
  return WriteSystemDevice(op, req, false);
}

OpResult DeleteSystemDevice(LinkOperation& op, OperationRequest& req) {
  return WriteSystemDevice(op, req, true);
}

OpResult ProgramChildDevice(LinkOperation& op, OperationRequest& req) {
  SystemConfig& sys = op.config;
  if (!ValidDevice(req, sys)) return kOpNotTaken;
  const bool remote = req.kind == kOpProgramRemote;
  // A set radioPending bit sends the request through the search. Otherwise only the parameters are
  // written, locally or through the coordinator according to the request kind.
  if (sys.slot(req.expander, req.device).radioPending()) return ProgramDeviceWithSearch(op, req, remote);
  return remote ? TransferDeviceRemotely(op, req) : ProgramDeviceParameters(op, req);
}

OpResult DeleteChildDevice(LinkOperation& op, OperationRequest& req) {
  // Remote exactly when the kind is kOpDeleteRemote; every other kind deletes locally.
  return DeleteDevice(op, req, req.kind == kOpDeleteRemote);
}

}  // namespace norvane
