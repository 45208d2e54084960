#pragma once
// CSerialLink: the one serial link of the program. It opens the port, sends a
// request frame and reads the answer (TransactOnce), and retries and classifies
// the unit's status byte with a message to the user (Transact).
//
// One owner at a time: a poll cycle of the monitoring thread holds the link for
// the whole cycle, an operation from its first Open to its final Close. Take it
// with Acquire (blocks) or TryAcquire (the worker skips its cycle when that
// fails). Every method also takes it for its own duration, so two threads can
// never interleave frames or close a port the other is using; the owner's own
// calls nest.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/frame.h"
#include "link/link_log.h"
#include "link/transport.h"
#include "model/ports.h"

namespace norvane {

enum class LinkResult : int {
  Ok = 0,
  NoAnswer = 1,          // no valid answer after all tries
  ChecksumError = 2,     // the unit found a checksum error in the request
  LoginPause = 3,        // the pause between login attempts has not elapsed
  WrongCode = 4,         // access code missing or wrong
  Busy = 5,              // the unit is busy with a task of higher priority
  UnexpectedStatus = 6,  // a status byte of no known class
};

// Status byte classes (high nibble).
inline constexpr int kStatusChecksumError = 0x1;
inline constexpr int kStatusLoginPause = 0x2;
inline constexpr int kStatusWrongCode = 0x4;
inline constexpr int kStatusBusy = 0x6;
inline constexpr int kStatusDone = 0x8;
constexpr int StatusClass(std::uint8_t status) { return status >> 4; }

// Answer time-outs: 80 ms between bytes, 1 ms per byte + 80 ms in all.
inline constexpr int kReadIntervalMs = 80;
constexpr int ReadTotalMs(int bytes) { return bytes + 80; }
inline constexpr int kBadHeaderPauseMs = 10;
// Draining a line that never falls quiet gives up after this long: a few times
// the time-outs of the longest answer frame.
inline constexpr int kDrainLimitMs =
    4 * (ReadTotalMs(kAnswerHeaderSize) + ReadTotalMs(kMaxAnswerPayload + 1));
inline constexpr int kBusyRetryDelayMs = 400;
// A resync gives up when nothing at all arrives for this long after its marker.
inline constexpr int kResyncQuietMs = 250;
// What every caller passes to Transact.
inline constexpr int kTries = 10;
inline constexpr int kRetryDelayMs = 20;

inline constexpr const char* kLinkErrorCaption = "Ошибка связи";
inline constexpr const char* kErrorCaption = "Ошибка";

// The message text of a link result (empty for Ok). UnexpectedStatus carries the
// status byte in its text.
std::string LinkResultMessage(LinkResult result, std::uint8_t status = 0);

class CSerialLink {
 public:
  using Ownership = std::unique_lock<std::recursive_mutex>;

  CSerialLink(ByteTransport& transport, MessagePort& messages, Clock& clock);
  CSerialLink(const CSerialLink&) = delete;
  CSerialLink& operator=(const CSerialLink&) = delete;

  // Takes the link for a poll cycle or an operation; released when the returned
  // lock goes out of scope.
  Ownership Acquire();
  // As Acquire, but returns an empty lock (owns_lock() false) at once when
  // another thread holds the link.
  Ownership TryAcquire();
  // As Acquire, for the user-interface thread: while a poll cycle still holds
  // the link, `pump` is called every few milliseconds (the window keeps
  // painting and its cancel button keeps working) until the link is free.
  Ownership AcquirePumping(const std::function<void()>& pump);

  // Opens and configures the port; does nothing when it is already open.
  // Failures show their message.
  OpenResult Open();
  // As Open, but shows nothing: the message goes into `message` (the
  // monitoring thread hands it to the user-interface thread).
  OpenResult OpenQuiet(std::string* message);
  // Purges and closes the port. Safe when closed.
  void Close();
  bool PortOpen() const { return portOpen_.load(); }

  // One request, one answer; no retries, no messages. Copies at most the
  // received payload (status first) into answer and zeroes the rest of the
  // copyCount bytes; receivedLength becomes m + 1. A payload outside 1..253 or a
  // copy count outside 0..65 is refused (nothing is sent).
  FrameResult TransactOnce(std::uint8_t address, const std::uint8_t* payload, int n, std::uint8_t* answer,
                           int copyCount, int* receivedLength);

  // Up to `tries` requests until the unit answers with exactly expectedLength
  // payload bytes (status included) and a status of class 0x8 or 0x4. Copies
  // those bytes into answer on success; shows the message of any failure.
  // When the accepted answer follows a try that got no well-formed answer, the
  // line is drained before returning (see DrainLine).
  LinkResult Transact(int tries, const std::uint8_t* payload, int n, std::uint8_t* answer, int expectedLength,
                      int delayMs, std::uint8_t address = kExpanderAddress);

  // Reads and drops whatever arrives until the line has been quiet for the read
  // interval (kReadIntervalMs), for at most about kDrainLimitMs. A unit that
  // answered a try too late may still send that answer, or the answer to the
  // retry, after the try we took; read during the next frame, it would be taken
  // for that frame's answer and every later frame would get its predecessor's.
  // Callers that poll with single TransactOnce frames call this after a poll
  // that got no well-formed answer. Returns the number of bytes dropped.
  int DrainLine();

  // Brings the line back in step after an exchange that may have been answered
  // late. Draining alone cannot do that: a unit still busy with a late answer
  // may keep quiet for longer than the read interval and send it into the next
  // exchange, whose answer would then be its predecessor's. Answers come in
  // the order of their requests, so this sends a marker request (a RAM read of
  // `markerCount` bytes, which the caller picks so that its answer length
  // differs from every answer that may still be on its way) and drops every
  // answer until the marker's own. False when the marker's answer did not come
  // (nothing for kResyncQuietMs, or kDrainLimitMs in all): the line is still
  // not known to be in step. Expander address only.
  bool Resync(int markerCount);
  // A marker count whose answer (status + count bytes) has none of the given lengths.
  static int MarkerCountAvoiding(const std::vector<int>& answerLengths);

  // Frames go to the sink in hex at debug level; nullptr (the default) turns the trace off.
  void SetLogSink(LinkLogSink* sink) { log_ = sink; }

  MessagePort& Messages() { return messages_; }
  Clock& GetClock() { return clock_; }
  ByteTransport& Transport() { return transport_; }

  // The unit refuses logins for 8 seconds after a refused one; the connection
  // code remembers when that happened so that the next login waits it out.
  void NoteLoginRefused();
  // Milliseconds still to wait before a login may be sent (0 when none).
  std::int64_t LoginPauseRemainingMs();

 private:
  void LogFrame(const char* direction, const std::uint8_t* bytes, std::size_t n, bool request,
                const char* note = nullptr);
  void ShowLinkError(LinkResult result, std::uint8_t status);

  ByteTransport& transport_;
  MessagePort& messages_;
  Clock& clock_;
  LinkLogSink* log_ = nullptr;
  std::recursive_mutex mutex_;
  std::atomic<bool> portOpen_{false};
  std::optional<std::int64_t> loginRefusedAt_;
  // The frame buffers: one transaction at a time, under the link's lock.
  std::uint8_t tx_[kFrameBufferSize] = {};
  std::uint8_t rx_[kFrameBufferSize] = {};
};

inline constexpr std::int64_t kLoginPauseMs = 8000;

}  // namespace norvane
