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

// Reads expander req.expander back. 0 success; 1 connection failed; 2 transfer
// failed or cancelled; 3 the expander is not on link with the coordinator; 10
// refused (a check, a different number, or the user's No).
OpResult ReadExpanderBack(LinkOperation& op, OperationRequest& req);

}  // namespace norvane
