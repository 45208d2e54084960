#pragma once
// SystemConfig: the configuration of one radio system as one flat record of
// 490132 bytes. The record is the body of every system file byte for byte, so
// every offset, width and reserved byte below is part of the file format.
// Every struct here is made of byte arrays only (alignment 1, no padding);
// multi-byte fields are little-endian and read through LeU16/LeU32.
//
// The record is large: allocate it on the heap (std::make_unique), never on
// the stack.
#include <cstddef>
#include <cstdint>

#include "model/bytes.h"

namespace norvane {

inline constexpr int kExpanderCount = 16;
inline constexpr int kSlotsPerExpander = 64;
inline constexpr int kFirstGlobalSlot = 48;
inline constexpr int kLocalPartitions = 16;
inline constexpr int kGlobalPartitions = 16;
inline constexpr int kRelays = 5;  // Р1, Р2, Р3, СО, ЗО
inline constexpr int kUsers = 30;
inline constexpr int kControlBlocks = 32;
inline constexpr int kSystemDeviceSlots = 8;
inline constexpr int kSystemDeviceBlocks = 22;
inline constexpr std::uint8_t kFormatMarker = 0x20;

// One device slot of an expander (16 bytes). Slot 0 stands for the expander
// itself; 1..47 are local devices; 48..63 global devices.
struct DeviceSlot {
  LeU32 head;              // +0: address, present, stored, radioPending, type, ...
  std::uint8_t typeFlags;  // +4: per type; bit 0 = global for types 4, 6, 9, 11, 13
  std::uint8_t extra5[3];  // +5..+7: per type
  std::uint8_t param;      // +8: bits 0-4 paramIndex (control types); 5-7 per type
  std::uint8_t extra9[3];  // +9..+11: per type
  std::uint8_t radioParams[3];  // +12..+14: sent to the device over the radio
  std::uint8_t extra15;         // +15: per type

  std::uint32_t address() const { return head.bits(0, 6); }
  bool present() const { return head.bit(6); }
  void setPresent(bool on) { head.setBit(6, on); }
  bool stored() const { return head.bit(7); }
  void setStored(bool on) { head.setBit(7, on); }
  bool radioPending() const { return head.bit(8); }
  void setRadioPending(bool on) { head.setBit(8, on); }
  int type() const { return static_cast<int>(head.bits(9, 5)); }
  void setType(int t) { head.setBits(9, 5, static_cast<std::uint32_t>(t)); }
  int partition() const { return static_cast<int>(head.bits(14, 4)); }
  void setPartition(int p) { head.setBits(14, 4, static_cast<std::uint32_t>(p)); }
  int supervisionPeriod() const { return static_cast<int>(head.bits(18, 2)); }
  void setSupervisionPeriod(int v) { head.setBits(18, 2, static_cast<std::uint32_t>(v)); }
  bool supervisionOn() const { return head.bit(20); }
  void setSupervisionOn(bool on) { head.setBit(20, on); }
  bool notProgrammed() const { return head.bit(21); }
  void setNotProgrammed(bool on) { head.setBit(21, on); }
  bool global() const { return (typeFlags & 1) != 0; }
  void setGlobal(bool on) { typeFlags = static_cast<std::uint8_t>(on ? (typeFlags | 1) : (typeFlags & ~1)); }
  int paramIndex() const { return param & 0x1F; }
  void setParamIndex(int k) { param = static_cast<std::uint8_t>((param & 0xE0) | (k & 0x1F)); }
  // Interval index of control signals, radio byte +12 bits 2-3.
  int controlInterval() const { return (radioParams[0] >> 2) & 3; }
  void setControlInterval(int v) {
    radioParams[0] = static_cast<std::uint8_t>((radioParams[0] & ~0x0C) | ((v & 3) << 2));
  }
};
static_assert(sizeof(DeviceSlot) == 16);
static_assert(offsetof(DeviceSlot, typeFlags) == 4);
static_assert(offsetof(DeviceSlot, param) == 8);
static_assert(offsetof(DeviceSlot, radioParams) == 12);

struct LocalPartition {
  LeU32 links;     // 0-4 own relays, 5-9 coordinator's relays, 10-25 lobby set, 26-30 globalPartition
  LeU32 settings;  // 0-3 arming delay, 4-7 disarming delay, 8 fire on first detector, 9 disarm resets

