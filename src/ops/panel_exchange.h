#pragma once
// Exchange of the whole system with the radio control panel (НОРК): export
// writes the panel image built from the record (operation kind 18), import
// reads the image and decodes it into a freshly reset record (kind 19). The
// panel answers frames with the address byte 0xE5 and needs no login.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "link/commands.h"
#include "model/system_config.h"
#include "ops/operation.h"

namespace norvane {

// The panel image: panel ROM 0x0000..0x8EFF, moved in blocks of 64 bytes.
inline constexpr std::size_t kPanelImageSize = 0x8F00;  // 36608
inline constexpr int kPanelBlockSize = 64;
inline constexpr int kPanelBlocks = static_cast<int>(kPanelImageSize / kPanelBlockSize);  // 572
static_assert(kPanelBlocks * kPanelBlockSize == static_cast<int>(kPanelImageSize));

// Places in the image.
namespace panel {
inline constexpr std::size_t kExpanderArea = 0x600;    // per expander: device table and control blocks
inline constexpr std::size_t kDeviceTable = 0x0000;    // + 0x600 n + 8 s
inline constexpr std::size_t kControlParams = 0x0200;  // + 0x600 n
inline constexpr std::size_t kModelArea = 0x6000;      // 512: coordinator-model tables
inline constexpr std::size_t kSystemDeviceArea = 0x6200;
inline constexpr std::size_t kRelayDuplicate = 0x6780;
inline constexpr std::size_t kRelayLimit = 0x6781;       // + 16 n
inline constexpr std::size_t kRelayGroup = 0x6783;       // + 16 n
inline constexpr std::size_t kPartitions = 0x7000;       // + 256 n + 16 p
inline constexpr std::size_t kGlobalCodes = 0x8000;      // + 16 g
inline constexpr std::size_t kPanelPartitions = 0x8004;  // + 16 g
inline constexpr std::size_t kIdentity = 0x8100;         // 8
inline constexpr std::size_t kSystemDevices = 0x8108;    // 16
inline constexpr std::size_t kOwnRecords = 0x8118;       // 8 x 4
inline constexpr std::size_t kTreeAddresses = 0x8140;    // + 2 n
inline constexpr std::size_t kModelBytes = 0x8160;       // + n
inline constexpr std::size_t kSystemCode = 0x8170;       // high byte first
inline constexpr std::size_t kRadioChannel = 0x8172;
inline constexpr std::size_t kInterferenceLevel = 0x8174;
inline constexpr std::size_t kInterferenceDuration = 0x8175;
inline constexpr std::size_t kAutoRearmMask = 0x8180;      // + 2 n
inline constexpr std::size_t kGlobalDeviceExtra = 0x81A0;  // + 4 i
inline constexpr std::size_t kLinkKeys = 0x8200;           // + 16 n + 4 j
inline constexpr std::size_t kUserRecords = 0x8300;        // + 120 n + 4 u
inline constexpr std::size_t kRelayRecords = 0x8A80;       // + 56 n
inline constexpr std::size_t kExpanderRecords = 0x8E00;    // + 16 n
inline constexpr std::size_t kNameField = 11;
// Panel RAM.
inline constexpr std::uint16_t kRamSyncEnd = 0x001A;
inline constexpr std::uint8_t kSyncEndValue = 0x7F;
inline constexpr std::uint16_t kRamClock = 0x0032;
}  // namespace panel

// What export takes from the panel itself while it waits for the PC.
struct PanelState {
  std::array<std::uint8_t, 8> identity{};   // panel identity at 0x8100, as read
  std::uint16_t systemCode = 0;             // the system code the panel keeps at 0x8170
  std::array<std::uint8_t, 4> ownRecord{};  // the panel's own record k at 0x8118 + 4 k
};

// Builds the panel image of the record (kPanelImageSize bytes at image).
void BuildPanelImage(const SystemConfig& sys, const PanelState& panel, std::uint8_t* image);

// The 11-byte name field of a partition record, from a 16-byte CP1251 name
// field; an empty name becomes the panel's default text ("РазделЪ" when
// `russian`, else "PartitionЪ") and the rest of the field is left as it is.
void EncodePartitionName(const std::uint8_t* name, bool russian, std::uint8_t* field);
// The inverse: fills the 16-byte name field (the default text gives an empty name).
void DecodePartitionName(const std::uint8_t* field, bool russian, std::uint8_t* name);

// Whether an image read from a panel describes a system: every model byte has
// a high nibble of 0..6, the coordinator is there at tree address 0, and the
// present expanders sit at distinct, well-formed tree addresses. A blank or
// foreign image fails; the reason is filled (a short text for the user).
bool CheckPanelImage(const std::uint8_t* image, std::string* reason);

// Decodes a checked image into the record, which the caller has reset.
void DecodePanelImage(const std::uint8_t* image, SystemConfig& sys);

// The PC's local time for the panel's clock.
struct PanelClockTime {
  int year = 2000, month = 1, day = 1;  // month and day counted from 1
  int hour = 0, minute = 0, second = 0;
};
PanelClockTime LocalClockTime();
// The six clock bytes the panel takes at RAM 0x0032.
std::array<std::uint8_t, 6> PanelClockBytes(const PanelClockTime& t);

struct PanelExportOptions {
  bool syncClock = false;                          // "Синхронизировать время с ПК"
  std::function<PanelClockTime()> localTime = {};  // default: LocalClockTime
};

// Kind 18. 0 success; 1 the port cannot be opened; 2 cancel or link failure
// (a partly written panel stays partly written).
OpResult ExportToPanel(LinkOperation& op, OperationRequest& req, const PanelExportOptions& options);
// Kind 18 as the framework runs it: the request's parameter bit 0 carries the
// clock setting, and the clock is the PC's.
OpResult ExportToPanel(LinkOperation& op, OperationRequest& req);

// Kind 19, into the record the caller has reset. 0 success (the record holds
// the panel's system and has lost `saved`); 1 the port cannot be opened; 2
// cancel or link failure; 10 the panel holds no system (after a message). On
// any failure the record is left untouched.
OpResult ImportFromPanel(LinkOperation& op, OperationRequest& req);

// The message of an image that describes no system.
inline constexpr const char* kPanelImageRefusedText =
    "В памяти пульта НОРК нет конфигурации радиосистемы (пульт чист или содержит данные другого "
    "формата).\nИмпорт системы не выполнен.";

}  // namespace norvane
