/*
 * Runs the request and answer exchange with the unit over the byte transport. It opens and closes
 * the port, sends single frames, and retries with the status byte classified into a user message.
 * It also drains or resynchronises the line after late answers and tracks the login pause. Every
 * method takes the recursive mutex, so an owner holding the link can nest calls, and the shared
 * tx_ and rx_ buffers serve one frame at a time. Transact loops over TransactOnce, then may call
 * DrainLine and Resync before reporting through ShowLinkError and LinkResultMessage.
 */
#include "link/serial_link.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace norvane {

// UnexpectedStatus puts the raw status byte into the text in hex with a 0x prefix, so status 0x35
// appears as 0x35.
std::string LinkResultMessage(LinkResult result, std::uint8_t status) {
  switch (result) {
    case LinkResult::Ok:
      return {};
    case LinkResult::NoAnswer:
      return "Нет ответа от устройства!";
    case LinkResult::ChecksumError:
      return "Ошибка контрольной суммы!";
    case LinkResult::LoginPause:
      return "Не истекла пауза между попытками входа в систему (8 сек)!";
    case LinkResult::WrongCode:
      return "Неверный код доступа!";
    case LinkResult::Busy:
      return "Устройство занято выполнением задачи высшего приоритета!";
    case LinkResult::UnexpectedStatus: {
      char text[160];
      std::snprintf(text, sizeof text,
                    "Ошибка программы ''Устр. ответило: %#.2x (вместе с заголовком и CS)''",
                    static_cast<unsigned>(status));
      return text;
    }
  }
  // Reached only for a value that is none of the enumerators; the message is then empty.
  return {};
}

CSerialLink::CSerialLink(ByteTransport& transport, MessagePort& messages, Clock& clock)
    : transport_(transport), messages_(messages), clock_(clock) {}

CSerialLink::Ownership CSerialLink::Acquire() { return Ownership(mutex_); }

CSerialLink::Ownership CSerialLink::TryAcquire() { return Ownership(mutex_, std::try_to_lock); }

// Polls with try_to_lock instead of blocking, so the calling thread runs pump every 5 ms until the
// holder releases the mutex; with an empty pump it only sleeps between tries.
CSerialLink::Ownership CSerialLink::AcquirePumping(const std::function<void()>& pump) {
  constexpr auto kPumpEvery = std::chrono::milliseconds(5);
  for (;;) {
    Ownership owner(mutex_, std::try_to_lock);
    if (owner.owns_lock()) return owner;
    if (pump) pump();
    std::this_thread::sleep_for(kPumpEvery);
  }
}

OpenResult CSerialLink::Open() {
  std::string message;
  // Open is OpenQuiet plus showing the failure text, so both share one set of messages.
  const OpenResult result = OpenQuiet(&message);
  if (result != OpenResult::Ok) messages_.Show(message, kErrorCaption, MessageIcon::Error);
  return result;
}

OpenResult CSerialLink::OpenQuiet(std::string* message) {
  std::lock_guard lock(mutex_);
  // portOpen_ is the guard, not the transport state, so a successful open is never repeated.
  if (portOpen_) return OpenResult::Ok;
  transport_.Close();  // a handle left over from a reconfiguration
  const OpenStatus status = transport_.Open();
  switch (status.result) {
    case OpenResult::Ok:
      break;
    case OpenResult::CannotOpen: {
      std::string name = transport_.PortName();
      if (name.empty()) name = "COM-порт";
      std::string text =
          "Не удаётся обнаружить " + name + "!\nВозможно, ресурс используется другой программой.";
      if (!status.reason.empty()) text += "\n(" + status.reason + ")";
      if (message) *message = text;
      // Each failure closes the transport again and leaves portOpen_ false, so the next Open
      // starts from a closed handle.
      transport_.Close();
      return OpenResult::CannotOpen;
    }
    case OpenResult::GetSettings:
    case OpenResult::SetSettings: {
      std::string text = "Ошибка в конфигурировании COM - порта!";
      if (!status.reason.empty()) text += "\n(" + status.reason + ")";
      if (message) *message = text;
      transport_.Close();
      return status.result;
    }
  }
  // Discards anything buffered before the port was configured, so the first exchange reads no
  // stale bytes.
  transport_.Purge();
  portOpen_ = true;
  if (log_) log_->Log(LogLevel::Debug, "link: port " + transport_.PortName() + " open");
  return OpenResult::Ok;
}

