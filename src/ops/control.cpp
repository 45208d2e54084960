/*
 * Runs control operations on expanders, either locally over the serial line or through the
 * coordinator (expander 0). Partition, group, bypass and mode commands are packed into a
 * ControlRequest and sent by RunRemoteCommand. Detector control and device-state reading first
 * connect and check identity. They then choose a route with ReachOf: local when the PC is plugged
 * into the target, remote when it is plugged into the coordinator, otherwise a wrong-connection
 * message. The control-unit operations write a command into the target's memory through
 * TargetMemory and poll with WaitFor until the unit answers. Every successful path ends with
 * FinishProgramming.
 */
#include "ops/control.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "link/memory_map.h"
#include "link/remote.h"
#include "ops/op_steps.h"

namespace norvane {

namespace {

constexpr int kStepPauseMs = 10;
// Remote polls are spaced ten times wider because each one is a round trip through the
// coordinator.
constexpr int kLocalPollMs = 50;
constexpr int kRemotePollMs = 500;
constexpr int kRemoteGroupPauseMs = 500;
// Limit for each of the three waits in RegisterKeys; ReadControlUnit passes -1 and waits without
// limit.
constexpr std::int64_t kKeyCommandLimitMs = 100'000;
// Only shown as the allowed time while the user presents a key; the real limit is still
// kKeyCommandLimitMs.
constexpr int kKeyAddAllowedSeconds = 20;
constexpr std::uint8_t kControlUnitReadCommand = 0x14;
constexpr std::uint16_t kControlKeyGroups = 0x621A;  // byte 26 of control block 0

// Every message shown here carries the error icon.
void Show(LinkOperation& op, const std::string& text, const char* caption) {
  op.link.Messages().Show(text, caption, MessageIcon::Error);
}

// Where the target expander is reached from the connected one.
enum class Reach { Local, Remote, Elsewhere };

// Only the coordinator can reach other expanders. Connected 0 with target 5 gives Remote,
// connected 3 with target 5 gives Elsewhere, and connected 5 with target 5 gives Local.
Reach ReachOf(int connected, int target) {
  if (connected == target) return Reach::Local;
  if (connected == 0) return Reach::Remote;
  return Reach::Elsewhere;
}

// Memory of the target expander, over the serial line or through the
// coordinator. Every call returns 0, or 2 after a failure (message shown by
// the layer that saw it) or a cancel during a remote exchange.
class TargetMemory {
 public:
  // The tree address is taken from op.target once, so every remote exchange of this object goes to
  // op.target, whatever the request's expander field says.
  TargetMemory(LinkOperation& op, bool remote)
      : op_(op), remote_(remote), tree_(op.config.expander(op.target).treeAddress()) {}

  bool remote() const { return remote_; }
  int pollMs() const { return remote_ ? kRemotePollMs : kLocalPollMs; }

  // A local failure closes the link here; a remote failure leaves the port to the remote layer.
  OpResult Read(Memory memory, std::uint16_t address, int count, std::uint8_t* out) {
    if (remote_)
      return RemoteRead(op_, tree_, address, memory, count, out) == kRemoteOk ? kOpOk : kOpTransferFailed;
    if (ReadMemory(op_.link, memory, address, count, out) == LinkResult::Ok) return kOpOk;
    op_.link.Close();
    return kOpTransferFailed;
  }

  OpResult Write(Memory memory, std::uint16_t address, const std::uint8_t* data, int count) {
    if (remote_)
      return RemoteWrite(op_, tree_, address, memory, count, data) == kRemoteOk ? kOpOk : kOpTransferFailed;
    if (WriteMemory(op_.link, memory, address, data, count) == LinkResult::Ok) return kOpOk;
    op_.link.Close();
    return kOpTransferFailed;
  }

