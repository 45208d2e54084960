/*
 * Lays out the radio-system record as nested structs: SystemConfig holds sixteen ExpanderConfig
 * blocks, each with 64 DeviceSlot entries, its partitions, relays and users, followed by
 * system-wide tables and the system-device slots. Packed values are reached through accessors that
 * read or rewrite bit fields of a word or byte, either through a fields:: descriptor with
 * Get/Set/IsSet or through fixed positions with bits/setBits. Per-device tables outside the
 * expanders are flat and indexed by helpers such as n × 64 + address. Static_asserts pin each
 * struct's size and many offsets, so moving a field fails the build.
 */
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
#include "model/fields.h"

namespace norvane {

// Sizes both expanders and partitionUse; the flat per-device tables indexed by n × 64 + address
// therefore have 16 × 64 = 1024 rows.
inline constexpr int kExpanderCount = 16;
// 64 slots of 16 bytes make 1024 bytes per expander, which puts localPartitions at +16 + 1024 =
// +1040.
inline constexpr int kSlotsPerExpander = 64;
inline constexpr int kFirstGlobalSlot = 48;
// Also the stride of partitionName, giving row n × 16 + p of 256 rows.
inline constexpr int kLocalPartitions = 16;
inline constexpr int kGlobalPartitions = 16;
// 5 relays of 8 bytes take 40 bytes, so users start at +1168 + 40 = +1208.
inline constexpr int kRelays = 5;  // Р1, Р2, Р3, СО, ЗО
// Also the stride of userName: 16 expanders × 30 gives 480 name rows of 16 bytes.
inline constexpr int kUsers = 30;
// 32 blocks of 32 bytes make 1024 bytes of controlParams, ending at +2472 where linkKeys start.
inline constexpr int kControlBlocks = 32;
inline constexpr int kSystemDeviceSlots = 8;
// 22 blocks of 64 bytes give 1408 bytes, shared by the eight system-device slots; each slot names
// its first block and count in SystemDeviceSlot::blocks.
inline constexpr int kSystemDeviceBlocks = 22;
// The value expected in SystemConfig::formatMarker at byte 0.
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

