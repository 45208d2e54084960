/*
 * Reaches a remote expander's memory through the coordinator's RAM buffers. A 16-byte request is
 * written at kRemoteRequest; the coordinator zeroes its first byte once it has taken the request,
 * and the answer appears at kRemoteAnswer. RemoteOffset maps a ROM or RAM address to the 12-bit
 * offset that a request carries. The request builders pack the target tree address, offset, memory
 * bit and count. Exchange repeats the clear, send, accept and poll cycle with a match predicate
 * supplied by each caller, while RemoteCommand sends once and only checks acceptance. Each helper
 * closes the port when a memory read or write fails.
 */
#include "link/remote.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "link/memory_map.h"

namespace norvane {

namespace {

constexpr int kAttempts = 10;
constexpr int kAcceptanceReads = 50;
constexpr int kAcceptancePauseMs = 10;
constexpr int kAttemptSeconds = 6;
constexpr int kCommandAcceptanceWaitMs = 300;
constexpr std::uint8_t kRamBit = 0x10;

// The offset field has 12 bits, so ROM is reachable remotely only through two windows:
// 0x6000..0x67FF and 0x7800..0x7FFF, packed into offsets 0x000..0xFFF.
constexpr std::uint16_t kWindowLowEnd = 0x6800;    // 0x6000..0x67FF -> offsets 0x000..0x7FF
constexpr std::uint16_t kWindowHighBase = 0x7800;  // 0x7800..0x7FFF -> offsets 0x800..0xFFF

void PutTarget(RemoteRequest& r, std::uint32_t treeAddress) {
  // Bits 2..9 of the tree address fill byte 1, and its low two bits go to the top of byte 2,
  // leaving byte 2's low six bits zero. Example: 0x2C5 gives byte 1 0xB1 and byte 2 0x40.
  r[1] = static_cast<std::uint8_t>((treeAddress >> 2) & 0xFF);
  r[2] = static_cast<std::uint8_t>((treeAddress & 0x3) << 6);
}

// Offset bits 8..11, the memory bit and count - 1: byte 4 of a block, byte 5 of a read.
std::uint8_t OffsetHigh(std::uint16_t offset, Memory memory, int count) {
  // Only three bits hold count - 1. Example: offset 0x812, ROM, count 8 gives 0x08 | 0 | 0xE0 =
  // 0xE8.
  return static_cast<std::uint8_t>(((offset >> 8) & 0x0F) | (memory == Memory::Ram ? kRamBit : 0) |
                                   (((count - 1) & 0x7) << 5));
}

std::string Countdown(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "Приём: %3.0f сек ...", seconds);
  return text;
}

// The number the configuration gives the expander at this tree address (16 when none).
int ExpanderAt(const SystemConfig& config, std::uint32_t treeAddress) {
  // Returns the first present expander with this tree address; kExpanderCount when none matches.
  for (int n = 0; n < kExpanderCount; ++n) {
    const ExpanderConfig& e = config.expander(n);
    if (e.present() && e.treeAddress() == treeAddress) return n;
  }
  return kExpanderCount;
}

// Byte 0 of the answer buffer is 0 while no answer is there. The coordinator
// keeps the last answer it received, so a request that repeats the previous
// one would be confirmed by the old echo although the radio lost it: the
// buffer is emptied first, and only a fresh answer can match.
int ClearAnswer(LinkOperation& op) {
  const std::uint8_t none = 0;
  if (WriteMemory(op.link, Memory::Ram, mem::kRemoteAnswer, &none, 1) != LinkResult::Ok) {
    op.link.Close();
    return kRemoteLinkFailure;
  }
  return kRemoteOk;
}

int WriteRequest(LinkOperation& op, const RemoteRequest& request) {
  if (WriteMemory(op.link, Memory::Ram, mem::kRemoteRequest, request.data(), 16) != LinkResult::Ok) {
    op.link.Close();
    return kRemoteLinkFailure;
  }
  return kRemoteOk;
}

// Byte 0 of the request buffer: 0 once the coordinator has taken the request.
// Returns 0 with taken set, or 2 after a link failure.
int ReadRequestByte(LinkOperation& op, bool* taken) {
  std::uint8_t first = 0xFF;
  if (ReadMemory(op.link, Memory::Ram, mem::kRemoteRequest, 1, &first) != LinkResult::Ok) {
    op.link.Close();
    return kRemoteLinkFailure;
  }
  *taken = first == 0;
  return kRemoteOk;
}

using AnswerMatch = std::function<bool(const std::uint8_t* answer)>;

// The attempts of a remote write or read: send, wait until the coordinator has
// taken the request, poll the answer buffer for six seconds; again up to ten times.
int Exchange(LinkOperation& op, const RemoteRequest& request, bool write, const AnswerMatch& match) {
  ProgressHost& host = op.host;
  bool polled = false;
  int result = kRemoteNoConfirmation;
  for (int a = 0; a < kAttempts; ++a) {
    host.SetPos(0);
    host.SetText2(write ? "Передача" : "Запрос");
    host.Pump();
    host.Sleep(write ? 120 : 1);
    // The answer buffer is emptied on every attempt, before the request goes out, so an answer
    // left by an earlier attempt cannot match.
    if ((result = ClearAnswer(op)) != kRemoteOk) break;
    if ((result = WriteRequest(op, request)) != kRemoteOk) break;
    bool taken = false;
    // Up to 50 reads with 10 ms pauses between them give the coordinator about half a second, plus
    // link time, to take the request.
    for (int i = 0; i < kAcceptanceReads && !taken; ++i) {
      if ((result = ReadRequestByte(op, &taken)) != kRemoteOk) break;
      if (!taken) host.Sleep(kAcceptancePauseMs);
    }
    if (result != kRemoteOk) break;
    // A request that is not taken ends all attempts at once, unlike a missing answer, which is
    // tried again. The port stays open on this path.
    if (!taken) {
      op.link.Messages().Show("Расширитель не выполняет отправленную команду.", kErrorCaption,
                              MessageIcon::Error);
      result = kRemoteNotTaken;
      break;
    }

    host.SetText2("100%");
    host.SetPos(100);
    host.SetText2("Приём:");
    host.SetPos(0);
    // Cancel is reset before polling, and op.Cancelled is checked at the top of each poll. A
    // cancel leaves result at kRemoteNoConfirmation and ends the attempts.
    op.ClearCancel();
    polled = true;
    const std::int64_t start = op.link.GetClock().NowMs();
    int bar = 0;
    bool nextAttempt = false;
    result = kRemoteNoConfirmation;
    while (!nextAttempt) {
      if (op.Cancelled()) break;
      std::uint8_t answer[16] = {};
      if (ReadMemory(op.link, Memory::Ram, mem::kRemoteAnswer, 16, answer) != LinkResult::Ok) {
        op.link.Close();
        result = kRemoteLinkFailure;
        break;
      }
      if (match(answer)) {
        result = kRemoteOk;
        break;
      }
      // The bar cycles through 0..100 as a sign of activity, not as a measure of progress.
      bar = bar >= 100 ? 0 : bar + 1;
      host.SetPos(bar);
      const std::int64_t seconds = (op.link.GetClock().NowMs() - start) / 1000;
      // The countdown spans all ten attempts: 60 seconds minus six for each finished attempt and
      // the elapsed seconds of this one, clamped at 0. Example: attempt index 2 after 4 seconds
      // shows 60 - (12 + 4) = 44.
      const std::int64_t left = 60 - (kAttemptSeconds * a + seconds);
      host.SetText2(Countdown(static_cast<double>(left < 0 ? 0 : left)));
      host.Pump();
      // The comparison is strict, so an attempt keeps polling until the whole-second count reaches
      // 7.
      if (seconds > kAttemptSeconds) nextAttempt = true;
    }
    // Leaving the poll by a match, a link failure or a cancel ends all attempts; only a timeout
    // goes round again.
    if (!nextAttempt) break;
    // After the tenth timeout the user is told, and op.cancel is set in addition to returning
    // kRemoteNoConfirmation.
    if (a + 1 == kAttempts) {
      op.link.Messages().Show("Нет ответа от удалённого расширителя", "Ошибка удалённого чтения",
                              MessageIcon::Error);
      op.cancel = true;
      result = kRemoteNoConfirmation;
    }
  }
  // The final countdown is shown only when at least one attempt reached polling.
  if (polled) {
    host.SetText2(Countdown(0));
    host.SetPos(100);
  }
  return result;
}

}  // namespace

