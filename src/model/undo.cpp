/*
 * Records editor commands as byte differences of the SystemConfig record and replays them.
 * DiffRecords compares two records and groups the differing bytes into ranges, leaving out the
 * partition-use state bytes. UndoHistory copies the record in Begin, turns the difference into a
 * step in Commit, and moves steps between its undo deque and its redo vector. Undo and Redo write
 * a step's before or after bytes back, pass each changed byte through Marker to set the
 * programming marks and clear `saved`, then recompute partition use. Commit records only after
 * Begin; Undo, Redo, Abandon and Clear each end a pending snapshot.
 */
#include "model/undo.h"

#include <cstddef>
#include <cstring>

#include "model/system_model.h"

namespace norvane {
namespace {

constexpr std::size_t kExpandersAt = offsetof(SystemConfig, expanders);
constexpr std::size_t kExpandersEnd = kExpandersAt + sizeof(ExpanderConfig) * kExpanderCount;

template <typename T, std::size_t N>
constexpr bool Within(std::size_t at, const T (&)[N], std::size_t fieldAt) {
  // True when `at` falls inside the array's bytes starting at fieldAt; the array argument only
  // supplies the element size and count, so 16 two-byte entries at offset 100 cover offsets
  // 100..131.
  return at >= fieldAt && at < fieldAt + sizeof(T) * N;
}

// What changing one byte of the record asks of the programming marks.
struct Marker {
  SystemConfig& sys;

  // Numbers outside 0..kExpanderCount-1 and absent expanders are ignored, so a table entry
  // computed for an unused expander marks nothing.
  void Expander(int n) {
    if (n >= 0 && n < kExpanderCount && sys.expander(n).present()) sys.expander(n).setNotProgrammed(true);
  }
  void AllExpanders() {
    for (int n = 0; n < kExpanderCount; ++n) Expander(n);
  }
  // A changed slot always marks its expander when the expander is present, even when the slot
  // holds no device.
  void Slot(int n, int a) {
    if (!sys.expander(n).present()) return;
    DeviceSlot& slot = sys.slot(n, a);
    if (slot.present()) slot.setNotProgrammed(true);
    Expander(n);
  }

