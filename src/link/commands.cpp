/*
 * Builds the expander's request payloads, runs them as link transactions and chains them into the
 * steps that open every operation. Connect opens the port, repeats a one-byte RAM read until the
 * unit answers, waits out any login pause, logs in with the chosen expander's current code and
 * reads the model byte. CheckIdentity then reads the ROM identity block, applies the caller's
 * checks in a fixed order and finally calls SendPendingCodeChange, which depends on the
 * op.loginExpander that Connect set. Most failures show a message and close the port before
 * returning a StepResult; CheckRemoteKnown's success and NotOnLink results leave the port open.
 */
#include "link/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "link/memory_map.h"
#include "model/text_format.h"

namespace norvane {

namespace {

// The link test's attempt budget: an attempt with no answer at all costs kSilentAttemptCost, so
// five silent attempts use it up, while a unit that answers badly gets up to fifty.
constexpr int kLinkTestAttempts = 50;
constexpr int kSilentAttemptCost = 10;
constexpr int kConnectPauseMs = 250;
constexpr int kStepPauseMs = 120;

// Only shows the message; each caller closes the port itself where it needs to.
void Fail(LinkOperation& op, const std::string& text, const char* caption) {
  op.link.Messages().Show(text, caption, MessageIcon::Error);
}

}  // namespace

Payload ReadPayload(Memory memory, std::uint16_t address, int count) {
  Payload p;
  if (count < 1 || count > mem::kMaxPiece) return p;
  p.bytes[0] = static_cast<std::uint8_t>(memory == Memory::Ram ? Command::ReadRam : Command::ReadRom);
  p.bytes[1] = static_cast<std::uint8_t>(address >> 8);
  p.bytes[2] = static_cast<std::uint8_t>(address);
  p.bytes[3] = static_cast<std::uint8_t>(count);
  p.size = 4;
  return p;
}

// Three header bytes then the data, with no count byte; 64 bytes of data fill the 67-byte Payload
// exactly.
Payload WritePayload(Memory memory, std::uint16_t address, const std::uint8_t* data, int count) {
  Payload p;
  if (count < 1 || count > mem::kMaxPiece || !data) return p;
  p.bytes[0] = static_cast<std::uint8_t>(memory == Memory::Ram ? Command::WriteRam : Command::WriteRom);
  p.bytes[1] = static_cast<std::uint8_t>(address >> 8);
  p.bytes[2] = static_cast<std::uint8_t>(address);
  std::memcpy(p.bytes.data() + 3, data, count);
  p.size = 3 + count;
  return p;
}

Payload CommandPayload(Command command) {
  Payload p;
  p.bytes[0] = static_cast<std::uint8_t>(command);
  p.size = 1;
  return p;
}

// Command byte plus the current code gives 5 bytes; with a new code appended, 9.
Payload LoginPayload(const AccessCode& current, const AccessCode* newCode) {
  Payload p;
  p.bytes[0] = static_cast<std::uint8_t>(Command::Login);
  std::copy(current.begin(), current.end(), p.bytes.begin() + 1);
  p.size = 5;
  if (newCode) {
    std::copy(newCode->begin(), newCode->end(), p.bytes.begin() + 5);
    p.size = 9;
  }
  return p;
}

namespace {

// A payload the builders rejected never reaches the line: the caller gets NoAnswer and the same
// message a silent unit would produce.
LinkResult RefuseRequest(CSerialLink& link) {
  link.Messages().Show(LinkResultMessage(LinkResult::NoAnswer), kLinkErrorCaption, MessageIcon::Error);
  return LinkResult::NoAnswer;
}

}  // namespace

LinkResult ReadMemory(CSerialLink& link, Memory memory, std::uint16_t address, int count, std::uint8_t* out) {
  const Payload p = ReadPayload(memory, address, count);
  if (p.size == 0 || !out) return RefuseRequest(link);
  // Room for the status byte plus the largest piece; the transaction expects count + 1 bytes, and
  // only the data after the status reaches out.
  std::uint8_t answer[mem::kMaxPiece + 1] = {};
  const LinkResult r = link.Transact(kTries, p.data(), p.size, answer, count + 1, kRetryDelayMs);
  if (r == LinkResult::Ok) std::memcpy(out, answer + 1, count);
  return r;
}

LinkResult WriteMemory(CSerialLink& link, Memory memory, std::uint16_t address, const std::uint8_t* data,
                       int count) {
  const Payload p = WritePayload(memory, address, data, count);
  if (p.size == 0) return RefuseRequest(link);
  std::uint8_t status = 0;
  return link.Transact(kTries, p.data(), p.size, &status, 1, kRetryDelayMs);
}

LinkResult SendCommand(CSerialLink& link, Command command) {
  const Payload p = CommandPayload(command);
  std::uint8_t status = 0;
  return link.Transact(kTries, p.data(), p.size, &status, 1, kRetryDelayMs);
}

LinkResult Login(CSerialLink& link, const AccessCode& current, const AccessCode* newCode) {
  const Payload p = LoginPayload(current, newCode);
  std::uint8_t status = 0;
  const LinkResult r = link.Transact(kTries, p.data(), p.size, &status, 1, kRetryDelayMs);
  // A refused login starts the unit's pause; the next login waits it out.
  if (r == LinkResult::WrongCode) link.NoteLoginRefused();
  return r;
}

// Re-reads the remaining pause after each slice of at most 250 ms, pumping between slices; with no
// pause pending it returns at once.
void WaitLoginPause(CSerialLink& link, ProgressHost& host) {
  for (std::int64_t left = link.LoginPauseRemainingMs(); left > 0; left = link.LoginPauseRemainingMs()) {
    host.Sleep(static_cast<int>(std::min<std::int64_t>(left, 250)));
    host.Pump();
  }
}

bool LinkTest(CSerialLink& link, ProgressHost& host, int pauseMs, LinkOperation* op) {
  const Payload p = ReadPayload(Memory::Ram, mem::kLinkTest, 1);
  int remaining = kLinkTestAttempts;
  while (remaining > 0) {
    std::uint8_t answer[2] = {};
    int length = 0;
    const FrameResult r = link.TransactOnce(kExpanderAddress, p.data(), p.size, answer, 2, &length);
    // Not logged in yet: the status 0x40 alone. Logged in: 0x80 and the byte.
    if (r == FrameResult::Ok && ((length == 1 && answer[0] == 0x40) || (length == 2 && answer[0] == 0x80)))
      return true;
    // Example: three silent attempts leave 50 - 30 = 20, shown as (50 - 20) * 100 / 50 = 60%; the
    // clamp stops a silent attempt with fewer than 10 left from going negative.
    remaining -= r == FrameResult::NoAnswer ? kSilentAttemptCost : 1;
    remaining = std::max(remaining, 0);
    host.Sleep(pauseMs);
    if (op) {
      const int percent = (kLinkTestAttempts - remaining) * 100 / kLinkTestAttempts;
      host.SetText2(Printf("%d%%", percent));
      host.SetPos(percent);
    }
    host.Pump();
    // With op, the cancel goes through op->Cancelled, which latches op.cancel so later steps also
    // see it.
    if (op ? op->Cancelled() : host.Cancelled()) remaining = 0;
  }
  return false;
}

StepResult Connect(LinkOperation& op, bool useCoordinatorCode, std::uint8_t* modelByte) {
  // useCoordinatorCode logs in with expander 0's code whatever the target; loginExpander is reset
  // first so that a failed Connect leaves SendPendingCodeChange with nothing to send.
  const int chosen = useCoordinatorCode ? 0 : op.target;
  op.loginExpander = -1;
  if (chosen < 0 || chosen >= kExpanderCount) return kResultLinkFailure;
  // A port that fails to open returns 1 without calling Close.
  if (op.link.Open() != OpenResult::Ok) return kResultLinkFailure;

  // Clears a cancel left from an earlier step, which would otherwise end the link test at once.
  op.ClearCancel();
  op.host.SetText1("Установление связи с расширителем");
  op.host.Pump();
  op.host.Sleep(kStepPauseMs);
  if (!LinkTest(op.link, op.host, kConnectPauseMs, &op)) {
    Fail(op, "Нет ответа от расширителя!", kLinkErrorCaption);
    op.link.Close();
    return kResultNoAnswer;
  }

  op.host.SetText1("Предъявление/изменение кода доступа");
  op.host.Sleep(kStepPauseMs);
  // A login refused earlier (noted by Login) starts the unit's pause; logging in again before it
  // ends would not be accepted.
  WaitLoginPause(op.link, op.host);
  AccessCode code;
  std::memcpy(code.data(), op.config.expander(chosen).accessCode, 4);
  // The current code alone: a pending change goes out only once CheckIdentity
  // has seen that the unit is the expander the code belongs to.
  const LinkResult login = Login(op.link, code);
  if (login != LinkResult::Ok) {
    op.link.Close();
    return LoginStepResult(login);
  }
  // Recorded only after the unit accepted the code.
  op.loginExpander = chosen;

  std::uint8_t model = 0;
  // On success the port stays open for the caller's next steps.
  if (ReadMemory(op.link, Memory::Ram, mem::kModelByte, 1, &model) != LinkResult::Ok) {
    op.link.Close();
    return kResultNoAnswer;
  }
  if (modelByte) *modelByte = model;
  return kResultOk;
}

bool Identity::clean() const { return systemCode == mem::kCleanSystemCode; }

namespace {

std::string ForeignSystemText(std::uint16_t systemCode) {
  char text[256];
  // Only the high byte is printed, followed by a literal XX: a system code of 0x3A17 reads as
  // "3aXX".
  std::snprintf(text, sizeof text,
                "Расширитель, к которому подключен компьютер, принадлежит другой системе (%2xXX)",
                static_cast<unsigned>(systemCode >> 8));
  return text;
}

}  // namespace

StepResult SendPendingCodeChange(LinkOperation& op, const Identity& id) {
  const int n = op.loginExpander;
  // Nothing is sent, and Ok is returned, unless the last Connect logged in, this expander has a
  // change pending and the unit's number and system code match the record's.
  if (n < 0 || n >= kExpanderCount) return kResultOk;
  ExpanderConfig& expander = op.config.expander(n);
  if (!expander.codeChangePending()) return kResultOk;
  if (id.expanderNumber != n || id.systemCode != op.config.systemCode.get()) return kResultOk;
  AccessCode current;
  AccessCode next;
  std::memcpy(current.data(), expander.accessCode, 4);
  std::memcpy(next.data(), expander.newAccessCode, 4);
  op.host.SetText1("Предъявление/изменение кода доступа");
  const LinkResult r = Login(op.link, current, &next);
  if (r != LinkResult::Ok) {
    op.link.Close();
    return LoginStepResult(r);
  }
  // The record takes the new code only after the unit accepted it; clearing saved marks the record
  // as changed.
  std::memcpy(expander.accessCode, expander.newAccessCode, 4);
  expander.setCodeChangePending(false);
  op.config.setSaved(false);
  return kResultOk;
}

StepResult CheckIdentity(LinkOperation& op, unsigned flags, Identity* identity) {
  Identity id;
  if (ReadMemory(op.link, Memory::Rom, mem::kIdentity, mem::kIdentitySize, id.block.data()) !=
      LinkResult::Ok) {
    op.link.Close();
    return kResultNoAnswer;
  }
  // The system code is assembled high byte then low byte; the expander number is the low nibble of
  // its byte.
  id.systemCode =
      static_cast<std::uint16_t>((id.block[mem::kIdSystemCodeHigh] << 8) | id.block[mem::kIdSystemCodeLow]);
  id.expanderNumber = id.block[mem::kIdExpanderNumber] & 0x0F;
  if (identity) *identity = id;

  const std::uint16_t ours = op.config.systemCode.get();
  auto refuse = [&](const std::string& text, const char* caption) {
    Fail(op, text, caption);
    op.link.Close();
    return kResultRefused;
  };
  // The first check that matches refuses. kCheckSystemUnlessClean lets a clean unit through, while
  // kCheckSystem refuses a clean unit whose code differs.
  if ((flags & kCheckNotClean) && id.clean())
    return refuse("Расширитель чист. \nПредварительно следует его запрограммировать.",
                  "Ошибка программирования");
  if ((flags & kCheckSystemUnlessClean) && !id.clean() && id.systemCode != ours)
    return refuse(ForeignSystemText(id.systemCode), "Ошибка программирования (различные коды систем)");
  if ((flags & kCheckSystem) && id.systemCode != ours)
    return refuse(ForeignSystemText(id.systemCode), "Ошибка программирования (различные коды систем)");
  if ((flags & kCheckCoordinator) && id.expanderNumber != 0)
    return refuse(
        Printf("Расширитель, к которому подключен компьютер, должен быть \nкоординатором радиосети и "
               "должен иметь номер 0.\nВместо этого он имеет номер %d.",
               id.expanderNumber),
        "Ошибка (расширитель не является координатором сети)");
  if ((flags & kCheckTargetNumber) && id.expanderNumber != op.target)
    return refuse(Printf("Расширитель, к которому подключен компьютер, имеет номер %d.", id.expanderNumber),
                  "Ошибка (различные номера расширителей)");
  // Reached only when every requested check passed.
  return SendPendingCodeChange(op, id);
}

StepResult CheckRemoteKnown(LinkOperation& op, int n) {
  if (n < 0 || n >= kExpanderCount) return kResultLinkFailure;
  std::uint8_t address[2] = {};
  if (ReadMemory(op.link, Memory::Rom, mem::ExpanderTreeAddress(n), 2, address) != LinkResult::Ok) {
    op.link.Close();
    return kResultLinkFailure;
  }
  // An all-zero tree address means the coordinator holds none for this expander.
  if (address[0] == 0 && address[1] == 0) {
    Fail(op,
         Printf("Расширитель %d неизвестен КР (РР0). Он не был запрограммирован, \nлибо после его "
                "программирования "
                "не был повторно запрограммирован КР (РР0).",
                n),
         kErrorCaption);
    op.link.Close();
    return kResultNoAnswer;
  }
  std::uint8_t mask[2] = {};
  if (ReadMemory(op.link, Memory::Ram, mem::kOnLinkMask, 2, mask) != LinkResult::Ok) {
    op.link.Close();
    return kResultLinkFailure;
  }
  // Bit n of the two-byte mask: n = 10 tests bit 2 of mask[1].
  if ((mask[n / 8] >> (n % 8)) & 1) return kResultOk;
  // The port is left open here, unlike in the other failures of this routine.
  Fail(op, Printf("Расширитель %d не находится на связи с КР (РР 0)!", n), kErrorCaption);
  return kResultNotOnLink;
}

StepResult FinishProgramming(LinkOperation& op) {
  op.host.SetText1("Завершение программирования");
  op.host.SetText2("0%");
  op.host.SetPos(0);
  op.host.Pump();
  op.host.Sleep(kStepPauseMs);
  // The port is closed whatever the command's result.
  const LinkResult r = SendCommand(op.link, Command::EndProgramming);
  if (r == LinkResult::Ok) {
    op.host.SetText2("100%");
    op.host.SetPos(100);
  }
  op.link.Close();
  return r == LinkResult::Ok ? kResultOk : kResultNoAnswer;
}

Payload LogEventPayload(std::uint8_t modelByte, const ConfigEvent& event) {
  Payload p;
  const int generation = modelByte >> 4;
  // Generation is the high nibble; 1 to 3 give an empty payload, which LogEvent treats as success
  // without sending anything.
  if (generation >= 1 && generation <= 3) return p;  // older firmware keeps no configuration events
  p.bytes[0] = static_cast<std::uint8_t>(Command::LogEvent);
  // Revision is the low nibble. Example: {0x44, a, b, c, 0x57} becomes {0x41, a, 0x05, c}, since
  // the fifth byte's high nibble moves into byte 2 and the fifth byte is dropped.
  if ((modelByte & 0x0F) <= 2) {
    // Early revisions take four bytes and know only "expander programmed".
    ConfigEvent e = event;
    if (e[0] == 0x44 || e[0] == 0x45) {
      e[0] = 0x41;
      e[2] = static_cast<std::uint8_t>(e[4] >> 4);
    }
    std::copy(e.begin(), e.begin() + 4, p.bytes.begin() + 1);
    p.size = 5;
  } else {
    std::copy(event.begin(), event.end(), p.bytes.begin() + 1);
    p.size = 6;
  }
  return p;
}

StepResult LogEvent(CSerialLink& link, std::uint8_t modelByte, const ConfigEvent& event) {
  const Payload p = LogEventPayload(modelByte, event);
  // An empty payload means this firmware keeps no such event, so nothing is sent and the step
  // still succeeds.
  if (p.size == 0) return kResultOk;
  std::uint8_t status = 0;
  if (link.Transact(kTries, p.data(), p.size, &status, 1, kRetryDelayMs) != LinkResult::Ok) {
    link.Close();
    return kResultNoAnswer;
  }
  return kResultOk;
}

}  // namespace norvane
