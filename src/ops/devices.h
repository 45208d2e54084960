#pragma once
// Child devices and system devices on the hardware: programming a device into
// its expander with a radio search (the device learns its parameters while
// the expander searches) or without one, locally over the serial line or
// remotely through the coordinator; deleting it again; sending a global
// device to every expander; programming and deleting system devices.
//
// Operation kinds: 1 and 7 (program a device: with search when the slot's
// radioPending bit is set), 2 and 8 (delete), 15 and 16 (system devices).
// Results: 0 success; 1 connection failed, firmware check refused, or a
// search that found no device of the slot's type; 2 transfer failed or
// cancelled; 3 request not taken; 10 an identity or remote check refused.
#include <array>
#include <cstdint>
#include <string>

#include "link/commands.h"
#include "model/system_config.h"
#include "ops/operation.h"
#include "ops/program_expander.h"

namespace norvane {

// Entry d of expander n's device table (ROM 0x6000 + 8 d): type and variant
// (a fire detector without variant on firmware revision 2 of the stored model
// byte), partition and supervision, typeFlags, paramIndex, then the 4-byte
// radio identity (zero when identity is null).
DeviceEntryBytes DeviceEntryFor(const SystemConfig& sys, int n, int d, const std::uint8_t* identity);

// GlobalCopyEntry (ops/program_expander.h) gives the copy of a global device
// that the other expanders keep.

// An empty device-table entry: 0xFF and seven zero bytes.
DeviceEntryBytes EmptyDeviceEntry();

// The device-search target (RAM 0x001A) for device d of the expander at treeAddress.
std::array<std::uint8_t, 2> SearchTarget(std::uint32_t treeAddress, int d);
// The search parameters (RAM 0x0030): type and radio parameters, with bits 4
// and 5 of the first radio byte set for the search only (the record keeps its value).
std::array<std::uint8_t, 4> SearchParams(const DeviceSlot& slot);

// The firmware checks before a search on expander n, slot d. Local: the
// antenna bits of slot byte +14 from the connected unit's model byte, then
// CheckFirmware. Remote: the antenna bits from the target's stored model byte,
// then only the antenna rule (a single-antenna expander takes types 1..4).
// Returns the refusal text, empty when the device may be searched. Changing
// byte +14 clears `saved`.
std::string SearchFirmwareRefusal(SystemConfig& sys, int n, int d, std::uint8_t modelByte, bool remote);

// Whether slot d of expander n is a global device of the coordinator that a
// programming or deletion on the coordinator sends to the other expanders.
bool DistributesGlobalDevice(const SystemConfig& sys, int n, int d);

OpResult ProgramDeviceWithSearch(LinkOperation& op, OperationRequest& req, bool remote);
OpResult ProgramDeviceParameters(LinkOperation& op, OperationRequest& req);
OpResult TransferDeviceRemotely(LinkOperation& op, OperationRequest& req);
OpResult DeleteDevice(LinkOperation& op, OperationRequest& req, bool remote);
OpResult ProgramSystemDevice(LinkOperation& op, OperationRequest& req);
OpResult DeleteSystemDevice(LinkOperation& op, OperationRequest& req);

// Kinds 1 (device not 0) and 7: chooses the search or the parameter transfer
// by the slot's radioPending bit.
OpResult ProgramChildDevice(LinkOperation& op, OperationRequest& req);
// Kinds 2 and 8 for a device other than 0.
OpResult DeleteChildDevice(LinkOperation& op, OperationRequest& req);

}  // namespace norvane
