/*
 * Answers panel request frames against the panel's image and RAM: ROM commands address the image,
 * the others the RAM, with a big-endian address in bytes 1 and 2. Reads return a status byte and
 * the bytes, writes store everything after the three-byte header, and each rejected frame gets one
 * bad-request status.
 */
#include "sim/panel_unit.h"

#include <cstring>

namespace norvane::sim {

PanelUnit::PanelUnit() { image_.fill(0xFF); }

std::optional<std::vector<std::uint8_t>> PanelUnit::HandleRequest(const std::uint8_t* p, std::size_t n,
                                                                  Micros now) {
  if (!InSyncWindow(now)) return std::nullopt;
  ++stats_.requests;
  auto bad = [this] {
    ++stats_.badRequests;
    return std::vector<std::uint8_t>{kStatusBadRequest};
  };
  if (n < 1) return bad();
  const std::uint8_t command = p[0];
  if (command > kWriteRom || n < 4) return bad();
  // Bytes 0x12 and 0x34 give address 0x1234. A read may end exactly at the memory's end: 64 bytes
  // at 0x8EC0 reach 0x8F00 and are accepted.
  const std::size_t address = static_cast<std::size_t>(p[1] << 8 | p[2]);
  const bool rom = command == kReadRom || command == kWriteRom;
  std::uint8_t* memory = rom ? image_.data() : ram_.data();
  const std::size_t size = rom ? image_.size() : ram_.size();
  if (command == kReadRam || command == kReadRom) {
    const std::size_t count = p[3];
    if (n != 4 || count < 1 || count > kMaxDataPerFrame || address + count > size) return bad();
    std::vector<std::uint8_t> a(1 + count);
    a[0] = kStatusOk;
    std::memcpy(a.data() + 1, memory + address, count);
    if (rom) ++stats_.blocksRead;
    return a;
  }
  const std::size_t count = n - 3;
  if (count > kMaxDataPerFrame || address + count > size) return bad();
  std::memcpy(memory + address, p + 3, count);
  // A RAM write counts as a sync end only when its range covers 0x001A and leaves 0x7F there.
  if (rom) {
    ++stats_.blocksWritten;
  } else if (address <= kPanelRamSyncEnd && kPanelRamSyncEnd < address + count &&
             ram_[kPanelRamSyncEnd] == kPanelSyncEndValue) {
    ++stats_.syncEnds;
  }
  return std::vector<std::uint8_t>{kStatusOk};
}

}  // namespace norvane::sim
