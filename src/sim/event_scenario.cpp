/*
 * Logs simulated events into expander units, either at once, at a scheduled time, or as an endless
 * scenario driven by the network's scheduler. LogNetworkEvent finds the unit by number and has it
 * stamp a record with its own clock. The record goes into the unit's ring, the unit updates its
 * state from it, and the coordinator's ring gets a copy. StartEventScenario keeps a shared cursor
 * state that each scheduled step captures; every step schedules the next, walking each programmed
 * unit through its whole ScenarioSteps list before moving on. ParseLoggedEvent reads the text form
 * of one event.
 */
#include "sim/event_scenario.h"

#include <charconv>
#include <memory>

namespace norvane::sim {
namespace {

// Byte 1 bit 7 marks an event as occurred; a record without it is the restoration.
constexpr std::uint8_t kOccurred = 0x80;

// Accepts decimal or 0x hex only when the whole text is consumed and the value lies in 0..hi, e.g.
// "0x1F" with hi 255 gives 31. "0x" alone is parsed as decimal and fails, because parsing stops at
// the 'x'.
bool ParseByte(std::string_view s, long long& out, long long hi) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return ec == std::errc() && p == s.data() + s.size() && out >= 0 && out <= hi;
}

// The programmed units in the order they were added.
std::vector<ExpanderUnit*> ProgrammedUnits(Network& network) {
  // A unit counts as programmed when IsClean is false.
  std::vector<ExpanderUnit*> units;
  for (std::size_t i = 0; i < network.UnitCount(); ++i) {
    ExpanderUnit& u = network.Unit(i);
    if (!u.IsClean()) units.push_back(&u);
  }
  return units;
}

// Shared by the chain of scheduled steps: unitCursor picks the unit and stepCursor the step. Both
// are taken modulo the current counts, so units that are added or cleared between steps never
// index out of range.
struct ScenarioState {
  Network* network;
  Micros period;
  std::size_t unitCursor = 0;
  std::size_t stepCursor = 0;
};

void RunStep(const std::shared_ptr<ScenarioState>& s) {
  Network& net = *s->network;
  // The unit list is rebuilt on every step, so it follows units being programmed or cleared while
  // the scenario runs; with none programmed, a step logs nothing but still schedules the next.
  const std::vector<ExpanderUnit*> units = ProgrammedUnits(net);
  if (!units.empty()) {
    ExpanderUnit& unit = *units[s->unitCursor % units.size()];
    const std::vector<LoggedEvent> steps = ScenarioSteps(unit, net);
    // With the 17 steps, stepCursor 16 logs the last step, then becomes 17, and 17 % 17 == 0 moves
    // unitCursor on. stepCursor is never reset, so the modulo starts the next unit at step 0.
    LogNetworkEvent(net, steps[s->stepCursor % steps.size()]);
    // Every unit goes through the whole list before the next one takes over.
    if (++s->stepCursor % steps.size() == 0) ++s->unitCursor;
  }
  // The next step runs one period after the scheduler's current time; the lambda's copy of the
  // shared_ptr keeps the state alive while a step is pending.
  net.Sched().At(net.Sched().Now() + s->period, [s] { RunStep(s); });
}

}  // namespace

bool LogNetworkEvent(Network& network, const LoggedEvent& e) {
  // An unknown number returns false before anything is written.
  ExpanderUnit* unit = network.FindByNumber(e.expander);
  if (!unit) return false;
  // MakeEvent adds the unit's own number and current clock time in bytes 4..7.
  const EventRecord record = unit->MakeEvent(e.code, e.byte1, e.byte2, e.byte3);
  unit->AppendEvent(record);
  // The unit's partition and device state follow the event only after the record is in its ring.
  unit->ApplyEvent(record);
  ExpanderUnit* coordinator = network.Coordinator();
  // The coordinator gets a copy only when it is a different unit, so an event at the coordinator
  // is not logged twice in its ring.
  if (coordinator && coordinator != unit) coordinator->AppendEvent(record);
  return true;
}

void ScheduleEvent(Network& network, const LoggedEvent& event) {
  Network* net = &network;
  // The event is captured by value, so the caller's LoggedEvent need not outlive the call; the
  // network is captured by pointer and must outlive the scheduled task.
  network.Sched().At(event.atUs, [net, event] { LogNetworkEvent(*net, event); });
}

