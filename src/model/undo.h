#pragma once
// The undo history of the editor. A step keeps only the byte ranges of the
// record that the command changed (before and after), never a copy of the
// whole record, so hours of editing stay small.
//
// Use: Begin(sys) takes a snapshot before a command; Commit(sys, name) turns
// the difference into a step (nothing when nothing changed); Abandon() drops
// the snapshot. Undo and Redo apply a step's ranges and then mark what they
// restored as the programming marks require: an expander whose programmed
// bytes changed and a present device whose slot changed become not
// programmed, and `saved` is cleared. Clear() ends the history: after an
// operation on the hardware, opening a file or a new system the record
// reflects the hardware, which undo cannot change back.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "model/system_config.h"

namespace norvane {

// One changed run of bytes.
struct ByteRange {
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
};

struct UndoStep {
  std::string name;
  std::vector<ByteRange> ranges;
  std::size_t Bytes() const;
};

// The ranges in which two records differ; runs closer than `joinGap` bytes are
// joined into one range.
std::vector<ByteRange> DiffRecords(const SystemConfig& before, const SystemConfig& after,
                                   std::size_t joinGap = 8);

class UndoHistory {
 public:
  // The history keeps at most this many steps and about this many bytes; the
  // oldest steps go first.
  explicit UndoHistory(std::size_t maxSteps = 200, std::size_t maxBytes = 8u << 20);
  ~UndoHistory();
  UndoHistory(const UndoHistory&) = delete;
  UndoHistory& operator=(const UndoHistory&) = delete;

  void Begin(const SystemConfig& sys);
  // Records the difference from the snapshot as a step; true when one was
  // recorded. A new step drops everything that could be redone.
  bool Commit(const SystemConfig& sys, const std::string& name);
  void Abandon();
  bool Pending() const { return snapshot_ != nullptr && pending_; }

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // Name of the step Undo / Redo would apply ("" when none).
  std::string UndoName() const;
  std::string RedoName() const;

  bool Undo(SystemConfig& sys);
  bool Redo(SystemConfig& sys);

  void Clear();

  std::size_t Steps() const { return undo_.size() + redo_.size(); }
  std::size_t Bytes() const;

 private:
  void Trim();

  std::size_t maxSteps_;
  std::size_t maxBytes_;
  std::unique_ptr<SystemConfig> snapshot_;  // reused between commands
  bool pending_ = false;
  std::deque<UndoStep> undo_;
  std::vector<UndoStep> redo_;
};

// Sets the programming marks for restored ranges (used by Undo and Redo):
// changed bytes of expander n (other than its run-time handle and its marks)
// or of its per-expander tables mark it not programmed; a changed slot of a
// present device marks the device not programmed; system-wide settings mark
// the coordinator. Texts (comments, names, system-device texts) mark nothing.
// `saved` is cleared.
void MarkRestored(SystemConfig& sys, const std::vector<ByteRange>& ranges);

}  // namespace norvane
