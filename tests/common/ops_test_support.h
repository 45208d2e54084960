#pragma once
// What the tests of the operations share: a progress host on the virtual clock
// that records what the window would show and cancels at a chosen step, a log
// of the request frames sent, a populated system, and a simulated network built from a record, wired to the
// link in process.
//
// Header only, so that tests and benchmarks include it without linking the
// simulator into the operations library.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_log.h"
#include "link/serial_link.h"
#include "model/catalogue.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/system_config.h"
#include "model/system_model.h"
#include "model/topology.h"
#include "ops/operation.h"
#include "ops/program_expander.h"
#include "sim/network.h"
#include "sim/sim_transport.h"
#include "sim/system_image.h"
#include "sim/virtual_clock.h"

namespace norvane::test {

// The progress window of the tests: records texts, bar positions and pumps,
// sleeps on the simulated line (so the network lives on while the operation
// waits) and presses "Отмена" when told to. Once pressed, cancel stays set, as
// in the window.
class ScriptedProgressHost : public ProgressHost {
 public:
  explicit ScriptedProgressHost(SimTransport& line) : line_(line) {}

  void SetText1(const std::string& t) override {
    text1.push_back(t);
    Check();
  }
  void SetText2(const std::string& t) override { text2.push_back(t); }
  void SetRange(int, int) override {}
  void SetPos(int p) override { positions.push_back(p); }
  void Pump() override {
    ++pumps;
    if (onPump) onPump();
    Check();
  }
  bool Cancelled() override {
    Check();
    return cancelled;
  }
  void Sleep(int ms) override {
    sleptMs += ms;
    line_.Sleep(ms);
  }

  // Press "Отмена" at the n-th pump (1 = the first).
  void CancelAtPump(int n) {
    cancelWhen = [this, n] { return pumps >= n; };
  }
  // Press "Отмена" once text 1 has shown a text containing `fragment` for the
  // `occurrence`-th time, after `pumpsAfter` further pumps.
  void CancelOnText1(std::string fragment, int occurrence = 1, int pumpsAfter = 0) {
    cancelWhen = [this, fragment = std::move(fragment), occurrence, pumpsAfter, seen = 0, at = -1,
                  checked = std::size_t{0}]() mutable {
      for (; checked < text1.size(); ++checked) {
        if (text1[checked].find(fragment) != std::string::npos && ++seen == occurrence) at = pumps;
      }
      return at >= 0 && pumps >= at + pumpsAfter;
    };
  }
  // The last text 1 containing `fragment` ("" when none).
  std::string LastText1With(const std::string& fragment) const {
    for (auto it = text1.rbegin(); it != text1.rend(); ++it)
      if (it->find(fragment) != std::string::npos) return *it;
    return {};
  }
  bool ShowedText1(const std::string& fragment) const { return !LastText1With(fragment).empty(); }

  std::function<bool()> cancelWhen;
  // Called at every pump: the user acting while the window waits (a device
  // that transmits during a search).
  std::function<void()> onPump;
  bool cancelled = false;
  std::vector<std::string> text1;
  std::vector<std::string> text2;
  std::vector<int> positions;
  int pumps = 0;
  std::int64_t sleptMs = 0;

