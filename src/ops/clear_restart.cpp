/*
 * Carries out clearing and restarting of an expander over the link. ClearExpander connects, checks
 * the identity and asks the user. It then writes the empty image from block 1 upward, clears the
 * address tables when the unit's model has them, zeroes the partition table and writes block 0
 * last. Finally it resets the access code through a login that sets FF FF FF FF and restarts the
 * unit. RestartExpander restarts the coordinator directly or relays the command to expander n.
 * PrepareClearingConfig builds the record that the clearing utility works with.
 */
#include "ops/clear_restart.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "link/memory_map.h"
#include "link/remote.h"
#include "model/system_model.h"
#include "ops/op_steps.h"
#include "ops/read_back.h"

namespace norvane {

namespace {

constexpr int kRestartWaitMs = 1000;
constexpr int kImageBlocks = kEmptyImageSize / mem::kMaxPiece;  // 64
constexpr int kAddressTableBlocks = 8;
constexpr int kPartitionTableBlocks = 16;
constexpr int kPartitionTableBlockSize = 32;
constexpr std::uint16_t kAddressTables = 0x78C0;
constexpr std::uint8_t kRemoteRestartCode = 0x0A;

// Between two blocks: the user's cancel ends the run with EndProgramming.
bool CancelledBetweenBlocks(LinkOperation& op) {
  // Pumps host messages so that a cancel pressed during the previous write is seen before the next
  // write.
  op.host.Pump();
  if (!op.Cancelled()) return false;
  FinishProgramming(op);
  return true;
}

bool AskYes(LinkOperation& op, const std::string& text, const char* caption) {
  return op.link.Messages().Show(text, caption, MessageIcon::Question, MessageButtons::YesNo) ==
         MessageAnswer::Yes;
}

}  // namespace

EmptyImage BuildEmptyImage(int model) {
  EmptyImage image{};
  // Puts 0xFF in the first byte of each 8-byte device entry; the rest of the table stays zero.
  for (int d = 0; d < kSlotsPerExpander; ++d) image[8 * d] = 0xFF;
  image[7] = model == kModelLodm ? 0x08 : 0x0C;
  for (int p = 0; p < kLocalPartitions; ++p) {
    // Partition p arms only itself: the 16-bit mask 1<<p is stored low byte first at 0x642+4p.
    // Example: p=9 writes 0x00 at 0x666 and 0x02 at 0x667.
    const unsigned own = 1u << p;
    image[0x642 + 4 * p] = static_cast<std::uint8_t>(own);
    image[0x643 + 4 * p] = static_cast<std::uint8_t>(own >> 8);
  }
  image[0x7A4] = 40;  // interference level
  image[0x7A5] = 10;  // interference duration, seconds
  // Everything from offset 0x800 to the end of the image becomes 0xFF.
  std::memset(image.data() + 0x800, 0xFF, kEmptyImageSize - 0x800);
  return image;
}

bool HasAddressTables(std::uint8_t modelByte) {
  const int code = ModelCode(modelByte);
  return code == 2 || code == 3 || code == 4 || code == 6;
}

OpResult ClearExpander(LinkOperation& op, OperationRequest& req) {
  SystemConfig& sys = op.config;
  const int n = req.expander;
  // Until the unit has shown that it is expander n of this system, a success
  // must leave the record alone.
  req.skipRecordUpdate = true;

  std::uint8_t modelByte = 0;
  if (Connect(op, false, &modelByte) != kResultOk) return kOpConnectionFailed;
  Identity id;
  // A refused check ends with kOpRefused and any other failure counts as a connection failure. id
  // is filled in for the questions that follow.
  const StepResult checked = CheckIdentity(op, kCheckNotClean, &id);
  if (checked == kResultRefused) return kOpRefused;
  if (checked != kResultOk) return kOpConnectionFailed;

  // Only the high byte of the unit's system code is shown, followed by "XX".
  if (id.systemCode != sys.systemCode.get()) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Расширитель, к которому подключен компьютер, принадлежит другой системе (%2xXX), будем "
                  "проводить очистку?",
                  static_cast<unsigned>(id.systemCode >> 8));
    if (!AskYes(op, text, "Ошибка очистка (различные коды систем)")) {
      op.link.Close();
      return kOpRefused;
    }
  }
  if (!AskYes(op,
              Printf("Вы действительно хотите очистить расширитель,\nкоторый ранее имел номер %d?",
                     id.expanderNumber),
              "Запрос подтверждения")) {
    op.link.Close();
    return kOpRefused;
  }
  // Taken from the identity read before the questions. After the run it decides whether the
  // record's access code changes and what skipRecordUpdate becomes.
  const bool requestedUnit = id.systemCode == sys.systemCode.get() && id.expanderNumber == n;

  // The link is connected again after the user's answers and before any write. A failure here
  // counts as a connection failure.
  if (Connect(op, false, &modelByte) != kResultOk) return kOpConnectionFailed;

  // The identity block (the first 64 bytes) goes last: a run that breaks off
  // before it leaves the unit not clean, so the clearing can be repeated.
  // Identity byte 7 follows the model: the record's when the unit is its
  // expander n, otherwise (another unit, the clearing utility's empty record)
  // the model the unit reports in its model byte.
  const ExpanderConfig& configured = sys.expander(n);
  const int model =
      requestedUnit && configured.present() ? configured.model() : LocalModelOfModelByte(modelByte);
  const EmptyImage image = BuildEmptyImage(model);
  op.host.SetText1("Очистка памяти ...");
  ShowPercent(op, 0);
  // Covers blocks 1..63 only. The percentage is k*100/64; for example block 32 shows 50.
  for (int k = 1; k < kImageBlocks; ++k) {
    if (CancelledBetweenBlocks(op)) return kOpTransferFailed;
    if (!WriteRomBlock(op, static_cast<std::uint16_t>(mem::kRomBase + k * mem::kMaxPiece),
                       image.data() + k * mem::kMaxPiece, mem::kMaxPiece))
      return kOpTransferFailed;
    ShowPercent(op, k * 100 / kImageBlocks);
  }

  // Decided by the model byte the unit reported when connecting, not by the record's model.
  if (HasAddressTables(modelByte)) {
    std::uint8_t erased[mem::kMaxPiece];
    std::memset(erased, 0xFF, sizeof erased);
    op.host.SetText1("Очистка таблицы адресов ...");
    ShowPercent(op, 0);
    for (int k = 0; k < kAddressTableBlocks; ++k) {
      if (CancelledBetweenBlocks(op)) return kOpTransferFailed;
      if (!WriteRomBlock(op, static_cast<std::uint16_t>(kAddressTables + k * mem::kMaxPiece), erased,
                         mem::kMaxPiece))
        return kOpTransferFailed;
      ShowPercent(op, (k + 1) * 100 / kAddressTableBlocks);
    }
  }

  // The partition table is 16 pieces of 32 zero bytes (512 bytes) starting at
  // mem::kGlobalMembership.
  const std::uint8_t zeros[kPartitionTableBlockSize] = {};
  op.host.SetText1("Очистка таблицы разделов ...");
  ShowPercent(op, 0);
  for (int k = 0; k < kPartitionTableBlocks; ++k) {
    if (CancelledBetweenBlocks(op)) return kOpTransferFailed;
    if (!WriteRomBlock(op, static_cast<std::uint16_t>(mem::kGlobalMembership + k * kPartitionTableBlockSize),
                       zeros, kPartitionTableBlockSize))
      return kOpTransferFailed;
    ShowPercent(op, (k + 1) * 100 / kPartitionTableBlocks);
  }

  op.host.SetText1("Очистка памяти ...");
  // The progress bar resumes at 98 (63*100/64) for the last block.
  ShowPercent(op, (kImageBlocks - 1) * 100 / kImageBlocks);
  if (CancelledBetweenBlocks(op)) return kOpTransferFailed;
  if (!WriteRomBlock(op, mem::kRomBase, image.data(), mem::kMaxPiece)) return kOpTransferFailed;
  ShowPercent(op, 100);

  // The unit takes the new code FF FF FF FF as "back to the factory code".
  op.host.SetText1("Сброс кода доступа");
  ShowPercent(op, 0);
  AccessCode current;
  std::memcpy(current.data(), sys.expander(n).accessCode, 4);
  const AccessCode reset{0xFF, 0xFF, 0xFF, 0xFF};
  // Logs in with the record's code for expander n and asks for the code FF FF FF FF. A failure
  // closes the link and counts as a transfer failure.
  if (Login(op.link, current, &reset) != LinkResult::Ok) {
    op.link.Close();
    return kOpTransferFailed;
  }
  // Only for the requested unit: the record takes the factory code, drops the pending code change
  // and is marked unsaved.
  if (requestedUnit) {
    ExpanderConfig& e = sys.expander(n);
    const auto factory = FactoryAccessCode();
    std::memcpy(e.accessCode, factory.data(), 4);
    e.setCodeChangePending(false);
    sys.setSaved(false);
  }
  ShowPercent(op, 100);

  op.host.SetText1("Перезапуск расширителя ...");
  ShowPercent(op, 0);
  if (SendCommand(op.link, Command::Restart) != LinkResult::Ok) {
    op.link.Close();
    return kOpTransferFailed;
  }
  ShowPercent(op, 50);
  // Waits one second after the restart command before closing the link.
  op.host.Sleep(kRestartWaitMs);
  ShowPercent(op, 100);
  op.link.Close();
  // When another unit was cleared, success leaves skipRecordUpdate true so the record stays
  // untouched.
  req.skipRecordUpdate = !requestedUnit;
  return kOpOk;
}

