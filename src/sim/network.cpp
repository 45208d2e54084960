/*
 * Models the radio network behind the serial line. The network owns the expander units, each with
 * an on-air flag, plus an optional panel, the radio devices, a scheduler and the fault rules. A
 * frame runs scheduled actions up to its time, refreshes the coordinator's mirrors of its
 * children, then goes to the line unit. Writes into the coordinator's request buffer schedule
 * TakeRequest, which routes the request by tree address. Requests and answers travel with a delay
 * per tree level, and answers land in the coordinator's answer buffer. Level reports, search
 * auto-transmits and events reaching the coordinator's log are also scheduled actions.
 */
#include "sim/network.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

namespace norvane::sim {
namespace {

using Request = std::array<std::uint8_t, kRemoteBufferSize>;

std::uint16_t TargetAddress(const Request& r) {
  // Byte 1 supplies address bits 9..2 and the top two bits of byte 2 supply bits 1..0. For
  // example, r[1]=0x45 and r[2]=0x80 give 0x114 | 0x2 = 0x116.
  return static_cast<std::uint16_t>((r[1] << 2) | (r[2] >> 6));
}

bool WriteFile(const std::filesystem::path& path, const void* data, std::size_t n, std::string* error) {
  // The file is truncated before writing. A failed open or write both return false, with the
  // message set only when error is non-null.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  if (!out) {
    if (error) *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace

Network::Network(NetworkTiming timing, std::uint64_t seed) : timing_(timing), faults_(seed) {}

Network::~Network() {
  // Pending actions refer to the units; drop them before the units go.
  scheduler_.Clear();
}

ExpanderUnit& Network::AddExpander(const ExpanderSetup& setup) {
  Node node;
  // The unit is heap-held, so coordinator_ and lineUnit_ stay valid while nodes_ grows. With this
  // as the listener, RAM writes, device events and search starts reach the network.
  node.unit = std::make_unique<ExpanderUnit>(setup, scheduler_, timing_.unit);
  ExpanderUnit& unit = *node.unit;
  unit.SetListener(this);
  nodes_.push_back(std::move(node));
  // The first unit with tree address 0 becomes the coordinator. The first unit added of any kind
  // becomes the unit on the line.
  if (!coordinator_ && setup.treeAddress == 0) coordinator_ = &unit;
  if (!lineUnit_) lineUnit_ = &unit;
  return unit;
}

PanelUnit& Network::AddPanel() {
  // There is at most one panel; later calls return the same panel.
  if (!panel_) panel_ = std::make_unique<PanelUnit>();
  return *panel_;
}

ExpanderUnit* Network::FindByNumber(int number) {
  // Returns the first unit with this number; numbers may repeat.
  for (auto& n : nodes_)
    if (n.unit->Number() == number) return n.unit.get();
  return nullptr;
}

const Network::Node* Network::NodeOf(const ExpanderUnit& unit) const {
  for (const auto& n : nodes_)
    if (n.unit.get() == &unit) return &n;
  return nullptr;
}

void Network::SetOnAir(ExpanderUnit& unit, bool onAir) {
  for (auto& n : nodes_)
    if (n.unit.get() == &unit) n.onAir = onAir;
}

bool Network::OnAir(const ExpanderUnit& unit) const {
  const Node* n = NodeOf(unit);
  return n && n->onAir;
}

bool Network::OnLink(const ExpanderUnit& unit) const {
  // The coordinator is never on link itself. Any other unit needs the coordinator on air and
  // programmed, and needs to be a member: on air, programmed, and sharing the coordinator's system
  // code.
  if (!coordinator_ || &unit == coordinator_ || !OnAir(*coordinator_) || coordinator_->IsClean())
    return false;
  const std::uint16_t system = coordinator_->SystemCode();
  auto member = [&](const ExpanderUnit& u) { return OnAir(u) && !u.IsClean() && u.SystemCode() == system; };
  if (!member(unit)) return false;
  // Every expander on the way up the tree must carry the link too.
  std::uint16_t address = unit.TreeAddress();
  if (TreeDepth(address) == 0) return false;  // only the coordinator sits at the root
  // Every ancestor below the root needs a member at its address. For example, 0x240 (digits 2,1,
  // depth 2) needs one at 0x200; the parent of 0x200 is 0, which ends the walk.
  for (address = TreeParent(address); TreeDepth(address) > 0; address = TreeParent(address)) {
    bool found = false;
    for (const auto& n : nodes_) {
      if (n.unit.get() != coordinator_ && n.unit->TreeAddress() == address && member(*n.unit)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

std::uint16_t Network::OnLinkMask() const {
  // A clean coordinator has no network of its own.
  if (!coordinator_ || !OnAir(*coordinator_) || coordinator_->IsClean()) return 0;
  // Bit 0 starts set for the coordinator, and each on-link unit adds the bit of its number.
  std::uint16_t mask = 1;
  for (const auto& n : nodes_)
    if (OnLink(*n.unit)) mask = static_cast<std::uint16_t>(mask | (1u << n.unit->Number()));
  return mask;
}

ExpanderUnit* Network::Route(std::uint16_t treeAddress) {
  // Address 0 reaches the coordinator only while it is on air. Any other address reaches the first
  // on-link unit found there.
  if (treeAddress == 0) return coordinator_ && OnAir(*coordinator_) ? coordinator_ : nullptr;
  for (auto& n : nodes_)
    if (n.unit->TreeAddress() == treeAddress && OnLink(*n.unit)) return n.unit.get();
  return nullptr;
}

// The links to the child expanders on branches 1..3: a level, and the time
// since the last contact, for every child on link; zero where there is none.
// Values set by a test for a child on link are kept.
void Network::RefreshBranchAreas(ExpanderUnit& u) {
  // The coordinator counts as a member when it is programmed. The coordinator's address is always
  // taken as the root.
  const bool member = &u == coordinator_ ? !u.IsClean() : OnLink(u);
  const std::uint16_t address = &u == coordinator_ ? 0 : u.TreeAddress();
  const int depth = TreeDepth(address);
  for (int b = 1; b <= 3; ++b) {
    bool child = false;
    if (member && depth < 5) {
      // The branch digit goes one level below this unit's depth. For example, depth 1 at 0x200
      // with b=3 gives 0x200 | 3<<6 = 0x2C0. A unit at depth 5 has no children.
      const std::uint16_t childAddress = static_cast<std::uint16_t>(address | b << (8 - 2 * depth));
      ExpanderUnit* c = Route(childAddress);
      child = c != nullptr && c != &u;
    }
    const std::uint16_t level = static_cast<std::uint16_t>(kRamBranchLevels + b - 1);
    const std::uint16_t old = static_cast<std::uint16_t>(kRamBranchLevelsOld + b - 1);
    const std::uint16_t age = static_cast<std::uint16_t>(kRamBranchLinkAge + b - 1);
    if (!child) {
      u.SetRamByte(level, 0);
      u.SetRamByte(old, 0);
      u.SetRamByte(age, 0);
    } else if (u.RamByte(level) == 0) {
      // The default level falls with depth and branch. For example, the coordinator's branch 1
      // gives 44 - 0 - 2 = 42, with an old-form value of 10.
      const std::uint8_t v = static_cast<std::uint8_t>(44 - 4 * depth - 2 * b);
      u.SetRamByte(level, v);
      u.SetRamByte(old, static_cast<std::uint8_t>(v / 4));  // older models count in steps of 4
      u.SetRamByte(age, 1);
    }
  }
}

void Network::SyncCoordinator() {
  // Branch areas are refreshed first. The link flags, on-link mask and mirrors below are then
  // computed on the same tree state.
  for (auto& n : nodes_) RefreshBranchAreas(*n.unit);
  for (auto& n : nodes_) {
    ExpanderUnit& u = *n.unit;
    if (&u == coordinator_) continue;
    u.SetFlag(ExpanderFlag::LinkPresent, OnLink(u));
    u.SetRamWord(kRamBypassMask, u.BypassedDevices() ? 1 : 0);
  }
  if (!coordinator_) return;
  ExpanderUnit& c = *coordinator_;
  c.SetRamWord(kRamOnLinkMask, OnLinkMask());
  // A global partition is violated while a member partition is.
  std::uint16_t globalViolated = 0;
  for (auto& n : nodes_) {
    ExpanderUnit& u = *n.unit;
    if (&u != coordinator_ && !OnLink(u)) continue;
    const std::uint16_t violated = u.PartitionWord(PartitionTable::Violated, 0);
    for (int g = 0; g < 16 && violated; ++g) {
      // Membership words are little-endian, one per expander number (masked to 0..15) in each
      // 32-byte group. For example, if unit 3 has violated bits 0x0004 and the word at
      // 0x7600+160+6 has bit 2, then global bit 5 is set.
      const auto a = static_cast<std::uint16_t>(kRomGlobalMembership + 32 * g + 2 * (u.Number() & 15));
      const std::uint16_t members =
          static_cast<std::uint16_t>(c.RomByte(a) | c.RomByte(static_cast<std::uint16_t>(a + 1)) << 8);
      if (members & violated) globalViolated |= static_cast<std::uint16_t>(1u << g);
    }
  }
  c.SetRamWord(kRamGlobalViolated, globalViolated);
  // Bit 0 of the bypass mask is the coordinator's own; the other bits are kept here and set per
  // child below.
  c.SetRamWord(kRamBypassMask,
               static_cast<std::uint16_t>((c.RamWord(kRamBypassMask) & ~1u) | (c.BypassedDevices() ? 1 : 0)));
  for (auto& n : nodes_) {
    ExpanderUnit& u = *n.unit;
    if (&u == coordinator_ || !OnLink(u)) continue;
    const int k = u.Number();
    // Slot 0 is the coordinator's own, so a child numbered 0 is never mirrored over it.
    if (k == 0) continue;
    for (PartitionTable t : kPartitionTables) c.SetPartitionWord(t, u.PartitionWord(t, 0), k);
    for (ExpanderFlag f :
         {ExpanderFlag::MainPowerFault, ExpanderFlag::BackupPowerFault, ExpanderFlag::Tamper})
      c.SetFlag(f, u.Flag(f, 0), k);
    const std::uint16_t bypass = c.RamWord(kRamBypassMask);
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << k);
    c.SetRamWord(kRamBypassMask,
                 static_cast<std::uint16_t>(u.BypassedDevices() ? (bypass | bit) : (bypass & ~bit)));
  }
}

std::optional<std::vector<std::uint8_t>> Network::HandleFrame(std::uint8_t address,
                                                              const std::uint8_t* payload, std::size_t n,
                                                              Micros now) {
  std::lock_guard lock(mutex_);
  // Running the scheduler up to the frame's time first means actions due before the frame take
  // effect before it is answered.
  RunUntil(now);
  if (address == kExpanderAddress) {
    if (!lineUnit_) return std::nullopt;
    // The sync runs before every expander request, so reads see the current mirrors. An unknown
    // address or a missing unit yields no answer.
    SyncCoordinator();
    return lineUnit_->HandleRequest(payload, n, now);
  }
  if (address == kPanelAddress && panel_) return panel_->HandleRequest(payload, n, now);
  return std::nullopt;
}

bool Network::Answers(std::uint8_t address, Micros now) const {
  // The panel answers only inside its sync window.
  if (address == kExpanderAddress) return lineUnit_ && !lineUnit_->Silent(now);
  if (address == kPanelAddress) return panel_ != nullptr && panel_->InSyncWindow(now);
  return false;
}

void Network::RunUntil(Micros now) {
  std::lock_guard lock(mutex_);
  scheduler_.RunUntil(now);
}

// ---------------------------------------------------------------------------
// Remote requests through the coordinator

void Network::OnRamWritten(ExpanderUnit& unit, std::uint16_t address, std::size_t n) {
  if (&unit != coordinator_) return;
  // The test is a half-open overlap. For example, a 4-byte write at 0x03DE covers 0x3DE..0x3E1 and
  // touches the buffer at 0x3E0.
  const bool touchesRequest =
      address < kRamRequestBuffer + kRemoteBufferSize && kRamRequestBuffer < address + n;
  if (!touchesRequest || unit.RamByte(kRamRequestBuffer) == 0) return;
  // Several writes may schedule several takes. After the first take clears byte 0, the later ones
  // return early.
  scheduler_.At(scheduler_.Now() + timing_.takeDelayUs, [this] { TakeRequest(); });
}

// The coordinator collects the events of the whole network: a child device's
// event reaches its log one radio trip after the expander logged it.
void Network::OnDeviceEvent(ExpanderUnit& unit, const EventRecord& record) {
  if (!coordinator_ || &unit == coordinator_ || !OnLink(unit)) return;
  // The record is captured by value, so it arrives even if the caller's copy is gone.
  scheduler_.At(scheduler_.Now() + RadioDelay(unit), [this, record] {
    if (coordinator_) coordinator_->AppendEvent(record);
  });
}

Micros Network::RadioDelay(const ExpanderUnit& target) const {
  // One hop per tree level. For example, with hopDelayUs at 20000, a unit at depth 2 is 40000 us
  // away.
  return TreeDepth(target.TreeAddress()) * timing_.hopDelayUs;
}

void Network::TakeRequest() {
  if (!coordinator_ || !OnAir(*coordinator_)) return;
  ExpanderUnit& c = *coordinator_;
  Request req;
  for (std::size_t i = 0; i < req.size(); ++i)
    req[i] = c.RamByte(static_cast<std::uint16_t>(kRamRequestBuffer + i));
  // The request's kind byte and byte 3 pick the fault rule.
  if (req[0] == 0) return;  // already taken

  RemoteRecord rec;
  rec.takenAt = scheduler_.Now();
  rec.request = req;
  rec.fault = [&]() -> std::optional<FaultMode> {
    auto rule = faults_.ForRemote(req[0], req[3]);
    if (rule) return rule->mode;
    return std::nullopt;
  }();
  // A request that is not taken stays in the buffer with byte 0 intact and is logged without a
  // target.
  if (rec.fault == FaultMode::RemoteNotTaken) {
    remoteLog_.push_back(rec);
    return;
  }
  // Clearing byte 0 marks the request as taken for the PC and for later takes.
  c.SetRamByte(kRamRequestBuffer, 0);

  ExpanderUnit* target = Route(TargetAddress(req));
  rec.target = target ? target->Number() : -1;
  // The index of this record is kept so a later answer can mark it answered.
  const std::size_t index = remoteLog_.size();
  remoteLog_.push_back(rec);
  const std::optional<FaultMode> fault = rec.fault;

  if (req[0] == kRemoteKindMemory) {
    if (!target || fault == FaultMode::RemoteLost) return;
    scheduler_.At(scheduler_.Now() + RadioDelay(*target),
                  [this, req, target, index, fault] { DeliverMemoryBlock(req, *target, index, fault); });
  } else if (req[0] == kRemoteKindCommand) {
    if (fault == FaultMode::RemoteLost) return;
    // Commands are scheduled even without a target, because the mode and group commands act on the
    // whole network.
    const Micros delay = target ? RadioDelay(*target) : 0;
    scheduler_.At(scheduler_.Now() + delay,
                  [this, req, target, index, fault] { DeliverCommand(req, target, index, fault); });
  }
}

// A memory block is written into the target and echoed back; the echo is the
// request with byte 1 cleared and the target's number in byte 2.
void Network::DeliverMemoryBlock(const Request& req, ExpanderUnit& target, std::size_t record,
                                 std::optional<FaultMode> fault) {
  // In byte 4, bit 4 selects RAM, the low nibble holds offset bits 8..11, and bits 5..7 hold
  // count-1. For example, req[3]=0x40 and req[4]=0x75 write 4 bytes to RAM at 0x540, taken from
  // byte 5 on.
  const bool ram = (req[4] & 0x10) != 0;
  const std::uint16_t offset = static_cast<std::uint16_t>(req[3] | (req[4] & 0x0F) << 8);
  const std::size_t count = ((req[4] >> 5) & 7) + 1;
  target.RemoteWrite(ram, offset, req.data() + 5, count);
  Request answer = req;
  answer[1] = 0;
  answer[2] = static_cast<std::uint8_t>(target.Number());
  if (fault == FaultMode::RemoteWrongExpander)
    answer[2] = static_cast<std::uint8_t>((target.Number() + 1) & 15);
  scheduler_.At(scheduler_.Now() + RadioDelay(target),
                [this, answer, record] { StoreAnswer(answer, record); });
}

void Network::DeliverCommand(const Request& req, ExpanderUnit* target, std::size_t record,
                             std::optional<FaultMode> fault) {
  const std::uint8_t code = req[3];
  switch (code) {
    case kRemoteReadMemory: {
      if (!target) return;
      const bool ram = (req[5] & 0x10) != 0;
      const std::uint16_t offset = static_cast<std::uint16_t>(req[4] | (req[5] & 0x0F) << 8);
      Request answer{};
      answer[0] = kRemoteKindMemory;
      answer[1] = 0;
      answer[2] = static_cast<std::uint8_t>(target->Number());
      if (fault == FaultMode::RemoteWrongExpander)
        answer[2] = static_cast<std::uint8_t>((target->Number() + 1) & 15);
      answer[3] = req[4];
      // Bits 5..7 set mean a count of 8. The RAM flag and the high offset nibble are copied from
      // the request.
      answer[4] = static_cast<std::uint8_t>((req[5] & 0x1F) | 0xE0);  // always 8 bytes back
      target->RemoteRead(ram, offset, answer.data() + 5, 8);
      scheduler_.At(scheduler_.Now() + RadioDelay(*target),
                    [this, answer, record] { StoreAnswer(answer, record); });
      return;
    }
    case kRemoteRestart:
      if (target) target->Restart(scheduler_.Now());
      return;
    case kRemoteBypass: {
      if (!target) return;
      const int device = req[4] & 0x7F;
      const bool switchOn = (req[4] & 0x80) != 0;  // the address is switched on again
      // With bit 7 set, device 0 clears every bypass and any other device is switched on again.
      // With bit 7 clear, the device is bypassed.
      if (switchOn && device == 0) {
        target->ClearBypasses();
      } else {
        target->SetBypass(device, !switchOn);
      }
      return;
    }
    case kRemoteMode: {
      // Bit 0 turns automatic power control off in the coordinator and every on-link unit. Bit 1
      // turns level exchange on or off.
      const bool powerControlOff = (req[4] & 1) != 0;
      for (auto& n : nodes_) {
        if (n.unit.get() != coordinator_ && !OnLink(*n.unit)) continue;
        std::uint8_t b = n.unit->RamByte(kRamPowerControl);
        b = powerControlOff ? (b | kPowerControlOffBit) : (b & ~kPowerControlOffBit);
        n.unit->SetRamByte(kRamPowerControl, b);
      }
      SetLevelExchange((req[4] & 2) != 0);
      return;
    }
    case kRemoteGroup: {
      const std::uint8_t groups = req[4];
      const bool on = req[5] != 0;
      for (auto& n : nodes_) {
        if (n.unit.get() != coordinator_ && !OnLink(*n.unit)) continue;
        const std::uint8_t b = n.unit->RamByte(kRamActuatorGroups);
        // A nonzero req[5] ORs the groups in; zero clears them.
        n.unit->SetRamByte(kRamActuatorGroups, on ? (b | groups) : (b & ~groups));
      }
      return;
    }
    case kRemoteArm:
    case kRemoteDisarm:
    case kRemoteResetPartition:
      PartitionCommand(code, req, target);
      return;
    default:
      return;  // other commands are only logged
  }
}

// Arming, disarming and resetting partitions: a local command names the
// partitions of the target; a global one names global partitions, whose
// members the coordinator keeps at ROM 0x7600 + 32 g (one word per expander).
void Network::PartitionCommand(std::uint8_t code, const Request& req, ExpanderUnit* target) {
  // The partition set is little-endian in bytes 4..5, and bit 0 of byte 6 selects a local command.
  const std::uint16_t set = static_cast<std::uint16_t>(req[4] | req[5] << 8);
  auto apply = [code](ExpanderUnit& u, std::uint16_t partitions) {
    if (code == kRemoteArm) u.ArmPartitions(partitions, true);
    if (code == kRemoteDisarm) u.ArmPartitions(partitions, false);
    if (code == kRemoteResetPartition) u.ResetPartitions(partitions);
  };
  const bool local = (req[6] & 1) != 0;
  if (local) {
    if (target) apply(*target, set);
    return;
  }
  if (!coordinator_) return;
  for (int g = 0; g < 16; ++g) {
    if (!(set & (1u << g))) continue;
    for (auto& n : nodes_) {
      ExpanderUnit& u = *n.unit;
      if (&u != coordinator_ && !OnLink(u)) continue;
      // Each selected global partition applies the unit's membership word for that group, and only
      // nonzero words act.
      const std::uint16_t a = static_cast<std::uint16_t>(kRomGlobalMembership + 32 * g + 2 * u.Number());
      const std::uint16_t members = static_cast<std::uint16_t>(
          coordinator_->RomByte(a) | coordinator_->RomByte(static_cast<std::uint16_t>(a + 1)) << 8);
      if (members) apply(u, members);
    }
  }
}

// All 16 bytes are overwritten. A record index out of range, such as SIZE_MAX from the level
// reports, marks nothing.
void Network::StoreAnswer(std::array<std::uint8_t, 16> answer, std::size_t record) {
  if (!coordinator_) return;
  for (std::size_t i = 0; i < answer.size(); ++i)
    coordinator_->SetRamByte(static_cast<std::uint16_t>(kRamAnswerBuffer + i), answer[i]);
  if (record < remoteLog_.size()) remoteLog_[record].answered = true;
}

void Network::SetLevelExchange(bool on) {
  if (on == levelExchange_) return;
  levelExchange_ = on;
  // Every change bumps the generation, so a chain scheduled before an off-and-on sees a mismatch
  // and stops, leaving one chain.
  const std::uint32_t generation = ++levelGeneration_;
  if (on)
    scheduler_.At(scheduler_.Now() + timing_.levelReportPeriodUs,
                  [this, generation] { LevelReport(generation); });
}

// With level exchange on, the expanders send blocks of their device levels to
// the coordinator, which keeps the last one in its answer buffer.
void Network::LevelReport(std::uint32_t generation) {
  if (generation != levelGeneration_ || !levelExchange_ || !coordinator_) return;
  std::vector<ExpanderUnit*> senders;
  for (auto& n : nodes_)
    if (OnLink(*n.unit)) senders.push_back(n.unit.get());
  if (!senders.empty()) {
    // Each expander in turn sends its eight blocks of device levels, then its
    // average level with its branch levels.
    constexpr std::size_t kBlocks = 9;
    // The cursor walks nine blocks per sender. For example, with 2 senders, pick 10 gives sender
    // (10/9)%2 = 1 and part 1, the levels at 0x508. Part 8 reads the summary byte and the branch
    // levels after it.
    const std::size_t pick = levelCursor_++;
    ExpanderUnit& u = *senders[(pick / kBlocks) % senders.size()];
    const std::size_t part = pick % kBlocks;
    const std::uint16_t address =
        part < 8 ? static_cast<std::uint16_t>(kRamDeviceLevels + 8 * part) : kRamLevelSummary;
    Request block{};
    block[0] = kRemoteKindMemory;
    block[2] = static_cast<std::uint8_t>(u.Number());
    block[3] = static_cast<std::uint8_t>(address);
    // 0xF0 marks RAM with a count of 8, plus the high offset nibble.
    block[4] = static_cast<std::uint8_t>(0xF0 | ((address >> 8) & 0x0F));
    u.RemoteRead(true, address, block.data() + 5, 8);
    StoreAnswer(block, SIZE_MAX);
  }
  // The report is rescheduled even when no unit is on link, so reports resume once one is.
  scheduler_.At(scheduler_.Now() + timing_.levelReportPeriodUs,
                [this, generation] { LevelReport(generation); });
}

// ---------------------------------------------------------------------------
// Search

int Network::AddRadioDevice(const RadioDevice& device) {
  devices_.push_back(device);
  // The returned index is the id that Transmit takes.
  return static_cast<int>(devices_.size()) - 1;
}

int Network::Transmit(int id) {
  std::lock_guard lock(mutex_);
  // at() throws on an id that AddRadioDevice never returned.
  RadioDevice& device = devices_.at(static_cast<std::size_t>(id));
  int taken = 0;
  for (auto& n : nodes_)
    if (OnAir(*n.unit) && n.unit->HearDevice(device)) ++taken;
  return taken;
}

void Network::OnSearchStarted(ExpanderUnit& unit) {
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].autoTransmitAfterUs < 0) continue;
    // The unit is captured by reference; the destructor clears the scheduler before the units go.
    // The device is heard only if the unit is still searching when the time comes.
    scheduler_.At(scheduler_.Now() + devices_[i].autoTransmitAfterUs, [this, &unit, i] {
      if (unit.InSearchMode()) unit.HearDevice(devices_[i]);
    });
  }
}

// ---------------------------------------------------------------------------
// Tree table, memory files

void Network::WriteCoordinatorTreeTable() {
  if (!coordinator_) return;
  std::uint8_t table[32] = {};
  const std::uint16_t system = coordinator_->SystemCode();
  for (auto& n : nodes_) {
    ExpanderUnit& u = *n.unit;
    // The whole table is rewritten, so units that are clean or of another system leave zeros.
    if (u.IsClean() || u.SystemCode() != system) continue;
    const int k = u.Number();
    // The address is split as TargetAddress reads it. For example, 0x116 gives 0x45 and 0x80.
    table[2 * k] = static_cast<std::uint8_t>(u.TreeAddress() >> 2);
    table[2 * k + 1] = static_cast<std::uint8_t>((u.TreeAddress() & 3) << 6);
  }
  coordinator_->WriteRom(kRomTreeTable, table, sizeof table);
}

std::string DumpText(const ExpanderUnit& unit) {
  std::string out = "ROM:\n";
  char line[8 + 16 * 3 + 2];
  auto add = [&](std::uint16_t address, const std::uint8_t* bytes) {
    // The buffer holds the 6-character address prefix, 16 entries of 3 characters and the
    // terminator.
    int pos = std::snprintf(line, sizeof line, "%04x: ", address);
    for (int i = 0; i < 16; ++i) pos += std::snprintf(line + pos, sizeof line - pos, "%02x ", bytes[i]);
    out.append(line, static_cast<std::size_t>(pos));
    out += '\n';
  };
  for (std::size_t a = 0; a < kRomSize; a += 16)
    add(static_cast<std::uint16_t>(kRomBase + a), unit.RomImage().data() + a);
  out += "\n\n RAM:\n";
  // RAM is listed only up to 0x0FC0, so its last 64 bytes appear only in the binary file.
  for (std::size_t a = 0; a < 0x0FC0; a += 16) add(static_cast<std::uint16_t>(a), unit.RamImage().data() + a);
  return out;
}

bool Network::SaveMemory(const std::filesystem::path& dir, std::string* error) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    if (error) *error = "cannot create " + dir.string() + ": " + ec.message();
    return false;
  }
  std::map<int, int> seen;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const ExpanderUnit& u = *nodes_[i].unit;
    char base[48];
    // Units sharing a number get _1, _2 and so on, in the order they were added.
    const int dup = seen[u.Number()]++;
    if (dup == 0) {
      std::snprintf(base, sizeof base, "expander_%02d", u.Number());
    } else {
      std::snprintf(base, sizeof base, "expander_%02d_%d", u.Number(), dup);
    }
    const std::string text = DumpText(u);
    // Each unit gets a ROM image, a RAM image and a text dump. The first failed write stops the
    // save, with its message in error.
    if (!WriteFile(dir / (std::string(base) + "_rom.bin"), u.RomImage().data(), u.RomImage().size(), error) ||
        !WriteFile(dir / (std::string(base) + "_ram.bin"), u.RamImage().data(), u.RamImage().size(), error) ||
        !WriteFile(dir / (std::string(base) + ".txt"), text.data(), text.size(), error))
      return false;
  }
  if (panel_) {
    if (!WriteFile(dir / "panel_image.bin", panel_->Image().data(), panel_->Image().size(), error) ||
        !WriteFile(dir / "panel_ram.bin", panel_->Ram().data(), panel_->Ram().size(), error))
      return false;
  }
  return true;
}

}  // namespace norvane::sim