  // Each head accessor reads or writes one field of the word through its fields:: descriptor, so
  // the bit layout of head is defined by those descriptors rather than here.
  std::uint32_t address() const { return Get(head, fields::kSlotAddress); }
  void setAddress(int a) { Set(head, fields::kSlotAddress, static_cast<std::uint32_t>(a)); }
  bool present() const { return IsSet(head, fields::kSlotPresent); }
  void setPresent(bool on) { Set(head, fields::kSlotPresent, on); }
  bool stored() const { return IsSet(head, fields::kSlotStored); }
  void setStored(bool on) { Set(head, fields::kSlotStored, on); }
  bool radioPending() const { return IsSet(head, fields::kSlotRadioPending); }
  void setRadioPending(bool on) { Set(head, fields::kSlotRadioPending, on); }
  int type() const { return static_cast<int>(Get(head, fields::kSlotType)); }
  void setType(int t) { Set(head, fields::kSlotType, static_cast<std::uint32_t>(t)); }
  int partition() const { return static_cast<int>(Get(head, fields::kSlotPartition)); }
  void setPartition(int p) { Set(head, fields::kSlotPartition, static_cast<std::uint32_t>(p)); }
  int supervisionPeriod() const { return static_cast<int>(Get(head, fields::kSlotSupervisionPeriod)); }
  void setSupervisionPeriod(int v) {
    Set(head, fields::kSlotSupervisionPeriod, static_cast<std::uint32_t>(v));
  }
  bool supervisionOn() const { return IsSet(head, fields::kSlotSupervisionOn); }
  void setSupervisionOn(bool on) { Set(head, fields::kSlotSupervisionOn, on); }
  bool notProgrammed() const { return IsSet(head, fields::kSlotNotProgrammed); }
  void setNotProgrammed(bool on) { Set(head, fields::kSlotNotProgrammed, on); }
  // The global flag is read from typeFlags, not head. setGlobal rebuilds the byte with WithField
  // and narrows the result back to 8 bits.
  bool global() const { return FieldOf(typeFlags, fields::kSlotGlobal) != 0; }
  void setGlobal(bool on) {
    typeFlags = static_cast<std::uint8_t>(WithField(typeFlags, fields::kSlotGlobal, on));
  }
  // paramIndex occupies param bits 0-4; setParamIndex rebuilds the byte the same way, narrowing
  // back to 8 bits.
  int paramIndex() const { return static_cast<int>(FieldOf(param, fields::kSlotParamIndex)); }
  void setParamIndex(int k) {
    param =
        static_cast<std::uint8_t>(WithField(param, fields::kSlotParamIndex, static_cast<std::uint32_t>(k)));
  }
  // Interval index of control signals, radio byte +12 bits 2-3.
  int controlInterval() const {
    // ComputeSummary uses this value to index its four-entry period table, and it skips key fobs
    // whose value is 3.
    return static_cast<int>(FieldOf(radioParams[0], fields::kSlotControlInterval));
  }
  void setControlInterval(int v) {
    radioParams[0] = static_cast<std::uint8_t>(
        WithField(radioParams[0], fields::kSlotControlInterval, static_cast<std::uint32_t>(v)));
  }
};
// These asserts place slots[a] at +16 + 16a inside the expander; for example, slot 5 starts at
// +96.
static_assert(sizeof(DeviceSlot) == 16);
static_assert(offsetof(DeviceSlot, typeFlags) == 4);
static_assert(offsetof(DeviceSlot, param) == 8);
static_assert(offsetof(DeviceSlot, radioParams) == 12);

struct LocalPartition {
  LeU32 links;     // 0-4 own relays, 5-9 coordinator's relays, 10-25 lobby set, 26-30 globalPartition
  LeU32 settings;  // 0-3 arming delay, 4-7 disarming delay, 8 fire on first detector, 9 disarm resets

  // Both words are packed bit fields reached through fields:: descriptors, and only
  // globalPartition has a setter here.
  std::uint32_t ownRelays() const { return Get(links, fields::kPartitionOwnRelays); }
  std::uint32_t coordinatorRelays() const { return Get(links, fields::kPartitionCoordinatorRelays); }
  std::uint32_t lobbySet() const { return Get(links, fields::kPartitionLobby); }
  int globalPartition() const { return static_cast<int>(Get(links, fields::kPartitionGlobal)); }
  void setGlobalPartition(int g) { Set(links, fields::kPartitionGlobal, static_cast<std::uint32_t>(g)); }
  int armingDelay() const { return static_cast<int>(Get(settings, fields::kArmingDelay)); }
  int disarmingDelay() const { return static_cast<int>(Get(settings, fields::kDisarmingDelay)); }
};
// 16 partitions of 8 bytes take 128 bytes, so relays start at +1040 + 128 = +1168.
static_assert(sizeof(LocalPartition) == 8);

struct Relay {
  LeU32 word;  // 0-5 own events, 6-11 events switching the coordinator's relay, 12-14 mode
  std::uint8_t delay;
  std::uint8_t reserved[3];

  // Relay uses fixed bit positions through bits(lo, width) rather than descriptors. For example,
  // word 0x3041 gives ownEvents 1, coordinatorEvents 1 and mode 3.
  std::uint32_t ownEvents() const { return word.bits(0, 6); }
  std::uint32_t coordinatorEvents() const { return word.bits(6, 6); }
  int mode() const { return static_cast<int>(word.bits(12, 3)); }
  // Only bits 12-14 of the word are rewritten.
  void setMode(int m) { word.setBits(12, 3, static_cast<std::uint32_t>(m)); }
};
static_assert(sizeof(Relay) == 8);

