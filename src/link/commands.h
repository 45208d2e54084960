#pragma once
// The expander's command set and the connection that starts every operation:
// link test, login with the access code, model byte; the identity check of the
// connected unit; the check that a remote expander is known and on link; the
// end of a programming run and the configuration event.
#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "link/serial_link.h"
#include "model/ports.h"
#include "model/system_config.h"
#include "model/system_model.h"

namespace norvane {

enum class Command : std::uint8_t {
  ReadRam = 0x00,
  ReadRom = 0x01,
  WriteRam = 0x02,
  WriteRom = 0x03,
  StartSearch = 0x04,
  StopSearch = 0x05,
  EndProgramming = 0x06,
  Login = 0x07,
  Restart = 0x08,
  LogEvent = 0x09,
};

enum class Memory { Ram, Rom };

// Four bytes as in the record: digits as nibbles in bytes 0 and 1, bytes 2 and 3 factory.
using AccessCode = std::array<std::uint8_t, 4>;

// FactoryAccessCode() (model/system_model.h) gives the build's factory-default code.

// A request payload; the largest is a memory write of 64 bytes.
struct Payload {
  std::array<std::uint8_t, 67> bytes{};
  int size = 0;
  const std::uint8_t* data() const { return bytes.data(); }
};

// Request payloads. Addresses travel high byte first. Counts outside 1..64 give
// an empty payload (size 0), which the link refuses.
Payload ReadPayload(Memory memory, std::uint16_t address, int count);
Payload WritePayload(Memory memory, std::uint16_t address, const std::uint8_t* data, int count);
Payload CommandPayload(Command command);  // StartSearch, StopSearch, EndProgramming, Restart
Payload LoginPayload(const AccessCode& current, const AccessCode* newCode = nullptr);

// The commands as transactions (10 tries, 20 ms). ReadMemory copies the count
// data bytes (without the status) into out; out is left as it was on failure.
LinkResult ReadMemory(CSerialLink& link, Memory memory, std::uint16_t address, int count, std::uint8_t* out);
LinkResult WriteMemory(CSerialLink& link, Memory memory, std::uint16_t address, const std::uint8_t* data,
                       int count);
LinkResult SendCommand(CSerialLink& link, Command command);
LinkResult Login(CSerialLink& link, const AccessCode& current, const AccessCode* newCode = nullptr);

// Results of the connection routines (Connect, the identity and remote
// checks, the end of a run, the configuration event), with the numbers the
// protocol documents. A login the unit refused passes its LinkResult through
// unchanged; those numbers coincide with the routines' own 1..3, as they
// always have: callers tell only WrongCode apart.
enum class StepResult : int {
  Ok = 0,
  LinkFailure = 1,  // port or link failure
  NoAnswer = 2,
  NotOnLink = 3,  // CheckRemoteKnown only; the port stays open
  Refused = 10,   // refused after a message
  // The login's LinkResult, passed through.
  LoginNoAnswer = static_cast<int>(LinkResult::NoAnswer),
  LoginChecksumError = static_cast<int>(LinkResult::ChecksumError),
  LoginPause = static_cast<int>(LinkResult::LoginPause),
  WrongCode = static_cast<int>(LinkResult::WrongCode),
  LoginBusy = static_cast<int>(LinkResult::Busy),
  LoginUnexpectedStatus = static_cast<int>(LinkResult::UnexpectedStatus),
};
inline constexpr StepResult kResultOk = StepResult::Ok;
inline constexpr StepResult kResultLinkFailure = StepResult::LinkFailure;
inline constexpr StepResult kResultNoAnswer = StepResult::NoAnswer;
inline constexpr StepResult kResultNotOnLink = StepResult::NotOnLink;
inline constexpr StepResult kResultRefused = StepResult::Refused;

// A refused login's result as the connection routines pass it on.
constexpr StepResult LoginStepResult(LinkResult login) { return static_cast<StepResult>(login); }
constexpr int ResultCode(StepResult r) { return static_cast<int>(r); }
// The number, as reports and test messages show it.
inline std::ostream& operator<<(std::ostream& out, StepResult r) { return out << ResultCode(r); }

// What a running operation gives the link routines: the link, the record, the
// progress host and the target expander, plus the operation's cancel flag.
struct LinkOperation {
  LinkOperation(CSerialLink& l, SystemConfig& c, ProgressHost& h, int t)
      : link(l), config(c), host(h), target(t) {}

