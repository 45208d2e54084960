#pragma once
// The command line of norvane-sim, and building the network it asks for.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/event_scenario.h"
#include "sim/fault_injection.h"
#include "sim/network.h"
#include "sim/system_image.h"

namespace norvane::sim {

class PtyServer;

// An expander given on the command line: NUMBER:TREE[:MODELBYTE[:SYSTEMCODE]].
// With a system code it starts programmed into that system, otherwise clean.
struct ExpanderSpec {
  int number = 0;
  std::uint16_t treeAddress = 0;
  std::uint8_t modelByte = 0x53;
  bool clean = true;
  std::uint16_t systemCode = 0;
};

struct SimOptions {
  bool help = false;
  std::string systemFile;  // --system FILE.sts
  bool clean = false;      // --clean
  std::vector<ExpanderSpec> expanders;
  int line = -1;      // --line N: the expander plugged into the PC
  bool panel = true;  // --no-panel clears it
  std::string linkPath;
  std::string saveMemoryDir;
  bool paced = false;
  Micros processingUs = 500;
  NetworkTiming timing;
  std::vector<FaultRule> faults;
  std::uint64_t seed = 1;
  std::vector<RadioDevice> searchDevices;
  std::vector<int> offAir;
  long long eventsEveryMs = 0;            // --events-every MS: the event scenario (0 = off)
  long long linkDriftMs = 0;              // --link-drift MS: levels drift, one change every MS (0 = off)
  std::vector<LoggedEvent> loggedEvents;  // --event N:CODE:B1:B2:B3[@MS]
  // With --system: writes the memory of a programmed expander (the program's
  // own programming image when the caller supplies it).
  ProgrammedImageBuilder programmedImage;
};

std::string SimUsage();
// Parses the arguments (without the program name). False with a reason on bad input.
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string* error);
// "1.3.2.1.0" (digits d1..d5, each 0..3) or a number (decimal or 0x hex) up to 0x3FF.
bool ParseTreeAddress(const std::string& text, std::uint16_t& address);
std::string FormatTreeAddress(std::uint16_t address);

// Fills the network: the system file's expanders (or those of --expander, or
// one clean coordinator), the panel, the search devices, the faults.
bool BuildSimNetwork(const SimOptions& options, Network& network, std::string* error);

// Texts for the console (never the access codes).
std::string DescribeNetwork(Network& network);
std::string DescribeRun(Network& network, PtyServer& server);

}  // namespace norvane::sim