void CSerialLink::Close() {
  std::lock_guard lock(mutex_);
  if (transport_.IsOpen()) {
    transport_.Purge();
    transport_.Close();
    if (log_) log_->Log(LogLevel::Debug, "link: port closed");
  }
  // Cleared even when the transport was already closed, keeping PortOpen in line with Close.
  portOpen_ = false;
}

void CSerialLink::LogFrame(const char* direction, const std::uint8_t* bytes, std::size_t n, bool request,
                           const char* note) {
  if (!log_) return;
  std::string line = std::string("link: ") + direction + " " + FrameLogText(bytes, n, request);
  if (note) line += std::string(n ? " " : "") + "(" + note + ")";
  log_->Log(LogLevel::Debug, line);
}

FrameResult CSerialLink::TransactOnce(std::uint8_t address, const std::uint8_t* payload, int n,
                                      std::uint8_t* answer, int copyCount, int* receivedLength) {
  std::lock_guard lock(mutex_);
  // Zeroed before validation, so a refused or failed frame never leaves an earlier length for the
  // caller.
  if (receivedLength) *receivedLength = 0;
  if (n < 1 || n > kMaxRequestPayload || !payload || copyCount < 0 || copyCount > kMaxAnswerPayload ||
      (copyCount > 0 && !answer)) {
    if (log_) log_->Log(LogLevel::Error, "link: request refused (payload or copy count out of range)");
    return FrameResult::Refused;
  }
  // Whatever is still on the line belongs to an earlier exchange.
  transport_.Purge();
  std::memset(tx_, 0, 4);
  std::memset(rx_, 0, 4);
  const std::size_t frameLength = BuildRequest(address, payload, static_cast<std::size_t>(n), tx_);
  LogFrame(">", tx_, frameLength, true);
  if (!transport_.IsOpen()) {
    LogFrame("<", rx_, 0, false, "port closed");
    return FrameResult::NoAnswer;
  }
  transport_.Write(tx_, frameLength);

  // The fixed header is read first; CheckAnswerHeader then gives the remaining length, which sizes
  // the second read and its total time-out. A rest of 5 bytes allows 5 + 80 = 85 ms.
  const std::size_t got =
      transport_.Read(rx_, kAnswerHeaderSize, kReadIntervalMs, ReadTotalMs(kAnswerHeaderSize));
  if (got < kAnswerHeaderSize) {
    LogFrame("<", rx_, got, false, "no answer");
    return FrameResult::NoAnswer;
  }
  std::size_t rest = 0;
  if (CheckAnswerHeader(address, rx_, &rest) != FrameResult::Ok) {
    LogFrame("<", rx_, got, false, "bad header");
    // The rest of the bad frame is left unread; the purge at the start of the next TransactOnce
    // discards it.
    transport_.Sleep(kBadHeaderPauseMs);
    return FrameResult::BadHeader;
  }
  const std::size_t more =
      transport_.Read(rx_ + kAnswerHeaderSize, rest, kReadIntervalMs, ReadTotalMs(static_cast<int>(rest)));
  std::size_t payloadLength = 0;
  const FrameResult result = ParseAnswer(address, rx_, kAnswerHeaderSize + more, &payloadLength);
  LogFrame("<", rx_, kAnswerHeaderSize + more, false,
           result == FrameResult::Short         ? "short"
           : result == FrameResult::BadChecksum ? "bad checksum"
                                                : nullptr);
  if (result != FrameResult::Ok) return result;

  // Only the bytes that came now reach the caller; the rest of its count is zero.
  const std::size_t copied = std::min(payloadLength, static_cast<std::size_t>(copyCount));
  if (copied) std::memcpy(answer, rx_ + 2, copied);
  if (static_cast<std::size_t>(copyCount) > copied) std::memset(answer + copied, 0, copyCount - copied);
  if (receivedLength) *receivedLength = static_cast<int>(payloadLength);
  return FrameResult::Ok;
}

int CSerialLink::DrainLine() {
  std::lock_guard lock(mutex_);
  if (!transport_.IsOpen()) return 0;
  // Each read lasts at most the read interval, so counting reads bounds the
  // time without a clock; a read that gets nothing is the quiet we wait for.
  constexpr int kMaxReads = kDrainLimitMs / kReadIntervalMs;
  std::uint8_t scratch[kFrameBufferSize];
  int dropped = 0;
  bool quiet = false;
  for (int i = 0; i < kMaxReads && !quiet; ++i) {
    const std::size_t got = transport_.Read(scratch, sizeof scratch, kReadIntervalMs, kReadIntervalMs);
    dropped += static_cast<int>(got);
    quiet = got == 0;
  }
  // A drain that ended without a quiet read logs a warning, because late bytes may still follow.
  if (log_ && dropped > 0) {
    log_->Log(quiet ? LogLevel::Debug : LogLevel::Warning,
              "link: dropped " + std::to_string(dropped) + " late bytes" +
                  (quiet ? std::string() : std::string(", the line is still not quiet")));
  }
  return dropped;
}

