/*
 * Reads an expander's configuration memory, over the serial line or through the coordinator, and
 * rebuilds that expander's part of the system record from it. ReadExpanderBack calls
 * ReadExpanderMemory, which connects, checks the unit with CheckTarget, connects again, gathers
 * the model facts and fills the caller's buffer in two phases. Only after both phases succeed does
 * DecodeExpanderMemory reset the expander and refill it through the Decode helpers. MemoryView
 * maps absolute ROM addresses onto that buffer. A failure or cancel before decoding leaves the
 * record unchanged.
 */
#include "ops/read_back.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "link/memory_map.h"
#include "link/remote.h"
#include "model/catalogue.h"
#include "model/random.h"
#include "model/topology.h"
#include "ops/op_steps.h"
#include "ops/program_expander.h"

namespace norvane {

// Model codes for a locally read unit: 2 and 6 give kModelGart, 3 and 4 give kModelGart240, and
// any other code gives kModelLodm. Code 4 therefore means Gart240 here but Gart when read
// remotely.
int LocalModelOfModelByte(std::uint8_t modelByte) {
  switch (ModelCode(modelByte)) {
    case 2:
    case 6:
      return kModelGart;
    case 3:
    case 4:
      return kModelGart240;
    default:
      return kModelLodm;
  }
}

// The remote mapping never yields kModelGart240: codes 2, 3, 4 and 6 all give kModelGart, and
// every other code gives kModelLodm.
int RemoteModelOfModelByte(std::uint8_t modelByte) {
  switch (ModelCode(modelByte)) {
    case 2:
    case 3:
    case 4:
    case 6:
      return kModelGart;
    default:
      return kModelLodm;
  }
}

// ---------------------------------------------------------------------------
// Decoding

namespace {

// A read-only view of ReadBackMemory addressed by ROM address. It holds a reference, so the buffer
// must outlive it. Callers keep addresses at or above kReadBackBase and inside the buffer, because
// At does no checking.
class MemoryView {
 public:
  explicit MemoryView(const ReadBackMemory& m) : m_(m) {}
  const std::uint8_t* At(std::uint16_t address) const { return m_.data() + (address - kReadBackBase); }
  std::uint8_t operator[](std::uint16_t address) const { return *At(address); }

