/*
 * Turns a loaded system record into units of the simulated network. AddSystemToNetwork walks
 * expander numbers in order and builds each present one's settings with SetupFromSystem. Unless
 * the load is clean, it writes the unit's programmed memory through the caller's builder or
 * WriteBasicProgrammedImage, then refreshes its device areas. One unit is then plugged into the PC
 * line. ReadSystemFileForSim loads the record through a scripted message port, so a failure comes
 * back as text.
 */
#include "sim/system_image.h"

#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "storage/system_file.h"

namespace norvane::sim {

ExpanderSetup SetupFromSystem(const SystemConfig& system, int n, bool clean) {
  const ExpanderConfig& e = system.expander(n);
  ExpanderSetup s;
  s.number = n;
  s.treeAddress = static_cast<std::uint16_t>(e.treeAddress());
  s.modelByte = system.modelBytes[n];
  // A zero model byte is replaced by one derived from the model's low two bits: model 2 gives 0x11
  // + 0x20 = 0x31.
  if (s.modelByte == 0) s.modelByte = static_cast<std::uint8_t>(0x11 + 0x10 * (e.model() & 3));
  for (int i = 0; i < 4; ++i) s.accessCode[i] = e.accessCode[i];
  s.clean = clean;
  s.systemCode = system.systemCode.get();
  s.radioChannel = system.radioChannel();
  s.increasedRange = system.increasedRange();
  return s;
}

void WriteBasicProgrammedImage(const SystemConfig& system, int n, ExpanderUnit& unit) {
  const ExpanderConfig& e = system.expander(n);
  const std::uint32_t radio = system.radioSettings.get();
  const std::uint32_t desc = e.descriptor.get();
  const bool coordinator = n == 0;
  // Reads the record's raw model byte, not the substitute made in SetupFromSystem: a byte 0x52
  // gives code 5 and fills byte6High, while a zero byte gives code 0 and leaves it unset.
  const int code = system.modelBytes[n] >> 4;
  const bool newer = code == 4 || code == 5 || code == 6;

  Identity id;
  id.systemCode = system.systemCode.get();
  id.treeAddress = static_cast<std::uint16_t>(e.treeAddress());
  id.number = n;
  const std::uint32_t v = radio >> 2;
  // Radio 0x14 gives v = 5, so byte4 = 0x05 | 0x50 = 0x55.
  id.byte4 = static_cast<std::uint8_t>((v & 0x1F) | ((v * 16) & 0xF0));
  id.byte5 = coordinator ? static_cast<std::uint8_t>((radio >> 8) & 0x3F) : 0;
  if (newer) {
    std::uint8_t high = 0;
    if (system.bypassForced.bit(n)) high |= 0x80;
    if (system.bypassManual.bit(n)) high |= 0x40;
    if (coordinator && system.systemOptions.bit(0)) high |= 0x20;
    if (system.systemOptions.bit(1)) high |= 0x10;
    id.byte6High = high;
  }
  if (e.model() != 0) {
    id.byte7 = 0x0F;
  } else {
    id.byte7 = 0x03;
    if (!GetBit(desc, 15)) id.byte7 |= 0x04;
    if (!GetBit(desc, 16)) id.byte7 |= 0x08;
  }
  if (coordinator) {
    if (GetBit(radio, 7)) id.byte7 |= 0x10;
    if (GetBit(radio, 14)) id.byte7 |= 0x20;
    if (!GetBit(radio, 15)) id.byte7 |= 0x40;
    std::uint8_t table[32] = {};
    for (int k = 0; k < kExpanderCount; ++k) {
      const ExpanderConfig& x = system.expander(k);
      if (!x.present()) continue;
      // Address 0x0D is stored as 0x03 and 0x40: first the bits above the low two, then the low
      // two moved to the top of the second byte. Absent expanders keep both bytes zero.
      table[2 * k] = static_cast<std::uint8_t>(x.treeAddress() >> 2);
      table[2 * k + 1] = static_cast<std::uint8_t>((x.treeAddress() & 3) << 6);
    }
    unit.WriteRom(kRomTreeTable, table, sizeof table);
  }
  unit.WriteIdentity(id);
}

int AddSystemToNetwork(const SystemConfig& system, Network& network, const SystemLoadOptions& options) {
  int added = 0;
  ExpanderUnit* line = nullptr;
  ExpanderUnit* first = nullptr;
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!system.expander(n).present()) continue;
    ExpanderUnit& unit = network.AddExpander(SetupFromSystem(system, n, options.clean));
    if (!options.clean) {
      if (options.programmedImage) {
        options.programmedImage(system, n, unit);
      } else {
        WriteBasicProgrammedImage(system, n, unit);
      }
      unit.RefreshDeviceAreas();
    }
    if (!first) first = &unit;
    // If lineExpander names an absent expander, no unit matches and the first added one is plugged
    // in; with no units added, nothing is plugged in.
    if (n == options.lineExpander) line = &unit;
    ++added;
  }
  if (line || first) network.PlugIn(line ? line : first);
  return added;
}

bool ReadSystemFileForSim(const std::string& path, SystemConfig& record, std::string* error) {
  ScriptedMessagePort messages;
  SystemRandom random;
  const SystemFileRead r = ReadSystemFile(path, record, messages, random, NewSystemOptions{});
  if (r.loaded()) return true;
  if (error) {
    *error = messages.shown.empty() ? "cannot read " + path : messages.shown.back().text;
  }
  return false;
}

}  // namespace norvane::sim
