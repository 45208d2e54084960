#pragma once
// The expander's memory as the program reads and writes it. RAM addresses are
// run-time state; ROM addresses are the non-volatile configuration memory.
#include <cstdint>

namespace norvane::mem {

// RAM
inline constexpr std::uint16_t kLinkTest = 0x0000;           // read by the link test; value ignored
inline constexpr std::uint16_t kPowerControl = 0x0008;       // bit 5: automatic power control off
inline constexpr std::uint16_t kSearchTarget = 0x001A;       // 2: device-search target
inline constexpr std::uint16_t kClock = 0x0020;              // 6: clock, set by the event reader
inline constexpr std::uint16_t kSearchParams = 0x0030;       // 4: device-search parameters and result
inline constexpr std::uint16_t kFoundIdentity = 0x0034;      // 4: radio identity of the device found
inline constexpr std::uint16_t kModelByte = 0x004C;          // high nibble model, low nibble firmware
inline constexpr std::uint16_t kGroupSwitches = 0x004D;      // switch states of the eight actuator groups
inline constexpr std::uint16_t kLogWriteIndex = 0x0050;      // event-log write index
inline constexpr std::uint16_t kGlobalViolated = 0x0086;     // 2: global partitions violated
inline constexpr std::uint16_t kExpanderFlagWords = 0x00B8;  // 8: four 16-bit flag words
inline constexpr std::uint16_t kOnLinkMask = 0x00BC;         // 2: expanders on link, bit n = expander n
inline constexpr std::uint16_t kSignalLevel = 0x00C7;        // current signal level
inline constexpr std::uint16_t kAverageSignal = 0x00EE;      // 2: average signal level, radio traffic
inline constexpr std::uint16_t kLastContact = 0x0180;        // 64: time since the last contact per device
inline constexpr std::uint16_t kDeviceStates = 0x0200;       // 64: one state byte per device
inline constexpr std::uint16_t kDeviceControl = 0x0240;      // 64: one control byte per device
inline constexpr std::uint16_t kBranchSignalOld = 0x03C1;    // 3: branch signal levels, older models
inline constexpr std::uint16_t kBranchContact = 0x03C5;      // 3: time since the last contact per branch
inline constexpr std::uint16_t kRemoteRequest = 0x03E0;      // 16: coordinator's request buffer
inline constexpr std::uint16_t kDeviceSignal = 0x0500;       // 64: signal level per device
inline constexpr std::uint16_t kRemoteAnswer = 0x0550;       // 16: coordinator's answer buffer
inline constexpr std::uint16_t kFireReadings = 0x05C0;       // 64: smoke and heat readings
inline constexpr std::uint16_t kFoundVariant = 0x061F;       // variant of the device found
inline constexpr std::uint16_t kBranchSignalNew = 0x0671;    // 3: branch signal levels, newer models
inline constexpr std::uint16_t kHeardThrough = 0x06D0;  // 32: expander through which each device is heard
inline constexpr std::uint16_t kBypassedExpanders = 0x0890;  // 2
inline constexpr std::uint16_t kKeyCommand = 0x0895;         // 2: key command for a control unit
inline constexpr std::uint16_t kControlUnitAnswer = 0x0BE0;  // 4
// Partition state tables, 32 bytes each (one 16-bit word per expander).
inline constexpr std::uint16_t kPartitionTables[8] = {0x01E0, 0x02A0, 0x02C0, 0x02E0,
                                                      0x0380, 0x03A0, 0x04D0, 0x0840};
inline constexpr std::uint16_t kPartitionTableSize = 32;
inline constexpr std::uint16_t kRamDumpEnd = 0x0FC0;  // the dump reads RAM 0x0000..0x0FBF

// ROM
inline constexpr std::uint16_t kRomBase = 0x6000;
inline constexpr std::uint16_t kIdentity = 0x6000;  // 8: identity block
inline constexpr std::uint16_t kIdentitySize = 8;
constexpr std::uint16_t DeviceEntry(int d) {
  return static_cast<std::uint16_t>(0x6000 + 8 * d);
}  // d = 1..63
constexpr std::uint16_t ControlBlock(int i) {
  return static_cast<std::uint16_t>(0x6200 + 32 * i);
}  // i = 0..31
inline constexpr std::uint16_t kRelayTable = 0x6608;            // 21
inline constexpr std::uint16_t kPartitionRelays = 0x6620;       // 32
inline constexpr std::uint16_t kLocalPartitions = 0x6640;       // 64
inline constexpr std::uint16_t kUsersA = 0x6684;                // 60
inline constexpr std::uint16_t kUsersB = 0x66C0;                // 60
inline constexpr std::uint16_t kGlobalPartitionCodes = 0x6700;  // 32, coordinator
inline constexpr std::uint16_t kSystemDeviceBlock0 = 0x6720;    // 64, coordinator
inline constexpr std::uint16_t kLinkKeys = 0x6760;              // 32
constexpr std::uint16_t ExpanderTreeAddress(int n) { return static_cast<std::uint16_t>(0x6780 + 2 * n); }
inline constexpr std::uint16_t kExpanderSettings = 0x67A0;   // 48 (0x67A0..0x67CF)
inline constexpr std::uint16_t kSystemDeviceSlots = 0x67D0;  // 16, coordinator
inline constexpr std::uint16_t kEventLog = 0x6800;           // 2048: 256 records of 8 bytes
inline constexpr std::uint16_t kEventLogSize = 2048;
inline constexpr std::uint16_t kGlobalMembership = 0x7600;  // 512, coordinator
constexpr std::uint16_t RadioParams(int d) { return static_cast<std::uint16_t>(0x7800 + 3 * d); }
inline constexpr std::uint16_t kModelTables = 0x78C0;  // up to 512, coordinator
constexpr std::uint16_t SystemDeviceBlock(int b) {
  return static_cast<std::uint16_t>(0x7A80 + 64 * b);
}  // b = 1..21
inline constexpr std::uint32_t kRomEnd = 0x8000;  // the dump reads ROM 0x6000..0x7FFF

// Identity block bytes.
inline constexpr int kIdSystemCodeHigh = 0;
inline constexpr int kIdSystemCodeLow = 1;
inline constexpr int kIdExpanderNumber = 6;  // low nibble
inline constexpr std::uint16_t kCleanSystemCode = 0xFF00;

// Pieces of memory travel in at most 64 bytes.
inline constexpr int kMaxPiece = 64;

}  // namespace norvane::mem
