/*
 * Converts the system configuration to and from the panel's flat memory image and runs the two
 * serial operations that move that image. BuildPanelImage fills a kPanelImageSize image from
 * SystemConfig plus what was read from the panel (identity, system code, own record),
 * DecodePanelImage does the reverse, and CheckPanelImage vets an imported image before it is
 * decoded. ExportToPanel waits for the panel's identity answer, reads its system code and own
 * record, builds and writes the image block by block, then may set the clock and finally writes
 * the sync-end byte. ImportFromPanel reads the image, checks it, writes the sync-end byte and
 * decodes only an image that passed. Once the port is open, each exit path closes the link.
 */
#include "ops/panel_exchange.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "link/frame.h"
#include "model/catalogue.h"
#include "model/topology.h"
#include "ops/op_steps.h"
#include "ops/program_expander.h"
#include "ops/read_back.h"

namespace norvane {

namespace {

using namespace panel;

// The panel's default partition names in CP1251: "РазделЪ" and "PartitionЪ".
constexpr std::uint8_t kDefaultNameRu[] = {0xD0, 0xE0, 0xE7, 0xE4, 0xE5, 0xEB, 0xDA};
// The same default padded with the end mark; DecodePartitionName compares a field against these
// bytes to recognise an unnamed partition.
constexpr std::uint8_t kDefaultNameEn[] = {'P', 'a', 'r', 't', 'i', 't', 'i', 'o', 'n', 0xDA};
constexpr std::uint8_t kNameEnd = 0xDA;  // 'Ъ' ends a name on the panel
// At most ten name characters reach the panel, and the byte after them holds the end mark.
constexpr std::size_t kNameChars = 10;
// Size of a partitionNames entry; a name fills it up to a zero byte or to all 16 bytes.
constexpr std::size_t kRecordNameField = 16;  // partitionNames entries

// Strides of the per-expander and per-item record tables; a record starts at its table base plus
// its size times its index.
constexpr std::size_t kPartitionRecordSize = 16;
constexpr std::size_t kUserRecordSize = 4;
constexpr std::size_t kRelayRecordSize = 56;
constexpr std::size_t kExpanderRecordSize = 16;

// Bit 1 of the first identity byte selects the Russian default name for both building and decoding
// an image.
bool RussianNames(const std::uint8_t* identity) { return (identity[0] & 0x02) != 0; }

// Gives the bit's value or zero, so several calls can be ORed into one byte: Bit(true, 5) is 0x20.
std::uint8_t Bit(bool on, int bit) { return static_cast<std::uint8_t>(on ? 1u << bit : 0u); }

// --- Layouts shared with the expander's own memory ---------------------------------

void DecodeLocalPartition(const std::uint8_t* in, LocalPartition& p) {
  // Bit 6 of byte 0 marks a link to a global partition whose number minus one is in the low
  // nibble: 0x43 gives global partition 4, and any byte without bit 6 gives 0.
  p.setGlobalPartition((in[0] & 0x40) ? (in[0] & 0x0F) + 1 : 0);
  std::uint32_t settings = p.settings.get();
  settings = SetBit(settings, 9, (in[0] & 0x20) != 0);
  // Inverted: settings bit 8 is set when bit 7 of the byte is clear.
  settings = SetBit(settings, 8, (in[0] & 0x80) == 0);
  // The two nibbles of byte 1 are swapped: the high nibble lands in the low four settings bits and
  // the low nibble in the next four.
  settings = SetBits(settings, 0, 4, in[1] >> 4);
  settings = SetBits(settings, 4, 4, in[1] & 0x0F);
  p.settings.set(settings);
  // Bytes 2 and 3 form a little-endian 16-bit value stored from bit 10 of links.
  p.links.setBits(10, 16, static_cast<std::uint32_t>(in[2] | in[3] << 8));
}

// Expander n's relay record: the relay table of its memory with the
// descriptor relay bits in bytes 14..15, the time-limit mask and the
// partitions' relays.
void EncodeRelayRecord(const SystemConfig& sys, int n, std::uint8_t* out) {
  const ExpanderConfig& e = sys.expander(n);
  // Clearing the record first leaves every byte that no step below fills at zero.
  std::memset(out, 0, kRelayRecordSize);
  RelayTableBytes(e, out);
  // The relays switched by the expander's own events only for a ЛОДМ.
  if (e.model() != kModelLodm) std::memset(out, 0, 6);
  out[14] = static_cast<std::uint8_t>(Get(e.descriptor, fields::kOwnRelayLinks));
  out[15] = static_cast<std::uint8_t>(Get(e.descriptor, fields::kCoordinatorRelayLinks));
  // Only the low five bits of the time-limit mask are kept, the same mask DecodeRelayRecord
  // applies.
  out[21] = static_cast<std::uint8_t>(sys.relayTimeLimitOn[n] & 0x1F);
  // The partition relay bytes start at offset 24, where DecodeRelayRecord reads the own-relay
  // bytes (24 + p) and the coordinator-relay bytes (40 + p).
  PartitionRelayBytes(e, out + 24);
}

// Reverse of EncodeRelayRecord: bytes 0..5 and 8..13 are bit planes, so bit r of in[j] becomes bit
// j of relay r's word and bit r of in[8 + j] becomes bit 6 + j.
void DecodeRelayRecord(const std::uint8_t* in, SystemConfig& sys, int n) {
  ExpanderConfig& e = sys.expander(n);
  for (int r = 0; r < kRelays; ++r) {
    Relay& relay = e.relays[r];
    std::uint32_t word = relay.word.get();
    for (int j = 0; j < 6; ++j) {
      word = SetBit(word, static_cast<unsigned>(j), (in[j] >> r) & 1);
      word = SetBit(word, static_cast<unsigned>(6 + j), (in[8 + j] >> r) & 1);
    }
    // Relays 0..3 each take a two-bit field from byte 6, while every later relay shares the low
    // two bits of byte 7; bit r + 2 of byte 7 is then added. For relay 1 with byte 6 = 0x0C and
    // bit 3 of byte 7 set, 3 + 1 = 4 goes into word bits 12..14.
    const int field = r < 4 ? (in[6] >> (2 * r)) & 3 : in[7] & 3;
    word = SetBits(word, 12, 3, static_cast<std::uint32_t>(field + ((in[7] >> (r + 2)) & 1)));
    relay.word.set(word);
    // Each relay's delay is the plain byte at offset 16 + r.
    relay.delay = in[16 + r];
  }
  Set(e.descriptor, fields::kOwnRelayLinks, in[14]);
  Set(e.descriptor, fields::kCoordinatorRelayLinks, in[15]);
  sys.relayTimeLimitOn[n] = static_cast<std::uint8_t>(in[21] & 0x1F);
  for (int p = 0; p < kLocalPartitions; ++p) {
    LocalPartition& lp = e.localPartitions[p];
    Set(lp.links, fields::kPartitionOwnRelays, in[24 + p]);
    Set(lp.links, fields::kPartitionCoordinatorRelays, in[40 + p]);
  }
}

void EncodeExpanderRecord(const SystemConfig& sys, int n, std::uint8_t* out) {
  const ExpanderConfig& e = sys.expander(n);
  std::memset(out, 0, kExpanderRecordSize);
  out[0] = IdentitySettingsByte(sys, n);
  out[1] = static_cast<std::uint8_t>(Bit(sys.bypassForced.bit(static_cast<unsigned>(n)), 7) |
                                     Bit(sys.bypassManual.bit(static_cast<unsigned>(n)), 6) |
                                     Bit(n == 0 && sys.keypadGlobalControl(), 5));
  out[2] = SupervisionByte(e);
  std::memcpy(out + 8, e.accessCode, 4);
  // Bytes 12..15 carry the new code only while a change is pending, otherwise a copy of the
  // current code, so DecodeExpanderRecord can tell a pending change by the two codes differing.
  std::memcpy(out + 12, e.codeChangePending() ? e.newAccessCode : e.accessCode, 4);
}

void DecodeExpanderRecord(const std::uint8_t* in, SystemConfig& sys, int n) {
  ExpanderConfig& e = sys.expander(n);
  // Both power bits are inverted: a set bit means the supply is not supervised.
  Set(e.descriptor, fields::kMainPowerSupervised, (in[0] & 0x04) == 0);
  Set(e.descriptor, fields::kBackupPowerSupervised, (in[0] & 0x08) == 0);
  // These bits hold system-wide settings and are taken from the coordinator's record only.
  if (n == 0) {
    sys.radioSettings.setBit(7, (in[0] & 0x10) != 0);
    sys.radioSettings.setBit(14, (in[0] & 0x20) != 0);
    // Inverted, like the power bits: radio setting bit 15 is set when bit 6 is clear.
    sys.radioSettings.setBit(15, (in[0] & 0x40) == 0);
    Set(sys.systemOptions, fields::kKeypadGlobalControl, (in[1] & 0x20) != 0);
  }
  sys.bypassForced.setBit(static_cast<unsigned>(n), (in[1] & 0x80) != 0);
  sys.bypassManual.setBit(static_cast<unsigned>(n), (in[1] & 0x40) != 0);
  // Byte 2 packs the report interval in bits 6..7, child supervision in bits 4..5 and the two
  // arming-refusal flags in bits 3 and 2.
  e.setReportInterval(in[2] >> 6);
  e.setChildSupervision((in[2] >> 4) & 3);
  e.setArmingRefusals((in[2] & 0x08) != 0, (in[2] & 0x04) != 0);
  std::memcpy(e.accessCode, in + 8, 4);
  std::memcpy(e.newAccessCode, in + 12, 4);
  // A pending code change is inferred from the two codes differing, which matches how
  // EncodeExpanderRecord fills bytes 12..15.
  e.setCodeChangePending(std::memcmp(in + 8, in + 12, 4) != 0);
}

// A word of the signal-line table of an external panel, converted as the
// coordinator takes it: the device the entry refers to gives its code.
std::uint16_t SignalLineWord(const SystemConfig& sys, std::uint16_t a) {
  // An all-ones word is an unused entry and passes through unchanged.
  if (a == 0xFFFF) return a;
  // When bits 3..7 are all clear, only the top three bits are kept and the rest becomes zero.
  if ((a & 0x00F8) == 0) return static_cast<std::uint16_t>(a & 0xE000);
  // Bits 8..12 plus one give the slot and the top three bits give the expander: 0x2310 gives
  // expander 1, slot 4.
  const int d = ((a >> 8) & 0x1F) + 1;
  const int k = a >> 13;
  const DeviceSlot& slot = sys.slot(k, d);
  const int b14 = slot.radioParams[2];
  int code = 0;
  // The slot's type picks the new low byte, and type 2 also depends on the variant and on the
  // third radio parameter byte. Unknown types give 0.
  switch (slot.type()) {
    case 2:
      switch (sys.variant(k, d)) {
        case 2:
          code = 0x11;
          break;
        case 3:
          code = (b14 & 6) | 0x10;
          break;
        default:
          code = (b14 & 7) | 0x10;
          break;
      }
      break;
    case 3:
      code = 0x19;
      break;
    case 4:
      code = 0x20;
      break;
    case 5:
      code = 0x18;
      break;
    case 6:
      code = 0x48;
      break;
    case 11:
      code = 0x40;
      break;
    case 13:
      code = 0x43;
      break;
    default:
      code = 0;
      break;
  }
  // The high byte of the entry is kept and only the low byte is replaced: 0x2310 with a type-3
  // slot becomes 0x2319.
  return static_cast<std::uint16_t>((a & 0xFF00) | code);
}

// High byte first, the order in which DecodePanelImage reads the system code and the model-area
// words back.
void PutWordHighFirst(std::uint8_t* out, std::uint16_t v) {
  out[0] = static_cast<std::uint8_t>(v >> 8);
  out[1] = static_cast<std::uint8_t>(v);
}

// --- Device table entries ------------------------------------------------------------

void EncodeDeviceEntry(const SystemConfig& sys, int n, int s, std::uint8_t* out) {
  const DeviceSlot& slot = sys.slot(n, s);
  // Type in the low five bits and variant in the top three: type 5 with variant 2 gives 0x45.
  out[0] = static_cast<std::uint8_t>((slot.type() & 0x1F) | ((sys.variant(n, s) & 7) << 5));
  out[1] = static_cast<std::uint8_t>((slot.partition() & 0x0F) | (slot.supervisionPeriod() << 5) |
                                     Bit(slot.supervisionOn(), 7));
  out[2] = slot.typeFlags;
  out[3] = slot.param;
  std::memcpy(out + 4, slot.radioParams, 3);
  // The stored flag is written inverted as bit 5, and DecodeDeviceEntry inverts it back.
  out[7] = static_cast<std::uint8_t>(Bit(!slot.stored(), 5) | Bit(slot.notProgrammed(), 6) |
                                     Bit(slot.radioPending(), 7));
}

void DecodeDeviceEntry(const std::uint8_t* in, SystemConfig& sys, int n, int s) {
  DeviceSlot& slot = sys.slot(n, s);
  // 0xFF is an empty entry; type 0 is no device either (a zeroed entry).
  if (in[0] == 0xFF || (in[0] & 0x1F) == 0) {
    slot.setPresent(false);
    return;
  }
  slot.setPresent(true);
  slot.setType(in[0] & 0x1F);
  // The variant is the top three bits, the same bits EncodeDeviceEntry places there.
  sys.variant(n, s) = static_cast<std::uint8_t>(in[0] >> 5);
  slot.setPartition(in[1] & 0x0F);
  slot.setSupervisionPeriod((in[1] >> 5) & 3);
  slot.setSupervisionOn((in[1] & 0x80) != 0);
  slot.typeFlags = in[2];
  slot.param = in[3];
  std::memcpy(slot.radioParams, in + 4, 3);
  slot.setStored((in[7] & 0x20) == 0);
  slot.setNotProgrammed((in[7] & 0x40) != 0);
  slot.setRadioPending((in[7] & 0x80) != 0);
}

// The model byte the panel gets for expander n.
std::uint8_t ExportedModelByte(const SystemConfig& sys, int n) {
  const ExpanderConfig& e = sys.expander(n);
  // An absent expander gets model byte 0, which both CheckPanelImage and DecodePanelImage read as
  // no expander.
  if (!e.present()) return 0;
  const std::uint8_t stored = sys.modelBytes[n];
  // The high nibble of the stored byte is the model code tested below and checked by
  // CheckPanelImage.
  const int code = stored >> 4;
  // A stored byte that names no model (never read from a unit, or damaged)
  // would make the panel drop the expander: the configured model stands in.
  if (e.programmed() && code >= 1 && code <= 6) return stored;
  static constexpr std::uint8_t kByModel[3] = {0x11, 0x21, 0x31};
  // The fallback is chosen by the configured model, with every model from 2 upward using the last
  // entry: an unprogrammed model-1 expander gets 0x21.
  return kByModel[e.model() < 2 ? e.model() : 2];
}

}  // namespace

// --- Names -------------------------------------------------------------------------------

void EncodePartitionName(const std::uint8_t* name, bool russian, std::uint8_t* field) {
  std::size_t length = 0;
  while (length < kRecordNameField && name[length] != 0) ++length;
  // An empty name is written as the panel's default, which DecodePartitionName turns back into an
  // empty name.
  if (length == 0) {
    if (russian) {
      std::memcpy(field, kDefaultNameRu, sizeof kDefaultNameRu);
    } else {
      std::memcpy(field, kDefaultNameEn, sizeof kDefaultNameEn);
    }
    return;
  }
  // Longer names are cut to ten characters: "Hall" is written as the four letters, the end mark
  // and zeros, while a 14-character name keeps its first ten.
  if (length > kNameChars) length = kNameChars;
  std::memcpy(field, name, length);
  field[length] = kNameEnd;
  std::memset(field + length + 1, 0, kNameField - length - 1);
}

void DecodePartitionName(const std::uint8_t* field, bool russian, std::uint8_t* name) {
  // Clearing all 16 bytes first leaves the decoded name zero-terminated, since it holds at most
  // ten characters.
  std::memset(name, 0, kRecordNameField);
  const std::uint8_t* def = russian ? kDefaultNameRu : kDefaultNameEn;
  const std::size_t defSize = russian ? sizeof kDefaultNameRu : sizeof kDefaultNameEn;
  // A field holding the default name in the identity's language decodes to an empty name, so
  // unnamed partitions survive a round trip.
  if (std::memcmp(field, def, defSize) == 0) return;
  std::size_t length = 0;
  while (length < kNameField && field[length] != kNameEnd) ++length;
  if (length > kNameChars) length = kNameChars;
  std::memcpy(name, field, length);
}

// --- The image ---------------------------------------------------------------------------

void BuildPanelImage(const SystemConfig& sys, const PanelState& state, std::uint8_t* image) {
  // Everything starts as 0xFF, which the decoders read as empty device entries and unset users,
  // and only the three ranges below start from zero.
  std::memset(image, 0xFF, kPanelImageSize);
  std::memset(image + kSystemDevices, 0, 0x8138 - kSystemDevices);
  std::memset(image + kTreeAddresses, 0, 0x8170 - kTreeAddresses);
  std::memset(image + kRelayRecords, 0, kExpanderRecords - kRelayRecords);

  // Identity: the panel's own, with its record index kept only for this system.
  std::array<std::uint8_t, 8> id = state.identity;
  // The low three bits of identity byte 1 index the panel's own record, and bit 3 marks that index
  // as valid.
  const int k = id[1] & 0x07;
  const bool ownValid = (id[1] & 0x08) != 0;
  // The panel's own record is carried over only when it is valid and the panel belongs to this
  // system code. Otherwise the index bits and the flag in byte 0 are cleared, so the image names
  // no record. When kept, the record read by ExportToPanel is written back into its slot so that
  // the 0xFF fill does not overwrite it.
  if (!ownValid || state.systemCode != sys.systemCode.get()) {
    id[0] &= static_cast<std::uint8_t>(~0x08);
    id[1] &= static_cast<std::uint8_t>(~0x0F);
  } else {
    std::memcpy(image + kOwnRecords + 4 * k, state.ownRecord.data(), 4);
  }
  // Bit 4 carries the increased-range option, which DecodePanelImage reads back from the same bit.
  id[1] = static_cast<std::uint8_t>((id[1] & ~0x10) | Bit(sys.increasedRange(), 4));
  const ExpanderConfig& coordinator = sys.expander(0);
  if (coordinator.model() == 0) {
    id[4] = static_cast<std::uint8_t>(sys.radioSettings.bits(8, 6));
  } else if (coordinator.model() == 1) {
    const std::uint32_t flags = sys.systemFlags.bits(0, 4);
    // System flags of 0 become 0xFF and any other value is stored minus one in three bits: flags 3
    // give 2. DecodePanelImage reverses this with 0xFF giving 0 and otherwise adding one.
    id[3] = flags == 0 ? 0xFF : static_cast<std::uint8_t>((flags - 1) & 7);
  }
  std::memcpy(image + kIdentity, id.data(), id.size());
  // The language comes from the final identity, the same bytes the panel receives and
  // DecodePanelImage later reads.
  const bool russian = RussianNames(id.data());

  for (int n = 0; n < kExpanderCount; ++n) {
    const ExpanderConfig& e = sys.expander(n);
    // Each expander owns a kExpanderArea-sized area holding its device table and control
    // parameters.
    std::uint8_t* area = image + kExpanderArea * static_cast<std::size_t>(n);
    for (int s = 0; s < kSlotsPerExpander; ++s) {
      // Absent slots keep their 0xFF fill, which DecodeDeviceEntry treats as an empty entry.
      if (e.slots[s].present()) EncodeDeviceEntry(sys, n, s, area + kDeviceTable + 8 * s);
    }
    std::memcpy(area + kControlParams, e.controlParams, sizeof e.controlParams);

    SetU16(image + kRelayLimit + 16 * n, static_cast<std::uint16_t>(sys.relayLimit[n].get()));
    const std::uint32_t group = sys.relayGroup[n].get();
    // The relay group is stored in three bytes with the low byte first, and the top byte of the
    // value is dropped.
    image[kRelayGroup + 16 * n] = static_cast<std::uint8_t>(group);
    image[kRelayGroup + 16 * n + 1] = static_cast<std::uint8_t>(group >> 8);
    image[kRelayGroup + 16 * n + 2] = static_cast<std::uint8_t>(group >> 16);

    for (int p = 0; p < kLocalPartitions; ++p) {
      // Each expander has 256 bytes of partition records at 16 bytes per partition, with the rearm
      // time at byte 4 and the name from byte 5.
      std::uint8_t* record = image + kPartitions + 256 * n + kPartitionRecordSize * p;
      PartitionBytes(e.localPartitions[p], record);  // the head of a partition record
      record[4] = sys.autoRearmTime[n][p];
      EncodePartitionName(sys.partitionNames[n * kLocalPartitions + p], russian, record + 5);
    }

    // Tree address, link keys and users are written only for a present expander; otherwise the
    // address stays zero and the keys and users stay 0xFF.
    if (e.present()) {
      const std::uint32_t a = e.treeAddress();
      // The address is split as its upper bits in the first byte and its two lowest bits in the
      // top of the second: 0x2D gives 0x0B and 0x40, and CheckPanelImage rebuilds it with the
      // reverse shifts.
      image[kTreeAddresses + 2 * n] = static_cast<std::uint8_t>(a >> 2);
      image[kTreeAddresses + 2 * n + 1] = static_cast<std::uint8_t>((a & 3) << 6);
      for (int j = 0; j < 4; ++j) std::memcpy(image + kLinkKeys + 16 * n + 4 * j, e.linkKeys[j], 4);
      for (int u = 0; u < kUsers; ++u)
        UserBytes(e.users[u], image + kUserRecords + 120 * n + kUserRecordSize * u);
    }
    // The model byte is written for every expander, so an absent one gets 0 even though its other
    // records are still filled.
    image[kModelBytes + n] = ExportedModelByte(sys, n);
    SetU16(image + kAutoRearmMask + 2 * n, sys.autoRearmMask[n].get());
    EncodeRelayRecord(sys, n, image + kRelayRecords + kRelayRecordSize * n);
    EncodeExpanderRecord(sys, n, image + kExpanderRecords + kExpanderRecordSize * n);
  }

  // The coordinator's model-specific tables.
  if (coordinator.model() == 1) {
    std::memcpy(image + kModelArea, sys.coordinatorData, sizeof sys.coordinatorData);
  } else if (coordinator.model() == 2) {
    // 255 converted words are followed by the option word in slot 255, bytes 510..511 of the area,
    // where DecodePanelImage reads it.
    for (int i = 0; i < 255; ++i)
      PutWordHighFirst(image + kModelArea + 2 * i, SignalLineWord(sys, sys.lineAddressTable[i].get()));
    PutWordHighFirst(image + kModelArea + 2 * 255, sys.lineAddressOption.get());
  }
  std::memcpy(image + kSystemDeviceArea, sys.systemDeviceBlocks, sizeof sys.systemDeviceBlocks);
  image[kRelayDuplicate] = sys.coordinatorRelayDuplicate;

  for (int g = 0; g < kGlobalPartitions; ++g) {
    // Global partition records are 16 bytes apart, and only their two code bytes and the
    // panel-partition byte are filled here.
    std::memcpy(image + kGlobalCodes + 16 * g, sys.globalPartitionCodes[g], 2);
    image[kPanelPartitions + 16 * g] = sys.panelPartitionOfGlobal[g];
  }
  std::memcpy(image + kSystemDevices, sys.systemDevices, sizeof sys.systemDevices);
  // The system code goes high byte first, the order in which ExportToPanel reads it from the panel
  // for the comparison above.
  PutWordHighFirst(image + kSystemCode, sys.systemCode.get());
  image[kRadioChannel] = static_cast<std::uint8_t>(sys.radioChannel());
  image[kInterferenceLevel] = sys.interferenceLevel;
  image[kInterferenceDuration] = sys.interferenceDuration;
  std::memcpy(image + kGlobalDeviceExtra, sys.globalDeviceExtra, sizeof sys.globalDeviceExtra);
}

bool CheckPanelImage(const std::uint8_t* image, std::string* reason) {
  // The reason is stored only when the caller passes a string; each failure returns false at the
  // first problem found.
  auto fail = [&](std::string text) {
    if (reason) *reason = std::move(text);
    return false;
  };
  std::uint32_t addresses[kExpanderCount] = {};
  bool present[kExpanderCount] = {};
  for (int n = 0; n < kExpanderCount; ++n) {
    const std::uint8_t m = image[kModelBytes + n];
    // A model code above 6 in the high nibble rejects the image, and a zero model byte marks an
    // absent expander.
    if ((m >> 4) > 6) return fail(Printf("РР %d: неизвестная модель (байт модели 0x%02X)", n, m));
    present[n] = m != 0;
    addresses[n] = static_cast<std::uint32_t>(image[kTreeAddresses + 2 * n] << 2 |
                                              image[kTreeAddresses + 2 * n + 1] >> 6);
  }
  if (!present[0]) return fail("нет координатора (РР0)");
  // The coordinator must sit at tree address 0.
  if (addresses[0] != 0) return fail("координатор не в корне дерева");
  for (int n = 1; n < kExpanderCount; ++n) {
    if (!present[n]) continue;
    // Each other present expander needs a well-formed address that no lower-numbered present
    // expander shares; a duplicate reports the lower number first.
    if (!IsWellFormedAddress(addresses[n]))
      return fail(Printf("РР %d: неверный адрес %s", n, FormatAddress(addresses[n]).c_str()));
    for (int other = 0; other < n; ++other) {
      if (present[other] && addresses[other] == addresses[n])
        return fail(
            Printf("РР %d и РР %d имеют один адрес %s", other, n, FormatAddress(addresses[n]).c_str()));
    }
  }
  return true;
}

void DecodePanelImage(const std::uint8_t* image, SystemConfig& sys) {
  const std::uint8_t* id = image + kIdentity;
  const bool russian = RussianNames(id);

  // 1. System devices.
  std::memcpy(sys.systemDevices, image + kSystemDevices, sizeof sys.systemDevices);
  std::memcpy(sys.systemDeviceBlocks, image + kSystemDeviceArea, sizeof sys.systemDeviceBlocks);

  // 2. The expanders and their places.
  for (int n = 0; n < kExpanderCount; ++n) {
    ExpanderConfig& e = sys.expander(n);
    const std::uint8_t m = image[kModelBytes + n];
    // An absent expander only gets presence, address and model reset here; the later loops still
    // decode its expander, partition, device and relay records.
    if (m == 0) {
      e.setPresent(false);
      e.setTreeAddress(0);
      e.setModel(0);
      continue;
    }
    e.setPresent(true);
    e.setTreeAddress(static_cast<std::uint32_t>(image[kTreeAddresses + 2 * n] << 2 |
                                                image[kTreeAddresses + 2 * n + 1] >> 6));
    // Imported expanders count as programmed, so ExportedModelByte later re-exports the stored
    // model byte as long as its code is 1..6.
    e.setProgrammed(true);
    e.setNotProgrammed(false);
    sys.modelBytes[n] = m;
    e.setModel(LocalModelOfModelByte(m));
  }

  // 3. System settings.
  sys.systemCode.set(static_cast<std::uint16_t>(image[kSystemCode] << 8 | image[kSystemCode + 1]));
  // Only the low five bits give the radio channel.
  sys.setRadioChannel(image[kRadioChannel] & 0x1F);
  sys.interferenceLevel = image[kInterferenceLevel];
  sys.interferenceDuration = image[kInterferenceDuration];
  Set(sys.systemOptions, fields::kIncreasedRange, (id[1] & 0x10) != 0);
  for (int n = 0; n < kExpanderCount; ++n) sys.autoRearmMask[n].set(GetU16(image + kAutoRearmMask + 2 * n));

  // 4. Link keys and users of the expanders present.
  for (int n = 0; n < kExpanderCount; ++n) {
    // Link keys and users are taken only for expanders whose model byte is nonzero.
    if (image[kModelBytes + n] == 0) continue;
    ExpanderConfig& e = sys.expander(n);
    for (int j = 0; j < 4; ++j) std::memcpy(e.linkKeys[j], image + kLinkKeys + 16 * n + 4 * j, 4);
    for (int u = 0; u < kUsers; ++u) {
      const std::uint8_t* record = image + kUserRecords + 120 * n + kUserRecordSize * u;
      // A record with 0xFF in either code byte is skipped, so that user keeps whatever the
      // configuration held before the import.
      if (record[0] == 0xFF || record[1] == 0xFF) continue;
      User& user = e.users[u];
      // The user code is read high byte first and the partition mask low byte first.
      user.code.set(static_cast<std::uint16_t>(record[0] << 8 | record[1]));
      user.partitions.set(static_cast<std::uint16_t>(record[2] | record[3] << 8));
      user.flags.setBit(0, true);
    }
  }

  for (int n = 0; n < kExpanderCount; ++n) {
    ExpanderConfig& e = sys.expander(n);
    // 5. Expander records.
    DecodeExpanderRecord(image + kExpanderRecords + kExpanderRecordSize * n, sys, n);
    // 6. Partition records.
    for (int p = 0; p < kLocalPartitions; ++p) {
      const std::uint8_t* record = image + kPartitions + 256 * n + kPartitionRecordSize * p;
      DecodeLocalPartition(record, e.localPartitions[p]);
      sys.autoRearmTime[n][p] = record[4];
      DecodePartitionName(record + 5, russian, sys.partitionNames[n * kLocalPartitions + p]);
    }
  }

  // 7. Extra bytes of the global devices.
  std::memcpy(sys.globalDeviceExtra, image + kGlobalDeviceExtra, sizeof sys.globalDeviceExtra);

  // 8. Device tables and control blocks.
  for (int n = 0; n < kExpanderCount; ++n) {
    const std::uint8_t* area = image + kExpanderArea * static_cast<std::size_t>(n);
    // Every slot is decoded, so empty entries clear the presence of slots that the image does not
    // fill.
    for (int s = 0; s < kSlotsPerExpander; ++s) DecodeDeviceEntry(area + kDeviceTable + 8 * s, sys, n, s);
    std::memcpy(sys.expander(n).controlParams, area + kControlParams, sizeof sys.expander(n).controlParams);
  }

  // 9. Global partitions.
  for (int g = 0; g < kGlobalPartitions; ++g) {
    std::memcpy(sys.globalPartitionCodes[g], image + kGlobalCodes + 16 * g, 2);
    sys.panelPartitionOfGlobal[g] = image[kPanelPartitions + 16 * g];
  }

  // 10. The coordinator's model-specific tables.
  switch (image[kModelBytes] >> 4) {
    case 1:
    case 5:
      // Reverse of BuildPanelImage's model-0 case: six bits of identity byte 4 go back to radio
      // settings from bit 8.
      sys.radioSettings.setBits(8, 6, id[4] & 0x3Fu);
      break;
    case 2:
    case 6:
      std::memcpy(sys.coordinatorData, image + kModelArea, sizeof sys.coordinatorData);
      // Reverse of the encoding in BuildPanelImage: 0xFF gives 0, and any other value gives its
      // low three bits plus one.
      sys.systemFlags.setBits(0, 4, id[3] == 0xFF ? 0u : (id[3] & 7u) + 1u);
      break;
    case 3:
    case 4:
      for (int i = 0; i < 255; ++i)
        sys.lineAddressTable[i].set(
            static_cast<std::uint16_t>(image[kModelArea + 2 * i] << 8 | image[kModelArea + 2 * i + 1]));
      sys.lineAddressOption.set(
          static_cast<std::uint16_t>(image[kModelArea + 510] << 8 | image[kModelArea + 511]));
      break;
    default:
      break;
  }

  // 11. Relay records and the relay options.
  for (int n = 0; n < kExpanderCount; ++n) {
    DecodeRelayRecord(image + kRelayRecords + kRelayRecordSize * n, sys, n);
    sys.relayLimit[n].set(GetU16(image + kRelayLimit + 16 * n));
    const std::uint8_t* group = image + kRelayGroup + 16 * n;
    sys.relayGroup[n].set(static_cast<std::uint32_t>(group[0] | group[1] << 8 | group[2] << 16));
  }
  sys.coordinatorRelayDuplicate = image[kRelayDuplicate];
}

// --- Clock -------------------------------------------------------------------------------

PanelClockTime LocalClockTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r is the POSIX reentrant form and fills local with the broken-down local time.
  localtime_r(&now, &local);
  PanelClockTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  return t;
}

