#pragma once
// Programming an expander (operation kind 1, device 0): the expander's share of
// the configuration as a list of ROM blocks, written locally over the serial
// line or remotely through the coordinator.
#include <array>
#include <cstdint>
#include <vector>

#include "link/commands.h"
#include "model/system_config.h"
#include "ops/operation.h"

namespace norvane {

// Where programming puts the expander's settings (reading back decodes the same places).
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
}  // namespace rom

// An entry of an expander's device table (ROM 0x6000 + 8 d).
using DeviceEntryBytes = std::array<std::uint8_t, 8>;

// The parameter block a copy of a global device names: the copy owns none.
inline constexpr int kGlobalCopyParamIndex = 31;

// The copy of global device d (48..63) that expanders other than the
// coordinator keep in entry d: type, supervision, typeFlags, the block
// `paramIndex`, then the device's radio identity from globalDeviceExtra.
// Device operations send block 31; programming writes the copy slot's own
// paramIndex (31 in every copy the editor makes).
DeviceEntryBytes GlobalCopyEntry(const SystemConfig& sys, const DeviceSlot& slot, int d,
                                 int paramIndex = kGlobalCopyParamIndex);

// One block of the expander's configuration memory.
struct RomBlock {
  std::uint16_t address = 0;
  int size = 0;  // 1..64
  std::array<std::uint8_t, 64> data{};
};

struct ExpanderImage {
  std::vector<RomBlock> blocks;    // the block list, in writing order
  std::vector<RomBlock> trailing;  // written after the list: the fixed block of model byte 0x11
  std::vector<int> globalCopies;   // global slots 48..63 whose copies are in the list
};

// Pieces of the expander's memory that the radio control panel's image keeps
// in the same layout.
//
// Local partition p at 0x6640 + 4 p: global partition, the two flags, the
// delays, the lobby set.
void PartitionBytes(const LocalPartition& p, std::uint8_t* out);
// User u, 4 bytes: the code high byte first, then the partition set.
void UserBytes(const User& u, std::uint8_t* out);
// The relay table, 21 bytes into a zeroed `out`: bytes 0..5 the relays
// switched by the expander's own events, 6..7 the modes, 8..13 the relays
// switched by the coordinator's events, 16..20 the delays.
void RelayTableBytes(const ExpanderConfig& e, std::uint8_t* out);
// The partitions' relays, 32 bytes: own relays of partitions 0..15, then the
// coordinator's relays.
void PartitionRelayBytes(const ExpanderConfig& e, std::uint8_t* out);
// Byte 7 of the identity block: antenna and radio options.
std::uint8_t IdentitySettingsByte(const SystemConfig& sys, int n);
// The supervision byte at 0x67A2.
std::uint8_t SupervisionByte(const ExpanderConfig& e);

// The blocks of expander n in the order they are written. `local`: programming
// over the serial line (whole identity block, link keys, the fixed block of a
// stored model byte 0x11); otherwise the remote list. Reads the record only.
ExpanderImage BuildExpanderImage(const SystemConfig& sys, int n, bool local);

// The fixed block written last into expanders whose stored model byte is 0x11.
inline constexpr std::uint8_t kFixedBlockModelByte = 0x11;
extern const std::array<std::uint8_t, 64> kFixedBlock11;

// True for a model byte of the older firmware generation (high nibble other than 4, 5, 6).
bool OlderFirmware(std::uint8_t modelByte);

// What programming with req.changesOnly compares with the unit's memory, in
// writing order: the block list (with the trailing block), then for each local
// device 1..47 that needs no radio search its table entry (4 bytes) and the
// parameter block of a control device, and an empty entry for a slot the
// record no longer has (`unit`: the unit's memory, for the entries it holds;
// null: none). `devices` receives the slots whose entries are in the list.
std::vector<RomBlock> ChangesImage(const SystemConfig& sys, int n, const ExpanderImage& image,
                                   const std::uint8_t* unitDeviceTable, std::vector<int>* devices);

// Programs expander req.expander. 0 success; 1 connection failed; 2 transfer
// failed or cancelled; 10 refused by a check after its message. On success the
// global copies written are marked stored; the framework then marks the
// expander programmed.
//
// With req.changesOnly, an expander of this system programmed over the serial
// line is read first and only the blocks that differ from its memory are
// written; the programming then ends as a full one (event, restart). The
// devices whose entries were compared are marked programmed. Remotely, on a
// clean unit, or when the reading fails, the whole list is written.
OpResult ProgramExpander(LinkOperation& op, OperationRequest& req);

// The whole memory image a programmed expander holds: the local block list
// plus the device table, radio parameters, control blocks and, on the
// coordinator, the system devices, as device programming writes them. For
// starting a simulated network "programmed" from a system file.
std::vector<RomBlock> BuildProgrammedMemory(const SystemConfig& sys, int n);

}  // namespace norvane
