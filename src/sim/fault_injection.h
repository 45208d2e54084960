#pragma once
// Named failure modes of the simulated line and radio network. A rule picks
// the frames (or remote requests) it applies to by address byte, command and
// position in the sequence, and fires with a probability drawn from a seeded
// generator, so a failing run can be repeated exactly.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::sim {

enum class FaultMode {
  // Serial line, per request frame:
  LostRequest,       // the unit never sees the frame
  LostAnswer,        // the unit executes the request, the answer is lost
  CorruptByte,       // one bit of one answer byte flipped (value: byte index, -1 = random)
  ShortAnswer,       // the answer loses its last bytes (value: how many, default 1)
  BusyStatus,        // the unit answers 0x60 alone without executing
  ChecksumStatus,    // the unit answers 0x10 alone without executing
  UnexpectedStatus,  // the unit answers a status byte alone (value, default 0xA0)
  BadEcho,           // the answer's first byte is the request's address byte
  Flood,             // the unit sends garbage instead of an answer (value: bytes, default 300)
  Trickle,           // the answer comes with pauses between bytes (value: pause in ms, default 100)
  NeverAnswers,      // the unit is mute (a LostRequest that matches every frame)
  LateAnswer,        // the unit executes the request but answers late (value: extra delay in ms,
                     // default 100); answers to later frames queue behind it, as from one UART
  // Radio network, per request taken from the coordinator's request buffer:
  RemoteNotTaken,       // the coordinator leaves the request in its buffer
  RemoteLost,           // the request or its answer is lost on the radio
  RemoteWrongExpander,  // the answer names another expander in byte 2
};

bool IsRemoteFault(FaultMode mode);
// "lost-answer", "corrupt", "busy", ... (the names of norvane-sim --fault).
std::string_view FaultModeName(FaultMode mode);
std::optional<FaultMode> FaultModeFromName(std::string_view name);

struct FaultRule {
  FaultMode mode = FaultMode::LostAnswer;
  int after = 0;             // let this many matching frames pass first
  int count = -1;            // then apply to this many (-1 = no limit)
  double probability = 1.0;  // chance for each frame in that window
  int address = -1;          // only frames with this address byte (-1 = any)
  int command = -1;          // only this command code, or remote request kind (-1 = any)
  int value = -1;            // the mode's parameter (see FaultMode), -1 = default

  // Counters, for reports and tests.
  int matched = 0;
  int applied = 0;
};

// Parses "MODE[:key=value,...]" with keys after, count, p, address, command,
// value (numbers may be hex with 0x), and ms (the value of a mode whose
// parameter is a time: late, trickle). Returns nullopt and an error text on bad input.
std::optional<FaultRule> ParseFaultRule(std::string_view text, std::string* error);

class FaultInjector {
 public:
  explicit FaultInjector(std::uint64_t seed = 1) : rng_(seed) {}

  void Seed(std::uint64_t seed) { rng_.seed(seed); }
  // Returns the index of the new rule.
  int Add(const FaultRule& rule);
  void Clear() { rules_.clear(); }
  const std::vector<FaultRule>& Rules() const { return rules_; }
  bool Empty() const { return rules_.empty(); }

  // The fault for one serial frame (the first rule that fires), or nullopt.
  std::optional<FaultRule> ForFrame(std::uint8_t address, std::uint8_t command);
  // The fault for one remote request taken by the coordinator.
  std::optional<FaultRule> ForRemote(std::uint8_t kind, std::uint8_t code);

  // A uniform value in [0, n) from the injector's generator.
  std::uint32_t Draw(std::uint32_t n);

 private:
  std::optional<FaultRule> Decide(bool remote, int address, int command);

  std::vector<FaultRule> rules_;
  std::mt19937_64 rng_;
};

}  // namespace norvane::sim
