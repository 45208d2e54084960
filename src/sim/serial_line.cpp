/*
 * Unit side of the serial line. Receive assembles the PC's bytes into frames by their length byte.
 * CompleteFrame gets an answer from the network or a faked status byte, reshapes it by any
 * matching fault rule and logs the exchange. Send queues the answer bytes, each stamped with the
 * time it is complete at the PC. The transport takes bytes off that queue as its clock reaches
 * their stamps.
 */
#include "sim/serial_line.h"

#include <algorithm>

namespace norvane::sim {
namespace {

constexpr std::size_t kMaxFloodBytes = 65536;
// Just past the PC's header time-out (3 bytes: 1 ms each + 80 ms).
constexpr int kDefaultLateMs = 100;

// XOR check byte: a frame's last byte is the XOR of all the bytes before it.
std::uint8_t Xor(const std::uint8_t* p, std::size_t n) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x ^= p[i];
  return x;
}

}  // namespace

std::vector<std::uint8_t> BuildRequestFrame(std::uint8_t address, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> f;
  f.reserve(payload.size() + 3);
  f.push_back(address);
  // The length byte is the payload size minus one, so a 3-byte payload gives 2 and a 6-byte frame.
  f.push_back(static_cast<std::uint8_t>(payload.size() - 1));
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(Xor(f.data(), f.size()));
  return f;
}

std::vector<std::uint8_t> BuildAnswerFrame(std::uint8_t address, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> f;
  f.reserve(payload.size() + 3);
  f.push_back(EchoOf(address));
  f.push_back(static_cast<std::uint8_t>(payload.size() - 1));
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(Xor(f.data(), f.size()));
  return f;
}

SerialLine::SerialLine(Network& network, LineTiming timing) : network_(network), timing_(timing) {}

void SerialLine::Receive(const std::uint8_t* data, std::size_t n, Micros firstByteAt) {
  for (std::size_t i = 0; i < n; ++i) {
    const Micros t = firstByteAt + static_cast<Micros>(i) * timing_.byteTimeUs;
    rxBusyUntil_ = std::max(rxBusyUntil_, t);
    // A partial frame that stalled longer than gapTimeoutUs is discarded; the current byte may
    // then start a new frame.
    if (!rx_.empty() && t - lastRxAt_ > timing_.gapTimeoutUs) {
      rx_.clear();  // the rest of that frame never came
      ++droppedFrames_;
    }
    // A frame starts with an address byte; anything else between frames is noise.
    if (rx_.empty() && data[i] != kExpanderAddress && data[i] != kPanelAddress) {
      ++noise_;
      continue;
    }
    rx_.push_back(data[i]);
    lastRxAt_ = t;
    // A frame is rx_[1] + 4 bytes long: address, length byte, rx_[1] + 1 payload bytes and the
    // XOR. A length byte of 2 completes the frame at its sixth byte.
    if (rx_.size() >= 2 && rx_.size() == static_cast<std::size_t>(rx_[1]) + 4) {
      CompleteFrame(t);
      rx_.clear();
    }
  }
}