std::array<std::uint8_t, 6> PanelClockBytes(const PanelClockTime& t) {
  // The double modulo keeps every result in range and non-negative: mod(-1, 31) is 30, and an hour
  // of 25 gives 1.
  auto mod = [](int v, int m) { return static_cast<std::uint8_t>(((v % m) + m) % m); };
  // Day and month are sent zero-based and the year as its offset from 2000 modulo 100: day 31
  // gives 30 and month 12 gives 11.
  return {mod(t.day - 1, 31), mod(t.month - 1, 12), mod(t.year - 2000, 100),
          mod(t.hour, 24),    mod(t.minute, 60),    mod(t.second, 60)};
}

// --- The operations ----------------------------------------------------------------------

namespace {

constexpr int kProbeWaitMs = 20;
constexpr int kBlockPauseMs = 1;
constexpr int kFinalPauseMs = 1000;

// Every panel request retries up to kTries times with kRetryDelayMs between tries and is addressed
// to kPanelAddress.
LinkResult PanelTransact(LinkOperation& op, const Payload& payload, std::uint8_t* answer, int answerLength) {
  return op.link.Transact(kTries, payload.data(), payload.size, answer, answerLength, kRetryDelayMs,
                          kPanelAddress);
}

LinkResult PanelRead(LinkOperation& op, std::uint16_t address, int count, std::uint8_t* out) {
  // The answer is a status byte followed by the data, so count must not exceed kPanelBlockSize.
  std::uint8_t answer[1 + kPanelBlockSize] = {};
  const LinkResult r = PanelTransact(op, ReadPayload(Memory::Rom, address, count), answer, count + 1);
  // The data after the status byte is copied only on success; on failure out is left untouched.
  if (r == LinkResult::Ok) std::memcpy(out, answer + 1, static_cast<std::size_t>(count));
  return r;
}

LinkResult PanelWrite(LinkOperation& op, Memory memory, std::uint16_t address, const std::uint8_t* data,
                      int count) {
  // The one-byte write status is received but not examined; only the link result counts.
  std::uint8_t status = 0;
  return PanelTransact(op, WritePayload(memory, address, data, count), &status, 1);
}

// Fails the operation after a link failure (its message has been shown).
OpResult LinkFailed(LinkOperation& op) {
  op.link.Close();
  return kOpTransferFailed;
}

// Opens the port and waits until the panel answers the identity probe (or
// the user cancels). 0 with the identity, 1 when the port cannot be opened,
// 2 on cancel.
OpResult WaitForPanel(LinkOperation& op, std::array<std::uint8_t, 8>* identity) {
  if (op.link.Open() != OpenResult::Ok) return kOpConnectionFailed;
  // Clearing the cancel flag first keeps an earlier cancel from ending this wait at once.
  op.ClearCancel();
  op.host.SetText1(
      "Подключите НОРК к RS-232 порту компьютера и\nперейдите в окно пульта:\n'Меню->Конфигурирование->"
      "Синхронизация с ПК'");
  op.host.SetText2("Ожидание...");
  op.host.SetPos(0);
  // The probe reads the 8 identity bytes, so a full answer is 9 bytes including the status.
  const Payload probe = ReadPayload(Memory::Rom, static_cast<std::uint16_t>(kIdentity), 8);
  int bar = 0;
  // There is no timeout: only a valid answer or the user's cancel ends the loop.
  for (;;) {
    op.host.Pump();
    if (op.Cancelled()) {
      op.link.Close();
      return kOpTransferFailed;
    }
    std::uint8_t answer[9] = {};
    int received = 0;
    // A single exchange per pass without retries; the loop itself does the repeating.
    const FrameResult r = op.link.TransactOnce(kPanelAddress, probe.data(), probe.size, answer, 9, &received);
    // Only a whole identity with a done status counts: noise or a refusal
    // must not be taken for the panel.
    if (r == FrameResult::Ok && received == 9 && StatusClass(answer[0]) == kStatusDone) {
      std::memcpy(identity->data(), answer + 1, 8);
      return kOpOk;
    }
    op.host.Sleep(kProbeWaitMs);
    // The bar steps by 5 and wraps from 95 to 0 as a busy indicator while the probe repeats.
    bar = (bar + 5) % 100;
    op.host.SetPos(bar);
  }
}

void ShowBlockProgress(LinkOperation& op, int b) {
  // The block index is that of the block just transferred, so the text stays below 100% at the end
  // until ShowDone sets it.
  op.host.SetText2(Printf("%2.0f%%", b * 100.0 / kPanelBlocks));
  op.host.SetPos(b * 6400 / static_cast<int>(kPanelImageSize));
  op.host.Pump();
}

enum class Direction { ToPanel, FromPanel };

// The whole image block by block, written to the panel or read from it, with
// the percentage in text 2. 0, or 2 after a link failure or the user's cancel
// (the port is then closed).
OpResult TransferImage(LinkOperation& op, const char* title, Direction direction, std::uint8_t* image) {
  op.host.SetText1(title);
  op.host.SetText2("0%");
  op.host.SetPos(0);
  for (int b = 0; b < kPanelBlocks; ++b) {
    op.host.Pump();
    // Cancel is checked before each block, so a partial write or read is possible after a cancel.
    if (op.Cancelled()) {
      op.link.Close();
      return kOpTransferFailed;
    }
    // Blocks are contiguous, and block b starts at byte b * kPanelBlockSize of both the image and
    // the panel's ROM.
    const auto address = static_cast<std::uint16_t>(b * kPanelBlockSize);
    const LinkResult r = direction == Direction::ToPanel
                             ? PanelWrite(op, Memory::Rom, address, image + address, kPanelBlockSize)
                             : PanelRead(op, address, kPanelBlockSize, image + address);
    if (r != LinkResult::Ok) return LinkFailed(op);
    ShowBlockProgress(op, b);
    op.host.Sleep(kBlockPauseMs);
  }
  return kOpOk;
}

void ShowDone(LinkOperation& op) {
  // The pause comes before the final 100% and before the link is closed.
  op.host.Sleep(kFinalPauseMs);
  op.host.SetText2("100%");
  op.host.SetPos(100);
  op.link.Close();
}

}  // namespace

