#pragma once
// The working copy of a property sheet and its commit.
//
// A sheet opens an EditSession on the live record: a copy the pages edit and
// the state before editing, both on the heap. Cancel drops the session. OK
// validates first (the sheet's rules in model/sheet_rules.h), then calls the
// sheet's commit, which copies back only the regions that sheet edits and
// that differ from the state before editing, sets the programming marks each
// differing region asks for and clears `saved`. The regions never include the
// words the monitoring thread writes (`partitionUse`, `globalPartitionUse`,
// the expanders' `treeItem`), so a commit never overwrites what the poll
// wrote while the sheet was open, and a sheet closed without changes marks
// nothing. With an UndoHistory, a commit that changed anything is one undo step.
//
// The regions of each sheet are data (ExpanderSheetRegions, DeviceSheetRegions,
// SystemSheetRegions), tested as tables.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/fields.h"
#include "model/system_config.h"

namespace norvane {

class UndoHistory;

// Whom a differing region's mark applies to.
enum class MarkTarget : std::uint8_t {
  Expander,  // expander n of the commit: notProgrammed
  Device,    // slot (n, a): notProgrammed; RadioReprogram also radioPending
  Network,   // all 16 expanders; RadioReprogram also every slot of every expander
};

// A run of the record that a sheet edits. `mask` (regions of 1, 2 or 4 bytes
// only) limits the comparison and the copy to those bits of the
// little-endian word; 0 means every byte of the run.
struct Region {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  Mark mark = Mark::Reprogram;
  MarkTarget target = MarkTarget::Expander;
  std::uint32_t mask = 0;
};

struct CommitResult {
  bool changed = false;    // some region differed and was copied back
  bool reprogram = false;  // a programming mark was set
};

class EditSession {
 public:
  explicit EditSession(const SystemConfig& live);
  ~EditSession();
  EditSession(const EditSession&) = delete;
  EditSession& operator=(const EditSession&) = delete;

  SystemConfig& copy() { return *copy_; }
  const SystemConfig& copy() const { return *copy_; }
  const SystemConfig& before() const { return *before_; }

  // True when the region differs between the copy and the state before editing.
  bool Differs(const Region& region) const;

  // Copies the differing regions into `live`, marks (expander n, slot a) as
  // the regions say and clears `saved`. `finish` runs on the live record after
  // the marks and before the undo step is taken (rules that reach beyond the
  // regions, such as the copies of a global device). Nothing happens when no
  // region differs.
  CommitResult Commit(SystemConfig& live, std::span<const Region> regions, int n, int a = 0,
                      UndoHistory* history = nullptr, const std::string& stepName = {},
                      const std::function<void(SystemConfig&)>& finish = {});

 private:
  std::unique_ptr<SystemConfig> copy_;
  std::unique_ptr<SystemConfig> before_;
};

// --- The regions of each sheet ---------------------------------------------------

// The expander sheet of expander n: the expander's record after its run-time
// handle (codes, codeChangePending, partitions, relays, users, descriptor), the
// relay and re-arming tables of all expanders, bit n of the bypass words; on
// the coordinator also `coordinatorRelayDuplicate` and keypad control of global
// partitions; the expander's partition and user names (save only).
std::vector<Region> ExpanderSheetRegions(int n);

// The device sheet of slot a of expander n: the 16-byte slot, its radio bytes
// +12..+14 (radio reprogramming) and, for a control or actuator type, its
// parameter block (30 bytes for type 14).
std::vector<Region> DeviceSheetRegions(const SystemConfig& sys, int n, int a);

// The system sheet: radio channel, code high byte and increased range mark the
// whole network with radio reprogramming; the interference criterion all
// expanders; the band, the signal-line settings and the external-panel tables
// the coordinator.
std::vector<Region> SystemSheetRegions();

// The sheet of the system device in slot s: its parameter blocks and its 512
// text bytes. Only the file changes (`saved`); nothing is marked for programming.
std::vector<Region> SystemDeviceSheetRegions(const SystemConfig& sys, int s);

// The sheets' commits (regions, marks, undo step, and what follows a commit:
// the partition-use word 0 and, for a global device of the coordinator, its
// copies on the other expanders).
inline constexpr const char* kStepExpanderSheet = "Свойства расширителя";
inline constexpr const char* kStepDeviceSheet = "Свойства устройства";
inline constexpr const char* kStepSystemSheet = "Свойства системы";
CommitResult CommitExpanderSheet(EditSession& session, SystemConfig& live, int n, UndoHistory* history);
CommitResult CommitDeviceSheet(EditSession& session, SystemConfig& live, int n, int a, UndoHistory* history);
CommitResult CommitSystemSheet(EditSession& session, SystemConfig& live, UndoHistory* history);
CommitResult CommitSystemDeviceSheet(EditSession& session, SystemConfig& live, int s, UndoHistory* history);

// Copies the coordinator's global device at address a (48..63) into every
// other expander (parameter index 31, no radio search) and marks those
// expanders not programmed.
void RecopyGlobalDevice(SystemConfig& sys, int a);

}  // namespace norvane
