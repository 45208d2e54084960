/*
 * Builds, for one expander, every range of configuration memory that programming, device
 * programming and system-device programming write, and uses those images to compare the record
 * with a unit or with another state of the record. BuildUnitImage fills a UnitImage through Ranges
 * in a fixed order: the programming list (identity block first), then each device's entry, radio
 * parameters and control block, then the coordinator's system devices. DifferingRanges checks an
 * image against memory read from the unit and skips masked bytes. DiffUnitImages builds the images
 * of two record states per expander, sorts both by key and walks them in step. MarkImageChanges
 * turns that result into not-programmed and radio-pending flags and clears the saved flag.
 */
#include "model/unit_image.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

#include "model/catalogue.h"
#include "model/system_model.h"

namespace norvane {

// Copied unchanged to kModelTables by AddProgrammingList for expanders whose model byte equals
// kFixedBlockModelByte; none of its bytes come from the record.
const std::array<std::uint8_t, 64> kFixedBlock11 = {
    0xC5, 0xEC, 0x21, 0xF0, 0x03, 0xEE, 0x00, 0xF0, 0x26, 0x50, 0x13, 0x0F, 0xE9, 0x26, 0xE9, 0x9E,
    0xEE, 0x50, 0x2D, 0x18, 0x13, 0x0E, 0xD8, 0xA4, 0xA3, 0xEF, 0x21, 0xF0, 0xE9, 0x9E, 0xEE, 0x50,
    0x2E, 0x18, 0x13, 0x0E, 0xD8, 0xA4, 0xA3, 0xEF, 0x21, 0xF0, 0xE9, 0x9E, 0xEE, 0x50, 0x2F, 0x18,
    0x13, 0x0E, 0xD8, 0xA4, 0xA3, 0xEF, 0x21, 0xF0, 0x81, 0x8E, 0x03, 0xEE, 0x00, 0xF0, 0x26, 0x50};

// Only ModelCode values 4, 5 and 6 count as the newer generation; code 5 gives false, while code 1
// or 0 gives true.
bool OlderFirmware(std::uint8_t modelByte) {
  const int code = ModelCode(modelByte);
  return code != 4 && code != 5 && code != 6;
}

// None, and any value outside the enum, yields an empty string; the other reasons each return
// their fixed text.
std::string UncomparedReasonText(Uncompared reason) {
  switch (reason) {
    case Uncompared::None:
      return {};
    case Uncompared::DeviceIdentity:
      return "радиоидентификатор локального устройства (байты 4..7 записи): его сообщает само устройство при "
             "поиске, в файле он не хранится";
    case Uncompared::OlderBlocks:
      return "блоки параметров 1..21 системных устройств у КР старой прошивки: его память их не хранит";
  }
  return {};
}

// Built once on first call; None is left out because it marks bytes that are compared.
const std::vector<Uncompared>& UncomparedReasons() {
  static const std::vector<Uncompared> reasons = {Uncompared::DeviceIdentity, Uncompared::OlderBlocks};
  return reasons;
}

namespace {

// Keeps the low eight bits, so 0x1234 gives 0x34.
std::uint8_t Byte(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Relay modes 0..3 travel as they are; mode 4 (toggling, normally closed) as 3
// plus its own bit.
int WireMode(int mode) { return mode >= 4 ? 3 : mode; }

// The code the signal line of an external panel uses for the device a table
// entry refers to.
std::uint16_t LineCode(const SystemConfig& sys, int k, int d) {
  const DeviceSlot& slot = sys.slot(k, d);
  const std::uint8_t b14 = slot.radioParams[2];
  // For fire detectors the low three variant bits choose the code: variant 2 is always 0x11;
  // variant 3 keeps bits 1-2 of b14 (b14 0x07 gives 0x16); other variants keep bits 0-2 (0x07
  // gives 0x17). Unlisted types give 0.
  switch (slot.type()) {
    case kTypeFireDetector:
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
    default:
      return 0;
  }
}

// 0xFFFF passes as it is. When any of bits 3-7 is set, bits 8-12 plus 1 name slot d and bits 13-15
// name expander k, and the low byte is replaced by that device's LineCode: 0x2508 points at slot 6
// of expander 1. Otherwise only the expander bits survive, so 0x2503 becomes 0x2000.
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

// Builds the image range by range.
class Ranges {
 public:
  // Keeps a reference to the image's vector, which must outlive this object.
  explicit Ranges(std::vector<UnitRange>& out) : out_(out) {}
  // The new range's data starts zeroed, which callers that only OR bits in rely on. The returned
  // pointer goes into the vector, so the caller must fill it before the next Add, because
  // emplace_back may reallocate. Size is stored in a byte; every caller passes at most 64.
  std::uint8_t* Add(std::uint16_t address, int size, UnitWriter writer, UnitPart part, int device = -1) {
    UnitRange& r = out_.emplace_back();
    r.address = address;
    r.size = static_cast<std::uint8_t>(size);
    r.writer = writer;
    r.part = part;
    r.device = static_cast<std::int8_t>(device);
    return r.data.data();
  }
  // Shorthand for an ordinary programming-list block.
  std::uint8_t* Block(std::uint16_t address, int size) {
    return Add(address, size, UnitWriter::Programming, UnitPart::Settings);
  }
  // Used right after Add to set a range's uncompared reason and mask.
  UnitRange& Last() { return out_.back(); }

 private:
  std::vector<UnitRange>& out_;
};

// Adds the ranges programming writes, in writing order. n == 0 is the coordinator, which alone
// gets the tree table, global codes, model tables and global membership; only the LODM model gets
// users and relays.
void AddProgrammingList(const SystemConfig& sys, int n, Ranges& list) {
  const ExpanderConfig& e = sys.expander(n);
  const std::uint32_t desc = e.descriptor.get();
  const bool coordinator = n == 0;
  const int model = e.model();

  const std::array<std::uint8_t, 8> id = IdentityBytes(sys, n);
  // This must stay the first range of every image, because RadioIdentityDiffers reads
  // ranges.front() as the identity block.
  std::memcpy(list.Add(rom::kIdentity, 8, UnitWriter::Programming, UnitPart::Identity), id.data(), 8);

  list.Block(rom::kSupervision, 1)[0] = SupervisionByte(e);
  std::uint8_t* b = list.Block(rom::kInterference, 2);
  b[0] = sys.interferenceLevel;
  b[1] = sys.interferenceDuration;

  if (coordinator) {
    // Two bytes per present expander k: the tree address shifted right by 2, then its low two bits
    // in bits 6-7. Address 45 gives 0x0B, 0x40; absent expanders stay zero.
    b = list.Block(rom::kTreeTable, 32);
    for (int k = 0; k < kExpanderCount; ++k) {
      const ExpanderConfig& x = sys.expander(k);
      if (!x.present()) continue;
      b[2 * k] = Byte(x.treeAddress() >> 2);
      b[2 * k + 1] = Byte((x.treeAddress() & 3) << 6);
    }
  }

  b = list.Block(rom::kPartitions, 64);
  // Four bytes per local partition, at offset 4 p of the block.
  for (int p = 0; p < kLocalPartitions; ++p) PartitionBytes(e.localPartitions[p], b + 4 * p);

  if (model == kModelLodm) {
    b = list.Block(rom::kUsersA, 60);
    // Users are split over two 60-byte blocks: users 0..14 here, and users from 15 in the second
    // block at offset 4 (u - 15).
    for (int u = 0; u < 15; ++u) UserBytes(e.users[u], b + 4 * u);
    b = list.Block(rom::kUsersB, 60);
    for (int u = 15; u < kUsers; ++u) UserBytes(e.users[u], b + 4 * (u - 15));
    if (coordinator) {
      std::memcpy(list.Block(rom::kGlobalCodes, 32), sys.globalPartitionCodes, 32);
      std::memcpy(list.Block(rom::kPanelPartitions, 16), sys.panelPartitionOfGlobal, 16);
    }
    // Relies on the block starting zeroed, since RelayTableBytes only ORs bits in.
    RelayTableBytes(e, list.Block(rom::kRelayTable, 21));
    // Only the low five bits of the expander's relay time limit are written.
    list.Block(rom::kRelayTimeLimits, 1)[0] = static_cast<std::uint8_t>(sys.relayTimeLimitOn[n] & 0x1F);
    b = list.Block(rom::kRelayOptions, 6);
    b[0] = sys.coordinatorRelayDuplicate;
    b[1] = sys.relayLimit[n].b[0];
    b[2] = sys.relayLimit[n].b[1];
    b[3] = sys.relayGroup[n].b[0];
    b[4] = sys.relayGroup[n].b[1];
    b[5] = sys.relayGroup[n].b[2];
    b = list.Block(rom::kExpanderRelays, 2);
    b[0] = Byte(GetBits(desc, 21, 5));
    b[1] = Byte(GetBits(desc, 26, 5));
    PartitionRelayBytes(e, list.Block(rom::kPartitionRelays, 32));
    std::memcpy(list.Block(rom::kAutoRearmMask, 2), sys.autoRearmMask[n].b, 2);
    std::memcpy(list.Block(rom::kAutoRearmTime, 16), sys.autoRearmTime[n], 16);
  }

  if (model == kModelGart && coordinator) {
    // Gart coordinator data goes out as two 32-byte ranges that together cover 64 bytes from
    // kModelTables.
    std::memcpy(list.Block(rom::kModelTables, 32), sys.coordinatorData, 32);
    std::memcpy(list.Block(rom::kModelTables + 32, 32), sys.coordinatorData + 32, 32);
    const std::uint32_t v = sys.systemFlags.bits(0, 4);
    // A zero field writes 0xFF; otherwise (v - 1) & 7 is written, so 3 gives 0x02 and 9 gives
    // 0x00.
    list.Block(rom::kCoordinatorFlags, 1)[0] = v == 0 ? 0xFF : static_cast<std::uint8_t>((v - 1) & 7);
  }

  if (model == kModelGart240 && coordinator) {
    // Eight 64-byte blocks hold 256 big-endian words: words 0..254 come from the line address
    // table through LineWord, and word 255 (k 7, w 31) is lineAddressOption.
    for (int k = 0; k < 8; ++k) {
      b = list.Block(static_cast<std::uint16_t>(rom::kModelTables + 64 * k), 64);
      for (int w = 0; w < 32; ++w) {
        const int a = 32 * k + w;
        const std::uint16_t word = a < 255 ? LineWord(sys, a) : sys.lineAddressOption.get();
        b[2 * w] = Byte(word >> 8);
        b[2 * w + 1] = Byte(word);
      }
    }
  }

  if (coordinator) {
    // One 32-byte block per global partition g, holding a little-endian 16-bit set per present
    // expander. Bit p is set when local partition p belongs to global partition g + 1: partitions
    // 0 and 3 of expander 2 in global 1 give 0x09, 0x00 at bytes 4-5 of block 0.
    for (int g = 0; g < kGlobalPartitions; ++g) {
      b = list.Block(static_cast<std::uint16_t>(rom::kGlobalMembership + 32 * g), 32);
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

  // Link keys are written only over the serial line: four keys of four bytes at an eight-byte
  // stride, with the other bytes left zero.
  b = list.Add(rom::kLinkKeys, 32, UnitWriter::ProgrammingLocal, UnitPart::Settings);
  for (int k = 0; k < 4; ++k) std::memcpy(b + 8 * k, e.linkKeys[k], 4);

  if (!coordinator) {
    // Every global entry is written: a copy for a global device, an empty entry
    // otherwise, so that a global device removed from the system stops working
    // here too.
    for (int i = 0; i < kSlotsPerExpander - kFirstGlobalSlot; ++i) {
      const int d = kFirstGlobalSlot + i;
      b = list.Add(rom::DeviceEntry(d), 8, UnitWriter::Programming, UnitPart::GlobalCopy, d);
      const DeviceSlot& copy = e.slots[d];
      if (copy.present()) {
        std::memcpy(b, GlobalCopyEntry(sys, copy, d, copy.paramIndex()).data(), 8);
      } else {
        std::memcpy(b, EmptyDeviceEntry().data(), 8);
      }
    }
  }

  // Added last, at the same address as the model tables; its different writer and part give it a
  // key of its own in DiffUnitImages.
  if (sys.modelBytes[n] == kFixedBlockModelByte)
    std::memcpy(list.Add(rom::kModelTables, 64, UnitWriter::ProgrammingLocal, UnitPart::FixedBlock),
                kFixedBlock11.data(), 64);
}

// Slot 0 is never visited. Only slots that DeviceWrittenByDeviceProgramming accepts get their
// entry, radio parameters and, if owned, a control block.
void AddDevices(const SystemConfig& sys, int n, Ranges& list) {
  const ExpanderConfig& e = sys.expander(n);
  for (int d = 1; d < kSlotsPerExpander; ++d) {
    if (!DeviceWrittenByDeviceProgramming(sys, n, d)) continue;
    const DeviceSlot& s = e.slots[d];
    // Only the coordinator's global devices carry an identity in their entry, taken from
    // globalDeviceExtra. Local devices get zero bytes 4-7, and mask 0xF0 leaves exactly those
    // bytes out of the compare.
    const bool global = n == 0 && IsGlobalCopy(sys, 0, d);
    const std::uint8_t* identity = global ? sys.globalDeviceExtra[d - kFirstGlobalSlot] : nullptr;
    std::memcpy(list.Add(rom::DeviceEntry(d), 8, UnitWriter::Device, UnitPart::Entry, d),
                DeviceEntryFor(sys, n, d, identity).data(), 8);
    if (!global) {
      // The record does not know the identity a local device reports in its search.
      list.Last().uncompared = Uncompared::DeviceIdentity;
      list.Last().uncomparedMask = 0xF0;
    }
    std::memcpy(list.Add(rom::RadioParams(d), 3, UnitWriter::Device, UnitPart::RadioParams, d), s.radioParams,
                3);
    // The block sits at ControlBlock(paramIndex), so the slot's parameter index chooses the
    // address, not d.
    if (OwnsControlBlock(sys, n, d)) {
      const int k = s.paramIndex();
      std::memcpy(list.Add(rom::ControlBlock(k), 32, UnitWriter::Device, UnitPart::ControlBlock, d),
                  e.controlParams[k], 32);
    }
  }
}

// For each occupied slot: a 2-byte slot range (kind, blocks), then blocks from firstBlock, clamped
// at kSystemDeviceBlocks. Block 0 lives at kSystemDeviceBlock0 as two 32-byte ranges; block k
// above 0 lives at kSystemDeviceBlocks + 64 k.
void AddSystemDevices(const SystemConfig& sys, Ranges& list, bool blocksAbove0Kept) {
  for (int s = 0; s < kSystemDeviceSlots; ++s) {
    const SystemDeviceSlot& slot = sys.systemDevices[s];
    if (!slot.occupied()) continue;
    std::uint8_t* b = list.Add(static_cast<std::uint16_t>(rom::kSystemDeviceSlots + 2 * s), 2,
                               UnitWriter::SystemDevice, UnitPart::SystemSlot, s);
    b[0] = slot.kind;
    b[1] = slot.blocks;
    const int first = slot.firstBlock();
    const int last = std::min(first + slot.blockCount(), kSystemDeviceBlocks);
    for (int k = first; k < last; ++k) {
      if (k == 0) {
        std::memcpy(
            list.Add(rom::kSystemDeviceBlock0, 32, UnitWriter::SystemDevice, UnitPart::SystemBlock, s),
            sys.systemDeviceBlocks[0], 32);
        std::memcpy(
            list.Add(rom::kSystemDeviceBlock0 + 32, 32, UnitWriter::SystemDevice, UnitPart::SystemBlock, s),
            sys.systemDeviceBlocks[0] + 32, 32);
        continue;
      }
      std::memcpy(list.Add(static_cast<std::uint16_t>(rom::kSystemDeviceBlocks + 64 * k), 64,
                           UnitWriter::SystemDevice, UnitPart::SystemBlock, s),
                  sys.systemDeviceBlocks[k], 64);
      // When the firmware keeps no blocks above 0, the whole range is masked out of
      // DifferingRanges; DiffUnitImages still compares it between record states.
      if (!blocksAbove0Kept) {
        list.Last().uncompared = Uncompared::OlderBlocks;
        list.Last().uncomparedMask = ~std::uint64_t{0};
      }
    }
  }
}

}  // namespace

// A negative device takes every range of that writer. The pointers stay valid only while the image
// and its ranges are unchanged.
std::vector<const UnitRange*> UnitImage::Of(UnitWriter writer, int device) const {
  std::vector<const UnitRange*> out;
  for (const UnitRange& r : ranges)
    if (r.writer == writer && (device < 0 || r.device == device)) out.push_back(&r);
  return out;
}

std::vector<const UnitRange*> UnitImage::OfDevice(int d) const { return Of(UnitWriter::Device, d); }

UnitImage BuildUnitImage(const SystemConfig& sys, int n) {
  UnitImage image;
  // An out-of-range n gives an image with expander -1 and no ranges, which DiffUnitImages guards
  // against before reading front().
  if (n < 0 || n >= kExpanderCount) return image;
  image.expander = n;
  image.modelByte = sys.modelBytes[n];
  image.olderFirmware = OlderFirmware(image.modelByte);
  image.ranges.reserve(n == 0 ? 240 : 150);
  Ranges list(image.ranges);
  AddProgrammingList(sys, n, list);
  AddDevices(sys, n, list);
  // System devices exist only on the coordinator; their blocks above 0 are compared only when
  // ModelCode is above 1.
  if (n == 0) AddSystemDevices(sys, list, ModelCode(image.modelByte) > 1);
  return image;
}

// --- Pieces ----------------------------------------------------------------------------

void PartitionBytes(const LocalPartition& p, std::uint8_t* out) {
  // A linked partition sets 0x40 plus (g - 1) in the low nibble, so g 16 gives 0x4F. Settings bit
  // 9 adds 0x20, and a clear bit 8 adds 0x80.
  const int g = p.globalPartition();
  std::uint8_t b0 = 0;
  // Global partitions are 1..16; the byte keeps four bits of the number.
  if (g != 0) b0 = static_cast<std::uint8_t>(0x40 | ((g - 1) & 0x0F));
  if (p.settings.bit(9)) b0 |= 0x20;
  if (!p.settings.bit(8)) b0 |= 0x80;
  out[0] = b0;
  // Arming delay in the high nibble and disarming delay below it: 3 and 2 give 0x32.
  out[1] = static_cast<std::uint8_t>((p.armingDelay() << 4) | p.disarmingDelay());
  out[2] = Byte(p.links.bits(10, 8));
  out[3] = Byte(p.links.bits(18, 8));
}

// The code is stored high byte first and the partition set low byte first: code 0x1234 with set
// 0x0005 gives 12 34 05 00.
void UserBytes(const User& u, std::uint8_t* out) {
  const std::uint16_t code = u.code.get();
  const std::uint16_t set = u.partitions.get();
  out[0] = Byte(code >> 8);
  out[1] = Byte(code);
  out[2] = Byte(set);
  out[3] = Byte(set >> 8);
}

// Relay r is bit r in each event byte: word bits 0-5 go to t[0..5] and bits 6-11 to t[8..13].
// Relays 0-3 put their wire mode in two bits each of t[6]; later relays OR theirs into t[7]. Mode
// 4 also sets bit 2 + r of t[7], so relay 1 in mode 4 gives 0x0C in t[6] and 0x08 in t[7].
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
      t[7] |= static_cast<std::uint8_t>(WireMode(mode));
    }
    if (mode == 4) t[7] |= static_cast<std::uint8_t>(1 << (2 + r));
    t[16 + r] = relay.delay;
  }
}

// Own relays of partition p at byte p, and the coordinator's relays at byte 16 + p.
void PartitionRelayBytes(const ExpanderConfig& e, std::uint8_t* out) {
  for (int p = 0; p < kLocalPartitions; ++p) {
    out[p] = Byte(e.localPartitions[p].ownRelays());
    out[16 + p] = Byte(e.localPartitions[p].coordinatorRelays());
  }
}

// Bytes 0-1 hold the system code, big-endian, and bytes 2-3 the tree address as in the tree table.
// Byte 4 repeats radio >> 2 in both nibbles: radio 0x2C gives v 0x0B and byte 0xBB. Byte 5 is
// nonzero only on the coordinator.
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
  id[4] = Byte((v & 0x1F) | ((v * 16) & 0xF0));
  id[5] = coordinator ? Byte((radio >> 8) & 0x3F) : 0;
  // The expander number goes in the low nibble. The bypass, keypad and increased-range flags are
  // written only for newer firmware; RadioIdentityDiffers watches the 0x10 bit.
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

// Models other than LODM always get 0x0F. LODM gets 0x03, plus 0x04 or 0x08 when main or backup
// power is not supervised. Only the coordinator adds radio bits 7 and 14, and 0x40 when radio bit
// 15 is clear.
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

// reportInterval is shifted to bit 6 and childSupervision to bit 4, with the two arming-refusal
// flags as 0x08 and 0x04.
std::uint8_t SupervisionByte(const ExpanderConfig& e) {
  const std::uint32_t desc = e.descriptor.get();
  return static_cast<std::uint8_t>((e.reportInterval() << 6) | (e.childSupervision() << 4) |
                                   (FieldOf(desc, fields::kArmingRefusedTampered) ? 0x08 : 0) |
                                   (FieldOf(desc, fields::kArmingRefusedFaulty) ? 0x04 : 0));
}

DeviceEntryBytes DeviceEntryFor(const SystemConfig& sys, int n, int d, const std::uint8_t* identity) {
  const DeviceSlot& slot = sys.slot(n, d);
  DeviceEntryBytes e{};
  const int type = slot.type();
  int variant = sys.variant(n, d) & 7;
  // Revision 2 firmware gets no fire-detector variant, so the variant is forced to 0 here.
  if (FirmwareRevision(sys.modelBytes[n]) == 2 && type == kTypeFireDetector) variant = 0;
  // Type in the low five bits and variant above it: type 3 with variant 2 gives 0x43.
  e[0] = static_cast<std::uint8_t>((type & 0x1F) | (variant << 5));
  e[1] = static_cast<std::uint8_t>((slot.partition() & 0x0F) | (slot.supervisionPeriod() << 5) |
                                   (slot.supervisionOn() ? 0x80 : 0));
  e[2] = slot.typeFlags;
  // The whole byte +8: the parameter block in bits 0-4 and, for actuators and
  // control units, their actuator group in bits 5-7, which the expander needs
  // for group commands.
  e[3] = slot.param;
  // With a null identity, bytes 4-7 stay zero.
  if (identity) std::memcpy(e.data() + 4, identity, 4);
  return e;
}

// Unlike DeviceEntryFor, it carries no variant and no partition, and byte 3 is paramIndex rather
// than the slot's param. The identity is copied only for d in the global range.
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

// Byte 0 of 0xFF is one of the two values EntryEmpty treats as no device.
DeviceEntryBytes EmptyDeviceEntry() { return {0xFF, 0, 0, 0, 0, 0, 0, 0}; }

bool DeviceWrittenByDeviceProgramming(const SystemConfig& sys, int n, int d) {
  // Out-of-range expanders or slots, and slot 0, give false.
  if (n < 0 || n >= kExpanderCount || d < 1 || d >= kSlotsPerExpander) return false;
  if (!sys.slot(n, d).present()) return false;
  // Entries 48..63 of the other expanders are the copies programming writes.
  return n == 0 || d < kFirstGlobalSlot;
}

bool OwnsControlBlock(const SystemConfig& sys, int n, int d) {
  // The coordinator's global devices own their blocks; their copies on other expanders do not.
  return IsControlType(sys.slot(n, d).type()) && !(n != 0 && IsGlobalCopy(sys, n, d));
}

// --- Compare ---------------------------------------------------------------------------

std::vector<const UnitRange*> DifferingRanges(const UnitImage& image, const std::uint8_t* memory,
                                              std::size_t size,
                                              const std::function<bool(std::uint16_t)>& read) {
  // Byte i of a range sits at address + i - 0x6000 in memory, so byte 2 of 0x6640 is
  // memory[0x642]. Bytes beyond size, bytes rejected by read, and masked bytes are skipped. The
  // first differing byte adds the range once, so a fully masked range is never reported.
  std::vector<const UnitRange*> out;
  for (const UnitRange& r : image.ranges) {
    for (int i = 0; i < r.size; ++i) {
      if (!r.Compared(i)) continue;
      const std::size_t at =
          static_cast<std::size_t>(r.address) + static_cast<std::size_t>(i) - rom::kIdentity;
      if (at >= size) continue;
      if (read && !read(static_cast<std::uint16_t>(r.address + i))) continue;
      if (memory[at] != r.data[static_cast<std::size_t>(i)]) {
        out.push_back(&r);
        break;
      }
    }
  }
  return out;
}

// --- Marks -----------------------------------------------------------------------------

namespace {

// Compares all size bytes and ignores the uncompared mask, so masked bytes still count as changes
// between record states.
bool SameBytes(const UnitRange& a, const UnitRange& b) {
  return a.size == b.size && std::memcmp(a.data.data(), b.data.data(), a.size) == 0;
}

// Ranges are keyed by writer, device, part and address: the same key in both
// images is the same place written by the same operation.
auto Key(const UnitRange& r) { return std::make_tuple(r.writer, r.device, r.part, r.address); }

// What a device learns over the radio in its search: the system code, the
// radio channel and the increased-range mode of the identity block.
bool RadioIdentityDiffers(const UnitImage& a, const UnitImage& b) {
  // front() is the identity block because AddProgrammingList adds it first. Bytes 0-1 are the
  // system code, byte 4 the radio value, and bit 0x10 of byte 6 the increased-range flag.
  const UnitRange& x = a.ranges.front();
  const UnitRange& y = b.ranges.front();
  return x.data[0] != y.data[0] || x.data[1] != y.data[1] || x.data[4] != y.data[4] ||
         ((x.data[6] ^ y.data[6]) & 0x10) != 0;
}

// A linear search keeps each pair once, in first-seen order.
void AddOnce(std::vector<std::pair<int, int>>& v, int n, int d) {
  const std::pair<int, int> p{n, d};
  if (std::find(v.begin(), v.end(), p) == v.end()) v.push_back(p);
}

}  // namespace

// Expanders absent from after are skipped. The before image is still built from the before record,
// even for an expander that is new there.
UnitChanges DiffUnitImages(const SystemConfig& before, const SystemConfig& after) {
  UnitChanges changes;
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!after.expander(n).present()) continue;
    const UnitImage a = BuildUnitImage(before, n);
    const UnitImage b = BuildUnitImage(after, n);
    // The lists are built in the same order from the same rules, so a walk
    // over both in step finds the ranges that appear, vanish or differ.
    std::vector<const UnitRange*> x;
    std::vector<const UnitRange*> y;
    x.reserve(a.ranges.size());
    y.reserve(b.ranges.size());
    for (const UnitRange& r : a.ranges) x.push_back(&r);
    for (const UnitRange& r : b.ranges) y.push_back(&r);
    const auto less = [](const UnitRange* l, const UnitRange* r) { return Key(*l) < Key(*r); };
    std::sort(x.begin(), x.end(), less);
    std::sort(y.begin(), y.end(), less);
    // Programming ranges mark the expander; device ranges mark the device; system-device ranges
    // mark nothing.
    auto mark = [&](const UnitRange& r) {
      switch (r.writer) {
        case UnitWriter::Programming:
        case UnitWriter::ProgrammingLocal:
          changes.expanders.set(static_cast<std::size_t>(n));
          // A copy of a global device shows its own mark until programming writes it.
          if (r.part == UnitPart::GlobalCopy && after.slot(n, r.device).present())
            AddOnce(changes.devices, n, r.device);
          break;
        case UnitWriter::SystemDevice:
          // System devices carry no programming mark: their own sheet and
          // operation write them.
          break;
        case UnitWriter::Device:
          AddOnce(changes.devices, n, r.device);
          break;
      }
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < x.size() || j < y.size()) {
      // Sorted keys let one merge pass classify each range: only in before, only in after, or in
      // both with bytes compared.
      if (j == y.size() || (i < x.size() && less(x[i], y[j]))) {
        // A range the record no longer asks for: the unit keeps it until written over.
        if (x[i]->writer != UnitWriter::Device) mark(*x[i]);
        ++i;
      } else if (i == x.size() || less(y[j], x[i])) {
        mark(*y[j]);
        ++j;
      } else {
        if (!SameBytes(*x[i], *y[j])) {
          mark(*y[j]);
          // Radio parameters reach the device only through its search. A
          // device that appears keeps the search mark it comes with.
          if (y[j]->part == UnitPart::RadioParams) AddOnce(changes.radio, n, y[j]->device);
        }
        ++i;
        ++j;
      }
    }
    // A change the devices learn over the radio marks every device-programmed slot both not
    // programmed and due for a new search.
    if (!a.ranges.empty() && !b.ranges.empty() && RadioIdentityDiffers(a, b)) {
      for (int d = 1; d < kSlotsPerExpander; ++d) {
        if (!DeviceWrittenByDeviceProgramming(after, n, d)) continue;
        AddOnce(changes.devices, n, d);
        AddOnce(changes.radio, n, d);
      }
    }
  }
  return changes;
}