int CSerialLink::MarkerCountAvoiding(const std::vector<int>& answerLengths) {
  // Odd, rarely read lengths first.
  for (int count : {11, 13, 19, 23, 29, 37, 41, 43, 47, 53, 59, 61}) {
    bool clash = false;
    for (int length : answerLengths) clash = clash || length == count + 1;
    if (!clash) return count;
  }
  return 62;
}

bool CSerialLink::Resync(int markerCount) {
  std::lock_guard lock(mutex_);
  // The marker payload is four bytes with the count last, sent only to the expander address.
  if (!transport_.IsOpen() || markerCount < 1 || markerCount > kMaxAnswerPayload - 1) return false;
  const std::uint8_t marker[4] = {0x00, 0x00, 0x00, static_cast<std::uint8_t>(markerCount)};
  const std::size_t frameLength = BuildRequest(kExpanderAddress, marker, sizeof marker, tx_);
  LogFrame(">", tx_, frameLength, true, "resync");
  transport_.Write(tx_, frameLength);
  // One deadline of kDrainLimitMs from the send bounds the whole search, while each read's total
  // is capped at kResyncQuietMs, so silence ends the search early.
  const std::int64_t start = clock_.NowMs();
  int dropped = 0;
  std::size_t have = 0;
  for (;;) {
    const std::int64_t left = start + kDrainLimitMs - clock_.NowMs();
    if (left <= 0) break;
    // Waiting for the next answer's first bytes; a frame's bytes follow each
    // other closely, so the interval time-out only cuts broken frames.
    const std::size_t got = transport_.Read(rx_ + have, kAnswerHeaderSize - have, kReadIntervalMs,
                                            static_cast<int>(std::min<std::int64_t>(left, kResyncQuietMs)));
    if (got == 0) break;  // quiet: the marker is not coming
    have += got;
    if (have < kAnswerHeaderSize) continue;
    std::size_t rest = 0;
    if (CheckAnswerHeader(kExpanderAddress, rx_, &rest) != FrameResult::Ok) {
      // Not the start of an answer: slide on by one byte.
      std::memmove(rx_, rx_ + 1, kAnswerHeaderSize - 1);
      have = kAnswerHeaderSize - 1;
      ++dropped;
      continue;
    }
    // Resets the header position so the next answer's header is gathered from rx_[0] again.
    have = 0;
    const std::size_t more =
        transport_.Read(rx_ + kAnswerHeaderSize, rest, kReadIntervalMs, ReadTotalMs(static_cast<int>(rest)));
    std::size_t payloadLength = 0;
    const FrameResult result = ParseAnswer(kExpanderAddress, rx_, kAnswerHeaderSize + more, &payloadLength);
    // Only a well-formed Done answer of exactly markerCount + 1 payload bytes counts as the
    // marker. Any other answer is logged, added to dropped, and the search goes on for the next
    // header.
    if (result == FrameResult::Ok && StatusClass(rx_[2]) == kStatusDone &&
        payloadLength == static_cast<std::size_t>(markerCount) + 1) {
      LogFrame("<", rx_, kAnswerHeaderSize + more, false, "resync marker");
      if (log_ && dropped > 0)
        log_->Log(LogLevel::Debug, "link: resync dropped " + std::to_string(dropped) + " late bytes");
      return true;
    }
    LogFrame("<", rx_, kAnswerHeaderSize + more, false, "dropped, late");
    dropped += static_cast<int>(kAnswerHeaderSize + more);
  }
  // Reached when the deadline passes or the line falls quiet before the marker's answer arrives.
  if (log_) log_->Log(LogLevel::Warning, "link: no answer to the resync marker; the line is not in step");
  return false;
}

void CSerialLink::ShowLinkError(LinkResult result, std::uint8_t status) {
  // Only UnexpectedStatus is shown without the error icon; all other results carry it.
  const bool plain = result == LinkResult::UnexpectedStatus;
  messages_.Show(LinkResultMessage(result, status), kLinkErrorCaption,
                 plain ? MessageIcon::None : MessageIcon::Error);
}