std::vector<LoggedEvent> ScenarioSteps(ExpanderUnit& unit, Network& network) {
  // The first detector in the unit's device table, else address 1 as a
  // motion detector; the first child expander's branch, else branch 1.
  int detector = 1;
  std::uint8_t type = 1;
  // Addresses 1..47 are scanned, and only types 1..3 qualify; the chosen type goes into byte 3 of
  // the detector events.
  for (int d = 1; d < 48; ++d) {
    if (unit.DevicePresent(d) && unit.DeviceType(d) >= 1 && unit.DeviceType(d) <= 3) {
      detector = d;
      type = unit.DeviceType(d);
      break;
    }
  }
  int branch = 1;
  const std::uint16_t own = unit.TreeAddress();
  // When several children qualify, the last one in unit order sets the branch.
  for (std::size_t i = 0; i < network.UnitCount(); ++i) {
    ExpanderUnit& u = network.Unit(i);
    if (&u == &unit || u.IsClean()) continue;
    const std::uint16_t a = u.TreeAddress();
    // The tree address holds five 2-bit digits, level 1 in bits 9..8 and level 5 in bits 1..0; a
    // zero digit means the level is unused.
    for (int level = 1; level <= 5; ++level) {
      const int shift = 2 * (5 - level);
      if (((own >> shift) & 3) == 0) {
        // own's first free level: u is a child when it agrees above it and has a digit here.
        const std::uint16_t mask = static_cast<std::uint16_t>(0x3FF << (shift + 2)) & 0x3FF;
        // Example: own 0x100 (level 1 digit 1) first has a zero digit at level 2, so shift is 6
        // and mask 0x300. A unit at 0x180 matches above, has digit 2 at level 2 and nothing below,
        // so branch becomes 2. A grandchild such as 0x181 is skipped because its low bits are not
        // zero.
        if ((a & mask) == (own & mask) && ((a >> shift) & 3) != 0 && (a & ((1 << shift) - 1)) == 0)
          branch = (a >> shift) & 3;
        break;
      }
    }
  }
  const int n = unit.Number();
  // The detector's partition as a mask of its bank (byte 1 bit 6 = partitions 9..16).
  const int partition = unit.DevicePresent(detector) ? unit.DevicePartition(detector) : 0;
  // Zero-based partitions 8..15 go to the high bank: partition 10 gives bank 0x40 and p = 1 << 2 =
  // 0x04, which ApplyEvent turns back into mask bit 10.
  const std::uint8_t bank = partition >= 8 ? 0x40 : 0x00;
  const std::uint8_t p = static_cast<std::uint8_t>(1u << (partition & 7));
  // The detector address and user 1 each share byte 1 with the bank bit; each occurring step ORs
  // in kOccurred, and the restorations leave it clear.
  const std::uint8_t a = static_cast<std::uint8_t>(bank | detector);
  const std::uint8_t user = static_cast<std::uint8_t>(bank | 1);
  // For a present detector, the alarm, radio, tamper and battery latches raised here stay set
  // until the reset step clears them in the detector's partition.
  return {
      {n, 0x00, static_cast<std::uint8_t>(kOccurred | user), p, 0x00},       // armed by user 1
      {n, 0x10, static_cast<std::uint8_t>(kOccurred | a), p, type},          // intrusion alarm
      {n, 0x10, a, p, type},                                                 // alarm restored
      {n, 0x00, user, p, 0x00},                                              // disarmed
      {n, 0x23, static_cast<std::uint8_t>(kOccurred | a), p, type},          // radio link lost
      {n, 0x23, a, p, type},                                                 // and back
      {n, 0x70, static_cast<std::uint8_t>(kOccurred | a), p, type},          // tamper: case opened
      {n, 0x70, a, p, type},                                                 // case closed
      {n, 0x33, kOccurred, 0x00, 0x00},                                      // mains lost
      {n, 0x33, 0x00, 0x00, 0x00},                                           // mains back
      {n, 0x35, static_cast<std::uint8_t>(kOccurred | branch), 0x00, 0x00},  // child expander lost
      {n, 0x35, static_cast<std::uint8_t>(branch), 0x00, 0x00},              // and back
      {n, 0x21, static_cast<std::uint8_t>(kOccurred | a), p, type},          // battery low
      {n, 0x21, a, p, type},                                                 // battery normal
      {n, 0x02, static_cast<std::uint8_t>(kOccurred | user), p, 0x00},       // reset by user 1
      {n, 0x41, kOccurred, static_cast<std::uint8_t>(n), 0x00},              // programmed from the PC
      {n, 0x50, kOccurred, 0x00, 0x00},                                      // expander switched on
  };
}

void StartEventScenario(Network& network, Micros periodUs, Micros startUs) {
  // A period of zero or less starts nothing.
  if (periodUs <= 0) return;
  auto state = std::make_shared<ScenarioState>();
  state->network = &network;
  state->period = periodUs;
  // The first step runs one period after startUs, not at startUs itself.
  network.Sched().At(startUs + periodUs, [state] { RunStep(state); });
}

bool ParseLoggedEvent(const std::string& text, LoggedEvent& e) {
  std::string body = text;
  long long v = 0;
  // The optional @ suffix is milliseconds of simulated time, at most 86,400,000, and is stored in
  // microseconds; without the suffix, atUs keeps the value it had.
  const std::size_t at = body.find('@');
  if (at != std::string::npos) {
    if (!ParseByte(std::string_view(body).substr(at + 1), v, 86'400'000)) return false;
    e.atUs = v * 1000;
    body.resize(at);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splitting on every colon keeps empty fields, so "1::2:3:4" yields five parts and then fails on
  // the empty one; exactly five fields are required.
  for (;;) {
    const std::size_t colon = body.find(':', start);
    parts.push_back(body.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 5) return false;
  // The expander number is limited to 0..15, the four bits a record holds for it. On any failure,
  // e may already be partly filled. Example: "3:0x10:0x85:4:1@1500" gives expander 3, code 0x10,
  // bytes 0x85, 4 and 1, and atUs 1,500,000.
  if (!ParseByte(parts[0], v, 15)) return false;
  e.expander = static_cast<int>(v);
  std::uint8_t* bytes[4] = {&e.code, &e.byte1, &e.byte2, &e.byte3};
  for (int i = 0; i < 4; ++i) {
    if (!ParseByte(parts[i + 1], v, 255)) return false;
    *bytes[i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

}  // namespace norvane::sim
