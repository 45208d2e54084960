#pragma once
// Requests to expanders other than the connected one, through the coordinator:
// the PC writes a 16-byte request into the coordinator's request buffer, the
// coordinator sends it over the radio and keeps the target's answer in its
// answer buffer, which the PC polls.
#include <array>
#include <cstdint>
#include <optional>

#include "link/commands.h"

namespace norvane {

using RemoteRequest = std::array<std::uint8_t, 16>;

inline constexpr std::uint8_t kRemoteMemoryBlock = 0x0A;
inline constexpr std::uint8_t kRemoteCommand = 0x09;
inline constexpr std::uint8_t kRemoteReadCommand = 0x01;
inline constexpr int kRemoteMaxCount = 8;

// Result codes of the remote routines.
inline constexpr int kRemoteOk = 0;
inline constexpr int kRemoteNoConfirmation = 1;  // cancelled or no matching answer
inline constexpr int kRemoteLinkFailure = 2;     // the port has been closed
inline constexpr int kRemoteNotTaken = 3;        // the coordinator did not take the request
inline constexpr int kRemoteUnreachable = 4;     // address outside the remote window; nothing sent

// The 12-bit offset a request carries for an expander address. RAM offsets are
// the addresses 0x000..0xFFF. ROM offsets count from 0x6000 through the
// expander's remote window: 0x000..0x7FF reach 0x6000..0x67FF and 0x800..0xFFF
// reach 0x7800..0x7FFF. Returns nothing when [address, address + count) is not
// wholly inside one part of the window.
std::optional<std::uint16_t> RemoteOffset(Memory memory, std::uint16_t address, int count);

// The requests, as written into the coordinator's request buffer.
RemoteRequest RemoteWriteRequest(std::uint32_t treeAddress, std::uint16_t offset, Memory memory, int count,
                                 const std::uint8_t* data);
RemoteRequest RemoteReadRequest(std::uint32_t treeAddress, std::uint16_t offset, Memory memory, int count);
RemoteRequest RemoteCommandRequest(std::uint32_t treeAddress, std::uint8_t code, const std::uint8_t* params,
                                   int paramCount);

// Writes count (0..8) bytes at `address` of the expander at treeAddress and
// waits for its echo. 0 confirmed (also for a count of 0), 1 cancelled or not
// confirmed after 10 attempts, 2 link failure, 3 not taken, 4 unreachable.
int RemoteWrite(LinkOperation& op, std::uint32_t treeAddress, std::uint16_t address, Memory memory, int count,
                const std::uint8_t* data);

// Reads count (1..8) bytes at `address` of the operation's target expander,
// which sits at treeAddress. Same codes; on 0 the bytes are in out.
int RemoteRead(LinkOperation& op, std::uint32_t treeAddress, std::uint16_t address, Memory memory, int count,
               std::uint8_t* out);

// Hands a command (kind 9) to the coordinator without waiting for an answer:
// code in byte 3, up to 12 parameter bytes from byte 4. 0 taken, 2 link failure,
// 3 not taken.
int RemoteCommand(LinkOperation& op, std::uint32_t treeAddress, std::uint8_t code, const std::uint8_t* params,
                  int paramCount);

}  // namespace norvane
