/*
 * Turns the system record into the ROM blocks that program one expander, and runs that programming
 * over the link. BuildExpanderImage lays out the settings blocks in write order and keeps a
 * separate trailing list. BuildProgrammedMemory and ChangesImage add device-table entries, radio
 * parameters and control blocks on top of that image. ProgramExpander connects, checks the unit's
 * identity and model, then writes locally, remotely through the coordinator, or locally with only
 * the blocks that differ from the unit's memory. Afterwards it updates the device flags in the
 * record; any run that stops after a write has started marks the expander as not programmed.
 */
#include "ops/program_expander.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "link/remote.h"
#include "model/catalogue.h"
#include "ops/devices.h"
#include "ops/op_steps.h"
#include "ops/read_back.h"

namespace norvane {

// A fixed 64-byte block. It is added to the trailing list at rom::kModelTables only for a local
// programming, and only when the expander's model byte equals kFixedBlockModelByte.
const std::array<std::uint8_t, 64> kFixedBlock11 = {
    0xC5, 0xEC, 0x21, 0xF0, 0x03, 0xEE, 0x00, 0xF0, 0x26, 0x50, 0x13, 0x0F, 0xE9, 0x26, 0xE9, 0x9E,
    0xEE, 0x50, 0x2D, 0x18, 0x13, 0x0E, 0xD8, 0xA4, 0xA3, 0xEF, 0x21, 0xF0, 0xE9, 0x9E, 0xEE, 0x50,
    0x2E, 0x18, 0x13, 0x0E, 0xD8, 0xA4, 0xA3, 0xEF, 0x21, 0xF0, 0xE9, 0x9E, 0xEE, 0x50, 0x2F, 0x18,
    0x13, 0x0E, 0xD8, 0xA4, 0xA3, 0xEF, 0x21, 0xF0, 0x81, 0x8E, 0x03, 0xEE, 0x00, 0xF0, 0x26, 0x50};

// True for every model code except 4, 5 and 6. For those units IdentityBytes leaves the four flag
// bits of byte 6 clear.
bool OlderFirmware(std::uint8_t modelByte) {
  const int code = ModelCode(modelByte);
  return code != 4 && code != 5 && code != 6;
}

namespace {

// Pause after each local block write, including trailing blocks.
constexpr int kWritePauseMs = 120;
// Pause after the configuration event, before the restart command.
constexpr int kLogEventPauseMs = 300;
// Wait after the restart command before the run reports success.
constexpr int kRestartWaitMs = 1000;
// Remote writes send each block in pieces of at most this many bytes.
constexpr int kRemotePiece = 8;
constexpr std::uint8_t kEventExpanderProgrammed = 0x41;

// Low eight bits of v; the callers shift first to pick out higher bytes.
std::uint8_t Byte(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Builds the list block by block.
class BlockList {
 public:
  // Holds a reference to the caller's vector, so blocks land directly in the image or list being
  // built.
  explicit BlockList(std::vector<RomBlock>& out) : out_(out) {}
  // Appends a block and returns its data buffer. The pointer is valid only until the next Add,
  // because push_back may reallocate, so each caller fills a block before adding the next.
  std::uint8_t* Add(std::uint16_t address, int size) {
    RomBlock b;
    b.address = address;
    b.size = size;
    out_.push_back(b);
    return out_.back().data.data();
  }

 private:
  std::vector<RomBlock>& out_;
};

// Byte 0 is the system code's high byte and byte 1 its low byte. The tree address is split into
// its upper bits in byte 2 and its two low bits at the top of byte 3. Example: tree address 0x1F5
// gives id[2] = 0x7D and id[3] = 0x40.
std::array<std::uint8_t, 8> IdentityBytes(const SystemConfig& sys, int n) {
  const ExpanderConfig& e = sys.expander(n);
  const std::uint32_t radio = sys.radioSettings.get();
  const bool coordinator = n == 0;
  const std::uint16_t code = sys.systemCode.get();
  std::array<std::uint8_t, 8> id{};
  id[0] = Byte(code >> 8);
  id[1] = Byte(code);
  id[2] = Byte(e.treeAddress() >> 2);
  id[3] = Byte((e.treeAddress() & 3) << 6);
  const std::uint32_t v = radio >> 2;
  // The radio setting shifted right by 2 is combined with itself shifted left by 4. Example: radio
  // 0x14 gives v = 5 and byte 0x55.
  id[4] = Byte((v & 0x1F) | ((v * 16) & 0xF0));
  // Only the coordinator carries bits 8..13 of the radio settings; other expanders get 0.
  id[5] = coordinator ? Byte((radio >> 8) & 0x3F) : 0;
  // The low nibble is the expander number. The high four flag bits are added only for newer
  // firmware.
  std::uint8_t b6 = static_cast<std::uint8_t>(n & 0x0F);
  if (!OlderFirmware(sys.modelBytes[n])) {
    if (sys.bypassForced.bit(static_cast<unsigned>(n))) b6 |= 0x80;
    if (sys.bypassManual.bit(static_cast<unsigned>(n))) b6 |= 0x40;
    if (coordinator && sys.keypadGlobalControl()) b6 |= 0x20;
    if (sys.increasedRange()) b6 |= 0x10;
  }
  id[6] = b6;
  id[7] = IdentitySettingsByte(sys, n);
  return id;
}

// Relay modes 0..3 travel as they are; mode 4 (toggling, normally closed) as 3
// plus its own bit.
int WireMode(int mode) { return mode >= 4 ? 3 : mode; }

// The code the signal line of an external panel uses for the device a table
// entry refers to.
std::uint16_t LineCode(const SystemConfig& sys, int k, int d) {
  const DeviceSlot& slot = sys.slot(k, d);
  // The third radio-parameter byte supplies the low bits of the fire-detector codes.
  const std::uint8_t b14 = slot.radioParams[2];
  switch (slot.type()) {
    case kTypeFireDetector:
      // The variant's low three bits choose the fire-detector code. Variant 2 always gives 0x11.
      // Variant 3 keeps b14 bits 1..2, so b14 = 7 gives 0x16. Any other variant keeps bits 0..2,
      // so b14 = 7 gives 0x17.
      switch (sys.variant(k, d) & 7) {
        case 2:
          return 0x11;
        case 3:
          return static_cast<std::uint16_t>((b14 & 6) | 0x10);
        default:
          return static_cast<std::uint16_t>((b14 & 7) | 0x10);
      }
    case kTypeMagnetic:
      return 0x19;
    case kTypeKeyFob:
      return 0x20;
    case kTypeCallPoint:
      return 0x18;
    case kTypeActuator1:
      return 0x48;
    case kTypeActuator2:
      return 0x40;
    case kTypeVoice:
      return 0x43;
    // Types without a line code give 0.
    default:
      return 0;
  }
}

// 0xFFFF passes through unchanged. When any of bits 3..7 is set, the word names a device: bits
// 8..12 hold the slot minus 1 and bits 13..15 the expander, and the low byte is replaced by that
// device's line code. Otherwise only the top three bits survive. Example: 0x2508 refers to
// expander 1, slot 6, giving 0x2500 | LineCode(sys, 1, 6).
std::uint16_t LineWord(const SystemConfig& sys, int a) {
  const std::uint16_t v = sys.lineAddressTable[a].get();
  if (v == 0xFFFF) return v;
  if (v & 0x00F8) {
    const int d = ((v >> 8) & 0x1F) + 1;
    const int k = v >> 13;
    return static_cast<std::uint16_t>((v & 0xFF00) | LineCode(sys, k, d));
  }
  return static_cast<std::uint16_t>(v & 0xE000);
}

}  // namespace

// Byte 0 gets bit 6 when the partition belongs to a global one, with global number minus 1 in its
// low nibble (global 3 gives 0x42). Bit 5 copies settings bit 9, and bit 7 is set when settings
// bit 8 is clear. Byte 1 holds the arming delay in the high nibble and the disarming delay in the
// low nibble. Bytes 2 and 3 are link bits 10..17 and 18..25.
void PartitionBytes(const LocalPartition& p, std::uint8_t* out) {
  const int g = p.globalPartition();
  std::uint8_t b0 = 0;
  // Global partitions are 1..16; the byte keeps four bits of the number.
  if (g != 0) b0 = static_cast<std::uint8_t>(0x40 | ((g - 1) & 0x0F));
  if (p.settings.bit(9)) b0 |= 0x20;
  if (!p.settings.bit(8)) b0 |= 0x80;
  out[0] = b0;
  out[1] = static_cast<std::uint8_t>((p.armingDelay() << 4) | p.disarmingDelay());
  out[2] = Byte(p.links.bits(10, 8));
  out[3] = Byte(p.links.bits(18, 8));
}

// The user code goes high byte first, but the partition set goes low byte first.
void UserBytes(const User& u, std::uint8_t* out) {
  const std::uint16_t code = u.code.get();
  const std::uint16_t set = u.partitions.get();
  out[0] = Byte(code >> 8);
  out[1] = Byte(code);
  out[2] = Byte(set);
  out[3] = Byte(set >> 8);
}

// This only ORs bits in, so t must hold zeros beforehand. Bytes 0..5 hold event bits 0..5 and
// bytes 8..13 hold event bits 6..11, with one bit per relay r. Byte 6 holds two-bit wire modes for
// relays 0..3. Byte 7 holds the wire mode of relays from 4 up, plus bit 2 + r for each relay in
// mode 4. Byte 16 + r is the relay's delay.
void RelayTableBytes(const ExpanderConfig& e, std::uint8_t* t) {
  for (int r = 0; r < kRelays; ++r) {
    const Relay& relay = e.relays[r];
    const std::uint32_t w = relay.word.get();
    for (int ev = 0; ev < 6; ++ev) {
      if (GetBit(w, static_cast<unsigned>(ev))) t[ev] |= static_cast<std::uint8_t>(1 << r);
      if (GetBit(w, static_cast<unsigned>(6 + ev))) t[8 + ev] |= static_cast<std::uint8_t>(1 << r);
    }
    const int mode = relay.mode();
    if (r < 4) {
      t[6] |= static_cast<std::uint8_t>(WireMode(mode) << (2 * r));
    } else {
      // Every relay from index 4 up ORs its mode into the same bits 0..1 of byte 7.
      t[7] |= static_cast<std::uint8_t>(WireMode(mode));
    }
    // Mode 4 travels as wire mode 3 plus this bit, so the unit can tell it apart from mode 3.
    if (mode == 4) t[7] |= static_cast<std::uint8_t>(1 << (2 + r));
    t[16 + r] = relay.delay;
  }
}

// Own-relay masks go at out[p] and coordinator-relay masks at out[16 + p].
void PartitionRelayBytes(const ExpanderConfig& e, std::uint8_t* out) {
  for (int p = 0; p < kLocalPartitions; ++p) {
    out[p] = Byte(e.localPartitions[p].ownRelays());
    out[16 + p] = Byte(e.localPartitions[p].coordinatorRelays());
  }
}

// Models other than Lodm always start from 0x0F. Lodm starts from 0x03, adding 0x04 or 0x08 when
// main or backup power is not supervised. The coordinator also carries radio bits 7 and 14, and
// bit 15 inverted. Example: a Lodm coordinator with unsupervised main power and radio bit 15 clear
// gives 0x47.
std::uint8_t IdentitySettingsByte(const SystemConfig& sys, int n) {
  const ExpanderConfig& e = sys.expander(n);
  const std::uint32_t desc = e.descriptor.get();
  const std::uint32_t radio = sys.radioSettings.get();
  std::uint8_t b = 0;
  if (e.model() != kModelLodm) {
    b = 0x0F;
  } else {
    b = 0x03;
    if (!FieldOf(desc, fields::kMainPowerSupervised)) b |= 0x04;
    if (!FieldOf(desc, fields::kBackupPowerSupervised)) b |= 0x08;
  }
  if (n == 0) {
    if (GetBit(radio, 7)) b |= 0x10;
    if (GetBit(radio, 14)) b |= 0x20;
    if (!GetBit(radio, 15)) b |= 0x40;
  }
  return b;
}

// The report interval goes in bits 6..7 and child supervision in bits 4..5. Bits 3 and 2 are the
// arming-refused flags for tampered and faulty devices.
std::uint8_t SupervisionByte(const ExpanderConfig& e) {
  const std::uint32_t desc = e.descriptor.get();
  return static_cast<std::uint8_t>((e.reportInterval() << 6) | (e.childSupervision() << 4) |
                                   (FieldOf(desc, fields::kArmingRefusedTampered) ? 0x08 : 0) |
                                   (FieldOf(desc, fields::kArmingRefusedFaulty) ? 0x04 : 0));
}

// Byte 1 is the supervision period times 32, plus 128 when supervision is on; period 2 with
// supervision on gives 0xC0. The four extra bytes are filled only for slots in the global range,
// and stay zero otherwise.
DeviceEntryBytes GlobalCopyEntry(const SystemConfig& sys, const DeviceSlot& slot, int d, int paramIndex) {
  DeviceEntryBytes e{};
  e[0] = static_cast<std::uint8_t>(slot.type());
  e[1] = static_cast<std::uint8_t>(slot.supervisionPeriod() * 32 + (slot.supervisionOn() ? 128 : 0));
  e[2] = slot.typeFlags;
  e[3] = static_cast<std::uint8_t>(paramIndex);
  if (d >= kFirstGlobalSlot && d < kSlotsPerExpander)
    std::memcpy(e.data() + 4, sys.globalDeviceExtra[d - kFirstGlobalSlot], 4);
  return e;
}

// An out-of-range n yields an empty image. The order of the Add calls is the order the blocks are
// written in.
ExpanderImage BuildExpanderImage(const SystemConfig& sys, int n, bool local) {
  ExpanderImage image;
  if (n < 0 || n >= kExpanderCount) return image;
  const ExpanderConfig& e = sys.expander(n);
  const std::uint32_t desc = e.descriptor.get();
  const bool coordinator = n == 0;
  const int model = e.model();
  BlockList list(image.blocks);

  const std::array<std::uint8_t, 8> id = IdentityBytes(sys, n);
  if (local) {
    std::memcpy(list.Add(rom::kIdentity, 8), id.data(), 8);
  } else {
    // A remote programming sends only identity bytes 5..7; the unit keeps its own code and tree
    // address.
    std::memcpy(list.Add(rom::kIdentityRemote, 3), id.data() + 5, 3);
  }

  list.Add(rom::kSupervision, 1)[0] = SupervisionByte(e);
  std::uint8_t* b = list.Add(rom::kInterference, 2);
  b[0] = sys.interferenceLevel;
  b[1] = sys.interferenceDuration;

  if (coordinator) {
    // Two bytes per present expander, in the same split as IdentityBytes; entries of absent
    // expanders are not touched.
    b = list.Add(rom::kTreeTable, 32);
    for (int k = 0; k < kExpanderCount; ++k) {
      const ExpanderConfig& x = sys.expander(k);
      if (!x.present()) continue;
      b[2 * k] = Byte(x.treeAddress() >> 2);
      b[2 * k + 1] = Byte((x.treeAddress() & 3) << 6);
    }
  }

  b = list.Add(rom::kPartitions, 64);
  for (int p = 0; p < kLocalPartitions; ++p) PartitionBytes(e.localPartitions[p], b + 4 * p);

  // The user, relay and auto-rearm blocks exist only for the Lodm model. Users 0..14 and 15 onward
  // go in two 60-byte blocks.
  if (model == kModelLodm) {
    b = list.Add(rom::kUsersA, 60);
    for (int u = 0; u < 15; ++u) UserBytes(e.users[u], b + 4 * u);
    b = list.Add(rom::kUsersB, 60);
    for (int u = 15; u < kUsers; ++u) UserBytes(e.users[u], b + 4 * (u - 15));
    if (coordinator) {
      std::memcpy(list.Add(rom::kGlobalCodes, 32), sys.globalPartitionCodes, 32);
      std::memcpy(list.Add(rom::kPanelPartitions, 16), sys.panelPartitionOfGlobal, 16);
    }
    RelayTableBytes(e, list.Add(rom::kRelayTable, 21));
    // Only the low five bits of the time-limit setting are sent.
    list.Add(rom::kRelayTimeLimits, 1)[0] = static_cast<std::uint8_t>(sys.relayTimeLimitOn[n] & 0x1F);
    b = list.Add(rom::kRelayOptions, 6);
    b[0] = sys.coordinatorRelayDuplicate;
    b[1] = sys.relayLimit[n].b[0];
    b[2] = sys.relayLimit[n].b[1];
    b[3] = sys.relayGroup[n].b[0];
    b[4] = sys.relayGroup[n].b[1];
    b[5] = sys.relayGroup[n].b[2];
    b = list.Add(rom::kExpanderRelays, 2);
    // Descriptor bits 21..25 and 26..30 become the two expander-relay bytes.
    b[0] = Byte(GetBits(desc, 21, 5));
    b[1] = Byte(GetBits(desc, 26, 5));
    PartitionRelayBytes(e, list.Add(rom::kPartitionRelays, 32));
    std::memcpy(list.Add(rom::kAutoRearmMask, 2), sys.autoRearmMask[n].b, 2);
    std::memcpy(list.Add(rom::kAutoRearmTime, 16), sys.autoRearmTime[n], 16);
  }

  if (model == kModelGart && coordinator) {
    std::memcpy(list.Add(rom::kModelTables, 32), sys.coordinatorData, 32);
    std::memcpy(list.Add(rom::kModelTables + 32, 32), sys.coordinatorData + 32, 32);
    const std::uint32_t v = sys.systemFlags.bits(0, 4);
    // A flags value of 0 becomes 0xFF; otherwise the value minus 1 is kept in three bits, so 3
    // gives 2.
    list.Add(rom::kCoordinatorFlags, 1)[0] = v == 0 ? 0xFF : static_cast<std::uint8_t>((v - 1) & 7);
  }

  // Eight blocks of 32 words cover line addresses 0..255, high byte first. Entries 0..254 come
  // from the table through LineWord; word 255 carries lineAddressOption.
  if (model == kModelGart240 && coordinator) {
    for (int k = 0; k < 8; ++k) {
      b = list.Add(static_cast<std::uint16_t>(rom::kModelTables + 64 * k), 64);
      for (int w = 0; w < 32; ++w) {
        const int a = 32 * k + w;
        const std::uint16_t word = a < 255 ? LineWord(sys, a) : sys.lineAddressOption.get();
        b[2 * w] = Byte(word >> 8);
        b[2 * w + 1] = Byte(word);
      }
    }
  }

  // Each global partition g gets, per present expander, a mask of the local partitions whose
  // global number is g + 1, low byte first. Example: local partitions 0 and 3 of expander 2 in
  // global 1 give bytes 0x09, 0x00 at offset 4 of block g = 0.
  if (coordinator) {
    for (int g = 0; g < kGlobalPartitions; ++g) {
      b = list.Add(static_cast<std::uint16_t>(rom::kGlobalMembership + 32 * g), 32);
      for (int k = 0; k < kExpanderCount; ++k) {
        const ExpanderConfig& x = sys.expander(k);
        if (!x.present()) continue;
        std::uint16_t set = 0;
        for (int p = 0; p < kLocalPartitions; ++p)
          if (x.localPartitions[p].globalPartition() == g + 1)
            set = static_cast<std::uint16_t>(set | (1u << p));
        b[2 * k] = Byte(set);
        b[2 * k + 1] = Byte(set >> 8);
      }
    }
  }

  if (local) {
    // Each of the four keys is 4 bytes on an 8-byte stride; the other 4 bytes of each stride are
    // left as the buffer holds them.
    b = list.Add(rom::kLinkKeys, 32);
    for (int k = 0; k < 4; ++k) std::memcpy(b + 8 * k, e.linkKeys[k], 4);
  }

  if (!coordinator) {
    // Every global entry is written: a copy for a global device, an empty entry
    // otherwise, so that a global device removed from the system stops working
    // here too.
    for (int i = 0; i < kSlotsPerExpander - kFirstGlobalSlot; ++i) {
      b = list.Add(static_cast<std::uint16_t>(rom::kGlobalCopies + 8 * i), 8);
      const DeviceSlot& copy = e.slots[kFirstGlobalSlot + i];
      if (copy.present()) {
        std::memcpy(b, GlobalCopyEntry(sys, copy, kFirstGlobalSlot + i, copy.paramIndex()).data(), 8);
        // These slots are marked stored in the record only after the whole write succeeds.
        image.globalCopies.push_back(kFirstGlobalSlot + i);
      } else {
        // An absent copy gets only its type byte set to 0xFF.
        b[0] = 0xFF;
      }
    }
  }

  // Trailing blocks are kept out of the main list, so WriteLocal writes them after the progress
  // bar reaches 100%.
  if (local && sys.modelBytes[n] == kFixedBlockModelByte) {
    BlockList trailing(image.trailing);
    std::memcpy(trailing.Add(rom::kModelTables, 64), kFixedBlock11.data(), 64);
  }
  return image;
}

// The whole memory a local programming should leave: image blocks, then trailing blocks, then
// device entries, radio parameters, control blocks and, for the coordinator, the system-device
// blocks.
std::vector<RomBlock> BuildProgrammedMemory(const SystemConfig& sys, int n) {
  ExpanderImage image = BuildExpanderImage(sys, n, true);
  // Only the main blocks are moved, so image.trailing is still intact for the loop below.
  std::vector<RomBlock> blocks = std::move(image.blocks);
  if (n < 0 || n >= kExpanderCount) return blocks;
  for (RomBlock& t : image.trailing) blocks.push_back(t);
  BlockList list(blocks);
  const ExpanderConfig& e = sys.expander(n);
  // The coordinator gets entries for every slot. Other expanders stop before the global slots,
  // because their global copies are already in the image.
  const int lastSlot = n == 0 ? kSlotsPerExpander - 1 : kFirstGlobalSlot - 1;
  for (int d = 1; d <= lastSlot; ++d) {
    const DeviceSlot& s = e.slots[d];
    if (!s.present()) continue;
    const std::uint8_t* identity =
        n == 0 && d >= kFirstGlobalSlot ? sys.globalDeviceExtra[d - kFirstGlobalSlot] : nullptr;
    std::memcpy(list.Add(static_cast<std::uint16_t>(0x6000 + 8 * d), 8),
                DeviceEntryFor(sys, n, d, identity).data(), 8);
  }
  // Radio parameters, 3 bytes per slot, are written for every present slot, global copies
  // included.
  for (int d = 1; d < kSlotsPerExpander; ++d) {
    const DeviceSlot& s = e.slots[d];
    if (!s.present()) continue;
    std::memcpy(list.Add(static_cast<std::uint16_t>(rom::kRadioParams + 3 * d), 3), s.radioParams, 3);
    if (IsControlType(s.type())) {
      const int k = s.paramIndex();
      std::memcpy(list.Add(static_cast<std::uint16_t>(rom::kControlBlocks + 32 * k), 32), e.controlParams[k],
                  32);
    }
  }
  if (n == 0) {
    std::memcpy(list.Add(rom::kSystemDeviceSlots, 16), sys.systemDevices, 16);
    std::memcpy(list.Add(rom::kSystemDeviceBlock0, 64), sys.systemDeviceBlocks[0], 64);
    for (int blk = 1; blk < kSystemDeviceBlocks; ++blk)
      std::memcpy(list.Add(static_cast<std::uint16_t>(rom::kSystemDeviceBlocks + 64 * blk), 64),
                  sys.systemDeviceBlocks[blk], 64);
  }
  return blocks;
}

// WriteLocalChanges calls this twice: first without a device table, to learn which addresses to
// read, and then with the memory read back, which decides which stale entries get cleared.
std::vector<RomBlock> ChangesImage(const SystemConfig& sys, int n, const ExpanderImage& image,
                                   const std::uint8_t* unitDeviceTable, std::vector<int>* devices) {
  std::vector<RomBlock> blocks = image.blocks;
  if (n < 0 || n >= kExpanderCount) return blocks;
  for (const RomBlock& t : image.trailing) blocks.push_back(t);
  BlockList list(blocks);
  const ExpanderConfig& e = sys.expander(n);
  // Global devices of the coordinator go to every expander with device
  // programming; the copies of the others are in the block list already.
  for (int d = 1; d < kFirstGlobalSlot; ++d) {
    const DeviceSlot& s = e.slots[d];
    const std::uint16_t entryAddress = static_cast<std::uint16_t>(0x6000 + 8 * d);
    if (!s.present()) {
      const std::uint8_t* held = unitDeviceTable ? unitDeviceTable + 8 * d : nullptr;
      // An absent slot whose entry on the unit is neither 0xFF nor 0x00 is overwritten with an
      // empty entry. With no table this never happens, but ReadUnder reads the whole device table
      // anyway.
      if (held && held[0] != 0xFF && held[0] != 0x00)
        std::memcpy(list.Add(entryAddress, 8), EmptyDeviceEntry().data(), 8);
      continue;
    }
    // A device that must be searched over the radio waits for its own programming.
    if (s.radioPending()) continue;
    // Only the first 4 bytes of the entry are written.
    std::memcpy(list.Add(entryAddress, 4), DeviceEntryFor(sys, n, d, nullptr).data(), 4);
    if (IsControlType(s.type())) {
      const int k = s.paramIndex();
      std::memcpy(list.Add(static_cast<std::uint16_t>(rom::kControlBlocks + 32 * k), 32), e.controlParams[k],
                  32);
    }
    // Slots listed here are marked stored and programmed by ProgramExpander after success.
    if (devices) devices->push_back(d);
  }
  return blocks;
}

// ---------------------------------------------------------------------------
// The operation

namespace {

void ShowError(LinkOperation& op, const std::string& text, const char* caption) {
  op.link.Messages().Show(text, caption, MessageIcon::Error);
}

std::string Percent(int p) { return std::to_string(p) + "%"; }

// The text and the bar always show the same percentage.
void SetProgress(LinkOperation& op, int percent) {
  op.host.SetText2(Percent(percent));
  op.host.SetPos(percent);
}

// A run that stopped after its first write has left the expander partly
// written: it needs programming again, and the window says why.
void MarkInterrupted(LinkOperation& op, int n) {
  // Saved is cleared only when the not-programmed flag actually changes.
  ExpanderConfig& e = op.config.expander(n);
  if (!e.notProgrammed()) {
    e.setNotProgrammed(true);
    op.config.setSaved(false);
  }
  op.host.SetText1("Программирование прервано: расширитель записан не полностью");
  op.host.Pump();
}

OpResult FinishLocal(LinkOperation& op, int n, std::uint8_t model);

// Cancel is checked before each block. *wrote is set before the write, so a failed write still
// counts as a partial write. Progress runs i * 100 / last, so the first block shows 0% and a
// single block shows 100%. Trailing blocks follow without a cancel check or progress update.
OpResult WriteLocal(LinkOperation& op, int n, std::uint8_t model, const ExpanderImage& image, bool* wrote) {
  op.host.SetText1("Программирование расширителя");
  SetProgress(op, 0);
  const int last = static_cast<int>(image.blocks.size()) - 1;
  for (int i = 0; i <= last; ++i) {
    op.host.Pump();
    if (op.Cancelled()) {
      // A cancel ends the run through FinishProgramming, while a failed write closes the port.
      FinishProgramming(op);
      return kOpTransferFailed;
    }
    const RomBlock& block = image.blocks[i];
    *wrote = true;
    if (WriteMemory(op.link, Memory::Rom, block.address, block.data.data(), block.size) != LinkResult::Ok) {
      op.link.Close();
      return kOpTransferFailed;
    }
    SetProgress(op, last > 0 ? i * 100 / last : 100);
    op.host.Sleep(kWritePauseMs);
  }
  for (const RomBlock& block : image.trailing) {
    if (WriteMemory(op.link, Memory::Rom, block.address, block.data.data(), block.size) != LinkResult::Ok) {
      op.link.Close();
      return kOpTransferFailed;
    }
    op.host.Sleep(kWritePauseMs);
  }

  return FinishLocal(op, n, model);
}

// The end of a local programming: the configuration event and the restart.
OpResult FinishLocal(LinkOperation& op, int n, std::uint8_t model) {
  op.host.SetText2("100%");
  // The event carries code 0x41, 0x80, the expander number, 0 and the number times 16; expander 3
  // gives 0x30 as the last byte.
  const ConfigEvent event{kEventExpanderProgrammed, 0x80, static_cast<std::uint8_t>(n), 0,
                          static_cast<std::uint8_t>(n * 16)};
  // A failed event returns before the restart is sent.
  if (LogEvent(op.link, model, event) != kResultOk) return kOpTransferFailed;
  op.host.Sleep(kLogEventPauseMs);
  op.host.SetText1("Перезапуск расширителя ...");
  SetProgress(op, 0);
  if (SendCommand(op.link, Command::Restart) != LinkResult::Ok) {
    op.link.Close();
    return kOpTransferFailed;
  }
  SetProgress(op, 50);
  op.host.Sleep(kRestartWaitMs);
  SetProgress(op, 100);
  return kOpOk;
}

// Reads are grouped into windows aligned to 64 bytes.
constexpr int kReadWindow = 64;

// The unit's memory under `blocks` and its device table (entries 1..63), each
// 64-byte window read from its first to its last byte wanted. False when a
// read failed (the port is then closed).
bool ReadUnder(LinkOperation& op, const std::vector<RomBlock>& blocks, ReadBackMemory& memory) {
  // lo starts at 64 and hi at -1, so a window with nothing wanted keeps hi < 0 and is skipped.
  // Example: wanting 4 bytes at offset 70 leaves window 1 with lo 6 and hi 9, which becomes one
  // 4-byte read at offset 70.
  constexpr int kWindows = static_cast<int>(kReadBackSize) / kReadWindow;
  std::vector<int> lo(kWindows, kReadWindow);
  std::vector<int> hi(kWindows, -1);
  auto want = [&](int offset, int size) {
    for (int at = offset; at < offset + size && at < static_cast<int>(kReadBackSize); ++at) {
      const int w = at / kReadWindow;
      lo[w] = std::min(lo[w], at % kReadWindow);
      hi[w] = std::max(hi[w], at % kReadWindow);
    }
  };
  // Starting at offset 8 skips entry 0 of the device table.
  want(8, 8 * (kSlotsPerExpander - 1));
  // Block addresses are taken relative to kReadBackBase; bytes past kReadBackSize are not read.
  for (const RomBlock& b : blocks) want(b.address - kReadBackBase, b.size);
  int total = 0;
  for (int w = 0; w < kWindows; ++w) total += hi[w] >= 0 ? 1 : 0;
  op.host.SetText1("Сравнение с памятью расширителя");
  SetProgress(op, 0);
  int done = 0;
  for (int w = 0; w < kWindows; ++w) {
    if (hi[w] < 0) continue;
    op.host.Pump();
    // On a cancel the port stays open; the caller tells this case apart through op.Cancelled().
    if (op.Cancelled()) return false;
    const int offset = kReadWindow * w + lo[w];
    const auto address = static_cast<std::uint16_t>(kReadBackBase + offset);
    if (ReadMemory(op.link, Memory::Rom, address, hi[w] - lo[w] + 1, memory.data() + offset) !=
        LinkResult::Ok) {
      op.link.Close();
      return false;
    }
    SetProgress(op, ++done * 100 / total);
  }
  return true;
}

// Changes only. `unread`: the unit could not be read and nothing was written
// (the caller programs the whole list); otherwise the result of the writing.
OpResult WriteLocalChanges(LinkOperation& op, int n, std::uint8_t model, const ExpanderImage& image,
                           std::vector<int>& devices, bool* unread, bool* wrote) {
  const SystemConfig& sys = op.config;
  auto memory = std::make_unique<ReadBackMemory>();
  // Bytes that are not read compare as 0xFF.
  memory->fill(0xFF);
  *unread = false;
  if (!ReadUnder(op, ChangesImage(sys, n, image, nullptr, nullptr), *memory)) {
    if (op.Cancelled()) {
      FinishProgramming(op);
      return kOpTransferFailed;
    }
    *unread = true;
    return kOpTransferFailed;
  }
  // The second pass sees the unit's entries, so it adds the clearing entries and fills the list of
  // devices.
  const std::vector<RomBlock> blocks = ChangesImage(sys, n, image, memory->data(), &devices);
  std::vector<const RomBlock*> changed;
  // Blocks identical to the unit's memory are skipped. With no changes at all, the event and
  // restart still follow.
  for (const RomBlock& b : blocks)
    if (std::memcmp(memory->data() + (b.address - kReadBackBase), b.data.data(), b.size) != 0)
      changed.push_back(&b);

  op.host.SetText1("Программирование расширителя");
  SetProgress(op, 0);
  const int count = static_cast<int>(changed.size());
  for (int i = 0; i < count; ++i) {
    op.host.Pump();
    if (op.Cancelled()) {
      FinishProgramming(op);
      return kOpTransferFailed;
    }
    const RomBlock& block = *changed[i];
    *wrote = true;
    if (WriteMemory(op.link, Memory::Rom, block.address, block.data.data(), block.size) != LinkResult::Ok) {
      op.link.Close();
      return kOpTransferFailed;
    }
    SetProgress(op, (i + 1) * 100 / count);
    op.host.Sleep(kWritePauseMs);
  }
  return FinishLocal(op, n, model);
}

OpResult WriteRemote(LinkOperation& op, int n, std::uint8_t coordinatorModel, const ExpanderImage& image,
                     bool* wrote) {
  // The remote target must pass CheckRemoteKnown, or the run is refused before anything is sent.
  if (CheckRemoteKnown(op, n) != kResultOk) return kOpRefused;
  const std::uint32_t tree = op.config.expander(n).treeAddress();
  int total = 0;
  // The progress denominator counts block size / 8 + 1 pieces per block.
  for (const RomBlock& block : image.blocks) total += block.size / kRemotePiece + 1;
  Clock& clock = op.link.GetClock();
  const std::int64_t t0 = clock.NowMs();
  int done = 0;
  for (const RomBlock& block : image.blocks) {
    op.host.Pump();
    if (op.Cancelled()) {
      FinishProgramming(op);
      return kOpTransferFailed;
    }
    for (int offset = 0; offset < block.size; offset += kRemotePiece) {
      const int count = std::min(kRemotePiece, block.size - offset);
      *wrote = true;
      const int r = RemoteWrite(op, tree, static_cast<std::uint16_t>(block.address + offset), Memory::Rom,
                                count, block.data.data() + offset);
      if (r != kRemoteOk) {
        // The user's cancel during the answer poll still ends the programming run.
        if (r == kRemoteNoConfirmation && op.host.Cancelled() && op.link.PortOpen()) {
          FinishProgramming(op);
        } else {
          op.link.Close();
        }
        return kOpTransferFailed;
      }
      ++done;
      const double p = static_cast<double>(done) * 100.0 / total;
      const double elapsed = static_cast<double>(clock.NowMs() - t0) / 1000.0;
      char text[256];
      std::snprintf(text, sizeof text, "Программирование свойств : %2.0f%%\nПрошло: %s\nОсталось: %s", p,
                    FormatDuration(elapsed).c_str(), FormatRemaining(p, elapsed).c_str());
      op.host.SetText1(text);
    }
    op.host.Pump();
  }
  const ConfigEvent event{kEventExpanderProgrammed, 0x80, static_cast<std::uint8_t>(n), 0,
                          static_cast<std::uint8_t>(n * 16)};
  // A remote run logs the event with the coordinator's model and sends no restart.
  if (LogEvent(op.link, coordinatorModel, event) != kResultOk) return kOpTransferFailed;
  return kOpOk;
}

}  // namespace

OpResult ProgramExpander(LinkOperation& op, OperationRequest& req) {
  SystemConfig& sys = op.config;
  const int n = req.expander;
  // An out-of-range target is rejected before any connection is made.
  if (n < 0 || n >= kExpanderCount) return kOpNotTaken;
  op.target = n;

  // 1. Connect; an expander other than the coordinator may still carry the coordinator's code.
  std::uint8_t model = 0;
  if (ConnectTargetFirst(op, &model) != kResultOk) return kOpConnectionFailed;
  // The first login is kept so ConnectAgain can reuse it.
  const int firstLogin = op.loginExpander;

  // 2. A foreign system code is refused unless the unit is clean.
  Identity id;
  if (CheckIdentity(op, kCheckSystemUnlessClean, &id) != kResultOk) return kOpRefused;
  // m is the number the connected unit reports about itself.
  const int m = id.expanderNumber;
  const bool clean = id.clean();

  // 3. Another expander of a system.
  if (m != n && m != 0 && !clean) {
    ShowError(op, Printf("Расширитель, к которому подключен компьютер, имеет номер %d.", m),
              "Ошибка программирования (различные номера расширителей)");
    op.link.Close();
    return kOpRefused;
  }

  // 4. Connected to the coordinator: the target can be programmed through it.
  const bool remote = m == 0 && n != 0 && !clean;
  if (remote) {
    const MessageAnswer a = op.link.Messages().Show(
        "Расширитель, к которому подключен компьютер, имеет номер 0.\nПрограммирование можно провести "
        "удалённо. \nРасширитель при этом должен удовлетворять след. требованиям: \n1) Он должен был хотя бы "
        "один раз быть запрограммирован локально (через RS232 порт.)\n2) Он должен быть включён и находиться "
        "на связи с КР (РР0).\n\n Будем продолжать удалённое программирование?",
        "Запрос подтверждения", MessageIcon::Question, MessageButtons::YesNo);
    if (a != MessageAnswer::Yes) {
      op.link.Close();
      return kOpRefused;
    }
  }

  // 5. Model check (local) or the earlier local programming (remote).
  const ExpanderConfig& e = sys.expander(n);
  if (!remote) {
    const int code = ModelCode(model);
    // Model codes 1 and 5 count as Lodm. A unit whose Lodm class differs from the record's model
    // is refused.
    const bool connectedLodm = code == 1 || code == 5;
    const bool configuredLodm = e.model() == kModelLodm;
    if (connectedLodm != configuredLodm) {
      char text[512];
      std::snprintf(text, sizeof text, "К компьютеру подключено устройство: %s,\nвместо ожидаемого: %s",
                    std::string(ModelName(model)).c_str(),
                    std::string(ConfiguredModelName(e.model())).c_str());
      ShowError(op, text, "Ошибка программирования.");
      op.link.Close();
      return kOpRefused;
    }
  } else if (!e.programmed()) {
    ShowError(op,
              "Расширитель необходимо хотя бы один раз\nзапрограммировать по RS-232 (либо, если "
              "программирование\nуже проводилось ранее, необходимо сначала считать его свойства)!\n\nТолько "
              "после этого будет возможно провести удалённое программирование.",
              "Ошибка программирования");
    op.link.Close();
    return kOpRefused;
  }

  // 6. Connect again and keep the model byte. Programming only the changes
  // stays in the first connection: the unit on the line and its code are the same.
  const bool changesOnly = req.changesOnly && !remote && !clean;
  if (!changesOnly && ConnectAgain(op, remote, firstLogin, &model) != kResultOk) return kOpConnectionFailed;
  // A remote run stores the model byte under expander 0, because the connected unit is the
  // coordinator.
  StoreModelByte(sys, remote ? 0 : n, model);

  // 7..10. Build and write the block list.
  const ExpanderImage image = BuildExpanderImage(sys, n, !remote);
  std::vector<int> devicesCompared;
  bool wrote = false;
  // unread starts true, so the whole write runs unless the changes-only read succeeded.
  bool unread = true;
  OpResult r = kOpOk;
  if (changesOnly) {
    r = WriteLocalChanges(op, n, model, image, devicesCompared, &unread, &wrote);
    // The unit could not be read: program it whole, from a new connection.
    if (unread && Connect(op, false, &model) != kResultOk) return kOpConnectionFailed;
  }
  if (unread) r = remote ? WriteRemote(op, n, model, image, &wrote) : WriteLocal(op, n, model, image, &wrote);
  if (r != kOpOk) {
    // The expander is marked interrupted only if at least one write was attempted.
    if (wrote) MarkInterrupted(op, n);
    return r;
  }

  // 11. A clean expander holds none of its devices yet.
  ExpanderConfig& target = sys.expander(n);
  // For a clean unit, every slot becomes not stored, radio-pending and not programmed.
  if (clean) {
    for (DeviceSlot& slot : target.slots) {
      slot.setStored(false);
      slot.setRadioPending(true);
      slot.setNotProgrammed(true);
    }
    sys.setSaved(false);
  }
  // The devices whose entries now match the record are programmed.
  for (int d : devicesCompared) {
    DeviceSlot& slot = target.slots[d];
    if (slot.stored() && !slot.notProgrammed()) continue;
    slot.setStored(true);
    slot.setNotProgrammed(false);
    sys.setSaved(false);
  }
  // The global copies are in the expander only now that every block is written.
  for (int a : image.globalCopies) target.slots[a].setStored(true);
  if (!image.globalCopies.empty()) sys.setSaved(false);

  // 12.
  op.link.Close();
  return kOpOk;
}

}  // namespace norvane