OpResult RestartExpander(LinkOperation& op, OperationRequest& req) {
  const int n = req.expander;
  if (Connect(op, true, nullptr) != kResultOk) return kOpConnectionFailed;
  // Only the coordinator of this system takes the command, for itself or for
  // the others; anything else plugged in is left alone.
  const StepResult checked = CheckIdentity(op, kCheckSystem | kCheckCoordinator, nullptr);
  if (checked == kResultRefused) return kOpRefused;
  if (checked != kResultOk) return kOpConnectionFailed;

  // Expander 0 is the connected coordinator itself: a plain restart command, with the link closed
  // whatever the result.
  if (n == 0) {
    op.host.SetText1("Перезапуск расширителя ...");
    const LinkResult r = SendCommand(op.link, Command::Restart);
    op.link.Close();
    return r == LinkResult::Ok ? kOpOk : kOpTransferFailed;
  }

  // Any other expander must be known to the coordinator. A link failure counts as a transfer
  // failure; any other result counts as a refusal.
  const StepResult known = CheckRemoteKnown(op, n);
  if (known != kResultOk) {
    op.link.Close();
    return known == kResultLinkFailure ? kOpTransferFailed : kOpRefused;
  }
  // Relays restart code 0x0A with no data to expander n's tree address. FinishProgramming then
  // ends the session, and its result decides success.
  const int sent = RemoteCommand(op, op.config.expander(n).treeAddress(), kRemoteRestartCode, nullptr, 0);
  if (sent == kRemoteNotTaken) return kOpNotTaken;
  if (sent != kRemoteOk) return kOpTransferFailed;
  return FinishProgramming(op) == kResultOk ? kOpOk : kOpTransferFailed;
}

bool PrepareClearingConfig(SystemConfig& temp, const std::string& codeText, int n) {
  // The record is zeroed first, so a bad n or a bad text still leaves it all zero.
  std::memset(temp.bytes(), 0, sizeof(SystemConfig));
  if (n < 0 || n >= kExpanderCount) return false;
  ExpanderConfig& e = temp.expander(n);
  e.setCodeChangePending(false);
  const auto factory = FactoryAccessCode();
  std::memcpy(e.accessCode, factory.data(), 4);
  if (codeText.empty()) return true;
  // More than four hex digits would not fit the two code bytes.
  if (codeText.size() > 4) return false;
  unsigned v = 0;
  for (const char c : codeText) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    // Digits accumulate most significant first. Example: "1A2" gives 0x01A2, stored as bytes 0x01
    // and 0xA2; bytes 2 and 3 keep the factory code. A bad character returns before any byte is
    // changed.
    v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                           ? c - '0'
                                           : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  }
  e.accessCode[0] = static_cast<std::uint8_t>(v >> 8);
  e.accessCode[1] = static_cast<std::uint8_t>(v & 0xFF);
  return true;
}

}  // namespace norvane
