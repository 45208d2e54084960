#pragma once
// The device-type catalogue: what every type code and variant is called, what
// role it plays, which expander models and firmware revisions can serve it,
// the system-device kinds with the parameter memory they take, and the names
// of the expander models. Static data; every page that shows, adds, counts or
// programs a device asks here.
//
// A child device is a 5-bit type code (`type` of its DeviceSlot) plus a 3-bit
// variant (`deviceVariant`). A system device keeps class and subtype in byte 0
// of its SystemDeviceSlot: class 8 or 12 in bits 0-4, subtype in bits 5-7.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/system_config.h"

namespace norvane {

// ---------------------------------------------------------------------------
// Type codes

inline constexpr int kTypeExpander = 0;        // ЛОДМ: the expander itself (slot 0)
inline constexpr int kTypeInfrared = 1;        // Ломин-Р, Ломин-5Р, Тимар-Р
inline constexpr int kTypeFireDetector = 2;    // Кестра-Р family
inline constexpr int kTypeMagnetic = 3;        // МОЛТ: magnetic contact / universal input module
inline constexpr int kTypeKeyFob = 4;          // ФИЗМ
inline constexpr int kTypeCallPoint = 5;       // КАЛД-Р, manual fire call point
inline constexpr int kTypeActuator1 = 6;       // ЛУРК-Р, actuator unit issue 1
inline constexpr int kTypeGlassBreak = 7;      // Вильда-Р, Вильда-2Р
inline constexpr int kClassControlPanel = 8;   // system devices: НОРК, ДИЛМ RS-RF, ТЕМБ
inline constexpr int kTypeKeypad = 9;          // ВАЛК-Р
inline constexpr int kTypeWiredKeypad = 10;    // ВАЛК: named in texts only, never added
inline constexpr int kTypeActuator2 = 11;      // variant 0 ЛУРК-Р2, variant 1 Гулен-Р sounder
inline constexpr int kClassTerminalUnit = 12;  // system devices of notification-transfer systems
inline constexpr int kTypeVoice = 13;          // Дорин-Р voice annunciator
inline constexpr int kTypeControlUnit = 14;    // ЖАРМ-Р control-and-monitoring unit

inline constexpr int kTypeCodeCount = 32;
inline constexpr int kVariantCount = 8;

// ---------------------------------------------------------------------------
// Names

// Name tables of 32 x 8 entries, indexed by (type, variant & 7). Unnamed
// entries hold a single blank; codes 15..31 are "Тип 15".."Тип 31" at variant 0.
// A code outside 0..31 gives "Тип %d".
std::string ShortName(int type, int variant);
std::string LongName(int type, int variant);

// "Тип %d": the text used for a code that has no name.
std::string TypeNumberText(int code);

// The text shown for a model or device nobody named.
inline constexpr std::string_view kUnknownName = "Неизв.";

// ---------------------------------------------------------------------------
// Roles of the types

// Control and actuator types: each owns one controlParams block of its expander.
constexpr bool IsControlType(int type) {
  return type == 4 || type == 6 || type == 9 || type == 11 || type == 13 || type == 14;
}
// Every child type that is not a control or actuator type counts as a detector.
constexpr bool IsDetectorType(int type) { return !IsControlType(type); }
// Control devices proper (key fob, keypad, control-and-monitoring unit) ...
constexpr bool IsControlDeviceType(int type) { return type == 4 || type == 9 || type == 14; }
// ... and actuators (actuator units, sounder, voice annunciator).
constexpr bool IsActuatorType(int type) { return type == 6 || type == 11 || type == 13; }
// Types that may be global: attached to the coordinator, copied into every
// expander, marked by bit 0 of typeFlags.
constexpr bool MayBeGlobalType(int type) {
  return type == 4 || type == 6 || type == 9 || type == 11 || type == 13;
}
// Summary counts of the configuration page. Type 3 is a security detector or a
// fire loop depending on bit 0 of its typeFlags.
constexpr bool IsSecurityDetector(int type, int typeFlags) {
  return type == 1 || type == 7 ||
         (type == 3 && FieldOf(static_cast<std::uint32_t>(typeFlags), fields::kSlotFireInput) == 0);
}
constexpr bool IsFireDetector(int type, int typeFlags) {
  return type == 2 || type == 5 ||
         (type == 3 && FieldOf(static_cast<std::uint32_t>(typeFlags), fields::kSlotFireInput) != 0);
}

// Capacity of one expander for child devices: local slots 1..47 hold at most
// 47 devices, of them at most 32 detectors and 16 control and actuator
// devices (each of those takes one of the 32 controlParams blocks); slots
// 48..63 of the coordinator hold at most 16 global devices.
inline constexpr int kLastLocalSlot = 47;
inline constexpr int kMaxLocalDevices = 47;
inline constexpr int kMaxDetectorsPerExpander = 32;
inline constexpr int kMaxControlDevicesPerExpander = 16;
inline constexpr int kMaxGlobalDevices = 16;
static_assert(kLastLocalSlot + 1 == kFirstGlobalSlot);
static_assert(kFirstGlobalSlot + kMaxGlobalDevices == kSlotsPerExpander);

// ---------------------------------------------------------------------------
// Device list of the configuration page ("Устройство" and "Тип" columns)

// Name and description of a child device; `global` is bit 0 of typeFlags and
// matters only for the types that may be global; `variant` is the stored
// deviceVariant byte as it is. Unknown types give "Неизв." and "Тип %d".
std::string DeviceListName(int type, int variant, bool global);
std::string DeviceListDescription(int type, int variant, bool global);

// ---------------------------------------------------------------------------
// Add-device catalogue ("Добавить дочернее устройство")

// A global form is offered as type code + 0x80.
inline constexpr int kGlobalCodeFlag = 0x80;
constexpr bool IsGlobalAddCode(int code) { return (code & kGlobalCodeFlag) != 0; }
constexpr int TypeOfAddCode(int code) { return code & 0x1F; }

struct AddDeviceEntry {
  std::string_view text;
  int code;     // type code, + 0x80 for a global form
  int variant;  // stored in deviceVariant
  bool coordinatorOnly;
};

enum class AddDeviceGroup { kSecurityDetectors = 0, kFireDetectors, kControlDevices, kActuators };
inline constexpr int kAddDeviceGroupCount = 4;

// Caption above the list of a group.
std::string_view AddDeviceGroupCaption(AddDeviceGroup group);
// The whole list of a group, coordinator-only entries included.
std::span<const AddDeviceEntry> AddDeviceCatalogue(AddDeviceGroup group);
// The security-detector list is disabled on ГАРТ and ГАРТ-240 (model 1, 2).
bool IsAddDeviceGroupEnabled(AddDeviceGroup group, int model);

// What the dialog offers for one target expander: a disabled group has no
// entries; the global forms appear only on the coordinator (expander 0).
struct AddDeviceList {
  AddDeviceGroup group;
  std::string_view caption;
  bool enabled;
  std::vector<AddDeviceEntry> entries;
};
std::array<AddDeviceList, kAddDeviceGroupCount> AddDeviceLists(int expanderNumber, int model);

// ---------------------------------------------------------------------------
// Expander models (`model` of the descriptor) and model bytes

inline constexpr int kModelLodm = 0;     // ЛОДМ
inline constexpr int kModelGart = 1;     // ГАРТ, called ТУЛВ-РС as the coordinator
inline constexpr int kModelGart240 = 2;  // ГАРТ-240, only ever the coordinator

// One entry of a model choice list (the code returned is the model).
struct CatalogueChoice {
  std::string_view text;
  int code;
};
inline constexpr std::array<CatalogueChoice, 3> kCoordinatorModelChoices{{
    {"КР (ЛОДМ)", kModelLodm},
    {"КР (ТУЛВ-РС)", kModelGart},
    {"КР (ГАРТ-240)", kModelGart240},
}};
inline constexpr std::array<CatalogueChoice, 2> kExpanderModelChoices{{
    {"ЛОДМ", kModelLodm},
    {"ГАРТ", kModelGart},
}};

// Labels and titles by `model`; the 2-bit field's value 3 names no model and
// is shown like a ЛОДМ.
std::string CoordinatorTreeLabel(int model);            // "КР (ЛОДМ 0)", ...
std::string ExpanderTreeLabel(int model, int number);   // "ЛОДМ %d" / "ГАРТ %d"
std::string ExpanderSheetTitle(int model, int number);  // "Свойства расширителя ..."
// Model byte recorded when an expander of this model is added: 0x11, 0x21,
// 0x31 (0x11 for the value 3).
std::uint8_t ModelByteOnAdding(int model);

// The model byte an expander reports: model code in the high nibble, firmware
// revision in the low nibble.
constexpr int ModelCode(int modelByte) { return (modelByte >> 4) & 0x0F; }
constexpr int FirmwareRevision(int modelByte) { return modelByte & 0x0F; }
// Model codes 4, 5, 6 are the two-antenna generation; 1, 2, 3 the single-antenna one.
constexpr bool IsTwoAntenna(int modelByte) {
  const int code = ModelCode(modelByte);
  return code >= 4 && code <= 6;
}
constexpr bool IsSingleAntenna(int modelByte) {
  const int code = ModelCode(modelByte);
  return code >= 1 && code <= 3;
}

// Model name for messages, selected by the whole high nibble of a model byte:
// "''ЛОДМ''", "''ТУЛВ-РС''", "''ГАРТ-240''" (3 and 4), "''ЛОДМ 2-х антенный''",
// "''ТУЛВ-РС 2-х антенный''"; "Неизв." for 0 and 7..15.
std::string_view ModelName(int modelByte);
// The same names for a configured `model`: 0, 1, 2 as the model codes 1, 2, 3;
// anything else (3 included) is "Неизв.".
std::string_view ConfiguredModelName(int model);

// ---------------------------------------------------------------------------
// Firmware and antenna requirements

inline constexpr std::string_view kFirmwareErrorCaption = "Ошибка версий";

enum class FirmwareRefusal {
  kNone = 0,                      // accepted
  kNeedsTwoAntennas,              // single-antenna expander, type 6 and up
  kNeedsRevision2,                // revision 1, type 8 and up
  kGlobalActuatorNeedsRevision2,  // revision 1, a global ЛУРК-Р
  kNeedsRevision4,                // revision 2 or 3, type 13 and up
  kNeedsRevision7,                // revision 4, 5 or 6, type 14 and up
};

// The first row of the requirement table that refuses the type, or kNone.
constexpr FirmwareRefusal FirmwareRule(int modelByte, int type, int typeFlags) {
  const int revision = FirmwareRevision(modelByte);
  if (IsSingleAntenna(modelByte) && type >= 6) return FirmwareRefusal::kNeedsTwoAntennas;
  if (revision == 1 && type >= 8) return FirmwareRefusal::kNeedsRevision2;
  if (revision == 1 && type == 6 && FieldOf(static_cast<std::uint32_t>(typeFlags), fields::kSlotGlobal) != 0)
    return FirmwareRefusal::kGlobalActuatorNeedsRevision2;
  if ((revision == 2 || revision == 3) && type >= 13) return FirmwareRefusal::kNeedsRevision4;
  if (revision >= 4 && revision <= 6 && type >= 14) return FirmwareRefusal::kNeedsRevision7;
  return FirmwareRefusal::kNone;
}

struct FirmwareCheck {
  bool accepted = true;
  FirmwareRefusal refusal = FirmwareRefusal::kNone;
  std::string message;  // the refusal text, shown under kFirmwareErrorCaption; empty when accepted
};

// The message of a refusal, naming the device by its long name; empty for kNone.
// Also serves the remote search, which applies only the antenna rule.
std::string FirmwareRefusalText(FirmwareRefusal refusal, int type, int variant);

// Whether an expander with this model byte can serve the device. The refusal
// message names the device by its long name, which depends on the variant.
FirmwareCheck CheckFirmware(int modelByte, int type, int variant, int typeFlags);

// Before the check a device learns the antenna generation of its expander:
// slot byte +14 bit 7 set on a two-antenna expander, bits 6 and 7 clear otherwise.
void ApplyAntennaBits(DeviceSlot& slot, int modelByte);

// ---------------------------------------------------------------------------
// System devices

constexpr int SystemDeviceClass(int kind) { return kind & 0x1F; }
constexpr int SystemDeviceSubtype(int kind) { return (kind >> 5) & 0x07; }
constexpr int SystemDeviceKind(int deviceClass, int subtype) {
  return (deviceClass & 0x1F) | ((subtype & 0x07) << 5);
}

inline constexpr int kKindControlPanel = SystemDeviceKind(8, 0);    // НОРК
inline constexpr int kKindRsRfConverter = SystemDeviceKind(8, 1);   // ДИЛМ RS-RF
inline constexpr int kKindFirePanel = SystemDeviceKind(8, 2);       // ТЕМБ
inline constexpr int kKindAutoDialer = SystemDeviceKind(12, 0);     // ПЛЕС-АВ и.1
inline constexpr int kKindRfTransmitter = SystemDeviceKind(12, 1);  // Селвак
inline constexpr int kKindGsmModem = SystemDeviceKind(12, 2);       // ПЛЕС-GSM-С1
inline constexpr int kKindRemoteUnit = SystemDeviceKind(12, 3);     // ДОНТ СПИ Фенвик-20
inline constexpr int kKindEthernet = SystemDeviceKind(12, 4);       // КВЕР-10

// Number of 64-byte blocks of parameter memory the kind (class | subtype << 5,
// byte 0 of the slot) takes, or -1 for a kind not in the table.
constexpr int DeviceBlocks(int classAndSubtype) {
  switch (classAndSubtype) {
    case kKindControlPanel:
      return 0;
    case kKindAutoDialer:
      return 1;
    case kKindRfTransmitter:
      return 1;
    case kKindGsmModem:
      return 3;
    case kKindRemoteUnit:
      return 0;
    case kKindEthernet:
      return 1;
    default:
      return -1;
  }
}

// Name of a system device in the tree, by byte 0 of its slot: the class-8 and
// class-12 names per subtype, "Тип %d" with the class for any other class.
std::string SystemDeviceName(int kind);

// The add command's choice list, in display order (code = byte 0 of the slot).
inline constexpr std::array<CatalogueChoice, 5> kSystemDeviceChoices{{
    {"Пульт управления НОРК", kKindControlPanel},
    {"ПЛЕС-АВ и.1 (автодозвон)", kKindAutoDialer},
    {"ПЛЕС-GSM-С1 (GSM модем)", kKindGsmModem},
    {"Селвак (RF передатчик 146-176 МГц)", kKindRfTransmitter},
    {"КВЕР-10 (Ethernet)", kKindEthernet},
}};

}  // namespace norvane
