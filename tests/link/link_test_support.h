#pragma once
// In-process doubles for the link tests: a virtual clock, a byte line that
// answers request frames with prescribed bytes in virtual time, a progress host
// on the same clock, and a small expander that answers the command set.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/commands.h"
#include "link/frame.h"
#include "link/link_log.h"
#include "link/serial_link.h"
#include "link/transport.h"
#include "model/ports.h"
#include "model/scripted_ports.h"

namespace norvane::test {

using Bytes = std::vector<std::uint8_t>;

class VirtualClock : public Clock {
 public:
  std::int64_t NowMs() override { return now; }
  void SleepMs(std::int64_t ms) override { now += std::max<std::int64_t>(ms, 0); }
  std::int64_t now = 0;
};

// An answer frame for a request to address 0xDA: echo, m, payload, checksum.
inline Bytes AnswerFrame(const Bytes& payload, std::uint8_t echo = 0xAD) {
  Bytes f;
  f.reserve(payload.size() + 3);
  f.push_back(echo);
  f.push_back(static_cast<std::uint8_t>(payload.size() - 1));
  for (std::uint8_t b : payload) f.push_back(b);
  f.push_back(FrameChecksum(f.data(), f.size()));
  return f;
}

// The payload of a request frame.
inline Bytes RequestPayload(const Bytes& frame) {
  if (frame.size() < 3) return {};
  return Bytes(frame.begin() + 2, frame.end() - 1);
}

struct Reply {
  Bytes bytes;
  int delayMs = 2;  // until the first byte
  int gapMs = 0;    // between bytes
};

// The far end of a serial line in virtual time. Every written frame is passed
// to `respond`; its reply bytes arrive on the line at their times. Reads follow
// the serial driver's rules: total time-out from the call, interval time-out
// between bytes.
class ScriptedTransport : public ByteTransport {
 public:
  explicit ScriptedTransport(VirtualClock& clock) : clock_(clock) {}

  std::function<std::optional<Reply>(const Bytes& frame)> respond;
  std::vector<Bytes> written;
  std::vector<int> sleeps;
  OpenStatus openStatus;
  std::string name = "COM1";
  int opens = 0;
  int closes = 0;
  int purges = 0;
  int writeCostMs = 1;  // time a frame takes on the line

  OpenStatus Open() override {
    ++opens;
    if (openStatus.result == OpenResult::Ok) open_ = true;
    return openStatus;
  }
  void Close() override {
    if (open_) ++closes;
    open_ = false;
  }
  bool IsOpen() const override { return open_; }
  void Purge() override {
    ++purges;
    while (!line_.empty() && line_.front().first <= clock_.now) line_.pop_front();
  }
  bool Write(const std::uint8_t* data, std::size_t n) override {
    if (!open_) return false;
    written.emplace_back(data, data + n);
    clock_.now += writeCostMs;
    if (respond) {
      if (std::optional<Reply> r = respond(written.back())) Schedule(*r);
    }
    return true;
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t n, int intervalMs, int totalMs) override {
    if (!open_) return 0;
    const std::int64_t deadline = clock_.now + totalMs;
    std::int64_t last = 0;
    std::size_t got = 0;
    while (got < n) {
      const std::int64_t limit = got == 0 ? deadline : std::min(deadline, last + intervalMs);
      if (line_.empty() || line_.front().first > limit) {
        clock_.now = std::max(clock_.now, limit);
        break;
      }
      clock_.now = std::max(clock_.now, line_.front().first);
      last = clock_.now;
      buffer[got++] = line_.front().second;
      line_.pop_front();
    }
    ++reads;
    return got;
  }
  void Sleep(int ms) override {
    sleeps.push_back(ms);
    clock_.now += ms;
  }
  std::string PortName() const override { return name; }

  // Bytes that arrive at the given time without a request (noise, a late answer).
  void Inject(const Bytes& bytes, std::int64_t atMs, int gapMs = 0) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      Insert(atMs + static_cast<std::int64_t>(i) * gapMs, bytes[i]);
  }
  std::size_t Pending() const { return line_.size(); }
  int reads = 0;

 private:
  void Schedule(const Reply& r) {
    for (std::size_t i = 0; i < r.bytes.size(); ++i)
      Insert(clock_.now + r.delayMs + static_cast<std::int64_t>(i) * r.gapMs, r.bytes[i]);
  }
  void Insert(std::int64_t at, std::uint8_t b) {
    auto it = std::upper_bound(line_.begin(), line_.end(), at,
                               [](std::int64_t t, const auto& e) { return t < e.first; });
    line_.insert(it, {at, b});
  }

  VirtualClock& clock_;
  bool open_ = false;
  std::deque<std::pair<std::int64_t, std::uint8_t>> line_;
};