 private:
  void Check() {
    if (!cancelled && cancelWhen && cancelWhen()) cancelled = true;
  }
  SimTransport& line_;
};

// Records the request frames the link sends, from its frame log: command
// code, address and the whole payload.
class RequestLog : public LinkLogSink {
 public:
  struct Request {
    int command = -1;
    int address = -1;
    std::vector<int> payload;
  };
  void Log(LogLevel, std::string_view line) override {
    constexpr std::string_view kPrefix = "link: > ";
    if (line.substr(0, kPrefix.size()) != kPrefix) return;
    std::istringstream in{std::string(line.substr(kPrefix.size()))};
    std::vector<int> bytes;
    std::string token;
    while (in >> token) bytes.push_back(token == "**" ? -1 : std::stoi(token, nullptr, 16));
    if (bytes.size() < 4) return;
    Request r;
    r.payload.assign(bytes.begin() + 2, bytes.end() - 1);
    r.command = r.payload[0];
    if (r.payload.size() >= 3) r.address = (r.payload[1] << 8) | r.payload[2];
    requests.push_back(r);
  }
  std::vector<Request> Of(int command) const {
    std::vector<Request> out;
    for (const Request& r : requests)
      if (r.command == command) out.push_back(r);
    return out;
  }
  std::vector<int> Addresses(int command) const {
    std::vector<int> out;
    for (const Request& r : Of(command)) out.push_back(r.address);
    return out;
  }
  int Count(int command) const { return static_cast<int>(Of(command).size()); }
  // The addresses of the ROM writes (command 0x03).
  std::vector<int> RomWrites() const { return Addresses(0x03); }

  std::vector<Request> requests;
};

// ---------------------------------------------------------------------------
// A populated system

// The expanders of the populated system, by number: the coordinator, then
// expanders of both models on four layers.
struct PopulatedLayout {
  int coordinatorModel = kModelLodm;
  // Model bytes the units report; the record keeps them as read.
  std::uint8_t coordinatorModelByte = 0x53;
  std::uint8_t lodmModelByte = 0x53;
  std::uint8_t gartModelByte = 0x63;
};

namespace detail {

// A small deterministic generator for field values.
class Values {
 public:
  explicit Values(std::uint32_t seed) : s_(seed | 1) {}
  std::uint32_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  std::uint32_t Below(std::uint32_t n) { return n == 0 ? 0 : Next() % n; }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next()); }

 private:
  std::uint32_t s_;
};

inline void CopyGlobals(SystemConfig& sys, int n) {
  for (int a = kFirstGlobalSlot; a < kSlotsPerExpander; ++a) {
    DeviceSlot& copy = sys.slot(n, a);
    const DeviceSlot& global = sys.slot(0, a);
    if (!global.present()) {
      ResetSlot(copy, a);
      continue;
    }
    copy = global;
    copy.setParamIndex(31);
    copy.setRadioPending(false);
    sys.variant(n, a) = sys.variant(0, a);
  }
}

// Puts a device of `type` into slot a of expander n with varied settings.
inline void PlaceDevice(SystemConfig& sys, int n, int a, int type, int variant, int block, bool global,
                        Values& v) {
  DeviceSlot& s = sys.slot(n, a);
  ResetSlot(s, a);
  s.setPresent(true);
  s.setType(type);
  s.setPartition(static_cast<int>(v.Below(16)));
  s.setSupervisionPeriod(static_cast<int>(v.Below(4)));
  s.setSupervisionOn(v.Below(2) != 0);
  s.setRadioPending(false);
  s.setNotProgrammed(false);
  s.setStored(true);
  s.typeFlags = static_cast<std::uint8_t>((v.Byte() & 0xFE) | (global ? 1 : 0));
  if (!MayBeGlobalType(type)) s.typeFlags = v.Byte();
  s.param = 0;
  if (IsControlType(type)) s.setParamIndex(block);
  for (std::uint8_t& b : s.radioParams) b = v.Byte();
  sys.variant(n, a) = static_cast<std::uint8_t>(variant);
  if (IsControlType(type)) {
    std::uint8_t* cp = sys.expander(n).controlParams[block];
    for (int i = 0; i < 32; ++i) cp[i] = v.Byte();
    if (type == kTypeControlUnit) {
      // Registered keys and their groups agree: keys outside the set have no group.
      const std::uint16_t keys = static_cast<std::uint16_t>(v.Next());
      cp[30] = static_cast<std::uint8_t>(keys);
      cp[31] = static_cast<std::uint8_t>(keys >> 8);
      for (int k = 0; k < 16; ++k) {
        if ((keys >> k) & 1) continue;
        cp[26 + k / 4] = static_cast<std::uint8_t>(cp[26 + k / 4] & ~(3 << (2 * (k % 4))));
      }
      sys.tmKeyMask[n * 64 + a].set(keys);
    }
  }
}

}  // namespace detail

