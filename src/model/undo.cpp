#include "model/undo.h"

namespace norvane {

std::size_t UndoStep::Bytes() const { return 0; }
std::vector<ByteRange> DiffRecords(const SystemConfig&, const SystemConfig&, std::size_t) { return {}; }
UndoHistory::UndoHistory(std::size_t maxSteps, std::size_t maxBytes)
    : maxSteps_(maxSteps), maxBytes_(maxBytes) {}
UndoHistory::~UndoHistory() = default;
void UndoHistory::Begin(const SystemConfig&) {}
bool UndoHistory::Commit(const SystemConfig&, const std::string&) { return false; }
void UndoHistory::Abandon() { pending_ = false; }
std::string UndoHistory::UndoName() const { return {}; }
std::string UndoHistory::RedoName() const { return {}; }
bool UndoHistory::Undo(SystemConfig&) { return false; }
bool UndoHistory::Redo(SystemConfig&) { return false; }
void UndoHistory::Clear() {}
std::size_t UndoHistory::Bytes() const { return 0; }
void UndoHistory::Trim() {}
void MarkRestored(SystemConfig&, const std::vector<ByteRange>&) {}

}  // namespace norvane