  // Maps a record offset to the expander or device whose programmed data it belongs to; `before`
  // and `after` matter only for the bypass bitmasks.
  void Byte(std::size_t at, std::uint8_t before, std::uint8_t after) {
    if (at >= kExpandersAt && at < kExpandersEnd) {
      const int n = static_cast<int>((at - kExpandersAt) / sizeof(ExpanderConfig));
      const std::size_t off = (at - kExpandersAt) % sizeof(ExpanderConfig);
      if (off < offsetof(ExpanderConfig, accessCode)) return;  // run-time handle
      if (off >= offsetof(ExpanderConfig, expanderFlags) && off < offsetof(ExpanderConfig, slots))
        return;  // the marks themselves
      if (off >= offsetof(ExpanderConfig, slots) && off < offsetof(ExpanderConfig, localPartitions)) {
        // Example: an offset one and a half slots into `slots` gives slot 1 of expander n.
        Slot(n, static_cast<int>((off - offsetof(ExpanderConfig, slots)) / sizeof(DeviceSlot)));
        return;
      }
      Expander(n);
      return;
    }
    const SystemConfig& s = sys;
    // Network-wide radio settings: every expander carries them.
    if ((at >= offsetof(SystemConfig, radioSettings) && at < offsetof(SystemConfig, coordinatorData)) ||
        (at >= offsetof(SystemConfig, systemCode) && at < offsetof(SystemConfig, reserved2)) ||
        (at >= offsetof(SystemConfig, systemOptions) && at < offsetof(SystemConfig, modelBytes))) {
      AllExpanders();
      return;
    }
    // Per-expander tables that go into the expander's memory.
    if (Within(at, s.relayTimeLimitOn, offsetof(SystemConfig, relayTimeLimitOn))) {
      // One byte per expander here; the tables below use 2, 16, 4 and 4 bytes per expander, so
      // byte 37 of autoRearmTime belongs to expander 2.
      Expander(static_cast<int>(at - offsetof(SystemConfig, relayTimeLimitOn)));
      return;
    }
    if (Within(at, s.autoRearmMask, offsetof(SystemConfig, autoRearmMask))) {
      Expander(static_cast<int>((at - offsetof(SystemConfig, autoRearmMask)) / 2));
      return;
    }
    if (Within(at, s.autoRearmTime, offsetof(SystemConfig, autoRearmTime))) {
      Expander(static_cast<int>((at - offsetof(SystemConfig, autoRearmTime)) / 16));
      return;
    }
    if (Within(at, s.relayLimit, offsetof(SystemConfig, relayLimit))) {
      Expander(static_cast<int>((at - offsetof(SystemConfig, relayLimit)) / 4));
      return;
    }
    if (Within(at, s.relayGroup, offsetof(SystemConfig, relayGroup))) {
      Expander(static_cast<int>((at - offsetof(SystemConfig, relayGroup)) / 4));
      return;
    }
    if (at == offsetof(SystemConfig, bypassForced) || at == offsetof(SystemConfig, bypassForced) + 1 ||
        at == offsetof(SystemConfig, bypassManual) || at == offsetof(SystemConfig, bypassManual) + 1) {
      // Each bypass word holds one bit per expander, and the byte's offset from bypassForced picks
      // bits 0..7 or 8..15. Only flipped bits mark: bypassForced+1 going from 0x01 to 0x05 flips
      // bit 2, which marks expander 10.
      const int base = ((at - offsetof(SystemConfig, bypassForced)) % 2) * 8;
      const unsigned changed = static_cast<unsigned>(before ^ after);
      for (int bit = 0; bit < 8; ++bit)
        if ((changed >> bit) & 1u) Expander(base + bit);
      return;
    }
    if (Within(at, s.deviceVariant, offsetof(SystemConfig, deviceVariant))) {
      // One byte per device slot, laid out expander after expander.
      const int entry = static_cast<int>(at - offsetof(SystemConfig, deviceVariant));
      Slot(entry / kSlotsPerExpander, entry % kSlotsPerExpander);
      return;
    }
    // System-wide settings the coordinator keeps.
    if (at == offsetof(SystemConfig, coordinatorRelayDuplicate) ||
        Within(at, s.coordinatorData, offsetof(SystemConfig, coordinatorData)) ||
        Within(at, s.globalDeviceExtra, offsetof(SystemConfig, globalDeviceExtra)) ||
        at == offsetof(SystemConfig, interferenceLevel) ||
        at == offsetof(SystemConfig, interferenceDuration) ||
        Within(at, s.lineAddressTable, offsetof(SystemConfig, lineAddressTable)) ||
        (at >= offsetof(SystemConfig, lineAddressOption) && at < offsetof(SystemConfig, comments)) ||
        Within(at, s.globalPartitionCodes, offsetof(SystemConfig, globalPartitionCodes)) ||
        Within(at, s.panelPartitionOfGlobal, offsetof(SystemConfig, panelPartitionOfGlobal)) ||
        Within(at, s.systemDevices, offsetof(SystemConfig, systemDevices)) ||
        Within(at, s.systemDeviceBlocks, offsetof(SystemConfig, systemDeviceBlocks))) {
      // Expander 0 is the coordinator.
      Expander(0);
      return;
    }
    // Everything else (texts, keys, state words read from the hardware, the
    // saved flag, reserved bytes) marks nothing.
  }
};

// The partition-use words are recomputed from the record and rewritten by the
// state poll: they are not the user's edits and never part of a step.
constexpr std::size_t kStateAt = offsetof(SystemConfig, globalPartitionUse);
constexpr std::size_t kStateEnd = offsetof(SystemConfig, globalDeviceExtra);
// Bytes in this span are skipped by DiffRecords, so undo never writes back a state the poll has
// since replaced.
constexpr bool IsStateByte(std::size_t at) { return at >= kStateAt && at < kStateEnd; }

// DiffRecords yields disjoint ranges, so their order does not change the result; `undo` selects
// the before bytes, otherwise the after bytes.
void Apply(SystemConfig& sys, const std::vector<ByteRange>& ranges, bool undo) {
  std::uint8_t* bytes = sys.bytes();
  for (const ByteRange& r : ranges) {
    const std::vector<std::uint8_t>& v = undo ? r.before : r.after;
    std::memcpy(bytes + r.offset, v.data(), v.size());
  }
}

}  // namespace

std::size_t UndoStep::Bytes() const {
  // An estimate of the memory a step holds: the contents of the name and the byte vectors plus the
  // struct sizes, without allocator overhead.
  std::size_t total = name.size() + sizeof(UndoStep);
  for (const ByteRange& r : ranges) total += r.before.size() + r.after.size() + sizeof(ByteRange);
  return total;
}

std::vector<ByteRange> DiffRecords(const SystemConfig& before, const SystemConfig& after,
                                   std::size_t joinGap) {
  std::vector<ByteRange> ranges;
  const std::uint8_t* b = before.bytes();
  const std::uint8_t* a = after.bytes();
  constexpr std::size_t kSize = sizeof(SystemConfig);
  constexpr std::size_t kChunk = 256;
  std::size_t start = 0;  // of the open run
  std::size_t end = 0;    // one past its last differing byte
  bool open = false;
  auto close = [&] {
    ByteRange r;
    r.offset = static_cast<std::uint32_t>(start);
    r.before.assign(b + start, b + end);
    r.after.assign(a + start, a + end);
    ranges.push_back(std::move(r));
    open = false;
  };
  // Equal 256-byte chunks are skipped with a single memcmp, so a small edit touches only a few
  // chunks byte by byte.
  for (std::size_t chunk = 0; chunk < kSize; chunk += kChunk) {
    const std::size_t len = std::min(kChunk, kSize - chunk);
    if (std::memcmp(b + chunk, a + chunk, len) == 0) continue;
    for (std::size_t i = chunk; i < chunk + len; ++i) {
      if (b[i] == a[i] || IsStateByte(i)) continue;
      // A run stays open across up to joinGap equal bytes. With joinGap 8, differences at 10 and
      // 19 give end 11 and a gap of 8, forming one range 10..19; a difference at 20 instead would
      // start a new range.
      if (open && i - end > joinGap) close();
      if (!open) {
        open = true;
        start = i;
      }
      end = i + 1;
    }
  }
  // The last run is still open when the loop ends.
  if (open) close();
  return ranges;
}

void MarkRestored(SystemConfig& sys, const std::vector<ByteRange>& ranges) {
  // Joined ranges carry unchanged bytes, so only bytes whose before and after differ reach Marker;
  // `saved` is cleared even when nothing is marked.
  Marker marker{sys};
  for (const ByteRange& r : ranges)
    for (std::size_t i = 0; i < r.before.size(); ++i)
      if (r.before[i] != r.after[i]) marker.Byte(r.offset + i, r.before[i], r.after[i]);
  sys.setSaved(false);
}

UndoHistory::UndoHistory(std::size_t maxSteps, std::size_t maxBytes)
    : maxSteps_(maxSteps), maxBytes_(maxBytes) {}
UndoHistory::~UndoHistory() = default;

void UndoHistory::Begin(const SystemConfig& sys) {
  // The snapshot is allocated on first use and then overwritten by each Begin.
  if (!snapshot_) snapshot_ = std::make_unique<SystemConfig>();
  std::memcpy(snapshot_->bytes(), sys.bytes(), sizeof(SystemConfig));
  pending_ = true;
}

bool UndoHistory::Commit(const SystemConfig& sys, const std::string& name) {
  // Without a preceding Begin, or after Abandon, nothing is recorded.
  if (!Pending()) return false;
  pending_ = false;
  UndoStep step;
  step.name = name;
  step.ranges = DiffRecords(*snapshot_, sys);
  // A command that changed nothing adds no step and keeps the redo list.
  if (step.ranges.empty()) return false;
  undo_.push_back(std::move(step));
  redo_.clear();
  Trim();
  return true;
}

// The snapshot stays allocated for the next Begin.
void UndoHistory::Abandon() { pending_ = false; }

std::string UndoHistory::UndoName() const { return undo_.empty() ? std::string() : undo_.back().name; }
std::string UndoHistory::RedoName() const { return redo_.empty() ? std::string() : redo_.back().name; }

bool UndoHistory::Undo(SystemConfig& sys) {
  if (undo_.empty()) return false;
  pending_ = false;
  // The step moves to the redo list once its before bytes are written back; Redo reverses this
  // move.
  UndoStep step = std::move(undo_.back());
  undo_.pop_back();
  Apply(sys, step.ranges, true);
  MarkRestored(sys, step.ranges);
  RecomputePartitionUse(sys);  // the use words follow the restored partitions and devices
  redo_.push_back(std::move(step));
  return true;
}

bool UndoHistory::Redo(SystemConfig& sys) {
  if (redo_.empty()) return false;
  pending_ = false;
  UndoStep step = std::move(redo_.back());
  redo_.pop_back();
  Apply(sys, step.ranges, false);
  MarkRestored(sys, step.ranges);
  RecomputePartitionUse(sys);  // the use words follow the restored partitions and devices
  undo_.push_back(std::move(step));
  return true;
}

// The snapshot buffer is kept; only the steps and the pending state go.
void UndoHistory::Clear() {
  undo_.clear();
  redo_.clear();
  pending_ = false;
}

std::size_t UndoHistory::Bytes() const {
  std::size_t total = 0;
  for (const UndoStep& s : undo_) total += s.Bytes();
  for (const UndoStep& s : redo_) total += s.Bytes();
  return total;
}

void UndoHistory::Trim() {
  // Oldest steps go first. The byte limit never removes the newest step, so a single step larger
  // than maxBytes_ is kept. Trim runs only after Commit has emptied the redo list, so Bytes counts
  // undo steps alone.
  while (!undo_.empty() && (undo_.size() > maxSteps_ || (undo_.size() > 1 && Bytes() > maxBytes_)))
    undo_.pop_front();
}

}  // namespace norvane
