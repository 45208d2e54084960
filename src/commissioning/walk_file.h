#pragma once
// The walk test's file beside the system file ("<name>.walktest"), so that a
// walk survives closing the program: a fixed little-endian layout, written
// whole through a temporary file.
//
//   header (32 bytes)
//     +0  "NVWT"            magic
//     +4  u16 version       1
//     +6  u16 systemCode    the system the walk belongs to
//     +8  u32 count         number of device records that follow
//     +12 u32 crc           CRC-32 of the device records
//     +16 u32 startedLow, +20 u32 startedHigh   PC time of the start (seconds)
//     +24 u32 lastLow,    +28 u32 lastHigh      PC time of the last change
//   device record (16 bytes), count times, by (expander, address)
//     +0 u8 expander, +1 u8 address, +2 u8 trigger code,
//     +3 u8 flags (bit 0 tamper opened, bit 1 tamper closed, bit 2 link lost),
//     +4 u8 last level, +5 u8 weakest level, +6 u8 power faults, +7 reserved 0,
//     +8 u32 triggeredLow, +12 u32 triggeredHigh
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commissioning/walk_test.h"
#include "model/bytes.h"

namespace norvane {

struct WalkFileHeader {
  char magic[4];
  LeU16 version;
  LeU16 systemCode;
  LeU32 count;
  LeU32 crc;
  LeU32 startedLow, startedHigh;
  LeU32 lastLow, lastHigh;
};
static_assert(sizeof(WalkFileHeader) == 32);
static_assert(offsetof(WalkFileHeader, crc) == 12);
static_assert(offsetof(WalkFileHeader, lastLow) == 24);

struct WalkFileRecord {
  std::uint8_t expander;
  std::uint8_t address;
  std::uint8_t triggerCode;
  std::uint8_t flags;
  std::uint8_t lastLevel;
  std::uint8_t weakestLevel;
  std::uint8_t powerFaults;
  std::uint8_t reserved;
  LeU32 triggeredLow, triggeredHigh;
};
static_assert(sizeof(WalkFileRecord) == 16);
static_assert(offsetof(WalkFileRecord, triggeredLow) == 8);

inline constexpr std::uint16_t kWalkFileVersion = 1;
inline constexpr const char* kWalkFileSuffix = ".walktest";

// "<system file without .sts>.walktest" beside it.
std::filesystem::path WalkFilePath(const std::filesystem::path& systemFile);

// The file's bytes for a walk.
std::vector<std::uint8_t> EncodeWalkFile(const WalkTest& walk);

enum class WalkReadResult { kRead, kNoFile, kRefused };
// Reads a walk for the system with `systemCode`. A file that is damaged, of
// another version or of another system is refused with the reason in
// `error`; `walk` is then left as it was.
WalkReadResult DecodeWalkFile(const std::vector<std::uint8_t>& bytes, std::uint16_t systemCode,
                              WalkTest& walk, std::string* error);
WalkReadResult ReadWalkFile(const std::filesystem::path& path, std::uint16_t systemCode, WalkTest& walk,
                            std::string* error);

// The walk's file of one system file. A refused file is never written over:
// before the first write it is kept as "<name>.walktest.bad" (the message
// says so), so nothing it held is lost.
class WalkFileStore {
 public:
  WalkFileStore() = default;
  explicit WalkFileStore(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& Path() const { return path_; }
  bool Attached() const { return !path_.empty(); }

  // Loads the walk of the system; kRefused leaves `walk` as it was and
  // remembers to keep the file aside before writing.
  WalkReadResult Load(std::uint16_t systemCode, WalkTest& walk, std::string* error);
  // Writes the walk atomically; false with the reason (the previous file stays).
  bool Save(const WalkTest& walk, std::string* error);
  // Removes the file (a walk started over and not yet written).
  bool Remove(std::string* error);

 private:
  std::filesystem::path path_;
  bool keepAside_ = false;
};

}  // namespace norvane