 private:
  LinkOperation& op_;
  bool remote_;
  std::uint32_t tree_;
};

// The remote-command kinds: coordinator's code, identity 0x201, the target
// check for commands aimed at one expander, the command, the end of the run.
OpResult RunRemoteCommand(LinkOperation& op, const ControlRequest& request, bool checkTarget) {
  std::uint8_t modelByte = 0;
  if (Connect(op, true, &modelByte) != kResultOk) return kOpConnectionFailed;
  if (CheckIdentity(op, kCheckSystem | kCheckCoordinator, nullptr) != kResultOk) return kOpTransferFailed;
  // The coordinator itself needs no "known" check, and neither do commands without a target
  // expander.
  if (checkTarget && op.target != 0 && CheckRemoteKnown(op, op.target) != kResultOk) return kOpRefused;
  // A refusal maps to kOpNotTaken, kept apart from a transfer failure, so the caller can tell "not
  // accepted" from "not delivered".
  switch (RemoteCommand(op, request.treeAddress, request.code, request.params.data(), request.paramCount)) {
    case kRemoteOk:
      break;
    case kRemoteNotTaken:
      return kOpNotTaken;
    default:
      return kOpTransferFailed;
  }
  return FinishProgramming(op) == kResultOk ? kOpOk : kOpTransferFailed;
}

// "Компьютер должен быть подключен к РР n или к КР(РР0) ..." for `purpose`.
void ShowWrongConnection(LinkOperation& op, int target, int connected, const char* purpose) {
  Show(op,
       Printf("Компьютер должен быть подключен к РР %d или к КР(РР0)\n%s.\nВместо этого компьютер подключён "
              "к РР %d",
              target, purpose, connected),
       kErrorCaption);
}

// Connection and identity of the operations on one expander's devices; fills
// the connected number. 0, 1 (connection) or 2 (identity).
OpResult ConnectToTarget(LinkOperation& op, int* connected) {
  // The target's own code first, the coordinator's when the unit refuses it
  // (as programming does), so that both the target itself and the
  // coordinator in front of it can be plugged in.
  std::uint8_t modelByte = 0;
  // The connected expander's number comes from the identity reply; ReachOf later compares it with
  // the target.
  if (ConnectTargetFirst(op, &modelByte) != kResultOk) return kOpConnectionFailed;
  Identity id;
  if (CheckIdentity(op, kCheckNotClean | kCheckSystem, &id) != kResultOk) return kOpTransferFailed;
  *connected = id.expanderNumber;
  return kOpOk;
}

// How a wait for the unit ended.
enum class WaitEnd { Done, Cancelled, Failed, TimedOut };

// Polls `poll` (which sets *done, and returns non-zero after a failure) every
// intervalMs until it reports done, the user cancels, or limitMs pass without
// it (limitMs < 0: no limit). Shows "Прошло %s из %s" with the allowed time.
WaitEnd WaitFor(LinkOperation& op, int intervalMs, std::int64_t limitMs, int allowedSeconds,
                const std::function<int(bool*)>& poll) {
  // The elapsed time is measured from the start of the first poll, so the time spent inside each
  // poll counts toward the limit.
  Clock& clock = op.link.GetClock();
  const std::int64_t start = clock.NowMs();
  const std::string allowed = FormatDuration(allowedSeconds);
  // The counter is shown at zero before the first poll, because a remote poll can take a while.
  op.host.SetText2(Printf("Прошло %s из %s", " 0 с", allowed.c_str()));
  op.host.Pump();
  for (;;) {
    // Cancel is checked before each poll, so a cancel never waits for one more exchange.
    if (op.Cancelled()) return WaitEnd::Cancelled;
    bool done = false;
    if (poll(&done) != 0) return WaitEnd::Failed;
    if (done) return WaitEnd::Done;
    const std::int64_t elapsed = clock.NowMs() - start;
    op.host.SetText2(Printf("Прошло %s из %s", FormatDuration(static_cast<double>(elapsed) / 1000.0).c_str(),
                            allowed.c_str()));
    op.host.Pump();
    // The limit is tested after the poll, so one last poll always runs past the limit. At 500 ms
    // intervals a 100 000 ms limit allows roughly 200 polls, fewer if polls are slow.
    if (limitMs >= 0 && elapsed > limitMs) return WaitEnd::TimedOut;
    op.host.Sleep(intervalMs);
  }
}

// The low five bits hold the key number and the rest hold the command. An add needs key 1..16,
// while a delete also accepts 0; keys 17..31 and values outside 0..255 are refused.
bool IsKeyCommand(int parameter) {
  const int command = parameter & ~0x1F;
  const int key = parameter & 0x1F;
  if (parameter < 0 || parameter > 0xFF) return false;
  if (command == kKeyAdd) return key >= 1 && key <= 16;
  if (command == kKeyDelete) return key <= 16;
  return false;
}

// The event the unit logs when it has carried out a key command for device d
// of expander n.
bool KeyCommandDone(const std::uint8_t* record, int n, int d, bool remove) {
  // Byte 1's low six bits must equal the device and byte 4's high nibble the expander. Code 0x47
  // matches either command; code 0x46 matches only when bit 7 of byte 1 agrees with `remove`.
  if ((record[1] & 0x3F) != d || (record[4] >> 4) != n) return false;
  if (record[0] == 0x47) return true;
  return record[0] == 0x46 && ((record[1] & 0x80) != 0) == remove;
}

}  // namespace

// --- Requests ------------------------------------------------------------------

ControlRequest PartitionCommandRequest(const SystemConfig& sys, const OperationRequest& req) {
  ControlRequest r;
  r.treeAddress = sys.expander(req.expander).treeAddress();
  r.code = static_cast<std::uint8_t>(req.device);
  // The low four bits pick one bit of a 16-bit partition mask, sent low byte first, and bit 8 goes
  // into the third byte. Parameter 0x105 gives {0x20, 0x00, 1}; parameter 0x0A gives {0x00, 0x04,
  // 0}.
  const unsigned set = 1u << (req.parameter & 0x0F);
  r.params[0] = static_cast<std::uint8_t>(set & 0xFF);
  r.params[1] = static_cast<std::uint8_t>(set >> 8);
  r.params[2] = static_cast<std::uint8_t>((req.parameter >> 8) & 1);
  r.paramCount = 3;
  return r;
}

ControlRequest GroupCommandRequest(const OperationRequest& req) {
  ControlRequest r;
  // No tree address is set here, so it stays at the ControlRequest default.
  r.code = kCommandGroup;
  r.params[0] = static_cast<std::uint8_t>(req.parameter);
  // The device number is doubled: device 3 is sent as 6.
  r.params[1] = static_cast<std::uint8_t>(req.device * 2);
  r.paramCount = 2;
  return r;
}

ControlRequest BypassCommandRequest(const SystemConfig& sys, const OperationRequest& req) {
  ControlRequest r;
  r.treeAddress = sys.expander(req.expander).treeAddress();
  r.code = kCommandBypass;
  // The device goes into the low seven bits and bit 7 is set for any non-zero parameter: device 5
  // with parameter 1 gives 0x85.
  r.params[0] = static_cast<std::uint8_t>((req.device & 0x7F) | (req.parameter != 0 ? 0x80 : 0x00));
  r.paramCount = 1;
  return r;
}

ControlRequest ModeCommandRequest(const OperationRequest& req) {
  ControlRequest r;
  r.code = kCommandMode;
  r.params[0] = static_cast<std::uint8_t>(req.device);
  r.paramCount = 1;
  return r;
}

// Parameters 3..6 give 0x1C, 0x5C, 0x9C and 0xDC: the top two bits step through 0..3 over a fixed
// low part. Any other value gives -1, which DetectorControl turns into kOpBadParameter.
int DetectorControlByte(int parameter) {
  switch (parameter) {
    case 0:
      return 0x88;
    case 1:
      return 0x48;
    case 2:
      return 0x08;
    case 3:
    case 4:
    case 5:
    case 6:
      return (parameter * 64 + 92) & 0xFF;
    default:
      return -1;
  }
}

int ControlUnitAllowedSeconds(const DeviceSlot& slot) {
  // The slot's interval code picks a base and 7 s is added: code 2 gives 72 s. The result is only
  // displayed as the allowed time by WaitFor.
  static constexpr int kIntervals[4] = {15, 35, 65, 125};
  return kIntervals[slot.controlInterval() & 3] + 7;
}

// --- Remote commands -------------------------------------------------------------

OpResult PartitionCommand(LinkOperation& op, OperationRequest& req) {
  // Only arming, disarming and resetting: any other code would reach the
  // coordinator as a different command (a restart, a memory request).
  if (req.device != kCommandArm && req.device != kCommandDisarm && req.device != kCommandResetPartition)
    return kOpNotTaken;
  return RunRemoteCommand(op, PartitionCommandRequest(op.config, req), true);
}

OpResult GroupCommand(LinkOperation& op, OperationRequest& req) {
  // Group and mode commands skip the target check; the request names no expander.
  return RunRemoteCommand(op, GroupCommandRequest(req), false);
}

OpResult BypassCommand(LinkOperation& op, OperationRequest& req) {
  return RunRemoteCommand(op, BypassCommandRequest(op.config, req), true);
}

OpResult ModeCommand(LinkOperation& op, OperationRequest& req) {
  return RunRemoteCommand(op, ModeCommandRequest(req), false);
}

// --- Detector control ------------------------------------------------------------

OpResult DetectorControl(LinkOperation& op, OperationRequest& req) {
  int connected = 0;
  if (const OpResult rc = ConnectToTarget(op, &connected); rc != kOpOk) return rc;
  const int control = DetectorControlByte(req.parameter);
  if (control < 0) return kOpBadParameter;
  const std::uint8_t value = static_cast<std::uint8_t>(control);
  const int n = req.expander;
  // Each device's control byte lies at kDeviceControl plus its address, in RAM.
  const auto address = static_cast<std::uint16_t>(mem::kDeviceControl + req.device);

  switch (ReachOf(connected, n)) {
    case Reach::Local:
      op.host.SetText1("Передача информации");
      ShowPercent(op, 0);
      if (WriteMemory(op.link, Memory::Ram, address, &value, 1) != LinkResult::Ok) {
        op.link.Close();
        return kOpTransferFailed;
      }
      ShowPercent(op, 33);
      op.host.Sleep(kStepPauseMs);
      // The pause lets the unit take the written byte before the run is ended.
      return FinishProgramming(op) == kResultOk ? kOpOk : kOpTransferFailed;
    case Reach::Remote:
      if (CheckRemoteKnown(op, n) != kResultOk) return kOpRefused;
      op.host.SetText1("Передача удалённой информации: 0%");
      op.host.Pump();
      if (RemoteWrite(op, op.config.expander(n).treeAddress(), address, Memory::Ram, 1, &value) != kRemoteOk)
        return kOpTransferFailed;
      op.host.SetText1("Передача удалённой информации: 100%");
      return FinishProgramming(op) == kResultOk ? kOpOk : kOpTransferFailed;
    case Reach::Elsewhere:
      break;
  }
  // Reached only when the PC is plugged into an expander that is neither the target nor the
  // coordinator.
  ShowWrongConnection(op, n, connected, "для проведения удалённого управления");
  return kOpTransferFailed;
}

// --- Device states -----------------------------------------------------------------

OpResult ReadExpanderState(LinkOperation& op, OperationRequest& req) {
  int connected = 0;
  if (const OpResult rc = ConnectToTarget(op, &connected); rc != kOpOk) return rc;
  const int n = req.expander;
  // The local path replaces every byte of this array, while the remote path replaces only the
  // groups it reads and leaves the others as they were.
  auto& states = deviceStates[static_cast<std::size_t>(n)];

  switch (ReachOf(connected, n)) {
    case Reach::Local: {
      op.host.SetText1("Считывание состояния: 0%");
      op.host.SetPos(0);
      op.host.Pump();
      std::array<std::uint8_t, kSlotsPerExpander> bytes{};
      if (ReadMemory(op.link, Memory::Ram, mem::kDeviceStates, kSlotsPerExpander, bytes.data()) !=
          LinkResult::Ok) {
        op.link.Close();
        return kOpTransferFailed;
      }
      states = bytes;
      op.host.SetText1("Считывание состояния: 100%");
      op.host.SetPos(100);
      return kOpOk;
    }
    case Reach::Remote: {
      if (CheckRemoteKnown(op, n) != kResultOk) return kOpRefused;
      // Only the groups of eight addresses that hold a stored device of the
      // partition: every remote read costs a radio round trip.
      const ExpanderConfig& e = op.config.expander(n);
      std::vector<int> groups;
      // Group g covers slots 8g..8g+7. Stored devices of the partition in slots 3 and 20 give
      // groups 0 and 2, that is, two 8-byte reads. With no such device nothing is read and the
      // operation still succeeds.
      for (int g = 0; g < kSlotsPerExpander / 8; ++g) {
        for (int d = 8 * g; d < 8 * g + 8; ++d) {
          const DeviceSlot& slot = e.slots[d];
          if (slot.present() && slot.stored() && slot.partition() == req.parameter) {
            groups.push_back(g);
            break;
          }
        }
      }
      const std::uint32_t tree = e.treeAddress();
      for (std::size_t i = 0; i < groups.size(); ++i) {
        // The pause falls only between reads, never before the first.
        if (i > 0) op.host.Sleep(kRemoteGroupPauseMs);
        const int g = groups[i];
        std::uint8_t bytes[8] = {};
        if (RemoteRead(op, tree, static_cast<std::uint16_t>(mem::kDeviceStates + 8 * g), Memory::Ram, 8,
                       bytes) != kRemoteOk)
          return kOpTransferFailed;
        std::copy(bytes, bytes + 8, states.begin() + 8 * g);
        // With three groups the progress runs 33, 66, 100.
        const int percent = static_cast<int>((i + 1) * 100 / groups.size());
        op.host.SetText1(Printf("Считывание удалённой информации: %d%%", percent));
        op.host.SetPos(percent);
        op.host.Pump();
      }
      op.host.SetText1("Считывание удалённой информации: 100%");
      op.host.SetPos(100);
      return kOpOk;
    }
    case Reach::Elsewhere:
      break;
  }
  ShowWrongConnection(op, n, connected, "для считывания состояния дочерних устройств");
  return kOpTransferFailed;
}

// --- Control-and-monitoring unit ---------------------------------------------------

namespace {

// The start shared by kinds 21 and 22: connection, identity, the route to the
// target. Fills `remote`; 0, or the operation's result.
OpResult StartControlUnit(LinkOperation& op, bool* remote) {
  int connected = 0;
  if (const OpResult rc = ConnectToTarget(op, &connected); rc != kOpOk) return rc;
  // The route is chosen for op.target; RegisterKeys and ReadControlUnit later take the device from
  // the request.
  switch (ReachOf(connected, op.target)) {
    case Reach::Local:
      *remote = false;
      return kOpOk;
    case Reach::Remote:
      if (CheckRemoteKnown(op, op.target) != kResultOk) return kOpRefused;
      *remote = true;
      return kOpOk;
    case Reach::Elsewhere:
      break;
  }
  ShowWrongConnection(op, op.target, connected, "для проведения удалённого программирования ключей");
  return kOpTransferFailed;
}

// Ends a wait that did not reach its goal: the run is ended on the unit after
// a cancel; a failure has closed the port already.
OpResult EndedWait(LinkOperation& op, WaitEnd end) {
  // Only after a cancel, and only while the port is still open, is the run ended on the unit; its
  // result is ignored. Every ending reports a transfer failure.
  if (end == WaitEnd::Cancelled && op.link.PortOpen()) FinishProgramming(op);
  op.link.Close();
  return kOpTransferFailed;
}

}  // namespace

// Steps 1 and 5 always read the connected expander's event log over the serial line, even when the
// unit is reached remotely, because the unit reports there.
OpResult RegisterKeys(LinkOperation& op, OperationRequest& req) {
  if (!IsKeyCommand(req.parameter)) return kOpNotTaken;
  bool remote = false;
  if (const OpResult rc = StartControlUnit(op, &remote); rc != kOpOk) return rc;
  const int n = req.expander;
  const int d = req.device;
  const bool remove = (req.parameter & kKeyDelete) == kKeyDelete;
  const DeviceSlot& slot = op.config.slot(n, d);
  const int allowed = ControlUnitAllowedSeconds(slot);
  TargetMemory unit(op, remote);

  // 1. Where the connected expander's event log stands now.
  std::uint8_t w = 0;
  // The log position before the command is kept, so step 5 scans only events logged after it.
  if (ReadMemory(op.link, Memory::Ram, mem::kLogWriteIndex, 1, &w) != LinkResult::Ok) {
    op.link.Close();
    return kOpTransferFailed;
  }

  // 2. The command for the unit.
  op.host.SetText1(remote ? "Удалённая передача команды:" : "Передача команды");
  ShowPercent(op, 0);
  // The command is two bytes: the device's address and the whole parameter, command bits and key
  // together.
  const std::uint8_t command[2] = {static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(req.parameter)};
  if (unit.Write(Memory::Ram, mem::kKeyCommand, command, 2) != kOpOk) return kOpTransferFailed;
  ShowPercent(op, 100);

  // Used only on timeouts; it names the device and closes the link.
  auto failed = [&] {
    Show(op,
         Printf("%s %d не было выполнено!",
                remove ? "Удаление ключа(ключей) TM из ЖАРМ-Р" : "Добавление ключа TM в ЖАРМ-Р", d),
         kErrorCaption);
    op.link.Close();
    return kOpTransferFailed;
  };

  // 3. The expander takes the command.
  op.host.SetText1("Ожидание начала обработки команды ...");
  // The expander clears the command byte once it has taken the command.
  WaitEnd end = WaitFor(op, unit.pollMs(), kKeyCommandLimitMs, allowed, [&](bool* done) {
    std::uint8_t b = 0xFF;
    if (unit.Read(Memory::Ram, mem::kKeyCommand, 1, &b) != kOpOk) return 1;
    *done = b == 0;
    return 0;
  });
  if (end == WaitEnd::TimedOut) return failed();
  if (end != WaitEnd::Done) return EndedWait(op, end);

  // 4. The command has gone out to the unit.
  op.host.SetText1("Ожидание отправки команды к ЖАРМ-Р ...");
  const auto control = static_cast<std::uint16_t>(mem::kDeviceControl + d);
  // The device's control byte returns to zero once the command has gone out to the unit.
  end = WaitFor(op, unit.pollMs(), kKeyCommandLimitMs, allowed, [&](bool* done) {
    std::uint8_t b = 0xFF;
    if (unit.Read(Memory::Ram, control, 1, &b) != kOpOk) return 1;
    *done = b == 0;
    return 0;
  });
  if (end == WaitEnd::TimedOut) return failed();
  if (end != WaitEnd::Done) return EndedWait(op, end);

  // 5. The unit reports the outcome in the connected expander's event log.
  op.host.SetText1(remove ? "Ожидание выполнения команды ..."
                          : "Ожидание выполнения команды ...\r\nПоднесите ключ TM...");
  // Polled at the local interval because the log is read over the serial line.
  end = WaitFor(op, kLocalPollMs, kKeyCommandLimitMs, remove ? allowed : kKeyAddAllowedSeconds,
                [&](bool* done) {
                  std::uint8_t index = 0;
                  if (ReadMemory(op.link, Memory::Ram, mem::kLogWriteIndex, 1, &index) != LinkResult::Ok) {
                    op.link.Close();
                    return 1;
                  }
                  // w advances across polls, so each record is read once. Being a byte, it wraps
                  // from 255 to 0. The scan stops at the first matching record.
                  while (index != w && !*done) {
                    std::uint8_t record[8] = {};
                    if (ReadMemory(op.link, Memory::Rom, static_cast<std::uint16_t>(mem::kEventLog + 8 * w),
                                   8, record) != LinkResult::Ok) {
                      op.link.Close();
                      return 1;
                    }
                    w = static_cast<std::uint8_t>(w + 1);
                    *done = KeyCommandDone(record, n, d, remove);
                  }
                  return 0;
                });
  if (end == WaitEnd::TimedOut) return failed();
  if (end != WaitEnd::Done) return EndedWait(op, end);

  // 6. The key's group in the unit's parameter block.
  op.host.SetText1("Программирование номера группы");
  ShowPercent(op, 0);
  // The key index runs 0..15: key 1 gives 0 and key 16 gives 15. For a delete with key 0 the
  // borrow gives 15.
  const int k0 = (req.parameter - 1) & 15;
  // Each parameter block takes 32 bytes and each byte holds four 2-bit key codes. With paramIndex
  // 2 and key 6, k0 is 5, the byte is 0x621A + 64 + 1 = 0x625B and the shift is 2.
  const auto groupByte = static_cast<std::uint16_t>(kControlKeyGroups + 32 * slot.paramIndex() + k0 / 4);
  std::uint8_t groups = 0;
  if (unit.Read(Memory::Rom, groupByte, 1, &groups) != kOpOk) return kOpTransferFailed;
  // keyData carries two bits per key, and a delete writes 0. For k0 5 the code is bits 10..11 of
  // keyData.
  const int code = remove ? 0 : (static_cast<unsigned>(req.keyData) >> (2 * k0)) & 3;
  const int shift = 2 * (k0 % 4);
  // A read-modify-write keeps the codes of the byte's other three keys.
  groups = static_cast<std::uint8_t>((groups & ~(3 << shift)) | (code << shift));
  ShowPercent(op, 50);
  if (unit.Write(Memory::Rom, groupByte, &groups, 1) != kOpOk) return kOpTransferFailed;
  ShowPercent(op, 100);

  return FinishProgramming(op) == kResultOk ? kOpOk : kOpTransferFailed;
}

OpResult ReadControlUnit(LinkOperation& op, OperationRequest& req) {
  bool remote = false;
  if (const OpResult rc = StartControlUnit(op, &remote); rc != kOpOk) return rc;
  const int d = req.device;
  TargetMemory unit(op, remote);

  op.host.SetText1(remote ? "Удалённая очистка буфера ответа в РР ..." : "Очистка буфера ответа в РР ...");
  ShowPercent(op, 0);
  const std::uint8_t zeros[2] = {0, 0};
  // Clearing the answer first keeps an earlier answer from being taken as this one's.
  if (unit.Write(Memory::Ram, mem::kControlUnitAnswer, zeros, 2) != kOpOk) return kOpTransferFailed;
  ShowPercent(op, 100);
  op.host.Sleep(kStepPauseMs);

  op.host.SetText1(remote ? "Удалённая передача команды к ЖАРМ-Р ..." : "Передача команды к ЖАРМ-Р ...");
  ShowPercent(op, 0);
  const std::uint8_t read = kControlUnitReadCommand;
  if (unit.Write(Memory::Ram, static_cast<std::uint16_t>(mem::kDeviceControl + d), &read, 1) != kOpOk)
    return kOpTransferFailed;
  ShowPercent(op, 100);
  op.host.Sleep(kStepPauseMs);

  op.host.SetText1(remote ? "Удалённое ожидание ответа от ЖАРМ-Р ..." : "Ожидание ответа от ЖАРМ-Р ...");
  std::uint8_t answer[4] = {};
  // With no limit the wait ends only on an answer, a cancel or a failure.
  const WaitEnd end = WaitFor(op, unit.pollMs(), -1,
                              ControlUnitAllowedSeconds(op.config.slot(req.expander, d)), [&](bool* done) {
                                if (unit.Read(Memory::Ram, mem::kControlUnitAnswer, 4, answer) != kOpOk)
                                  return 1;
                                *done = answer[0] == d;
                                return 0;
                              });
  if (end != WaitEnd::Done) return EndedWait(op, end);

  // The result goes back to the caller through req.parameter: bytes 2..3 as a 16-bit value times
  // 128, plus byte 1 shifted right once. The answer {d, 0x0A, 0x01, 0x00} gives 128 + 5 = 133.
  req.parameter = (answer[2] | answer[3] << 8) * 128 + (answer[1] >> 1);
  return FinishProgramming(op) == kResultOk ? kOpOk : kOpTransferFailed;
}

}  // namespace norvane