void SerialLine::CompleteFrame(Micros at) {
  ++frames_;
  LineExchange ex;
  ex.at = at;
  ex.request = rx_;
  const std::uint8_t address = rx_[0];
  const std::uint8_t* payload = rx_.data() + 2;
  const std::size_t n = rx_.size() - 3;
  ex.checksumOk = Xor(rx_.data(), rx_.size() - 1) == rx_.back();

  const std::optional<FaultRule> fault = network_.Faults().ForFrame(address, payload[0]);
  if (fault) ex.fault = fault->mode;
  // Moves ex into the log, so ex must be finished before this runs; once logLimit_ is passed, the
  // oldest exchanges are trimmed first.
  auto keep = [&] {
    log_.push_back(std::move(ex));
    while (log_.size() > logLimit_) log_.pop_front();
  };

  const FaultMode mode = fault ? fault->mode : FaultMode::LostRequest;
  // These faults swallow the request: due actions still run, and the exchange is logged with no
  // answer.
  if (fault && (mode == FaultMode::LostRequest || mode == FaultMode::NeverAnswers)) {
    network_.RunUntil(at);
    return keep();
  }

  std::optional<std::vector<std::uint8_t>> answer;
  const bool statusOnly = fault && (mode == FaultMode::BusyStatus || mode == FaultMode::ChecksumStatus ||
                                    mode == FaultMode::UnexpectedStatus);
  // A bad checksum or a status fault gets one status byte instead of normal handling, and only if
  // the address answers at this time.
  if (!ex.checksumOk || statusOnly) {
    network_.RunUntil(at);
    if (network_.Answers(address, at)) {
      std::uint8_t status = kStatusChecksum;
      if (statusOnly && mode == FaultMode::BusyStatus) status = kStatusBusy;
      if (statusOnly && mode == FaultMode::UnexpectedStatus)
        status = fault->value >= 0 ? static_cast<std::uint8_t>(fault->value) : 0xA0;
      answer = std::vector<std::uint8_t>{status};
    }
  } else {
    answer = network_.HandleFrame(address, payload, n, at);
  }
  if (!answer || answer->empty()) return keep();

  std::vector<std::uint8_t> bytes = BuildAnswerFrame(address, *answer);
  Micros gap = 0;
  Micros late = 0;
  if (fault) {
    switch (mode) {
      case FaultMode::LostAnswer:
        bytes.clear();
        break;
      case FaultMode::CorruptByte: {
        // The position comes from the rule's value or is drawn, then is clamped to the last byte;
        // one drawn bit of that byte is flipped.
        std::size_t pos = fault->value >= 0
                              ? static_cast<std::size_t>(fault->value)
                              : network_.Faults().Draw(static_cast<std::uint32_t>(bytes.size()));
        pos = std::min(pos, bytes.size() - 1);
        bytes[pos] ^= static_cast<std::uint8_t>(1u << network_.Faults().Draw(8));
        break;
      }
      case FaultMode::ShortAnswer: {
        // Drops value bytes (at least 1) from the end; dropping all of them leaves nothing to
        // send.
        const std::size_t drop = std::min<std::size_t>(fault->value > 0 ? fault->value : 1, bytes.size());
        bytes.resize(bytes.size() - drop);
        break;
      }
      case FaultMode::BadEcho:
        bytes[0] = address;
        break;
      case FaultMode::Flood: {
        const std::size_t count =
            fault->value > 0 ? std::min<std::size_t>(fault->value, kMaxFloodBytes) : 300;
        bytes.resize(count);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(network_.Faults().Draw(256));
        break;
      }
      case FaultMode::Trickle:
        gap = (fault->value >= 0 ? fault->value : 100) * Micros{1000};
        break;
      case FaultMode::LateAnswer:
        late = (fault->value >= 0 ? fault->value : kDefaultLateMs) * Micros{1000};
        break;
      default:
        break;
    }
  }
  ex.answer = bytes;
  keep();
  // The answer starts after the processing time plus any late delay.
  if (!bytes.empty()) Send(std::move(bytes), at + timing_.processingUs + late, gap);
}

void SerialLine::Send(std::vector<std::uint8_t> bytes, Micros at, Micros gapUs) {
  // Answers queue behind earlier ones. At 1000 µs with 174 µs bytes, three bytes finish at 1174,
  // 1348 and 1522, and txFreeAt_ becomes 1522.
  Micros t = std::max(at, txFreeAt_);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    t += timing_.byteTimeUs + (i > 0 ? gapUs : 0);
    out_.push_back(TimedByte{t, bytes[i]});
  }
  txFreeAt_ = t;
}

std::optional<Micros> SerialLine::NextByteAt() const {
  if (out_.empty()) return std::nullopt;
  return out_.front().at;
}

void SerialLine::DropArrived(Micros now) {
  while (!out_.empty() && out_.front().at <= now) out_.pop_front();
}

}  // namespace norvane::sim
