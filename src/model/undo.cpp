#include "model/undo.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "model/system_model.h"
#include "model/unit_image.h"

namespace norvane {
namespace {

// The partition-use words are recomputed from the record and rewritten by the
// state poll: they are not the user's edits and never part of a step.
constexpr std::size_t kStateAt = offsetof(SystemConfig, globalPartitionUse);
constexpr std::size_t kStateEnd = offsetof(SystemConfig, globalDeviceExtra);
constexpr bool IsStateByte(std::size_t at) { return at >= kStateAt && at < kStateEnd; }

void Apply(SystemConfig& sys, const std::vector<ByteRange>& ranges, bool undo) {
  std::uint8_t* bytes = sys.bytes();
  for (const ByteRange& r : ranges) {
    const std::vector<std::uint8_t>& v = undo ? r.before : r.after;
    std::memcpy(bytes + r.offset, v.data(), v.size());
  }
}

}  // namespace

std::size_t UndoStep::Bytes() const {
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
  for (std::size_t chunk = 0; chunk < kSize; chunk += kChunk) {
    const std::size_t len = std::min(kChunk, kSize - chunk);
    if (std::memcmp(b + chunk, a + chunk, len) == 0) continue;
    for (std::size_t i = chunk; i < chunk + len; ++i) {
      if (b[i] == a[i] || IsStateByte(i)) continue;
      if (open && i - end > joinGap) close();
      if (!open) {
        open = true;
        start = i;
      }
      end = i + 1;
    }
  }
  if (open) close();
  return ranges;
}

void MarkRestored(const SystemConfig& before, SystemConfig& sys) {
  MarkImageChanges(before, sys);
  sys.setSaved(false);
}

UndoHistory::UndoHistory(std::size_t maxSteps, std::size_t maxBytes)
    : maxSteps_(maxSteps), maxBytes_(maxBytes) {}
UndoHistory::~UndoHistory() = default;

void UndoHistory::Begin(const SystemConfig& sys) {
  if (!snapshot_) snapshot_ = std::make_unique<SystemConfig>();
  std::memcpy(snapshot_->bytes(), sys.bytes(), sizeof(SystemConfig));
  pending_ = true;
}

bool UndoHistory::Commit(const SystemConfig& sys, const std::string& name) {
  if (!Pending()) return false;
  pending_ = false;
  UndoStep step;
  step.name = name;
  step.ranges = DiffRecords(*snapshot_, sys);
  if (step.ranges.empty()) return false;
  undo_.push_back(std::move(step));
  redo_.clear();
  Trim();
  return true;
}

void UndoHistory::Abandon() { pending_ = false; }

std::string UndoHistory::UndoName() const { return undo_.empty() ? std::string() : undo_.back().name; }
std::string UndoHistory::RedoName() const { return redo_.empty() ? std::string() : redo_.back().name; }

bool UndoHistory::Undo(SystemConfig& sys) {
  if (undo_.empty()) return false;
  pending_ = false;
  UndoStep step = std::move(undo_.back());
  undo_.pop_back();
  const auto before = std::make_unique<SystemConfig>(sys);
  Apply(sys, step.ranges, true);
  MarkRestored(*before, sys);
  RecomputePartitionUse(sys);  // the use words follow the restored partitions and devices
  redo_.push_back(std::move(step));
  return true;
}

bool UndoHistory::Redo(SystemConfig& sys) {
  if (redo_.empty()) return false;
  pending_ = false;
  UndoStep step = std::move(redo_.back());
  redo_.pop_back();
  const auto before = std::make_unique<SystemConfig>(sys);
  Apply(sys, step.ranges, false);
  MarkRestored(*before, sys);
  RecomputePartitionUse(sys);  // the use words follow the restored partitions and devices
  undo_.push_back(std::move(step));
  return true;
}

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
  while (!undo_.empty() && (undo_.size() > maxSteps_ || (undo_.size() > 1 && Bytes() > maxBytes_)))
    undo_.pop_front();
}

}  // namespace norvane