  CSerialLink& link;
  SystemConfig& config;
  ProgressHost& host;
  int target = 0;          // the operation's target expander number
  bool cancel = false;     // the operation's cancel flag; the user's cancel sets it
  int loginExpander = -1;  // whose access code the last Connect logged in with

  // True once the user has cancelled (or a routine gave up for the operation).
  bool Cancelled() {
    if (host.Cancelled()) cancel = true;
    return cancel;
  }
  void ClearCancel() { cancel = false; }
};

// Link test, login and model byte. Returns 0 and the model byte, 1 when the
// port cannot be opened, 2 when no unit answers, or the login's LinkResult
// (1..6). The port stays open on 0 and is closed otherwise. A pending change of
// the access code is not sent here (see CheckIdentity).
StepResult Connect(LinkOperation& op, bool useCoordinatorCode, std::uint8_t* modelByte);

// Identity checks, applied in this order.
inline constexpr unsigned kCheckNotClean = 0x008;
inline constexpr unsigned kCheckSystemUnlessClean = 0x004;
inline constexpr unsigned kCheckSystem = 0x001;
inline constexpr unsigned kCheckCoordinator = 0x200;
inline constexpr unsigned kCheckTargetNumber = 0x100;

struct Identity {
  std::uint16_t systemCode = 0;
  int expanderNumber = 0;
  std::array<std::uint8_t, 8> block{};
  bool clean() const;
};

// Reads the identity block and applies the flags. Returns 0, 2 when the read
// failed, 10 after a refusal message, or the LinkResult of the code-change
// login. The port is closed on every non-zero result.
//
// When the connected unit shows that it is the expander whose code Connect
// used (same system code and number) and that expander has a code change
// pending, the login with current and new code is sent here; only when the
// unit accepts it does the record take the new code (and lose `saved`).
StepResult CheckIdentity(LinkOperation& op, unsigned flags, Identity* identity);

// The part of CheckIdentity that delivers a pending code change, for an
// operation that has learnt the unit's identity otherwise (for example after
// programming a clean expander): sent only when `id` shows the expander whose
// code the last Connect used. 0 when nothing was pending or the unit took the
// new code (the record then has it); the login's LinkResult otherwise, with
// the port closed.
StepResult SendPendingCodeChange(LinkOperation& op, const Identity& id);

// Expander n known to the coordinator (tree address stored) and on link.
StepResult CheckRemoteKnown(LinkOperation& op, int n);

// EndProgramming with its progress texts; closes the port. 0 or 2.
StepResult FinishProgramming(LinkOperation& op);

// Records a configuration event in the connected expander's log, in the
// format its firmware knows (nothing for the older generation). 0, or 2 after
// a failed transaction (the port is then closed).
using ConfigEvent = std::array<std::uint8_t, 5>;
StepResult LogEvent(CSerialLink& link, std::uint8_t modelByte, const ConfigEvent& event);
// The payload LogEvent sends (size 0 when it sends nothing).
Payload LogEventPayload(std::uint8_t modelByte, const ConfigEvent& event);

// Model names for messages: ModelName(modelByte) in model/catalogue.h.

// The link test of every connection: ReadRam of one byte at 0 until the unit
// answers with the status 0x40 alone or 0x80 and a byte; 50 attempts, a silent
// one costs 10. Between attempts: pauseMs, pumping, and the user's cancel
// (the operation's flag when op is given, else the host's), which ends the
// test; with op also the percentage on text 2 and the bar.
bool LinkTest(CSerialLink& link, ProgressHost& host, int pauseMs, LinkOperation* op);

// Waits out the unit's login pause after a refused login (pumping the host).
void WaitLoginPause(CSerialLink& link, ProgressHost& host);

}  // namespace norvane