OpResult ExportToPanel(LinkOperation& op, OperationRequest& req, const PanelExportOptions& options) {
  (void)req;
  PanelState state;
  if (const OpResult rc = WaitForPanel(op, &state.identity); rc != kOpOk) return rc;

  // The system code and the own record are read before the image is built so that BuildPanelImage
  // can decide whether to keep that record.
  std::uint8_t code[2] = {};
  if (PanelRead(op, static_cast<std::uint16_t>(kSystemCode), 2, code) != LinkResult::Ok)
    return LinkFailed(op);
  state.systemCode = static_cast<std::uint16_t>(code[0] << 8 | code[1]);
  // The same index bits that BuildPanelImage uses to place the record.
  const int k = state.identity[1] & 0x07;
  if (PanelRead(op, static_cast<std::uint16_t>(kOwnRecords + 4 * k), 4, state.ownRecord.data()) !=
      LinkResult::Ok)
    return LinkFailed(op);

  std::vector<std::uint8_t> image(kPanelImageSize);
  BuildPanelImage(op.config, state, image.data());

  if (const OpResult rc = TransferImage(op, "Экспорт ...", Direction::ToPanel, image.data()); rc != kOpOk)
    return rc;

  // The clock is written only when asked, from options.localTime when it is set and from the host
  // clock otherwise.
  if (options.syncClock) {
    const std::array<std::uint8_t, 6> clock =
        PanelClockBytes(options.localTime ? options.localTime() : LocalClockTime());
    if (PanelWrite(op, Memory::Ram, kRamClock, clock.data(), 6) != LinkResult::Ok) return LinkFailed(op);
  }
  // The sync-end byte goes to RAM last, after the image and the clock.
  if (PanelWrite(op, Memory::Ram, kRamSyncEnd, &kSyncEndValue, 1) != LinkResult::Ok) return LinkFailed(op);
  ShowDone(op);
  return kOpOk;
}

