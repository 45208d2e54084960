// libFuzzer harness for the event log's record decoder and its texts: any
// eight bytes, against a populated record and an empty one, expand into rows
// whose cells are valid UTF-8 that converts to the protocol file's code page,
// pass the filter without trouble and give a protocol line.
//
// Input: byte 0 picks the record (even: a record with expanders, devices and
// names; odd: an empty one) and bytes 1..8 are the event record; the rest of
// the input patches the populated record (2-byte offset, value) first, so
// that names, types and partitions of any shape meet the decoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "events/event_filter.h"
#include "events/event_record.h"
#include "events/protocol_file.h"
#include "model/catalogue.h"
#include "model/random.h"
#include "model/system_model.h"
#include "model/text_codec.h"
#include "model/topology.h"

namespace {

using namespace norvane;

const SystemConfig& Populated() {
  static const std::unique_ptr<SystemConfig> sys = [] {
    auto s = std::make_unique<SystemConfig>();
    FixedRandom random({0.25, 0.5, 0.75});
    ResetSystem(*s, random, NewSystemOptions{});
    s->systemCode.set(0x4A21);
    AddCoordinator(*s, kModelLodm);
    for (int a = 1; a < 64; ++a) {
      DeviceSlot& slot = s->slot(0, a);
      slot.setPresent(true);
      slot.setType(1 + a % 15);
      slot.setPartition(a % 16);
    }
    return s;
  }();
  return *sys;
}

bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  static auto patched = std::make_unique<SystemConfig>();
  const bool populated = (data[0] & 1) == 0;
  if (populated) {
    *patched = Populated();
    for (std::size_t i = 9; i + 3 <= size; i += 3) {
      const std::size_t offset = (data[i] | data[i + 1] << 8) % sizeof(SystemConfig);
      reinterpret_cast<std::uint8_t*>(patched.get())[offset] = data[i + 2];
    }
  } else {
    std::memset(static_cast<void*>(patched.get()), 0, sizeof(SystemConfig));
  }
  EventRecord record;
  std::memcpy(record.data(), data + 1, record.size());

  const std::vector<EventRow> rows = EventRows(record, *patched);
  if (rows.size() > 64) std::abort();  // one row per partition bit at the most
  EventFilterMasks masks;
  masks.classes = static_cast<std::uint16_t>(data[1] * 257);
  for (const EventRow& row : rows) {
    for (const std::string& cell : row.cells) {
      if (!ValidUtf8(cell)) std::abort();
      (void)Utf8ToCp1251(cell);
    }
    EventPasses(row.record, masks);
    const std::string line = ProtocolLine(row.cells, patched->systemCode.get());
    if (line.rfind("Код:", 0) != 0) std::abort();
  }
  EventSoundOf(record);
  return 0;
}