// A count below 1 is treated as 1, so the range check still covers the first byte. RAM offsets are
// the address itself, up to 0x0FFF. A ROM range must lie wholly inside one window. Example: ROM
// 0x7810 gives offset 0x810, while 16 bytes at 0x67F8 end at 0x6807, cross the window end and give
// nothing.
std::optional<std::uint16_t> RemoteOffset(Memory memory, std::uint16_t address, int count) {
  if (count < 1) count = 1;
  const std::uint32_t last = static_cast<std::uint32_t>(address) + count - 1;
  if (memory == Memory::Ram) {
    if (last > 0x0FFF) return std::nullopt;
    return address;
  }
  if (address >= mem::kRomBase && last < kWindowLowEnd)
    return static_cast<std::uint16_t>(address - mem::kRomBase);
  // Subtracting 0x7000 maps 0x7800 to 0x800, so the high window follows straight after the low
  // one.
  if (address >= kWindowHighBase && last < mem::kRomEnd) return static_cast<std::uint16_t>(address - 0x7000);
  return std::nullopt;
}

RemoteRequest RemoteWriteRequest(std::uint32_t treeAddress, std::uint16_t offset, Memory memory, int count,
                                 const std::uint8_t* data) {
  RemoteRequest r{};
  r[0] = kRemoteMemoryBlock;
  PutTarget(r, treeAddress);
  // In a block, the offset's low byte and high bits take bytes 3 and 4, and the data starts at
  // byte 5. At most kRemoteMaxCount bytes are copied.
  r[3] = static_cast<std::uint8_t>(offset);
  r[4] = OffsetHigh(offset, memory, count);
  if (count > 0 && data) std::memcpy(r.data() + 5, data, std::min(count, kRemoteMaxCount));
  return r;
}

