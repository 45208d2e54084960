#pragma once
// The simulated radio control panel on the serial line. It answers frames
// with the address byte 0xE5 (echo 0x5E), needs no login and keeps the panel
// image (panel ROM 0x0000..0x8EFF) and a small RAM (end-of-synchronisation
// byte at 0x001A, clock at 0x0032..0x0037). What the image means is up to the
// import and export; the panel only stores it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/memory_map.h"

namespace norvane::sim {

inline constexpr std::size_t kPanelImageSize = 0x8F00;  // 36608 bytes, 572 blocks of 64
inline constexpr std::size_t kPanelRamSize = 0x100;
inline constexpr std::uint16_t kPanelRamSyncEnd = 0x001A;
inline constexpr std::uint8_t kPanelSyncEndValue = 0x7F;
inline constexpr std::uint16_t kPanelRamClock = 0x0032;
inline constexpr std::uint16_t kPanelIdentity = 0x8100;

struct PanelStats {
  int requests = 0;
  int blocksRead = 0;
  int blocksWritten = 0;
  int syncEnds = 0;  // writes of 0x7F to RAM 0x001A
  int badRequests = 0;
};

class PanelUnit {
 public:
  PanelUnit();

  // The frame payload (command and parameters); returns the answer payload.
  std::optional<std::vector<std::uint8_t>> HandleRequest(const std::uint8_t* payload, std::size_t n,
                                                         Micros now);

  std::array<std::uint8_t, kPanelImageSize>& Image() { return image_; }
  const std::array<std::uint8_t, kPanelImageSize>& Image() const { return image_; }
  std::array<std::uint8_t, kPanelRamSize>& Ram() { return ram_; }
  const std::array<std::uint8_t, kPanelRamSize>& Ram() const { return ram_; }
  const PanelStats& Stats() const { return stats_; }

  // The panel answers only once the installer has opened its synchronisation
  // window: until then (time on the line) every frame goes unanswered.
  void OpenSyncWindowAt(Micros at) { syncFrom_ = at; }
  bool InSyncWindow(Micros now) const { return now >= syncFrom_; }

 private:
  std::array<std::uint8_t, kPanelImageSize> image_;
  std::array<std::uint8_t, kPanelRamSize> ram_{};
  PanelStats stats_;
  Micros syncFrom_ = 0;
};

}  // namespace norvane::sim
