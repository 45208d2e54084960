#pragma once
// What each unit holds: for the record and expander n, every byte the program
// puts into that expander's configuration memory, grouped as the operations
// write it. Programming (its block list), device programming (each device's
// entry, radio parameters and control block), system-device programming, the
// compare with the network and the editor's programming marks all take their
// bytes from here; nothing else spells them.
//
// The image follows the unit's firmware generation (the stored model byte):
// older firmware keeps no bypass bits, revision 2 keeps no fire-detector
// variant, model byte 0x11 gets the fixed block.
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/system_config.h"

namespace norvane {

// Where the operations put the expander's settings (reading back decodes the same places).
namespace rom {
inline constexpr std::uint16_t kIdentity = 0x6000;            // 8; remotely bytes 5..7 at 0x6005
inline constexpr std::uint16_t kIdentityRemote = 0x6005;      // 3
inline constexpr std::uint16_t kGlobalCopies = 0x6180;        // 8 per global slot 48..63
inline constexpr std::uint16_t kControlBlocks = 0x6200;       // 32 per parameter block
inline constexpr std::uint16_t kRelayTable = 0x6608;          // 21
inline constexpr std::uint16_t kPartitionRelays = 0x6620;     // 32
inline constexpr std::uint16_t kPartitions = 0x6640;          // 64
inline constexpr std::uint16_t kUsersA = 0x6684;              // 60: users 0..14
inline constexpr std::uint16_t kUsersB = 0x66C0;              // 60: users 15..29
inline constexpr std::uint16_t kGlobalCodes = 0x6700;         // 32, coordinator
inline constexpr std::uint16_t kSystemDeviceBlock0 = 0x6720;  // 64, coordinator
inline constexpr std::uint16_t kLinkKeys = 0x6760;            // 32
inline constexpr std::uint16_t kTreeTable = 0x6780;           // 32, coordinator
inline constexpr std::uint16_t kExpanderRelays = 0x67A0;      // 2
inline constexpr std::uint16_t kSupervision = 0x67A2;         // 1
inline constexpr std::uint16_t kCoordinatorFlags = 0x67A3;    // 1, model 1 coordinator
inline constexpr std::uint16_t kInterference = 0x67A4;        // 2
inline constexpr std::uint16_t kRelayTimeLimits = 0x67A6;     // 1
inline constexpr std::uint16_t kPanelPartitions = 0x67A8;     // 16, coordinator
inline constexpr std::uint16_t kAutoRearmMask = 0x67B8;       // 2
inline constexpr std::uint16_t kRelayOptions = 0x67BA;        // 6
inline constexpr std::uint16_t kAutoRearmTime = 0x67C0;       // 16
inline constexpr std::uint16_t kSystemDeviceSlots = 0x67D0;   // 16, coordinator
inline constexpr std::uint16_t kGlobalMembership = 0x7600;    // 32 per global partition, coordinator
inline constexpr std::uint16_t kRadioParams = 0x7800;         // 3 per device
inline constexpr std::uint16_t kModelTables = 0x78C0;         // coordinator, per model
inline constexpr std::uint16_t kSystemDeviceBlocks = 0x7A80;  // 64 per block 1..21

constexpr std::uint16_t DeviceEntry(int d) { return static_cast<std::uint16_t>(kIdentity + 8 * d); }
constexpr std::uint16_t RadioParams(int d) { return static_cast<std::uint16_t>(kRadioParams + 3 * d); }
constexpr std::uint16_t ControlBlock(int i) { return static_cast<std::uint16_t>(kControlBlocks + 32 * i); }
}  // namespace rom

// An entry of an expander's device table (ROM 0x6000 + 8 d).
using DeviceEntryBytes = std::array<std::uint8_t, 8>;

// The parameter block a copy of a global device names: the copy owns none.
inline constexpr int kGlobalCopyParamIndex = 31;

// One block of the expander's configuration memory.
struct RomBlock {
  std::uint16_t address = 0;
  int size = 0;  // 1..64
  std::array<std::uint8_t, 64> data{};
};

// Which operation puts a range into the unit.
enum class UnitWriter : std::uint8_t {
  Programming,       // programming the expander (its block list)
  ProgrammingLocal,  // programming the expander over the serial line only
  Device,            // programming device `device` of the expander
  SystemDevice,      // programming system device `device` (coordinator)
};

// What a range is, within its writer.
enum class UnitPart : std::uint8_t {
  Identity,      // identity block 0x6000 (remote programming writes bytes 5..7)
  Settings,      // another block of the programming list
  GlobalCopy,    // the copy of a global device (expanders other than the coordinator)
  FixedBlock,    // the fixed block of model byte 0x11, written after the list
  Entry,         // a device's table entry
  RadioParams,   // a device's radio parameters
  ControlBlock,  // a device's parameter block
  SystemSlot,    // a system device's slot
  SystemBlock,   // a system device's parameter block
};

// Why a byte of the image is not compared with what the unit holds. Each has
// its text in UncomparedReasonText; the list is short on purpose.
enum class Uncompared : std::uint8_t {
  None = 0,
  DeviceIdentity,  // a local device's radio identity: the device reports it in its search
  OlderBlocks,     // system-device blocks 1..21 on a coordinator of the older firmware
};
std::string UncomparedReasonText(Uncompared reason);
// Every reason, in the order they are shown.
const std::vector<Uncompared>& UncomparedReasons();

struct UnitRange {
  std::uint16_t address = 0;
  std::uint8_t size = 0;  // 1..64
  UnitWriter writer = UnitWriter::Programming;
  UnitPart part = UnitPart::Settings;
  std::int8_t device = -1;  // device 1..63 or system-device slot 0..7; -1 for the expander
  Uncompared uncompared = Uncompared::None;
  std::uint64_t uncomparedMask = 0;  // bit i: byte i of the range is not compared
  std::array<std::uint8_t, 64> data{};

