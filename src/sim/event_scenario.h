#pragma once
// Events the simulated network logs by itself, so that the event page and
// norvane-cli have something real to follow: a repeating scenario of alarms,
// faults, arming and disarming, tamper, power, radio-link loss and
// restoration and configuration events, each written into the ring of the
// expander it happens at (and, for the other expanders, into the
// coordinator's ring as well, which collects the events of the whole network).
#include <cstdint>
#include <string>
#include <vector>

#include "sim/network.h"

namespace norvane::sim {

// One event to log: the first four record bytes; the unit adds its number
// and its clock's time.
struct LoggedEvent {
  int expander = 0;  // the unit's number
  std::uint8_t code = 0;
  std::uint8_t byte1 = 0;
  std::uint8_t byte2 = 0;
  std::uint8_t byte3 = 0;
  Micros atUs = 0;  // when (simulated time)
};

// Logs the event now in the unit's ring, and in the coordinator's when the
// unit is another expander; the unit's partition and device state follow it
// (ExpanderUnit::ApplyEvent). False when no unit of the network has that number.
bool LogNetworkEvent(Network& network, const LoggedEvent& event);

// Schedules one event for its time.
void ScheduleEvent(Network& network, const LoggedEvent& event);

// Runs the scenario: from startUs on, one event every periodUs, cycling
// through the steps over the programmed units of the network in turn.
void StartEventScenario(Network& network, Micros periodUs, Micros startUs = 0);

// The steps of the scenario for a unit (its detectors and child expanders
// decide addresses and branches); exposed for tests.
std::vector<LoggedEvent> ScenarioSteps(ExpanderUnit& unit, Network& network);

// "N:CODE:B1:B2:B3[@MS]" with numbers in decimal or 0x hex.
bool ParseLoggedEvent(const std::string& text, LoggedEvent& event);

}  // namespace norvane::sim
