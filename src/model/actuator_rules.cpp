/*
 * Turns clicks on the actuator, sounder and voice-annunciator pages into edits of a 32-byte
 * parameter block, and reads the block back for display. All item fields go through Item, which
 * places a field at an item with Located and 0 as its other index; Read, Write and WriteShown then
 * work on that position. Message and delay are tied together: clearing a message clears its delay,
 * and delay cycling skips items without a message. The last function works on the device slot
 * itself rather than on a parameter block.
 */
#include "model/actuator_rules.h"

#include "model/device_fields.h"

namespace norvane {
namespace {
Field Item(const Field& f, int item) { return Located(f, 0, item); }
}  // namespace

// On the coordinator (n == 0), each present expander m gets row (m, m); with expanders 0 and 2
// present the rows are (0,0) and (2,2).
std::vector<ActuatorRow> ActuatorRows(const SystemConfig& sys, int n) {
  if (n != 0) return {{n, 0}};
  std::vector<ActuatorRow> rows;
  for (int m = 0; m < kExpanderCount; ++m)
    if (sys.expander(m).present()) rows.push_back({m, m});
  return rows;
}

void ToggleActuatorRow(std::span<std::uint8_t> block, int item) {
  const Field f = Item(fields::kActorPartitions, item);
  // The check keeps the two-byte write inside the block. A first byte of 0x3F gives 0xFFFF (all 16
  // set), and 0xFF gives 0. A row with only partitions 1..8 set also clears, because only the low
  // byte is tested.
  if (f.offset + 2 > block.size()) return;
  Write(block, f, block[f.offset] != 0xFF ? 0xFFFFu : 0u);
}

void FlipActuatorPartition(std::span<std::uint8_t> block, int item, int partition) {
  const Field f = Item(fields::kActorPartitions, item);
  // Partitions outside 0..15 are ignored. For partition 3, bit 3 of the 16-bit field is XORed, so
  // two clicks restore it.
  if (partition < 0 || partition >= 16) return;
  Write(block, f, Read(block, f) ^ (1u << partition));
}

bool ActuatorPartitionSet(std::span<const std::uint8_t> block, int item, int partition) {
  return partition >= 0 && partition < 16 &&
         ((Read(block, Item(fields::kActorPartitions, item)) >> partition) & 1);
}

void SetVoiceMessage(std::span<std::uint8_t> block, int item, int message) {
  WriteShown(block, Item(fields::kVoiceMessage, item), static_cast<std::uint32_t>(message));
  // A message of 0 also sets the delay to 0, so a later message starts with no leftover delay.
  if (message == 0) WriteShown(block, Item(fields::kVoiceDelay, item), 0);
}

void SetVoiceDelay(std::span<std::uint8_t> block, int item, int delay) {
  WriteShown(block, Item(fields::kVoiceDelay, item), static_cast<std::uint32_t>(delay));
}

void CycleVoiceMessages(std::span<std::uint8_t> block, int first) {
  // The whole list follows its first item. If item 16 holds 3, all of items 16..31 get 0, and
  // SetVoiceMessage then clears their delays too.
  const std::uint32_t next = (Read(block, Item(fields::kVoiceMessage, first)) + 1) % 4;
  for (int i = first; i < first + 16; ++i) SetVoiceMessage(block, i, static_cast<int>(next));
}

void CycleVoiceDelays(std::span<std::uint8_t> block, int first) {
  // For example, a delay of 7 in the first item wraps to 0. Items with message 0 keep their delay
  // untouched.
  const std::uint32_t next = (Read(block, Item(fields::kVoiceDelay, first)) + 1) % 8;
  for (int i = first; i < first + 16; ++i)
    if (Read(block, Item(fields::kVoiceMessage, i)) != 0) SetVoiceDelay(block, i, static_cast<int>(next));
}

VoiceCells VoiceCellsOf(std::span<const std::uint8_t> block, int item) {
  const std::uint32_t message = Read(block, Item(fields::kVoiceMessage, item));
  VoiceCells c;
  // The mask keeps the index at 0..3 and the delay mask keeps it at 0..7, whatever the stored bits
  // hold; with message 0 the delay stays an empty string.
  c.message = std::string(fields::kMessageTexts[message & 3]);
  if (message != 0)
    c.delay = std::string(fields::kVoiceDelayTexts[Read(block, Item(fields::kVoiceDelay, item)) & 7]);
  return c;
}

std::vector<int> VoiceGlobalRows(const SystemConfig& sys) {
  const std::uint16_t used = sys.globalPartitionUse[0].get();
  std::vector<int> rows;
  // Bit g gives row g + 1, so a word of 0x0005 gives rows 1 and 3.
  for (int g = 0; g < 16; ++g)
    if (used & (1u << g)) rows.push_back(g + 1);
  return rows;
}

void FinishActuatorEdit(DeviceSlot& slot, int variant) {
  // Only type 11 variant 0 is touched; other types and the sounder variant return unchanged.
  if (slot.type() != 11 || variant != 0) return;
  // The slot is viewed as its raw bytes so the byte-level field helpers can read and write it in
  // place.
  std::span<std::uint8_t> bytes{reinterpret_cast<std::uint8_t*>(&slot), sizeof(DeviceSlot)};
  if (Read(bytes, fields::kLurk2OutputOn) == 0) Write(bytes, fields::kLurk2LineCheck, 0);
}

}  // namespace norvane