RemoteRequest RemoteReadRequest(std::uint32_t treeAddress, std::uint16_t offset, Memory memory, int count) {
  RemoteRequest r{};
  r[0] = kRemoteCommand;
  PutTarget(r, treeAddress);
  // A read is a command whose code byte at position 3 pushes the offset and count one byte later
  // than in a block.
  r[3] = kRemoteReadCommand;
  r[4] = static_cast<std::uint8_t>(offset);
  r[5] = OffsetHigh(offset, memory, count);
  return r;
}

RemoteRequest RemoteCommandRequest(std::uint32_t treeAddress, std::uint8_t code, const std::uint8_t* params,
                                   int paramCount) {
  RemoteRequest r{};
  r[0] = kRemoteCommand;
  PutTarget(r, treeAddress);
  r[3] = code;
  // Parameters fill bytes 4..15, so any beyond 12 are cut off.
  if (params && paramCount > 0) std::memcpy(r.data() + 4, params, std::min(paramCount, 12));
  return r;
}

namespace {

int RefuseUnreachable(LinkOperation& op, Memory memory, std::uint16_t address) {
  char text[160];
  std::snprintf(text, sizeof text, "Адрес %s 0x%04X недоступен для удалённого обращения.",
                memory == Memory::Ram ? "RAM" : "ROM", static_cast<unsigned>(address));
  op.link.Messages().Show(text, kErrorCaption, MessageIcon::Error);
  return kRemoteUnreachable;
}

}  // namespace

