#pragma once
// Reading an expander's configuration back (operation kind 10): the ROM areas
// are read in two phases, locally or through the coordinator, and decoded into
// the record only after both phases are complete, so a broken read leaves the
// record as it was.
#include <array>
#include <cstdint>

#include "link/commands.h"
#include "model/system_config.h"
#include "model/system_model.h"
#include "ops/operation.h"

namespace norvane {

// The configuration memory 0x6000..0x7FFF as read from one expander.
inline constexpr std::uint16_t kReadBackBase = 0x6000;
inline constexpr std::size_t kReadBackSize = 0x2000;
using ReadBackMemory = std::array<std::uint8_t, kReadBackSize>;

// What the reading learnt besides the memory, applied together with it.
struct ReadBackFacts {
  bool local = true;                      // read over the serial line (else through the coordinator)
  std::uint8_t modelByte = 0;             // the target's model byte (read locally, or remotely at RAM 0x004C)
  bool setModel = false;                  // the target's `model` is set from the model byte
  int model = 0;                          // ... to this
  bool coordinatorModelByteRead = false;  // remote: the coordinator's model byte was read too
  std::uint8_t coordinatorModelByte = 0;
};

// The configured model a never-programmed coordinator takes from its model
// byte read locally: 1, 5 -> ЛОДМ; 2, 6 -> ТУЛВ-РС; 3, 4 -> ГАРТ-240; else ЛОДМ.
int LocalModelOfModelByte(std::uint8_t modelByte);
// The model of an expander read remotely: 2, 3, 4, 6 -> ГАРТ; else ЛОДМ.
int RemoteModelOfModelByte(std::uint8_t modelByte);

// Decodes the memory of expander n into the record: resets the expander
// (keeping its tree address, model and access code), then takes every setting
// programming writes, the device table and, on the coordinator, the tree of
// expanders and the system devices. Values used as indexes or addresses are
// checked first: a parameter-block index above 31 leaves the slot its block
// and marks it not programmed; tree addresses that break the tree rules and
// system-device slots whose blocks lie outside the pool are not taken.
// `random` and `options` are those of the owner page (for the reset).
void DecodeExpanderMemory(SystemConfig& sys, int n, const ReadBackMemory& memory, const ReadBackFacts& facts,
                          RandomSource& random, const NewSystemOptions& options);

// How a reading treats what it meets.
struct ReadBackPolicy {
  // A unit of another system: ask whether to go on (reading back), or end
  // with kOpRefused without a question (comparing, which reports it).
  bool askOtherSystem = true;
};

// What the reading saw of the connected unit, for callers that report it.
struct ReadBackSeen {
  bool identityRead = false;  // the identity block was read
  std::uint16_t systemCode = 0;
  int expanderNumber = -1;
  bool clean = false;        // the unit is clean (refused)
  bool otherSystem = false;  // its system code is not the record's
  bool otherNumber = false;  // another expander of a system, refused
  bool remote = false;       // read through the coordinator
  bool memoryRead = false;   // both phases are complete
};

// Steps 1..8 of reading back: connection, checks and questions, then both
// phases into `memory`; the port is closed at the end. The record (op.config)
// gives the codes and addresses and is not changed, except that a pending
// access-code change is delivered as every connection does. Results as
// ReadExpanderBack.
OpResult ReadExpanderMemory(LinkOperation& op, const OperationRequest& req, ReadBackMemory& memory,
                       ReadBackFacts& facts, const ReadBackPolicy& policy = {}, ReadBackSeen* seen = nullptr);

// Both local phases (0x6000..0x67FF, 0x7600..0x7FFF) of the connected unit
// into `memory`, with their progress texts. 0, or 2 after a failure or cancel
// (the port is then closed).
OpResult ReadLocalMemory(LinkOperation& op, ReadBackMemory& memory);

// Reads expander req.expander back. 0 success; 1 connection failed; 2 transfer
// failed or cancelled; 3 the expander is not on link with the coordinator; 10
// refused (a check, a different number, or the user's No).
OpResult ReadExpanderBack(LinkOperation& op, OperationRequest& req);

}  // namespace norvane