class ScriptedHost : public ProgressHost {
 public:
  explicit ScriptedHost(VirtualClock& clock) : clock_(clock) {}
  void SetText1(const std::string& t) override { text1.push_back(t); }
  void SetText2(const std::string& t) override { text2.push_back(t); }
  void SetRange(int, int) override {}
  void SetPos(int p) override { positions.push_back(p); }
  void Pump() override { ++pumps; }
  bool Cancelled() override { return cancelWhen && cancelWhen(); }
  void Sleep(int ms) override {
    sleeps.push_back(ms);
    clock_.now += ms;
  }

  std::function<bool()> cancelWhen;
  std::vector<std::string> text1;
  std::vector<std::string> text2;
  std::vector<int> positions;
  std::vector<int> sleeps;
  int pumps = 0;

 private:
  VirtualClock& clock_;
};

class RecordingLog : public LinkLogSink {
 public:
  void Log(LogLevel level, std::string_view line) override { lines.push_back({level, std::string(line)}); }
  std::vector<std::pair<LogLevel, std::string>> lines;
};

// A connected expander as far as the command set goes: RAM and ROM images,
// access code and login state, the login pause, status overrides.
class FakeExpander {
 public:
  FakeExpander() {
    ram.fill(0);
    rom.fill(0xFF);
    code = FactoryAccessCode();
    ram[0x4C] = 0x53;
  }

  std::array<std::uint8_t, 0x1000> ram{};
  std::array<std::uint8_t, 0x10000> rom{};
  AccessCode code{};
  bool loggedIn = false;
  bool silent = false;
  std::int64_t refusedAt = -1'000'000;
  std::vector<Bytes> requests;  // payloads received
  std::vector<Bytes> logins;
  std::vector<Bytes> events;
  int endProgramming = 0;
  // When set, answers the payload instead of the normal behaviour.
  std::function<std::optional<Bytes>(const Bytes& payload)> override;
  // Called after a RAM write (e.g. a coordinator taking a remote request).
  std::function<void(std::uint16_t address, int count)> onRamWrite;

  void SetIdentity(std::uint16_t systemCode, int number) {
    rom[0x6000] = static_cast<std::uint8_t>(systemCode >> 8);
    rom[0x6001] = static_cast<std::uint8_t>(systemCode);
    rom[0x6006] = static_cast<std::uint8_t>(number);
  }

  // Wires the expander to the line.
  void Attach(ScriptedTransport& line, VirtualClock& clock) {
    clock_ = &clock;
    line.respond = [this](const Bytes& frame) -> std::optional<Reply> {
      if (silent || frame.size() < 4 || frame[0] != kExpanderAddress) return std::nullopt;
      const Bytes payload = RequestPayload(frame);
      requests.push_back(payload);
      if (override) {
        if (std::optional<Bytes> a = override(payload)) return Reply{AnswerFrame(*a)};
      }
      return Reply{AnswerFrame(Handle(payload))};
    };
  }

  Bytes Handle(const Bytes& p) {
    const std::uint8_t cmd = p[0];
    if (cmd == 0x07) {
      logins.push_back(p);
      if (clock_->now - refusedAt < 8000) return {0x20};
      AccessCode sent;
      std::copy(p.begin() + 1, p.begin() + 5, sent.begin());
      if (sent != code) {
        refusedAt = clock_->now;
        loggedIn = false;
        return {0x40};
      }
      loggedIn = true;
      if (p.size() == 9) std::copy(p.begin() + 5, p.begin() + 9, code.begin());
      return {0x80};
    }
    if (cmd <= 0x03 && p.size() >= 4) {
      const std::uint16_t address = static_cast<std::uint16_t>((p[1] << 8) | p[2]);
      if (cmd <= 0x01) {
        if (!loggedIn) return {0x40};  // reads before a login get the status alone
        Bytes a{0x80};
        for (int i = 0; i < p[3]; ++i)
          a.push_back(cmd == 0x00 ? ram[(address + i) & 0xFFF] : rom[(address + i) & 0xFFFF]);
        return a;
      }
      if (!loggedIn) return {0x40};
      const int count = static_cast<int>(p.size()) - 3;
      for (int i = 0; i < count; ++i) {
        if (cmd == 0x02)
          ram[(address + i) & 0xFFF] = p[3 + i];
        else
          rom[(address + i) & 0xFFFF] = p[3 + i];
      }
      if (cmd == 0x02 && onRamWrite) onRamWrite(address, count);
      return {0x80};
    }
    if (!loggedIn) return {0x40};
    if (cmd == 0x06) ++endProgramming;
    if (cmd == 0x09) events.push_back(p);
    return {0x80};
  }

 private:
  VirtualClock* clock_ = nullptr;
};

// Everything a link test needs, wired together.
struct LinkRig {
  VirtualClock clock;
  ScriptedTransport line{clock};
  ScriptedMessagePort messages;
  ScriptedHost host{clock};
  CSerialLink link{line, messages, clock};
};

}  // namespace norvane::test