bool MarkImageChanges(const SystemConfig& before, SystemConfig& after) {
  // Device marks come only from the diff; the loop below can add expanders but never devices.
  UnitChanges changes = DiffUnitImages(before, after);
  // A new access code waits for the next connection to the unit: the
  // expander shows it needs one, though its memory stays the same.
  for (int n = 0; n < kExpanderCount; ++n) {
    const ExpanderConfig& a = before.expander(n);
    const ExpanderConfig& b = after.expander(n);
    // A pending access-code change marks the expander when it is new, or when its code differs
    // from the one before.
    if (b.present() && b.codeChangePending() &&
        (!a.codeChangePending() || std::memcmp(a.newAccessCode, b.newAccessCode, sizeof b.newAccessCode) != 0))
      changes.expanders.set(static_cast<std::size_t>(n));
  }
  // Nothing changed: after is left untouched and its saved flag is kept.
  if (changes.Empty()) return false;
  for (int n = 0; n < kExpanderCount; ++n)
    if (changes.expanders.test(static_cast<std::size_t>(n))) after.expander(n).setNotProgrammed(true);
  for (const auto& [n, d] : changes.devices) after.slot(n, d).setNotProgrammed(true);
  for (const auto& [n, d] : changes.radio) after.slot(n, d).setRadioPending(true);
  after.setSaved(false);
  return true;
}

}  // namespace norvane
