/*
 * Turns fault-rule text into FaultRule values and decides, for each serial frame or remote
 * request, which rule fires. Mode names map both ways through one table. ParseFaultRule splits
 * "MODE:key=value,..." and checks each key's range. FaultInjector keeps its rules in the order
 * they were added, and Decide walks all of them for every frame. Random draws come from the seeded
 * generator, so the same seed and the same sequence of calls give the same faults.
 */
#include "sim/fault_injection.h"

#include <charconv>
#include <cstdlib>

namespace norvane::sim {
namespace {

struct NamedMode {
  FaultMode mode;
  std::string_view name;
};
// Both name lookups search this table, so a mode missing from it prints as "?" and cannot be
// parsed.
constexpr NamedMode kNames[] = {
    {FaultMode::LostRequest, "lost-request"},
    {FaultMode::LostAnswer, "lost-answer"},
    {FaultMode::CorruptByte, "corrupt"},
    {FaultMode::ShortAnswer, "short"},
    {FaultMode::BusyStatus, "busy"},
    {FaultMode::ChecksumStatus, "checksum-status"},
    {FaultMode::UnexpectedStatus, "unexpected-status"},
    {FaultMode::BadEcho, "bad-echo"},
    {FaultMode::Flood, "flood"},
    {FaultMode::Trickle, "trickle"},
    {FaultMode::NeverAnswers, "never-answers"},
    {FaultMode::LateAnswer, "late"},
    {FaultMode::RemoteNotTaken, "remote-not-taken"},
    {FaultMode::RemoteLost, "remote-lost"},
    {FaultMode::RemoteWrongExpander, "remote-wrong-expander"},
};

// An optional '-' and a 0x/0X prefix are accepted, so "-0x10" gives -16. A bare "0x" has size 2,
// stays base 10 and fails at 'x'. Trailing text is rejected, and so is any value above 1e9, which
// keeps the int casts in ParseFaultRule in range.
std::optional<long long> ParseInteger(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  if (v > 1'000'000'000) return std::nullopt;
  return negative ? -v : v;
}

// The text is copied to get the terminating null strtod needs. All of it must be consumed, and NaN
// fails the range test. For example, "0.25" is accepted and "1.5" is not.
std::optional<double> ParseProbability(std::string_view s) {
  std::string text(s);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !(v >= 0.0 && v <= 1.0)) return std::nullopt;
  return v;
}

}  // namespace

bool IsRemoteFault(FaultMode mode) {
  return mode == FaultMode::RemoteNotTaken || mode == FaultMode::RemoteLost ||
         mode == FaultMode::RemoteWrongExpander;
}

std::string_view FaultModeName(FaultMode mode) {
  for (const auto& n : kNames)
    if (n.mode == mode) return n.name;
  return "?";
}

std::optional<FaultMode> FaultModeFromName(std::string_view name) {
  for (const auto& n : kNames)
    if (n.name == name) return n.mode;
  return std::nullopt;
}

// Example: "late:ms=250,after=3" gives LateAnswer with value 250 and after 3, while "busy" alone
// keeps every default. A key whose range check fails falls through to the "bad fault option"
// error.
std::optional<FaultRule> ParseFaultRule(std::string_view text, std::string* error) {
  // The error text is stored only when the caller passed a pointer.
  auto fail = [&](std::string why) -> std::optional<FaultRule> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const auto mode = FaultModeFromName(name);
  if (!mode) return fail("unknown fault mode \"" + std::string(name) + "\"");
  FaultRule rule;
  rule.mode = *mode;
  if (colon == std::string_view::npos) return rule;
  std::string_view rest = text.substr(colon + 1);
  if (rest.empty()) return fail("fault options after \":\" are missing");
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) return fail("fault option \"" + std::string(item) + "\" lacks =VALUE");
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
    if (key == "p") {
      const auto p = ParseProbability(value);
      if (!p) return fail("fault probability must be a number from 0 to 1");
      rule.probability = *p;
      continue;
    }
    const auto v = ParseInteger(value);
    if (!v) return fail("fault option " + std::string(key) + " needs a whole number");
    // The accepted ranges are after >= 0, count >= -1, and address and command from -1 to 255.
    // Both value and ms write rule.value, so the later item wins.
    if (key == "after" && *v >= 0) {
      rule.after = static_cast<int>(*v);
    } else if (key == "count" && *v >= -1) {
      rule.count = static_cast<int>(*v);
    } else if (key == "address" && *v >= -1 && *v <= 255) {
      rule.address = static_cast<int>(*v);
    } else if (key == "command" && *v >= -1 && *v <= 255) {
      rule.command = static_cast<int>(*v);
    } else if (key == "value") {
      rule.value = static_cast<int>(*v);
    } else if (key == "ms" && *v >= 0 &&
               (rule.mode == FaultMode::LateAnswer || rule.mode == FaultMode::Trickle)) {
      rule.value = static_cast<int>(*v);
    } else {
      return fail("bad fault option \"" + std::string(item) + "\"");
    }
  }
  return rule;
}

// The counters are reset so that a rule copied from Rules() starts fresh.
int FaultInjector::Add(const FaultRule& rule) {
  rules_.push_back(rule);
  rules_.back().matched = 0;
  rules_.back().applied = 0;
  return static_cast<int>(rules_.size()) - 1;
}

std::optional<FaultRule> FaultInjector::ForFrame(std::uint8_t address, std::uint8_t command) {
  return Decide(false, address, command);
}

// The address is -1, but Decide skips the address filter for remote requests anyway.
std::optional<FaultRule> FaultInjector::ForRemote(std::uint8_t kind, std::uint8_t code) {
  (void)code;
  return Decide(true, -1, kind);
}

// A rule's position is taken before its window checks. Rules after a chosen one still count the
// match but draw nothing. Example with after=2,count=1: matching frames 0 and 1 pass, frame 2
// fires, and frames from 3 on are skipped.
std::optional<FaultRule> FaultInjector::Decide(bool remote, int address, int command) {
  std::optional<FaultRule> chosen;
  for (FaultRule& rule : rules_) {
    if (IsRemoteFault(rule.mode) != remote) continue;
    if (!remote && rule.address >= 0 && rule.address != address) continue;
    if (rule.command >= 0 && rule.command != command) continue;
    const int position = rule.matched++;
    if (chosen) continue;  // counted, but only the first firing rule applies
    if (position < rule.after) continue;
    if (rule.count >= 0 && rule.applied >= rule.count) continue;
    // Only rules below 1.0 consume a random value, so adding such a rule shifts the draws of every
    // later decision.
    if (rule.probability < 1.0) {
      const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
      if (u >= rule.probability) continue;
    }
    ++rule.applied;
    chosen = rule;
  }
  return chosen;
}

// When n is 0 this returns 0 without touching the generator.
std::uint32_t FaultInjector::Draw(std::uint32_t n) {
  if (n == 0) return 0;
  return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_);
}

}  // namespace norvane::sim