 private:
  const ReadBackMemory& m_;
};

// The system-wide fields (system code, channel, options, radio settings) are taken only from a
// locally read coordinator. Every expander's descriptor comes from identity byte 7 and the
// supervision byte. Supervision 0x9C decodes as report interval 2, child supervision 1, and both
// arming refusals on.
void DecodeIdentity(SystemConfig& sys, int n, const MemoryView& mem, bool localCoordinator) {
  const std::uint8_t* id = mem.At(rom::kIdentity);
  ExpanderConfig& e = sys.expander(n);
  if (localCoordinator) {
    // The system code is stored high byte first in identity bytes 0 and 1.
    sys.systemCode.set(static_cast<std::uint16_t>((id[0] << 8) | id[1]));
    sys.setRadioChannel(id[4] & 0x0F);
    std::uint32_t options = sys.systemOptions.get();
    options = SetBit(options, 1, (id[6] & 0x10) != 0);
    options = SetBit(options, 0, (id[6] & 0x20) != 0);
    sys.systemOptions.set(options);
    std::uint32_t radio = sys.radioSettings.get();
    radio = SetBits(radio, 8, 6, id[5] & 0x3F);
    radio = SetBit(radio, 7, (id[7] & 0x10) != 0);
    radio = SetBit(radio, 14, (id[7] & 0x20) != 0);
    // This bit is inverted: it is set when 0x40 is clear, as the two power flags below are set
    // when their bits are clear.
    radio = SetBit(radio, 15, (id[7] & 0x40) == 0);
    sys.radioSettings.set(radio);
  }
  std::uint32_t desc = e.descriptor.get();
  desc = WithField(desc, fields::kMainPowerSupervised, (id[7] & 0x04) == 0);
  desc = WithField(desc, fields::kBackupPowerSupervised, (id[7] & 0x08) == 0);
  const std::uint8_t supervision = mem[rom::kSupervision];
  desc = WithField(desc, fields::kReportInterval, supervision >> 6);
  desc = WithField(desc, fields::kChildSupervision, (supervision >> 4) & 3);
  desc = WithField(desc, fields::kArmingRefusedTampered, (supervision & 0x08) != 0);
  desc = WithField(desc, fields::kArmingRefusedFaulty, (supervision & 0x04) != 0);
  e.descriptor.set(desc);
  // The bypass sets are indexed by expander number, so each expander fills only its own bit.
  sys.bypassForced.setBit(static_cast<unsigned>(n), (id[6] & 0x80) != 0);
  sys.bypassManual.setBit(static_cast<unsigned>(n), (id[6] & 0x40) != 0);
  // The interference fields are system-wide but are overwritten by whichever expander is decoded.
  sys.interferenceLevel = mem[rom::kInterference];
  sys.interferenceDuration = mem[static_cast<std::uint16_t>(rom::kInterference + 1)];
}

// The coordinator's table of expanders. Entries that would break the tree (an
// address that is not a node, the root, an address already taken) are left out.
void DecodeTreeTable(SystemConfig& sys, const MemoryView& mem, RandomSource& random,
                     const NewSystemOptions& options) {
  // The table holds 2-byte entries indexed by expander. Entry 0 is the root and is skipped. The
  // address is hi << 2 | lo >> 6, and the low 6 bits of lo must be zero: hi 0x01 with lo 0x40
  // gives address 5. An all-zero entry resets expander k. A rejected entry leaves expander k as it
  // was.
  const std::uint8_t* t = mem.At(rom::kTreeTable);
  // Addresses accepted so far. It holds at most kExpanderCount - 1 entries, one per k, which
  // bounds seenCount.
  std::uint32_t seen[kExpanderCount] = {};
  int seenCount = 0;
  for (int k = 1; k < kExpanderCount; ++k) {
    const std::uint8_t hi = t[2 * k];
    const std::uint8_t lo = t[2 * k + 1];
    if (hi == 0 && lo == 0) {
      ResetExpander(sys, k, random, options);
      continue;
    }
    const std::uint32_t address = (static_cast<std::uint32_t>(hi) << 2) | (lo >> 6);
    if ((lo & 0x3F) != 0 || !IsWellFormedAddress(address) || Depth(address) == 0) continue;
    if (std::find(seen, seen + seenCount, address) != seen + seenCount) continue;
    seen[seenCount++] = address;
    ExpanderConfig& x = sys.expander(k);
    x.setTreeAddress(address);
    x.setPresent(true);
  }
}

// Each slot takes 2 bytes. Block 0 has its own address and is always copied. Blocks 1 and up are
// copied only when blocksAbove0 is set, which the caller sets for model codes above 1.
void DecodeSystemDevices(SystemConfig& sys, const MemoryView& mem, bool blocksAbove0) {
  const std::uint8_t* slots = mem.At(rom::kSystemDeviceSlots);
  for (int s = 0; s < kSystemDeviceSlots; ++s) {
    SystemDeviceSlot slot{slots[2 * s], slots[2 * s + 1]};
    // A device whose blocks run past the pool is not taken.
    if (slot.occupied() && slot.firstBlock() + slot.blockCount() > kSystemDeviceBlocks) slot = {0, 0};
    sys.systemDevices[s] = slot;
  }
  std::memcpy(sys.systemDeviceBlocks[0], mem.At(rom::kSystemDeviceBlock0), 64);
  if (blocksAbove0) {
    // Block b lies at kSystemDeviceBlocks + 64 b. Index 0 of that region is never read, because
    // block 0 comes from kSystemDeviceBlock0.
    for (int b = 1; b < kSystemDeviceBlocks; ++b)
      std::memcpy(sys.systemDeviceBlocks[b],
                  mem.At(static_cast<std::uint16_t>(rom::kSystemDeviceBlocks + 64 * b)), 64);
  }
}

// Entries are 8 bytes each from 0x6000, and slot 0 is skipped. Every slot is reset first, so a
// first byte of 0x00 or 0xFF (erased) leaves it empty. Byte 0 holds the type in its low 5 bits and
// the variant in its top 3 bits. Byte 1 holds the partition in its low nibble, the supervision
// period in bits 5-6 and supervision-on in bit 7.
void DecodeDevices(SystemConfig& sys, int n, const MemoryView& mem) {
  ExpanderConfig& e = sys.expander(n);
  for (int d = 1; d < kSlotsPerExpander; ++d) {
    DeviceSlot& slot = e.slots[d];
    const std::uint8_t* entry = mem.At(static_cast<std::uint16_t>(0x6000 + 8 * d));
    ResetSlot(slot, d);
    if (entry[0] == 0xFF || entry[0] == 0x00) continue;
    slot.setPresent(true);
    slot.setStored(true);
    slot.setRadioPending(false);
    slot.setNotProgrammed(false);
    slot.setType(entry[0] & 0x1F);
    sys.variant(n, d) = static_cast<std::uint8_t>(entry[0] >> 5);
    slot.setPartition(entry[1] & 0x0F);
    slot.setSupervisionPeriod((entry[1] >> 5) & 3);
    slot.setSupervisionOn((entry[1] & 0x80) != 0);
    slot.typeFlags = entry[2];
    // Byte +8 whole: the parameter block (bits 0-4, always one of the 32) and
    // an actuator's group (bits 5-7).
    slot.param = entry[3];
    // Radio parameters are 3 bytes per slot from 0x7800. The remote phase 2 covers exactly these
    // bytes, since 0xC0 bytes is 64 slots of 3.
    std::memcpy(slot.radioParams, mem.At(static_cast<std::uint16_t>(rom::kRadioParams + 3 * d)), 3);
    if (IsControlType(slot.type())) {
      const int k = slot.paramIndex();
      std::uint8_t* block = e.controlParams[k];
      std::memcpy(block, mem.At(static_cast<std::uint16_t>(rom::kControlBlocks + 32 * k)), 32);
      if (slot.type() == kTypeControlUnit) {
        // The key mask is stored low byte first in bytes 30-31. Each key whose bit is clear has
        // its 2-bit field in bytes 26-29 cleared. For key 5 that is byte 27 (5 / 4 = 1), bits 2-3
        // (5 % 4 = 1, shifted by 2).
        const std::uint16_t keys = static_cast<std::uint16_t>(block[30] | (block[31] << 8));
        sys.tmKeyMask[n * kSlotsPerExpander + d].set(keys);
        for (int key = 0; key < 16; ++key) {
          if ((keys >> key) & 1) continue;
          block[26 + key / 4] = static_cast<std::uint8_t>(block[26 + key / 4] & ~(3 << (2 * (key % 4))));
        }
      }
    }
    // Only the coordinator's global slots keep the radio identity in entry bytes 4..7, as
    // GlobalCopyEntry lays them out.
    if (n == 0 && d >= kFirstGlobalSlot)
      std::memcpy(sys.globalDeviceExtra[d - kFirstGlobalSlot], entry + 4, 4);
  }
}

// Each partition takes 4 bytes. The global partition is stored plus one in links bits 26-30, and
// only when bit 6 of byte 0 is set, so 0 means none: b[0] = 0x43 gives 4. Settings bit 8 is set
// when 0x80 is clear. Links bits 0-9 are left for DecodeRelays.
void DecodePartitions(ExpanderConfig& e, const MemoryView& mem) {
  const std::uint8_t* b = mem.At(rom::kPartitions);
  for (int p = 0; p < kLocalPartitions; ++p, b += 4) {
    LocalPartition& lp = e.localPartitions[p];
    std::uint32_t links = lp.links.get();
    links = SetBits(links, 26, 5, (b[0] & 0x40) ? (b[0] & 0x0F) + 1u : 0u);
    links = SetBits(links, 10, 8, b[2]);
    links = SetBits(links, 18, 8, b[3]);
    lp.links.set(links);
    std::uint32_t settings = lp.settings.get();
    settings = SetBits(settings, 0, 4, b[1] >> 4);
    settings = SetBits(settings, 4, 4, b[1] & 0x0F);
    settings = SetBit(settings, 8, (b[0] & 0x80) == 0);
    settings = SetBit(settings, 9, (b[0] & 0x20) != 0);
    lp.settings.set(settings);
  }
}

// Users 0..14 come from kUsersA and users 15 and up from kUsersB, 4 bytes each. The code is stored
// high byte first and the partition set low byte first. An erased code 0xFFFF marks the user
// unused.
void DecodeUsers(ExpanderConfig& e, const MemoryView& mem) {
  for (int u = 0; u < kUsers; ++u) {
    const std::uint8_t* b = u < 15 ? mem.At(static_cast<std::uint16_t>(rom::kUsersA + 4 * u))
                                   : mem.At(static_cast<std::uint16_t>(rom::kUsersB + 4 * (u - 15)));
    User& user = e.users[u];
    const std::uint16_t code = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    user.code.set(code);
    user.partitions.set(static_cast<std::uint16_t>(b[2] | (b[3] << 8)));
    user.flags.setBit(0, code != 0xFFFF);
  }
}

// For relay r, bit r of table bytes 0..5 gives word bits 0..5 (own events), and bit r of bytes
// 8..13 gives bits 6..11 (coordinator events). Bits 12-14 hold the mode. Relays 0..3 take 2 bits
// each of byte 6, and later relays take the low 2 bits of byte 7. Bit 2 + r of byte 7 forces mode
// 4. Relay 1 with t[6] = 0x0C has mode 3, or 4 if t[7] bit 3 is set.
void DecodeRelays(SystemConfig& sys, int n, const MemoryView& mem) {
  ExpanderConfig& e = sys.expander(n);
  const std::uint8_t* t = mem.At(rom::kRelayTable);
  for (int r = 0; r < kRelays; ++r) {
    std::uint32_t w = 0;
    for (int ev = 0; ev < 6; ++ev) {
      w = SetBit(w, static_cast<unsigned>(ev), (t[ev] >> r) & 1);
      w = SetBit(w, static_cast<unsigned>(6 + ev), (t[8 + ev] >> r) & 1);
    }
    int mode = r < 4 ? (t[6] >> (2 * r)) & 3 : t[7] & 3;
    if ((t[7] >> (2 + r)) & 1) mode = 4;
    w = SetBits(w, 12, 3, static_cast<std::uint32_t>(mode));
    Relay& relay = e.relays[r];
    relay.word.set(w);
    relay.delay = t[16 + r];
  }
  sys.relayTimeLimitOn[n] = mem[rom::kRelayTimeLimits] & 0x1F;
  const std::uint8_t* o = mem.At(rom::kRelayOptions);
  // The duplicate setting is system-wide and is taken only from the coordinator.
  if (n == 0) sys.coordinatorRelayDuplicate = o[0];
  sys.relayLimit[n].b[0] = o[1];
  sys.relayLimit[n].b[1] = o[2];
  sys.relayGroup[n].b[0] = o[3];
  sys.relayGroup[n].b[1] = o[4];
  sys.relayGroup[n].b[2] = o[5];
  std::uint32_t desc = e.descriptor.get();
  desc = WithField(desc, fields::kOwnRelayLinks, mem[rom::kExpanderRelays]);
  desc = WithField(desc, fields::kCoordinatorRelayLinks,
                   mem[static_cast<std::uint16_t>(rom::kExpanderRelays + 1)]);
  e.descriptor.set(desc);
  // Own relays of partition p are at byte p and coordinator relays at byte 16 + p. They go into
  // links bits 0-4 and 5-9, which DecodePartitions leaves untouched.
  const std::uint8_t* pr = mem.At(rom::kPartitionRelays);
  for (int p = 0; p < kLocalPartitions; ++p) {
    std::uint32_t links = e.localPartitions[p].links.get();
    links = SetBits(links, 0, 5, pr[p]);
    links = SetBits(links, 5, 5, pr[16 + p]);
    e.localPartitions[p].links.set(links);
  }
  std::memcpy(sys.autoRearmMask[n].b, mem.At(rom::kAutoRearmMask), 2);
  std::memcpy(sys.autoRearmTime[n], mem.At(rom::kAutoRearmTime), 16);
}

}  // namespace

// An out-of-range n is ignored. The tree address, the model (unless facts supplies one) and the
// access code survive ResetExpander; everything else is rebuilt. Partitions are decoded except on
// Gart240, and users and relays only on Lodm. Only the coordinator's extra tables are
// model-specific. CheckTarget never reads expander 0 remotely, so the coordinator's tables above
// the remote phase 2 always come from the local reading.
void DecodeExpanderMemory(SystemConfig& sys, int n, const ReadBackMemory& memory, const ReadBackFacts& facts,
                          RandomSource& random, const NewSystemOptions& options) {
  if (n < 0 || n >= kExpanderCount) return;
  const MemoryView mem(memory);
  ExpanderConfig& e = sys.expander(n);

  const std::uint32_t treeAddress = e.treeAddress();
  const int model = facts.setModel ? facts.model : e.model();
  std::uint8_t accessCode[4];
  std::memcpy(accessCode, e.accessCode, 4);

  ResetExpander(sys, n, random, options);
  e.setTreeAddress(treeAddress);
  e.setModel(model);
  std::memcpy(e.accessCode, accessCode, 4);
  e.setPresent(true);
  e.setProgrammed(true);
  e.setNotProgrammed(false);
  sys.modelBytes[n] = facts.modelByte;
  // A remote reading also carries the coordinator's model byte, which was read when connecting
  // through it.
  if (!facts.local && facts.coordinatorModelByteRead) sys.modelBytes[0] = facts.coordinatorModelByte;

  const bool coordinator = n == 0;
  DecodeIdentity(sys, n, mem, coordinator && facts.local);
  if (coordinator) {
    DecodeTreeTable(sys, mem, random, options);
    DecodeSystemDevices(sys, mem, ModelCode(facts.modelByte) > 1);
  }
  DecodeDevices(sys, n, mem);
  if (model != kModelGart240) DecodePartitions(e, mem);
  if (model == kModelLodm) {
    DecodeUsers(e, mem);
    if (coordinator) {
      std::memcpy(sys.globalPartitionCodes, mem.At(rom::kGlobalCodes), 32);
      std::memcpy(sys.panelPartitionOfGlobal, mem.At(rom::kPanelPartitions), 16);
    }
    DecodeRelays(sys, n, mem);
  }
  if (coordinator && model == kModelGart) {
    std::memcpy(sys.coordinatorData, mem.At(rom::kModelTables), 64);
    const std::uint8_t v = mem[rom::kCoordinatorFlags];
    // An erased byte (0xFF) gives 0. Otherwise the low 3 bits plus one are stored, so 0x02 gives
    // 3.
    sys.systemFlags.setBits(0, 4, v == 0xFF ? 0u : (v & 7u) + 1u);
  }
  if (coordinator && model == kModelGart240) {
    const std::uint8_t* t = mem.At(rom::kModelTables);
    // There are 255 big-endian entries, and the option follows in bytes 510-511, giving 512 bytes
    // from kModelTables.
    for (int a = 0; a < 255; ++a)
      sys.lineAddressTable[a].set(static_cast<std::uint16_t>((t[2 * a] << 8) | t[2 * a + 1]));
    sys.lineAddressOption.set(static_cast<std::uint16_t>((t[510] << 8) | t[511]));
  }
  const std::uint8_t* keys = mem.At(rom::kLinkKeys);
  // There are four keys: the first 4 bytes of each 8-byte group.
  for (int k = 0; k < 4; ++k) std::memcpy(e.linkKeys[k], keys + 8 * k, 4);
  // The record now differs from its file, so it is marked unsaved.
  sys.setSaved(false);
}

// ---------------------------------------------------------------------------
// The operation

namespace {

// A local request reads 64 bytes and a remote one 8. Phase 1 (0x800 bytes) is 32 local or 256
// remote reads. The local phase 2 (0xA00 bytes) is 40 reads, and the remote phase 2 is 24 reads,
// 280 remote reads in all.
constexpr int kLocalPiece = 64;
constexpr int kRemotePiece = 8;
constexpr std::uint16_t kPhase1Start = 0x6000;
constexpr int kPhase1Bytes = 0x800;
// Locally phase 2 reads to the end of the memory, where the system-device blocks end.
constexpr std::uint16_t kLocalPhase2Start = 0x7600;
constexpr int kLocalPhase2Bytes = 0x8000 - 0x7600;
constexpr std::uint16_t kRemotePhase2Start = 0x7800;
constexpr int kRemotePhase2Bytes = 0xC0;
constexpr int kLocalReadPauseMs = 1;
constexpr int kRemoteReadPauseMs = 500;

// A cancel between reads: the operation ends and the record stays as it was.
bool CancelledBetweenReads(LinkOperation& op) {
  // Host events are pumped here so that a cancel pressed during the reads can be seen. A cancel
  // also closes the link.
  op.host.Pump();
  if (!op.Cancelled()) return false;
  op.link.Close();
  return true;
}

OpResult ReadLocalPhase(LinkOperation& op, ReadBackMemory& memory, const char* text, std::uint16_t start,
                        int bytes) {
  op.host.SetText1(text);
  op.host.SetText2("0%");
  op.host.SetPos(0);
  // bytes is a multiple of kLocalPiece in both calls. Any remainder would not be read.
  const int reads = bytes / kLocalPiece;
  for (int k = 0; k < reads; ++k) {
    if (CancelledBetweenReads(op)) return kOpTransferFailed;
    const auto address = static_cast<std::uint16_t>(start + kLocalPiece * k);
    if (ReadMemory(op.link, Memory::Rom, address, kLocalPiece, memory.data() + (address - kReadBackBase)) !=
        LinkResult::Ok) {
      op.link.Close();
      return kOpTransferFailed;
    }
    // With 32 reads, the eighth read (k = 7) shows 25%.
    const int percent = (k + 1) * 100 / reads;
    op.host.SetText2(Printf("%d%%", percent));
    op.host.SetPos(percent);
    op.host.Sleep(kLocalReadPauseMs);
  }
  return kOpOk;
}

// The same progress runs over both remote phases, so the percentage and the elapsed time cover all
// 280 reads.
struct RemoteProgress {
  int done = 0;
  int total = 0;
  std::int64_t startMs = 0;
};

OpResult ReadRemotePhase(LinkOperation& op, ReadBackMemory& memory, int phase, std::uint16_t start, int bytes,
                         RemoteProgress& progress) {
  const std::uint32_t tree = op.config.expander(op.target).treeAddress();
  Clock& clock = op.link.GetClock();
  const int reads = bytes / kRemotePiece;
  for (int k = 0; k < reads; ++k) {
    // Every read except the first of the whole reading is preceded by the pause, including the
    // first read of phase 2.
    if (progress.done > 0) op.host.Sleep(kRemoteReadPauseMs);
    if (CancelledBetweenReads(op)) return kOpTransferFailed;
    const auto address = static_cast<std::uint16_t>(start + kRemotePiece * k);
    const int r =
        RemoteRead(op, tree, address, Memory::Rom, kRemotePiece, memory.data() + (address - kReadBackBase));
    if (r != kRemoteOk) {
      op.link.Close();
      return kOpTransferFailed;
    }
    ++progress.done;
    const double p = static_cast<double>(progress.done) * 100.0 / progress.total;
    const double elapsed = static_cast<double>(clock.NowMs() - progress.startMs) / 1000.0;
    char text[256];
    std::snprintf(text, sizeof text, "Считывание свойств %d : %2.0f%%\nПрошло: %s\nОсталось: %s", phase, p,
                  FormatDuration(elapsed).c_str(), FormatRemaining(p, elapsed).c_str());
    op.host.SetText1(text);
  }
  return kOpOk;
}

// CheckRemoteKnown's refusals as results of the reading: off link 3, unknown
// to the coordinator 10, a failed transaction 2.
OpResult RemoteKnownResult(StepResult r) {
  if (r == kResultNotOnLink) return kOpNotTaken;
  if (r == kResultLinkFailure) return kOpTransferFailed;
  return kOpRefused;
}

// The identity checks, the questions and the model check; returns 0 and
// whether the reading goes through the coordinator.
OpResult CheckTarget(LinkOperation& op, const OperationRequest& req, std::uint8_t model, bool askOtherSystem,
                     ReadBackSeen* seen, bool* remote) {
  SystemConfig& sys = op.config;
  const int n = req.expander;
  MessagePort& messages = op.link.Messages();
  Identity id;
  // seen is filled even on refusal. identityRead also counts kResultRefused, so the caller learns
  // which unit answered.
  const StepResult checked = CheckIdentity(op, kCheckNotClean, &id);
  seen->identityRead = checked == kResultOk || checked == kResultRefused;
  seen->systemCode = id.systemCode;
  seen->expanderNumber = id.expanderNumber;
  seen->clean = seen->identityRead && id.clean();
  if (checked != kResultOk) return kOpRefused;
  const int m = id.expanderNumber;

  // A unit of another system is refused unless the policy allows the question and the user answers
  // yes. The question shows the high byte of that system's code.
  if (id.systemCode != sys.systemCode.get()) {
    seen->otherSystem = true;
    if (!askOtherSystem) {
      op.link.Close();
      return kOpRefused;
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "Расширитель, к которому подключен компьютер, принадлежит другой системе (%2xXX), будем "
                  "продолжать чтение?",
                  static_cast<unsigned>(id.systemCode >> 8));
    if (messages.Show(text, "Ошибка чтения (различные коды систем)", MessageIcon::Question,
                      MessageButtons::YesNo) != MessageAnswer::Yes) {
      op.link.Close();
      return kOpRefused;
    }
  }

  *remote = false;
  // A number mismatch is accepted only when the target is not the coordinator and the connected
  // unit is: the reading then goes remote, and quiet requests skip the question. Any other
  // mismatch is refused.
  if (m != n) {
    if (n != 0 && m == 0) {
      const bool yes =
          req.quiet ||
          messages.Show(
              "Расширитель, к которому подключен компьютер, имеет номер 0.\n Чтение настроек можно "
              "провести удалённо. Расширитель при этом должен быть включён и находиться на связи с "
              "КР (РР0).\n\n Будем продолжать удалённое чтение?",
              "Запрос подтверждения", MessageIcon::Question, MessageButtons::YesNo) == MessageAnswer::Yes;
      if (!yes) {
        op.link.Close();
        return kOpRefused;
      }
      *remote = true;
    } else {
      seen->otherNumber = true;
      messages.Show(Printf("Расширитель, к которому подключен компьютер, имеет номер %d.", m),
                    "Ошибка чтения (различные номера расширителей)", MessageIcon::Error);
      op.link.Close();
      return kOpRefused;
    }
  }

  if (!*remote) {
    const ExpanderConfig& e = sys.expander(n);
    // A coordinator never programmed is not checked, because its model is then taken from the
    // model byte (see facts.setModel below). Model codes 1 and 5 count as Lodm.
    const bool neverProgrammedCoordinator = n == 0 && !e.programmed();
    const int code = ModelCode(model);
    const bool connectedLodm = code == 1 || code == 5;
    if (!neverProgrammedCoordinator && connectedLodm != (e.model() == kModelLodm)) {
      char text[512];
      std::snprintf(text, sizeof text, "К компьютеру подключено устройство: %s,\nвместо ожидаемого: %s",
                    std::string(ModelName(model)).c_str(),
                    std::string(ConfiguredModelName(e.model())).c_str());
      messages.Show(text, "Ошибка чтения.", MessageIcon::Error);
      op.link.Close();
      return kOpRefused;
    }
  }
  return kOpOk;
}

}  // namespace

OpResult ReadLocalMemory(LinkOperation& op, ReadBackMemory& memory) {
  const OpResult r = ReadLocalPhase(op, memory, "Считывание свойств 1 ...", kPhase1Start, kPhase1Bytes);
  if (r != kOpOk) return r;
  return ReadLocalPhase(op, memory, "Считывание свойств 2 ...", kLocalPhase2Start, kLocalPhase2Bytes);
}

OpResult ReadExpanderMemory(LinkOperation& op, const OperationRequest& req, ReadBackMemory& memory,
                            ReadBackFacts& facts, const ReadBackPolicy& policy, ReadBackSeen* seen) {
  SystemConfig& sys = op.config;
  ReadBackSeen ignored;
  // With no seen from the caller, a local copy takes the results, so seen can always be written.
  if (!seen) seen = &ignored;
  *seen = {};
  const int n = req.expander;
  if (n < 0 || n >= kExpanderCount) return kOpNotTaken;
  // op.target is set before connecting, because ReadRemotePhase reads the target's tree address
  // through it.
  op.target = n;

  // 1.
  std::uint8_t model = 0;
  if (ConnectTargetFirst(op, &model) != kResultOk) return kOpConnectionFailed;
  OpResult r = kOpOk;
  StepResult known = kResultOk;
  // The first login is kept so that ConnectAgain can reconnect to the same unit.
  const int firstLogin = op.loginExpander;

  // 2..5.
  bool remote = false;
  if ((r = CheckTarget(op, req, model, policy.askOtherSystem, seen, &remote)) != kOpOk) return r;
  seen->remote = remote;

  // 6. What was learnt here reaches the record only with the memory.
  if (ConnectAgain(op, remote, firstLogin, &model) != kResultOk) return kOpConnectionFailed;
  facts = ReadBackFacts{};
  facts.local = !remote;
  const ExpanderConfig& e = sys.expander(n);
  if (!remote) {
    facts.modelByte = model;
    if (n == 0 && !e.programmed()) {
      facts.setModel = true;
      facts.model = LocalModelOfModelByte(model);
    }
  } else {
    facts.coordinatorModelByteRead = true;
    facts.coordinatorModelByte = model;
    // CheckRemoteKnown runs both before and after the RAM read of the target's model byte. A
    // refusal from either aborts before any memory is read.
    if ((known = CheckRemoteKnown(op, n)) != kResultOk) {
      op.link.Close();
      return RemoteKnownResult(known);
    }
    std::uint8_t target = 0;
    if (RemoteRead(op, e.treeAddress(), mem::kModelByte, Memory::Ram, 1, &target) != kRemoteOk) {
      op.link.Close();
      return kOpTransferFailed;
    }
    facts.modelByte = target;
    facts.setModel = true;
    facts.model = RemoteModelOfModelByte(target);
    if ((known = CheckRemoteKnown(op, n)) != kResultOk) {
      op.link.Close();
      return RemoteKnownResult(known);
    }
  }

  // 7, 8. Both phases into the caller's buffer.
  memory.fill(0xFF);
  if (!remote) {
    if ((r = ReadLocalMemory(op, memory)) != kOpOk) return r;
  } else {
    RemoteProgress progress;
    progress.total = (kPhase1Bytes + kRemotePhase2Bytes) / kRemotePiece;
    progress.startMs = op.link.GetClock().NowMs();
    op.host.SetText1("Считывание свойств 1 ...");
    if ((r = ReadRemotePhase(op, memory, 1, kPhase1Start, kPhase1Bytes, progress)) != kOpOk) return r;
    if ((r = ReadRemotePhase(op, memory, 2, kRemotePhase2Start, kRemotePhase2Bytes, progress)) != kOpOk)
      return r;
  }
  op.link.Close();
  seen->memoryRead = true;
  return kOpOk;
}

OpResult ReadExpanderBack(LinkOperation& op, OperationRequest& req) {
  // The buffer is owned here and freed on every return. Decoding happens only when the whole
  // reading returns kOpOk.
  auto memory = std::make_unique<ReadBackMemory>();
  ReadBackFacts facts;
  const OpResult r = ReadExpanderMemory(op, req, *memory, facts);
  if (r != kOpOk) return r;

  // 9. Both phases are complete: now the record changes.
  // Without the owner's random source a removed expander gets zero link identifiers.
  FixedRandom fallback({0.0});
  RandomSource& random = req.random ? *req.random : static_cast<RandomSource&>(fallback);
  DecodeExpanderMemory(op.config, req.expander, *memory, facts, random, req.newSystemOptions);
  return kOpOk;
}

}  // namespace norvane