LinkResult CSerialLink::Transact(int tries, const std::uint8_t* payload, int n, std::uint8_t* answer,
                                 int expectedLength, int delayMs, std::uint8_t address) {
  std::lock_guard lock(mutex_);
  // Each try copies into this local buffer, so the caller's answer is written only when an answer
  // is accepted.
  std::uint8_t local[255] = {};
  // Invalid arguments send nothing and are reported as NoAnswer, with its message.
  if (tries <= 0 || n < 1 || n > kMaxRequestPayload || !payload || expectedLength < 1 ||
      expectedLength > kMaxAnswerPayload || !answer) {
    // Nothing sensible can be sent: report it like a unit that never answered.
    ShowLinkError(LinkResult::NoAnswer, 0);
    return LinkResult::NoAnswer;
  }
  FrameResult last = FrameResult::NoAnswer;
  int lastLength = 0;
  bool accepted = false;
  // A try without a well-formed answer may have been answered late: the answer
  // we accept may be that one, and the unit's answer to our retry still to come.
  bool missedAnswer = false;
  for (int attempt = 0; attempt < tries; ++attempt) {
    // An answer is accepted only when the frame parsed, its length equals expectedLength and its
    // status class is Done or WrongCode. A Busy status waits kBusyRetryDelayMs before the next
    // try, and no wait follows the last try.
    last = TransactOnce(address, payload, n, local, expectedLength, &lastLength);
    const int cls = StatusClass(local[0]);
    if (last == FrameResult::Ok && lastLength == expectedLength &&
        (cls == kStatusDone || cls == kStatusWrongCode)) {
      accepted = true;
      break;
    }
    // Only a try that got no well-formed answer sets missedAnswer; a well-formed answer of the
    // wrong length or status does not.
    if (last != FrameResult::Ok) missedAnswer = true;
    if (attempt + 1 < tries) transport_.Sleep(cls == kStatusBusy ? kBusyRetryDelayMs : delayMs);
  }
  if (accepted) {
    if (missedAnswer) {
      DrainLine();
      // The unit may still be busy with the answer to a retry and send it
      // after the drain has given up; a marker confirms the line is in step.
      // An answer that refuses the login cannot be checked that way (the
      // marker needs a login).
      // A bare acknowledgement is left to the drain: the unit may still be
      // busy after a write and would not answer the marker in time.
      if (address == kExpanderAddress && expectedLength > 1 && StatusClass(local[0]) == kStatusDone &&
          !Resync(MarkerCountAvoiding({expectedLength}))) {
        ShowLinkError(LinkResult::NoAnswer, 0);
        return LinkResult::NoAnswer;
      }
    }
    // An accepted WrongCode answer is also copied, then falls through to the classification below.
    std::memcpy(answer, local, expectedLength);
  } else if (last != FrameResult::Ok ||
             (StatusClass(local[0]) == kStatusDone && lastLength != expectedLength)) {
    ShowLinkError(LinkResult::NoAnswer, 0);
    return LinkResult::NoAnswer;
  }
  // An error answer is the status byte alone, so it may be shorter than expected.
  const std::uint8_t status = local[0];
  LinkResult result;
  switch (StatusClass(status)) {
    case kStatusDone:
      // Done returns Ok without showing any message.
      return LinkResult::Ok;
    case kStatusChecksumError:
      result = LinkResult::ChecksumError;
      break;
    case kStatusLoginPause:
      result = LinkResult::LoginPause;
      break;
    case kStatusWrongCode:
      result = LinkResult::WrongCode;
      break;
    case kStatusBusy:
      result = LinkResult::Busy;
      break;
    default:
      result = LinkResult::UnexpectedStatus;
      break;
  }
  ShowLinkError(result, status);
  return result;
}

void CSerialLink::NoteLoginRefused() {
  std::lock_guard lock(mutex_);
  // Refused at 1000 ms with the clock at 3000 ms, LoginPauseRemainingMs returns 8000 - 2000 =
  // 6000.
  loginRefusedAt_ = clock_.NowMs();
}

std::int64_t CSerialLink::LoginPauseRemainingMs() {
  std::lock_guard lock(mutex_);
  if (!loginRefusedAt_) return 0;
  const std::int64_t left = *loginRefusedAt_ + kLoginPauseMs - clock_.NowMs();
  // Once the pause has elapsed the mark is cleared, so later calls return 0 without reading the
  // clock.
  if (left <= 0) {
    loginRefusedAt_.reset();
    return 0;
  }
  return left;
}

}  // namespace norvane
