#pragma once
// Comparing the system in memory with what the expanders hold: each expander
// is read back, through the same reading as operation kind 10, into a scratch
// copy of the record, and the two are compared field by field in the
// installer's terms. The record itself is never touched.
//
// Only what reading back can recover is compared (see FieldsNotCompared).
// Access codes, user codes and link identifiers are never shown: their
// difference says only that they differ.
#include <memory>
#include <string>
#include <vector>

#include "model/ports.h"
#include "model/system_config.h"
#include "model/system_model.h"
#include "ops/operation.h"
#include "ops/read_back.h"

namespace norvane {

// One difference between the file and the network.
struct Difference {
  int expander = 0;
  int address = -1;     // device address 1..63; -1 for a field of the expander or the system
  std::string device;   // the device's name ("" for fields of the expander or the system)
  std::string field;    // what differs, in the installer's terms
  std::string file;     // the file's value
  std::string network;  // the network's value
};

// The text that stands for both sides of a code that must not be shown.
inline constexpr const char* kCodeDiffers = "отличается";

enum class CompareState {
  NotRead,      // not reached: an earlier reading failed or was cancelled
  Equal,        // read, no difference
  Differs,      // read, differences listed
  Failed,       // the reading failed or was cancelled
  Unreachable,  // the coordinator does not know it or it is not on link
  OtherSystem,  // the unit belongs to another system
  Clean,        // the unit is clean (never programmed)
  OtherNumber,  // the PC is connected to another expander of a system
};

struct ExpanderComparison {
  int expander = 0;
  CompareState state = CompareState::NotRead;
  OpResult result = kOpOk;     // the reading's operation result
  bool remote = false;         // read through the coordinator
  std::uint16_t unitCode = 0;  // the unit's system code (OtherSystem)
  std::vector<Difference> differences;
};

struct CompareReport {
  bool started = false;  // false when another operation was running
  std::vector<ExpanderComparison> expanders;
  // The network's side: the scratch record after the readings ("Считать в
  // файл" takes it over). Null when the compare did not start.
  std::unique_ptr<SystemConfig> network;

  // Every expander asked for was read.
  bool Complete() const;
  // Complete and without a difference. Never true after a failed reading.
  bool Equal() const;
  std::vector<Difference> AllDifferences() const;
  // Expanders that were read and differ.
  std::vector<int> DifferingExpanders() const;
};

struct CompareRequest {
  int expander = -1;  // 0..15, or -1 for the whole network: the coordinator, then every expander of the file
  // For expanders the coordinator no longer knows (see ReadExpanderBack).
  RandomSource* random = nullptr;
  NewSystemOptions newSystemOptions;
};

// Reads and compares. Holds the link and OperationInProgress for its whole
// run, as an operation does; stops at the first reading that fails or is
// cancelled. Messages of the link and of the checks go to the link's port;
// the question about a unit of another system is not asked.
CompareReport CompareWithNetwork(const SystemConfig& file, const CompareRequest& request,
                                 OperationContext& context);

// The differences of expander n between `file` and `network`, where
// `network` holds what DecodeExpanderMemory made of n's memory with `facts`.
std::vector<Difference> DiffExpander(const SystemConfig& file, const SystemConfig& network, int n,
                                     const ReadBackFacts& facts);

// What reading back cannot recover, so compare does not look at it.
const std::vector<std::string>& FieldsNotCompared();

// The state as a short text ("совпадает", "отличается", ...).
std::string CompareStateText(const ExpanderComparison& c);

// "Считать в файл": the record takes the network's side of the compared
// expanders, as reading them back would have made it.
void TakeNetworkSide(SystemConfig& live, const CompareReport& report);

// The differences as plain lines, and as the JSON list of objects with
// "expander", "address" (absent for fields of the expander or the system),
// "field", "file" and "network".
std::string DifferencesText(const CompareReport& report);
std::string DifferencesJson(const CompareReport& report);

}  // namespace norvane
