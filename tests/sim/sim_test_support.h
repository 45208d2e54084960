#pragma once
// A tiny PC side for the simulator tests: it frames requests and reads
// answers on its own (independently of the link layer), over the in-process
// transport on a virtual clock.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/memory_map.h"
#include "sim/network.h"
#include "sim/serial_line.h"
#include "sim/sim_transport.h"
#include "sim/virtual_clock.h"

namespace norvane::sim::test {

using Bytes = std::vector<std::uint8_t>;

inline std::uint8_t XorOf(const Bytes& b, std::size_t n) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x ^= b[i];
  return x;
}

// Sends one request and reads one answer frame; returns the answer payload
// (status first) when a well-formed answer came back.
inline std::optional<Bytes> Exchange(ByteTransport& line, std::uint8_t address, const Bytes& payload,
                                     int totalMs = 200) {
  line.Purge();
  const Bytes frame = BuildRequestFrame(address, payload);
  line.Write(frame.data(), frame.size());
  Bytes head(2);
  if (line.Read(head.data(), 2, 80, totalMs) != 2) return std::nullopt;
  if (head[0] != EchoOf(address) || head[1] > 0x40) return std::nullopt;
  Bytes rest(head[1] + 2u);
  if (line.Read(rest.data(), rest.size(), 80, totalMs) != rest.size()) return std::nullopt;
  Bytes whole = head;
  whole.insert(whole.end(), rest.begin(), rest.end());
  if (XorOf(whole, whole.size() - 1) != whole.back()) return std::nullopt;
  return Bytes(whole.begin() + 2, whole.end() - 1);
}

// Reads everything the line delivers within totalMs (no framing).
inline Bytes Drain(ByteTransport& line, int intervalMs = 50, int totalMs = 1000) {
  Bytes all(4096);
  const std::size_t n = line.Read(all.data(), all.size(), intervalMs, totalMs);
  all.resize(n);
  return all;
}

inline Bytes ReadRamRequest(std::uint16_t a, int n) {
  return {kReadRam, static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a),
          static_cast<std::uint8_t>(n)};
}
inline Bytes ReadRomRequest(std::uint16_t a, int n) {
  return {kReadRom, static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a),
          static_cast<std::uint8_t>(n)};
}
inline Bytes WriteRequest(Command c, std::uint16_t a, const Bytes& data) {
  Bytes p(3 + data.size());
  p[0] = c;
  p[1] = static_cast<std::uint8_t>(a >> 8);
  p[2] = static_cast<std::uint8_t>(a);
  std::copy(data.begin(), data.end(), p.begin() + 3);
  return p;
}
inline Bytes LoginRequest(const AccessCode& code) { return {kLogin, code[0], code[1], code[2], code[3]}; }
inline Bytes LoginChangeRequest(const AccessCode& code, const AccessCode& next) {
  return {kLogin, code[0], code[1], code[2], code[3], next[0], next[1], next[2], next[3]};
}

// A network on a virtual clock with the in-process transport open.
struct SimBench {
  explicit SimBench(NetworkTiming timing = {}) : net(timing), line(net, clock) {}

  ExpanderUnit& Add(const ExpanderSetup& setup) { return net.AddExpander(setup); }
  void Open() { ASSERT_EQ(line.Open().result, OpenResult::Ok); }

  std::optional<Bytes> Ask(const Bytes& payload, std::uint8_t address = kExpanderAddress) {
    return Exchange(line, address, payload);
  }
  // The status byte of the answer, or -1 when none came.
  int StatusOf(const Bytes& payload, std::uint8_t address = kExpanderAddress) {
    auto a = Ask(payload, address);
    return a && !a->empty() ? (*a)[0] : -1;
  }
  void Login(const AccessCode& code = FactoryAccessCode()) {
    ASSERT_EQ(StatusOf(LoginRequest(code)), kStatusOk);
  }
  void Sleep(int ms) { line.Sleep(ms); }

  // Writes a remote request into the coordinator's buffer, waits until it is
  // taken, then polls the answer buffer until `accept` holds (6 s at most).
  template <typename Accept>
  std::optional<std::array<std::uint8_t, 16>> Remote(const std::array<std::uint8_t, 16>& request,
                                                     Accept accept) {
    Bytes data(request.begin(), request.end());
    if (StatusOf(WriteRequest(kWriteRam, kRamRequestBuffer, data)) != kStatusOk) return std::nullopt;
    bool taken = false;
    for (int i = 0; i < 50 && !taken; ++i) {
      auto a = Ask(ReadRamRequest(kRamRequestBuffer, 1));
      taken = a && a->size() == 2 && (*a)[1] == 0;
      if (!taken) Sleep(10);
    }
    if (!taken) return std::nullopt;
    for (int i = 0; i < 600; ++i) {
      auto a = Ask(ReadRamRequest(kRamAnswerBuffer, 16));
      if (a && a->size() == 17) {
        std::array<std::uint8_t, 16> answer;
        std::copy(a->begin() + 1, a->end(), answer.begin());
        if (answer[0] != 0 && accept(answer)) return answer;
      }
      Sleep(10);
    }
    return std::nullopt;
  }

  VirtualClock clock;
  Network net;
  SimTransport line;
};

}  // namespace norvane::sim::test
