#pragma once
// The event filter: which rows reach the list and the protocol file. Its
// masks live in the program settings; the range texts of the filter dialog
// ("1,3,5-12") are parsed here, so the dialog and the tests share the rules.
#include <cstdint>
#include <string>

#include "events/event_record.h"
#include "storage/settings.h"

namespace norvane {

// The masks as the filter uses them.
struct EventFilterMasks {
  std::uint16_t classes = 0xFFFF;     // bit k: event group k (code high nibble)
  std::uint16_t expanders = 0xFFFF;   // bit n: logged by expander n
  std::uint16_t partitions = 0xFFFF;  // bit k: partition number AND 0x0F
  std::uint64_t devices = ~0ull;      // bit a: address a (byte 1 bits 5..0)
};
EventFilterMasks FilterMasksOf(const ProgramSettings& settings);

// True when the row (a record as ExpandEventRecord gives it) passes all four masks.
bool EventPasses(const EventRecord& row, const EventFilterMasks& masks);

// The three groups of the filter dialog.
enum class RangeGroup { Expanders, Partitions, Devices };

// The result of reading one range text.
struct RangeParse {
  bool ok = false;
  std::uint64_t mask = 0;
  std::string message;  // the refusal text when not ok
  std::string caption;  // "" (the program's default caption) or "Ошибка ввода"
  bool errorIcon = false;
};

// Reads a range text of the group. The characters are checked first, even
// under "Все" (useRange false), which gives all ones. Under "Диапазон" every
// comma-separated item is "N" or "A-B" (bits A..B, none when A > B); a number
// outside the group's range or an item without a number is refused with the
// group's message.
RangeParse ParseRangeText(const std::string& text, RangeGroup group, bool useRange);

// The all-ones mask of a group (16 or 64 bits).
std::uint64_t AllOnes(RangeGroup group);

}  // namespace norvane