  bool Compared(int i) const { return ((uncomparedMask >> i) & 1u) == 0; }
};

struct UnitImage {
  int expander = -1;
  std::uint8_t modelByte = 0;  // the stored model byte the image follows
  bool olderFirmware = false;
  std::vector<UnitRange> ranges;  // in writing order: the programming list, devices, system devices

  // The ranges a writer puts in, in writing order.
  std::vector<const UnitRange*> Of(UnitWriter writer, int device = -1) const;
  // The device's ranges (entry, radio parameters, control block).
  std::vector<const UnitRange*> OfDevice(int d) const;
};

// The image of expander n for the record; empty for a number out of range.
UnitImage BuildUnitImage(const SystemConfig& sys, int n);

// --- Pieces of the image, also used by the radio control panel's image ------------------

// Local partition p at 0x6640 + 4 p: global partition, the two flags, the
// delays, the lobby set.
void PartitionBytes(const LocalPartition& p, std::uint8_t* out);
// User u, 4 bytes: the code high byte first, then the partition set.
void UserBytes(const User& u, std::uint8_t* out);
// The relay table, 21 bytes into a zeroed `out`.
void RelayTableBytes(const ExpanderConfig& e, std::uint8_t* out);
// The partitions' relays, 32 bytes: own relays of partitions 0..15, then the
// coordinator's relays.
void PartitionRelayBytes(const ExpanderConfig& e, std::uint8_t* out);
// The identity block of expander n (8 bytes).
std::array<std::uint8_t, 8> IdentityBytes(const SystemConfig& sys, int n);
// Byte 7 of the identity block: antenna and radio options.
std::uint8_t IdentitySettingsByte(const SystemConfig& sys, int n);
// The supervision byte at 0x67A2.
std::uint8_t SupervisionByte(const ExpanderConfig& e);

// Entry d of expander n's device table: type and variant (a fire detector
// without variant on firmware revision 2 of the stored model byte), partition
// and supervision, typeFlags, the whole byte +8 (block and actuator group),
// then the 4-byte radio identity (zero when identity is null).
DeviceEntryBytes DeviceEntryFor(const SystemConfig& sys, int n, int d, const std::uint8_t* identity);
// The copy of global device d (48..63) that expanders other than the
// coordinator keep in entry d: type, supervision, typeFlags, `paramIndex`,
// then the device's radio identity from globalDeviceExtra.
DeviceEntryBytes GlobalCopyEntry(const SystemConfig& sys, const DeviceSlot& slot, int d,
                                 int paramIndex = kGlobalCopyParamIndex);
// An empty device-table entry: 0xFF and seven zero bytes.
DeviceEntryBytes EmptyDeviceEntry();
// True when a table entry read from a unit holds no device.
constexpr bool EntryEmpty(const std::uint8_t* entry) { return entry[0] == 0xFF || entry[0] == 0x00; }

// Whether slot d of expander n is a device of its own that device programming
// writes (a copy of a global device on another expander is written by
// programming the expander instead).
bool DeviceWrittenByDeviceProgramming(const SystemConfig& sys, int n, int d);
// Whether slot d of expander n has a parameter block of its own.
bool OwnsControlBlock(const SystemConfig& sys, int n, int d);

// True for a model byte of the older firmware generation (high nibble other than 4, 5, 6).
bool OlderFirmware(std::uint8_t modelByte);

// The fixed block written last into expanders whose stored model byte is 0x11.
inline constexpr std::uint8_t kFixedBlockModelByte = 0x11;
extern const std::array<std::uint8_t, 64> kFixedBlock11;

// --- Compare ---------------------------------------------------------------------

// The ranges of `image` whose compared bytes differ from `memory`, the unit's
// configuration memory from 0x6000 (`size` bytes). With `read`, only the
// bytes it accepts were read from the unit and only they are compared.
std::vector<const UnitRange*> DifferingRanges(const UnitImage& image, const std::uint8_t* memory,
                                              std::size_t size,
                                              const std::function<bool(std::uint16_t)>& read = {});

// --- Marks from images --------------------------------------------------------------

// What differs between the images of two states of the record.
struct UnitChanges {
  std::bitset<kExpanderCount> expanders;     // programming ranges changed
  std::vector<std::pair<int, int>> devices;  // (n, d): the device's ranges changed
  std::vector<std::pair<int, int>> radio;    // (n, d): needs its radio search again
  bool Empty() const { return expanders.none() && devices.empty() && radio.empty(); }
};

// Compares the images of every expander present in `after`.
UnitChanges DiffUnitImages(const SystemConfig& before, const SystemConfig& after);

// Marks in `after` what DiffUnitImages finds: an expander whose programming
// ranges changed is not programmed; a device whose ranges changed is not
// programmed, and needs its search again when what it learns over the radio
// changed. Clears `saved` when it marked anything. True when it did.
bool MarkImageChanges(const SystemConfig& before, SystemConfig& after);

}  // namespace norvane