struct User {
  LeU16 code;        // four decimal digits as nibbles; 0xFFFF = no user
  LeU16 partitions;  // bit j = local partition j + 1
  LeU32 flags;       // bit 0 = registered
  // Only flags bit 0 has an accessor; code and partitions are read directly as raw words.
  bool registered() const { return flags.bit(0); }
};
static_assert(sizeof(User) == 8);

// Which partitions are in use, and their states as polled from the connected expander.
struct PartitionUse {
  // Word 0 marks the partitions in use and words 1..8 hold one state each. Because alignment is 1,
  // reserved[2] is what places state at +20.
  LeU16 words[9];  // 0 = in use; 1..8 armed, violated, alarm, duress, fire, fire attention, tamper, fault
  std::uint8_t reserved[2];
  LeU32 state;  // bit 0 main power fault, 1 backup power fault, 2 radio link present, 3 tamper
};
// 18 bytes of words, 2 reserved and 4 of state make 24; 16 expanders take 384 bytes, ending at
// 40612.
static_assert(sizeof(PartitionUse) == 24);
static_assert(offsetof(PartitionUse, state) == 20);

struct SystemDeviceSlot {
  std::uint8_t kind;    // bits 0-4 class, 5-7 subtype; 0x00 or 0xFF = free
  std::uint8_t blocks;  // bits 0-4 first block, 5-7 number of blocks

  // For example, kind 0x4C splits into class 12 (0x4C & 0x1F) and subtype 2 (0x4C >> 5). Blocks
  // 0x62 gives first block 2 and a count of 3.
  int deviceClass() const { return kind & 0x1F; }
  int subtype() const { return kind >> 5; }
  // Both 0x00 and 0xFF read as free. ComputeSummary counts occupied slots of class
  // kClassControlPanel as devices and as traffic sources.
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

  // The three expander flags share expanderFlags and are reached through fields:: descriptors like
  // the slot flags.
  bool codeChangePending() const { return IsSet(expanderFlags, fields::kCodeChangePending); }
  void setCodeChangePending(bool on) { Set(expanderFlags, fields::kCodeChangePending, on); }
  bool programmed() const { return IsSet(expanderFlags, fields::kProgrammed); }
  void setProgrammed(bool on) { Set(expanderFlags, fields::kProgrammed, on); }
  bool notProgrammed() const { return IsSet(expanderFlags, fields::kNotProgrammed); }
  void setNotProgrammed(bool on) { Set(expanderFlags, fields::kNotProgrammed, on); }