  std::uint32_t ownRelays() const { return links.bits(0, 5); }
  std::uint32_t coordinatorRelays() const { return links.bits(5, 5); }
  std::uint32_t lobbySet() const { return links.bits(10, 16); }
  int globalPartition() const { return static_cast<int>(links.bits(26, 5)); }
  void setGlobalPartition(int g) { links.setBits(26, 5, static_cast<std::uint32_t>(g)); }
  int armingDelay() const { return static_cast<int>(settings.bits(0, 4)); }
  int disarmingDelay() const { return static_cast<int>(settings.bits(4, 4)); }
};
static_assert(sizeof(LocalPartition) == 8);

struct Relay {
  LeU32 word;  // 0-5 own events, 6-11 events switching the coordinator's relay, 12-14 mode
  std::uint8_t delay;
  std::uint8_t reserved[3];

  std::uint32_t ownEvents() const { return word.bits(0, 6); }
  std::uint32_t coordinatorEvents() const { return word.bits(6, 6); }
  int mode() const { return static_cast<int>(word.bits(12, 3)); }
  void setMode(int m) { word.setBits(12, 3, static_cast<std::uint32_t>(m)); }
};
static_assert(sizeof(Relay) == 8);

struct User {
  LeU16 code;        // four decimal digits as nibbles; 0xFFFF = no user
  LeU16 partitions;  // bit j = local partition j + 1
  LeU32 flags;       // bit 0 = registered
  bool registered() const { return flags.bit(0); }
};
static_assert(sizeof(User) == 8);

// Which partitions are in use, and their states as polled from the connected expander.
struct PartitionUse {
  LeU16 words[9];  // 0 = in use; 1..8 armed, violated, alarm, duress, fire, fire attention, tamper, fault
  std::uint8_t reserved[2];
  LeU32 state;  // bit 0 main power fault, 1 backup power fault, 2 radio link present, 3 tamper
};
static_assert(sizeof(PartitionUse) == 24);
static_assert(offsetof(PartitionUse, state) == 20);

struct SystemDeviceSlot {
  std::uint8_t kind;    // bits 0-4 class, 5-7 subtype; 0x00 or 0xFF = free
  std::uint8_t blocks;  // bits 0-4 first block, 5-7 number of blocks

  int deviceClass() const { return kind & 0x1F; }
  int subtype() const { return kind >> 5; }
  bool occupied() const { return kind != 0x00 && kind != 0xFF; }
  int firstBlock() const { return blocks & 0x1F; }
  int blockCount() const { return blocks >> 5; }
};
static_assert(sizeof(SystemDeviceSlot) == 2);

struct ExpanderConfig {
  std::uint8_t treeItem[4];       // +0: run-time handle; kept as read, never used
  std::uint8_t accessCode[4];     // +4: digits as nibbles in +4, +5; +6, +7 factory bytes
  std::uint8_t newAccessCode[4];  // +8: pending new code
  LeU32 expanderFlags;            // +12: 0 codeChangePending, 1 programmed, 2 notProgrammed
  DeviceSlot slots[kSlotsPerExpander];                // +16
  LocalPartition localPartitions[kLocalPartitions];   // +1040
  Relay relays[kRelays];                              // +1168
  User users[kUsers];                                 // +1208
  std::uint8_t controlParams[kControlBlocks][32];     // +1448
  std::uint8_t linkKeys[4][8];                        // +2472
  LeU32 descriptor;                                   // +2504

  bool codeChangePending() const { return expanderFlags.bit(0); }
  void setCodeChangePending(bool on) { expanderFlags.setBit(0, on); }
  bool programmed() const { return expanderFlags.bit(1); }
  void setProgrammed(bool on) { expanderFlags.setBit(1, on); }
  bool notProgrammed() const { return expanderFlags.bit(2); }
  void setNotProgrammed(bool on) { expanderFlags.setBit(2, on); }