// The expander numbers BuildPopulatedSystem creates.
inline constexpr std::array<int, 6> kPopulatedExpanders = {0, 1, 2, 3, 4, 5};

// The first local slot (1..47) of expander n with a device of `type`; -1 when there is none.
inline int FirstSlotOfType(const SystemConfig& sys, int n, int type) {
  for (int a = 1; a < kFirstGlobalSlot; ++a)
    if (sys.slot(n, a).present() && sys.slot(n, a).type() == type) return a;
  return -1;
}

// A new system filled with varied values: a coordinator of the layout's model,
// a ЛОДМ on branch 1 (expander 1, the coordinator's neighbour), a ГАРТ on
// branch 2 (2), a ГАРТ below expander 1 (3), a ЛОДМ below that (4, the fourth
// layer) and a ЛОДМ below expander 2 (5); devices of every type, global
// devices with their copies, users, relays, partitions and system devices.
inline void BuildPopulatedSystem(SystemConfig& sys, const PopulatedLayout& layout = {},
                                 std::uint32_t seed = 7) {
  SystemRandom random(seed);
  NewSystemOptions options;
  ScriptedMessagePort messages;
  ResetSystem(sys, random, options);
  detail::Values v(seed);

  sys.systemCode.set(0x4B1D);
  sys.setRadioChannel(11);
  std::uint32_t radio = sys.radioSettings.get();
  radio = SetBit(radio, 7, true);
  radio = SetBits(radio, 8, 6, 0x2D);
  radio = SetBit(radio, 14, true);
  radio = SetBit(radio, 15, false);
  sys.radioSettings.set(radio);
  sys.systemOptions.set(3);
  sys.interferenceLevel = 42;
  sys.interferenceDuration = 9;
  sys.coordinatorRelayDuplicate = 0x15;
  for (int g = 0; g < kGlobalPartitions; ++g) {
    sys.globalPartitionCodes[g][0] = static_cast<std::uint8_t>(0x10 + g);
    sys.globalPartitionCodes[g][1] = static_cast<std::uint8_t>(0x90 - g);
    sys.panelPartitionOfGlobal[g] = static_cast<std::uint8_t>(16 - g);
  }

  AddCoordinator(sys, layout.coordinatorModel);
  sys.modelBytes[0] = layout.coordinatorModelByte;

  // Global devices first, so that every expander added later gets its copies.
  const int globalTypes[] = {kTypeKeyFob, kTypeActuator1, kTypeKeypad, kTypeActuator2, kTypeVoice};
  for (int i = 0; i < 5; ++i) {
    const int a = kFirstGlobalSlot + 2 * i;
    detail::PlaceDevice(sys, 0, a, globalTypes[i], static_cast<int>(v.Below(2)), 20 + i, true, v);
    for (int k = 0; k < 4; ++k) sys.globalDeviceExtra[a - kFirstGlobalSlot][k] = v.Byte();
  }

  struct Planned {
    int parent;
    int model;
  };
  const Planned plan[] = {
      {0, kModelLodm}, {0, kModelGart}, {1, kModelGart}, {3, kModelLodm}, {2, kModelLodm}};
  for (const Planned& p : plan) {
    const int n = AddExpander(sys, sys.expander(p.parent).treeAddress(), p.model, random, options, messages);
    if (n < 0) continue;
    sys.modelBytes[n] = p.model == kModelLodm ? layout.lodmModelByte : layout.gartModelByte;
  }

  const int localTypes[] = {kTypeInfrared,  kTypeFireDetector, kTypeMagnetic,   kTypeKeyFob,
                            kTypeCallPoint, kTypeActuator1,    kTypeGlassBreak, kTypeKeypad,
                            kTypeActuator2, kTypeVoice,        kTypeControlUnit};
  for (int n : kPopulatedExpanders) {
    ExpanderConfig& e = sys.expander(n);
    if (!e.present()) continue;
    std::uint32_t desc = e.descriptor.get();
    desc = SetBits(desc, 11, 8, v.Next());  // reportInterval, childSupervision, bits 15..18
    desc = SetBits(desc, 21, 10, v.Next());
    e.descriptor.set(desc);
    e.expanderFlags.set(0);
    sys.bypassForced.setBit(static_cast<unsigned>(n), v.Below(2) != 0);
    sys.bypassManual.setBit(static_cast<unsigned>(n), v.Below(2) != 0);
    for (int p = 0; p < kLocalPartitions; ++p) {
      LocalPartition& lp = e.localPartitions[p];
      std::uint32_t links = v.Next() & 0x03FFFFFF;
      links = SetBits(links, 26, 5, v.Below(17));
      lp.links.set(links);
      lp.settings.set(v.Next() & 0x3FF);
    }
    for (int r = 0; r < kRelays; ++r) {
      Relay& relay = e.relays[r];
      relay.word.set((v.Next() & 0xFFF) | (v.Below(5) << 12));
      relay.delay = v.Byte();
    }
    for (int u = 0; u < kUsers; ++u) {
      User& user = e.users[u];
      const bool registered = v.Below(3) != 0;
      user.code.set(registered ? static_cast<std::uint16_t>(0x1000 + 0x111 * u) : 0xFFFF);
      user.partitions.set(static_cast<std::uint16_t>(v.Next()));
      user.flags.set(registered ? 1 : 0);
    }
    sys.relayTimeLimitOn[n] = static_cast<std::uint8_t>(v.Below(32));
    sys.relayLimit[n].set(v.Next() & 0x3FF);
    sys.relayGroup[n].set(v.Next() & 0xFFFFFF);
    sys.autoRearmMask[n].set(static_cast<std::uint16_t>(v.Next()));
    for (int p = 0; p < kLocalPartitions; ++p) sys.autoRearmTime[n][p] = v.Byte();

    // Devices of every type, the control types each with its own block.
    int block = 0;
    int a = 1;
    for (int t : localTypes) {
      if (a > 40) break;
      const int count = 1 + static_cast<int>(v.Below(2));
      for (int i = 0; i < count; ++i, ++a) {
        const int variant =
            t == kTypeFireDetector ? static_cast<int>(v.Below(4)) : static_cast<int>(v.Below(2));
        detail::PlaceDevice(sys, n, a, t, variant, IsControlType(t) ? block++ : 0, false, v);
      }
    }
  }

  if (layout.coordinatorModel == kModelGart) {
    for (std::uint8_t& b : sys.coordinatorData) b = v.Byte();
    sys.systemFlags.setBits(0, 4, 6);
  }
  if (layout.coordinatorModel == kModelGart240) {
    // Entries that programming writes as they are: unassigned, bare expander
    // entries, and device entries already carrying their device's code.
    for (int a = 0; a < 255; ++a) {
      std::uint16_t word = 0xFFFF;
      const int kind = a % 3;
      if (kind == 1) word = static_cast<std::uint16_t>((a % 6) << 13);
      if (kind == 2) {
        const int k = (a / 3) % 4;
        const int d = 1 + (a % 30);
        std::uint16_t code = 0;
        switch (sys.slot(k, d).type()) {
          case kTypeMagnetic:
            code = 0x19;
            break;
          case kTypeKeyFob:
            code = 0x20;
            break;
          case kTypeCallPoint:
            code = 0x18;
            break;
          case kTypeActuator1:
            code = 0x48;
            break;
          case kTypeActuator2:
            code = 0x40;
            break;
          case kTypeVoice:
            code = 0x43;
            break;
          default:
            code = 0;
            break;
        }
        if (code != 0) word = static_cast<std::uint16_t>((k << 13) | ((d - 1) << 8) | code);
      }
      sys.lineAddressTable[a].set(word);
    }
    sys.lineAddressOption.set(0x0102);
  }

  // System devices: a control panel, an auto-dialer, a GSM modem and an Ethernet unit.
  const int kinds[] = {kKindControlPanel, kKindAutoDialer, kKindGsmModem, kKindEthernet};
  const int blocks[] = {0, 1, 3, 1};
  for (int s = 0; s < 4; ++s) {
    SystemDeviceSlot& slot = sys.systemDevices[s];
    const int first = blocks[s] == 0 ? 0 : AllocateSystemDeviceBlocks(sys, blocks[s], s);
    slot.kind = static_cast<std::uint8_t>(kinds[s]);
    slot.blocks = static_cast<std::uint8_t>(first | (blocks[s] << 5));
    for (int b = 0; b < blocks[s]; ++b)
      for (std::uint8_t& x : sys.systemDeviceBlocks[first + b]) x = v.Byte();
  }
  for (std::uint8_t& x : sys.systemDeviceBlocks[0]) x = v.Byte();

  for (int n : kPopulatedExpanders)
    if (n != 0 && sys.expander(n).present()) detail::CopyGlobals(sys, n);
  RecomputePartitionUse(sys);
  sys.setSaved(true);
}

