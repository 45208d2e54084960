#pragma once
// The unit's end of the serial line: it frames the bytes coming from the PC,
// hands whole frames to the network, and schedules the answer bytes at the
// times the line would deliver them (line time of the request, the unit's
// processing time, line time of the answer). Fault injection happens here.
// The in-process transport and the pseudo-terminal server both drive it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/fault_injection.h"
#include "sim/memory_map.h"
#include "sim/network.h"

namespace norvane::sim {

struct LineTiming {
  Micros byteTimeUs = kByteTimeUs;  // 0 = bytes take no time on the line
  Micros processingUs = 500;        // from the end of a request to the first answer bit
  Micros gapTimeoutUs = 50'000;     // a frame whose bytes stop for this long is dropped
};

// One request frame the unit side received, and what went back.
struct LineExchange {
  Micros at = 0;                      // when the request was complete
  std::vector<std::uint8_t> request;  // the whole frame
  std::vector<std::uint8_t> answer;   // the whole answer as sent (empty: none)
  bool checksumOk = true;
  std::optional<FaultMode> fault;
};

class SerialLine {
 public:
  explicit SerialLine(Network& network, LineTiming timing = {});

  // n bytes from the PC; the first is complete at firstByteAt, the others
  // follow one byte time apart.
  void Receive(const std::uint8_t* data, std::size_t n, Micros firstByteAt);

  // Answer bytes on their way to the PC, in time order.
  struct TimedByte {
    Micros at;  // when the byte is complete at the PC
    std::uint8_t value;
  };
  bool HasPending() const { return !out_.empty(); }
  const TimedByte& Front() const { return out_.front(); }
  void PopFront() { out_.pop_front(); }
  std::optional<Micros> NextByteAt() const;
  // Drops the bytes that have reached the PC by now (the PC purging its input).
  void DropArrived(Micros now);

  const LineTiming& Timing() const { return timing_; }
  void SetTiming(const LineTiming& timing) { timing_ = timing; }
  // The time the PC's last byte so far is complete on the line.
  Micros ReceiveBusyUntil() const { return rxBusyUntil_; }

  // Every frame and its answer (the last `limit` exchanges are kept).
  const std::deque<LineExchange>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  void SetLogLimit(std::size_t limit) { logLimit_ = limit; }
  int FramesReceived() const { return frames_; }
  int NoiseBytes() const { return noise_; }
  int DroppedFrames() const { return droppedFrames_; }

 private:
  void CompleteFrame(Micros at);
  void Send(std::vector<std::uint8_t> bytes, Micros at, Micros gapUs);

  Network& network_;
  LineTiming timing_;
  std::vector<std::uint8_t> rx_;
  Micros lastRxAt_ = 0;
  Micros rxBusyUntil_ = 0;
  std::deque<TimedByte> out_;
  Micros txFreeAt_ = 0;
  std::deque<LineExchange> log_;
  std::size_t logLimit_ = 4096;
  int frames_ = 0;
  int noise_ = 0;
  int droppedFrames_ = 0;
};

// Builds a request frame (address, n - 1, payload, XOR) as the PC sends it.
std::vector<std::uint8_t> BuildRequestFrame(std::uint8_t address, const std::vector<std::uint8_t>& payload);
// Builds an answer frame (echo, m, payload, XOR) as a unit sends it.
std::vector<std::uint8_t> BuildAnswerFrame(std::uint8_t address, const std::vector<std::uint8_t>& payload);

}  // namespace norvane::sim