  std::uint32_t treeAddress() const { return descriptor.bits(0, 10); }
  void setTreeAddress(std::uint32_t a) { descriptor.setBits(0, 10, a); }
  bool present() const { return descriptor.bit(10); }
  void setPresent(bool on) { descriptor.setBit(10, on); }
  int reportInterval() const { return static_cast<int>(descriptor.bits(11, 2)); }
  void setReportInterval(int v) { descriptor.setBits(11, 2, static_cast<std::uint32_t>(v)); }
  int childSupervision() const { return static_cast<int>(descriptor.bits(13, 2)); }
  void setChildSupervision(int v) { descriptor.setBits(13, 2, static_cast<std::uint32_t>(v)); }
  // 0 = ЛОДМ, 1 = ГАРТ (ТУЛВ-РС as coordinator), 2 = ГАРТ-240; 3 is not a model.
  int model() const { return static_cast<int>(descriptor.bits(19, 2)); }
  void setModel(int m) { descriptor.setBits(19, 2, static_cast<std::uint32_t>(m)); }
};
static_assert(sizeof(ExpanderConfig) == 2508);
static_assert(offsetof(ExpanderConfig, accessCode) == 4);
static_assert(offsetof(ExpanderConfig, newAccessCode) == 8);
static_assert(offsetof(ExpanderConfig, expanderFlags) == 12);
static_assert(offsetof(ExpanderConfig, slots) == 16);
static_assert(offsetof(ExpanderConfig, localPartitions) == 1040);
static_assert(offsetof(ExpanderConfig, relays) == 1168);
static_assert(offsetof(ExpanderConfig, users) == 1208);
static_assert(offsetof(ExpanderConfig, controlParams) == 1448);
static_assert(offsetof(ExpanderConfig, linkKeys) == 2472);
static_assert(offsetof(ExpanderConfig, descriptor) == 2504);

struct SystemConfig {
  std::uint8_t formatMarker;                 // 0: always 0x20
  std::uint8_t reserved1[3];                 // 1
  LeU32 radioSettings;                       // 4
  std::uint8_t coordinatorData[64];          // 8
  LeU32 systemFlags;                         // 72
  LeU16 systemCode;                          // 76
  std::uint8_t reserved2[2];                 // 78
  ExpanderConfig expanders[kExpanderCount];  // 80
  LeU16 globalPartitionUse[9];               // 40208
  std::uint8_t reserved3[2];                 // 40226
  PartitionUse partitionUse[kExpanderCount];     // 40228
  std::uint8_t globalDeviceExtra[16][4];         // 40612
  std::uint8_t interferenceLevel;                // 40676
  std::uint8_t interferenceDuration;             // 40677
  LeU16 lineAddressTable[255];                   // 40678
  LeU16 lineAddressOption;                       // 41188
  std::uint8_t comments[1024][32];               // 41190, (expander, address)
  std::uint8_t relayTimeLimitOn[16];             // 73958
  std::uint8_t globalPartitionCodes[16][2];      // 73974
  std::uint8_t panelPartitionOfGlobal[16];       // 74006
  LeU16 autoRearmMask[16];                       // 74022
  std::uint8_t autoRearmTime[16][16];            // 74054
  LeU16 bypassForced;                            // 74310
  LeU16 bypassManual;                            // 74312
  std::uint8_t reserved4[2];                     // 74314
  LeU32 systemOptions;                           // 74316
  std::uint8_t modelBytes[16];                   // 74320
  std::uint8_t deviceVariant[1024];              // 74336
  SystemDeviceSlot systemDevices[kSystemDeviceSlots];        // 75360
  std::uint8_t reserved5[32];                                // 75376
  std::uint8_t systemDeviceBlocks[kSystemDeviceBlocks][64];  // 75408
  std::uint8_t partitionNames[256][16];                      // 76816
  std::uint8_t userNames[480][16];                           // 80912
  LeU32 relayLimit[16];                                      // 88592
  LeU32 relayGroup[16];                                      // 88656
  std::uint8_t coordinatorRelayDuplicate;                    // 88720
  std::uint8_t systemDeviceTexts[8][512];                    // 88721
  std::uint8_t reserved6[3];                                 // 92817
  LeU32 tmKeyMask[1024];                                     // 92820
  std::uint8_t tmKeys[1024][16][16];                         // 96916
  std::uint8_t reserved7[131072];                            // 359060