int RemoteWrite(LinkOperation& op, std::uint32_t treeAddress, std::uint16_t address, Memory memory, int count,
                const std::uint8_t* data) {
  // A count of zero or less writes nothing and reports success without touching the link, whereas
  // RemoteRead refuses such a count.
  if (count <= 0) return kRemoteOk;
  if (count > kRemoteMaxCount || !data) return RefuseUnreachable(op, memory, address);
  const std::optional<std::uint16_t> offset = RemoteOffset(memory, address, count);
  if (!offset) return RefuseUnreachable(op, memory, address);
  const RemoteRequest request = RemoteWriteRequest(treeAddress, *offset, memory, count, data);
  // The target confirms by echoing the block with its own number in byte 2.
  RemoteRequest echo = request;
  echo[1] = 0;
  echo[2] = static_cast<std::uint8_t>(ExpanderAt(op.config, treeAddress));
  return Exchange(op, request, true, [&](const std::uint8_t* answer) {
    return answer[0] != 0 && std::memcmp(answer, echo.data(), echo.size()) == 0;
  });
}

int RemoteRead(LinkOperation& op, std::uint32_t treeAddress, std::uint16_t address, Memory memory, int count,
               std::uint8_t* out) {
  if (count < 1 || count > kRemoteMaxCount || !out) return RefuseUnreachable(op, memory, address);
  const std::optional<std::uint16_t> offset = RemoteOffset(memory, address, count);
  if (!offset) return RefuseUnreachable(op, memory, address);
  const RemoteRequest request = RemoteReadRequest(treeAddress, *offset, memory, count);
  const std::uint8_t memoryBit = memory == Memory::Ram ? kRamBit : 0;
  return Exchange(op, request, false, [&](const std::uint8_t* answer) {
    // An answer belongs to this read only when it is a memory block with byte 1 zero and op.target
    // in byte 2's low nibble. Its offset and memory bit must agree, and all three count bits must
    // be set, which OffsetHigh produces for a count of 8. Only then are count bytes copied out
    // from byte 5.
    const bool ours = answer[0] == kRemoteMemoryBlock && answer[1] == 0 && (answer[2] & 0x0F) == op.target &&
                      answer[3] == (*offset & 0xFF) && (answer[4] & 0x0F) == ((*offset >> 8) & 0x0F) &&
                      (answer[4] & kRamBit) == memoryBit && (answer[4] & 0xE0) == 0xE0;
    if (ours) std::memcpy(out, answer + 5, count);
    return ours;
  });
}

int RemoteCommand(LinkOperation& op, std::uint32_t treeAddress, std::uint8_t code, const std::uint8_t* params,
                  int paramCount) {
  // Unlike reads and writes, a command is sent once, without emptying the answer buffer or polling
  // for an answer. Only acceptance is checked, with a single read after 300 ms.
  ProgressHost& host = op.host;
  host.SetText1("Отправка команды управления ...");
  host.SetText2("0%");
  host.SetPos(0);
  host.Sleep(120);
  if (WriteRequest(op, RemoteCommandRequest(treeAddress, code, params, paramCount)) != kRemoteOk)
    return kRemoteLinkFailure;
  host.SetText2("100%");
  host.SetPos(100);
  host.SetText1("Ожидание подтверждения приёма команды ...");
  host.SetText2("0%");
  host.SetPos(0);
  host.Sleep(kCommandAcceptanceWaitMs);
  bool taken = false;
  // ReadRequestByte has already closed the port on a link failure. A command that is not taken
  // also closes it here, unlike in Exchange.
  if (ReadRequestByte(op, &taken) != kRemoteOk) return kRemoteLinkFailure;
  if (!taken) {
    op.link.Messages().Show("Расширитель не выполняет отправленную команду", kErrorCaption,
                            MessageIcon::Error);
    op.link.Close();
    return kRemoteNotTaken;
  }
  host.SetText2("100%");
  host.SetPos(100);
  return kRemoteOk;
}

}  // namespace norvane
