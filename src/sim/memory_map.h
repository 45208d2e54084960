#pragma once
// The expander's memory and command set as the simulated units implement them.
// The unit side keeps its own names so that the simulator stays an independent
// model of the hardware and can cross-check the link layer.
#include <cstddef>
#include <cstdint>

namespace norvane::sim {

// Time on the simulated line and radio, in microseconds.
using Micros = std::int64_t;

// Frame address bytes and their echoes (nibbles swapped).
inline constexpr std::uint8_t kExpanderAddress = 0xDA;
inline constexpr std::uint8_t kPanelAddress = 0xE5;
constexpr std::uint8_t EchoOf(std::uint8_t address) {
  return static_cast<std::uint8_t>((address << 4) | (address >> 4));
}

// Command codes (first payload byte).
enum Command : std::uint8_t {
  kReadRam = 0x00,
  kReadRom = 0x01,
  kWriteRam = 0x02,
  kWriteRom = 0x03,
  kStartSearch = 0x04,
  kStopSearch = 0x05,
  kEndProgramming = 0x06,
  kLogin = 0x07,
  kRestart = 0x08,
  kLogEvent = 0x09,
};

// Status bytes the units answer with. The PC reads the high nibble.
inline constexpr std::uint8_t kStatusOk = 0x80;
inline constexpr std::uint8_t kStatusAccessDenied = 0x40;  // no login yet, or wrong code
inline constexpr std::uint8_t kStatusChecksum = 0x10;      // request checksum wrong
inline constexpr std::uint8_t kStatusLoginPause = 0x20;    // login within 8 s of a refused one
inline constexpr std::uint8_t kStatusBusy = 0x60;
// A request the unit does not understand (unknown command, bad length,
// address outside its memory). None of the classes the PC knows, so the PC
// reports it as an unexpected status instead of retrying forever.
inline constexpr std::uint8_t kStatusBadRequest = 0xC0;

inline constexpr std::size_t kMaxDataPerFrame = 64;
inline constexpr std::size_t kMaxAnswerPayload = 65;  // status + 64 bytes

// Line timing: 57600 baud, 8N1, ten bit times per byte.
inline constexpr Micros kByteTimeUs = 174;  // 10 / 57600 s = 173.6 us
inline constexpr Micros kLoginPauseUs = 8'000'000;

// RAM (16-bit addresses, 4 KiB).
inline constexpr std::size_t kRamSize = 0x1000;
inline constexpr std::uint16_t kRamLinkTest = 0x0000;
inline constexpr std::uint16_t kRamPowerControl = 0x0008;  // bit 5: automatic power control off
inline constexpr std::uint8_t kPowerControlOffBit = 0x20;
inline constexpr std::uint16_t kRamSearchTarget = 0x001A;   // 2 bytes
inline constexpr std::uint16_t kRamClock = 0x0020;          // YY MM DD hh mm ss, month and day from 0
inline constexpr std::uint16_t kRamSearch = 0x0030;         // 4 bytes: type + radio params / result
inline constexpr std::uint16_t kRamFoundIdentity = 0x0034;  // 4 bytes
inline constexpr std::uint16_t kRamModelByte = 0x004C;
inline constexpr std::uint16_t kRamActuatorGroups = 0x004D;
inline constexpr std::uint16_t kRamEventWriteIndex = 0x0050;
inline constexpr std::uint16_t kRamGlobalViolated = 0x0086;
inline constexpr std::uint16_t kRamExpanderFlags = 0x00B8;  // four 16-bit words
inline constexpr std::uint16_t kRamOnLinkMask = 0x00BC;     // the third flag word
inline constexpr std::uint16_t kRamCurrentLevel = 0x00C7;
inline constexpr std::uint16_t kRamAverageLevel = 0x00EE;
inline constexpr std::uint16_t kRamTraffic = 0x00EF;
inline constexpr std::uint16_t kRamDeviceLinkAge = 0x0180;  // 64 bytes
inline constexpr std::uint16_t kRamDeviceStates = 0x0200;   // 64 bytes
inline constexpr std::uint16_t kRamControlBytes = 0x0240;   // 64 bytes
inline constexpr std::uint16_t kRamBranchLevelsOld = 0x03C1;
inline constexpr std::uint16_t kRamBranchLinkAge = 0x03C5;
inline constexpr std::uint16_t kRamRequestBuffer = 0x03E0;  // coordinator, 16 bytes
inline constexpr std::uint16_t kRamDeviceLevels = 0x0500;   // 64 bytes
inline constexpr std::uint16_t kRamAnswerBuffer = 0x0550;   // coordinator, 16 bytes
inline constexpr std::uint16_t kRamFireReadings = 0x05C0;   // 32 smoke + 32 heat
inline constexpr std::uint16_t kRamFoundVariant = 0x061F;
inline constexpr std::uint16_t kRamLevelSummary =
    0x0670;  // the unit's average level, before its branch levels
inline constexpr std::uint16_t kRamBranchLevels = 0x0671;
inline constexpr std::uint16_t kRamRoaming = 0x06D0;  // coordinator, 32 bytes
inline constexpr std::uint16_t kRamBypassMask = 0x0890;
inline constexpr std::uint16_t kRamKeyCommand = 0x0895;         // 2 bytes: device, key command
inline constexpr std::uint16_t kRamControlUnitAnswer = 0x0BE0;  // 4 bytes
inline constexpr std::size_t kRemoteBufferSize = 16;

// Partition state tables: one 16-bit word per expander (bit j = local partition j).
enum class PartitionTable : std::uint16_t {
  FireAttention = 0x01E0,
  Tamper = 0x02A0,
  Violated = 0x02C0,
  Fault = 0x02E0,
  Armed = 0x0380,
  Fire = 0x03A0,
  Alarm = 0x04D0,
  Duress = 0x0840,
};
inline constexpr PartitionTable kPartitionTables[] = {
    PartitionTable::FireAttention, PartitionTable::Tamper, PartitionTable::Violated, PartitionTable::Fault,
    PartitionTable::Armed,         PartitionTable::Fire,   PartitionTable::Alarm,    PartitionTable::Duress};

// Expander flag words at 0x00B8, in order.
enum class ExpanderFlag { MainPowerFault = 0, BackupPowerFault = 1, LinkPresent = 2, Tamper = 3 };

// ROM (configuration memory), 0x6000..0x7FFF.
inline constexpr std::uint16_t kRomBase = 0x6000;
inline constexpr std::size_t kRomSize = 0x2000;
inline constexpr std::uint16_t kRomIdentity = 0x6000;     // 8 bytes
inline constexpr std::uint16_t kRomDeviceTable = 0x6000;  // 8 bytes per device 1..63
inline constexpr std::uint16_t kRomControlParams = 0x6200;
inline constexpr std::uint16_t kRomLocalPartitions = 0x6640;
inline constexpr std::uint16_t kRomTreeTable = 0x6780;  // coordinator: 2 bytes per expander
inline constexpr std::uint16_t kRomInterference = 0x67A4;
inline constexpr std::uint16_t kRomEventLog = 0x6800;  // 256 records of 8 bytes
inline constexpr int kEventLogRecords = 256;
inline constexpr std::size_t kEventRecordSize = 8;
inline constexpr std::uint16_t kRomGlobalMembership = 0x7600;  // coordinator: 16 x 32 bytes
inline constexpr std::uint16_t kRomRadioParams = 0x7800;       // 3 bytes per device
inline constexpr std::uint16_t kRomModelTables = 0x78C0;
inline constexpr std::uint16_t kSystemCodeClean = 0xFF00;

// Remote requests through the coordinator (16-byte request buffer).
inline constexpr std::uint8_t kRemoteKindMemory = 0x0A;
inline constexpr std::uint8_t kRemoteKindCommand = 0x09;
inline constexpr std::uint8_t kRemoteReadMemory = 0x01;
inline constexpr std::uint8_t kRemoteBypass = 0x02;
inline constexpr std::uint8_t kRemoteArm = 0x03;
inline constexpr std::uint8_t kRemoteDisarm = 0x04;
inline constexpr std::uint8_t kRemoteResetPartition = 0x05;
inline constexpr std::uint8_t kRemoteRestart = 0x0A;
inline constexpr std::uint8_t kRemoteMode = 0x0B;
inline constexpr std::uint8_t kRemoteGroup = 0x0C;

// The remote window of an expander: 12 offset bits. RAM offsets are
// addresses; ROM offsets 0x000..0x7FF reach 0x6000..0x67FF and 0x800..0xFFF
// reach 0x7800..0x7FFF (the event log at 0x6800 is out of reach).
constexpr std::uint16_t RemoteRomAddress(std::uint16_t offset) {
  offset &= 0x0FFF;
  return static_cast<std::uint16_t>(offset < 0x800 ? 0x6000 + offset : 0x7000 + offset);
}

// Tree addresses: five 2-bit digits, d1 in bits 8..9.
constexpr int TreeDepth(std::uint16_t address) {
  int depth = 0;
  for (int level = 1; level <= 5; ++level) {
    if (((address >> (10 - 2 * level)) & 3) == 0) break;
    ++depth;
  }
  return depth;
}
constexpr std::uint16_t TreeParent(std::uint16_t address) {
  const int depth = TreeDepth(address);
  if (depth == 0) return 0;
  return static_cast<std::uint16_t>(address & ~(3u << (10 - 2 * depth)));
}

// The model (0 ЛОДМ, 1 ГАРТ/ТУЛВ-РС, 2 ГАРТ-240) that a model byte stands for.
constexpr int ModelOfModelByte(std::uint8_t modelByte) {
  switch (modelByte >> 4) {
    case 2:
    case 6:
      return 1;
    case 3:
    case 4:
      return 2;
    default:
      return 0;
  }
}
// Newer firmware generation: model codes 4, 5, 6; the older one (1..3) keeps
// no configuration events.
constexpr bool KeepsConfigurationEvents(std::uint8_t modelByte) {
  const int code = modelByte >> 4;
  return code != 1 && code != 2 && code != 3;
}

}  // namespace norvane::sim