  // radioSettings
  int frequencyBand() const { return static_cast<int>(radioSettings.bits(0, 2)); }
  void setFrequencyBand(int v) { radioSettings.setBits(0, 2, static_cast<std::uint32_t>(v)); }
  int radioChannel() const { return static_cast<int>(radioSettings.bits(2, 5)); }
  void setRadioChannel(int v) { radioSettings.setBits(2, 5, static_cast<std::uint32_t>(v)); }

  // systemFlags bit 5: the record equals what was last loaded or saved.
  bool saved() const { return systemFlags.bit(5); }
  void setSaved(bool on) { systemFlags.setBit(5, on); }

  bool increasedRange() const { return systemOptions.bit(1); }

  ExpanderConfig& expander(int n) { return expanders[n]; }
  const ExpanderConfig& expander(int n) const { return expanders[n]; }
  DeviceSlot& slot(int n, int address) { return expanders[n].slots[address]; }
  const DeviceSlot& slot(int n, int address) const { return expanders[n].slots[address]; }
  std::uint8_t* comment(int n, int address) { return comments[n * 64 + address]; }
  std::uint8_t& variant(int n, int address) { return deviceVariant[n * 64 + address]; }
  std::uint8_t variant(int n, int address) const { return deviceVariant[n * 64 + address]; }
  std::uint8_t* partitionName(int n, int p) { return partitionNames[n * 16 + p]; }
  std::uint8_t* userName(int n, int u) { return userNames[n * 30 + u]; }

  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this); }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(this); }
};

inline constexpr std::size_t kSystemConfigSize = 490132;
static_assert(sizeof(SystemConfig) == kSystemConfigSize);
static_assert(alignof(SystemConfig) == 1);
static_assert(offsetof(SystemConfig, radioSettings) == 4);
static_assert(offsetof(SystemConfig, coordinatorData) == 8);
static_assert(offsetof(SystemConfig, systemFlags) == 72);
static_assert(offsetof(SystemConfig, systemCode) == 76);
static_assert(offsetof(SystemConfig, expanders) == 80);
static_assert(offsetof(SystemConfig, globalPartitionUse) == 40208);
static_assert(offsetof(SystemConfig, partitionUse) == 40228);
static_assert(offsetof(SystemConfig, globalDeviceExtra) == 40612);
static_assert(offsetof(SystemConfig, interferenceLevel) == 40676);
static_assert(offsetof(SystemConfig, interferenceDuration) == 40677);
static_assert(offsetof(SystemConfig, lineAddressTable) == 40678);
static_assert(offsetof(SystemConfig, lineAddressOption) == 41188);
static_assert(offsetof(SystemConfig, comments) == 41190);
static_assert(offsetof(SystemConfig, relayTimeLimitOn) == 73958);
static_assert(offsetof(SystemConfig, globalPartitionCodes) == 73974);
static_assert(offsetof(SystemConfig, panelPartitionOfGlobal) == 74006);
static_assert(offsetof(SystemConfig, autoRearmMask) == 74022);
static_assert(offsetof(SystemConfig, autoRearmTime) == 74054);
static_assert(offsetof(SystemConfig, bypassForced) == 74310);
static_assert(offsetof(SystemConfig, bypassManual) == 74312);
static_assert(offsetof(SystemConfig, systemOptions) == 74316);
static_assert(offsetof(SystemConfig, modelBytes) == 74320);
static_assert(offsetof(SystemConfig, deviceVariant) == 74336);
static_assert(offsetof(SystemConfig, systemDevices) == 75360);
static_assert(offsetof(SystemConfig, systemDeviceBlocks) == 75408);
static_assert(offsetof(SystemConfig, partitionNames) == 76816);
static_assert(offsetof(SystemConfig, userNames) == 80912);
static_assert(offsetof(SystemConfig, relayLimit) == 88592);
static_assert(offsetof(SystemConfig, relayGroup) == 88656);
static_assert(offsetof(SystemConfig, coordinatorRelayDuplicate) == 88720);
static_assert(offsetof(SystemConfig, systemDeviceTexts) == 88721);
static_assert(offsetof(SystemConfig, tmKeyMask) == 92820);
static_assert(offsetof(SystemConfig, tmKeys) == 96916);
static_assert(offsetof(SystemConfig, reserved7) == 359060);

}  // namespace norvane
