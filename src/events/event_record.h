#pragma once
// The 8-byte record of an expander's event log and its texts: how one record
// becomes zero, one or several rows of the event list, and the six cells of
// each row ("Время", "Событие", "Номер РР", "Раздел", "Извещ./Польз.", "Тип").
// Pure functions: the record and the system record in, texts (UTF-8) out. The
// event page, the protocol file and norvane-cli all use them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/system_config.h"

namespace norvane {

inline constexpr int kEventRecordSize = 8;
using EventRecord = std::array<std::uint8_t, kEventRecordSize>;

// A slot whose first byte is this holds no record.
inline constexpr std::uint8_t kEmptyEventSlot = 0xFF;

// The fields of a record.
//   byte 0: event code (high nibble = group)
//   byte 1: bit 7 occurred (1) or ended (0), bit 6 partition bank / heat value,
//           bits 5..0 address (device, user, key fob, system device, level, branch)
//   byte 2: parameter (mostly a partition mask of the bank)
//   byte 3: bits 4..0 source device type (0 = the expander), bits 7..5 variant
//   byte 4: bits 7..4 logging expander, bits 3..0 month - 1
//   byte 5: bits 7..3 day - 1, bits 2..0 hour bits 4..2
//   byte 6: bits 7..6 hour bits 1..0, bits 5..0 minute
//   byte 7: bits 5..0 second
struct EventFields {
  int code = 0;
  bool occurred = false;
  bool bank = false;  // partitions 9..16; for code 0x15 the heat value
  int address = 0;
  int parameter = 0;
  int sourceType = 0;
  int sourceVariant = 0;
  int expander = 0;
  int month0 = 0;  // 0..15 as stored; 12..15 have no name
  int day0 = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
EventFields DecodeEvent(const EventRecord& record);

// The rows a record stands for, each as a record whose byte 2 holds the row's
// partition number (1..16), relay index (0..4) or the unchanged parameter.
std::vector<EventRecord> ExpandEventRecord(const EventRecord& record);

// The "Событие" text of a code and its occurrence flag.
std::string EventText(int code, bool occurred);

// The six cells of a row (a record as ExpandEventRecord gives it).
enum EventColumn {
  kEventColTime,
  kEventColEvent,
  kEventColExpander,
  kEventColPartition,
  kEventColSource,
  kEventColType,
  kEventColumns
};
using EventCells = std::array<std::string, kEventColumns>;
EventCells EventRowCells(const EventRecord& row, const SystemConfig& system);

// Column headings of the list.
extern const std::array<const char*, kEventColumns> kEventColumnHeadings;

// One listed row: the row's record (for the filter) and its cells.
struct EventRow {
  EventRecord record{};
  EventCells cells;
};
// A record expanded and filled (the filter is the caller's business).
std::vector<EventRow> EventRows(const EventRecord& record, const SystemConfig& system);

// The sound a newly polled record calls for: 0 none, 1 alarm, 2 fault.
inline constexpr int kNoSound = 0;
inline constexpr int kAlarmSound = 1;
inline constexpr int kFaultSound = 2;
int EventSoundOf(const EventRecord& record);

}  // namespace norvane