OpResult ExportToPanel(LinkOperation& op, OperationRequest& req) {
  PanelExportOptions options;
  // Bit 0 of the request parameter turns on the clock sync; localTime stays empty, so the host
  // clock is used.
  options.syncClock = (req.parameter & 1) != 0;
  return ExportToPanel(op, req, options);
}

OpResult ImportFromPanel(LinkOperation& op, OperationRequest& req) {
  (void)req;
  std::array<std::uint8_t, 8> identity{};
  if (const OpResult rc = WaitForPanel(op, &identity); rc != kOpOk) return rc;

  // The 0xFF fill is overwritten block by block, since a failed block ends the import before the
  // image is used.
  std::vector<std::uint8_t> image(kPanelImageSize, 0xFF);
  if (const OpResult rc = TransferImage(op, "Импорт ...", Direction::FromPanel, image.data()); rc != kOpOk)
    return rc;

  // A blank or foreign image would turn into a nonsense system: refuse it
  // and leave the record as it is. The panel still ends its synchronisation.
  std::string reason;
  const bool usable = CheckPanelImage(image.data(), &reason);
  if (PanelWrite(op, Memory::Ram, kRamSyncEnd, &kSyncEndValue, 1) != LinkResult::Ok) return LinkFailed(op);
  if (!usable) {
    op.link.Close();
    // The refusal text is followed by the reason from CheckPanelImage in brackets.
    op.link.Messages().Show(std::string(kPanelImageRefusedText) + "\n(" + reason + ")", kErrorCaption,
                            MessageIcon::Error);
    return kOpRefused;
  }
  // Decoded only now that nothing can fail any more, so a failed import
  // leaves the record as the caller's reset left it.
  DecodePanelImage(image.data(), op.config);
  // Marks the configuration as changed since its last save.
  op.config.setSaved(false);
  ShowDone(op);
  return kOpOk;
}

}  // namespace norvane