  std::uint32_t treeAddress() const { return Get(descriptor, fields::kTreeAddress); }
  void setTreeAddress(std::uint32_t a) { Set(descriptor, fields::kTreeAddress, a); }
  // ComputeSummary tests this before counting an expander, its slots or its report rate.
  bool present() const { return IsSet(descriptor, fields::kPresent); }
  void setPresent(bool on) { Set(descriptor, fields::kPresent, on); }
  // Indexes ComputeSummary's four periods, and only for expanders 1..15.
  int reportInterval() const { return static_cast<int>(Get(descriptor, fields::kReportInterval)); }
  void setReportInterval(int v) { Set(descriptor, fields::kReportInterval, static_cast<std::uint32_t>(v)); }
  int childSupervision() const { return static_cast<int>(Get(descriptor, fields::kChildSupervision)); }
  void setChildSupervision(int v) {
    Set(descriptor, fields::kChildSupervision, static_cast<std::uint32_t>(v));
  }
  // 0 = ЛОДМ, 1 = ГАРТ (ТУЛВ-РС as coordinator), 2 = ГАРТ-240; 3 is not a model.
  int model() const { return static_cast<int>(Get(descriptor, fields::kModel)); }
  void setModel(int m) { Set(descriptor, fields::kModel, static_cast<std::uint32_t>(m)); }
  // Arming refused while tampered / while faulty.
  void setArmingRefusals(bool tampered, bool faulty) {
    Set(descriptor, fields::kArmingRefusedTampered, tampered);
    Set(descriptor, fields::kArmingRefusedFaulty, faulty);
  }
};
// 16 expanders of 2508 bytes fill bytes 80..40207, so globalPartitionUse starts at 80 + 40128 =
// 40208.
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
  // The reserved runs exist only to keep the following fields at their file offsets; with
  // alignment 1 the compiler adds no padding of its own.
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
  // Row n × 64 + address through comment(), 32 bytes per row; 1024 rows take 32768 bytes, ending
  // at 73958.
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
  // 1024 × 16 × 16 = 262144 bytes, ending at 359060.
  std::uint8_t tmKeys[1024][16][16];                         // 96916
  // 131072 trailing bytes bring the record to 490132 bytes; 490132 − 359060 = 131072.
  std::uint8_t reserved7[131072];                            // 359060

  // radioSettings
  int frequencyBand() const { return static_cast<int>(Get(radioSettings, fields::kFrequencyBand)); }
  // These read and write packed fields of radioSettings through fields:: descriptors.
  void setFrequencyBand(int v) { Set(radioSettings, fields::kFrequencyBand, static_cast<std::uint32_t>(v)); }
  int radioChannel() const { return static_cast<int>(Get(radioSettings, fields::kRadioChannel)); }
  void setRadioChannel(int v) { Set(radioSettings, fields::kRadioChannel, static_cast<std::uint32_t>(v)); }

  // systemFlags bit 5: the record equals what was last loaded or saved.
  bool saved() const { return IsSet(systemFlags, fields::kSaved); }
  void setSaved(bool on) { Set(systemFlags, fields::kSaved, on); }

  bool keypadGlobalControl() const { return IsSet(systemOptions, fields::kKeypadGlobalControl); }
  // ComputeSummary doubles the predicted traffic when this option is set.
  bool increasedRange() const { return IsSet(systemOptions, fields::kIncreasedRange); }

  // n must be 0..15; neither overload checks it.
  ExpanderConfig& expander(int n) { return expanders[n]; }
  const ExpanderConfig& expander(int n) const { return expanders[n]; }
  DeviceSlot& slot(int n, int address) { return expanders[n].slots[address]; }
  const DeviceSlot& slot(int n, int address) const { return expanders[n].slots[address]; }
  // For example, expander 2, address 5 gives row 133. Rows stay in 0..1023 only while n is 0..15
  // and address is 0..63.
  std::uint8_t* comment(int n, int address) { return comments[n * 64 + address]; }
  // Uses the same n × 64 + address row as comment(), one byte per device.
  std::uint8_t& variant(int n, int address) { return deviceVariant[n * 64 + address]; }
  std::uint8_t variant(int n, int address) const { return deviceVariant[n * 64 + address]; }
  // For example, expander 1, partition 3 gives row 19 of 256.
  std::uint8_t* partitionName(int n, int p) { return partitionNames[n * 16 + p]; }
  // For example, expander 2, user 4 gives row 64; expander 15, user 29 gives the last row, 479.
  std::uint8_t* userName(int n, int u) { return userNames[n * 30 + u]; }

  // Gives a raw view of all 490132 bytes for reading or writing the file body, which works because
  // the record has alignment 1 and no padding.
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this); }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(this); }
};

inline constexpr std::size_t kSystemConfigSize = 490132;
// Together with alignof == 1, this makes the in-memory record and the file body the same byte
// sequence.
static_assert(sizeof(SystemConfig) == kSystemConfigSize);
static_assert(alignof(SystemConfig) == 1);
// Each offset assert fails the build if a member moves away from the offset noted beside it.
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
// With the size check, this pins reserved7 to the last 131072 bytes of the record.
static_assert(offsetof(SystemConfig, reserved7) == 359060);

}  // namespace norvane