// ---------------------------------------------------------------------------
// A simulated network in process

// How a unit of the record starts in the simulated network.
enum class UnitStart {
  Clean,       // cleared: system code 0xFF00
  Identity,    // the identity block and (coordinator) the tree table, as after an earlier programming
  Programmed,  // the whole memory a programmed expander holds
};

struct SimRig {
  SimRig() : line(net, clock), link(line, messages, clock), host(line) {}
  explicit SimRig(sim::NetworkTiming timing)
      : net(timing), line(net, clock), link(line, messages, clock), host(line) {}

  // Adds a unit for expander n of the record.
  sim::ExpanderUnit& AddUnit(const SystemConfig& sys, int n, UnitStart start) {
    sim::ExpanderUnit& unit = net.AddExpander(sim::SetupFromSystem(sys, n, start == UnitStart::Clean));
    if (start == UnitStart::Identity) sim::WriteBasicProgrammedImage(sys, n, unit);
    if (start == UnitStart::Programmed) {
      for (const RomBlock& b : BuildProgrammedMemory(sys, n)) unit.WriteRom(b.address, b.data.data(), b.size);
    }
    unit.RefreshDeviceAreas();
    units[n] = &unit;
    return unit;
  }

  // The unit of expander n is plugged into the PC.
  void PlugIn(int n) { net.PlugIn(units[n]); }

  OperationOutcome Run(OperationRequest& req, SystemConfig& sys) {
    req.system = &sys;
    OperationContext ctx{link, host};
    return RunOperation(req, ctx);
  }
  OperationOutcome Run(int kind, SystemConfig& sys, int expander, int device = 0, bool quiet = false) {
    OperationRequest req;
    req.kind = kind;
    req.expander = expander;
    req.device = device;
    req.quiet = quiet;
    return Run(req, sys);
  }

  // Every message text shown so far.
  std::vector<std::string> Texts() const { return messages.Texts(); }
  bool Showed(const std::string& fragment) const {
    for (const auto& m : messages.shown)
      if (m.text.find(fragment) != std::string::npos) return true;
    return false;
  }

  VirtualClock clock;
  sim::Network net;
  SimTransport line;
  ScriptedMessagePort messages;
  CSerialLink link;
  ScriptedProgressHost host;
  std::array<sim::ExpanderUnit*, kExpanderCount> units{};
};

}  // namespace norvane::test
